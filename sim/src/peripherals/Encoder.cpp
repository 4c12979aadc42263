// The incremental encoder counter, fed by a simulated shaft that turns at a
// steady rate of the injected clock and by the test's steps.
#include "Units.hpp"
#include "SteadyClock.hpp"


namespace kyt::sim::peripherals {

namespace {

enum Enc : uint8_t { kClose = 0x00, kOpen = 0x04, kStart = 0x05, kStop = 0x06, kCount = 0x15 };
enum Mode : uint8_t { k4X = 0, k2X = 1, k1X = 2, kPulse = 3 };

constexpr uint32_t kModeShift = 8; // the open word carries the mode in its second byte

} // namespace

Encoder::Encoder(std::function<uint64_t()> nowMs, uint32_t linesPerMs)
    : nowMs_(nowMs ? std::move(nowMs) : steadyMs), linesPerMs_(linesPerMs)
{
}

void Encoder::reset() { state_ = EncoderState{}; }

uint32_t Encoder::countsPerLine() const
{
    switch (state_.mode) {
    case k4X: return 4;
    case k2X: return 2;
    default: return 1; // 1X and pulse counting
    }
}

void Encoder::catchUp()
{
    const uint64_t now = nowMs_();
    if (state_.running && now > lastMs_) {
        const uint64_t counts = (now - lastMs_) * linesPerMs_ * countsPerLine();
        state_.count += static_cast<uint32_t>(counts); // the counter wraps
    }
    lastMs_ = now;
}

EncoderState Encoder::state()
{
    catchUp();
    return state_;
}

void Encoder::step(int32_t lines)
{
    catchUp();
    if (state_.running)
        state_.count += static_cast<uint32_t>(lines) * countsPerLine();
}

void Encoder::command(CommandContext &c)
{
    const Request &r = c.request();
    switch (r.param) {
    case kOpen: {
        const std::optional<uint32_t> word = payloadWord(r, 0);
        const uint32_t mode = word ? *word >> kModeShift : 0;
        if (!word || (*word & ~(0xFFu << kModeShift)) || mode > kPulse)
            return refuse(c);
        state_ = EncoderState{};
        state_.open = true;
        state_.mode = static_cast<uint8_t>(mode);
        return;
    }
    case kClose:
        state_.open = false;
        state_.running = false;
        return;
    default:
        break;
    }
    if (!state_.open)
        return refuse(c);
    switch (r.param) {
    case kStart:
        catchUp();
        state_.running = true;
        return;
    case kStop:
        catchUp();
        state_.running = false;
        return;
    case kCount:
        catchUp();
        return replyValue(c, state_.count, 4);
    default:
        return refuse(c);
    }
}

} // namespace kyt::sim::peripherals
