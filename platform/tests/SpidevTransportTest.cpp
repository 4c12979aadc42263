// Device type 1 on a native SPI controller: KYT_SPIDEV routes the PCIe
// functions to a spidev node, the bridge-pin words to GPIO lines.
#include "FakeSpidev.hpp"
#include "TransportFixture.hpp"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <array>
#include <cstdlib>
#include <set>
#include <string>
#include <vector>

using kyt::testing::FakeGpio;
using kyt::testing::FakeSpidev;
using ::testing::ElementsAre;
using ::testing::HasSubstr;
using ::testing::IsEmpty;
using ::testing::internal::CaptureStdout;
using ::testing::internal::GetCapturedStdout;

namespace {

// Selects the spidev route by environment variables, which outlast a single test. The two GPIO
// variables are cleared beforehand as well, so values from the calling shell cannot reach tests
// that expect no lines.
class Spidev : public kyt::testing::TransportTest {
protected:
    void SetUp() override
    {
        ZQ_SetDevType(ZQ_DEV_PCIE);
        ::setenv("KYT_SPIDEV", "/dev/spidev1.0", 1);
        ::unsetenv("KYT_GPIOCHIP");
        ::unsetenv("KYT_GPIO_LINES");
    }
    void TearDown() override
    {
        TransportTest::TearDown();
        ::unsetenv("KYT_SPIDEV");
        ::unsetenv("KYT_GPIOCHIP");
        ::unsetenv("KYT_GPIO_LINES");
    }

    FakeSpidev spi;
    FakeGpio gpio;
};

TEST_F(Spidev, OpenSetsModeBitsAndClockThenOneMessagePerFrame)
{
    ASSERT_EQ(UserSys_Init(24000000), 1);
    EXPECT_THAT(spi.openAttempts, ElementsAre("/dev/spidev1.0"));
    // Mode, word size and clock are set once at open, in this order. The transfer below adds the
    // fourth request, which is why the later count is 4.
    EXPECT_THAT(spi.requests, ElementsAre(SPI_IOC_WR_MODE, SPI_IOC_WR_BITS_PER_WORD, SPI_IOC_WR_MAX_SPEED_HZ));
    EXPECT_EQ(spi.mode, SPI_MODE_0);
    EXPECT_EQ(spi.bits, 8);
    EXPECT_EQ(spi.speedHz, 24000000u);
    EXPECT_THAT(ax9.openAttempts, IsEmpty()) << "the AX99100 nodes are not tried";

    const std::array<uint8_t, 5> tx{1, 2, 3, 4, 5};
    std::array<uint8_t, 6> rx{};
    // Five bytes are exchanged, so the sixth must keep 0x99. The fake's received bytes count up
    // from 0x20.
    rx.fill(0x99);
    EXPECT_EQ(UserSpiDataExchange(tx.data(), rx.data(), 5), 1);
    ASSERT_EQ(spi.messages.size(), 1u);
    const FakeSpidev::Message &m = spi.messages[0];
    EXPECT_THAT(m.tx, ElementsAre(1, 2, 3, 4, 5));
    EXPECT_EQ(m.speedHz, 24000000u);
    EXPECT_EQ(m.bitsPerWord, 8);
    EXPECT_EQ(m.csChange, 0) << "chip select held for the frame, released after it";
    EXPECT_THAT(rx, ElementsAre(0x20, 0x21, 0x22, 0x23, 0x24, 0x99));

    EXPECT_EQ(UserSys_Init(1000000), 1) << "already open";
    EXPECT_EQ(spi.requests.size(), 4u) << "nothing reprogrammed";
    UserSys_Close();
    EXPECT_THAT(spi.closed, ElementsAre(5));
    EXPECT_EQ(UserSpiDataExchange(tx.data(), rx.data(), 5), -1);
}

TEST_F(Spidev, FailedOpensSayWhy)
{
    struct Case {
        const char *what;
        std::set<std::string> present;
        std::set<unsigned long> failing;
        const char *message;
    };
    // Each row names the node present, the request that fails and a part of the text expected for
    // it. The first row never gets a handle; the other two fail after the node is open and so have
    // something to give back.
    const Case cases[] = {
        {"no node", {}, {}, "spidev: cannot open /dev/spidev1.0: No such file or directory\n"},
        {"mode refused", {"/dev/spidev1.0"}, {SPI_IOC_WR_MODE}, "spidev: /dev/spidev1.0 refuses SPI mode 0"},
        {"clock refused", {"/dev/spidev1.0"}, {SPI_IOC_WR_MAX_SPEED_HZ}, "8 bits per word or 24000000 Hz\n"},
    };
    for (const Case &c : cases) {
        // The fake is shared by the rows, so each one sets its own nodes and failures.
        spi.present = c.present;
        spi.failing = c.failing;
        spi.closed.clear();
        CaptureStdout();
        EXPECT_EQ(UserSys_Init(24000000), -1) << c.what;
        const std::string out = GetCapturedStdout();
        EXPECT_THAT(out, HasSubstr(c.message)) << c.what;
        EXPECT_THAT(out, HasSubstr("Init error: invalid handle\n")) << c.what;
        EXPECT_EQ(spi.openHandle, FakeSpidev::kInvalid) << c.what << ": nothing left open";
    }
}

TEST_F(Spidev, FramesLongerThanBufsizAreRefusedNamingTheParameter)
{
    // Set before the open, so the test does not depend on when the limit is read.
    spi.bufsiz = 1024;
    ASSERT_EQ(UserSys_Init(24000000), 1);
    std::vector<uint8_t> tx(1025, 0x11), rx(1025, 0x77);
    CaptureStdout();
    EXPECT_EQ(UserSpiDataExchange(tx.data(), rx.data(), 1025), -2);
    const std::string out = GetCapturedStdout();
    // The text has to name both the parameter and the frame length, so a user can tell what to
    // raise and how far.
    EXPECT_THAT(out, HasSubstr("bufsiz"));
    EXPECT_THAT(out, HasSubstr("1025"));
    EXPECT_THAT(spi.messages, IsEmpty()) << "nothing sent";
    EXPECT_EQ(rx[0], 0x77);

    // The limit is inclusive: 1024 bytes pass with a bufsiz of 1024, one more is refused.
    EXPECT_EQ(UserSpiDataExchange(tx.data(), rx.data(), 1024), 1) << "a frame that fits";
    EXPECT_EQ(UserSpiDataExchange(tx.data(), nullptr, 4), -2);
    EXPECT_EQ(UserSpiDataExchange(tx.data(), rx.data(), 0), -2);
}

TEST_F(Spidev, FailedMessageLeavesTheNodeOpen)
{
    ASSERT_EQ(UserSys_Init(24000000), 1);
    // The request number includes the size of the message, so this fails messages of one transfer
    // and leaves the set-up requests alone.
    spi.failing = {SPI_IOC_MESSAGE(1)};
    std::array<uint8_t, 4> tx{}, rx{};
    CaptureStdout();
    // A failed transfer gives 0, distinct from -1 for a closed link and -2 for a refused frame.
    // The retry below works without a new open.
    EXPECT_EQ(UserSpiDataExchange(tx.data(), rx.data(), 4), 0);
    EXPECT_THAT(GetCapturedStdout(), HasSubstr("spidev: transfer failed"));
    spi.failing.clear();
    EXPECT_EQ(UserSpiDataExchange(tx.data(), rx.data(), 4), 1);
}

TEST_F(Spidev, SimulatorTakesPrecedence)
{
    ::setenv("KYT_SIMULATOR", "1", 1);
    ax9.present = {"/dev/spi0"};
    // The result is kept so that the simulator variable can be removed before the checks; TearDown
    // does not remove it.
    const int32_t r = UserSys_Init(24000000);
    ::unsetenv("KYT_SIMULATOR");
    EXPECT_EQ(r, 1);
    EXPECT_THAT(spi.openAttempts, IsEmpty());
}

TEST_F(Spidev, BridgePinsDriveTheMappedLines)
{
    ::setenv("KYT_GPIOCHIP", "gpiochip2", 1);
    ::setenv("KYT_GPIO_LINES", "17,27,-,5", 1);
    gpio.chips = {"gpiochip2"};
    gpio.inputLevels = {{17, 1}, {27, 1}, {5, 0}};
    ASSERT_EQ(UserSys_Init(24000000), 1);
    EXPECT_THAT(gpio.openedChips, ElementsAre("gpiochip2"));
    ASSERT_EQ(gpio.lines.size(), 3u) << "the wired lines, taken as inputs";
    EXPECT_FALSE(gpio.lines[17].output);

    uint32_t word = 0;
    EXPECT_EQ(UserGetGpioDir(&word), 1);
    // A set direction bit means input, so the word starts with all bits set.
    EXPECT_EQ(word, 0xFFFFFFFFu) << "all pins inputs after open";
    EXPECT_EQ(UserGetGpioData_u32(&word), 1);
    EXPECT_EQ(word, 0x3u) << "pins 0 and 1 high, pin 3 low, pin 2 unwired";

    // The hardware reset sequence: both high, drive both, reset low, high, release reset.
    EXPECT_EQ(UserSetGpioData_u32(3), 1);
    EXPECT_FALSE(gpio.lines[17].output) << "data alone drives nothing";
    // Bits 0 and 1 are clear, which turns pins 0 and 1 into outputs. The data word was written
    // first so that both start high, with no low pulse on the reset line.
    EXPECT_EQ(UserSetGpioDir(0xFFFFFC), 1);
    EXPECT_TRUE(gpio.lines[17].output);
    EXPECT_EQ(gpio.lines[17].level, 1);
    EXPECT_TRUE(gpio.lines[27].output);
    EXPECT_EQ(gpio.lines[27].level, 1) << "driven at the level the data word holds";
    EXPECT_EQ(UserSetGpioData_u32(1), 1);
    EXPECT_EQ(gpio.lines[27].level, 0) << "reset driven low";
    EXPECT_EQ(gpio.lines[17].level, 1);
    EXPECT_EQ(UserSetGpioData(1, 1), 1);
    EXPECT_EQ(gpio.lines[27].level, 1);
    // The last digit D is binary 1101: bit 0 is set and releases pin 0, bit 1 is clear and keeps
    // pin 1 driven.
    EXPECT_EQ(UserSetGpioDir(0xFFFFFD), 1);
    EXPECT_FALSE(gpio.lines[17].output) << "configuration pin released";
    EXPECT_TRUE(gpio.lines[27].output);
    // The data word still holds 1 for pin 0, so reading 0 proves that an input gives the level of
    // its line and not the stored bit.
    gpio.inputLevels[17] = 0;
    int32_t level = -1;
    EXPECT_EQ(UserGetGpioData(32, &level), 1);
    EXPECT_EQ(level, 0) << "pin 32 is pin 0, reading its input";
    EXPECT_EQ(UserGetGpioData(1, &level), 1);
    EXPECT_EQ(level, 1) << "an output reads its driven level";

    UserSys_Close();
    EXPECT_THAT(gpio.closedChips, ElementsAre(3));
    EXPECT_EQ(UserGetGpioDir(&word), -1);
}

TEST_F(Spidev, GpioSetUpFailuresFailTheOpen)
{
    struct Case {
        const char *what;
        const char *chip;
        const char *lines;
        const char *message;
    };
    const Case cases[] = {
        {"no such chip", "gpiochip9", "17,27", "GPIO: cannot open GPIO chip gpiochip9\n"},
        {"not numbers", "", "17;27", "GPIO: KYT_GPIO_LINES=17;27 is not a list"},
        {"33 pins", "", "0,1,2,3,4,5,6,7,8,9,10,11,12,13,14,15,16,17,18,19,20,21,22,23,24,25,26,27,28,29,30,31,32",
         "is not a list of up to 32"},
        {"line taken elsewhere", "", "17,4", "GPIO: line 4 of gpiochip0 cannot be taken\n"},
    };
    gpio.refused = {4};
    for (const Case &c : cases) {
        ::setenv("KYT_GPIOCHIP", c.chip, 1);
        ::setenv("KYT_GPIO_LINES", c.lines, 1);
        spi.closed.clear();
        CaptureStdout();
        EXPECT_EQ(UserSys_Init(24000000), -1) << c.what;
        EXPECT_THAT(GetCapturedStdout(), HasSubstr(c.message)) << c.what;
        EXPECT_EQ(spi.openHandle, FakeSpidev::kInvalid) << c.what << ": the node is closed again";
        EXPECT_EQ(gpio.chip, FakeGpio::kInvalid) << c.what << ": and the chip";
    }
}

TEST_F(Spidev, WithoutLinesTheGpioFunctionsFail)
{
    ASSERT_EQ(UserSys_Init(24000000), 1);
    EXPECT_THAT(gpio.openedChips, IsEmpty());
    uint32_t word = 0;
    // The link is open but has no lines, so the result is 0 and not the -1 of a closed link. The
    // open itself does not need them.
    EXPECT_EQ(UserGetGpioData_u32(&word), 0);
    EXPECT_EQ(UserSetGpioDir(0), 0);
    EXPECT_EQ(UserSetGpioData(1, 1), 0);
}

} // namespace
