// Main window: the menus, the tool dialogs and the board firmware download.
#include "CKytOxaDlg.h"

#include "AboutDlg.h"
#include "DocLocation.h"
#include "kyt/services/Foe.h"
#include "Prompt.h"

#include <QComboBox>
#include <QCoreApplication>
#include <QDesktopServices>
#include <QFile>
#include <QFileInfo>
#include <QProgressDialog>
#include <QUrl>

namespace {

constexpr uint32_t kBoardFwChunk = 64;

} // namespace

// Works the other way round from the tool entries below: the board must be closed before this
// dialog may open. show() returns at once, so nothing here may rely on the dialog having finished.
void CKytOxaDlg::OnKytStatus()
{
    if (m_bDeviceOpen) {
        m_pPrompt->Warn(this, QStringLiteral("Please clsoe device"));
        return;
    }
    if (!m_hooks.createFwUpdateDialog)
        return;
    QWidget *pDlg = m_hooks.createFwUpdateDialog(this);
    if (!pDlg) {
        m_pPrompt->Warn(this, QStringLiteral("Dialog Error"));
        return;
    }
    pDlg->show();
}

void CKytOxaDlg::OnToolsSii()
{
    if (RefuseWhileBusy() || !m_hooks.runSiiEditor)
        return;
    // Decided once, before the editor runs, so the state refresh before it and the one after it
    // happen as a pair or not at all.
    const bool bSlaves = g_pEcatNetInfo && g_pEcatNetInfo->GetSlvCnt() >= 1;
    if (bSlaves)
        GetEcStateAndUpdateRes(0);
    m_hooks.runSiiEditor(this);
    // SelectedSlave() is asked only after the editor hook returns, so the display goes back to the
    // slave chosen at that moment.
    if (bSlaves)
        GetEcStateAndUpdateRes(SelectedSlave());
}

void CKytOxaDlg::OnToolsPeriphral()
{
    if (RefuseWhileBusy() || !m_hooks.runPeripheral)
        return;
    if (m_pRunCtrl->IsRunning()) {
        m_pPrompt->Warn(this, QStringLiteral("Please press STOP first"));
        return;
    }
    m_hooks.runPeripheral(this);
}

void CKytOxaDlg::OnToolsCodegenerate()
{
    if (RefuseWhileBusy() || !m_hooks.runCodeGenerator)
        return;
    if (m_pRunCtrl->IsRunning()) {
        m_pPrompt->Warn(this, QStringLiteral("Please press STOP first"));
        return;
    }
    // The span is a view of the first m_nPdoCfgCnt records, not a copy. The count must lie between
    // 0 and the table size, and the table must not change while the generator reads it.
    m_hooks.runCodeGenerator(this, std::span<const pdo_config_t>(m_PdoCfgTbl.data(),
                                                                 static_cast<std::size_t>(m_nPdoCfgCnt)));
}

void CKytOxaDlg::OnToolsNetDiag()
{
    // Not refused while busy: the window's reads wait for the sequence.
    if (m_hooks.showNetDiag)
        m_hooks.showNetDiag(this);
}

void CKytOxaDlg::OnSdoButton()
{
    if (RefuseWhileBusy() || !m_hooks.runSdoDialog)
        return;
    m_hooks.runSdoDialog(this, static_cast<uint8_t>(g_nSlvCntOnline));
    // A fetched dictionary names the entries the model left unnamed.
    m_pRxTree->NameEntries();
    m_pTxTree->NameEntries();
}

void CKytOxaDlg::OnAbout()
{
    CAboutDlg dlg(this);
    dlg.exec();
}

void CKytOxaDlg::OnHelpManual() { OpenDocPage(kDocManualPage, QStringLiteral("user manual")); }

void CKytOxaDlg::OnHelpApiReference() { OpenDocPage(kDocApiPage, QStringLiteral("API reference")); }

void CKytOxaDlg::OpenDocPage(const char *pszPage, const QString &strWhat)
{
    const QStringList folders = DocFolders(QCoreApplication::applicationDirPath());
    const QString strPath = FindDocPage(folders, QLatin1String(pszPage));
    if (strPath.isEmpty()) {
        m_pPrompt->Warn(this, QStringLiteral("The %1 is not installed (install the package kytzq-doc); looked in:\n%2")
                                  .arg(strWhat, folders.join(QLatin1Char('\n'))));
        return;
    }
    if (!QDesktopServices::openUrl(QUrl::fromLocalFile(strPath)))
        m_pPrompt->Warn(this, QStringLiteral("No web browser could be started to show the %1: %2").arg(strWhat, strPath));
}

// Gathers slave, consent, path and file content before anything is sent; leaving any prompt ends
// the update with the network untouched.
void CKytOxaDlg::OnToolsUpdate3k3mfw()
{
    if (RefuseWhileBusy())
        return;
    const int nIdx = m_pSlaveCombo->currentIndex();
    // The last entry of the selector is not a single slave. With four entries, indexes 0 to 2 pass
    // as slave numbers and 3 is refused; -1 means nothing is selected.
    if (nIdx < 0 || nIdx == m_pSlaveCombo->count() - 1) {
        m_pPrompt->Warn(this, QStringLiteral("Please select slave first?"));
        return;
    }
    const auto u8Slv = static_cast<uint8_t>(nIdx);
    if (!m_pPrompt->AskOkCancel(this, QString::asprintf("Selected slave %d?", u8Slv)))
        return;
    // "*.*" would hide firmware files without an extension here.
    const QString strPath = m_pPrompt->OpenFile(
        this, {QStringLiteral("Open"), {}, QStringLiteral("All Files (*)"), QStringLiteral("VB-3K3M firmware")});
    if (strPath.isEmpty())
        return;
    QFile file(strPath);
    if (!file.open(QIODevice::ReadOnly)) {
        m_pPrompt->Warn(this, QStringLiteral("INVALID_HANDLE_VALUE"));
        return;
    }
    QByteArray fw = file.readAll();
    // readAll() returns what it got even when reading fails midway, so the error state is tested
    // to keep a truncated image from reaching the slave.
    if (file.error() != QFileDevice::NoError) {
        m_pPrompt->Warn(this, QStringLiteral("INVALID_HANDLE_VALUE"));
        return;
    }
    RunBoardFirmware(u8Slv, strPath, std::move(fw));
}

void CKytOxaDlg::RunBoardFirmware(uint8_t u8Slv, const QString &strPath, QByteArray fw)
{
    const QString strName = QFileInfo(strPath).fileName();
    // Nothing changes on the network before the user has said yes.
    if (!m_pPrompt->AskOkCancel(this, strName + QStringLiteral("?")))
        return;
    // The slave gets the name as 8-bit text of at most 255 characters.
    const QByteArray name = strName.toLocal8Bit().left(static_cast<qsizetype>(kyt::services::kFoeNameMax));
    auto *pProgress = new QProgressDialog(QStringLiteral("FoEDownload ") + strName, tr("Cancel"), 0,
                                          static_cast<int>(std::max<qsizetype>(fw.size(), 1)), this);
    pProgress->setObjectName(QStringLiteral("boardFirmwareProgress"));
    pProgress->setWindowTitle(QStringLiteral("Update 3K3M FW"));
    pProgress->setMinimumDuration(300);
    pProgress->setAutoClose(false);
    pProgress->setAutoReset(false);
    m_pBoardFwProgress = pProgress;
    auto pCancel = std::make_shared<std::atomic<bool>>(false);
    connect(pProgress, &QProgressDialog::canceled, this, [pCancel] { *pCancel = true; });
    // Reported on the window thread, where the dialog is looked up: the
    // worker never touches it.
    auto progress = [this](qint64 n64Staged) {
        QMetaObject::invokeMethod(
            this,
            [this, n64Staged] {
                if (m_pBoardFwProgress)
                    m_pBoardFwProgress->setValue(static_cast<int>(n64Staged));
            },
            Qt::QueuedConnection);
    };
    struct Result {
        int32_t nFoe = 0;
        bool bCancelled = false;
        QString strVersion;
    };
    RunTask<Result>(
        [u8Slv, name, fw, progress, pCancel] {
            Result result;
            EnterBootstrap(u8Slv);
            result.nFoe = FoEDownload(u8Slv, name, 0, fw, kBoardFwChunk, progress, pCancel.get());
            result.bCancelled = pCancel->load();
            // Whatever happened, the slave leaves bootstrap and the network
            // goes back to PREOP.
            LeaveBootstrap(u8Slv);
            if (result.nFoe > 0)
                result.strVersion = ReadSoftwareVersion(u8Slv);
            return result;
        },
        [this](Result &result) {
            delete m_pBoardFwProgress.data();
            if (result.bCancelled && result.nFoe <= 0)
                return;
            if (result.nFoe <= 0) {
                m_pPrompt->Warn(this, QString::asprintf("FoEDownload return %d", result.nFoe) +
                                          QStringLiteral("\n%1; the slave was taken out of bootstrap again.")
                                              .arg(QLatin1String(kyt::services::foeResultText(result.nFoe))));
                return;
            }
            m_pPrompt->Inform(this, QStringLiteral("Current version : ") + result.strVersion);
        });
}
