// The main window's rules without a window.
#include "StateRules.h"

#include <gtest/gtest.h>

namespace {

TEST(StateRules, ImagesAndRunFollowTheStateByte)
{
    using I = StateImage;
    // The state picks which of the four images changes, and bit 0x10 turns Current into Error. Run
    // is allowed in 0x04 and 0x08 but not with the error bit. The whole byte counts: 0x24 contains
    // 0x04, yet it matches no state and leaves the default images.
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
        // Run starts out enabled, so the rows expecting false prove that the call clears it.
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
    // Each entry doubles the one before, starting at 125000 ns. The default of 2000000 ns is 16
    // times that, the entry "2", and index 6 is 64 times, 8 ms.
    EXPECT_EQ(CycleTimeNs(0), 125000u);
    EXPECT_EQ(CycleTimeNs(kCycleTimeDefaultIdx), 2000000u);
    EXPECT_EQ(CycleTimeNs(6), 8000000u);
}

TEST(StateRules, EnableSetsOfTheWindowStates)
{
    // One object passes through all the steps up to the close, so each check depends on the calls
    // before it and their order matters.
    MainControls ctl;
    SetLibraryReady(ctl, /*bPcie=*/true);
    EXPECT_TRUE(ctl.bReset && ctl.bLoadEni && ctl.bPeriphral && ctl.bCodeGen);

    SetupKytOpenRes(ctl, true);
    EXPECT_TRUE(ctl.bStateBtns && ctl.bSlaveCombo && ctl.bSdo && ctl.bReScan && ctl.bSiiEditor);
    EXPECT_FALSE(ctl.bShiftRadios);

    // State 0x04 enables Run first, which lets the next check show that switching off the state
    // buttons leaves Run alone.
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

    // These values are the opposite of what closing must leave behind, and state 0x08 sets Run and
    // an image. The checks below therefore cannot pass on leftovers from earlier steps.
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
