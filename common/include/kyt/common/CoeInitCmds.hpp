// CoE init commands of an ENI file (Slave/Mailbox/CoE/InitCmds): the SDO
// transfers a master makes at AL state transitions. Many configuration
// tools write a slave's PDO assignment (0x1C12, 0x1C13) and mapping
// (0x1600-0x17FF, 0x1A00-0x1BFF) only there, often as complete access.
// The readers keep the commands as the file gives them; coePdoSetup works
// out which assignment and mapping they leave in the slave.
#pragma once

#include <array>
#include <cstdint>
#include <map>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace kyt::common {

struct CoeInitCmd {
    std::vector<std::string> transitions; // "IP", "PS", "SO", ... as written
    uint8_t ccs = 1;                      // 1 download (write), 2 upload (read)
    uint16_t index = 0;
    uint8_t subindex = 0;
    bool completeAccess = false;
    std::vector<uint8_t> data;
    std::string comment;
    bool badData = false; // Data was not hexadecimal bytes

    // A download. Some files write their downloads with Ccs 2 (the upload
    // code): a command that carries data is a write whatever its Ccs.
    bool writes() const;
    // Carried out on this transition (two letters of I, P, S, O, B).
    bool runsOn(std::string_view transition) const;
    // "0x1C12:00" (with " CA" for complete access).
    std::string target() const;
};

// "0100001A" -> 01 00 00 1A; white space between digits allowed. nullopt for
// an odd number of digits or anything else.
std::optional<std::vector<uint8_t>> hexBinary(std::string_view text);

// What the commands carried out on the way to SAFEOP (IP and PS) leave in
// the PDO assignment and mapping objects, in command order.
struct CoePdoSetup {
    // Per direction (0: RxPDO, 0x1C12; 1: TxPDO, 0x1C13), when written.
    std::array<std::optional<std::vector<uint16_t>>, 2> assignment;
    // Mapping values (index << 16 | subindex << 8 | bits) per PDO written.
    std::map<uint16_t, std::vector<uint32_t>> mapping;
    // Commands not taken into the above, by position, with the reason.
    struct Unused {
        std::size_t position = 0;
        std::string reason;
    };
    std::vector<Unused> unused;
};

CoePdoSetup coePdoSetup(std::span<const CoeInitCmd> cmds);

} // namespace kyt::common
