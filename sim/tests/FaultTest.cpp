// Injected faults of the frames going out and coming in: the host still
// gets through by resending, and nothing runs twice.
#include "ChipHost.hpp"

#include <gmock/gmock.h>

#include <atomic>
#include <thread>

using namespace kyt::sim;
using namespace kyt::sim::testing;

namespace {

// Queued reply faults are used up one per reply, in the order they were injected, so the four
// idle() calls below meet badCheckWord, notReady, lost and garbage in turn. The round runs without
// and with CRC32 because good() takes the check mode as its argument.
TEST(Faults, EachReplyFaultSpoilsOneFrameAsSeenByTheHost)
{
    for (const bool crcOn : {false, true}) {
        VirtualChip chip;
        Host host(chip);
        if (crcOn) {
            ASSERT_TRUE(host.switchToCrc32());
        }
        // Taken before any fault is queued, so the last reply can show that the spoiled idle
        // frames left the echoed index unchanged.
        const Reply before = host.idle();

        chip.injectReplyFault(ReplyFault::badCheckWord);
        chip.injectReplyFault(ReplyFault::notReady);
        chip.injectReplyFault(ReplyFault::lost);
        chip.injectReplyFault(ReplyFault::garbage);
        const Reply bad = host.idle();
        EXPECT_EQ(bad.sync(), w::kSync);
        EXPECT_FALSE(bad.good(crcOn));
        EXPECT_NE(bad.checkWord(), w::kCheckNotReady);
        const Reply notReady = host.idle();
        EXPECT_EQ(notReady.checkWord(), w::kCheckNotReady);
        EXPECT_EQ(notReady.tail(), w::kTail);
        // A lost reply repeats whatever went out last, here the not-ready frame, so the host sees
        // stale bytes and not silence.
        const Reply lost = host.idle();
        EXPECT_EQ(lost.bytes, notReady.bytes) << "the frame before goes out again";
        const Reply garbage = host.idle();
        EXPECT_NE(garbage.sync(), w::kSync);
        EXPECT_FALSE(garbage.good(crcOn));

        const Reply clean = host.idle();
        EXPECT_TRUE(clean.good(crcOn));
        EXPECT_EQ(clean.idx(), before.idx());
    }
}

TEST(Faults, CheckedExchangeGetsThroughAndExecutesOnce)
{
    for (const ReplyFault f : {ReplyFault::badCheckWord, ReplyFault::notReady, ReplyFault::lost, ReplyFault::garbage}) {
        VirtualChip chip;
        Host host(chip);
        // An undisturbed command costs two frames, one to carry it and one to fetch its answer.
        // The first frame still executes here although its reply is spoiled, so three faults give
        // 3 + 1 = 4 frames and not 3 + 2.
        chip.injectReplyFault(f, 3);
        const auto r = host.command(w::kCmdFwVersion);
        ASSERT_TRUE(r) << static_cast<int>(f);
        EXPECT_EQ(r->cmd(), w::kCmdFwVersion);
        EXPECT_EQ(r->size(), 20);
        EXPECT_EQ(host.sent, 4) << "three spoiled frames, then the answer";
        EXPECT_EQ(chip.executedCount(w::kCmdFwVersion), 1u);
    }
}

TEST(Faults, DamagedCommandIsNotExecutedAndTheResendIs)
{
    VirtualChip chip;
    Host host(chip);
    chip.injectDamagedCommands(1);
    Command c;
    c.idx = 4;
    c.cmd = w::kCmdSpiSizeGet;
    host.send(c); // damaged on the way
    EXPECT_EQ(chip.executedCount(w::kCmdSpiSizeGet), 0u);
    // Replies lag by one frame. This send executes the command but its reply still echoes index 0;
    // the next send of the same frame returns index 4.
    const Reply told = host.send(c);
    EXPECT_EQ(told.errorStatus() & w::kErrMask, w::kErrSpi);
    EXPECT_EQ(told.idx(), 0) << "echoes the last executed frame, so the host resends";
    EXPECT_EQ(chip.executedCount(w::kCmdSpiSizeGet), 1u);
    EXPECT_EQ(host.send(c).idx(), 4);

    // Noise does not use up an injected damage.
    chip.injectDamagedCommands(1);
    // The idle frame leaves the damage queued for the command with index 5. The count staying at 1
    // also shows that the repeated frame with index 4 was not run again.
    host.idle();
    c.idx = 5;
    host.send(c);
    EXPECT_EQ(chip.executedCount(w::kCmdSpiSizeGet), 1u);
}

TEST(Faults, LinkAndWireGoAndComeBack)
{
    VirtualChip chip;
    Host host(chip);
    // Both bits read 1 while the link or wire is present, even though the link bit sits in the
    // error status.
    chip.setLink(false);
    chip.setWire(false);
    Reply r = host.idle();
    EXPECT_EQ(r.errorStatus() & w::kErrLink, 0);
    EXPECT_EQ(r.status() & w::kStsWire, 0);
    chip.setLink(true);
    chip.setWire(true);
    r = host.idle();
    EXPECT_EQ(r.errorStatus() & w::kErrLink, w::kErrLink);
    EXPECT_EQ(r.status() & w::kStsWire, w::kStsWire);
}

TEST(Faults, ClearedFaultsDoNothing)
{
    VirtualChip chip;
    Host host(chip);
    chip.injectReplyFault(ReplyFault::garbage, 5);
    chip.injectDamagedCommands(5);
    chip.injectErrorBits(w::kErrCmd);
    chip.injectSlowCompletion(9);
    // Everything queued above must be dropped at once: two frames is the undisturbed cost, and a
    // remaining slow completion would show in waitNotBusy().
    chip.clearFaults();
    const auto r = host.command(w::kCmdFwVersion);
    ASSERT_TRUE(r);
    EXPECT_EQ(r->errorStatus() & w::kErrMask, 0);
    EXPECT_EQ(host.sent, 2);
    EXPECT_EQ(host.waitNotBusy(), 0);
}

} // namespace

namespace {

// A transport thread runs commands while a test thread injects faults,
// flips the environment and reads the record.
TEST(Faults, ConcurrentInjectionNeverRunsACommandTwice)
{
    VirtualChip chip;
    constexpr int kCommands = 2000;
    std::atomic<int> completed{0};
    std::thread transport([&] {
        Host host(chip);
        for (int i = 0; i < kCommands; ++i) {
            if (!host.command(w::kCmdSpiSizeGet))
                ADD_FAILURE() << "command " << i << " did not get through";
            // Counted after a failed command too, otherwise the injecting loop would never reach
            // kCommands and the test would hang.
            ++completed;
        }
    });
    // One fault of each kind per few commands, so no command meets more
    // bad frames than its attempts allow.
    int injectedAt = 0;
    while (completed < kCommands) {
        // At least four commands must complete between injections. Starting from 0, an injection
        // at 4 queues notReady and one at 8 queues lost, each together with one damaged command.
        if (completed >= injectedAt + 4) {
            injectedAt = completed;
            chip.injectReplyFault(injectedAt % 8 ? ReplyFault::notReady : ReplyFault::lost);
            chip.injectDamagedCommands(1);
        }
        chip.setLink(injectedAt % 2 == 0);
        (void)chip.record();
        std::this_thread::yield();
    }
    // The join comes before the count is read and before chip leaves scope, since the transport
    // thread works on it by reference.
    transport.join();
    EXPECT_EQ(chip.executedCount(w::kCmdSpiSizeGet), static_cast<std::size_t>(kCommands));
}

} // namespace
