/*
 * MyDlgRxPDOOut.h - editor of one output entry of the process image.
 *
 * Three modes: text (any entry), slider (drive targets: position, velocity,
 * torque) and a list of controlword commands. The slider and the list write
 * into the output image at once, so a drive follows while the dialog is
 * open; the text is written by the caller on OK.
 */
#ifndef KYT_MY_DLG_RX_PDO_OUT_H
#define KYT_MY_DLG_RX_PDO_OUT_H

#include "PdoValue.h"

#include <QDialog>
#include <QFont>

#include <array>
#include <cstdint>

class PdoImage;
class QCheckBox;
class QComboBox;
class QLabel;
class QLineEdit;
class QRadioButton;
class QSlider;

class CMyDlgRxPDOOut : public QDialog {
    Q_OBJECT
public:
    explicit CMyDlgRxPDOOut(QWidget *pParent = nullptr);

    void SetDataSigned(int nSigned) { m_nSigned = nSigned; }
    // 1, 2, 4 or 8; 0 is taken as 1.
    void SetDataSize(uint8_t u8Size);
    // Copies data-size bytes of the value and rewrites the value text.
    void SetData(const uint8_t *pu8Value);
    void SetDataType(uint16_t u16ObjIdx) { m_u16ObjIdx = u16ObjIdx; }
    // Sets the hex flag; the value text follows it.
    void SetCheck(int nHex);
    // Point size in tenths of a point of the "Arial" editor font.
    void SetFont(int nTenthPoints);
    void SetBitLength(int nBitLen) { m_nBitLen = nBitLen; }
    void SetBitOffset(int nBitOffset) { m_nBitOffset = nBitOffset; }
    void SetCaption(const QString &strCaption) { m_strCaption = strCaption; }
    // Image that the slider, the list and PdoProcess write (g_u8RxPDO by default).
    void SetImage(PdoImage *pImage) { m_pImage = pImage; }

    // Copies the value parsed from the text into pu8Buf (data-size bytes)
    // and returns the data size; -1 for data size 0, -2 for no buffer.
    int GetData(uint8_t *pu8Buf);
    int GetCheckValue() const { return m_nHex; }
    uint8_t DataSize() const { return m_u8DataSize; }
    EditorMode Mode() const { return m_mode; }

    // Writes the current value into the image at the entry's place.
    bool PdoProcess();

protected:
    void showEvent(QShowEvent *pEvent) override;

private:
    void InitDialog();
    void SelectMode(EditorMode mode);
    void OnHexToggled(bool bChecked);
    void OnSliderMoved(int nPosition);
    void OnListChosen(int nIndex);
    void SetValue(uint64_t u64Value);
    uint64_t Value() const;
    void ShowValueText();

    QLineEdit *m_pEdit;
    QRadioButton *m_pRadioText;
    QRadioButton *m_pRadioSlider;
    QRadioButton *m_pRadioList;
    QSlider *m_pSlider;
    QCheckBox *m_pCheckHex;
    QComboBox *m_pCombo;
    QLabel *m_pLabel;

    bool m_bInitDone = false;
    QString m_strCaption;
    uint8_t m_u8DataSize = 1;
    uint16_t m_u16ObjIdx = 0;
    int m_nSigned = 0;
    QFont m_font;
    std::array<uint8_t, 9> m_au8Value{};
    EditorMode m_mode = EditorMode::Text;
    int m_nHex = 0;
    int m_nBitLen = 0;
    int m_nBitOffset = 0;
    PdoImage *m_pImage;
};

#endif
