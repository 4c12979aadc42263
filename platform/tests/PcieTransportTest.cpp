#include "TransportFixture.hpp"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <array>
#include <string>
#include <vector>

using kyt::testing::ControlCall;
using kyt::testing::FakeAx99100;
using ::testing::Each;
using ::testing::ElementsAre;
using ::testing::IsEmpty;
using ::testing::internal::CaptureStdout;
using ::testing::internal::GetCapturedStdout;

namespace {

ControlCall regSet(uint8_t reg, uint8_t value) { return {AX9_IOCTL_SPI_REG_SET, {reg, value}, 0}; }
ControlCall regGet(uint8_t reg) { return {AX9_IOCTL_SPI_REG_GET, {reg}, 1}; }

class PcieTransport : public kyt::testing::TransportTest {
protected:
    void SetUp() override { ZQ_SetDevType(ZQ_DEV_PCIE); }

    void open()
    {
        ASSERT_EQ(UserSys_Init(24000000), 1);
        ax9.calls.clear();
        ax9.txBlocks.clear();
    }
};

TEST_F(PcieTransport, OpenTriesTheDigitsInOrderWithTenMillisecondsBetween)
{
    ax9.present = {"/dev/ax99100spi3", "/dev/ax99100spi5"};
    EXPECT_EQ(UserSys_Init(24000000), 1);
    EXPECT_THAT(ax9.openAttempts,
                ElementsAre("/dev/ax99100spi0", "/dev/ax99100spi1", "/dev/ax99100spi2", "/dev/ax99100spi3"));
    EXPECT_THAT(clock.sleptMs, ElementsAre(10, 10, 10));
}

TEST_F(PcieTransport, NoDeviceNodeFailsAfterTenAttempts)
{
    ax9.present.clear();
    CaptureStdout();
    EXPECT_EQ(UserSys_Init(24000000), -1);
    EXPECT_EQ(GetCapturedStdout(), "Init error: invalid handle\n");
    EXPECT_EQ(ax9.openAttempts.size(), 10u);
    EXPECT_EQ(ax9.openAttempts.back(), "/dev/ax99100spi9");
    EXPECT_EQ(clock.sleptMs, std::vector<uint32_t>(10, 10));
    EXPECT_THAT(ax9.calls, IsEmpty());
}

TEST_F(PcieTransport, OpenProgramsTheBridgeInOrder)
{
    EXPECT_EQ(UserSys_Init(24000000), 1);
    EXPECT_THAT(ax9.calls, ElementsAre(ControlCall{AX9_IOCTL_MEM_SET32, FakeAx99100::mem32(0, 0x238, 1), 0},
                                       regSet(0x01, 0x01), regSet(0x04, 4), regSet(0x01, 0x05), regSet(0x10, 0xFF),
                                       regSet(0x11, 0x03), regSet(0x00, 0xB0), regSet(0x12, 0x06),
                                       regSet(0x13, 0x00)));

    ax9.calls.clear();
    EXPECT_EQ(UserSys_Init(1000000), 1) << "already open";
    EXPECT_THAT(ax9.calls, IsEmpty()) << "a second open changes nothing";
    EXPECT_EQ(ax9.opens, 1);
}

TEST_F(PcieTransport, ClockDividerFromTheWantedClock)
{
    struct Case {
        uint32_t hz;
        uint8_t divider;
    };
    const Case cases[] = {
        {24000000, 4}, {1000000, 100}, {50000000, 3}, {200000000, 3}, {33000000, 3},
        {400000, 250}, {390625, 255}, // quotient 256: the slowest, not its low byte 0 (then 3)
        {100000, 255},                // quotient 1000: not 1000 & 0xFF = 0xE8
    };
    for (const Case &c : cases) {
        ax9.calls.clear();
        ASSERT_EQ(UserSys_Init(c.hz), 1);
        ASSERT_GE(ax9.calls.size(), 3u);
        EXPECT_EQ(ax9.calls[2], regSet(0x04, c.divider)) << c.hz << " Hz";
        UserSys_Close();
    }
}

TEST_F(PcieTransport, ZeroClockOpensNothing)
{
    EXPECT_EQ(UserSys_Init(0), 1);
    EXPECT_THAT(ax9.openAttempts, IsEmpty());
    std::array<uint8_t, 4> tx{}, rx{};
    EXPECT_EQ(UserSpiDataExchange(tx.data(), rx.data(), 4), -1);
}

TEST_F(PcieTransport, OneTransferIsLoadLengthsStartTwoPollsAndFetch)
{
    open();
    ax9.scriptedReads[0x14] = {0x00, 0x00, 0x07};
    ax9.scriptedReads[0x13] = {0x08, 0x0B, 0x03};
    const std::array<uint8_t, 3> tx{0xA1, 0xA2, 0xA3};
    std::array<uint8_t, 4> rx{0, 0, 0, 0x99};

    EXPECT_EQ(UserSpiDataExchange(tx.data(), rx.data(), 3), 1);

    const std::vector<uint8_t> length = FakeAx99100::le32(3);
    EXPECT_THAT(ax9.calls,
                ElementsAre(ControlCall{AX9_IOCTL_TX_LOAD, {}, 0}, ControlCall{AX9_IOCTL_LENGTH_A, length, 0},
                            ControlCall{AX9_IOCTL_LENGTH_B, length, 0}, regSet(0x13, 0x0B), regGet(0x14),
                            regGet(0x14), regGet(0x14), regSet(0x14, 0x07), regGet(0x13), regGet(0x13),
                            regGet(0x13), ControlCall{AX9_IOCTL_RX_FETCH, length, 131076}));
    ASSERT_EQ(ax9.txBlocks.size(), 1u);
    const std::vector<uint8_t> &block = ax9.txBlocks[0];
    ASSERT_EQ(block.size(), 131076u) << "the whole block goes to the driver";
    EXPECT_THAT(std::vector<uint8_t>(block.begin(), block.begin() + 7), ElementsAre(3, 0, 0, 0, 0xA1, 0xA2, 0xA3));
    EXPECT_THAT(rx, ElementsAre(0x40, 0x41, 0x42, 0x99)) << "length bytes after the block's first word";

    // A shorter transfer leaves the rest of the block as it was.
    const uint8_t one = 0x5E;
    EXPECT_EQ(UserSpiDataExchange(&one, rx.data(), 1), 1);
    EXPECT_THAT(std::vector<uint8_t>(ax9.txBlocks[1].begin(), ax9.txBlocks[1].begin() + 7),
                ElementsAre(1, 0, 0, 0, 0x5E, 0xA2, 0xA3));
}

TEST_F(PcieTransport, StuckPollTimesOutAfterMoreThan100MsAndTheNextTransferWorks)
{
    struct Case {
        const char *what;
        uint8_t reg;
        uint8_t stuckValue;
        std::size_t setsBeforeTimeout; // register writes issued before the stuck poll
    };
    const Case cases[] = {
        {"done register stays 0", 0x14, 0x00, 1},
        {"busy bit stays set", 0x13, 0x08, 2},
    };
    open();
    std::array<uint8_t, 8> tx{1, 2, 3, 4, 5, 6, 7, 8};
    std::array<uint8_t, 8> rx;
    for (const Case &c : cases) {
        ax9.calls.clear();
        ax9.steadyReads = {{0x14, 0x01}, {0x13, 0x00}};
        ax9.steadyReads[c.reg] = c.stuckValue;
        rx.fill(0x77);

        CaptureStdout();
        EXPECT_EQ(UserSpiDataExchange(tx.data(), rx.data(), 8), 0) << c.what;
        EXPECT_EQ(GetCapturedStdout(), "Timeout: polling\n") << c.what;
        EXPECT_THAT(rx, Each(0x77)) << c.what;
        EXPECT_THAT(ax9.callsWith(AX9_IOCTL_RX_FETCH), IsEmpty()) << c.what;
        // One tick read per attempt, 1 ms apart: reads at 1 to 101 ms after
        // the start; the one at 101 ms is the first past the limit.
        const auto reads = ax9.callsWith(AX9_IOCTL_SPI_REG_GET);
        std::size_t stuckReads = 0;
        for (const ControlCall &call : reads)
            stuckReads += call.in[0] == c.reg ? 1 : 0;
        EXPECT_EQ(stuckReads, 101u) << c.what;
        EXPECT_EQ(ax9.callsWith(AX9_IOCTL_SPI_REG_SET).size(), c.setsBeforeTimeout) << c.what;

        ax9.steadyReads = {{0x14, 0x01}, {0x13, 0x00}};
        EXPECT_EQ(UserSpiDataExchange(tx.data(), rx.data(), 8), 1) << c.what << ": no reopen needed";
        EXPECT_EQ(rx[0], 0x40);
    }
    EXPECT_EQ(ax9.opens, 1);
}

TEST_F(PcieTransport, FailedRegisterReadsCountAsNotReady)
{
    open();
    ax9.failing = {AX9_IOCTL_SPI_REG_GET};
    ax9.steadyReads[0x14] = 0x05; // a value a failed read must not be taken for
    std::array<uint8_t, 4> tx{}, rx{};
    CaptureStdout();
    EXPECT_EQ(UserSpiDataExchange(tx.data(), rx.data(), 4), 0);
    EXPECT_EQ(GetCapturedStdout(), "Timeout: polling\n");
}

TEST_F(PcieTransport, RefusedTransfersSendNothing)
{
    static std::array<uint8_t, 131073> big{};
    std::array<uint8_t, 4> small{};
    EXPECT_EQ(UserSpiDataExchange(small.data(), small.data(), 4), -1) << "closed";

    open();
    EXPECT_EQ(UserSpiDataExchange(big.data(), big.data(), 131073), -2) << "larger than the staging blocks";
    EXPECT_EQ(UserSpiDataExchange(nullptr, small.data(), 4), -2);
    EXPECT_EQ(UserSpiDataExchange(small.data(), nullptr, 4), -2);
    EXPECT_EQ(UserSpiDataExchange(small.data(), small.data(), 0), -2);
    EXPECT_THAT(ax9.calls, IsEmpty());

    EXPECT_EQ(UserSpiDataExchange(big.data(), big.data(), 131072), 1) << "the largest transfer";
    EXPECT_EQ(big[131071], static_cast<uint8_t>(0x40 + 131071));
}

TEST_F(PcieTransport, GpioWordsAndPinsGoThroughSpaceTwo)
{
    open();
    ax9.gpioData = 0x2;
    int32_t level = -1;
    EXPECT_EQ(UserGetGpioData(33, &level), 1);
    EXPECT_EQ(level, 1) << "pin 33 is bit 1";
    EXPECT_THAT(ax9.calls, ElementsAre(ControlCall{AX9_IOCTL_MEM_GET32, FakeAx99100::mem32(2, 0x3C0, 0), 4}));

    ax9.calls.clear();
    EXPECT_EQ(UserSetGpioData(36, 1), 1);
    EXPECT_THAT(ax9.calls, ElementsAre(ControlCall{AX9_IOCTL_MEM_GET32, FakeAx99100::mem32(2, 0x3C0, 0), 4},
                                       ControlCall{AX9_IOCTL_MEM_SET32, FakeAx99100::mem32(2, 0x3C0, 0x12), 0}));

    EXPECT_EQ(UserSetGpioDir(0xFFFFFFFC), 1);
    EXPECT_EQ(ax9.calls.back(), (ControlCall{AX9_IOCTL_MEM_SET32, FakeAx99100::mem32(2, 0x3C4, 0xFFFFFFFC), 0}));
    uint32_t word = 0;
    EXPECT_EQ(UserGetGpioDir(&word), 1);
    EXPECT_EQ(word, 0xFFFFFFFCu);
    EXPECT_EQ(UserSetGpioData_u32(0x80000001), 1);
    EXPECT_EQ(UserGetGpioData_u32(&word), 1);
    EXPECT_EQ(word, 0x80000001u);
    EXPECT_EQ(ax9.gpioData, 0x80000001u);
}

TEST_F(PcieTransport, GpioControlFailureGivesZero)
{
    open();
    uint32_t word = 0xABCD;
    int32_t level = 7;
    ax9.failing = {AX9_IOCTL_MEM_GET32};
    EXPECT_EQ(UserGetGpioDir(&word), 0);
    EXPECT_EQ(UserGetGpioData_u32(&word), 0);
    EXPECT_EQ(UserGetGpioData(1, &level), 0);
    EXPECT_EQ(UserSetGpioData(1, 1), 0);
    EXPECT_THAT(ax9.callsWith(AX9_IOCTL_MEM_SET32), IsEmpty()) << "no write after a failed read";
    EXPECT_EQ(word, 0xABCDu);
    EXPECT_EQ(level, 7);

    ax9.failing = {AX9_IOCTL_MEM_SET32};
    EXPECT_EQ(UserSetGpioDir(1), 0);
    EXPECT_EQ(UserSetGpioData_u32(1), 0);
    EXPECT_EQ(UserSetGpioData(1, 1), 0);
}

TEST_F(PcieTransport, CloseReleasesTheDeviceOnce)
{
    open();
    UserSys_Close();
    UserSys_Close();
    EXPECT_THAT(ax9.closed, ElementsAre(7));
    uint32_t word = 0;
    EXPECT_EQ(UserGetGpioData_u32(&word), -1);
    EXPECT_EQ(UserSetGpioData(0, 1), 0);
}

TEST_F(PcieTransport, SwitchingTheTypeLeavesTheOtherLinkOpen)
{
    open();
    ZQ_SetDevType(ZQ_DEV_USB);
    ASSERT_EQ(UserSys_Init(24000000), 1);
    UserSys_Close();
    EXPECT_THAT(hid.openHandles, IsEmpty());
    EXPECT_THAT(ax9.closed, IsEmpty()) << "closing USB leaves the PCIe device open";
    uint32_t word = 0;
    EXPECT_EQ(UserGetGpioData_u32(&word), 1) << "and its GPIO lines working";

    ASSERT_EQ(UserSys_Init(24000000), 1);
    ZQ_SetDevType(ZQ_DEV_PCIE);
    UserSys_Close();
    EXPECT_THAT(ax9.closed, ElementsAre(7));
    EXPECT_EQ(hid.openHandles.size(), 2u) << "closing PCIe leaves the USB link open";
}

} // namespace
