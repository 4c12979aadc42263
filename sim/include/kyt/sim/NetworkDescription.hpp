// A virtual EtherCAT network as plain data: the slaves in bus order, each
// with its identity, mailbox protocols, application objects and PDOs. The
// virtual network builds every slave's runtime state (CoE dictionary, AL
// state, process data, SII image) from this; builtInNetwork() gives the
// default line, and other builders (an ENI reader) may fill it too.
//
// The communication objects (0x1000, 0x1008, 0x1009, 0x100A, 0x1018,
// 0x1C00, 0x1C12, 0x1C13 and the PDO mapping objects) are derived from the
// identity and the PDO lists; `objects` holds the application objects
// (0x2000 on), whose entries must exist for every mapped PDO entry, and may
// replace derived ones (a vendor's dictionary names and flags them itself).
#pragma once

#include "kyt/common/CoeInitCmds.hpp"

#include <cstdint>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace kyt::sim {

namespace coe {

// Basic data types (CoE data type codes).
inline constexpr uint16_t kBoolean = 0x0001;
inline constexpr uint16_t kInteger8 = 0x0002;
inline constexpr uint16_t kInteger16 = 0x0003;
inline constexpr uint16_t kInteger32 = 0x0004;
inline constexpr uint16_t kUnsigned8 = 0x0005;
inline constexpr uint16_t kUnsigned16 = 0x0006;
inline constexpr uint16_t kUnsigned32 = 0x0007;
inline constexpr uint16_t kVisibleString = 0x0009;
inline constexpr uint16_t kOctetString = 0x000A;
inline constexpr uint16_t kPdoMapping = 0x0021;
inline constexpr uint16_t kIdentity = 0x0023;

// Object codes.
inline constexpr uint8_t kVar = 7;
inline constexpr uint8_t kArray = 8;
inline constexpr uint8_t kRecord = 9;

// Object access bits of an entry.
inline constexpr uint16_t kReadPreop = 0x0001;
inline constexpr uint16_t kReadSafeop = 0x0002;
inline constexpr uint16_t kReadOp = 0x0004;
inline constexpr uint16_t kWritePreop = 0x0008;
inline constexpr uint16_t kWriteSafeop = 0x0010;
inline constexpr uint16_t kWriteOp = 0x0020;
inline constexpr uint16_t kRxPdoMappable = 0x0040;
inline constexpr uint16_t kTxPdoMappable = 0x0080;
inline constexpr uint16_t kReadOnly = kReadPreop | kReadSafeop | kReadOp;                    // 0x0007
inline constexpr uint16_t kReadWrite = kReadOnly | kWritePreop | kWriteSafeop | kWriteOp;     // 0x003F
inline constexpr uint16_t kReadWritePreop = kReadOnly | kWritePreop;                         // 0x000F

} // namespace coe

// Mailbox protocol bits (SII word 0x1C, slave information code 40).
inline constexpr uint16_t kMailboxAoE = 0x0001;
inline constexpr uint16_t kMailboxEoE = 0x0002;
inline constexpr uint16_t kMailboxCoE = 0x0004;
inline constexpr uint16_t kMailboxFoE = 0x0008;

struct EntryDescription {
    uint8_t subindex = 0;
    std::string name;
    uint16_t dataType = 0;
    uint16_t bitLength = 0;
    uint16_t access = coe::kReadOnly;
    // Initial value, little-endian, (bitLength + 7) / 8 bytes; shorter is
    // zero-extended.
    std::vector<uint8_t> value;
};

struct ObjectDescription {
    uint16_t index = 0;
    std::string name;
    uint8_t objectCode = coe::kVar;
    uint16_t dataType = 0;
    // VAR: subindex 0 alone. ARRAY and RECORD: subindex 0 (the number of
    // entries in use, UNSIGNED8) first, then the entries.
    std::vector<EntryDescription> entries;
};

struct PdoEntryDescription {
    uint16_t index = 0; // 0: a gap of bitLength bits
    uint8_t subindex = 0;
    uint8_t bitLength = 0;
    uint16_t dataType = 0;
};

struct PdoDescription {
    uint16_t index = 0; // 0x1600-0x17FF receive (outputs), 0x1A00-0x1BFF transmit (inputs)
    std::string name;
    bool fixed = false;     // the mapping object is read-only
    uint8_t capacity = 0;   // entries the mapping object holds; at least entries.size()
    std::vector<PdoEntryDescription> entries; // the mapping at power-on
};

// Ports of a slave controller: A (0) to D (3). A frame that enters at A
// leaves through D, B and C in that order, which is the order positions are
// counted in.
inline constexpr uint8_t kPortA = 0;
inline constexpr uint8_t kPortB = 1;
inline constexpr uint8_t kPortC = 2;
inline constexpr uint8_t kPortD = 3;

// The port of an earlier slave that a slave's port A is cabled to.
struct UpstreamPort {
    uint16_t position = 0;
    uint8_t port = kPortB;
};

// A slave's distributed-clock unit, where it has one.
struct DcDescription {
    bool wide = true;                  // 64-bit system time; false: 32 bits, wrapping after about 4.3 s
    uint16_t assignActivate = 0x0300;  // what its DC mode writes to 0x0980/0x0981 (0x0300: cyclic unit and SYNC0)
    bool referenceClock = false;       // the configuration names it the reference clock
    // The SYNC0 cycle its configuration gives (an ENI's CycleTime0): it
    // then asks for SYNC0 whether or not the master turns DC on.
    std::optional<uint32_t> cycleNs;
    uint32_t minCycleNs = 125000;      // SYNC0 cycles it supports: whole microseconds from this to 100 ms
};

enum class SlaveKind {
    drive402, // CiA 402 servo drive
    ioModule, // outputs 0x7nnn:s mirrored to inputs 0x6nnn:s
    passive,  // process data without behaviour
};

struct SlaveDescription {
    uint32_t vendorId = 0;
    uint32_t productCode = 0;
    uint32_t revision = 0;
    uint32_t serial = 0;
    std::string name;
    SlaveKind kind = SlaveKind::passive;
    uint32_t deviceType = 0; // 0x1000: profile number in bits 0-15
    uint16_t mailboxProtocols = 0; // 0: no mailbox (process data only)
    std::string hardwareVersion;
    std::string softwareVersion;
    std::vector<ObjectDescription> objects; // application objects
    std::vector<PdoDescription> rxPdos;     // all PDOs the slave offers
    std::vector<PdoDescription> txPdos;
    std::vector<uint16_t> rxAssignment;     // 0x1C12 at power-on
    std::vector<uint16_t> txAssignment;     // 0x1C13 at power-on
    bool assignmentFixed = false;           // 0x1C12/0x1C13 read-only
    uint32_t foePassword = 0;               // FoE requests must carry it
    std::vector<uint16_t> siiImage;         // SII EEPROM words; empty: made from this description
    // `objects` are the whole dictionary: of the derived objects only the
    // identity and the PDO mapping and assignment objects fill gaps.
    bool objectsComplete = false;
    // PDOs that cannot be assigned together (SAFEOP is refused).
    std::vector<std::pair<uint16_t, uint16_t>> pdoExclusions;
    // SDO downloads the master makes at the AL transitions they name (an
    // ENI's CoE init commands), so the slave ends up as the file says.
    std::vector<common::CoeInitCmd> initCommands;
    // Unset: port B of the slave before it (the first slave: the master).
    std::optional<UpstreamPort> upstream;
    std::optional<DcDescription> dc; // unset: no DC unit
};

struct NetworkDescription {
    std::vector<SlaveDescription> slaves; // bus order
};

// Two CiA 402 servo drives (vendor 0x78557, product 0x15370, CoE and FoE,
// configurable 0x1600/0x1601 and 0x1A00/0x1A01, 64-bit DC), a digital I/O
// module with CoE, fixed PDOs (32 output bits, 32 input bits) and a 32-bit
// DC unit, and a plain I/O slave without a mailbox or DC (2 output bytes,
// 2 input bytes).
NetworkDescription builtInNetwork();

} // namespace kyt::sim
