// Main window: Open and Close, AL states, Reset, ReScan and the cyclic run.
#include "CKytOxaDlg.h"

#include "Prompt.h"
#include "SlaveTable.h"

#include <QCheckBox>
#include <QComboBox>
#include <QDir>
#include <QFile>
#include <QPushButton>
#include <QRadioButton>
#include <QStatusBar>

namespace {

// Runs the device session behind the window: opening and closing, state changes, reset, rescans
// and the start and stop of the cyclic exchange. Handlers that talk to the chip at length copy
// window state into lambdas and pass them to RunTask; the first lambda works on those copies and
// returns an outcome, the second writes it to members, globals and widgets. Button availability is
// kept as flags in m_ctl, which ApplyControls brings to the widgets, so a flag change needs that
// call after it. m_bDeviceOpen and m_bNetReady tell the handlers how far the session has come, and
// a finished scan replaces g_pEcatNetInfo, from which the trees and the slave table are rebuilt.
constexpr char kInitParamFile[] = "init_param.txt";
// At most 128 lines of at most 255 characters and their line ends.
constexpr qint64 kInitParamReadMax = 128 * (255 + 2);

} // namespace

// Mixes members with a direct read of the master shift box, so callers run UpdateData first. The
// init parameter fields stay at their defaults here; OpenDevice fills them in.
OpenSettings CKytOxaDlg::CurrentSettings() const
{
    OpenSettings settings;
    settings.bPcie = m_nDevType == 1;
    settings.u32CycleTimeNs = m_nCycleTimeNs;
    settings.bDcActive = m_bDcActive;
    settings.bMasterShift = m_pMasterShift->isChecked();
    return settings;
}

uint8_t CKytOxaDlg::SelectedSlave() const
{
    const int nIdx = m_pSlaveCombo->currentIndex();
    // Relies on FillSlaveCombo putting "All" last. With three slaves the count is 4: index 3 means
    // all slaves, index 1 is slave 1. An empty combo gives index -1 and also means all.
    if (nIdx < 0 || nIdx == m_pSlaveCombo->count() - 1)
        return kAllSlaves;
    return static_cast<uint8_t>(nIdx);
}

// Returns 1 only when the file exists, the user agrees and the text parses. The other cases return
// 0 and the Open goes on without the parameters.
int CKytOxaDlg::OpenDaFile()
{
    // Cleared before the early returns, so values of an earlier Open do not survive a missing or
    // declined file.
    g_InitParam.Clear();
    QFile file(QDir::current().filePath(QLatin1String(kInitParamFile)));
    if (!file.open(QIODevice::ReadOnly | QIODevice::Text))
        return 0;
    if (!m_pPrompt->AskOkCancel(this, QStringLiteral("Found init_param.txt, do you want to apply this setting?")))
        return 0;
    // The read stops at 128 * 257 = 32896 bytes, so an oversized file cannot fill memory; text
    // beyond that is not parsed.
    const QByteArray text = file.read(kInitParamReadMax);
    QString strWhy;
    if (ReadInitParam(text, g_InitParam, &strWhy) != 1) {
        m_pPrompt->Warn(this, QStringLiteral("File format error"));
        return 0;
    }
    return 1;
}

void CKytOxaDlg::OnBnClickedBtnOpen()
{
    if (RefuseWhileBusy())
        return;
    UpdateData();
    statusBar()->clearMessage(); // a lost link belongs to the session that ends or starts now
    // A combo without a selection reports -1, which becomes entry 0.
    m_nCycleTimeNs = ::CycleTimeNs(std::max(m_pCycleTime->currentIndex(), 0));
    m_ctl.bOpenBtn = false;
    ApplyControls();
    if (m_bDeviceOpen)
        CloseDevice();
    else
        OpenDevice();
}

void CKytOxaDlg::OpenDevice()
{
    OpenSettings settings = CurrentSettings();
    // Must come before the copy of g_InitParam below, because OpenDaFile fills it. Its question
    // also has to be asked here, since the worker cannot show dialogs.
    settings.bInitParam = OpenDaFile() == 1;
    settings.initParam = g_InitParam;
    g_u8TxPDO.Clear();
    g_u8RxPDO.Clear();
    g_u16RxPDOSize = 0;
    g_u16TxPDOSize = 0;

    // Shared by both lambdas, so it outlives this function: the worker may change the chip UID in
    // it, and the completion copies the UID back to the window.
    auto pCtx = std::make_shared<LiveScanContext>();
    pCtx->log = WorkerLog();
    pCtx->u32CycleTimeNs = m_nCycleTimeNs;
    pCtx->au8ChipUid = m_au8ChipUid;
    RunTask<OpenOutcome>([settings, pCtx] { return RunOpen(settings, *pCtx); },
                         [this, pCtx](OpenOutcome &out) {
                             m_au8ChipUid = pCtx->au8ChipUid;
                             FinishOpen(out);
                         });
}

// Takes over the result step by step. The flags in the outcome tell how far the sequence came, so
// a partly failed Open updates only what was really reached.
void CKytOxaDlg::FinishOpen(OpenOutcome &out)
{
    // The link this Open used, whatever the radios show by now.
    const bool bPcie = out.bPcie;
    m_bDeviceOpen = out.bDeviceOpen;
    m_bNetReady = out.bNetReady;
    m_ctl.bDeviceOpen = out.bDeviceOpen;
    // Reset is offered only for a device opened over PCIe.
    m_ctl.bReset = out.bDeviceOpen && bPcie;
    if (out.bFwRead) {
        QString strTitle = FirmwareTitle(out.u8FwVer, out.u32FwWord);
        if (m_options.bSimulated)
            strTitle += tr(" [virtual chip]");
        setWindowTitle(strTitle);
    }
    if (out.bLibReady)
        SetLibraryReady(m_ctl, bPcie);
    if (out.bNetStarted) {
        m_ctl.bCycleTime = false;
        m_ctl.bDcActive = false;
        m_pSlaveCombo->clear();
        g_nSlvCntOnline = out.nSlvCnt;
    }
    // Comes after the library and network steps above, because it has to override the controls
    // they enabled.
    if (out.bLinkDown || out.bNoSlave) {
        // The device was closed again: nothing can run without a link or slaves.
        SetClosed(m_ctl);
    }
    if (out.bSlavesListed)
        FillSlaveCombo(out.nSlvCnt);
    if (out.bSizesRead) {
        g_u16RxPDOSize = out.u16RxPdoSize;
        g_u16TxPDOSize = out.u16TxPdoSize;
    }
    if (out.bStateShown)
        ShowState(kAllSlaves, out.allState);
    // ApplyScan can emit NetworkModelChanged, and ResetSlaveTable then reads m_bDeviceOpen and
    // g_nSlvCntOnline, so both must be set before this point.
    if (out.pNet)
        ApplyScan(out.pNet, out.bScanned);
    if (out.bComplete)
        SetupKytOpenRes(m_ctl, m_bNetReady);
    // Set on failure as well, so that the user can try again.
    m_ctl.bOpenBtn = true;
    ApplyControls();
    if (out.bComplete && out.nSlvCnt > kPdoCfgTblSize / 2)
        statusBar()->showMessage(tr("The chip reports %1 slaves; the window shows the first %2 (kyt reaches every slave)")
                                     .arg(out.nSlvCnt)
                                     .arg(kPdoCfgTblSize / 2));
    // The dialogs come last, when the controls already show the final state. A missing link is
    // reported in preference to missing slaves.
    if (out.bLinkDown)
        m_pPrompt->Warn(this, tr("The chip reports no Ethernet link: please check the ethernet cable, then Open "
                                 "again."));
    else if (out.bNoSlave)
        m_pPrompt->Warn(this, m_options.strSimProblem.isEmpty()
                                  ? tr("Found 0 slaves: the network is empty or its first slave is not connected.")
                                  : tr("Found 0 slaves: the virtual chip runs without slaves because %1")
                                        .arg(m_options.strSimProblem));
}

// Keeps the item index equal to the slave number and "All" as the last item, which SelectedSlave
// depends on. With no slaves "All" is the only item.
void CKytOxaDlg::FillSlaveCombo(int nSlvCnt)
{
    m_pSlaveCombo->clear();
    for (int i = 0; i < nSlvCnt; ++i)
        m_pSlaveCombo->addItem(QString::asprintf("%d", i));
    m_pSlaveCombo->addItem(QStringLiteral("All"));
    m_pSlaveCombo->setCurrentIndex(m_pSlaveCombo->count() - 1);
    // Follows the preselected "All", so the window and m_app agree on the slave in use.
    m_app.m_u8SlvIdx = kAllSlaves;
}

// Takes ownership of the scanned model and leaves pNet null. Without bScanned the model is
// replaced, but the trees and the slave table are not rebuilt.
void CKytOxaDlg::ApplyScan(std::unique_ptr<CEcatNetInfo> &pNet, bool bScanned)
{
    g_pEcatNetInfo = std::move(pNet);
    if (bScanned)
        UpdatePdoTree();
}

void CKytOxaDlg::UpdatePdoTree()
{
    // Reset first, so that the count is 0 when there is no model. The signal below is emitted in
    // that case too.
    m_nPdoCfgCnt = 0;
    if (g_pEcatNetInfo) {
        m_pRunCtrl->UpdatePdoTree(*g_pEcatNetInfo);
        m_nPdoCfgCnt = UpdatePdoCfgTbl(*g_pEcatNetInfo, m_PdoCfgTbl, SlvName);
    }
    emit NetworkModelChanged();
}

void CKytOxaDlg::ShowState(uint8_t u8Slv, const StateRead &read)
{
    // A failed read keeps the last known state on display.
    if (!read.bRead)
        return;
    m_app.m_au8EcState[u8Slv] = read.u8Shown;
    SetEcStateRes(m_ctl, read.u8Shown);
}

// Reads on the calling thread instead of through RunTask. pu8State may be null; otherwise it
// receives the raw value even when the read failed and the display stayed unchanged.
void CKytOxaDlg::GetEcStateAndUpdateRes(uint8_t u8Slv, uint8_t *pu8State)
{
    const StateRead read = ReadEcState(u8Slv, [this](const QString &strLine) { AddInfo(strLine); });
    ShowState(u8Slv, read);
    if (pu8State)
        *pu8State = read.u8Raw;
    ApplyControls();
}

void CKytOxaDlg::CloseDevice(std::function<void()> then)
{
    // Busy from here: while the worker's last pass is handled, clicks are
    // refused instead of starting a sequence beside the close.
    SetBusy(true);
    m_pRunCtrl->Worker().SetRecordEndReason("device closed");
    m_pRunCtrl->StopThen([this, then = std::move(then)]() mutable {
        const bool bNetReady = m_bNetReady;
        if (bNetReady)
            g_nSlvCntOnline = 0;
        m_bNetReady = false;
        RunTask<int>(
            [bNetReady, log = WorkerLog()] {
                RunClose(bNetReady, log);
                return 0;
            },
            [this, then = std::move(then)](int &) {
                m_pRunCtrl->ClearTrees();
                m_pSlaveCombo->clear();
                AddInfo(QStringLiteral("UserSys_Close done"));
                m_bDeviceOpen = false;
                SetClosed(m_ctl);
                emit NetworkModelChanged();
                if (then)
                    then();
            });
    });
}

void CKytOxaDlg::OnRunningChanged(bool bRunning)
{
    m_ctl.bRunning = bRunning;
    ApplyControls();
}

void CKytOxaDlg::StartCyclic()
{
    if (m_pRunCtrl->IsRunning())
        return;
    // The state kept for all slaves decides, not that of the slave chosen in the combo.
    if (m_pRunCtrl->OnRun(m_app.m_au8EcState[kAllSlaves]) == CPdoRunCtrl::RunResult::Refused)
        m_pPrompt->Warn(this, QLatin1String(kRunRefusedText));
}

void CKytOxaDlg::StopCyclic()
{
    m_pRunCtrl->Stop();
}

void CKytOxaDlg::OnBnClickedBtnRun()
{
    if (RefuseWhileBusy())
        return;
    if (m_pRunCtrl->IsRunning())
        StopCyclic();
    else
        StartCyclic();
}

void CKytOxaDlg::OnStateButton(int nBtn)
{
    if (RefuseWhileBusy())
        return;
    // nBtn indexes the table directly, so the buttons must be numbered in the order of
    // kStateOfBtn.
    const uint8_t u8Target = kStateOfBtn[static_cast<std::size_t>(nBtn)];
    // INIT and PREOP end a running exchange first, as the Run button does.
    if (u8Target == kStateInit || u8Target == kStatePreop)
        StopCyclic();
    SetEcStateAndUpdateRes(u8Target);
}

void CKytOxaDlg::SetEcStateAndUpdateRes(uint8_t u8Target)
{
    if (RefuseWhileBusy())
        return;
    UpdateData();
    KytStateMachineBtn(m_ctl, false);
    ApplyControls();
    const uint8_t u8Slv = SelectedSlave();
    m_app.m_u8SlvIdx = u8Slv;
    const uint8_t u8Cur = m_app.m_au8EcState[u8Slv];
    const int nSlvCnt = g_nSlvCntOnline;
    RunTask<StateChange>(
        [u8Slv, u8Cur, u8Target, nSlvCnt, log = WorkerLog()] {
            return ChangeEcState(u8Slv, u8Cur, u8Target, nSlvCnt, log);
        },
        [this, u8Slv, u8Cur, u8Target](StateChange &change) {
            if (!change.bRefused)
                ShowState(u8Slv, change.shown);
            m_pSlaveModel->UpdateStates(change.au8States);
            KytStateMachineBtn(m_ctl, true);
            ApplyControls();
            if (change.bRefused)
                m_pPrompt->Warn(this, StateJumpRefusedText(u8Slv, u8Cur, u8Target));
            else if (!change.strFailure.isEmpty())
                m_pPrompt->Warn(this, change.strFailure);
            if (u8Target == kStateOp && !change.bRefused && m_app.m_au8EcState[kAllSlaves] == kStateOp &&
                m_pPrompt->AskOkCancel(this, QStringLiteral("Do you want to run cyclic data exchange"),
                                       QStringLiteral("OPERATIONAL")))
                StartCyclic();
        });
}

void CKytOxaDlg::OnSlaveSelected(int)
{
    if (RefuseWhileBusy())
        return;
    UpdateData();
    const uint8_t u8Slv = SelectedSlave();
    m_app.m_u8SlvIdx = u8Slv;
    RunTask<StateRead>([u8Slv, log = WorkerLog()] { return ReadEcState(u8Slv, log); },
                       [this, u8Slv](StateRead &read) { ShowState(u8Slv, read); });
}

void CKytOxaDlg::OnDevTypeClicked()
{
    if (RefuseWhileBusy())
        return;
    UpdateData();
    m_ctl.bPin12 = true;
    ApplyControls();
}

void CKytOxaDlg::OnPin12Clicked(bool bChecked)
{
    // The pin is a read-modify-write of the bridge's GPIO word: refused
    // while a sequence or the cyclic exchange may use the bridge.
    if (RefuseWhileBusy() || m_pRunCtrl->IsRunning()) {
        // The box has already toggled when the click arrives, so it is put back to match the pin.
        m_pPin12->setChecked(!bChecked);
        if (m_pRunCtrl->IsRunning())
            statusBar()->showMessage(tr("Pin12 : press STOP first"), 4000);
        return;
    }
    AX9_SetConfigPin(bChecked ? 1 : 0);
}

void CKytOxaDlg::OnBnClickedButton1()
{
    if (RefuseWhileBusy())
        return;
    const bool bPin12 = m_pPin12->isChecked();
    RunTask<int>(
        [bPin12, log = WorkerLog()] {
            // Afterwards m_bNetReady is false while m_bDeviceOpen is kept, so work that needs the
            // network is skipped until an Open or ReScan sets it again.
            RunReset(bPin12, log);
            return 0;
        },
        // The chip has restarted: its network must be started again.
        [this](int &) { m_bNetReady = false; });
}

void CKytOxaDlg::OnBnClickedBtnScan()
{
    if (RefuseWhileBusy())
        return;
    UpdateData();
    const OpenSettings settings = CurrentSettings();
    auto pCtx = std::make_shared<LiveScanContext>();
    pCtx->log = WorkerLog();
    pCtx->u32CycleTimeNs = m_nCycleTimeNs;
    pCtx->au8ChipUid = m_au8ChipUid;
    const bool bDeviceOpen = m_bDeviceOpen;
    const bool bNetReady = m_bNetReady;
    m_pSlaveCombo->setEnabled(false);
    RunTask<ReScanOutcome>(
        [settings, pCtx, bDeviceOpen, bNetReady] { return RunReScan(settings, bDeviceOpen, bNetReady, *pCtx); },
        [this, pCtx](ReScanOutcome &out) {
            m_au8ChipUid = pCtx->au8ChipUid;
            m_bNetReady = out.bNetReady;
            if (out.bConfigured) {
                // Done before ShowReScan, whose UpdatePdoTree hands the same table to
                // UpdatePdoCfgTbl when a scan was made. The outcome's table must not be longer
                // than m_PdoCfgTbl.
                std::copy(out.drivePdoCfg.begin(), out.drivePdoCfg.end(), m_PdoCfgTbl.begin());
                m_pSlaveCombo->clear();
                g_nSlvCntOnline = out.nSlvCnt;
                if (!out.anLeftAlone.empty()) {
                    QStringList slaves;
                    for (int k : out.anLeftAlone)
                        slaves << QString::number(k);
                    statusBar()->showMessage(
                        tr("ReScan: drive configuration not written to slave(s) %1 (absent or not CiA 402 drives)")
                            .arg(slaves.join(QStringLiteral(", "))),
                        10000);
                }
            }
            ShowReScan(out);
        });
}

void CKytOxaDlg::ShowReScan(ReScanOutcome &out, const CEcatNetInfo *pNames)
{
    if (out.bSlavesListed) {
        FillSlaveCombo(out.nSlvCnt);
        g_u16RxPDOSize = out.u16RxPdoSize;
        g_u16TxPDOSize = out.u16TxPdoSize;
    }
    if (out.bStateShown)
        ShowState(kAllSlaves, out.allState);
    // Names must be added before ApplyScan, which moves the model out of the outcome. A plain
    // ReScan passes no names.
    if (out.pNet && pNames)
        NameProcessDataFromEni(*out.pNet, *pNames);
    if (out.pNet)
        ApplyScan(out.pNet, out.bScanned);
}

void CKytOxaDlg::OnBnClickedBtnConf()
{
    if (RefuseWhileBusy())
        return;
    // The completion is empty because the worker's only output is its log lines.
    RunTask<int>(
        [log = WorkerLog()] {
            ReadRtaBuffer(log);
            return 0;
        },
        [](int &) {});
}

void CKytOxaDlg::OnToolsUpdatepdosizeinfo()
{
    if (RefuseWhileBusy())
        return;
    if (!m_bDeviceOpen) {
        AddInfo(QStringLiteral("KYT not ready"));
        return;
    }
    if (!m_bNetReady)
        return;
    using Sizes = std::array<uint16_t, 2>;
    // The worker fills a local pair and the completion writes the globals, so the window's thread
    // stays their only writer here. Index 0 is Rx, index 1 is Tx.
    RunTask<Sizes>(
        [log = WorkerLog()] {
            Sizes sizes{};
            ReadPdoSizes(sizes[0], sizes[1], log);
            return sizes;
        },
        [](Sizes &sizes) {
            g_u16RxPDOSize = sizes[0];
            g_u16TxPDOSize = sizes[1];
        });
}

void CKytOxaDlg::OnLinkLost(int nFailed, int nResult)
{
    const QString strText = QString::asprintf("Link lost: %d exchanges in a row failed (last result %d); the cyclic "
                                              "exchange stopped. Check the cable, then Close and Open again.",
                                              nFailed, nResult);
    AddInfo(strText);
    // Shown without a timeout, so it stays until another message replaces it or the Open button
    // clears it.
    statusBar()->showMessage(strText);
    // What the network does now is unknown: the last state shown turns red.
    const uint8_t u8Shown = m_app.m_au8EcState[m_app.m_u8SlvIdx];
    // The mask keeps the low four bits and drops older flags before the error flag is set: 0x18
    // becomes 0x08, then kStateError is added. Only the display changes; the stored state does
    // not.
    SetEcStateRes(m_ctl, static_cast<uint8_t>((u8Shown & 0x0F) | kStateError));
    ApplyControls();
}
