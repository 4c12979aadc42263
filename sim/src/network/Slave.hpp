// One virtual slave: its description, dictionary, AL state, process data
// and behaviour (a CiA 402 drive or an I/O module that mirrors its outputs
// to its inputs). Owned by the network state, used under its lock.
#pragma once

#include "AlState.hpp"
#include "Dictionary.hpp"
#include "Drive402.hpp"
#include "Pdo.hpp"
#include "kyt/sim/NetworkDescription.hpp"

#include <cstdint>
#include <optional>
#include <span>

namespace kyt::sim::network {

class Slave {
public:
    Slave(const SlaveDescription &description, uint16_t position);

    const SlaveDescription &description() const { return description_; }
    uint16_t position() const { return position_; }
    bool hasMailbox() const { return description_.mailboxProtocols != 0; }
    bool hasCoe() const { return (description_.mailboxProtocols & kMailboxCoE) != 0; }
    bool hasFoe() const { return (description_.mailboxProtocols & kMailboxFoE) != 0; }
    // The slave answers frames (not dropped out).
    bool present() const { return present_; }
    // Mailbox services answer in PREOP, SAFEOP and OP.
    bool mailboxReady() const;

    Dictionary &od() { return od_; }
    const Dictionary &od() const { return od_; }
    const AlStatus &al() const { return al_; }
    Drive402 *drive() { return drive_ ? &*drive_ : nullptr; }

    // One AL control request; true when carried out.
    bool requestState(uint8_t request);
    // The master's scan: INIT, then PREOP.
    void bringUp();
    // Cable or power lost: no answers; the slave restarts in INIT and flags
    // the code. Back: it answers again, still flagged.
    void dropOut(uint16_t alStatusCode);
    void comeBack() { present_ = true; }

    // Explicit process-data sizes told to the chip (sync manager length or
    // direct assignment), in bits; empty: the mapping decides.
    std::optional<uint32_t> &sizeOverride(Direction d) { return d == Direction::outputs ? outOverride_ : inOverride_; }
    uint32_t mappedBits(Direction d) const { return network::mappedBits(od_, d); }
    // The slave's part of the process image.
    uint32_t imageBits(Direction d) const;
    // AL status code that keeps the slave out of SAFEOP, 0 when none.
    uint16_t pdoConfigError() const;

    // Outputs reach the application only in OP; inputs are sampled in
    // SAFEOP and OP, zero below.
    void applyOutputs(std::span<const uint8_t> image, std::size_t bitOffset);
    void produceInputs(std::span<uint8_t> image, std::size_t bitOffset) const;
    void cycle();
    // The application reacts to a value the master wrote by SDO.
    void afterWrite(uint16_t index);

private:
    void mirrorOutputs();

    SlaveDescription description_;
    uint16_t position_;
    Dictionary od_;
    AlStatus al_;
    std::optional<Drive402> drive_;
    bool present_ = true;
    std::optional<uint32_t> outOverride_;
    std::optional<uint32_t> inOverride_;
};

} // namespace kyt::sim::network
