/*
 * Computes texts, images and enabled controls from state bytes and list indexes, without touching
 * a widget. The setters each write only some fields of the caller's MainControls, so the result
 * depends on the order of calls. SetLibraryReady and SetupKytOpenRes enable separate groups,
 * SetEcStateRes alone turns Run on, and SetClosed takes all of it back.
 */
#include "StateRules.h"

QString StateJumpRefusedText(uint8_t u8Slv, uint8_t u8Cur, uint8_t u8Target)
{
    const QString strWho = u8Slv == 0xFF ? QStringLiteral("All slaves") : QStringLiteral("Slave %1").arg(u8Slv);
    return QStringLiteral("%1: %2 can't jump to %3.\nGo up one state at a time (INIT, PREOP, SAFEOP, OP).")
        .arg(strWho, QString::fromStdString(kyt::services::stateWithCode(u8Cur)),
             QString::fromStdString(kyt::services::stateWithCode(u8Target)));
}

StateImages StateImagesFor(uint8_t u8State)
{
    StateImages images{};
    const uint8_t u8Low = u8State & 0x0F;
    const bool bError = (u8State & 0xF0) == kStateError;
    // Any other high bit voids the byte: 0x14 marks SAFEOP red, 0x24 marks nothing.
    if ((u8State & 0xF0) != 0 && !bError)
        return images;
    for (int i = 0; i < kStateBtnCnt; ++i) {
        if (u8Low == kStateOfBtn[static_cast<std::size_t>(i)])
            images[static_cast<std::size_t>(i)] = bError ? StateImage::Error : StateImage::Current;
    }
    return images;
}

bool RunAllowedIn(uint8_t u8State)
{
    // Compares the whole byte, so 0x14 is refused although its low half is SAFEOP.
    return u8State == kStateSafeop || u8State == kStateOp;
}

QString CycleTimeText(int nIdx)
{
    const double dMs = 0.125 * static_cast<double>(1 << nIdx);
    // Indexes 0 to 2 are fractions, such as "0.500"; from 3 on the value is whole, "1" up to "8".
    return nIdx < 3 ? QString::asprintf("%0.3f", dMs) : QString::asprintf("%01.0f", dMs);
}

uint32_t CycleTimeNs(int nIdx)
{
    // Index 4 gives 125000 x 16 = 2000000 ns, the 2 ms default.
    return 125000u << nIdx;
}

void SetupKytOpenRes(MainControls &c, bool bReady)
{
    c.bStateBtns = bReady;
    c.bSlaveCombo = bReady;
    c.bSdo = bReady;
    c.bReScan = bReady;
    // Readiness alone does not enable Run; that waits for SetEcStateRes to see a suitable state.
    if (!bReady)
        c.bRun = false;
    c.bSiiEditor = bReady;
    c.bShiftRadios = !bReady;
}

void KytStateMachineBtn(MainControls &c, bool bEnable)
{
    c.bStateBtns = bEnable;
}

void SetEcStateRes(MainControls &c, uint8_t u8State)
{
    c.images = StateImagesFor(u8State);
    c.bRun = RunAllowedIn(u8State);
}

void SetClosed(MainControls &c)
{
    c.bDeviceOpen = false;
    c.bOpenBtn = true;
    c.bPeriphral = false;
    c.bCodeGen = false;
    c.bLoadEni = false;
    c.bReset = false;
    c.bCycleTime = true;
    c.bDcActive = true;
    c.images = StateImages{};
    SetupKytOpenRes(c, false);
}

void SetLibraryReady(MainControls &c, bool bPcie)
{
    c.bReset = bPcie;
    c.bLoadEni = true;
    c.bPeriphral = true;
    c.bCodeGen = true;
}
