/*
 * MyNewTreeCtrl.h - the process-data trees: slave, PDO, entry and value
 * nodes of one direction, built from the network model, with the value
 * nodes placed by their bit offset in the process image.
 *
 * A value node's context menu "PDO" toggles hex display and offers a live
 * plot; a double click on an output value opens the output editor, and a
 * 1-bit output carries a check box that switches that bit alone. Padding
 * entries of a PDO are gaps: they take their bits and show no node.
 */
#ifndef KYT_MY_NEW_TREE_CTRL_H
#define KYT_MY_NEW_TREE_CTRL_H

#include "SimpleTreeCtrl.h"

#include <QString>

#include <array>
#include <cstdint>
#include <vector>

class CEcatNetInfo;
class ObjDictStore;
class PdoImage;
class QMenu;

inline constexpr int kPdoDirRx = 0;   // outputs, SM2
inline constexpr int kPdoDirTx = 1;   // inputs, SM3
inline constexpr int kPdoDirNone = -1; // slave, PDO and entry nodes

class NewTreeCtrlItem : public TreeCtrlItem {
public:
    explicit NewTreeCtrlItem(const QString &strName) : TreeCtrlItem(strName) {}

    int m_nHex = 0;
    int m_nDir = kPdoDirNone;
    uint16_t m_u16ObjIdx = 0; // bits 8..11 cleared
    int m_nSigned = 0;
    int m_nBitOffset = 0;
    std::array<uint8_t, 8> m_au8Value{}; // last value shown or set through the editor
    int m_nBitLen = 0;
    // Entry and value items: where the entry is and what the model says of it.
    int m_nSlave = 0;
    uint16_t m_u16Index = 0;
    uint8_t m_u8SubIdx = 0;
    uint16_t m_u16Pdo = 0;
    QString m_strModelName;
    QString m_strModelType;
    bool m_bSwitch = false;

    bool IsValueItem() const { return m_nDir != kPdoDirNone; }
    // A 1-bit output: shown with a check box that switches the bit alone.
    bool IsSwitch() const { return m_bSwitch; }
    void MakeSwitch();
    uint64_t StoredValue() const;
    void SetStoredValue(uint64_t u64Value);
    // Text from the stored value with the item's hex and signed flags.
    void ShowStoredValue();

    void onRClick(const QPoint &screenPoint) override;
    void onLDblClick() override;
};

// What a plot needs to follow one value.
struct PdoPlotChannel {
    QString strName;
    int nDir = kPdoDirTx;
    int nBitOffset = 0;
    int nBitLen = 0;
    bool bSigned = false;
};

class MyNewTreeCtrl : public CSimpleTreeCtrl {
    Q_OBJECT
public:
    explicit MyNewTreeCtrl(QWidget *pParent = nullptr);

    // The context menu of a value item, shown at the point without blocking.
    QMenu *ShowValueMenu(NewTreeCtrlItem *pItem, const QPoint &screenPoint);
    // Runs the output editor for an output value item (anything else is
    // ignored). Returns the dialog's result, or -1 when nothing was opened.
    int OpenOutputEditor(NewTreeCtrlItem *pItem);
    // Sets or clears a 1-bit output in the output image, leaving every other
    // bit as it was; false for any other item.
    bool SwitchOutput(NewTreeCtrlItem *pItem, bool bOn);
    // Images the editor writes and the menus read (the globals by default).
    void SetImages(PdoImage *pRx, PdoImage *pTx)
    {
        m_pRx = pRx;
        m_pTx = pTx;
    }

    static PdoPlotChannel PlotChannelOf(const NewTreeCtrlItem &item);

    // Fetched dictionaries that name entries the model leaves unnamed and
    // give "Object Info" its facts (null: none).
    void SetObjDict(const ObjDictStore *pStore) { m_pObjDict = pStore; }
    const ObjDictStore *ObjDict() const { return m_pObjDict; }
    // Relabels every entry item, as after a dictionary was fetched.
    void NameEntries();
    // "Object Info" of a value item.
    QString ObjectInfoText(const NewTreeCtrlItem &item) const;

signals:
    // "Object Info" was chosen: the text to show.
    void objectInfoRequested(const QString &strText);
    void plotRequested(const PdoPlotChannel &channel);
    // An output value was changed by the editor.
    void outputEdited(NewTreeCtrlItem *pItem);

private:
    PdoImage *m_pRx;
    PdoImage *m_pTx;
    const ObjDictStore *m_pObjDict = nullptr;
};

// Builds the tree of one direction (0 outputs/SM2, 1 inputs/SM3) from the
// model, values read from the image of that direction, bit offsets counted
// from 0 over all slaves in bus, assignment and mapping order. Entries are
// labelled with their names from the model or the tree's dictionaries. The value
// items are appended to apValueItem. Entries' signed flags are taken from
// KYT_GetObjInfo where it knows the object, and each entry's value buffer
// gets its current value. Returns the number of bits of the direction.
int BuildPdoTree(MyNewTreeCtrl &tree, CEcatNetInfo &net, int nDir, const PdoImage &image,
                 std::vector<NewTreeCtrlItem *> &apValueItem);

// Rewrites the text of every value item from the image (one snapshot).
void RefreshPdoValues(const std::vector<NewTreeCtrlItem *> &apValueItem, const PdoImage &image);

#endif
