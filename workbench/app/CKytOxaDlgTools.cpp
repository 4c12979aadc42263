// Main window: the menus, the tool dialogs and the board firmware download.
#include "CKytOxaDlg.h"

#include "AboutDlg.h"
#include "Prompt.h"

#include <QComboBox>
#include <QFile>
#include <QFileInfo>
#include <QProgressDialog>

namespace {

constexpr uint32_t kBoardFwChunk = 64;
constexpr int kFoeNameMax = 255;

} // namespace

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
    if (m_bBusy || !m_hooks.runSiiEditor)
        return;
    const bool bSlaves = g_pEcatNetInfo && g_pEcatNetInfo->GetSlvCnt() >= 1;
    if (bSlaves)
        GetEcStateAndUpdateRes(0);
    m_hooks.runSiiEditor(this);
    if (bSlaves)
        GetEcStateAndUpdateRes(SelectedSlave());
}

void CKytOxaDlg::OnToolsPeriphral()
{
    if (m_bBusy || !m_hooks.runPeripheral)
        return;
    if (m_pRunCtrl->IsRunning()) {
        m_pPrompt->Warn(this, QStringLiteral("Please press STOP first"));
        return;
    }
    m_hooks.runPeripheral(this);
}

void CKytOxaDlg::OnToolsCodegenerate()
{
    if (m_bBusy || !m_hooks.runCodeGenerator)
        return;
    if (m_pRunCtrl->IsRunning()) {
        m_pPrompt->Warn(this, QStringLiteral("Please press STOP first"));
        return;
    }
    m_hooks.runCodeGenerator(this, std::span<const pdo_config_t>(m_PdoCfgTbl.data(),
                                                                 static_cast<std::size_t>(m_nPdoCfgCnt)));
}

void CKytOxaDlg::OnSdoButton()
{
    if (m_bBusy || !m_hooks.runSdoDialog)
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

void CKytOxaDlg::OnToolsUpdate3k3mfw()
{
    if (m_bBusy)
        return;
    const int nIdx = m_pSlaveCombo->currentIndex();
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
    if (file.error() != QFileDevice::NoError) {
        m_pPrompt->Warn(this, QStringLiteral("INVALID_HANDLE_VALUE"));
        return;
    }
    RunBoardFirmware(u8Slv, strPath, std::move(fw));
}

void CKytOxaDlg::RunBoardFirmware(uint8_t u8Slv, const QString &strPath, QByteArray fw)
{
    const QString strName = QFileInfo(strPath).fileName();
    // The slave gets the name as 8-bit text of at most 255 characters.
    const QByteArray name = strName.toLocal8Bit().left(kFoeNameMax);
    RunTask<int>(
        [u8Slv] {
            EnterBootstrap(u8Slv);
            return 0;
        },
        [this, u8Slv, strName, name, fw](int &) {
            if (!m_pPrompt->AskOkCancel(this, strName + QStringLiteral("?")))
                return;
            auto *pProgress = new QProgressDialog(QStringLiteral("FoEDownload ") + strName, tr("Cancel"), 0,
                                                  static_cast<int>(std::max<qsizetype>(fw.size(), 1)), this);
            pProgress->setObjectName(QStringLiteral("boardFirmwareProgress"));
            pProgress->setWindowTitle(QStringLiteral("Update 3K3M FW"));
            pProgress->setMinimumDuration(300);
            pProgress->setAutoClose(false);
            pProgress->setAutoReset(false);
            auto pCancel = std::make_shared<std::atomic<bool>>(false);
            connect(pProgress, &QProgressDialog::canceled, this, [pCancel] { *pCancel = true; });
            QPointer<QProgressDialog> pBar(pProgress);
            auto progress = [pBar](qint64 n64Staged) {
                QMetaObject::invokeMethod(
                    pBar.data(),
                    [pBar, n64Staged] {
                        if (pBar)
                            pBar->setValue(static_cast<int>(n64Staged));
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
                    result.nFoe = FoEDownload(u8Slv, name, 0, fw, kBoardFwChunk, progress, pCancel.get());
                    result.bCancelled = pCancel->load();
                    if (result.nFoe > 0) {
                        LeaveBootstrap(u8Slv);
                        result.strVersion = ReadSoftwareVersion(u8Slv);
                    }
                    return result;
                },
                [this, pBar](Result &result) {
                    delete pBar.data();
                    if (result.bCancelled && result.nFoe <= 0)
                        return;
                    if (result.nFoe <= 0) {
                        m_pPrompt->Warn(this, QString::asprintf("FoEDownload return %d", result.nFoe));
                        return;
                    }
                    m_pPrompt->Inform(this, QStringLiteral("Current version : ") + result.strVersion);
                });
        });
}
