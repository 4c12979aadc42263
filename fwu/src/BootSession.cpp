/*
 * Drives the boot loader over a link whose replies arrive one transfer late. Each operation queues
 * its requests and hands them to run, which sends one frame per transfer, matches the incoming
 * reply to the frame before it by op and sequence number, and then finishes, resends, polls or
 * gives up. All operations share the two buffers and the sequence counter, so a session can run
 * only one at a time.
 */
#include "BootSession.hpp"

#include "KytPlatformSeams.hpp"
#include "kyt/common/ByteOrder.hpp"

#include <algorithm>
#include <array>
#include <cstring>
#include <optional>

namespace kyt::fwu {

using proto::Op;
using proto::Reply;
using proto::Status;

// rx_ takes its size from tx_, so tx_ must stay declared first.
BootSession::BootSession(BootLink &link)
    : link_(link), tx_(std::max(link.maxTransfer(), proto::kReplySize)), rx_(tx_.size())
{
}

std::size_t BootSession::linkPayload() const
{
    // A fixed transfer of 1024 bytes leaves 1008 for payload once the 12-byte head and 4-byte
    // check word are taken off.
    const std::size_t frame = link_.fixedTransfer() ? link_.fixedTransfer() : link_.maxTransfer();
    return frame > proto::kRequestOverhead ? frame - proto::kRequestOverhead : 0;
}

BootSession::Request BootSession::make(Op op, uint32_t offset, std::span<const uint8_t> payload)
{
    // Sequence numbers only tell a request from the one before; 0 is the polls'.
    if (++seq_ == 0)
        seq_ = 1;
    return Request{op, seq_, offset, payload, 0};
}

bool BootSession::transfer(const Request &request)
{
    const std::size_t length = proto::encodeRequest(tx_, request.op, request.seq, request.offset, request.payload);
    const std::size_t fixed = link_.fixedTransfer();
    // On a link of any length a bare 16-byte request still clocks 20 bytes, because the previous
    // reply comes in during the same transfer.
    const std::size_t clocked = fixed ? fixed : std::max(length, proto::kReplySize);
    // Clears what an earlier, longer frame left behind. The request must not exceed the fixed
    // size; for writes, linkPayload gives that limit.
    if (fixed)
        std::memset(tx_.data() + length, 0, fixed - length);
    return link_.exchange(tx_.data(), rx_.data(), clocked);
}

Outcome BootSession::run(std::deque<Request> &pending, const Done &done)
{
    const Request poll{};
    std::optional<Request> sent;    // the request of the previous transfer, reply due now
    std::optional<Request> running; // taken, still running
    unsigned polls = 0;
    for (;;) {
        // Once the queue is empty, one more poll fetches the reply to the last request. While an
        // operation runs, polls hold the queue back.
        const bool polling = running.has_value() || (pending.empty() && sent.has_value());
        if (!polling && pending.empty())
            return Outcome::ok;
        Request next = poll;
        if (!polling) {
            next = pending.front();
            pending.pop_front();
        }
        Reply reply;
        const bool answered = transfer(next) && proto::decodeReply(rx_, reply);

        if (sent) {
            Request &r = *sent;
            const bool mine = answered && reply.op == r.op && reply.seq == r.seq;
            // A failed transfer or a reply to some other frame is treated as damage, so the
            // request goes out again.
            const Status status = mine ? reply.status : Status::badCheck;
            switch (status) {
            case Status::ok:
                done(r, reply);
                break;
            case Status::running:
                // The following request may already have gone out in this transfer; its own reply
                // is judged in the next round, where busy puts it back in the queue.
                running = r;
                polls = 0;
                break;
            case Status::busy:
            case Status::badCheck:
            case Status::noFrame:
                if (++r.attempts >= kMaxAttempts)
                    return Outcome::noAnswer;
                // Goes back to the front with its sequence number and attempt count unchanged,
                // ahead of blocks not yet sent.
                pending.push_front(r);
                break;
            case Status::refused:
            case Status::verifyFailed:
            default:
                return Outcome::refused;
            }
        } else if (polling && running) {
            Request &r = *running;
            // A poll is answered with the op and sequence number of the running request, not with
            // those of the poll.
            const bool mine = answered && reply.op == r.op && reply.seq == r.seq;
            if (!mine) {
                if (++r.attempts >= kMaxAttempts)
                    return Outcome::noAnswer;
            } else if (reply.status == Status::ok) {
                done(r, reply);
                running.reset();
            } else if (reply.status == Status::running) {
                if (++polls >= kMaxPolls)
                    return Outcome::noAnswer;
                platform::clock().sleepMs(kPollIntervalMs);
            } else {
                return Outcome::refused;
            }
        }
        if (polling)
            sent.reset();
        else
            sent = next;
    }
}

Outcome BootSession::single(Op op, std::span<const uint8_t> payload, Reply *reply)
{
    std::deque<Request> pending{make(op, 0, payload)};
    return run(pending, [reply](const Request &, const Reply &r) {
        if (reply)
            *reply = r;
    });
}

Outcome BootSession::info(BootInfo &info)
{
    Reply r;
    const Outcome o = single(Op::info, {}, &r);
    if (o != Outcome::ok)
        return o;
    info.slotSize = r.value[0];
    // One word packs three fields: 0x01010400 gives a maximum payload of 1024, protocol 1 and
    // active slot 1.
    info.maxPayload = static_cast<uint16_t>(r.value[1]);
    info.protocol = static_cast<uint8_t>(r.value[1] >> 16);
    info.activeSlot = static_cast<uint8_t>(r.value[1] >> 24);
    info.activeVersion = r.value[2];
    return Outcome::ok;
}

Outcome BootSession::erase() { return single(Op::erase, {}, nullptr); }

Outcome BootSession::write(std::span<const uint8_t> image, std::size_t blockSize,
                           const std::function<void(std::size_t)> &written)
{
    // A step of 0 would keep the loop below from ever ending.
    if (blockSize == 0)
        return Outcome::refused;
    std::deque<Request> pending;
    // 2500 bytes in blocks of 1008 give offsets 0, 1008 and 2016, the last with 484 bytes.
    // Requests only point into image, which must stay alive until run returns.
    for (std::size_t at = 0; at < image.size(); at += blockSize)
        pending.push_back(
            make(Op::write, static_cast<uint32_t>(at), image.subspan(at, std::min(blockSize, image.size() - at))));
    std::size_t done = 0;
    return run(pending, [&](const Request &r, const Reply &) {
        done += r.payload.size();
        written(done);
    });
}

Outcome BootSession::verify(uint32_t imageLength)
{
    // The request refers to this array without copying it; single returns only after the last
    // resend, so a local is enough.
    std::array<uint8_t, 4> length{};
    storeLe32(length.data(), imageLength);
    return single(Op::verify, length, nullptr);
}

Outcome BootSession::switchSlot() { return single(Op::switchSlot, {}, nullptr); }

} // namespace kyt::fwu
