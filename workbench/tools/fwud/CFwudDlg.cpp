/*
 * Walks one firmware update from the click to the result: the handler asks, opens the device and
 * picks the file, then starts a worker thread that calls Program on the opened interface. Worker
 * and window talk through program-wide variables, which a timer polls on the GUI thread to move
 * the bar and to notice the end. Once g_nThreadRun leaves 1, EndUpdate joins the thread, reports,
 * closes the device and gives the claim back. The claim covers the time from the first question to
 * that point, so two windows cannot overlap.
 */
#include "CFwudDlg.h"

#include "KytFWU.h"
#include "KytUsrDriver.h"
#include "Prompt.h"

#include <QButtonGroup>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QProgressBar>
#include <QPushButton>
#include <QRadioButton>
#include <QVBoxLayout>

// Written before the worker thread is created and copied as its first use there, so it needs no
// lock.
std::wstring g_szFirmwarePath;
// A plain integer because Program takes its address; the code here goes through atomic_ref instead
// of touching it directly.
uint32_t g_unPercentage = 0;
std::atomic<int32_t> g_nThreadRun{0};

namespace {

// Claimed before the first question, so that a second window cannot pass
// the "one update at a time" check while the first one still asks.
std::atomic<bool> g_bUpdateClaimed{false};
// What Program returned, for the failure message.
std::atomic<int32_t> g_nProgramResult{0};

// Holds the claim until released or handed over to the running update.
class UpdateClaim {
public:
    // exchange returns the former value: false means the claim was free and is now ours, true
    // means another holder has it and m_bHeld stays false.
    UpdateClaim() : m_bHeld(!g_bUpdateClaimed.exchange(true)) {}
    ~UpdateClaim()
    {
        // A failed claim must not clear the flag, as it belongs to the other holder.
        if (m_bHeld)
            g_bUpdateClaimed = false;
    }
    // A copy would release the same claim twice.
    UpdateClaim(const UpdateClaim &) = delete;
    UpdateClaim &operator=(const UpdateClaim &) = delete;
    bool Held() const { return m_bHeld; }
    // The update runs now; EndUpdate gives the claim back.
    void Keep() { m_bHeld = false; }

private:
    bool m_bHeld;
};

// Only failures get here; 1 is success and is sorted out by the worker.
QString ProgramResultText(int32_t nResult)
{
    switch (nResult) {
    case 0:
        return QStringLiteral("the device was not open, or its boot loader stopped answering");
    case -1:
        return QStringLiteral("the firmware file cannot be read");
    case -2:
        return QStringLiteral("the file is no valid firmware image (header, length or CRC-32 wrong) or does not fit");
    case -3:
        return QStringLiteral("the boot loader refused a step (erase, write, verify or switch)");
    default:
        return QStringLiteral("unknown result");
    }
}

// Relaxed order is enough, since nothing else is read on the strength of this number.
uint32_t Percentage() { return std::atomic_ref<uint32_t>(g_unPercentage).load(std::memory_order_relaxed); }

// Runs on the worker thread and touches no widget. The result is stored before the state, so
// whoever sees the state leave 1 also finds the matching result: -3 is stored first, then state 2.
void FWUDThreadProc(kyt::fwu::Interface *pInterface)
{
    std::atomic_ref<uint32_t>(g_unPercentage).store(0, std::memory_order_relaxed);
    const std::wstring strPath = g_szFirmwarePath;
    const int32_t nResult = pInterface->Program(strPath.c_str(), &g_unPercentage);
    g_nProgramResult.store(nResult);
    g_nThreadRun.store(nResult == 1 ? 0 : 2);
}

// Any other number gives nullptr, which the click handler reports as a device type error.
std::unique_ptr<kyt::fwu::Interface> MakeInterface(int32_t nDevice)
{
    if (nDevice == CFwudDlg::kUsb)
        return std::make_unique<kyt::fwu::HID>();
    if (nDevice == CFwudDlg::kPcie)
        return std::make_unique<kyt::fwu::PCIE>();
    return nullptr;
}

} // namespace

CFwudDlg::CFwudDlg(Prompt &prompt, QWidget *pParent, InterfaceFactory factory)
    : QDialog(pParent), m_prompt(prompt), m_factory(factory ? std::move(factory) : MakeInterface)
{
    setObjectName(QStringLiteral("fwUpdateDialog"));
    setWindowTitle(QStringLiteral("Firmware Update"));

    m_pUsb = new QRadioButton(QStringLiteral("USB"));
    m_pUsb->setObjectName(QStringLiteral("usbRadio"));
    m_pUsb->setChecked(true);
    m_pPcie = new QRadioButton(QStringLiteral("PCIE"));
    m_pPcie->setObjectName(QStringLiteral("pcieRadio"));
    auto *pGroup = new QButtonGroup(this);
    pGroup->addButton(m_pUsb, kUsb);
    pGroup->addButton(m_pPcie, kPcie);
    m_pProgress = new QProgressBar;
    m_pProgress->setObjectName(QStringLiteral("progressBar"));
    m_pProgress->setRange(0, 100);
    m_pProgress->setValue(0);
    m_pUpdate = new QPushButton(QStringLiteral("Update"));
    m_pUpdate->setObjectName(QStringLiteral("updateButton"));
    m_pCancel = new QPushButton(QStringLiteral("Cancel"));
    m_pCancel->setObjectName(QStringLiteral("cancelButton"));
    // Buttons in a QDialog are auto-default otherwise, and Enter could then start an update.
    m_pUpdate->setAutoDefault(false);
    m_pCancel->setAutoDefault(false);
    connect(m_pUpdate, &QPushButton::clicked, this, &CFwudDlg::OnBnClickedBtnUdfw);
    connect(m_pCancel, &QPushButton::clicked, this, &CFwudDlg::reject);

    auto *pDevices = new QHBoxLayout;
    pDevices->addWidget(m_pUsb);
    pDevices->addWidget(m_pPcie);
    pDevices->addStretch();
    auto *pButtons = new QHBoxLayout;
    pButtons->addStretch();
    pButtons->addWidget(m_pUpdate);
    pButtons->addWidget(m_pCancel);
    auto *pLayout = new QVBoxLayout(this);
    pLayout->addLayout(pDevices);
    pLayout->addWidget(m_pProgress);
    pLayout->addLayout(pButtons);
    setMinimumWidth(360);

    m_timer.setInterval(kPollMs);
    connect(&m_timer, &QTimer::timeout, this, &CFwudDlg::Poll);

    // The PCIe card's chip pins as the bridge leaves them: all lines driven,
    // the reset line high.
    AX9_SetGpioDir(0);
    AX9_SetResetPin(1);
}

CFwudDlg::~CFwudDlg()
{
    // Joined before Close, because the worker still calls into the interface; this blocks until
    // Program returns.
    if (m_worker.joinable())
        m_worker.join();
    if (m_pFwu)
        m_pFwu->Close();
}

void CFwudDlg::OnBnClickedBtnUdfw()
{
    // The worker's state is program-wide: one update at a time, in any window.
    if (Updating() || g_nThreadRun.load() == 1)
        return;
    // Every early return below gives the claim back through the destructor.
    UpdateClaim claim;
    if (!claim.Held()) {
        m_prompt.Warn(this, QStringLiteral("Another firmware update is running or being prepared."));
        return;
    }
    m_nDevice = m_pPcie->isChecked() ? kPcie : kUsb;
    const QString strDevice = m_nDevice == kPcie ? QStringLiteral("PCIE") : QStringLiteral("USB");
    if (!m_prompt.AskOkCancel(this, QStringLiteral("Do you want to update firmware by \"%1\"").arg(strDevice),
                              QStringLiteral("Update firmware")))
        return;

    std::unique_ptr<kyt::fwu::Interface> pFwu = m_factory(m_nDevice);
    if (!pFwu) {
        m_prompt.Warn(this, QStringLiteral("DevType Error"));
        return;
    }
    if (pFwu->Open(kVendorId, kProductId, -1) == 0) {
        m_prompt.Warn(this, QStringLiteral("Cannot open device."));
        return;
    }
    const QString strPath = m_prompt.OpenFile(
        this, {QStringLiteral("Open"), {}, QStringLiteral("Firmware File(*.bin)"), QStringLiteral("bin")});
    // The device is already open here, so a cancelled file choice has to close it.
    if (strPath.isEmpty()) {
        pFwu->Close();
        return;
    }

    g_szFirmwarePath = strPath.toStdWString();
    m_pProgress->setRange(0, 100);
    m_pProgress->setValue(0);
    m_u32LastPercent = 0;
    m_pFwu = std::move(pFwu);
    claim.Keep();
    // Set before the thread starts; set afterwards, it could overwrite the end state of a quick
    // worker, and Poll would wait forever.
    g_nThreadRun.store(1);
    SetControlsEnabled(false);
    m_worker = std::thread(FWUDThreadProc, m_pFwu.get());
    m_timer.start();
}

void CFwudDlg::Poll()
{
    const uint32_t u32Percent = Percentage();
    // The bar adds up growth only. If the percentage goes 0, 40, 0, 30, the bar shows 40, stays
    // there, then shows 70; it stops at 100.
    const int nGrowth = static_cast<int>(u32Percent) - static_cast<int>(m_u32LastPercent);
    m_u32LastPercent = u32Percent;
    if (nGrowth > 0)
        m_pProgress->setValue(std::min(m_pProgress->value() + nGrowth, m_pProgress->maximum()));
    if (g_nThreadRun.load() != 1)
        EndUpdate();
}

void CFwudDlg::EndUpdate()
{
    m_timer.stop();
    // The state has already left 1, so the join is short, and Updating is false from here on.
    m_worker.join();
    const bool bDone = g_nThreadRun.load() == 0;
    const int32_t nResult = g_nProgramResult.load();
    m_prompt.Inform(this, bDone ? QStringLiteral("Update firmware done")
                                : QStringLiteral("Update firmware fail\nProgram returned %1: %2.")
                                      .arg(nResult)
                                      .arg(ProgramResultText(nResult)));
    m_pFwu->Close();
    m_pFwu.reset();
    // Released after Close, so the next update cannot try to open a device that is still held.
    g_bUpdateClaimed = false;
    SetControlsEnabled(true);
    // Emitted last, when the window is ready for another update.
    emit UpdateFinished(bDone);
}

void CFwudDlg::SetControlsEnabled(bool bEnabled)
{
    m_pUsb->setEnabled(bEnabled);
    m_pPcie->setEnabled(bEnabled);
    m_pUpdate->setEnabled(bEnabled);
    m_pCancel->setEnabled(bEnabled);
}

void CFwudDlg::reject()
{
    // The worker uses the interface until Program returns.
    if (Updating())
        return;
    QDialog::reject();
}
