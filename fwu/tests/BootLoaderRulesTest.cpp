// The boot loader's own rules, against a host that does not follow them:
// frames built with the host's encoder, answered by the virtual chip's boot
// loader.
#include "BootProtocol.hpp"
#include "FirmwareImage.hpp"
#include "kyt/sim/VirtualBootLoader.hpp"

#include <gtest/gtest.h>

#include <vector>

using namespace kyt::fwu;
using proto::Op;
using proto::Status;
using BootOp = kyt::sim::VirtualBootLoader::Op;

namespace {

// Clock swaps the same number of bytes in both directions, so the reply that comes in with a
// request cannot answer that request yet. Send therefore adds a poll and returns the poll's reply,
// while SendRaw hands back the early one and lets the test choose the sequence number.
class BootLoaderRules : public ::testing::Test {
protected:
    void SetUp() override { boot.start(); }

    // Sends one request and then a poll; the reply to the request.
    proto::Reply Send(Op op, uint32_t offset = 0, std::vector<uint8_t> payload = {})
    {
        SendRaw(op, ++seq, offset, payload);
        return Poll();
    }
    proto::Reply SendRaw(Op op, uint8_t s, uint32_t offset, const std::vector<uint8_t> &payload)
    {
        // The extra kReplySize bytes cover the max below: a request shorter than a reply is padded
        // with zeros so that a whole reply is clocked in.
        std::vector<uint8_t> tx(proto::kRequestOverhead + payload.size() + proto::kReplySize);
        const std::size_t n = proto::encodeRequest(tx, op, s, offset, payload);
        return Clock(tx, std::max(n, proto::kReplySize));
    }
    proto::Reply Poll()
    {
        std::vector<uint8_t> tx(64);
        const std::size_t n = proto::encodeRequest(tx, Op::poll, 0, 0, {});
        return Clock(tx, std::max(n, proto::kReplySize));
    }
    proto::Reply Clock(const std::vector<uint8_t> &tx, std::size_t n)
    {
        std::vector<uint8_t> rx(n);
        boot.transfer(tx.data(), rx.data(), n);
        proto::Reply r;
        EXPECT_TRUE(proto::decodeReply(rx, r));
        return r;
    }
    // Erase, polled until done.
    void Erase()
    {
        // Polls for as long as the erase reports running, with no limit of its own. The ASSERT
        // below leaves only this helper, not the test that called it.
        proto::Reply r = Send(Op::erase);
        while (r.status == Status::running)
            r = Poll();
        ASSERT_EQ(r.status, Status::ok);
    }

    kyt::sim::VirtualBootLoader boot;
    uint8_t seq = 0;
};

TEST_F(BootLoaderRules, StepsOutOfOrderAreRefused)
{
    // 3000 body bytes and a 32-byte header make 3032, or 0x0BD8, the length in the verify that
    // passes. The failing verify names 0x0BB8, which is 3000, when only 2000 bytes are written.
    const std::vector<uint8_t> image = buildImage(std::vector<uint8_t>(3000, 0x5A), 0x00030001, 0x31);
    EXPECT_EQ(Send(Op::write, 0, {1, 2, 3}).status, Status::refused) << "no erase yet";
    EXPECT_EQ(Send(Op::switchSlot).status, Status::refused) << "nothing verified";

    Erase();
    // Three bytes from offset 524286 end one byte past the 524288-byte slot.
    EXPECT_EQ(Send(Op::write, 512 * 1024 - 2, {1, 2, 3}).status, Status::refused) << "past the slot";
    EXPECT_EQ(Send(Op::write, 0, std::vector<uint8_t>(4097, 0)).status, Status::refused) << "above the buffer";
    EXPECT_EQ(Send(Op::write, 0, std::vector<uint8_t>(image.begin(), image.begin() + 2000)).status, Status::ok);
    EXPECT_EQ(Send(Op::verify, 0, {0xB8, 0x0B, 0, 0}).status, Status::verifyFailed) << "half an image";
    EXPECT_EQ(Send(Op::write, 2000, std::vector<uint8_t>(image.begin() + 2000, image.end())).status, Status::ok);
    EXPECT_EQ(Send(Op::verify, 0, {0xD8, 0x0B, 0, 0}).status, Status::ok);
    // The write itself is accepted, but it cancels the verify before it, so the switch needs a new
    // one.
    EXPECT_EQ(Send(Op::write, 100, {0x00}).status, Status::ok);
    EXPECT_EQ(Send(Op::switchSlot).status, Status::refused) << "written after the verify";
    EXPECT_EQ(boot.activeSlot(), 0u);
}

TEST_F(BootLoaderRules, ResendsAreAnsweredNotExecuted)
{
    Erase();
    ASSERT_EQ(Send(Op::write, 0, {0xF0}).status, Status::ok);
    const uint8_t written = seq;
    SendRaw(Op::write, written, 0, {0xF0});
    const proto::Reply again = Poll();
    EXPECT_EQ(again.seq, written);
    EXPECT_EQ(again.status, Status::ok);
    EXPECT_EQ(boot.executedCount(BootOp::write), 1u);

    // Same sequence number, other bytes: a new request after all.
    SendRaw(Op::write, written, 0, {0x0F});
    // A resend is known by its sequence number and its content together. The second write leaves
    // 0xF0 & 0x0F = 0x00 in the flash.
    EXPECT_EQ(boot.executedCount(BootOp::write), 2u);
    EXPECT_EQ(boot.slot(1)[0], 0x00) << "flash only clears bits";
}

TEST_F(BootLoaderRules, NothingIsTakenWhileAnEraseRuns)
{
    // SendRaw leaves out the poll, so the erase's own reply is still to come and arrives with the
    // write below.
    SendRaw(Op::erase, ++seq, 0, {});
    const proto::Reply whileErasing = SendRaw(Op::write, ++seq, 0, {1});
    EXPECT_EQ(whileErasing.status, Status::running);
    EXPECT_EQ(Poll().status, Status::busy) << "the write was not taken";
    EXPECT_EQ(boot.executedCount(BootOp::write), 0u);

    // One damaged frame hits the info request only; the poll that follows arrives whole and
    // fetches the badCheck.
    boot.injectDamagedFrames(1);
    EXPECT_EQ(Send(Op::info).status, Status::badCheck);
    EXPECT_EQ(boot.executedCount(BootOp::info), 0u);
}

} // namespace
