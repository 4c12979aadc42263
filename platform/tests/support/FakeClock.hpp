// A clock that records what was asked of it and never waits.
#pragma once

#include "KytPlatformSeams.hpp"

#include <vector>

namespace kyt::testing {

class FakeClock final : public platform::Clock {
public:
    FakeClock() { previous_ = platform::installClock(this); }
    ~FakeClock() override { platform::installClock(previous_); }
    FakeClock(const FakeClock &) = delete;
    FakeClock &operator=(const FakeClock &) = delete;

    void busyWaitUs(uint32_t us) override
    {
        busyUs.push_back(us);
        nowUs += us;
    }
    void sleepMs(uint32_t ms) override
    {
        sleptMs.push_back(ms);
        nowUs += uint64_t{ms} * 1000;
    }
    uint64_t tickMs() override
    {
        nowUs += tickStepUs;
        return nowUs / 1000;
    }

    std::vector<uint32_t> busyUs;
    std::vector<uint32_t> sleptMs;
    uint64_t nowUs = 0;
    uint64_t tickStepUs = 0; // time that passes on each tick read

private:
    platform::Clock *previous_ = nullptr;
};

} // namespace kyt::testing
