/*
 * Edits one output entry as text, by slider or from a list of commands, with all three working on
 * one little-endian byte buffer. The caller fills in size, value, base and place through the
 * setters, then shows the dialog, and the first show builds the controls from them. A slider or
 * list change goes into the buffer, then the text, then the image. GetData and the hex toggle go
 * the other way and parse the text back into the buffer. The size must be set before the value,
 * because it decides how many bytes are copied.
 */
#include "MyDlgRxPDOOut.h"

#include "PdoImage.h"

#include <QButtonGroup>
#include <QCheckBox>
#include <QComboBox>
#include <QDialogButtonBox>
#include <QGridLayout>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QSignalBlocker>
#include <QSlider>
#include <QVBoxLayout>

#include <algorithm>
#include <cstring>

// The image defaults to the shared output image, so SetImage is needed just for another one. The
// controls get no values here; InitDialog fills them once the setters have run.
CMyDlgRxPDOOut::CMyDlgRxPDOOut(QWidget *pParent)
    : QDialog(pParent), m_font(QStringLiteral("Arial"), 12), m_pImage(&g_u8RxPDO)
{
    setObjectName(QStringLiteral("CMyDlgRxPDOOut"));
    setWindowFlag(Qt::WindowContextHelpButtonHint, false);

    m_pLabel = new QLabel(this);
    m_pLabel->setObjectName(QStringLiteral("offsetLabel"));
    m_pEdit = new QLineEdit(this);
    m_pEdit->setObjectName(QStringLiteral("valueEdit"));
    m_pCheckHex = new QCheckBox(QStringLiteral("Hex"), this);
    m_pCheckHex->setObjectName(QStringLiteral("hexCheck"));
    m_pRadioText = new QRadioButton(tr("Value"), this);
    m_pRadioText->setObjectName(QStringLiteral("textRadio"));
    m_pRadioSlider = new QRadioButton(tr("Slider"), this);
    m_pRadioSlider->setObjectName(QStringLiteral("sliderRadio"));
    m_pRadioList = new QRadioButton(tr("Controlword"), this);
    m_pRadioList->setObjectName(QStringLiteral("listRadio"));
    m_pSlider = new QSlider(Qt::Horizontal, this);
    m_pSlider->setObjectName(QStringLiteral("valueSlider"));
    m_pSlider->setEnabled(false);
    m_pSlider->setMinimumWidth(260);
    m_pCombo = new QComboBox(this);
    m_pCombo->setObjectName(QStringLiteral("controlwordCombo"));
    m_pCombo->setEnabled(false);

    auto *pGroup = new QGroupBox(this);
    pGroup->setObjectName(QStringLiteral("modeGroup"));
    auto *pGrid = new QGridLayout(pGroup);
    pGrid->addWidget(m_pRadioText, 0, 0);
    pGrid->addWidget(m_pEdit, 0, 1);
    pGrid->addWidget(m_pCheckHex, 0, 2);
    pGrid->addWidget(m_pRadioSlider, 1, 0);
    pGrid->addWidget(m_pSlider, 1, 1, 1, 2);
    pGrid->addWidget(m_pRadioList, 2, 0);
    pGrid->addWidget(m_pCombo, 2, 1, 1, 2);
    // The button ids are the EditorMode values, so the click handler can cast an id straight back
    // to a mode.
    auto *pModes = new QButtonGroup(this);
    pModes->addButton(m_pRadioText, static_cast<int>(EditorMode::Text));
    pModes->addButton(m_pRadioSlider, static_cast<int>(EditorMode::Slider));
    pModes->addButton(m_pRadioList, static_cast<int>(EditorMode::List));

    auto *pButtons = new QDialogButtonBox(this);
    QPushButton *pOk = pButtons->addButton(QStringLiteral("確定"), QDialogButtonBox::AcceptRole);
    pOk->setObjectName(QStringLiteral("okButton"));
    pOk->setDefault(true);
    QPushButton *pCancel = pButtons->addButton(QStringLiteral("取消"), QDialogButtonBox::RejectRole);
    pCancel->setObjectName(QStringLiteral("cancelButton"));

    auto *pLayout = new QVBoxLayout(this);
    pLayout->addWidget(m_pLabel);
    pLayout->addWidget(pGroup);
    pLayout->addWidget(pButtons);

    connect(pButtons, &QDialogButtonBox::accepted, this, &QDialog::accept);
    connect(pButtons, &QDialogButtonBox::rejected, this, &QDialog::reject);
    // idClicked comes from user clicks and not from setChecked, which is why InitDialog calls
    // SelectMode itself.
    connect(pModes, &QButtonGroup::idClicked, this, [this](int nId) { SelectMode(static_cast<EditorMode>(nId)); });
    connect(m_pCheckHex, &QCheckBox::toggled, this, &CMyDlgRxPDOOut::OnHexToggled);
    connect(m_pSlider, &QSlider::valueChanged, this, &CMyDlgRxPDOOut::OnSliderMoved);
    connect(m_pCombo, &QComboBox::currentIndexChanged, this, &CMyDlgRxPDOOut::OnListChosen);
}

void CMyDlgRxPDOOut::SetDataSize(uint8_t u8Size)
{
    // A size of 0 would make every copy and parse empty, so at least one byte is kept.
    m_u8DataSize = u8Size == 0 ? 1 : u8Size;
}

void CMyDlgRxPDOOut::SetData(const uint8_t *pu8Value)
{
    // The source must hold at least m_u8DataSize readable bytes. Bytes above that size are not
    // touched here.
    std::memcpy(m_au8Value.data(), pu8Value, m_u8DataSize);
    ShowValueText();
}

void CMyDlgRxPDOOut::SetCheck(int nHex)
{
    m_nHex = nHex;
    // The text must be in the base the box shows, or OK would read it wrongly.
    ShowValueText();
}

void CMyDlgRxPDOOut::SetFont(int nTenthPoints)
{
    m_font = QFont(QStringLiteral("Arial"));
    // 120 gives 12.0 points. InitDialog hands the font to the controls, so a call after the first
    // show has no effect on them.
    m_font.setPointSizeF(nTenthPoints / 10.0);
}

int CMyDlgRxPDOOut::GetData(uint8_t *pu8Buf)
{
    if (m_u8DataSize == 0)
        return -1;
    if (!pu8Buf)
        return -2;
    // The text is a valid source in every mode, since slider and list changes rewrite it. Parsing
    // uses the base the text is shown in.
    SetValue(ParseEditorText(m_pEdit->text(), m_u8DataSize, m_nHex != 0));
    std::memcpy(pu8Buf, m_au8Value.data(), m_u8DataSize);
    return m_u8DataSize;
}

bool CMyDlgRxPDOOut::PdoProcess()
{
    // The length written is the entry's bit length, not the byte size of the buffer, so a 1-bit
    // entry held in one byte leaves its neighbours alone.
    return m_pImage->Write(m_nBitOffset, m_nBitLen, Value());
}

void CMyDlgRxPDOOut::showEvent(QShowEvent *pEvent)
{
    // The setup runs on the first show alone, so hiding and showing the dialog again keeps the
    // mode and the control states.
    if (!m_bInitDone) {
        m_bInitDone = true;
        InitDialog();
    }
    QDialog::showEvent(pEvent);
}

void CMyDlgRxPDOOut::InitDialog()
{
    // Nothing here writes the image: only the user's moves do.
    const QSignalBlocker blockHex(m_pCheckHex);
    // setRange and setValue can both emit valueChanged, which would write the slider position into
    // the image just by opening the dialog.
    const QSignalBlocker blockSlider(m_pSlider);
    // Adding the first item to an empty combo box selects it. Unblocked, that would send the first
    // command to the image.
    const QSignalBlocker blockCombo(m_pCombo);
    // Unblocked, a change to checked would run OnHexToggled, which would parse text already shown
    // in hex as decimal.
    m_pCheckHex->setChecked(m_nHex != 0);
    setWindowTitle(m_strCaption);
    // The offset is the whole byte in hex and the size is in bits: bit offset 100 with length 16
    // shows "RxPDO offset 0xC, size(16)", as 100 / 8 is 12.
    m_pLabel->setText(QString::asprintf("RxPDO offset 0x%X, size(%d)", m_nBitOffset / 8, m_nBitLen));
    m_pCombo->clear();
    for (const ControlwordCmd &cmd : ControlwordCmds())
        m_pCombo->addItem(QString::fromLatin1(cmd.pszText));
    m_pCombo->setCurrentIndex(-1); // a command shows only for a controlword that holds it

    m_mode = EditorModeOf(m_u16ObjIdx);
    switch (m_mode) {
    case EditorMode::List: {
        const auto u16Value = static_cast<uint16_t>(Value());
        m_pEdit->setText(m_nHex ? QString::asprintf("%X", u16Value) : QString::asprintf("%d", u16Value));
        m_pCombo->setCurrentIndex(ControlwordIndexOf(u16Value));
        m_pRadioList->setChecked(true);
        break;
    }
    case EditorMode::Slider: {
        const int64_t n64 = EditorSliderValue(Value(), m_u16ObjIdx, m_nSigned != 0);
        const SliderRange range = EditorSliderRange(n64, m_nSigned != 0);
        m_pSlider->setRange(range.nMin, range.nMax);
        // The clamp is done in 64 bits before the cast, so a value too large for int cannot wrap
        // to a wrong position. The buffer keeps the unclamped value until the user moves the
        // slider.
        m_pSlider->setValue(static_cast<int>(std::clamp<int64_t>(n64, range.nMin, range.nMax)));
        m_pSlider->setPageStep(1000);
        m_pRadioSlider->setChecked(true);
        break;
    }
    case EditorMode::Text:
        m_pRadioText->setChecked(true);
        break;
    }
    SelectMode(m_mode);
    m_pEdit->setFont(m_font);
    m_pCombo->setFont(m_font);
}

void CMyDlgRxPDOOut::SelectMode(EditorMode mode)
{
    // Changing the mode enables one control and converts nothing: the value, the text and the
    // image stay as they are.
    m_mode = mode;
    m_pEdit->setEnabled(mode == EditorMode::Text);
    m_pSlider->setEnabled(mode == EditorMode::Slider);
    m_pCombo->setEnabled(mode == EditorMode::List);
}

void CMyDlgRxPDOOut::OnHexToggled(bool bChecked)
{
    // The text is read in the base it was shown in before the toggle.
    SetValue(ParseEditorText(m_pEdit->text(), m_u8DataSize, !bChecked));
    // The flag changes between the parse and the redraw: the old base is needed for reading, the
    // new one for showing.
    m_nHex = bChecked ? 1 : 0;
    ShowValueText();
}

void CMyDlgRxPDOOut::OnSliderMoved(int nPosition)
{
    // Going through int64_t extends the sign, so -1 becomes all ones and SetValue cuts it to the
    // data size: FF FF for two bytes.
    SetValue(static_cast<uint64_t>(static_cast<int64_t>(nPosition)));
    ShowValueText();
    PdoProcess();
}

void CMyDlgRxPDOOut::OnListChosen(int nIndex)
{
    const auto cmds = ControlwordCmds();
    // An index of -1 means no selection. Other indices match the command table because InitDialog
    // added the items in its order.
    if (nIndex < 0 || static_cast<std::size_t>(nIndex) >= cmds.size())
        return;
    SetValue(cmds[static_cast<std::size_t>(nIndex)].u16Value);
    ShowValueText();
    PdoProcess();
}

void CMyDlgRxPDOOut::SetValue(uint64_t u64Value)
{
    // Clearing first leaves no old bytes above the data size. With size 2, 0x1234 is stored as 34
    // 12, and higher bits of the argument are dropped.
    m_au8Value.fill(0);
    for (int i = 0; i < m_u8DataSize; ++i)
        m_au8Value[static_cast<std::size_t>(i)] = static_cast<uint8_t>(u64Value >> (8 * i));
}

uint64_t CMyDlgRxPDOOut::Value() const
{
    uint64_t u64 = 0;
    // The limit of 8 keeps the shift below 64 bits, beyond which it would be undefined. No sign is
    // extended here: FF FF reads as 65535.
    for (int i = 0; i < m_u8DataSize && i < 8; ++i)
        u64 |= static_cast<uint64_t>(m_au8Value[static_cast<std::size_t>(i)]) << (8 * i);
    return u64;
}

void CMyDlgRxPDOOut::ShowValueText()
{
    m_pEdit->setText(EditorValueText(Value(), m_u8DataSize, m_nHex != 0, m_nSigned != 0));
}
