// The distributed-clock unit of one virtual slave: its oscillator, the
// registers 0x0900-0x09A7 a master reads and writes, SYNC0 and the time
// control loop that follows the reference clock. The network's clocks
// (DistributedClocks.hpp) advance it; the slave asks it whether OP may be
// entered. Times are nanoseconds.
#pragma once

#include "kyt/sim/NetworkDescription.hpp"

#include <array>
#include <cstdint>
#include <optional>

namespace kyt::sim::network {

namespace dc {
// Registers.
inline constexpr uint16_t kFeatures = 0x0008; // bit 2 DC available, bit 3 64-bit DC
inline constexpr uint16_t kReceiveTimes = 0x0900;
inline constexpr uint16_t kSystemTime = 0x0910;
inline constexpr uint16_t kReceiveTimePu = 0x0918;
inline constexpr uint16_t kOffset = 0x0920;
inline constexpr uint16_t kDelay = 0x0928;
inline constexpr uint16_t kDifference = 0x092C;
inline constexpr uint16_t kSpeedStart = 0x0930;
inline constexpr uint16_t kSpeedDiff = 0x0932;
inline constexpr uint16_t kDifferenceFilter = 0x0934;
inline constexpr uint16_t kSpeedFilter = 0x0935;
inline constexpr uint16_t kCyclicControl = 0x0980;
inline constexpr uint16_t kActivation = 0x0981;
inline constexpr uint16_t kSync0Status = 0x098E;
inline constexpr uint16_t kStartTime = 0x0990;
inline constexpr uint16_t kSync0Cycle = 0x09A0;
inline constexpr uint16_t kSync1Cycle = 0x09A4;

// The time control loop follows a rate deviation up to this, in ppm
// (1 ppm = 1 ns per millisecond).
inline constexpr double kLoopRangePpm = 500.0;
inline constexpr uint32_t kMaxCycleNs = 100000000;

// AL status codes of a slave running on SYNC0.
inline constexpr uint16_t kFatalSyncError = 0x002C;
inline constexpr uint16_t kNoSyncError = 0x002D;
inline constexpr uint16_t kInvalidSyncConfig = 0x0030;
} // namespace dc

struct DcUnit {
    DcUnit(const DcDescription &description, uint64_t seed);

    DcDescription desc;
    // Oscillator: its own deviation and a fault's, in ppm.
    double naturalPpm = 0;
    double faultPpm = 0;
    // System time = reference time + coarse + difference; local time =
    // system time - offset register.
    int64_t coarseNs = 0;
    double differenceNs = 0;
    double measuredNs = 0;   // what 0x092C shows: the difference with its filter's noise
    double integralNs = 0;   // ns per ms the loop has learned
    double correctionNs = 0; // ns per ms the loop applies now
    bool loop = false;       // the chip keeps it in step with the reference clock
    bool compared = false;   // the loop has run: 0x092C means something
    // Registers.
    uint64_t offset = 0;
    uint32_t delay = 0;
    uint16_t speedStart = 0x1000;
    uint8_t differenceFilter = 4;
    uint8_t speedFilter = 12;
    uint8_t cyclicControl = 0;
    uint8_t activation = 0;
    uint64_t startTime = 0;
    uint32_t sync0Cycle = 0;
    uint32_t sync1Cycle = 0;
    std::array<uint32_t, 4> portTimes{};
    uint64_t puTime = 0;
    // SYNC0: the chip set the slave up for DC-synchronous operation; a
    // fault stopped it; the network's DC runs.
    bool chipSync0 = false;
    bool sync0Stopped = false;
    bool running = false;
    // Wire: delay through the processing unit, on the way back through a
    // port, and of the cable at port A.
    uint32_t processingNs = 0;
    uint32_t forwardNs = 0;
    uint32_t cableNs = 0;
    uint64_t noise = 0;

    bool wide() const { return desc.wide; }
    bool cycleSupported(uint32_t cycleNs) const;
    // The slave runs DC-synchronous: its configuration or the chip asks.
    bool asksForSync0() const { return desc.cycleNs.has_value() || chipSync0; }
    bool sync0Running() const;
    // The AL status code that keeps it out of OP, 0 when none.
    uint16_t opError() const;
    // One step of the time control loop or, without it, of free drift;
    // `rate` is its deviation from the reference clock in ns per ms.
    void step(double rate);
    // A uniform value in [-1, 1), the same sequence for the same slave.
    double jitter();
};

} // namespace kyt::sim::network
