// Command dispatch: the chip's own commands, asynchronous completion and
// what every header reports.
#include "ChipHost.hpp"

#include <gmock/gmock.h>

using namespace kyt::sim;
using namespace kyt::sim::testing;

namespace {

// The tests that use this code register their own handler under it, so each decides how long the
// command stays busy and how it ends.
constexpr uint8_t kAsyncCmd = 0x60;

class Commands : public ::testing::Test {
protected:
    VirtualChip chip;
    // Members are built in declaration order and destroyed in reverse, so the host must stay below
    // the chip it is built on.
    Host host{chip};
};

TEST_F(Commands, FirmwareVersionReportsTheConfiguredIdentity)
{
    // The identity goes in through the constructor, so this test builds its own chip and host and
    // leaves the fixture's pair alone.
    ChipConfig config;
    config.firmware.versionByte = 0x37;
    config.firmware.versionWord = 0x01020304;
    config.firmware.uid = {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16};
    VirtualChip c(config);
    Host h(c);
    const auto r = h.command(w::kCmdFwVersion);
    ASSERT_TRUE(r);
    EXPECT_EQ(r->ret(), 0x37);
    EXPECT_EQ(r->size(), 20);
    // The version word travels low byte first, so 0x01020304 arrives as 4, 3, 2, 1. The 16
    // identity bytes follow in their given order, which makes up the 20 bytes of payload.
    EXPECT_THAT(std::vector<uint8_t>(r->payload(), r->payload() + 20),
                ::testing::ElementsAre(4, 3, 2, 1, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16));
}

TEST_F(Commands, UnknownCodesAndSubCodesAreCommandErrors)
{
    // Both ways to be refused are covered: codes without a handler, and known codes with a
    // parameter outside what they accept.
    struct Case {
        uint8_t cmd, param;
    } cases[] = {{0x5F, 0}, {0xFF, 0}, {w::kCmdSpecial, 0}, {w::kCmdSpecial, 3}, {w::kCmdCrcType, 1}};
    for (const Case &c : cases) {
        const auto r = host.command(c.cmd, c.param);
        ASSERT_TRUE(r);
        EXPECT_EQ(r->cmd(), c.cmd);
        // The link bit belongs to the default environment and not to the refusal, so an exact
        // comparison has to include it.
        EXPECT_EQ(r->errorStatus(), w::kErrCmd | w::kErrLink) << int(c.cmd) << "/" << int(c.param);
    }
    // The last case asked for a CRC type with a refused parameter, and the check-word setting must
    // not have moved.
    EXPECT_FALSE(chip.crc32());
    EXPECT_EQ(chip.record().size(), std::size(cases)) << "refused commands were still executed frames";
}

TEST_F(Commands, AsynchronousCommandIsBusyForExactlyItsPollsThenReportsItsOutcome)
{
    // Zero is the edge case: the outcome replaces the first return value 0x11 before the answer
    // leaves. With 1 or 5 polls the answer still carries 0x11 and the busy flag.
    for (const unsigned polls : {0u, 1u, 5u}) {
        VirtualChip c;
        Host h(c);
        c.registerCommand(kAsyncCmd, [polls](CommandContext &ctx) {
            ctx.setReturn(0x11);
            ctx.runAsync(polls, [](AsyncOutcome &o) {
                o.ret = 0x42;
                o.errorBits = w::kErrAsync;
            });
        });
        const auto own = h.command(kAsyncCmd);
        ASSERT_TRUE(own);
        // Without polls the command is done before its answer goes out.
        EXPECT_EQ(own->ret(), polls > 0 ? 0x11 : 0x42);
        EXPECT_EQ(own->errorStatus() & w::kErrMask, polls > 0 ? 0 : w::kErrAsync);
        EXPECT_EQ(own->busy(), polls > 0);

        Reply done;
        // The wait returns how many polls found the chip busy, so it equals the count given to
        // runAsync, and 0 when the command was already done.
        EXPECT_EQ(h.waitNotBusy(&done), static_cast<int>(polls));
        EXPECT_EQ(done.ret(), 0x42);
        EXPECT_EQ(done.errorStatus() & w::kErrMask, w::kErrAsync);
        // The outcome stays until the next command runs.
        Reply again;
        h.waitNotBusy(&again);
        EXPECT_EQ(again.ret(), done.ret());
        // Any further command replaces the stored outcome. This one succeeds, so the async error
        // bit has to be gone from the next poll.
        ASSERT_TRUE(h.command(w::kCmdSpiSizeGet));
        h.waitNotBusy(&again);
        EXPECT_EQ(again.errorStatus() & w::kErrMask, 0);
    }
}

TEST_F(Commands, SlowCompletionAndErrorBitsHitTheNextCommandOnly)
{
    // Both injections wait for a command. The idle poll below must neither show them nor use them
    // up, or the command after it would run without the fault.
    chip.injectSlowCompletion(3);
    chip.injectErrorBits(w::kErrFifo);
    Reply done;
    EXPECT_EQ(host.waitNotBusy(&done), 0) << "status polls pass injected command faults by";
    EXPECT_EQ(done.errorStatus() & w::kErrMask, 0);

    const auto r = host.command(w::kCmdFwVersion);
    ASSERT_TRUE(r);
    EXPECT_EQ(r->errorStatus() & w::kErrMask, w::kErrFifo);
    EXPECT_EQ(host.waitNotBusy(&done), 3);
    EXPECT_EQ(done.ret(), r->ret()) << "the polls report the command's own result";
    EXPECT_EQ(done.errorStatus() & w::kErrMask, w::kErrFifo);

    // The second command shows that each injection was spent on the first: no error bit and no
    // busy poll remain.
    const auto next = host.command(w::kCmdFwVersion);
    ASSERT_TRUE(next);
    EXPECT_EQ(next->errorStatus() & w::kErrMask, 0);
    EXPECT_EQ(host.waitNotBusy(), 0);
}

TEST_F(Commands, SpecialCommandClearsBusyAndSkipsNetworkStart)
{
    ChipConfig config;
    // A count far above what the test polls means that busy can end only through the special
    // command, not by running out. The 1000 further down serves the same end.
    config.startupBusyPolls = 1000;
    VirtualChip c(config);
    Host h(c);
    EXPECT_TRUE(c.asyncBusy()) << "network start-up after power-on";
    const auto skip = h.command(w::kCmdSpecial, 2);
    ASSERT_TRUE(skip);
    EXPECT_TRUE(c.networkInitSkipped());
    EXPECT_EQ(h.waitNotBusy(), 0);

    bool completed = false;
    c.registerCommand(kAsyncCmd, [&completed](CommandContext &ctx) {
        ctx.runAsync(1000, [&completed](AsyncOutcome &) { completed = true; });
    });
    ASSERT_TRUE(h.command(kAsyncCmd));
    EXPECT_TRUE(c.asyncBusy());
    // Parameter 1 drops the running command together with its completion callback, while parameter
    // 2 above ended only the start-up phase.
    ASSERT_TRUE(h.command(w::kCmdSpecial, 1));
    EXPECT_FALSE(c.asyncBusy());
    EXPECT_EQ(h.waitNotBusy(), 0);
    EXPECT_FALSE(completed) << "a cleared command does not complete";

    // Skipping does not end an asynchronous command of the host's own.
    ASSERT_TRUE(h.command(kAsyncCmd));
    ASSERT_TRUE(h.command(w::kCmdSpecial, 2));
    EXPECT_TRUE(c.asyncBusy());
}

TEST_F(Commands, EveryHeaderReportsTheEnvironment)
{
    ChipEnvironment e;
    e.link = false;
    e.wire = false;
    e.dcStable = true;
    e.netUp = true;
    e.slavesAlive = true;
    e.replyNotEvaluated = true;
    e.ecState = 0x08;
    e.crcErrCnt = 3;
    e.wkcErrCnt = 4;
    e.txFifoCnt = 5;
    e.rxFifoCnt = 14;
    chip.setEnvironment(e);
    const Reply r = host.idle();
    // Header bytes 4 to 10 hold the four counters, the network state and two flag bytes. The four
    // flags set to true give the four bits of 0x74, and the cleared link and wire add none.
    EXPECT_THAT(std::vector<uint8_t>(r.bytes.begin() + 4, r.bytes.begin() + 11),
                ::testing::ElementsAre(3, 4, 5, 14, 0x08, 0x00, 0x74));

    chip.setEnvironment({});
    const Reply plain = host.idle();
    EXPECT_EQ(plain.errorStatus(), w::kErrLink);
    EXPECT_EQ(plain.status(), w::kStsWire);
}

TEST_F(Commands, RecordKeepsWhatEachCommandCarried)
{
    Command c;
    c.idx = 0x33;
    c.cmd = 0x70;
    c.param = 9;
    c.data = {1, 2, 3, 4};
    // The size is one less than the payload given, so the record must end at 0xCC and leave out
    // 0xDD.
    c.size = 3;
    c.payload = {0xAA, 0xBB, 0xCC, 0xDD};
    chip.registerCommand(0x70, [](CommandContext &ctx) { ctx.reply(ctx.request().body()); });
    host.checked(c);
    const auto rec = chip.record();
    ASSERT_EQ(rec.size(), 1u);
    EXPECT_EQ(rec[0].idx, 0x33);
    EXPECT_EQ(rec[0].cmd, 0x70);
    EXPECT_EQ(rec[0].param, 9);
    EXPECT_EQ(rec[0].data, (std::array<uint8_t, 4>{1, 2, 3, 4}));
    EXPECT_EQ(rec[0].size, 3);
    EXPECT_THAT(rec[0].payload, ::testing::ElementsAre(0xAA, 0xBB, 0xCC));

    ChipConfig small;
    small.recordCapacity = 2;
    VirtualChip bounded(small);
    Host h(bounded);
    for (int i = 0; i < 5; ++i)
        h.command(w::kCmdSpiSizeGet);
    const auto last = bounded.record();
    ASSERT_EQ(last.size(), 2u);
    // Five commands pass through a record of two. The fifth carries index 5, so the oldest entries
    // were dropped and the order stayed oldest first.
    EXPECT_EQ(last[1].idx, 5) << "the newest are kept";
}

} // namespace
