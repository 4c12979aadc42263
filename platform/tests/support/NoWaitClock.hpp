// A clock that never waits and keeps nothing: for end-to-end tests and
// benchmarks that run many frames, where the pauses would only cost time.
// Each tick read moves time on by a millisecond, so time-outs still end.
#pragma once

#include "KytPlatformSeams.hpp"

namespace kyt::testing {

class NoWaitClock final : public platform::Clock {
public:
    void busyWaitUs(uint32_t) override {}
    void sleepMs(uint32_t) override {}
    uint64_t tickMs() override { return ++ticks_; }

private:
    uint64_t ticks_ = 0;
};

} // namespace kyt::testing
