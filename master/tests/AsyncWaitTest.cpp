/*
 * Checks how the driver waits for commands that keep the chip busy after their first reply. Each
 * test scripts replies in the fake chip, runs a poll, a wait or a whole command, then checks the
 * result, the frames sent and the sleeps taken. Pushed replies are used up in order; after them
 * the chip answers with its fallback, which is a good, idle reply unless a test replaces it.
 */
#include "FrameTest.hpp"

#include <gmock/gmock.h>

using kyt::testing::CheckWord;
using kyt::testing::FrameTest;
using kyt::testing::Reply;

namespace {

Reply busy()
{
    Reply r;
    r.status = KYT_STS_WIRE | KYT_STS_BUSY;
    return r;
}

using AsyncWait = FrameTest;

// Covers the three answers: 1 for busy, 0 for idle and -1 when the poll's reply has a bad check
// word, so a caller can tell a failed poll from an idle chip.
TEST_F(AsyncWait, IsAsyncBusyReadsBit7OfAStatusPoll)
{
    chip.push(busy());
    EXPECT_EQ(KYT_IsAsyncBusy(), 1);
    EXPECT_EQ(chip.last()[12], KYT_CMD_INFO);
    EXPECT_EQ(KYT_IsAsyncBusy(), 0);

    Reply bad;
    bad.check = CheckWord::corrupt;
    chip.push(bad);
    EXPECT_EQ(KYT_IsAsyncBusy(), -1);
}

TEST_F(AsyncWait, WaitPollsOneMillisecondApart)
{
    // Three busy polls and a fourth idle one make four frames but only three sleeps, as the wait
    // ends without sleeping once the chip is idle.
    chip.push(busy(), 3);
    EXPECT_EQ(KYT_WaitAsyncDone(10), 1);
    EXPECT_EQ(chip.sent.size(), 4u);
    EXPECT_EQ(clock.sleptMs, std::vector<uint32_t>({1, 1, 1}));

    EXPECT_EQ(KYT_WaitAsyncDone(0), 0);
    EXPECT_EQ(KYT_WaitAsyncDone(-5), 0);
    EXPECT_EQ(chip.sent.size(), 4u) << "no poll for n <= 0";
}

TEST_F(AsyncWait, WaitGivesUpAfterNBusyAnswers)
{
    chip.fallback = busy();
    EXPECT_EQ(KYT_WaitAsyncDone(5), 0);
    EXPECT_EQ(chip.sent.size(), 5u);
}

// The busy counter is capped: after 1000 busy answers the next poll counts as not busy although
// the chip still says busy. The wait therefore ends with 1 at frame 1001, before its limit of
// 1500, and the counter is back at 0.
TEST_F(AsyncWait, BusyCapAnswersNotBusyOnceAfter1000)
{
    chip.fallback = busy();
    EXPECT_EQ(KYT_WaitAsyncDone(1500), 1);
    EXPECT_EQ(chip.sent.size(), 1001u);
    EXPECT_EQ(kyt::drv::g_nAsyncBusyCnt, 0);
}

TEST_F(AsyncWait, CompletedCommandWaitsThenChecksTheLastPoll)
{
    chip.push(Reply{});   // the command's own reply
    chip.push(busy(), 2); // still running
    Reply done;
    done.ret = 0x42;
    chip.push(done);
    kyt::drv::CmdFrame::cmd() = KYT_CMD_ECAT_CONFIG;
    kyt::drv::advanceIndex();
    EXPECT_EQ(kyt::drv::spiCmdExecute(100, nullptr, nullptr, 0), 1);
    EXPECT_EQ(kyt::drv::g_u8LastCmd, KYT_CMD_ECAT_CONFIG);
    EXPECT_EQ(kyt::drv::RetFrame::ret(), 0x42) << "the poll that ended the wait is the last reply";
}

// A wait that runs out gives -2, while a command that finishes with an error bit gives -1. In the
// second message Cmd is 0 because the failing reply answers the status poll, so the command at
// fault appears as LastAsyncCmd.
TEST_F(AsyncWait, CompletedCommandReportsTimeoutAndFailedOutcome)
{
    chip.push(Reply{});
    chip.fallback = busy();
    kyt::drv::CmdFrame::cmd() = KYT_CMD_ECAT_CONFIG;
    kyt::drv::advanceIndex();
    startCapture();
    EXPECT_EQ(kyt::drv::spiCmdExecute(3, nullptr, nullptr, 0), -2);
    EXPECT_EQ(captured(), "WaitAsyncDone timeout CMD(2)\n");

    // Starts the second half with a fresh fixture, so the busy fallback is gone.
    SetUp();
    chip.push(Reply{});
    Reply failed;
    failed.errorStatus = KYT_ERR_ASYNC_CMD;
    chip.push(failed);
    kyt::drv::CmdFrame::cmd() = KYT_CMD_ECAT_CONFIG;
    kyt::drv::advanceIndex();
    startCapture();
    EXPECT_EQ(kyt::drv::spiCmdExecute(3, nullptr, nullptr, 0), -1);
    EXPECT_THAT(captured(), ::testing::HasSubstr("Cmd:0 LastAsyncCmd:2  Error!!! - ASYNC CMD"));
}

TEST_F(AsyncWait, StatusPollPrintsErrorBitsWithTheLastCommand)
{
    kyt::drv::g_u8LastCmd = 0x0C;
    Reply r;
    r.errorStatus = 0x21;
    chip.push(r);
    startCapture();
    EXPECT_EQ(kyt::drv::spiStatusPoll(), 1);
    EXPECT_EQ(captured(), "INFOUPDATE : Cmd:0 LastCmd:12 ErrorStatus(0x21)\r\n");
    EXPECT_EQ(chip.last()[10] & 0x01, 0) << "the poll clears u8Ctrl bit 0";
}

TEST_F(AsyncWait, ForceClearSendsTheSpecialCommand)
{
    EXPECT_EQ(KYT_ForceClearAsyncBusy(), 1);
    EXPECT_EQ(chip.last()[12], KYT_CMD_SPECIAL);
    EXPECT_EQ(chip.last()[13], 1);
    EXPECT_EQ(chip.sent.size(), 1u) << "a checked exchange, no completion wait";
}

} // namespace
