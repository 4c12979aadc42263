#pragma once

#include <chrono>
#include <cstdint>

namespace kyt::sim {

// Milliseconds of the monotonic clock: the chip's and the encoder's time
// when a test injects none.
inline uint64_t steadyMs()
{
    return static_cast<uint64_t>(
        std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now().time_since_epoch())
            .count());
}

} // namespace kyt::sim
