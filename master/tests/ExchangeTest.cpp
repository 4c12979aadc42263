/*
 * Checks one frame exchange and the checked command exchange built on it. The tests script good,
 * corrupt, late, lagging or wrongly echoed replies in the fake chip and compare return values,
 * printed messages and frames sent. Bad frames add to a shared counter that a good reply clears
 * and that blocks transfers at ten, so tests with several cases call SetUp again between them.
 */
#include "FrameTest.hpp"

#include <gmock/gmock.h>

using kyt::testing::CheckWord;
using kyt::testing::FrameTest;
using kyt::testing::Reply;
using ::testing::ElementsAre;

namespace {

using Exchange = FrameTest;

TEST_F(Exchange, GoodReplyReportsEchoAndStatus)
{
    Reply r;
    r.status = 0x5C;
    chip.push(r);
    kyt::drv::CmdFrame::idx() = 9;
    kyt::drv::CmdFrame::cmd() = 0x38;
    uint8_t idx = 0, cmd = 0;
    EXPECT_EQ(SpiDataExchange(&idx, &cmd), 1);
    EXPECT_EQ(idx, 9);
    EXPECT_EQ(cmd, 0x38);
    EXPECT_EQ(kyt::drv::g_u8LastStatus, 0x5C);
    EXPECT_EQ(SpiDataExchange(nullptr, nullptr), 1) << "outputs may be null";
}

// The number on the left is the check word received, the one on the right the one expected. With
// CRC off the expected word is the constant 0x12345678, and the corrupt reply differs from it in
// one bit.
TEST_F(Exchange, BadCheckWordsAreNamedByKind)
{
    struct Case {
        CheckWord check;
        bool crcOn;
        const char *message;
    } cases[] = {
        {CheckWord::notReady, false, "Data not ready, maybe need more SPI idle time\n"},
        {CheckWord::notReady, true, "Data not ready, maybe need more SPI idle time\n"},
        {CheckWord::corrupt, false, "CRC error 0x12355678 != 0x12345678 size(7)\n"},
    };
    for (const Case &c : cases) {
        // Resets the bad-frame counter, which must read exactly 1 after each case.
        SetUp();
        if (c.crcOn)
            useCrc32();
        Reply r;
        r.check = c.check;
        r.size = 7;
        chip.push(r);
        startCapture();
        EXPECT_EQ(SpiDataExchange(nullptr, nullptr), 0);
        EXPECT_EQ(captured(), c.message);
        EXPECT_EQ(kyt::drv::g_u8CrcErrConti, 1) << "a not-ready reply counts towards the limit too";
    }
}

TEST_F(Exchange, ReplyWithoutCrcWhileCrcIsOnIsACrcError)
{
    useCrc32();
    chip.crc32On = false; // the chip fell back to plain check words
    startCapture();
    EXPECT_EQ(SpiDataExchange(nullptr, nullptr), 0);
    EXPECT_THAT(captured(), ::testing::StartsWith("CRC error 0x12345678 != 0x"));
}

// The limit shows in three stages: ten bad frames return 0, the next call prints the message once
// and returns -1, and later calls return -2 in silence. From the eleventh call on nothing is sent.
TEST_F(Exchange, TenBadFramesThenMaxMessageThenSilentRefusal)
{
    Reply bad;
    bad.check = CheckWord::corrupt;
    chip.push(bad, 20);
    for (int i = 0; i < 10; ++i)
        EXPECT_EQ(SpiDataExchange(nullptr, nullptr), 0);
    EXPECT_EQ(chip.sent.size(), 10u);

    startCapture();
    EXPECT_EQ(SpiDataExchange(nullptr, nullptr), -1);
    EXPECT_EQ(captured(), "g_u8CrcErrConti reached MAX(10)\n");
    startCapture();
    EXPECT_EQ(SpiDataExchange(nullptr, nullptr), -2);
    EXPECT_EQ(SpiDataExchange(nullptr, nullptr), -2);
    EXPECT_EQ(captured(), "");
    EXPECT_EQ(chip.sent.size(), 10u) << "a refused exchange transfers nothing";

    // With the script empty the chip would answer well again, so the 0 below comes from the block
    // itself. KYT_InitCmdPack is what lifts it.
    chip.script.clear();
    EXPECT_EQ(kyt::drv::spiCmdExchange(5), 0) << "no good reply can arrive any more";
    KYT_InitCmdPack(992);
    EXPECT_EQ(SpiDataExchange(nullptr, nullptr), 1);
}

// Nine bad, one good and nine bad frames make 19 calls. Without the reset the count would reach
// ten at the eleventh frame and the last call would be refused; with it the count ends at 9.
TEST_F(Exchange, GoodReplyResetsTheBadFrameCount)
{
    Reply bad;
    bad.check = CheckWord::corrupt;
    chip.push(bad, 9);
    chip.push(Reply{});
    chip.push(bad, 9);
    for (int i = 0; i < 19; ++i)
        SpiDataExchange(nullptr, nullptr);
    EXPECT_EQ(kyt::drv::g_u8CrcErrConti, 9);
    EXPECT_EQ(SpiDataExchange(nullptr, nullptr), 1);
}

// A reply that trails by one index belongs to an earlier frame, so the command is sent again. Byte
// 11 carries the index, which must stay the same over all four frames: three lagging replies and
// the matching one.
TEST_F(Exchange, LaggingIndexIsResentSilentlyWithTheSameIndex)
{
    Reply lagging;
    lagging.idxLag = 1;
    chip.push(lagging, 3);
    kyt::drv::CmdFrame::cmd() = 0x10;
    kyt::drv::advanceIndex();
    startCapture();
    EXPECT_EQ(kyt::drv::spiCmdExchange(5), 1);
    EXPECT_EQ(captured(), "");
    ASSERT_EQ(chip.sent.size(), 4u);
    for (const auto &frame : chip.sent)
        EXPECT_EQ(frame[11], chip.sent.front()[11]);
}

TEST_F(Exchange, CheckedExchangeGivesUpAfterNAttempts)
{
    Reply lagging;
    lagging.idxLag = 1;
    chip.fallback = lagging;
    kyt::drv::advanceIndex();
    EXPECT_EQ(kyt::drv::spiCmdExchange(7), 0);
    EXPECT_EQ(chip.sent.size(), 7u);
}

// A matching index with a foreign command code is not retried: one frame goes out although 100
// attempts were allowed. The message gives the sent code 0x0F as 15.
TEST_F(Exchange, WrongEchoCodeFailsAtOnce)
{
    Reply wrong;
    wrong.cmd = 200;
    chip.push(wrong);
    kyt::drv::CmdFrame::cmd() = 0x0F;
    kyt::drv::advanceIndex();
    startCapture();
    EXPECT_EQ(kyt::drv::spiCmdExchange(100), 0);
    EXPECT_EQ(captured(), "Command code error 15 != 200\r\n");
    EXPECT_EQ(chip.sent.size(), 1u);
}

// A single error bit prints its name only; the cases with several bits print the raw status first
// and then the names. Cmd:16 is the 0x10 sent. Each failure leaves the upper five bits of u8Ctrl
// set.
TEST_F(Exchange, ErrorBitsAreReportedInOrderAndFailTheCommand)
{
    struct Case {
        uint8_t errorStatus;
        const char *output;
    } cases[] = {
        {0x20, "=====\r\nCmd:16 LastAsyncCmd:0  Error!!! - FIFO\r\n=====\r\n"},
        {0x88 | 0x01, "u8ErrorStatus : 0x89\n=====\r\nCmd:16 LastAsyncCmd:0  Error!!! - "
                      "ASYNC CMD\r\n=====\r\nCMD\r\n=====\r\n"},
        {0x50, "u8ErrorStatus : 0x50\n=====\r\nCmd:16 LastAsyncCmd:0  Error!!! - "
               "SPI\r\n=====\r\nCRC\r\n=====\r\n"},
    };
    for (const Case &c : cases) {
        SetUp();
        Reply r;
        r.errorStatus = c.errorStatus;
        chip.push(r);
        kyt::drv::CmdFrame::cmd() = 0x10;
        kyt::drv::advanceIndex();
        startCapture();
        EXPECT_EQ(kyt::drv::spiCmdExchange(10), -1);
        EXPECT_EQ(captured(), c.output);
        EXPECT_EQ(kyt::drv::CmdFrame::ctrl() & 0xF8, 0xF8);
    }
}

TEST_F(Exchange, CleanReplyClearsTheErrorBitsOfTheNextFrame)
{
    kyt::drv::CmdFrame::cmd() = 0x10;
    kyt::drv::advanceIndex();
    EXPECT_EQ(kyt::drv::spiCmdExchange(10), 1);
    EXPECT_EQ(kyt::drv::CmdFrame::ctrl() & 0xF8, 0);
    // ...and the exchange routine sets them again in every frame it sends.
    SpiDataExchange(nullptr, nullptr);
    EXPECT_EQ(chip.last()[10] & 0xF8, 0xF8);
}

// The pause is a busy wait and not a sleep, so it is recorded in busyUs; on USB both lists stay
// empty.
TEST_F(Exchange, PauseAfterEachFrameIs150UsOnPcieAndNoneOnUsb)
{
    SpiDataExchange(nullptr, nullptr);
    EXPECT_THAT(clock.busyUs, ElementsAre(150u));

    clock.busyUs.clear();
    ZQ_SetDevType(ZQ_DEV_USB);
    SpiDataExchange(nullptr, nullptr);
    EXPECT_TRUE(clock.busyUs.empty());
    EXPECT_TRUE(clock.sleptMs.empty());
}

} // namespace
