// The PCIe link clocking the library's frames into a virtual chip, with a
// bridge that can go silent: a silent transfer fails as a timed-out poll
// does (result 0, receive buffer untouched) and reaches no chip.
#pragma once

#include "KytPlatformSeams.hpp"
#include "kyt/sim/VirtualChip.hpp"

#include <cstdint>

namespace kyt::stress {

class ChipBridge final : public platform::PcieLink {
public:
    explicit ChipBridge(sim::VirtualChip &chip) : chip_(chip) { previous_ = platform::installPcieLink(this); }
    ~ChipBridge() override { platform::installPcieLink(previous_); }
    ChipBridge(const ChipBridge &) = delete;
    ChipBridge &operator=(const ChipBridge &) = delete;

    // The next n transfers go nowhere.
    void silence(uint32_t transfers) { silent_ = transfers; }
    bool silent() const { return silent_ > 0; }
    uint64_t transfers() const { return transfers_; }

    int32_t open(uint32_t) override { return 1; }
    void close() override {}
    int32_t exchange(const uint8_t *tx, uint8_t *rx, uint32_t length) override
    {
        ++transfers_;
        if (silent_ > 0) {
            --silent_;
            return 0;
        }
        chip_.transfer(tx, rx, length);
        return 1;
    }
    int32_t gpioGet(platform::GpioWord, uint32_t &) override { return -1; }
    int32_t gpioSet(platform::GpioWord, uint32_t) override { return -1; }

private:
    sim::VirtualChip &chip_;
    platform::PcieLink *previous_ = nullptr;
    uint32_t silent_ = 0;
    uint64_t transfers_ = 0;
};

// Waits cost nothing but are added up, so a test can bound the time a call
// would have taken.
class CountingClock final : public platform::Clock {
public:
    CountingClock() { previous_ = platform::installClock(this); }
    ~CountingClock() override { platform::installClock(previous_); }
    CountingClock(const CountingClock &) = delete;
    CountingClock &operator=(const CountingClock &) = delete;

    void busyWaitUs(uint32_t us) override { waitedUs_ += us; }
    void sleepMs(uint32_t ms) override { waitedUs_ += uint64_t{ms} * 1000; }
    uint64_t tickMs() override { return ++ticks_; }
    uint64_t waitedUs() const { return waitedUs_; }

private:
    platform::Clock *previous_ = nullptr;
    uint64_t waitedUs_ = 0;
    uint64_t ticks_ = 0;
};

} // namespace kyt::stress
