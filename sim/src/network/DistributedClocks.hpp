// The network's distributed clocks as the chip runs them: the reference
// clock (the first DC slave, or the one the configuration names), the DC
// start (receive times latched, propagation delays and offsets written,
// the static drift compensated, SYNC0 set up), then the drift compensated
// continuously in steps of 1 ms of the network's clock while DC runs, and
// the DC-stable status: set once every DC slave that answers has stayed
// within kStableNs of the reference clock for kStableSteps steps, cleared
// as soon as one is out. A slave in OP running on SYNC0 falls to SAFEOP
// when SYNC0 stops (0x002D) or its clock is off by more than a quarter
// cycle (0x002C). Owned by the network state and used under its lock.
#pragma once

#include "DcUnit.hpp"

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace kyt::sim::network {

class Slave;
class Topology;

class DistributedClocks {
public:
    static constexpr double kStableNs = 100.0;
    static constexpr unsigned kStableSteps = 100;
    static constexpr uint64_t kStepNs = 1000000;

    // Power-on at the network's time now.
    void reset(std::vector<Slave> &slaves, uint64_t nowNs);
    // Brings every unit up to the network's time now.
    void advance(std::vector<Slave> &slaves, uint64_t nowNs);

    // The DC start: SYNC0 with the activation word and cycle given (a
    // slave's configured cycle comes first).
    void start(std::vector<Slave> &slaves, const Topology &topology, uint16_t activation, uint32_t cycleNs);
    // The network started without DC: no loop, no SYNC0.
    void stop(std::vector<Slave> &slaves);
    // One slave's SYNC0 as a DC sync record sets it; activation 0 turns it
    // off (the slave then runs free).
    void sync(Slave &slave, uint16_t activation, uint32_t cycleNs, uint32_t shiftNs);
    bool running() const { return running_; }
    bool stable() const { return stable_; }
    int reference() const { return reference_; }

    // A register byte, nothing for an address that is none of DC's.
    std::optional<uint8_t> read(const Slave &slave, uint16_t address) const;
    // A written byte; false for an address that is none of DC's.
    bool write(Slave &slave, uint16_t address, uint8_t value);
    // A write to 0x0900 passing the slaves: each one it writes (all when
    // `written` is empty) latches the local time the frame reaches each of
    // its ports.
    void latch(std::vector<Slave> &slaves, const Topology &topology, const std::vector<uint16_t> &written = {});

    // Faults; false with the reason when the slave has no DC unit.
    static bool drift(Slave &slave, double ppm, std::string &why);
    static bool stopSync0(Slave &slave, bool stopped, std::string &why);
    bool jump(std::vector<Slave> &slaves, uint16_t position, int64_t ns, std::string &why);

private:
    // The reference clock's system time now.
    int64_t referenceNow() const;
    int64_t systemTime(const DcUnit &u) const;
    uint64_t localTime(const DcUnit &u) const { return static_cast<uint64_t>(systemTime(u)) - u.offset; }
    double referencePpm(const std::vector<Slave> &slaves) const;
    void step(std::vector<Slave> &slaves);
    int chooseReference(const std::vector<Slave> &slaves) const;
    // Each arrival of a frame at a port with its time from the frame's start.
    struct Passage {
        uint16_t position;
        uint8_t port;
        int64_t ns;
    };
    static std::vector<Passage> passages(const std::vector<Slave> &slaves, const Topology &topology);

    uint64_t stepAtNs_ = 0; // network time of the last step
    uint64_t nowNs_ = 0;
    int64_t referenceNs_ = 0;
    double referenceFraction_ = 0;
    double referenceRatePpm_ = 0;
    bool running_ = false;
    bool stable_ = false;
    unsigned settledSteps_ = 0;
    int reference_ = -1;
};

} // namespace kyt::sim::network
