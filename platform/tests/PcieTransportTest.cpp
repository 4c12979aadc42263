/*
 * Drives the public open, transfer, GPIO and close functions with the PCIe type in force and
 * compares the driver requests that reach a fake AX99100 with the expected sequences. The fixture
 * selects the type, and its open() then empties the record, so a test sees only the requests it
 * caused itself. Small builders turn register and memory accesses into the same form as the
 * recorded ones. Scripted or constant register answers, refused requests and a fake clock steer
 * the polling and the error paths.
 */
#include "TransportFixture.hpp"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <array>
#include <cstddef>
#include <cstdlib>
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

// The driver's request numbers and argument layouts on this (64-bit) system.
static_assert(IOCTL_IO_SET_REGISTER == 0x4004D00Bul && IOCTL_IO_READ_REGISTER == 0x4004D00Cul);
static_assert(IOCTL_MEM_SET_REGISTER == 0x4004D00Dul && IOCTL_MEM_READ_REGISTER == 0x4004D00Eul);
static_assert(IOCTL_SET_TX_DMA_REG == 0x4004D00Ful && IOCTL_SET_RX_DMA_REG == 0x4004D010ul);
static_assert(IOCTL_TX_DMA_WRITE == 0x4004D011ul && IOCTL_RX_DMA_READ == 0x4004D012ul);
// The layout is checked only where pointers have 8 bytes; elsewhere the first operand makes the
// assertion hold. Three 8-byte fields give the 24 bytes with Offset at 8, and a DMA buffer is an
// 8-byte head followed by 131072 data bytes.
static_assert(sizeof(void *) != 8 || (sizeof(ax9_mem_register) == 24 && offsetof(ax9_mem_register, Offset) == 8 &&
                                      sizeof(ax9_dma_buffer) == 8 + 131072 && offsetof(ax9_dma_buffer, Buffer) == 8));

ControlCall regSet(uint8_t reg, uint8_t value) { return {IOCTL_IO_SET_REGISTER, {reg, value}}; }
// The value field stays 0 even where the fake answers with something else: the record shows a
// request as it was issued, not what came back.
ControlCall regGet(uint8_t reg) { return {IOCTL_IO_READ_REGISTER, {reg, 0}}; }
ControlCall memSet(int bar, unsigned long offset, unsigned long value)
{
    return {IOCTL_MEM_SET_REGISTER, {static_cast<unsigned long>(bar), offset, value}};
}
ControlCall memGet(int bar, unsigned long offset)
{
    return {IOCTL_MEM_READ_REGISTER, {static_cast<unsigned long>(bar), offset, 0}};
}

class PcieTransport : public kyt::testing::TransportTest {
protected:
    void SetUp() override { ZQ_SetDevType(ZQ_DEV_PCIE); }

    // Drops the nine set-up requests of a successful open. A failed ASSERT here leaves only this
    // helper, not the test that called it.
    void open()
    {
        ASSERT_EQ(UserSys_Init(24000000), 1);
        ax9.calls.clear();
        ax9.txData.clear();
    }
};

TEST_F(PcieTransport, OpenTriesTheDigitsInOrderWithTenMillisecondsBetween)
{
    ax9.present = {"/dev/spi3", "/dev/spi5"};
    EXPECT_EQ(UserSys_Init(24000000), 1);
    // The scan stops at the first node that opens, so spi5 is not reached. Three failures give
    // three pauses and none follows the success.
    EXPECT_THAT(ax9.openAttempts, ElementsAre("/dev/spi0", "/dev/spi1", "/dev/spi2", "/dev/spi3"));
    EXPECT_THAT(clock.sleptMs, ElementsAre(10, 10, 10));
}

TEST_F(PcieTransport, NamedNodeIsTheOnlyOneTried)
{
    ax9.present = {"/dev/spi0", "/dev/spi7"};
    setenv("KYT_AX99100_DEVICE", "/dev/spi7", 1);
    EXPECT_EQ(UserSys_Init(24000000), 1);
    EXPECT_THAT(ax9.openAttempts, ElementsAre("/dev/spi7"));
    UserSys_Close();

    // The link was closed above because an open on an already open link returns at once and would
    // not read the variable again.
    ax9.openAttempts.clear();
    setenv("KYT_AX99100_DEVICE", "/dev/spi4", 1);
    CaptureStdout();
    EXPECT_EQ(UserSys_Init(24000000), -1) << "a named node that is not there";
    EXPECT_EQ(GetCapturedStdout(), "Init error: invalid handle\n");
    EXPECT_THAT(ax9.openAttempts, ElementsAre("/dev/spi4")) << "no fall-back to the other nodes";
    unsetenv("KYT_AX99100_DEVICE");
}

TEST_F(PcieTransport, NoDeviceNodeFailsAfterTenAttempts)
{
    ax9.present.clear();
    CaptureStdout();
    EXPECT_EQ(UserSys_Init(24000000), -1);
    EXPECT_EQ(GetCapturedStdout(), "Init error: invalid handle\n");
    EXPECT_EQ(ax9.openAttempts.size(), 10u);
    EXPECT_EQ(ax9.openAttempts.back(), "/dev/spi9");
    // Ten elements of value 10: the pause follows each failed attempt, the tenth included.
    EXPECT_EQ(clock.sleptMs, std::vector<uint32_t>(10, 10));
    EXPECT_THAT(ax9.calls, IsEmpty());
}

TEST_F(PcieTransport, OpenProgramsTheBridgeInOrder)
{
    EXPECT_EQ(UserSys_Init(24000000), 1);
    // The divider goes to register 0x04 between the two writes to register 0x01. It is the third
    // request, a position the clock divider test relies on.
    EXPECT_THAT(ax9.calls, ElementsAre(memSet(AX9_BAR1, 0x238, 1), regSet(0x01, 0x01), regSet(0x04, 4), regSet(0x01, 0x05), regSet(0x10, 0xFF),
                                       regSet(0x11, 0x03), regSet(0x00, 0xB0), regSet(0x12, 0x06),
                                       regSet(0x13, 0x00)));

    ax9.calls.clear();
    // A different clock is accepted with 1 but not programmed; changing it takes a close first.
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
    // The rows fit 100000000 / hz rounded down and held within 3 to 255. 24 MHz gives 4.17, so 4;
    // 50 MHz gives 2 and 200 MHz gives 0, both raised to 3; 400 kHz gives 250 and needs no limit.
    const Case cases[] = {
        {24000000, 4}, {1000000, 100}, {50000000, 3}, {200000000, 3}, {33000000, 3},
        {400000, 250}, {390625, 255}, // quotient 256: the slowest, not its low byte 0 (then 3)
        {100000, 255},                // quotient 1000: not 1000 & 0xFF = 0xE8
    };
    for (const Case &c : cases) {
        ax9.calls.clear();
        ASSERT_EQ(UserSys_Init(c.hz), 1);
        // Ends the test here rather than letting the index below run past a shorter record.
        ASSERT_GE(ax9.calls.size(), 3u);
        EXPECT_EQ(ax9.calls[2], regSet(0x04, c.divider)) << c.hz << " Hz";
        // Without the close, the next round would find the link open and program nothing.
        UserSys_Close();
    }
}

TEST_F(PcieTransport, ZeroClockOpensNothing)
{
    // A zero clock reports success although no link exists, so a caller learns of it only from the
    // -1 of the first transfer.
    EXPECT_EQ(UserSys_Init(0), 1);
    EXPECT_THAT(ax9.openAttempts, IsEmpty());
    std::array<uint8_t, 4> tx{}, rx{};
    EXPECT_EQ(UserSpiDataExchange(tx.data(), rx.data(), 4), -1);
}

TEST_F(PcieTransport, OneTransferIsLoadLengthsStartTwoPollsAndFetch)
{
    open();
    // The first poll repeats until the register is not zero, here on the third read, and the value
    // found, 0x07, is then written back to it.
    ax9.scriptedReads[0x14] = {0x00, 0x00, 0x07};
    // The second poll waits for bit 3 to clear: 0x08 and 0x0B both have it set, 0x03 does not. The
    // low bits must not count, or the transfer would never end.
    ax9.scriptedReads[0x13] = {0x08, 0x0B, 0x03};
    const std::array<uint8_t, 3> tx{0xA1, 0xA2, 0xA3};
    // The fourth byte lies past the transfer length and shows whether the fetch writes too far.
    // The fake's received bytes count up from 0x40.
    std::array<uint8_t, 4> rx{0, 0, 0, 0x99};

    EXPECT_EQ(UserSpiDataExchange(tx.data(), rx.data(), 3), 1);

    EXPECT_THAT(ax9.calls, ElementsAre(ControlCall{IOCTL_TX_DMA_WRITE, {3}}, ControlCall{IOCTL_SET_TX_DMA_REG, {3}},
                                       ControlCall{IOCTL_SET_RX_DMA_REG, {3}}, regSet(0x13, 0x0B), regGet(0x14),
                                       regGet(0x14), regGet(0x14), regSet(0x14, 0x07), regGet(0x13), regGet(0x13),
                                       regGet(0x13), ControlCall{IOCTL_RX_DMA_READ, {3}}));
    EXPECT_THAT(ax9.txData, ElementsAre(ElementsAre(0xA1, 0xA2, 0xA3)));
    EXPECT_THAT(rx, ElementsAre(0x40, 0x41, 0x42, 0x99)) << "exactly length bytes received";

    const uint8_t one = 0x5E;
    EXPECT_EQ(UserSpiDataExchange(&one, rx.data(), 1), 1);
    EXPECT_THAT(ax9.txData.back(), ElementsAre(0x5E));
}

TEST_F(PcieTransport, StuckPollTimesOutAfterMoreThan100MsAndTheNextTransferWorks)
{
    struct Case {
        const char *what;
        uint8_t reg;
        uint8_t stuckValue;
        std::size_t setsBeforeTimeout; // register writes issued before the stuck poll
    };
    // A transfer stuck in the first poll has only written the start request. One stuck in the
    // second has also written the done value back, hence 1 and 2.
    const Case cases[] = {
        {"done register stays 0", 0x14, 0x00, 1},
        {"busy bit stays set", 0x13, 0x08, 2},
    };
    open();
    std::array<uint8_t, 8> tx{1, 2, 3, 4, 5, 6, 7, 8};
    std::array<uint8_t, 8> rx;
    for (const Case &c : cases) {
        ax9.calls.clear();
        // Both registers get answers that end their polls at once, then one of them is overridden.
        // In the busy row the first poll therefore passes and only the second hangs.
        ax9.steadyReads = {{0x14, 0x01}, {0x13, 0x00}};
        ax9.steadyReads[c.reg] = c.stuckValue;
        // A fill value the fake would not produce in these eight bytes, 0x40 to 0x47, so an
        // unwanted fetch shows.
        rx.fill(0x77);

        CaptureStdout();
        EXPECT_EQ(UserSpiDataExchange(tx.data(), rx.data(), 8), 0) << c.what;
        EXPECT_EQ(GetCapturedStdout(), "Timeout: polling\n") << c.what;
        EXPECT_THAT(rx, Each(0x77)) << c.what;
        EXPECT_THAT(ax9.callsWith(IOCTL_RX_DMA_READ), IsEmpty()) << c.what;
        // One tick read per attempt, 1 ms apart: reads at 1 to 101 ms after
        // the start; the one at 101 ms is the first past the limit.
        const auto reads = ax9.callsWith(IOCTL_IO_READ_REGISTER);
        std::size_t stuckReads = 0;
        for (const ControlCall &call : reads)
            stuckReads += call.fields[0] == c.reg ? 1 : 0;
        EXPECT_EQ(stuckReads, 101u) << c.what;
        EXPECT_EQ(ax9.callsWith(IOCTL_IO_SET_REGISTER).size(), c.setsBeforeTimeout) << c.what;

        // The register recovers but the link is not reopened, so the transfer must start cleanly
        // from the state the timeout left.
        ax9.steadyReads = {{0x14, 0x01}, {0x13, 0x00}};
        EXPECT_EQ(UserSpiDataExchange(tx.data(), rx.data(), 8), 1) << c.what << ": no reopen needed";
        EXPECT_EQ(rx[0], 0x40);
    }
    EXPECT_EQ(ax9.opens, 1);
}

TEST_F(PcieTransport, FailedRegisterReadsCountAsNotReady)
{
    open();
    ax9.failing = {IOCTL_IO_READ_REGISTER};
    // Not zero, so the first poll would end at once if it looked at the value without the result
    // of the read.
    ax9.steadyReads[0x14] = 0x05; // a value a failed read must not be taken for
    std::array<uint8_t, 4> tx{}, rx{};
    CaptureStdout();
    EXPECT_EQ(UserSpiDataExchange(tx.data(), rx.data(), 4), 0);
    EXPECT_EQ(GetCapturedStdout(), "Timeout: polling\n");
}

TEST_F(PcieTransport, RefusedTransfersSendNothing)
{
    // Static because 128 KiB and one byte is a lot for a stack.
    static std::array<uint8_t, 131073> big{};
    std::array<uint8_t, 4> small{};
    EXPECT_EQ(UserSpiDataExchange(small.data(), small.data(), 4), -1) << "closed";

    open();
    EXPECT_EQ(UserSpiDataExchange(big.data(), big.data(), 65536), -2) << "longer than the driver's DMA buffers";
    EXPECT_EQ(UserSpiDataExchange(big.data(), big.data(), 131073), -2);
    EXPECT_EQ(UserSpiDataExchange(nullptr, small.data(), 4), -2);
    EXPECT_EQ(UserSpiDataExchange(small.data(), nullptr, 4), -2);
    EXPECT_EQ(UserSpiDataExchange(small.data(), small.data(), 0), -2);
    // Checked before the valid transfer below, which does issue requests.
    EXPECT_THAT(ax9.calls, IsEmpty());

    // Marks the first byte past the largest length. The same array serves as source and
    // destination.
    big[65535] = 0x33;
    EXPECT_EQ(UserSpiDataExchange(big.data(), big.data(), 65535), 1) << "the largest transfer";
    // The pattern wraps at 256: 0x40 + 65534 is 0x1003E, so its low byte 0x3E is expected.
    EXPECT_EQ(big[65534], static_cast<uint8_t>(0x40 + 65534));
    EXPECT_EQ(big[65535], 0x33) << "nothing past the length";
}

TEST_F(PcieTransport, GpioWordsAndPinsGoThroughBar5)
{
    open();
    ax9.gpioData = 0x2;
    int32_t level = -1;
    EXPECT_EQ(UserGetGpioData(33, &level), 1);
    EXPECT_EQ(level, 1) << "pin 33 is bit 1";
    EXPECT_THAT(ax9.calls, ElementsAre(memGet(AX9_BAR5, 0x3C0)));

    ax9.calls.clear();
    // Pin 36 is bit 4. The setter reads the word and writes it back changed, 0x2 | 0x10 = 0x12,
    // which keeps pin 1 high.
    EXPECT_EQ(UserSetGpioData(36, 1), 1);
    EXPECT_THAT(ax9.calls, ElementsAre(memGet(AX9_BAR5, 0x3C0), memSet(AX9_BAR5, 0x3C0, 0x12)));

    EXPECT_EQ(UserSetGpioDir(0xFFFFFFFC), 1);
    EXPECT_EQ(ax9.calls.back(), memSet(AX9_BAR5, 0x3C4, 0xFFFFFFFC));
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
    // With reads refused, the getters must leave the caller's variables as they were, and the
    // single-pin setter must stop before its write.
    ax9.failing = {IOCTL_MEM_READ_REGISTER};
    EXPECT_EQ(UserGetGpioDir(&word), 0);
    EXPECT_EQ(UserGetGpioData_u32(&word), 0);
    EXPECT_EQ(UserGetGpioData(1, &level), 0);
    EXPECT_EQ(UserSetGpioData(1, 1), 0);
    EXPECT_THAT(ax9.callsWith(IOCTL_MEM_SET_REGISTER), IsEmpty()) << "no write after a failed read";
    EXPECT_EQ(word, 0xABCDu);
    EXPECT_EQ(level, 7);

    // Now the read inside the single-pin setter succeeds and its write is what fails; the result
    // is the same 0.
    ax9.failing = {IOCTL_MEM_SET_REGISTER};
    EXPECT_EQ(UserSetGpioDir(1), 0);
    EXPECT_EQ(UserSetGpioData_u32(1), 0);
    EXPECT_EQ(UserSetGpioData(1, 1), 0);
}

TEST_F(PcieTransport, CloseReleasesTheDeviceOnce)
{
    open();
    UserSys_Close();
    UserSys_Close();
    // 7 is the handle the fake gave out. It appears once, so the second close did not reach the
    // device.
    EXPECT_THAT(ax9.closed, ElementsAre(7));
    uint32_t word = 0;
    EXPECT_EQ(UserGetGpioData_u32(&word), -1);
    // Closed, the single-pin setter gives 0 where the getter above gives -1.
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

    // The type is still USB, so this opens the USB link again, beside the PCIe one that has stayed
    // open throughout.
    ASSERT_EQ(UserSys_Init(24000000), 1);
    ZQ_SetDevType(ZQ_DEV_PCIE);
    UserSys_Close();
    EXPECT_THAT(ax9.closed, ElementsAre(7));
    EXPECT_EQ(hid.openHandles.size(), 2u) << "closing PCIe leaves the USB link open";
}

} // namespace
