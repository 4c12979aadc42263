/*
 * Models one slave's clock unit: the constructor derives an oscillator error and wire delays from
 * a seed, and step() moves the clock error on by 1 ms, freely or under a PI controller.
 * sync0Running() and opError() judge register values that others fill in. jitter() advances the
 * noise state, so the order of its calls decides the values.
 */
#include "DcUnit.hpp"

#include <algorithm>
#include <cmath>

namespace kyt::sim::network {

namespace {

// A critically damped loop settling in about a second: from a few
// microseconds to below 100 ns.
constexpr double kOmega = 0.007;
constexpr double kProportional = 2 * kOmega;
constexpr double kIntegral = kOmega * kOmega;

uint64_t mixed(uint64_t x)
{
    x += 0x9E3779B97F4A7C15ull;
    x = (x ^ (x >> 30)) * 0xBF58476D1CE4E5B9ull;
    x = (x ^ (x >> 27)) * 0x94D049BB133111EBull;
    return x ^ (x >> 31);
}

double unit(uint64_t x) { return static_cast<double>(x >> 11) / 9007199254740992.0; } // [0, 1)

} // namespace

// An xorshift state of zero would stay zero for good, hence the | 1.
DcUnit::DcUnit(const DcDescription &description, uint64_t seed) : desc(description), noise(mixed(seed) | 1)
{
    // Quartz oscillators as they come: within about +-40 ppm.
    naturalPpm = (unit(mixed(seed + 1)) * 2 - 1) * 40.0;
    processingNs = 240 + static_cast<uint32_t>(mixed(seed + 2) % 60);
    forwardNs = 90 + static_cast<uint32_t>(mixed(seed + 3) % 30);
    cableNs = 5 * (1 + static_cast<uint32_t>(mixed(seed + 4) % 20)); // 1 to 20 m
}

bool DcUnit::cycleSupported(uint32_t cycleNs) const
{
    return cycleNs >= desc.minCycleNs && cycleNs <= dc::kMaxCycleNs && cycleNs % 1000 == 0;
}

bool DcUnit::sync0Running() const
{
    return running && !sync0Stopped && (activation & 0x03) == 0x03 && cycleSupported(sync0Cycle);
}

uint16_t DcUnit::opError() const
{
    if (!asksForSync0())
        return 0;
    return sync0Running() ? 0 : dc::kInvalidSyncConfig;
}

double DcUnit::jitter()
{
    noise ^= noise << 13;
    noise ^= noise >> 7;
    noise ^= noise << 17;
    return unit(noise) * 2 - 1;
}

void DcUnit::step(double rate)
{
    if (!loop) {
        differenceNs += rate;
        return;
    }
    // At rest correctionNs cancels the rate: for a rate of 30, integralNs settles near -30. The
    // clamps keep the integral from winding up; beyond 500 ppm the difference keeps growing.
    differenceNs += rate + correctionNs + jitter();
    integralNs = std::clamp(integralNs - kIntegral * differenceNs, -dc::kLoopRangePpm, dc::kLoopRangePpm);
    correctionNs = std::clamp(integralNs - kProportional * differenceNs, -dc::kLoopRangePpm, dc::kLoopRangePpm);
    measuredNs = differenceNs + 3 * jitter();
    compared = true;
}

} // namespace kyt::sim::network
