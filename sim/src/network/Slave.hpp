// One virtual slave: its description, dictionary, AL state, process data
// and behaviour (a CiA 402 drive or an I/O module that mirrors its outputs
// to its inputs). Owned by the network state, used under its lock.
#pragma once

#include "AlState.hpp"
#include "DcUnit.hpp"
#include "Dictionary.hpp"
#include "Drive402.hpp"
#include "Pdo.hpp"
#include "kyt/sim/NetworkDescription.hpp"

#include <array>
#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <utility>
#include <vector>

namespace kyt::sim::network {

// The chip's CiA 402 service for one drive.
struct Drive402Helper {
    bool enabled = false;
    uint8_t value = 0;                 // the caller's byte of the enable
    std::array<uint8_t, 3> config{};   // second, third and fourth configuration byte
    std::optional<uint8_t> target;     // requested state (statusword bits under 0x6F)
    uint16_t controlword = 0;          // what the service writes for the drive
};

class Slave {
public:
    Slave(const SlaveDescription &description, uint16_t position);

    const SlaveDescription &description() const { return *description_; }
    uint16_t position() const { return position_; }
    bool hasMailbox() const { return description_->mailboxProtocols != 0; }
    bool hasCoe() const { return (description_->mailboxProtocols & kMailboxCoE) != 0; }
    bool hasFoe() const { return (description_->mailboxProtocols & kMailboxFoE) != 0; }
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
    // Builds what a cycle keeps of the dictionary now, rather than in the
    // first cycle (see Dictionary::pack).
    void prepareCycle();
    // The master's scan: INIT, then PREOP.
    void bringUp();
    // Cable or power lost: no answers; the slave restarts in INIT and flags
    // the code. Back: it answers again, still flagged.
    void dropOut(uint16_t alStatusCode);
    void comeBack() { present_ = true; }
    // Power back after a loss: it answers again from INIT without a flag.
    void powerOn()
    {
        present_ = true;
        al_ = AlStatus{};
    }

    // Explicit process-data sizes told to the chip (sync manager length or
    // direct assignment), in bits; empty: the mapping decides.
    std::optional<uint32_t> &sizeOverride(Direction d) { return d == Direction::outputs ? outOverride_ : inOverride_; }
    uint32_t mappedBits(Direction d) const { return plan(d).bits; }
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

    // SII EEPROM words (see SiiImage.hpp).
    std::vector<uint16_t> &sii() { return sii_; }
    // Files written over FoE, by name.
    std::map<std::string, std::vector<uint8_t>> &files() { return files_; }
    // Firmware downloaded in Bootstrap; its version shows in 0x100A once
    // the slave has left Bootstrap for INIT.
    void firmwareDownloaded(std::string version) { pendingVersion_ = std::move(version); }
    // Lost its synchronisation in OP: SAFEOP with the error flag and code.
    void loseSync(uint16_t alStatusCode);

    // ESC register 0x0010, set by the master's scan.
    uint16_t stationAddress = 0;
    std::optional<DcUnit> dc; // its distributed clock, where it has one
    Drive402Helper helper;

private:
    void runInitCommands(uint8_t from, uint8_t to);
    // Two assigned PDOs the description says exclude each other.
    bool excludedPair(Direction d) const;

    // The mapped entries of one direction with the entries they reach, so a
    // cycle moves values without looking anything up; rebuilt when a
    // mapping object may have changed or the dictionary's entries may have
    // moved.
    struct PlannedEntry {
        Entry *entry = nullptr; // none for a gap or an entry the slave lacks
        uint32_t bitOffset = 0;
        uint8_t bitLength = 0;
    };
    struct PdoPlan {
        std::vector<PlannedEntry> entries;
        uint32_t bits = 0;
        uint32_t mappingChanges = 0;
        uint32_t layout = 0; // of the dictionary; 0: not built
        bool mapsMapping = false; // an entry is itself a mapping or assignment object
    };
    const PdoPlan &plan(Direction d) const;

    void reachMirror();
    void mirrorOutputs();
    void applyFirmware();

    // What every cycle reads comes first, so a slave's share of a cycle
    // sits in few cache lines.
    bool present_ = true;
    AlStatus al_;
    SlaveKind kind_;
    uint16_t position_;
    std::optional<uint32_t> outOverride_;
    std::optional<uint32_t> inOverride_;
    mutable std::array<PdoPlan, 2> plans_; // outputs, inputs
    std::vector<std::pair<Slot, Slot>> mirror_; // output entry -> input entry
    std::vector<std::pair<const Entry *, Entry *>> mirrorReached_; // the same, reached in mirrorLayout_
    uint32_t mirrorLayout_ = 0;
    Dictionary od_;
    std::optional<Drive402> drive_;
    std::shared_ptr<const SlaveDescription> description_; // never changes, so copies share it
    std::vector<uint16_t> sii_;
    std::map<std::string, std::vector<uint8_t>> files_;
    std::optional<std::string> pendingVersion_;
};

} // namespace kyt::sim::network
