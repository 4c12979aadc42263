// The main window's rules without a window.
#include "StateRules.h"

#include <gtest/gtest.h>

namespace {

// Checks the rules that turn an EtherCAT state byte and a user's request into what the main window
// shows and sends. The low nibble of the byte holds the state and bit 0x10 reports an error, which
// changes both the request that goes out and the picture that is shown. The functions work on
// plain values and a MainControls record, so tables can cover them without any widget.
TEST(StateRules, NormalisationKeepsTheLowestStateBitAndTheHighNibble)
{
    // 0x1A has state bits 2 and 8: the lower one stays and the high nibble is kept, giving 0x12.
    // With no state bit at all, as in 0x30, the byte passes unchanged.
    const struct {
        uint8_t u8Raw;
        uint8_t u8Shown;
    } kCases[] = {
        {0x00, 0x00}, {0x01, 0x01}, {0x02, 0x02}, {0x03, 0x01}, {0x06, 0x02},
        {0x0C, 0x04}, {0x0F, 0x01}, {0x14, 0x14}, {0x1A, 0x12}, {0x30, 0x30},
    };
    for (const auto &c : kCases)
        EXPECT_EQ(NormaliseState(c.u8Raw), c.u8Shown) << std::hex << int{c.u8Raw};
}

TEST(StateRules, UpwardOneStepAtATimeDownwardAnyErrorAcknowledged)
{
    // Going up, only the next state is allowed, so 1 to 4 is refused; going down may skip states.
    // With the error bit set, the request is the current byte itself, which acknowledges the error
    // before any change: 0x14 with target 8 sends 0x14.
    const struct {
        uint8_t u8Cur;
        uint8_t u8Target;
        bool bRefused;
        uint8_t u8Request;
    } kCases[] = {
        {0x01, 0x02, false, 0x02}, {0x01, 0x04, true, 0x04},  {0x01, 0x08, true, 0x08},
        {0x02, 0x04, false, 0x04}, {0x02, 0x08, true, 0x08},  {0x04, 0x08, false, 0x08},
        {0x08, 0x01, false, 0x01}, {0x08, 0x02, false, 0x02}, {0x04, 0x04, false, 0x04},
        {0x14, 0x01, false, 0x14}, {0x14, 0x08, false, 0x14}, {0x11, 0x02, false, 0x11},
        // Nothing shown yet: only a downward or equal request passes.
        {0x00, 0x01, true, 0x01},
    };
    for (const auto &c : kCases) {
        const StateDecision d = DecideStateRequest(c.u8Cur, c.u8Target);
        EXPECT_EQ(d.bRefused, c.bRefused) << std::hex << int{c.u8Cur} << " -> " << int{c.u8Target};
        // The request means nothing after a refusal, so those rows' last column is not compared.
        if (!c.bRefused) {
            EXPECT_EQ(d.u8Request, c.u8Request) << std::hex << int{c.u8Cur} << " -> " << int{c.u8Target};
        }
    }
}

TEST(StateRules, ImagesAndRunFollowTheStateByte)
{
    using I = StateImage;
    // An error marks the state's own picture and also stops the run. Bytes that are not exactly
    // one state, with or without 0x10, show no picture, so 0x03 is not reduced to 0x01 here.
    const struct {
        uint8_t u8State;
        StateImages images;
        bool bRun;
    } kCases[] = {
        {0x01, {I::Current, I::Normal, I::Normal, I::Normal}, false},
        {0x02, {I::Normal, I::Current, I::Normal, I::Normal}, false},
        {0x04, {I::Normal, I::Normal, I::Current, I::Normal}, true},
        {0x08, {I::Normal, I::Normal, I::Normal, I::Current}, true},
        {0x11, {I::Error, I::Normal, I::Normal, I::Normal}, false},
        {0x12, {I::Normal, I::Error, I::Normal, I::Normal}, false},
        {0x14, {I::Normal, I::Normal, I::Error, I::Normal}, false},
        {0x18, {I::Normal, I::Normal, I::Normal, I::Error}, false},
        {0x00, {}, false},
        {0x03, {}, false},
        {0x24, {}, false},
    };
    for (const auto &c : kCases) {
        MainControls ctl;
        // Starts as true so that the rows expecting false prove the flag is really cleared.
        ctl.bRun = true;
        SetEcStateRes(ctl, c.u8State);
        EXPECT_EQ(ctl.images, c.images) << std::hex << int{c.u8State};
        EXPECT_EQ(ctl.bRun, c.bRun) << std::hex << int{c.u8State};
    }
}

TEST(StateRules, CycleTimeListFromEighthMillisecondToEight)
{
    const char *const kTexts[kCycleTimeCnt] = {"0.125", "0.250", "0.500", "1", "2", "4", "8"};
    for (int i = 0; i < kCycleTimeCnt; ++i)
        EXPECT_EQ(CycleTimeText(i).toStdString(), kTexts[i]) << i;
    EXPECT_EQ(CycleTimeNs(0), 125000u);
    // The default entry is the one shown as 2, in milliseconds; the driver value is in
    // nanoseconds.
    EXPECT_EQ(CycleTimeNs(kCycleTimeDefaultIdx), 2000000u);
    EXPECT_EQ(CycleTimeNs(6), 8000000u);
}

TEST(StateRules, EnableSetsOfTheWindowStates)
{
    // One record runs through the steps in order, so each check also depends on what the earlier
    // calls left set.
    MainControls ctl;
    SetLibraryReady(ctl, /*bPcie=*/true);
    EXPECT_TRUE(ctl.bReset && ctl.bLoadEni && ctl.bPeriphral && ctl.bCodeGen);

    SetupKytOpenRes(ctl, true);
    EXPECT_TRUE(ctl.bStateBtns && ctl.bSlaveCombo && ctl.bSdo && ctl.bReScan && ctl.bSiiEditor);
    EXPECT_FALSE(ctl.bShiftRadios);

    // Turns the run flag on first, so the next call can be shown to leave it alone.
    SetEcStateRes(ctl, 0x04);
    KytStateMachineBtn(ctl, false);
    EXPECT_FALSE(ctl.bStateBtns);
    EXPECT_TRUE(ctl.bRun) << "only the state buttons";

    SetupKytOpenRes(ctl, false);
    EXPECT_FALSE(ctl.bRun || ctl.bStateBtns || ctl.bSlaveCombo || ctl.bSdo || ctl.bReScan || ctl.bSiiEditor);
    EXPECT_TRUE(ctl.bShiftRadios);

    MainControls usb;
    SetLibraryReady(usb, false);
    EXPECT_FALSE(usb.bReset);

    // Sets these fields to the opposite of their closed values, so SetClosed() has to change each
    // one to pass.
    ctl.bDeviceOpen = true;
    ctl.bCycleTime = ctl.bDcActive = false;
    SetEcStateRes(ctl, 0x08);
    SetClosed(ctl);
    EXPECT_EQ(ctl.OpenText(), QStringLiteral("Open"));
    EXPECT_TRUE(ctl.bOpenBtn && ctl.bCycleTime && ctl.bDcActive && ctl.bShiftRadios);
    EXPECT_FALSE(ctl.bReset || ctl.bLoadEni || ctl.bPeriphral || ctl.bCodeGen || ctl.bSiiEditor || ctl.bRun);
    EXPECT_EQ(ctl.images, StateImages{});
}

} // namespace
