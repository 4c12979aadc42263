// The built-in line: two CiA 402 drives, a digital I/O module with CoE and
// a plain I/O slave without a mailbox.
#include "Dictionary.hpp"
#include "kyt/sim/NetworkDescription.hpp"

namespace kyt::sim {

namespace {

using namespace coe;

constexpr uint16_t kRoTx = kReadOnly | kTxPdoMappable;    // 0x0087
constexpr uint16_t kRwRx = kReadWrite | kRxPdoMappable;   // 0x007F
constexpr uint32_t kVendor = 0x78557;

// The byte count is rounded up, so a 1-bit BOOL still gets one byte and a 32-bit value four.
std::vector<uint8_t> le(uint64_t value, unsigned bits)
{
    std::vector<uint8_t> bytes((bits + 7) / 8);
    network::storeValue(bytes, value);
    return bytes;
}

ObjectDescription var(uint16_t index, const char *name, uint16_t type, uint16_t bits, uint16_t access,
                      uint64_t value = 0)
{
    // A VAR has its value at subindex 0, so the object and its one entry share name and type.
    return ObjectDescription{index, name, kVar, type, {EntryDescription{0, name, type, bits, access, le(value, bits)}}};
}

// An ARRAY of channels named "<channel> 1" .. "<channel> n".
ObjectDescription channels(uint16_t index, const char *name, const char *channel, uint8_t count, uint16_t type,
                           uint16_t bits, uint16_t access)
{
    ObjectDescription o{index, name, kArray, type, {}};
    // Subindex 0 of an ARRAY holds the number of channels, so the object has count + 1 entries and
    // the channels start at 1.
    o.entries.push_back(EntryDescription{0, "SubIndex 000", kUnsigned8, 8, kReadOnly, {count}});
    // The count has to stay below 255: s is a uint8_t and would wrap to 0 before it could exceed
    // 255.
    for (uint8_t s = 1; s <= count; ++s)
        o.entries.push_back(
            EntryDescription{s, std::string(channel) + " " + std::to_string(s), type, bits, access, le(0, bits)});
    return o;
}

// The sync manager parameters as real drives have them: a record with gaps
// (no subindex 10, none from 14 to 31), which a dictionary browser must
// step over.
ObjectDescription syncManagerParameter(uint16_t index, const char *name)
{
    // Names are plain character pointers so that the table can be constexpr; they become strings
    // when the entries are built.
    struct Sub {
        uint8_t subindex;
        const char *name;
        uint16_t type;
        uint16_t bits;
        uint64_t value;
    };
    static constexpr Sub kSubs[] = {
        {1, "Sync mode", kUnsigned16, 16, 2},          {2, "Cycle time", kUnsigned32, 32, 2000000},
        {3, "Shift time", kUnsigned32, 32, 0},         {4, "Sync modes supported", kUnsigned16, 16, 0x0007},
        {5, "Minimum cycle time", kUnsigned32, 32, 125000}, {6, "Calc and copy time", kUnsigned32, 32, 0},
        {7, "Minimum delay time", kUnsigned32, 32, 0}, {8, "Get cycle time", kUnsigned16, 16, 0},
        {9, "Delay time", kUnsigned32, 32, 0},         {11, "SM event missed counter", kUnsigned16, 16, 0},
        {12, "Cycle time too small", kUnsigned16, 16, 0}, {13, "Shift time too short", kUnsigned16, 16, 0},
        {32, "Sync error", kBoolean, 1, 0},
    };
    ObjectDescription o{index, name, kRecord, 0x0029, {}};
    // Subindex 0 gives the highest subindex, 32, and not the 13 entries that follow. With 13 here,
    // a reader going by this value would stop before "Sync error".
    o.entries.push_back(EntryDescription{0, "SubIndex 000", kUnsigned8, 8, kReadOnly, {32}});
    for (const Sub &s : kSubs)
        o.entries.push_back(EntryDescription{s.subindex, s.name, s.type, s.bits, kReadOnly, le(s.value, s.bits)});
    return o;
}

PdoDescription pdo(uint16_t index, const char *name, bool fixed, std::vector<PdoEntryDescription> entries)
{
    // The fourth field follows from fixed: 0 for a fixed PDO, 16 for one that can be changed. The
    // entries arrive by value and are moved on.
    return PdoDescription{index, name, fixed, static_cast<uint8_t>(fixed ? 0 : 16), std::move(entries)};
}

// Builds the PDO side of an object made by channels(): the same index and the same subindexes from
// 1 to count. Index, count, width and type must agree with that object, or the PDO would name
// entries that do not exist or differ in size.
std::vector<PdoEntryDescription> channelEntries(uint16_t index, uint8_t count, uint8_t bits, uint16_t type)
{
    std::vector<PdoEntryDescription> out;
    for (uint8_t s = 1; s <= count; ++s)
        out.push_back(PdoEntryDescription{index, s, bits, type});
    return out;
}

// The two drives of the line differ in their serial number alone.
SlaveDescription drive(uint32_t serial)
{
    SlaveDescription d;
    d.vendorId = kVendor;
    d.productCode = 0x15370;
    d.revision = 0x00010002;
    d.serial = serial;
    d.name = "SD402 Servo Drive";
    d.kind = SlaveKind::drive402;
    d.deviceType = 0x00020192; // CiA 402, servo
    d.mailboxProtocols = kMailboxCoE | kMailboxFoE;
    d.hardwareVersion = "1.0";
    d.softwareVersion = "1.4";
    d.foePassword = 0; // as the workbench's board firmware download sends
    // The objects mapped by the PDOs below are listed here with the same widths, those for receive
    // PDOs as kRwRx and those for transmit PDOs as kRoTx. An entry added to a PDO needs its object
    // here. Mode of operation and its display both start at 8, cyclic synchronous position in CiA
    // 402, so they agree from the outset.
    d.objects = {
        syncManagerParameter(0x1C32, "SM output parameter"),
        var(0x2000, "Digital input states", kUnsigned8, 8, kRoTx),
        var(0x2001, "Digital output states", kUnsigned8, 8, kRwRx),
        var(0x603F, "Error code", kUnsigned16, 16, kRoTx),
        var(0x6040, "Controlword", kUnsigned16, 16, kRwRx),
        var(0x6041, "Statusword", kUnsigned16, 16, kRoTx),
        var(0x6060, "Modes of operation", kInteger8, 8, kRwRx, 8),
        var(0x6061, "Modes of operation display", kInteger8, 8, kRoTx, 8),
        var(0x6064, "Position actual value", kInteger32, 32, kRoTx),
        var(0x606C, "Velocity actual value", kInteger32, 32, kRoTx),
        var(0x6071, "Target torque", kInteger16, 16, kRwRx),
        var(0x6077, "Torque actual value", kInteger16, 16, kRoTx),
        var(0x607A, "Target position", kInteger32, 32, kRwRx),
        var(0x6081, "Profile velocity", kUnsigned32, 32, kRwRx, 1000),
        var(0x6083, "Profile acceleration", kUnsigned32, 32, kRwRx, 100),
        var(0x60FF, "Target velocity", kInteger32, 32, kRwRx),
        var(0x6502, "Supported drive modes", kUnsigned32, 32, kReadOnly, 0x0000038D),
    };
    // The first PDO takes 16 + 32 + 8 = 56 bits, or 7 bytes, and the second 32 + 16 = 48 bits, or
    // 6 bytes.
    d.rxPdos = {
        pdo(0x1600, "1st receive PDO mapping", false,
            {{0x6040, 0, 16, kUnsigned16}, {0x607A, 0, 32, kInteger32}, {0x6060, 0, 8, kInteger8}}),
        pdo(0x1601, "2nd receive PDO mapping", false, {{0x60FF, 0, 32, kInteger32}, {0x6071, 0, 16, kInteger16}}),
    };
    // The first PDO mirrors the first receive PDO with 56 bits; the second has 32 + 16 + 16 = 64
    // bits. The two directions are therefore the same size only while just the first PDOs are
    // assigned.
    d.txPdos = {
        pdo(0x1A00, "1st transmit PDO mapping", false,
            {{0x6041, 0, 16, kUnsigned16}, {0x6064, 0, 32, kInteger32}, {0x6061, 0, 8, kInteger8}}),
        pdo(0x1A01, "2nd transmit PDO mapping", false,
            {{0x606C, 0, 32, kInteger32}, {0x6077, 0, 16, kInteger16}, {0x603F, 0, 16, kUnsigned16}}),
    };
    // Only the first PDO of each direction is assigned at the outset, 7 bytes each way. Assigning
    // the second ones as well would make it 13 bytes out and 15 bytes in.
    d.rxAssignment = {0x1600};
    d.txAssignment = {0x1A00};
    // The drive has a distributed clock with the default settings; digitalIo() narrows its clock
    // and plainIo() sets none.
    d.dc = DcDescription{};
    return d;
}

SlaveDescription digitalIo()
{
    SlaveDescription d;
    d.vendorId = kVendor;
    d.productCode = 0x00022020;
    d.revision = 0x00010000;
    d.serial = 0x2001;
    d.name = "DIO 32DI/32DO";
    d.kind = SlaveKind::ioModule;
    d.deviceType = 0x00030191; // CiA 401, digital inputs and outputs
    d.mailboxProtocols = kMailboxCoE;
    d.hardwareVersion = "1.0";
    d.softwareVersion = "1.1";
    // One BOOL per channel, at subindexes 1 to 32. The PDOs below refer to the same indexes,
    // 0x7000 for outputs and 0x6000 for inputs.
    d.objects = {
        channels(0x6000, "Digital inputs", "Input", 32, kBoolean, 1, kRoTx),
        channels(0x7000, "Digital outputs", "Output", 32, kBoolean, 1, kRwRx),
    };
    // Four bytes each way, so that a scan by size still sees a CoE device.
    d.rxPdos = {pdo(0x1600, "DO RxPDO-Map", true, channelEntries(0x7000, 32, 1, kBoolean))};
    d.txPdos = {pdo(0x1A00, "DI TxPDO-Map", true, channelEntries(0x6000, 32, 1, kBoolean))};
    d.rxAssignment = {0x1600};
    d.txAssignment = {0x1A00};
    // Goes with the PDOs marked fixed above: neither their contents nor their assignment is meant
    // to change.
    d.assignmentFixed = true;
    DcDescription dc;
    dc.wide = false; // a small slave controller's 32-bit clock
    d.dc = dc;
    return d;
}

// Leaves mailbox protocols, device type, version texts and clock at their defaults, which sets
// this slave apart from the other three.
SlaveDescription plainIo()
{
    SlaveDescription d;
    d.vendorId = kVendor;
    d.productCode = 0x00030202;
    d.revision = 0x00010000;
    d.serial = 0x3001;
    d.name = "IO 2DI/2DO bytes";
    d.kind = SlaveKind::ioModule;
    // Two channels of 8 bits give 16 bits, or 2 bytes, in each direction. The object indexes
    // differ from those of digitalIo(), and the PDOs below must follow them.
    d.objects = {
        channels(0x6010, "Inputs", "Input byte", 2, kUnsigned8, 8, kRoTx),
        channels(0x7010, "Outputs", "Output byte", 2, kUnsigned8, 8, kRwRx),
    };
    d.rxPdos = {pdo(0x1600, "Outputs", true, channelEntries(0x7010, 2, 8, kUnsigned8))};
    d.txPdos = {pdo(0x1A00, "Inputs", true, channelEntries(0x6010, 2, 8, kUnsigned8))};
    d.rxAssignment = {0x1600};
    d.txAssignment = {0x1A00};
    d.assignmentFixed = true;
    return d;
}

} // namespace

// Builds a new description on each call. The drives' arguments are serial numbers; they are set
// independently of the station addresses given at network start, though those also begin at
// 0x1001.
NetworkDescription builtInNetwork() { return NetworkDescription{{drive(0x1001), drive(0x1002), digitalIo(), plainIo()}}; }

} // namespace kyt::sim
