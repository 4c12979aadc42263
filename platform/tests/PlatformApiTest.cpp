/*
 * Checks the rules of the public functions that hold above any one bridge: type selection, opening
 * and closing, transfers, GPIO words and pins, and delays. Most tests put counting links in place
 * of the real ones and look at which link a call reached. The type in force decides where open,
 * exchange and close go, while the USB write and the GPIO functions keep to their own link. That
 * type outlives a test, so the fixture sets it back to PCIe before and after.
 */
#include "FakeAx99100.hpp"
#include "FakeClock.hpp"
#include "FakeHid.hpp"
#include "FakeLinks.hpp"
#include "KytPlatform.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <array>
#include <cstdint>
#include <chrono>

using kyt::testing::CountingPcieLink;
using kyt::testing::FakeAx99100;
using kyt::testing::FakeHid;
using kyt::testing::CountingUsbLink;
using kyt::testing::FakeClock;
using ::testing::ElementsAre;
using ::testing::IsEmpty;

namespace {

class PlatformApi : public ::testing::Test {
protected:
    void SetUp() override { ZQ_SetDevType(ZQ_DEV_PCIE); }
    void TearDown() override { ZQ_SetDevType(ZQ_DEV_PCIE); }
};

// A plain TEST on purpose: the fixture would select PCIe itself and hide what the default is.
TEST(PlatformDefaults, PcieIsTheDefaultTypeAndNothingOpensWithoutABridge)
{
    EXPECT_EQ(ZQ_GetDevType(), 1);
    FakeClock clock;
    FakeHid hid;
    FakeAx99100 ax9;
    // Removes the nodes the fake offers, so that the scan finds nothing to open.
    ax9.present.clear();

    ::testing::internal::CaptureStdout();
    EXPECT_EQ(UserSys_Init(24000000), -1);
    EXPECT_EQ(::testing::internal::GetCapturedStdout(), "Init error: invalid handle\n");
    EXPECT_EQ(UserSys_Init(0), 1) << "a zero clock opens nothing and succeeds";

    std::array<uint8_t, 1024> tx{}, rx{};
    EXPECT_EQ(UserSpiDataExchange(tx.data(), rx.data(), 1024), -1);

    ZQ_SetDevType(ZQ_DEV_USB);
    EXPECT_EQ(UserSys_Init(24000000), -1);
    EXPECT_EQ(UserSpiDataExchange(tx.data(), rx.data(), 1024), -1);
    EXPECT_EQ(UsbSpiDataWrite(tx.data(), nullptr, 1024), 0);
    ZQ_SetDevType(ZQ_DEV_PCIE);
}

TEST_F(PlatformApi, OnlyTheTwoBridgeTypesAreAccepted)
{
    CountingUsbLink usb;
    CountingPcieLink pcie;
    // Any other type would stretch the master's pause after each frame
    // (type x 150 us): -1 makes it about 71 minutes.
    for (int32_t type : {-1, 2, 7, INT32_MIN, INT32_MAX}) {
        EXPECT_EQ(ZQ_SetDevType(type), -1) << type;
        EXPECT_EQ(ZQ_GetDevType(), ZQ_DEV_PCIE) << "the type in force stays";
    }
    EXPECT_EQ(ZQ_SetDevType(ZQ_DEV_USB), 1);
    // Refused once more with USB in force, which shows that a refusal keeps the current type and
    // does not fall back to PCIe.
    EXPECT_EQ(ZQ_SetDevType(3), -1);
    EXPECT_EQ(ZQ_GetDevType(), ZQ_DEV_USB);
    EXPECT_EQ(ZQ_SetDevType(ZQ_DEV_PCIE), 1);
    EXPECT_EQ(UserSys_Init(24000000), 1);
    EXPECT_TRUE(pcie.isOpen);
    EXPECT_FALSE(usb.isOpen);

    std::array<uint8_t, 8> tx{1, 2, 3, 4, 5, 6, 7, 8}, rx{};
    EXPECT_EQ(UserSpiDataExchange(tx.data(), rx.data(), 8), 1);
    EXPECT_EQ(pcie.exchanges, 1);
    EXPECT_EQ(usb.exchanges, 0);
    UserSys_Close();
    EXPECT_FALSE(pcie.isOpen);
}

TEST_F(PlatformApi, InitTwiceAndCloseOnlyTouchTheLinkInForce)
{
    CountingUsbLink usb;
    CountingPcieLink pcie;
    EXPECT_EQ(UserSys_Init(24000000), 1);
    EXPECT_EQ(UserSys_Init(24000000), 1);

    ZQ_SetDevType(ZQ_DEV_USB);
    EXPECT_EQ(UserSys_Init(24000000), 1);
    // A second open gives 0 on USB but 1 on PCIe, as the lines above show, so 0 here does not mean
    // that the link is closed.
    EXPECT_EQ(UserSys_Init(24000000), 0);
    UserSys_Close();
    EXPECT_FALSE(usb.isOpen);
    EXPECT_TRUE(pcie.isOpen) << "switching the type must not close the PCIe link";

    // The GPIO lines keep working on the open PCIe device.
    EXPECT_EQ(UserSetGpioData_u32(0x3), 1);
    uint32_t word = 0;
    EXPECT_EQ(UserGetGpioData_u32(&word), 1);
    EXPECT_EQ(word, 0x3u);
}

TEST_F(PlatformApi, UsbWriteOnlyUsesTheUsbLinkWhateverTheType)
{
    CountingUsbLink usb;
    std::array<uint8_t, 4> tx{9, 8, 7, 6};
    // The result is 0 both here and after the real write below; only the bytes recorded by the
    // link tell the two apart.
    EXPECT_EQ(UsbSpiDataWrite(tx.data(), nullptr, 4), 0);
    EXPECT_THAT(usb.written, IsEmpty()) << "nothing is sent before the link is open";

    ZQ_SetDevType(ZQ_DEV_USB);
    ASSERT_EQ(UserSys_Init(1), 1);
    // Switching the type leaves the USB link open, so the write must still find it.
    ZQ_SetDevType(ZQ_DEV_PCIE);
    EXPECT_EQ(UsbSpiDataWrite(tx.data(), nullptr, 4), 0);
    EXPECT_THAT(usb.written, ElementsAre(9, 8, 7, 6));
}

TEST_F(PlatformApi, GpioResultsWhenClosedFailedAndOpen)
{
    CountingPcieLink pcie;
    uint32_t word = 0;
    int32_t level = 0;
    EXPECT_EQ(UserSetGpioDir(1), -1);
    EXPECT_EQ(UserGetGpioDir(&word), -1);
    EXPECT_EQ(UserSetGpioData_u32(1), -1);
    EXPECT_EQ(UserGetGpioData_u32(&word), -1);
    EXPECT_EQ(UserGetGpioData(0, &level), -1);
    // The other setters and the getters give -1 when closed. Here 0 covers both a closed link and
    // a failed access.
    EXPECT_EQ(UserSetGpioData(0, 1), 0) << "the single-pin setter reports 0 when closed";

    ASSERT_EQ(UserSys_Init(24000000), 1);
    pcie.failGpio = true;
    EXPECT_EQ(UserSetGpioDir(1), 0);
    EXPECT_EQ(UserGetGpioData(0, &level), 0);
    EXPECT_EQ(UserSetGpioData(0, 1), 0);

    pcie.failGpio = false;
    EXPECT_EQ(UserSetGpioDir(0xFFFFFC), 1);
    EXPECT_EQ(UserGetGpioDir(&word), 1);
    EXPECT_EQ(word, 0xFFFFFCu);
}

TEST_F(PlatformApi, SinglePinsTakeThePinModulo32)
{
    CountingPcieLink pcie;
    ASSERT_EQ(UserSys_Init(24000000), 1);
    pcie.data = 0x2;
    int32_t level = -1;
    // 33 modulo 32 is 1, and bit 1 of 0x2 is set. Pin 32 wraps to bit 0, which is clear.
    EXPECT_EQ(UserGetGpioData(33, &level), 1);
    EXPECT_EQ(level, 1) << "pin 33 reads bit 1";
    EXPECT_EQ(UserGetGpioData(32, &level), 1);
    EXPECT_EQ(level, 0);

    // Pin 36 is bit 4: 0x2 | 0x10 = 0x12. Clearing pin 1 then leaves 0x10, so neither call
    // disturbs the other pins.
    EXPECT_EQ(UserSetGpioData(36, 1), 1);
    EXPECT_EQ(pcie.data, 0x12u);
    EXPECT_EQ(UserSetGpioData(1, 0), 1);
    EXPECT_EQ(pcie.data, 0x10u);
}

TEST(UserDelay, BusyWaitsBelowOneMillisecondAndSleepsWholeMillisecondsFromThere)
{
    FakeClock clock;
    struct Case {
        uint32_t us;
        std::vector<uint32_t> busy;
        std::vector<uint32_t> slept;
    };
    // From 1000 us on, the time is divided by 1000 and the remainder dropped: 1999 us sleeps 1 ms
    // and 2500 us sleeps 2 ms, with no busy wait for the rest. Zero causes neither kind of wait.
    const Case cases[] = {
        {0, {}, {}}, {1, {1}, {}}, {150, {150}, {}}, {999, {999}, {}},
        {1000, {}, {1}}, {1999, {}, {1}}, {2500, {}, {2}}, {10000, {}, {10}},
    };
    for (const Case &c : cases) {
        // One clock serves all rows, so the waits of the row before have to go.
        clock.busyUs.clear();
        clock.sleptMs.clear();
        EXPECT_EQ(UserDelay(c.us), 1);
        EXPECT_EQ(clock.busyUs, c.busy) << c.us << " us";
        EXPECT_EQ(clock.sleptMs, c.slept) << c.us << " us";
    }
}

TEST(UserDelay, RealBusyWaitLastsAtLeastTheTimeAsked)
{
    // No fake clock is created here, so real time passes. 999 us is the longest delay that
    // busy-waits. Only the lower bound is checked, because the system may hold up the thread for
    // any time.
    const auto start = std::chrono::steady_clock::now();
    UserDelay(999);
    EXPECT_GE(std::chrono::steady_clock::now() - start, std::chrono::microseconds(999));
}

} // namespace
