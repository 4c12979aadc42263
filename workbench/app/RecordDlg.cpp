/*
 * Builds the recording form from a RecordSettings and reads it back into a new one. The
 * constructor fills the widgets and wires the buttons; after that the widgets alone hold the
 * state, and Settings() makes a fresh copy from them on each call. Start leads to accept(), which
 * checks that copy and closes the dialog only when a file is named and the trigger parses.
 * Otherwise the reason appears in the error label and the dialog stays open.
 */
#include "RecordDlg.h"

#include "kyt/services/Recorder.h"

#include <QCheckBox>
#include <QDialogButtonBox>
#include <QDoubleSpinBox>
#include <QFormLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QVBoxLayout>

CRecordDlg::CRecordDlg(const RecordSettings &initial, std::function<QString()> chooseFile, QWidget *pParent)
    : QDialog(pParent), m_chooseFile(std::move(chooseFile))
{
    setObjectName(QStringLiteral("recordDialog"));
    setWindowTitle(tr("Record"));
    m_pPath = new QLineEdit(initial.strPath, this);
    m_pPath->setObjectName(QStringLiteral("recordPathEdit"));
    m_pPath->setPlaceholderText(tr("recording.csv or recording.csv.gz"));
    auto *pBrowse = new QPushButton(tr("Browse…"), this);
    pBrowse->setObjectName(QStringLiteral("recordBrowseButton"));
    auto *pPathRow = new QHBoxLayout;
    pPathRow->addWidget(m_pPath, 1);
    pPathRow->addWidget(pBrowse);

    // The three radio buttons exclude each other only because they share this dialog as parent;
    // given different parents, several could be checked at once.
    m_pPlotted = new QRadioButton(tr("The plotted values"), this);
    m_pPlotted->setObjectName(QStringLiteral("recordPlottedRadio"));
    m_pSelected = new QRadioButton(tr("The entries selected in the trees"), this);
    m_pSelected->setObjectName(QStringLiteral("recordSelectedRadio"));
    m_pAll = new QRadioButton(tr("All inputs and outputs"), this);
    m_pAll->setObjectName(QStringLiteral("recordAllRadio"));
    (initial.entries == RecordEntries::plotted    ? m_pPlotted
     : initial.entries == RecordEntries::selected ? m_pSelected
                                                  : m_pAll)
        ->setChecked(true);
    auto *pEntries = new QVBoxLayout;
    pEntries->addWidget(m_pPlotted);
    pEntries->addWidget(m_pSelected);
    pEntries->addWidget(m_pAll);

    m_pTrigger = new QLineEdit(initial.strTrigger, this);
    m_pTrigger->setObjectName(QStringLiteral("recordTriggerEdit"));
    m_pTrigger->setPlaceholderText(tr("every exchange; or 0:0x6064:0>1000, 3:0x6000:1 rises, … falls, … changes"));
    m_pPre = new QDoubleSpinBox(this);
    m_pPre->setObjectName(QStringLiteral("recordPreSpin"));
    m_pPost = new QDoubleSpinBox(this);
    m_pPost->setObjectName(QStringLiteral("recordPostSpin"));
    // Range and decimals must be set before the values below. A new spin box ends at 99.99 with
    // two decimals, so a time of 120 s set first would be cut to 99.99 and 0.125 s would lose its
    // last digit.
    for (QDoubleSpinBox *p : {m_pPre, m_pPost}) {
        p->setRange(0, 3600);
        p->setDecimals(3);
        p->setSuffix(tr(" s"));
    }
    m_pPre->setValue(initial.dPreS);
    m_pPost->setValue(initial.dPostS);
    m_pRearm = new QCheckBox(tr("Arm again after each capture"), this);
    m_pRearm->setObjectName(QStringLiteral("recordRearmCheck"));
    m_pRearm->setChecked(initial.bRearm);
    m_pError = new QLabel(this);
    m_pError->setObjectName(QStringLiteral("recordErrorLabel"));
    m_pError->setWordWrap(true);
    m_pError->setStyleSheet(QStringLiteral("color: #b00020"));

    auto *pForm = new QFormLayout;
    pForm->addRow(tr("File"), pPathRow);
    pForm->addRow(tr("Entries"), pEntries);
    pForm->addRow(tr("Trigger"), m_pTrigger);
    pForm->addRow(tr("Before the trigger"), m_pPre);
    pForm->addRow(tr("After the trigger"), m_pPost);
    pForm->addRow(QString(), m_pRearm);

    auto *pButtons = new QDialogButtonBox(this);
    QPushButton *pStart = pButtons->addButton(tr("Start"), QDialogButtonBox::AcceptRole);
    pStart->setObjectName(QStringLiteral("recordStartButton"));
    QPushButton *pCancel = pButtons->addButton(QDialogButtonBox::Cancel);
    pCancel->setObjectName(QStringLiteral("recordCancelButton"));
    connect(pButtons, &QDialogButtonBox::accepted, this, &CRecordDlg::accept);
    connect(pButtons, &QDialogButtonBox::rejected, this, &QDialog::reject);
    connect(pBrowse, &QPushButton::clicked, this, [this] {
        // Calling an empty std::function throws, so without a chooser the button does nothing.
        if (!m_chooseFile)
            return;
        const QString strPath = m_chooseFile();
        if (!strPath.isEmpty())
            m_pPath->setText(strPath);
    });

    auto *pLayout = new QVBoxLayout(this);
    pLayout->addLayout(pForm);
    pLayout->addWidget(m_pError);
    pLayout->addWidget(pButtons);
}

// Checks nothing itself, so a caller gets whatever the form holds, even an empty path. Blanks
// around path and trigger are dropped, which makes a trigger of spaces count as empty.
RecordSettings CRecordDlg::Settings() const
{
    RecordSettings s;
    s.strPath = m_pPath->text().trimmed();
    s.entries = m_pPlotted->isChecked() ? RecordEntries::plotted
                : m_pSelected->isChecked() ? RecordEntries::selected
                                           : RecordEntries::all;
    s.strTrigger = m_pTrigger->text().trimmed();
    s.dPreS = m_pPre->value();
    s.dPostS = m_pPost->value();
    s.bRearm = m_pRearm->isChecked();
    return s;
}

// Each early return skips QDialog::accept(), which is what keeps the dialog open. The times need
// no check, as the spin boxes hold them within 0..3600 s.
void CRecordDlg::accept()
{
    const RecordSettings s = Settings();
    if (s.strPath.isEmpty()) {
        m_pError->setText(tr("Choose the file to record to."));
        return;
    }
    if (!s.strTrigger.isEmpty()) {
        try {
            // Only the exception matters here: the parsed trigger is dropped and the text is what
            // Settings() hands on.
            kyt::services::parseTrigger(s.strTrigger.toStdString());
        } catch (const kyt::services::RecordError &e) {
            m_pError->setText(QString::fromStdString(e.what()));
            return;
        }
    }
    QDialog::accept();
}
