// Main window: a network configured from the live network and the ESI
// library and saved as an ENI file, and an ENI file applied to the network.
#include "CKytOxaDlg.h"

#include "EniDialogs.h"
#include "Prompt.h"

#include <QComboBox>
#include <QFileInfo>

namespace {

// Builds a network configuration from the scanned slaves for saving as an ENI file, and applies
// such a file to the open network. Both ways need an open device with a scanned model and a
// stopped cyclic exchange, and both hand the long work to RunTask. The configuration is edited in
// a dialog once the worker is done, while applying compares the file with the network and asks
// before the worker starts. After a successful apply the result passes through ShowReScan, so the
// window is refreshed as after a ReScan.
const QString kOpenFirst = QStringLiteral("Open the device first: the network is configured from its slaves");
const QString kStopFirst = QStringLiteral("Please press STOP first");

} // namespace

void CKytOxaDlg::OnToolsConfigureNetwork()
{
    if (m_bBusy)
        return;
    if (!m_bDeviceOpen || !g_pEcatNetInfo || g_pEcatNetInfo->GetSlvCnt() == 0) {
        m_pPrompt->Warn(this, kOpenFirst);
        return;
    }
    if (m_pRunCtrl->IsRunning()) {
        m_pPrompt->Warn(this, kStopFirst);
        return;
    }
    AddInfo(QStringLiteral("Configure network: reading the ESI library"));
    // The model stays untouched while the window is busy.
    const CEcatNetInfo *pLive = g_pEcatNetInfo.get();
    // The worker gets a bare pointer, so g_pEcatNetInfo must not be replaced before it ends.
    RunTask<EniConfigOutcome>([pLive] { return BuildEniConfig(*pLive); },
                              [this](EniConfigOutcome &out) {
                                  for (const QString &w : out.astrWarnings)
                                      AddInfo(w);
                                  // The configuration is moved into the dialog, so out.cfg must
                                  // not be used after this. The warnings go to both the log and
                                  // the dialog.
                                  CEniConfigDlg dlg(std::move(out.cfg), out.astrWarnings, *m_pPrompt, this);
                                  if (dlg.exec() == QDialog::Accepted)
                                      AddInfo(QStringLiteral("ENI saved: ") + dlg.SavedPath());
                              });
}

void CKytOxaDlg::OnToolsApplyEni()
{
    if (m_bBusy)
        return;
    // Stricter than configuring: the network must also be started, as the file is written to it.
    if (!m_bDeviceOpen || !m_bNetReady || !g_pEcatNetInfo) {
        m_pPrompt->Warn(this, kOpenFirst);
        return;
    }
    if (m_pRunCtrl->IsRunning()) {
        m_pPrompt->Warn(this, kStopFirst);
        return;
    }
    const QString strPath = m_pPrompt->OpenFile(
        this, {QStringLiteral("Apply ENI"), {}, QStringLiteral("ENI files (*.xml);;All Files (*)"), {}});
    if (strPath.isEmpty())
        return;
    // Shared, because the worker and the completion both use the file's model after this function
    // has returned.
    auto pEni = std::make_shared<CEcatNetInfo>();
    pEni->m_strFileName = strPath;
    EniReport report;
    const int r = pEni->LoadFromENI(&report);
    // A file that loads without error but lists no slaves is refused too. Result -1 means it could
    // not be opened; otherwise the report's text gives the reason, if it has one.
    if (r != 0 || pEni->GetSlvCnt() == 0) {
        const QString why = r == -1 ? QStringLiteral("it cannot be opened")
                                    : report.Text().isEmpty() ? QStringLiteral("it has no slaves") : report.Text();
        // Both values go into a single arg call, so a "%2" inside the path is not taken for a
        // placeholder.
        m_pPrompt->Warn(this, QStringLiteral("%1 cannot be applied: %2").arg(strPath, why));
        return;
    }
    for (const QString &w : report.astrWarnings)
        AddInfo(w);
    const std::vector<EniSlaveMatch> table = CompareEniWithNetwork(*pEni, *g_pEcatNetInfo);
    CEniApplyDlg dlg(strPath, table, this);
    if (dlg.exec() != QDialog::Accepted)
        return;
    // Differences do not block the apply once the user has accepted the dialog; they only leave a
    // line in the log.
    if (!AllMatch(table))
        AddInfo(QStringLiteral("Apply ENI: the network differs from %1, applied on request").arg(strPath));

    auto pCtx = std::make_shared<LiveScanContext>();
    pCtx->log = WorkerLog();
    pCtx->u32CycleTimeNs = m_nCycleTimeNs;
    pCtx->au8ChipUid = m_au8ChipUid;
    const CEcatNetInfo *pLive = g_pEcatNetInfo.get();
    m_pSlaveCombo->setEnabled(false);
    RunTask<ApplyEniOutcome>(
        [pEni, pLive, pCtx] { return RunApplyEni(*pEni, *pLive, *pCtx); },
        [this, pEni, pCtx, strPath](ApplyEniOutcome &out) {
            // Copied before the failure check, since the UID may have changed even if the file was
            // not applied.
            m_au8ChipUid = pCtx->au8ChipUid;
            if (!out.bApplied) {
                AddInfo(out.strError);
                m_pPrompt->Warn(this, QStringLiteral("%1 was not applied: %2").arg(QFileInfo(strPath).fileName(),
                                                                                    out.strError));
                return;
            }
            // Set before ShowReScan, because the slave table it rebuilds takes its length from
            // this count.
            g_nSlvCntOnline = out.scan.nSlvCnt;
            // The file's model lends its process data names to the scanned one.
            ShowReScan(out.scan, pEni.get());
            QStringList differ;
            // Collects only slaves whose sizes differ. A slave 2 with 6 output and 8 input bytes
            // against 8 and 8 in the file gives "slave 2: 6/8 bytes, the ENI 8/8".
            for (const EniSlaveImage &img : out.result.aSlave)
                if (!img.Same())
                    differ << QStringLiteral("slave %1: %2/%3 bytes, the ENI %4/%5")
                                  .arg(img.nPosition)
                                  .arg(img.u16OutBytes)
                                  .arg(img.u16InBytes)
                                  .arg(img.u16EniOutBytes)
                                  .arg(img.u16EniInBytes);
            AddInfo(QStringLiteral("Applied %1: %2 PDO configuration record(s), %3 init command(s)")
                        .arg(QFileInfo(strPath).fileName())
                        .arg(out.result.nRecords)
                        .arg(out.result.nInitCmds));
            // The file is already applied here, so this only informs, with one dialog for all the
            // slaves.
            if (!differ.isEmpty())
                m_pPrompt->Warn(this, QStringLiteral("The process data differ from the ENI file's:\n") +
                                          differ.join(QLatin1Char('\n')));
        });
}
