// Transfers that fail under the exchange: a bridge that times out, a report
// that is never read, a link that is gone. The previous reply stays in the
// return buffer then and must never pass for a new one, and a dead bridge
// must not hold a caller for millions of attempts.
#include "FrameTest.hpp"

#include <gmock/gmock.h>

#include <numeric>

using kyt::testing::FrameTest;
using kyt::testing::Reply;

namespace {

using FailedTransfer = FrameTest;

Reply failedTransfer()
{
    Reply r;
    r.transport = 0;
    return r;
}

TEST_F(FailedTransfer, TheLastGoodReplyNeverPassesAgain)
{
    struct Case {
        const char *name;
        bool crc32;
        Reply second;
    } cases[] = {
        {"timed out, check words off", false, failedTransfer()},
        {"timed out, CRC-32 on", true, failedTransfer()},
        {"link closed", true, [] { Reply r; r.transport = -1; return r; }()},
        {"success reported, nothing clocked in", true, [] { Reply r; r.bufferUntouched = true; return r; }()},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        SetUp();
        if (c.crc32)
            useCrc32();
        Reply inputs;
        inputs.size = 4;
        inputs.payload = {1, 2, 3, 4};
        chip.push(inputs);
        chip.push(c.second, 3);

        uint8_t in[SPI_DATA_SIZE_MAX] = {};
        uint16_t size = 0;
        ASSERT_EQ(KYT_EcatPdoDataExchange(0, nullptr, in, &size), 6);
        size = 0;
        EXPECT_EQ(KYT_EcatPdoDataExchange(0, nullptr, in, &size), 0) << "no inputs came";
        EXPECT_EQ(KYT_InfoUpdate(nullptr, nullptr, nullptr, nullptr), 0);
        EXPECT_EQ(KYT_WaitAsyncDone(1), 0) << "a poll that never arrived is no completion";
        EXPECT_EQ(kyt::drv::g_u8CrcErrConti, 3) << "each failed transfer is a bad frame";
    }
}

TEST_F(FailedTransfer, ADeadBridgeEndsEveryCallAfterTenTransfers)
{
    chip.fallback = failedTransfer();
    struct Case {
        const char *name;
        int32_t (*call)();
    } cases[] = {
        {"KYT_EcatStateSet", [] { return KYT_EcatStateSet(255, 2); }},
        {"KYT_ReadODList", [] { return KYT_ReadODList(0); }},
        {"KYT_EcatEepromReq", [] { return KYT_EcatEepromReq(0, 0, 0x1C, 0, 2000000000u); }},
        {"KYT_EcatFoEDownload", [] { return KYT_EcatFoEDownload(0, "fw.bin", 0, 64, 0, 0); }},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        SetUp();
        chip.fallback = failedTransfer();
        startCapture();
        EXPECT_EQ(c.call(), 0);
        EXPECT_THAT(captured(), ::testing::HasSubstr("g_u8CrcErrConti reached MAX(10)\n"));
        EXPECT_EQ(chip.sent.size(), 10u);
    }
}

TEST_F(FailedTransfer, ABridgeThatDiesDuringTheWaitEndsIt)
{
    Reply busy;
    busy.status = KYT_STS_WIRE | KYT_STS_BUSY;
    chip.push(Reply{});  // the state request is taken
    chip.push(busy, 2);  // two busy polls, then nothing more comes
    chip.fallback = failedTransfer();
    startCapture();
    EXPECT_EQ(KYT_EcatStateSet(255, 2), 0);
    EXPECT_THAT(captured(), ::testing::Not(::testing::HasSubstr("WaitAsyncDone timeout")));
    EXPECT_EQ(chip.sent.size(), 13u) << "the command, two busy polls, ten failed polls";
    EXPECT_LE(clock.sleptMs.size(), 13u);
}

TEST_F(FailedTransfer, StateUpdateStopsWaitingForADeadBridge)
{
    Reply busy;
    busy.status = KYT_STS_WIRE | KYT_STS_BUSY;
    chip.push(busy);
    chip.fallback = failedTransfer();
    EXPECT_EQ(KYT_EcatStateUpdate(), 0);
    const uint64_t waitedMs = std::accumulate(clock.sleptMs.begin(), clock.sleptMs.end(), uint64_t{0});
    EXPECT_LE(waitedMs, 2000u) << "not the sixty seconds a busy chip is given";
}

TEST_F(FailedTransfer, LaggingAndBusyAnswersKeepTheirCounts)
{
    // Answers that arrive, however unhelpful, are no dead bridge.
    Reply lagging;
    lagging.idxLag = 1;
    chip.push(lagging, 50);
    kyt::drv::CmdFrame::cmd() = 0x10;
    kyt::drv::advanceIndex();
    EXPECT_EQ(kyt::drv::spiCmdExchange(1000), 1);
    EXPECT_EQ(chip.sent.size(), 51u);

    Reply busy;
    busy.status = KYT_STS_WIRE | KYT_STS_BUSY;
    chip.fallback = busy;
    chip.sent.clear();
    EXPECT_EQ(KYT_WaitAsyncDone(300), 0);
    EXPECT_EQ(chip.sent.size(), 300u);
}

} // namespace
