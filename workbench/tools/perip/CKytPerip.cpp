/*
 * Shows a panel of pin, encoder, ADC and DAC controls and runs a worker on the settings entered
 * there. User input is copied from the controls into m_model by UpdateData, and the worker's
 * readings come back as queued signals that fill the text fields and data boxes. The model's run
 * state steers the rest: the Run button starts from idle and requests a stop while running, and
 * closing is refused or put off until the worker has finished. Each Finished signal leads to a
 * Join.
 */
#include "CKytPerip.h"

#include "PeripWorker.h"
#include "Prompt.h"

#include <QButtonGroup>
#include <QCheckBox>
#include <QComboBox>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QRegularExpressionValidator>
#include <QVBoxLayout>

#include <utility>

namespace {

// Two digits with a leading zero, so pin 3 is "03" in labels and tool tips and its object names
// begin with "pin03".
QString PinName(int nPin) { return QString::asprintf("%02d", nPin); }

QLabel *PinLabel(int nPin)
{
    auto *pLabel = new QLabel(PinName(nPin));
    pLabel->setAlignment(Qt::AlignCenter);
    return pLabel;
}

} // namespace

CKytPerip::CKytPerip(Prompt &prompt, QWidget *pParent)
    : QDialog(pParent), m_prompt(prompt), m_pWorker(std::make_unique<CPeripWorker>(m_model, kCycleMs))
{
    setObjectName(QStringLiteral("peripheralDialog"));
    setWindowTitle(QStringLiteral("Periphral"));

    auto *pGpio = new QGroupBox(QStringLiteral("GPIO"));
    pGpio->setObjectName(QStringLiteral("gpioGroup"));
    auto *pGrid = new QGridLayout(pGpio);
    pGrid->setHorizontalSpacing(4);
    const QString rowNames[] = {QStringLiteral("In"), QStringLiteral("Out"), QStringLiteral("Data")};
    for (int r = 0; r < 3; ++r)
        pGrid->addWidget(new QLabel(rowNames[r]), r + 1, 0);
    for (int i = 0; i < CPeripModel::kPinCount; ++i) {
        // Column 0 holds the row names, so pin 0 sits in column 1.
        const int nCol = i + 1;
        pGrid->addWidget(PinLabel(i), 0, nCol);
        m_apIn[i] = new QRadioButton;
        m_apIn[i]->setObjectName(QStringLiteral("pin%1InRadio").arg(PinName(i)));
        m_apIn[i]->setToolTip(QStringLiteral("Pin %1 In").arg(PinName(i)));
        m_apOut[i] = new QRadioButton;
        m_apOut[i]->setObjectName(QStringLiteral("pin%1OutRadio").arg(PinName(i)));
        m_apOut[i]->setToolTip(QStringLiteral("Pin %1 Out").arg(PinName(i)));
        m_apData[i] = new QCheckBox;
        m_apData[i]->setObjectName(QStringLiteral("pin%1DataCheck").arg(PinName(i)));
        m_apData[i]->setToolTip(QStringLiteral("Pin %1 Data").arg(PinName(i)));
        // Each pin's pair is a group of its own.
        auto *pPair = new QButtonGroup(this);
        // Radio buttons with the same parent exclude one another by default, so without this group
        // choosing a direction for one pin would clear the choice of another.
        pPair->addButton(m_apIn[i]);
        pPair->addButton(m_apOut[i]);
        pGrid->addWidget(m_apIn[i], 1, nCol, Qt::AlignCenter);
        pGrid->addWidget(m_apOut[i], 2, nCol, Qt::AlignCenter);
        pGrid->addWidget(m_apData[i], 3, nCol, Qt::AlignCenter);
        pGrid->addWidget(PinLabel(i), 4, nCol);
        // clicked fires for user action and not for setChecked, so values set by the constructor
        // or the worker do not run UpdateData.
        for (QAbstractButton *pButton : {static_cast<QAbstractButton *>(m_apIn[i]),
                                         static_cast<QAbstractButton *>(m_apOut[i]),
                                         static_cast<QAbstractButton *>(m_apData[i])})
            connect(pButton, &QAbstractButton::clicked, this, &CKytPerip::UpdateData);
    }

    m_pEnc = new QLineEdit;
    m_pEnc->setObjectName(QStringLiteral("encEdit"));
    m_pEnc->setReadOnly(true);
    m_pEncMode = new QComboBox;
    m_pEncMode->setObjectName(QStringLiteral("encModeCombo"));
    m_pAdc = new QLineEdit;
    m_pAdc->setObjectName(QStringLiteral("adcEdit"));
    m_pAdc->setReadOnly(true);
    m_pDifferential = new QCheckBox(QStringLiteral("DIFFERENTIAL"));
    m_pDifferential->setObjectName(QStringLiteral("differentialCheck"));
    connect(m_pDifferential, &QCheckBox::clicked, this, &CKytPerip::UpdateData);
    m_pDac = new QLineEdit;
    m_pDac->setObjectName(QStringLiteral("dacEdit"));
    // Accepts digits or an empty field; no upper limit is applied here.
    m_pDac->setValidator(new QRegularExpressionValidator(QRegularExpression(QStringLiteral("[0-9]*")), m_pDac));
    m_pRun = new QPushButton(QStringLiteral("Run"));
    m_pRun->setObjectName(QStringLiteral("runButton"));
    // Push buttons in a dialog are auto-default, and Enter would press this one while it has the
    // focus. Enter is meant for keyPressEvent.
    m_pRun->setAutoDefault(false);
    connect(m_pRun, &QPushButton::clicked, this, &CKytPerip::OnBnClickedBtnRunPerip);

    auto *pRow = new QHBoxLayout;
    pRow->addWidget(new QLabel(QStringLiteral("ENC")));
    pRow->addWidget(m_pEnc);
    pRow->addWidget(m_pEncMode);
    pRow->addSpacing(12);
    pRow->addWidget(new QLabel(QStringLiteral("ADC")));
    pRow->addWidget(m_pAdc);
    pRow->addWidget(m_pDifferential);
    pRow->addSpacing(12);
    pRow->addWidget(new QLabel(QStringLiteral("DAC")));
    pRow->addWidget(m_pDac);
    pRow->addSpacing(12);
    pRow->addWidget(m_pRun);

    auto *pLayout = new QVBoxLayout(this);
    pLayout->addWidget(pGpio);
    pLayout->addLayout(pRow);

    // Queued, so the slots run from the event loop of the thread that owns the widgets, the only
    // one allowed to touch them, and not in the thread that emits.
    connect(m_pWorker.get(), &CPeripWorker::AdcText, m_pAdc, &QLineEdit::setText, Qt::QueuedConnection);
    connect(m_pWorker.get(), &CPeripWorker::EncText, m_pEnc, &QLineEdit::setText, Qt::QueuedConnection);
    connect(
        m_pWorker.get(), &CPeripWorker::PinData, this,
        [this](int nPin, bool bHigh) {
            // The pin number is used as an array index, so one out of range is ignored.
            if (nPin >= 0 && nPin < CPeripModel::kPinCount)
                m_apData[static_cast<std::size_t>(nPin)]->setChecked(bHigh);
        },
        Qt::QueuedConnection);
    connect(m_pWorker.get(), &CPeripWorker::Finished, this, &CKytPerip::OnWorkerFinished, Qt::QueuedConnection);

    // Controls show the model as constructed.
    for (int i = 0; i < CPeripModel::kPinCount; ++i) {
        (m_model.Direction(i) == 1 ? m_apOut[i] : m_apIn[i])->setChecked(true);
        m_apData[i]->setChecked(m_model.Data(i) == 1);
    }
    m_pDifferential->setChecked(m_model.Differential() != 0);
    m_pDac->setText(QString::fromStdString(m_model.DacText()));
    // The index of the chosen item is passed to SetEncMode as the mode, so the order here must
    // match the model's encoder constants.
    m_pEncMode->addItems({QStringLiteral("4X"), QStringLiteral("2X")});
    // Comes after the items are added, because an empty combo box has no index to select.
    OnInitDialog();
}

CKytPerip::~CKytPerip()
{
    // A panel destroyed some other way than through reject() still stops
    // its worker before the model goes.
    if (m_model.RunState() == CPeripModel::kRunning)
        m_model.SetRunState(CPeripModel::kStopRequested);
    // Called in any state, so it also covers a stop that the button had already requested.
    m_pWorker->Join();
}

int CKytPerip::exec()
{
    // Every opening through exec puts the encoder mode back to 4X; the other controls keep what
    // they showed.
    OnInitDialog();
    return QDialog::exec();
}

void CKytPerip::OnInitDialog()
{
    m_pEncMode->setCurrentIndex(CPeripModel::kEnc4X);
    m_model.SetEncMode(CPeripModel::kEnc4X);
}

void CKytPerip::UpdateData()
{
    // Direction is 1 for out and 0 for in. The encoder mode is not copied here: it is taken from
    // its box when a run starts.
    for (int i = 0; i < CPeripModel::kPinCount; ++i) {
        m_model.SetDirection(i, m_apOut[i]->isChecked() ? 1 : 0);
        m_model.SetData(i, m_apData[i]->isChecked() ? 1 : 0);
    }
    m_model.SetDifferential(m_pDifferential->isChecked() ? 1 : 0);
    m_model.SetDacText(m_pDac->text().toStdString());
}

// The data boxes and the DAC field are left out, so they can still be changed during a run and
// reach the model through UpdateData.
void CKytPerip::SetRunSettingsEnabled(bool bEnabled)
{
    m_pDifferential->setEnabled(bEnabled);
    for (int i = 0; i < CPeripModel::kPinCount; ++i) {
        m_apIn[i]->setEnabled(bEnabled);
        m_apOut[i]->setEnabled(bEnabled);
    }
    m_pEncMode->setEnabled(bEnabled);
}

void CKytPerip::OnBnClickedBtnRunPerip()
{
    // Read first, so that a run starts with what the panel shows now.
    UpdateData();
    switch (m_model.RunState()) {
    case CPeripModel::kIdle:
        // State and encoder mode are set before Start, so the worker finds both in place when it
        // begins.
        m_model.SetRunState(CPeripModel::kRunning);
        m_model.SetEncMode(m_pEncMode->currentIndex());
        m_pWorker->Start();
        SetRunSettingsEnabled(false);
        m_pRun->setText(QStringLiteral("Stop"));
        break;
    case CPeripModel::kRunning:
        // This only asks for the stop. The button says "Run" again at once, but a click is not
        // taken as a new start while the state is kStopRequested; it then falls to the default
        // case.
        m_model.SetRunState(CPeripModel::kStopRequested);
        SetRunSettingsEnabled(true);
        m_pRun->setText(QStringLiteral("Run"));
        break;
    default:
        break;
    }
}

void CKytPerip::OnWorkerFinished()
{
    m_pWorker->Join();
    // Reading the flag also resets it; otherwise the end of a later run would close the panel
    // unasked. The base reject is named outright to get past the checks in this class's own.
    if (std::exchange(m_bCloseWhenStopped, false))
        QDialog::reject();
}

// Escape and the window's close button both arrive here. A running worker keeps the panel open
// with a warning, and a requested stop delays the closing.
void CKytPerip::reject()
{
    if (m_model.RunState() == CPeripModel::kRunning) {
        m_prompt.Warn(this, QStringLiteral("Press STOP first"));
        return;
    }
    if (m_model.RunState() == CPeripModel::kStopRequested) {
        // The worker still writes into the panel for up to one cycle: the
        // panel closes on its Finished signal.
        m_bCloseWhenStopped = true;
        return;
    }
    m_pWorker->Join();
    QDialog::reject();
}

void CKytPerip::keyPressEvent(QKeyEvent *pEvent)
{
    // Enter stores the fields and leaves the panel open. A line edit passes the key on to its
    // parent, so this is how typed DAC text reaches the model without a click. Other keys, Escape
    // among them, go to QDialog.
    if (pEvent->key() == Qt::Key_Return || pEvent->key() == Qt::Key_Enter) {
        UpdateData();
        pEvent->accept();
        return;
    }
    QDialog::keyPressEvent(pEvent);
}
