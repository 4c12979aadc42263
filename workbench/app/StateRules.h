/*
 * StateRules.h - the main window's rules without a window: the state
 * buttons' images, the cycle-time list and the enabled controls of each
 * window state. The AL state rules themselves (the remembered state, the
 * one-step rule) are the application library's.
 */
#ifndef KYT_STATE_RULES_H
#define KYT_STATE_RULES_H

#include "kyt/services/AlState.h"

#include <QString>

#include <array>
#include <cstdint>

using kyt::services::kStateBoot;
using kyt::services::kStateInit;
using kyt::services::kStateOp;
using kyt::services::kStatePreop;
using kyt::services::kStateSafeop;
inline constexpr uint8_t kStateError = kyt::services::kStateErrorFlag;

// The message for a state change the one-step rule refused.
QString StateJumpRefusedText(uint8_t u8Slv, uint8_t u8Cur, uint8_t u8Target);

// The four state buttons, INIT to OP.
inline constexpr int kStateBtnCnt = 4;
enum class StateImage { Normal, Current, Error };
using StateImages = std::array<StateImage, kStateBtnCnt>;
inline constexpr std::array<uint8_t, kStateBtnCnt> kStateOfBtn = {kStateInit, kStatePreop, kStateSafeop, kStateOp};
// Images for a state byte; everything but the eight known bytes shows none.
StateImages StateImagesFor(uint8_t u8State);
// Run may start only in SAFEOP or OP without error.
bool RunAllowedIn(uint8_t u8State);

// Cycle-time list: seven entries, 0.125 ms x 2^index.
inline constexpr int kCycleTimeCnt = 7;
inline constexpr int kCycleTimeDefaultIdx = 4; // 2 ms
QString CycleTimeText(int nIdx);
uint32_t CycleTimeNs(int nIdx);

// Enabled state and texts of the main window's controls.
struct MainControls {
    bool bOpenBtn = true;
    bool bDeviceOpen = false; // the Open button reads "Close"
    bool bReset = false;
    bool bPin12 = true;
    bool bRun = false;
    bool bRunning = false; // the Run button reads "Stop"
    bool bLoadEni = false;
    bool bSdo = false;
    bool bReScan = false;
    bool bCycleTime = true;
    bool bDcActive = true;
    bool bShiftRadios = true;
    bool bSlaveCombo = false;
    bool bStateBtns = false;
    bool bPeriphral = false;
    bool bCodeGen = false;
    bool bSiiEditor = false;
    StateImages images{}; // all normal

    QString OpenText() const { return bDeviceOpen ? QStringLiteral("Close") : QStringLiteral("Open"); }
    QString RunText() const { return bRunning ? QStringLiteral("Stop") : QStringLiteral("Run"); }
};

// State buttons, slave selector, "SDO", "ReScan"; Run off when not ready;
// "SII Editor" on and the DC shift radios off when ready, else the reverse.
void SetupKytOpenRes(MainControls &c, bool bReady);
// The four state buttons only.
void KytStateMachineBtn(MainControls &c, bool bEnable);
// Images for the state byte; Run enabled only in SAFEOP or OP.
void SetEcStateRes(MainControls &c, uint8_t u8State);
// The window's state after a device was closed (or never opened).
void SetClosed(MainControls &c);
// After the library came up on an open device: "Load ENI", "Periphral",
// "CodeGenerator"; "Reset" only on PCIe.
void SetLibraryReady(MainControls &c, bool bPcie);

#endif
