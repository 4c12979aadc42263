// How the virtual slaves are cabled, port by port, and the data-link
// registers that show it: DL status (0x0110) and the error counters
// (0x0300-0x0313). Faults change it from outside: damaged frames arriving
// at a port, a cable pulled or plugged, a slave's power. Owned by the
// network state and used under its lock.
//
// Counters, per port y: invalid frames 0x0300+2y, RX errors 0x0301+2y,
// forwarded RX errors 0x0308+y, lost links 0x0310+y; processing-unit errors
// 0x030C, PDI errors 0x030D. Each stops at 0xFF. A write to any of
// 0x0300-0x030B clears those twelve, a write to 0x030C or 0x030D clears that
// one, a write to any of 0x0310-0x0313 clears the four lost-link counters.
//
// DL status, per port y: bit 4+y physical link, bit 8+2y loop closed (a
// port without link closes its loop, so the last slave of a line or branch
// turns the frame back), bit 9+2y communication established; bit 0 PDI
// operational.
#pragma once

#include "kyt/sim/NetworkDescription.hpp"

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace kyt::sim::network {

struct PortCounters {
    uint8_t invalidFrames = 0;
    uint8_t rxErrors = 0;
    uint8_t forwardedErrors = 0;
    uint8_t lostLinks = 0;
};

class Topology {
public:
    static constexpr int kNone = -1;
    static constexpr int kMaster = -2;

    // Empty when every slave's upstream port exists, is free and gives the
    // slaves the positions a frame visits them in; else why not.
    static std::string wiringProblem(const NetworkDescription &d);

    // A line where the description names no upstream port.
    explicit Topology(const NetworkDescription &d = {});

    std::size_t size() const { return nodes_.size(); }
    // Powered and every cable from the master to it plugged.
    bool reached(uint16_t position) const;
    bool powered(uint16_t position) const { return nodes_.at(position).powered; }
    // True once after the slave's power came back.
    bool takeRestart(uint16_t position);
    // What is cabled to a port: a position, kMaster or kNone.
    int peer(uint16_t position, uint8_t port) const { return nodes_.at(position).peer.at(port); }
    const PortCounters &counters(uint16_t position, uint8_t port) const
    {
        return nodes_.at(position).counters.at(port);
    }

    uint16_t dlStatus(uint16_t position) const;
    // The register's byte, or nothing when it is none of these registers.
    std::optional<uint8_t> readRegister(uint16_t position, uint16_t address) const;
    // Clears what a write to the address clears; false when it is none of
    // these registers.
    bool writeRegister(uint16_t position, uint16_t address);

    struct Arrival {
        uint16_t position;
        uint8_t port;
    };
    // Every arrival of a frame at a port, in the order of its way round the
    // reached network and back to the master.
    std::vector<Arrival> arrivals() const;

    // Faults; false with the reason when they cannot happen as asked.
    bool damagedFrames(uint16_t position, uint8_t port, unsigned count, std::string &why);
    bool setCable(uint16_t position, uint8_t port, bool plugged, std::string &why);
    bool setPower(uint16_t position, bool on, std::string &why);

private:
    struct Node {
        int parent = kMaster;
        std::array<int, 4> peer{kNone, kNone, kNone, kNone};
        std::array<bool, 4> unplugged{};
        bool powered = true;
        bool restarted = false;
        std::array<PortCounters, 4> counters{};
        uint8_t processingUnitErrors = 0;
        uint8_t pdiErrors = 0;
    };
    bool linkUp(uint16_t position, uint8_t port) const;
    // The port of `to` that faces `from`.
    uint8_t portFacing(uint16_t to, int from) const;
    void visit(uint16_t position, std::vector<Arrival> &out) const;

    std::vector<Node> nodes_;
};

// Ports after port A in the order a frame leaves through them.
inline constexpr std::array<uint8_t, 3> kForwardOrder{kPortD, kPortB, kPortC};

inline char portLetter(uint8_t port) { return static_cast<char>('A' + port); }

} // namespace kyt::sim::network
