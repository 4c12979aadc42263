/*
 * Turns an ENI file into PDO configuration code and a copied live PDO table into a structure
 * header, both written to a folder chosen at each run. The path, folder and table are members that
 * outlast one showing, and every exec sets the controls from them again. Ticking the configuration
 * box asks for the ENI file; pressing Generate asks for the folder and then runs the two
 * generators independently. Reader messages and write errors go to the report box, while the
 * outcome is told through the prompt.
 */
#include "CodeGenDlg.h"

#include "PdoCodeGen.h"
#include "Prompt.h"

#include <QCheckBox>
#include <QDir>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QVBoxLayout>

namespace {

// Serves both as the file name in the chosen folder and as the label passed with each message
// about that file.
const QString kConfigFile = QStringLiteral("KytPdoConfig.c");
const QString kHeaderFile = QStringLiteral("KytPdoDefine.h");

} // namespace

CCodeGenDlg::CCodeGenDlg(Prompt &prompt, QWidget *pParent) : QDialog(pParent), m_prompt(prompt)
{
    setObjectName(QStringLiteral("codeGenDialog"));
    setWindowTitle(QStringLiteral("KYT-ZQ Code Generator"));

    m_pConfigCode = new QCheckBox(QStringLiteral("PDO Configure code"), this);
    m_pConfigCode->setObjectName(QStringLiteral("configCodeCheck"));
    // Listens to clicked rather than toggled, because setChecked does not emit clicked.
    // OnInitDialog and a cancelled file choice can thus change the tick without opening the file
    // prompt.
    connect(m_pConfigCode, &QCheckBox::clicked, this, &CCodeGenDlg::OnBnClickedChkCfileCc);
    m_pStructDefine = new QCheckBox(QStringLiteral("PDO Structure define"), this);
    m_pStructDefine->setObjectName(QStringLiteral("structDefineCheck"));
    // Stays disabled until OnInitDialog finds records in the copied table.
    m_pStructDefine->setEnabled(false);
    m_pEniPath = new QLineEdit(this);
    m_pEniPath->setObjectName(QStringLiteral("eniPathEdit"));
    m_pEniPath->setReadOnly(true);
    m_pFolder = new QLineEdit(this);
    m_pFolder->setObjectName(QStringLiteral("saveToEdit"));
    m_pFolder->setReadOnly(true);
    m_pGenerate = new QPushButton(QStringLiteral("Generate"), this);
    m_pGenerate->setObjectName(QStringLiteral("generateButton"));
    connect(m_pGenerate, &QPushButton::clicked, this, &CCodeGenDlg::OnBnClickedBtnGencode);
    m_pCancel = new QPushButton(QStringLiteral("Cancel"), this);
    m_pCancel->setObjectName(QStringLiteral("cancelButton"));
    connect(m_pCancel, &QPushButton::clicked, this, &QDialog::reject);
    m_pReport = new QPlainTextEdit(this);
    m_pReport->setObjectName(QStringLiteral("reportText"));
    m_pReport->setReadOnly(true);
    m_pReport->setPlaceholderText(QStringLiteral("What the ENI file gave"));

    auto *pGrid = new QGridLayout;
    pGrid->addWidget(m_pConfigCode, 0, 0, 1, 2);
    pGrid->addWidget(new QLabel(QStringLiteral("ENI :"), this), 1, 0);
    pGrid->addWidget(m_pEniPath, 1, 1);
    pGrid->addWidget(m_pStructDefine, 2, 0, 1, 2);
    pGrid->addWidget(new QLabel(QStringLiteral("Save to"), this), 3, 0);
    pGrid->addWidget(m_pFolder, 3, 1);
    auto *pButtons = new QHBoxLayout;
    pButtons->addStretch(1);
    pButtons->addWidget(m_pGenerate);
    pButtons->addWidget(m_pCancel);
    auto *pMain = new QVBoxLayout(this);
    pMain->addLayout(pGrid);
    pMain->addWidget(m_pReport, 1);
    pMain->addLayout(pButtons);
    resize(640, 380);
}

int CCodeGenDlg::CopyPdoTblInto(const pdo_config_t *pTbl, int nCnt)
{
    if (!pTbl)
        return -1;
    if (nCnt <= 0)
        return -2;
    // Replaces the earlier copy as a whole. The refused cases return before this, so m_tbl is then
    // unchanged.
    m_tbl.assign(pTbl, pTbl + nCnt);
    return 0;
}

// Refreshes the controls before the modal loop starts; a table copied while the dialog is closed
// therefore shows at the next opening.
int CCodeGenDlg::exec()
{
    OnInitDialog();
    return QDialog::exec();
}

void CCodeGenDlg::OnInitDialog()
{
    m_pEniPath->setText(m_strEniPath);
    m_pFolder->setText(m_strFolder);
    // A remembered ENI path keeps the box ticked, so the same file can be used again without
    // choosing it anew.
    m_pConfigCode->setChecked(!m_strEniPath.isEmpty());
    const bool bTable = !m_tbl.empty();
    m_pStructDefine->setEnabled(bTable);
    m_pStructDefine->setChecked(bTable);
    m_pReport->clear();
}

// Runs after the click has changed the tick. Unticking forgets the path, and ticking holds only if
// a file is chosen, so a ticked box goes with a path.
void CCodeGenDlg::OnBnClickedChkCfileCc()
{
    if (!m_pConfigCode->isChecked()) {
        m_strEniPath.clear();
        m_pEniPath->clear();
        return;
    }
    Prompt::FileRequest request;
    request.strFilter = QStringLiteral("ENI File(*.xml)");
    request.strDir = m_strEniPath;
    const QString strPath = m_prompt.OpenFile(this, request);
    if (strPath.isEmpty()) {
        m_pConfigCode->setChecked(false);
        return;
    }
    m_strEniPath = strPath;
    m_pEniPath->setText(strPath);
}

void CCodeGenDlg::Report(const QString &strText)
{
    m_pReport->appendPlainText(strText);
}

void CCodeGenDlg::OnBnClickedBtnGencode()
{
    const QString strFolder = m_prompt.Folder(this, QStringLiteral("Save to"), m_strFolder);
    // Cancelling the folder choice writes nothing and keeps the previous folder and report.
    if (strFolder.isEmpty())
        return;
    m_strFolder = strFolder;
    // Only the display uses native separators; the member keeps the path as the prompt returned
    // it.
    m_pFolder->setText(QDir::toNativeSeparators(strFolder));
    m_pReport->clear();
    const QDir dir(strFolder);
    if (m_pConfigCode->isChecked())
        GenerateConfig(dir.filePath(kConfigFile));
    // The tick alone is not enough, since GenerateHeader needs at least one record to work on.
    if (m_pStructDefine->isChecked() && !m_tbl.empty())
        GenerateHeader(dir.filePath(kHeaderFile));
}

void CCodeGenDlg::GenerateConfig(const QString &strPath)
{
    // Sized to the full capacity for the loader to fill; only the first nRecords are handed to the
    // generator.
    std::vector<pdo_config_t> tbl(kPdoCfgTblSize);
    EniReport report;
    // The names stay out of the live table's name table, which the header prints.
    const int nRecords = LoadEniToConfigTbl(m_strEniPath, tbl, &report);
    const QString strWhy = report.Text();
    // Shown for a successful load too, because warnings do not make the result negative.
    if (!strWhy.isEmpty())
        Report(strWhy);
    if (nRecords < 0) {
        // An unreadable file gives no table to write at all.
        m_prompt.Warn(this, report.strError, kConfigFile);
        return;
    }
    QString strError;
    // Negative means failure with a reason in strError; zero and positive values are the number of
    // rules, which the branches below report differently.
    const int nRet = GenConfigCode(strPath, tbl.data(), nRecords, &strError);
    if (nRet < 0) {
        Report(strError);
        m_prompt.Inform(this, QString::asprintf("Generate %d configure PDO rule.", nRet) + QLatin1Char('\n') + strError,
                        kConfigFile);
    } else if (nRet > 0) {
        m_prompt.Inform(this, QString::asprintf("Generate %d configure PDO rule.", nRet), kConfigFile);
    } else {
        // An empty table still gives a valid file; the user needs to know why.
        m_prompt.Inform(this,
                        QStringLiteral("Generate 0 configure PDO rule.\n%1")
                            .arg(report.strError.isEmpty() ? QStringLiteral("The ENI file gave no PDO to configure.")
                                                           : report.strError),
                        kConfigFile);
    }
}

void CCodeGenDlg::GenerateHeader(const QString &strPath)
{
    QString strError;
    // The table holds two records per slave, so 8 records make 4 slaves.
    const int nSlvCnt = static_cast<int>(m_tbl.size()) / 2;
    const int nRet = GenHeadFile(strPath, m_tbl.data(), nSlvCnt, SlvName, &strError);
    // Zero structures bring no message; a count or an error does.
    if (nRet == 0)
        return;
    QString strText = QString::asprintf("Define %d slave PDO structure.", nRet);
    if (nRet < 0) {
        Report(strError);
        strText += QLatin1Char('\n') + strError;
    }
    m_prompt.Inform(this, strText, kHeaderFile);
}
