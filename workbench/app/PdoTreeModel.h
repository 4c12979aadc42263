/*
 * PdoTreeModel.h - the process data of one direction as an item model over
 * the network model and the process image of that direction: slaves, their
 * PDOs, each PDO's entries and one value node under each entry. No widgets.
 *
 * Values are read from the image. Refresh compares the image with the bytes
 * last shown and signals only the values whose bytes changed, so a view
 * repaints what moved and nothing else, and it allocates nothing. A 1-bit
 * output is checkable; checking it writes that bit alone into the image.
 * A view may begin a label edit, but the model never takes one.
 */
#ifndef KYT_PDO_TREE_MODEL_H
#define KYT_PDO_TREE_MODEL_H

#include "PdoEntryInfo.h"
#include "PdoImage.h"

#include <QAbstractItemModel>
#include <QList>
#include <QString>

#include <cstdint>
#include <vector>

class CEcatNetInfo;
class ObjDictStore;

inline constexpr int kPdoDirRx = 0; // outputs, SM2
inline constexpr int kPdoDirTx = 1; // inputs, SM3

// What a plot needs to follow one value.
struct PdoPlotChannel {
    QString strName;
    int nDir = kPdoDirTx;
    int nBitOffset = 0;
    int nBitLen = 0;
    bool bSigned = false;
};

// One mapped entry as the trees show it.
struct PdoTreeEntry {
    int nSlave = 0;         // the slave's number as its node shows it
    uint16_t u16Index = 0;
    uint8_t u8SubIdx = 0;
    uint16_t u16ObjIdx = 0; // u16Index with bits 8..11 cleared (0x68xx gives 0x60xx)
    uint16_t u16Pdo = 0;
    QString strModelName;   // from the ENI or scan, may be empty
    QString strModelType;
    int nDir = kPdoDirTx;
    int nBitOffset = 0;     // in the image of the direction
    int nBitLen = 0;
    bool bSigned = false;
    bool bHex = false;
    uint64_t u64Value = 0;  // what the value node shows
    QString strLabel;       // "0x6040:00 Controlword"

    // A 1-bit output: checkable, switched alone.
    bool IsSwitch() const { return nDir == kPdoDirRx && nBitLen == 1; }
    PdoEntryFacts Facts() const;
};

class PdoTreeModel : public QAbstractItemModel {
    Q_OBJECT
public:
    enum class Node { None, Slave, Pdo, Entry, Value };

    // nDir: kPdoDirRx (outputs) or kPdoDirTx (inputs); the image of that
    // direction must outlive the model.
    PdoTreeModel(int nDir, PdoImage &image, QObject *pParent = nullptr);

    int Dir() const { return m_nDir; }
    PdoImage &Image() const { return *m_pImage; }

    // Fetched dictionaries that name entries the network model leaves
    // unnamed and give "Object Info" its facts (null: none).
    void SetObjDict(const ObjDictStore *pStore) { m_pObjDict = pStore; }
    const ObjDictStore *ObjDict() const { return m_pObjDict; }

    // Rebuilds the nodes from the network model: bit offsets counted from 0
    // over all slaves in bus, assignment and mapping order; padding of a
    // described PDO is a gap without a node. Entries' signed flags are taken
    // from KYT_GetObjInfo where it knows the object, and each entry's value
    // buffer in the network model gets its current value. Returns the number
    // of bits of the direction.
    int Build(CEcatNetInfo &net);
    // No nodes.
    void Clear();
    // Reads every value from the image (one snapshot) and signals those
    // whose bytes changed since they were last shown.
    void Refresh();
    // Reads one value again, as after the output editor wrote it.
    void Reload(const QModelIndex &value);
    // Shows a value in hexadecimal or decimal; false for any other node.
    bool SetHex(const QModelIndex &value, bool bHex);
    // Sets or clears a 1-bit output in the image, leaving every other bit as
    // it was; false for any other node.
    bool SetSwitch(const QModelIndex &value, bool bOn);
    // Relabels every entry, as after a dictionary was fetched.
    void NameEntries();

    Node NodeOf(const QModelIndex &index) const;
    // The entry of a value node; null for any other node. Valid until the
    // next Build or Clear.
    const PdoTreeEntry *Entry(const QModelIndex &value) const;
    int ValueCount() const { return static_cast<int>(m_aEntry.size()); }
    const std::vector<PdoTreeEntry> &Entries() const { return m_aEntry; }
    // Value node of the nth entry in bit order.
    QModelIndex ValueIndex(int nEntry) const;
    // The slave node above any node.
    QModelIndex SlaveOf(const QModelIndex &index) const;
    // "Object Info" of a value node.
    QString ObjectInfoText(const QModelIndex &value) const;
    // What a plot of a value node follows, named "NN label" by the slave's
    // number and the entry's label.
    PdoPlotChannel PlotChannel(const QModelIndex &value) const;

    QModelIndex index(int nRow, int nColumn, const QModelIndex &parent = {}) const override;
    QModelIndex parent(const QModelIndex &child) const override;
    int rowCount(const QModelIndex &parent = {}) const override;
    int columnCount(const QModelIndex &parent = {}) const override;
    QVariant data(const QModelIndex &index, int nRole = Qt::DisplayRole) const override;
    Qt::ItemFlags flags(const QModelIndex &index) const override;
    bool setData(const QModelIndex &index, const QVariant &value, int nRole = Qt::EditRole) override;

private:
    struct SlaveNode {
        QString strLabel;
        int nFirstPdo = 0;
        int nPdoCnt = 0;
    };
    struct PdoNode {
        QString strLabel;
        int nSlave = 0;
        int nFirstEntry = 0;
        int nEntryCnt = 0;
    };

    QModelIndex NodeIndex(Node kind, int n) const;
    void ValueChanged(int nEntry);
    QString EntryLabel(const PdoTreeEntry &entry) const;

    int m_nDir;
    PdoImage *m_pImage;
    const ObjDictStore *m_pObjDict = nullptr;
    std::vector<SlaveNode> m_aSlave;
    std::vector<PdoNode> m_aPdo;
    std::vector<PdoTreeEntry> m_aEntry;
    std::vector<int> m_anPdoOfEntry;
    PdoImage::Bytes m_au8Shown{}; // the image the values were last read from
    std::size_t m_nUsedBytes = 0; // bytes the entries reach into
    // A value was set from the image outside Refresh: the next Refresh
    // compares every value, not only those whose bytes changed.
    bool m_bCompareAll = false;
    const QList<int> m_anValueRoles{Qt::DisplayRole, Qt::CheckStateRole};
};

#endif
