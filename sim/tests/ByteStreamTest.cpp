// The byte stream: pipeline, resends, framing, check words, pack size and reset.
#include "ChipHost.hpp"

#include <gmock/gmock.h>

using namespace kyt::sim;
using namespace kyt::sim::testing;

namespace {

class ByteStream : public ::testing::Test {
protected:
    // Two silent transfers end a reset here. The time of 0 does not end the silence early, so the
    // tests depend on the count alone and not on the clock.
    ChipConfig quickReset()
    {
        ChipConfig c;
        c.resetSilenceTransfers = 2;
        c.resetSilenceMs = 0;
        return c;
    }
    // Host keeps a reference to the chip, so the chip has to be declared first.
    VirtualChip chip{quickReset()};
    Host host{chip};
};

TEST_F(ByteStream, NewCommandSeesThePreviousAnswerAndItsOwnOnTheResend)
{
    // Both directions are clocked together, so the chip sends a frame prepared before this command
    // was complete. The command's own answer can only come with the next transfer.
    const Reply first = host.send(fwVersion(1));
    EXPECT_EQ(first.sync(), w::kSync);
    EXPECT_EQ(first.tail(), w::kTail);
    EXPECT_TRUE(first.good(false));
    EXPECT_EQ(first.idx(), 0) << "power-on status frame";
    EXPECT_EQ(first.cmd(), 0);

    const Reply own = host.send(fwVersion(1));
    EXPECT_EQ(own.idx(), 1);
    EXPECT_EQ(own.cmd(), w::kCmdFwVersion);
    EXPECT_EQ(own.size(), 20);

    // The next command gets the firmware answer first.
    Command poll;
    poll.idx = 2;
    const Reply stale = host.send(poll);
    EXPECT_EQ(stale.idx(), 1);
    EXPECT_EQ(stale.cmd(), w::kCmdFwVersion);
}

TEST_F(ByteStream, ResendIsAnsweredAgainButNeverExecutedTwice)
{
    Command c;
    c.idx = 7;
    c.cmd = w::kCmdSpiSizeGet;
    // This send executes the command; the two below only fetch its answer, which must be identical
    // to the last byte.
    host.send(c);
    const Reply a = host.send(c);
    const Reply b = host.send(c);
    EXPECT_EQ(a.bytes, b.bytes);
    EXPECT_EQ(a.idx(), 7);
    EXPECT_EQ(chip.executedCount(w::kCmdSpiSizeGet), 1u);

    // Noise in between does not make the resend new.
    host.idle();
    host.send(c);
    EXPECT_EQ(chip.executedCount(w::kCmdSpiSizeGet), 1u);

    // Same index, another code: a host that started over, so a new command.
    c.cmd = w::kCmdFwVersion;
    // A repeat is recognised by index and code together. Index 7 is unchanged, so the new code
    // alone makes this a new command.
    host.send(c);
    EXPECT_EQ(chip.executedCount(w::kCmdFwVersion), 1u);
}

TEST_F(ByteStream, NoiseIsAnsweredWithAFreshStatusFrameEchoingTheLastCommand)
{
    // Takes two sends, the second reply being the first with index 9. The chip records the command
    // once.
    host.checked(fwVersion(9));
    // Changed after the firmware answer was made, so a status byte copied from that answer would
    // still show the wire.
    chip.setWire(false);
    host.idle();                   // gets the firmware answer again
    const Reply status = host.idle(); // the answer to the noise
    EXPECT_EQ(status.idx(), 9);
    EXPECT_EQ(status.cmd(), w::kCmdFwVersion);
    EXPECT_EQ(status.ret(), 0);
    EXPECT_EQ(status.size(), 0);
    EXPECT_EQ(status.errorStatus(), w::kErrLink);
    EXPECT_FALSE(status.status() & w::kStsWire) << "status is that of the moment it goes out";
    EXPECT_TRUE(status.good(false));
    EXPECT_EQ(chip.record().size(), 1u);
}

TEST_F(ByteStream, PiecesOfAnyLengthMakeTheSameStream)
{
    // Each split adds up to 1024 bytes, one whole frame.
    const std::vector<std::vector<std::size_t>> splits = {
        {1024}, {1, 1023}, {7, 300, 717}, {512, 512}, {1023, 1}, {3, 3, 3, 1015},
    };
    std::vector<uint8_t> whole;
    for (const auto &split : splits) {
        // A new chip for each split gives every run the same start, so the received streams can be
        // compared from the first byte.
        VirtualChip c;
        std::vector<uint8_t> rx;
        for (uint8_t idx = 1; idx <= 2; ++idx) {
            const auto tx = buildFrame(fwVersion(idx), 1024, Check::none);
            // The second pass is the resend that fetches the answer. Two indices sent twice make
            // four frames, 4096 bytes, with two executions.
            for (int twice = 0; twice < 2; ++twice) {
                std::size_t at = 0;
                for (const std::size_t n : split) {
                    std::vector<uint8_t> part(n);
                    c.transfer(tx.data() + at, part.data(), n);
                    rx.insert(rx.end(), part.begin(), part.end());
                    at += n;
                }
            }
        }
        if (whole.empty())
            whole = rx;
        EXPECT_EQ(rx, whole) << "first piece " << split.front();
        EXPECT_EQ(c.executedCount(w::kCmdFwVersion), 2u);
    }
    // One transfer spanning two frames works too.
    VirtualChip c;
    auto tx = buildFrame(fwVersion(1), 1024, Check::none);
    // Doubling the frame repeats command 1 followed by its resend, which matches the first 2048
    // bytes of the split runs.
    tx.insert(tx.end(), tx.begin(), tx.end());
    std::vector<uint8_t> rx(2048);
    c.transfer(tx.data(), rx.data(), rx.size());
    EXPECT_EQ(rx, std::vector<uint8_t>(whole.begin(), whole.begin() + 2048));
}

TEST_F(ByteStream, SingleByteClockingFindsTheFrameBoundary)
{
    // After the second boundary the measurement clocks the rest of that frame, so the next
    // transfer starts at a frame start.
    EXPECT_EQ(measurePackSize(chip), 1024u);
    // Aligned: a whole frame now is a command.
    EXPECT_TRUE(host.checked(fwVersion(1)).has_value());
    // The first attempt returned an older frame and the second the answer. A misaligned stream
    // would have needed more attempts or failed.
    EXPECT_EQ(host.sent, 2);
}

TEST_F(ByteStream, SizeSetSwitchesAfterItsFrameAndTurnsCheckWordsOff)
{
    ASSERT_TRUE(host.switchToCrc32());

    Command set;
    set.idx = 20;
    set.cmd = w::kCmdSpiSizeSet;
    set.size = 500;
    // Sent raw as the host does: no check word of the type in force.
    host.transfer(buildFrame(set, 1024, Check::none));
    // The frame is executed although CRC-32 is in force and it carries the plain word. It still
    // has the old length of 1024 bytes; the new size holds from the next frame on.
    EXPECT_EQ(chip.dataSize(), 500);
    EXPECT_FALSE(chip.crc32());

    // A frame is the data size plus 32 bytes of overhead, so 500 gives 532. The host has to follow
    // both changes before it clocks again, or its frames no longer line up with the chip's.
    host.packSize = 532;
    host.crcOn = false;
    const Reply answer = host.idle();
    EXPECT_EQ(answer.idx(), 20) << "the size command's own answer, at the new size";
    EXPECT_EQ(answer.tail(), w::kTail);
    EXPECT_TRUE(answer.good(false));
    EXPECT_EQ(measurePackSize(chip), 532u);

    const auto size = host.command(w::kCmdSpiSizeGet);
    ASSERT_TRUE(size);
    EXPECT_EQ(size->size(), 2);
    EXPECT_EQ(w::loadLe16(size->payload()), 500);
}

TEST_F(ByteStream, SizeSetOutOfRangeIsRefused)
{
    // The accepted range is 32 to 1408, both included. The cases sit on each limit and one step
    // outside it, with the power-on size of 992 as a value that changes nothing.
    struct Case {
        uint16_t size;
        bool taken;
    } cases[] = {{0, false}, {31, false}, {32, true}, {1408, true}, {1409, false}, {0xFFFF, false}, {992, true}};
    for (const Case &c : cases) {
        VirtualChip fresh;
        Host h(fresh);
        const auto r = h.command(w::kCmdSpiSizeSet, 0, c.size);
        // After a refusal the pack size is still 1024, so the host can read the error answer.
        // After an accepted size this host goes on clocking 1024-byte frames, so its reply is left
        // unchecked and only the chip's size is compared.
        if (!c.taken) {
            ASSERT_TRUE(r) << c.size;
            EXPECT_EQ(r->errorStatus() & w::kErrMask, w::kErrCmd) << c.size;
            EXPECT_EQ(fresh.dataSize(), 992) << c.size;
        } else {
            EXPECT_EQ(fresh.dataSize(), c.size);
        }
    }
}

TEST_F(ByteStream, Crc32SwitchChecksBothDirections)
{
    Command sw;
    sw.idx = 1;
    sw.cmd = w::kCmdCrcType;
    sw.param = w::kCrcType32;
    host.send(sw);                   // with the plain check word
    EXPECT_TRUE(chip.crc32());
    host.crcOn = true;
    // The index and code are the same, so the chip takes this as a repeat despite the different
    // check word, and the switch is executed only once.
    const Reply on = host.send(sw); // the resend, now with CRC-32
    EXPECT_TRUE(on.good(true));
    EXPECT_EQ(on.status() & w::kStsCrc32, w::kCrcType32);
    EXPECT_EQ(on.idx(), 1);
    EXPECT_EQ(chip.executedCount(w::kCmdCrcType), 1u);

    // A frame with a wrong check word is not executed; its answer says so
    // and echoes the last executed frame, so the host sends it again.
    const auto bad = buildFrame(fwVersion(2), 1024, Check::wrong);
    host.transfer(bad);
    // Sent twice because the rejection, like any answer, arrives one transfer later. It names
    // index 1, the last command executed, and carries a valid CRC-32 itself.
    const Reply rejected = host.transfer(bad);
    EXPECT_EQ(rejected.idx(), 1);
    EXPECT_EQ(rejected.errorStatus() & w::kErrMask, w::kErrSpi);
    EXPECT_TRUE(rejected.good(true));
    EXPECT_EQ(chip.executedCount(w::kCmdFwVersion), 0u);
    // So is one with the plain word.
    host.transfer(buildFrame(fwVersion(2), 1024, Check::none));
    EXPECT_EQ(chip.executedCount(w::kCmdFwVersion), 0u);

    // Index 2 was never executed, so the rejected frames do not make this one a repeat.
    const auto good = host.checked(fwVersion(2));
    ASSERT_TRUE(good);
    EXPECT_EQ(good->errorStatus() & w::kErrMask, 0);
    EXPECT_EQ(chip.executedCount(w::kCmdFwVersion), 1u);
}

TEST_F(ByteStream, ResetIsSilentThenRestartsWithPowerOnDefaults)
{
    // A size and a check type other than the power-on ones make the restart visible.
    host.changeSize(600);
    ASSERT_TRUE(host.switchToCrc32());

    Command reset;
    // A fresh index, and the same counter the helpers use, so the reset is not taken for a repeat
    // of an earlier command.
    reset.idx = ++host.idx;
    reset.cmd = w::kCmdReset;
    // 600 data bytes plus 32 make 632. The plain check word is accepted for the reset even though
    // CRC-32 is in force.
    host.transfer(buildFrame(reset, 632, Check::none));
    EXPECT_TRUE(chip.silent());
    EXPECT_EQ(chip.executedCount(w::kCmdReset), 1u);

    // Two transfers match resetSilenceTransfers of the fixture; the third, below, is answered
    // again.
    for (int i = 0; i < 2; ++i) {
        const Reply r = host.idle();
        EXPECT_EQ(r.bytes, std::vector<uint8_t>(632, 0x00)) << "silent transfer " << i;
    }
    // The host returns to the defaults before the transfer that ends the silence, because the chip
    // answers that one with a 1024-byte frame and the plain word.
    host.packSize = 1024;
    host.crcOn = false;
    const Reply restarted = host.idle();
    EXPECT_FALSE(chip.silent());
    EXPECT_EQ(chip.packSize(), 1024u);
    EXPECT_FALSE(chip.crc32());
    EXPECT_TRUE(restarted.good(false));
    EXPECT_EQ(restarted.idx(), 0);
    EXPECT_EQ(restarted.cmd(), 0);
}

TEST_F(ByteStream, ResetSilenceAlsoEndsAfterItsTime)
{
    uint64_t now = 1000;
    ChipConfig config;
    // 100 transfers are never reached here, so only the clock can end the silence. The reset goes
    // out at 1000: at 1049 the chip is still silent, at 1050 the 50 ms are over and it answers.
    config.resetSilenceTransfers = 100;
    config.resetSilenceMs = 50;
    config.nowMs = [&now] { return now; };
    VirtualChip c(config);
    Host h(c);
    Command reset;
    reset.idx = 1;
    reset.cmd = w::kCmdReset;
    h.send(reset);
    now += 49;
    EXPECT_EQ(h.idle().bytes, std::vector<uint8_t>(1024, 0x00));
    now += 1;
    EXPECT_TRUE(h.idle().good(false));
}

TEST_F(ByteStream, HeldResetLineSilencesUntilReleased)
{
    ASSERT_TRUE(host.switchToCrc32());
    chip.holdReset(true);
    // Five transfers are more than the two that end a commanded reset, so a held line is not
    // released by counting.
    for (int i = 0; i < 5; ++i)
        EXPECT_EQ(host.idle().bytes, std::vector<uint8_t>(1024, 0x00));
    chip.holdReset(false);
    // The defaults are back as soon as the line is released, before any further transfer.
    EXPECT_FALSE(chip.crc32());
    const Reply r = host.idle();
    EXPECT_TRUE(r.good(false));
    EXPECT_EQ(r.idx(), 0);
}

} // namespace
