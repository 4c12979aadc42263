/*
 * Turns each incoming frame into a pending answer and writes that answer into a later outgoing
 * frame. receive() sorts noise, damaged frames and resends from new commands, and execute() runs
 * the handler and fills last_. pending_ points at either last_ or status_, and compose() reads it
 * together with the environment when the next frame starts. Asynchronous work advances by status
 * polls, not by time: each executed poll lowers busyPolls_ until the stored completion runs.
 */
#include "FrameEngine.hpp"

#include "kyt/common/Crc32.hpp"

#include <algorithm>
#include <cstring>

namespace kyt::sim {

using namespace wire;

FrameEngine::FrameEngine(const ChipConfig &config)
    : firmware_(config.firmware), startupBusyPolls_(config.startupBusyPolls), record_(config.recordCapacity)
{
    powerOn();
}

void FrameEngine::powerOn()
{
    dataSize_ = kDefaultDataSize;
    crc32_ = false;
    last_ = Answer{};
    status_ = Answer{};
    pending_ = &status_;
    haveLast_ = false;
    nextDataSize_.reset();
    restartRequested_ = false;
    busyPolls_ = startupBusyPolls_;
    // Start-up counts as busy work without a completion. The flag tells it apart from a command's
    // own work, so skipNetworkInit() cancels only the start-up phase.
    startupInit_ = busyPolls_ > 0;
    netInitSkipped_ = false;
    completion_ = {};
    asyncBase_ = {};
    outcome_ = {};
}

Request FrameEngine::parse(std::span<const uint8_t> frame) const
{
    const uint8_t *p = frame.data();
    Request r;
    r.idx = p[cmd::kIdx];
    r.cmd = p[cmd::kCode];
    r.param = p[cmd::kParam];
    r.ctrl = p[cmd::kCtrl];
    std::copy_n(p + cmd::kData0, 4, r.data.begin());
    r.reserve = loadLe16(p + cmd::kReserve);
    r.size = loadLe16(p + cmd::kSize);
    // The view spans dataSize_ bytes whatever the size field claims. It points into the caller's
    // frame and must not outlive it.
    r.payload = frame.subspan(kHeadSize, dataSize_);
    return r;
}

bool FrameEngine::checkWordAccepted(std::span<const uint8_t> frame, uint8_t code) const
{
    // The host sends these two raw, with whatever check word its buffer holds.
    if (!crc32_ || code == kCmdSpiSizeSet || code == kCmdReset)
        return true;
    // The check word and the tail are left out: a default frame of 1024 bytes is covered up to
    // byte 1016, where the check word starts.
    const std::size_t covered = frame.size() - 8;
    return loadLe32(frame.data() + covered) == kyt::crc32(frame.data(), covered);
}

void FrameEngine::receive(std::span<const uint8_t> frame)
{
    const std::size_t n = frame.size();
    if (loadLe32(frame.data()) != kSync || loadLe32(frame.data() + n - 4) != kTail) {
        answerWithStatus(0);
        return;
    }
    const Request request = parse(frame);
    // The planned damage is asked for first, so it is used up even by a frame whose check word is
    // wrong anyway.
    if (faults_.takeDamagedCommand() || !checkWordAccepted(frame, request.cmd)) {
        answerWithStatus(kErrSpi);
        return;
    }
    // Same index and code as the last executed command means a resend: the stored answer goes out
    // again and the handler does not run twice. This holds for status polls too, so a host that
    // repeats the index does not advance the countdown. haveLast_ keeps a first command with index
    // 0 and code 0 from matching the zeroed last_.
    if (haveLast_ && request.idx == last_.idx && request.cmd == last_.cmd) {
        pending_ = &last_;
        return;
    }
    execute(request);
}

void FrameEngine::execute(const Request &request)
{
    const CommandRegistry::Entry *entry = registry_.find(request.cmd);
    const bool poll = entry && entry->kind == CommandKind::statusPoll;

    // The handler writes straight into last_, so clearing it first keeps bytes of an earlier reply
    // out of a shorter one.
    last_.payload.fill(0);
    CommandContext ctx(request, std::span<uint8_t>(last_.payload.data(), dataSize_), *this);
    if (entry)
        entry->handler(ctx);
    else
        ctx.fail(kErrCmd);
    AsyncOutcome outcome{ctx.ret(), ctx.errorBits()};
    // Status polls leave the planned faults for the next command that does work.
    if (!poll) {
        outcome.errorBits |= faults_.takeErrorBits();
        if (const auto slow = faults_.takeSlowCompletion())
            ctx.runAsync(*slow, ctx.takeCompletion());
        // Work that needs no polls is done before the answer goes out.
        if (ctx.busyPolls() == 0)
            if (AsyncCompletion done = ctx.takeCompletion())
                done(outcome);
    }

    last_.idx = request.idx;
    last_.cmd = request.cmd;
    last_.ret = outcome.ret;
    last_.errorBits = outcome.errorBits;
    last_.size = ctx.replySize();
    haveLast_ = true;
    pending_ = &last_;

    // A poll must not replace the outcome that it and later polls report.
    if (!poll) {
        outcome_ = outcome;
        // A new asynchronous command replaces one still running; a command
        // without one leaves the running one counting.
        if (ctx.busyPolls() > 0) {
            busyPolls_ = ctx.busyPolls();
            completion_ = ctx.takeCompletion();
            // A later command without asynchronous work may overwrite outcome_ while this one
            // still counts, so its own starting outcome is kept for finishAsync().
            asyncBase_ = outcome;
            startupInit_ = false;
        }
    }

    if (ExecutedCommand *e = record_.next()) {
        e->idx = request.idx;
        e->cmd = request.cmd;
        e->param = request.param;
        e->ctrl = request.ctrl;
        e->data = request.data;
        e->reserve = request.reserve;
        e->size = request.size;
        const auto body = request.body();
        e->payload.assign(body.begin(), body.end());
    }

    // The new size waits until here because the request and the handler's context were built on
    // the old one. A real change, such as 992 to 1408, also turns CRC-32 off and makes the next
    // frame 1440 bytes; setting the current size again leaves CRC-32 as it is.
    if (nextDataSize_) {
        if (*nextDataSize_ != dataSize_) {
            dataSize_ = *nextDataSize_;
            crc32_ = false;
        }
        nextDataSize_.reset();
    }
}

void FrameEngine::answerWithStatus(uint8_t errorBits)
{
    // Echoes the index and code of the last executed command, while return value, size and payload
    // stay zero.
    status_.idx = last_.idx;
    status_.cmd = last_.cmd;
    status_.errorBits = errorBits;
    pending_ = &status_;
}

ChipEnvironment FrameEngine::reportedEnvironment() const
{
    // The provider works on a copy, so its changes reach this report but not environment_.
    ChipEnvironment e = environment_;
    if (statusProvider_)
        statusProvider_(e);
    return e;
}

uint8_t FrameEngine::statusByte(const ChipEnvironment &e) const
{
    uint8_t s = crc32_ ? kCrcType32 : kCrcTypeNone;
    s |= e.dcStable ? kStsDcStable : 0;
    s |= e.wire ? kStsWire : 0;
    s |= e.netUp ? kStsNetUp : 0;
    s |= e.replyNotEvaluated ? kStsNoEval : 0;
    s |= e.slavesAlive ? kStsSlavesAlive : 0;
    s |= busyPolls_ > 0 ? kStsBusy : 0;
    return s;
}

void FrameEngine::compose(std::span<uint8_t> out)
{
    const std::optional<ReplyFault> fault = faults_.takeReplyFault();
    // Leaving the buffer untouched clocks out the bytes it already held.
    if (fault == ReplyFault::lost)
        return;
    if (fault == ReplyFault::garbage) {
        // The generator starts from a fixed seed that powerOn() does not reset, so the same
        // sequence of faults gives the same bytes in each run.
        for (uint8_t &b : out) {
            garbageSeed_ = garbageSeed_ * 1664525u + 1013904223u;
            b = static_cast<uint8_t>(garbageSeed_ >> 24);
        }
        return;
    }

    const Answer &a = *pending_;
    const ChipEnvironment e = reportedEnvironment();
    uint8_t *p = out.data();
    const std::size_t n = out.size();
    storeLe32(p, kSync);
    p[ret::kCrcErrCnt] = e.crcErrCnt;
    p[ret::kWkcErrCnt] = e.wkcErrCnt;
    p[ret::kTxFifoCnt] = e.txFifoCnt;
    p[ret::kRxFifoCnt] = e.rxFifoCnt;
    p[ret::kEcState] = e.ecState;
    p[ret::kErrorStatus] = static_cast<uint8_t>(a.errorBits | (e.link ? kErrLink : 0));
    p[ret::kStatus] = statusByte(e);
    p[ret::kIdx] = a.idx;
    p[ret::kCode] = a.cmd;
    p[ret::kReturn] = a.ret;
    storeLe16(p + ret::kSize, a.size);
    std::memset(p + 16, 0, 8);
    std::memcpy(p + kHeadSize, a.payload.data(), dataSize_);
    storeLe32(p + n - 4, kTail);

    // Check word faults come last and leave header and payload intact. With CRC-32 off,
    // badCheckWord turns 0x12345678 into 0x12CB5678.
    uint32_t check = crc32_ ? kyt::crc32(p, n - 8) : kCheckNone;
    if (fault == ReplyFault::badCheckWord)
        check ^= 0x00FF0000u;
    else if (fault == ReplyFault::notReady)
        check = kCheckNotReady;
    storeLe32(p + n - 8, check);
}

bool FrameEngine::changeDataSize(uint16_t dataSize)
{
    if (dataSize < kMinDataSize || dataSize > kMaxDataSize)
        return false;
    nextDataSize_ = dataSize;
    return true;
}

std::optional<AsyncOutcome> FrameEngine::pollAsync()
{
    // With busyPolls_ at 2, the first poll leaves 1 and gets nothing; the second reaches 0, runs
    // the completion and gets the final outcome.
    if (busyPolls_ > 0) {
        if (--busyPolls_ > 0)
            return std::nullopt;
        finishAsync();
    }
    return outcome_;
}

void FrameEngine::finishAsync()
{
    outcome_ = asyncBase_;
    startupInit_ = false;
    // The completion is moved out before the call, so it can run only once.
    if (AsyncCompletion done = std::exchange(completion_, AsyncCompletion{}))
        done(outcome_);
}

void FrameEngine::clearAsyncBusy()
{
    // The dropped command's completion does not run, and polls go on reporting the outcome_ stored
    // so far.
    busyPolls_ = 0;
    completion_ = {};
    startupInit_ = false;
}

void FrameEngine::skipNetworkInit()
{
    netInitSkipped_ = true;
    if (startupInit_) {
        busyPolls_ = 0;
        startupInit_ = false;
    }
}

} // namespace kyt::sim
