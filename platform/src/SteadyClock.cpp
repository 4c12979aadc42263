/*
 * Implements the default clock on the standard steady clock, so changes to the system's date and
 * time do not disturb waits or ticks.
 */
#include "Registry.hpp"

#include <chrono>
#include <thread>

namespace kyt::platform {
namespace {

class SteadyClock final : public Clock {
public:
    void busyWaitUs(uint32_t us) override
    {
        const auto start = std::chrono::steady_clock::now();
        const auto wait = std::chrono::microseconds(us);
        // Compares elapsed time rather than a deadline; a wait of 0 ends at the first check.
        while (std::chrono::steady_clock::now() - start < wait) {
        }
    }

    void sleepMs(uint32_t ms) override { std::this_thread::sleep_for(std::chrono::milliseconds(ms)); }

    uint64_t tickMs() override
    {
        // The epoch is arbitrary, so only differences between two ticks mean anything.
        const auto now = std::chrono::steady_clock::now().time_since_epoch();
        return static_cast<uint64_t>(std::chrono::duration_cast<std::chrono::milliseconds>(now).count());
    }
};

} // namespace

Clock &steadyClock()
{
    static SteadyClock instance;
    return instance;
}

} // namespace kyt::platform
