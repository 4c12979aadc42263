/*
 * Holds the main window's decisions as plain functions on state bytes and on a MainControls
 * record. A raw AL state is normalised first, then decides which request may be sent, which button
 * image is lit and whether Run is on. The functions keep no state of their own; those that take
 * MainControls change the caller's record in place.
 */
#include "StateRules.h"

uint8_t NormaliseState(uint8_t u8Raw)
{
    uint8_t u8Low = 0;
    // kStateOfBtn runs from low to high, so the first hit is the lowest state: 0x06 becomes 0x02.
    // With none of the four bits set the low nibble becomes 0.
    for (uint8_t u8Bit : kStateOfBtn) {
        if (u8Raw & u8Bit) {
            u8Low = u8Bit;
            break;
        }
    }
    return static_cast<uint8_t>((u8Raw & 0xF0) | u8Low);
}

StateDecision DecideStateRequest(uint8_t u8Cur, uint8_t u8Target)
{
    // The flag is tested before the step rule, so 0x14 is sent back as 0x14 whichever button was
    // pressed.
    if (u8Cur & kStateError)
        return {false, u8Cur};
    // Upward one state at a time; downward may skip states.
    if (u8Target > u8Cur && u8Target != u8Cur * 2)
        return {true, u8Target};
    return {false, u8Target};
}

QString StateNameWithCode(uint8_t u8State)
{
    QString strName;
    switch (u8State & 0x0F) {
    case kStateInit: strName = QStringLiteral("INIT"); break;
    case kStatePreop: strName = QStringLiteral("PREOP"); break;
    case kStateBoot: strName = QStringLiteral("BOOT"); break;
    case kStateSafeop: strName = QStringLiteral("SAFEOP"); break;
    case kStateOp: strName = QStringLiteral("OP"); break;
    default: strName = QStringLiteral("unknown state"); break;
    }
    if (u8State & kStateError)
        strName += QStringLiteral(" with error");
    return strName + QString::asprintf(" (0x%02X)", u8State);
}

QString StateJumpRefusedText(uint8_t u8Slv, uint8_t u8Cur, uint8_t u8Target)
{
    const QString strWho = u8Slv == 0xFF ? QStringLiteral("All slaves") : QStringLiteral("Slave %1").arg(u8Slv);
    return QStringLiteral("%1: %2 can't jump to %3.\nGo up one state at a time (INIT, PREOP, SAFEOP, OP).")
        .arg(strWho, StateNameWithCode(u8Cur), StateNameWithCode(u8Target));
}

StateImages StateImagesFor(uint8_t u8State)
{
    StateImages images{};
    const uint8_t u8Low = u8State & 0x0F;
    // The whole high nibble must equal 0x10: 0x14 marks SAFEOP as an error, 0x24 marks nothing.
    const bool bError = (u8State & 0xF0) == kStateError;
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
    // Whole bytes are compared, so 0x14 and 0x18 are turned down.
    return u8State == kStateSafeop || u8State == kStateOp;
}

QString CycleTimeText(int nIdx)
{
    const double dMs = 0.125 * static_cast<double>(1 << nIdx);
    // Index 1 gives "0.250", index 4 gives "2".
    return nIdx < 3 ? QString::asprintf("%0.3f", dMs) : QString::asprintf("%01.0f", dMs);
}

uint32_t CycleTimeNs(int nIdx)
{
    return 125000u << nIdx;
}

void SetupKytOpenRes(MainControls &c, bool bReady)
{
    c.bStateBtns = bReady;
    c.bSlaveCombo = bReady;
    c.bSdo = bReady;
    c.bReScan = bReady;
    // Run is only switched off here; SetEcStateRes switches it on, as that depends on the state.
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
