// Time on Windows: the performance counter for waits under a millisecond,
// Sleep for longer ones, GetTickCount for the poll limits.
#include "Registry.hpp"

#include <windows.h>

#include <atomic>

namespace kyt::platform {
namespace {

class Win32Clock final : public Clock {
public:
    void busyWaitUs(uint32_t us) override
    {
        LARGE_INTEGER frequency{};
        if (!::QueryPerformanceFrequency(&frequency) || frequency.QuadPart <= 0) {
            ::Sleep(us / 1000);
            return;
        }
        const int64_t ticks = static_cast<int64_t>(us) * frequency.QuadPart / 1'000'000;
        LARGE_INTEGER start{};
        ::QueryPerformanceCounter(&start);
        LARGE_INTEGER now{};
        do {
            ::QueryPerformanceCounter(&now);
        } while (now.QuadPart - start.QuadPart < ticks);
    }

    void sleepMs(uint32_t ms) override { ::Sleep(ms); }

    // GetTickCount wraps after 49.7 days; the wraps are counted so that a
    // poll limit spanning one is not taken for an elapsed limit.
    uint64_t tickMs() override
    {
        const uint32_t now = ::GetTickCount();
        uint64_t seen = last_.load(std::memory_order_relaxed);
        for (;;) {
            uint64_t next = (seen & ~uint64_t{0xFFFFFFFF}) | now;
            if (next < seen) {
                // A small step back is another thread's newer reading.
                if (seen - next < 0x80000000u)
                    return seen;
                next += uint64_t{1} << 32;
            }
            if (last_.compare_exchange_weak(seen, next, std::memory_order_relaxed))
                return next;
        }
    }

private:
    std::atomic<uint64_t> last_{0};
};

} // namespace

Clock &steadyClock()
{
    static Win32Clock instance;
    return instance;
}

} // namespace kyt::platform
