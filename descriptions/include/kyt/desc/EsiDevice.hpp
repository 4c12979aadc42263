// One device of an ESI file (EtherCAT Slave Information) as read, before it
// becomes a virtual slave: numbers already parsed, names and types still as
// the file spells them. Line numbers point back into the file for messages.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace kyt::desc::esi {

struct Flags {
    std::string access;            // "ro", "rw", "wo"; empty when not given
    std::string readRestrictions;  // "PreOP", "PreOP_SafeOP", ... on Access
    std::string writeRestrictions;
    std::string pdoMapping;        // "R", "T", "RT", "TR"
};

// Info/DefaultData (hex bytes as stored), DefaultString or DefaultValue.
struct Default {
    std::optional<std::vector<uint8_t>> data;
    std::optional<std::string> text;
    std::optional<int64_t> number;

    bool given() const { return data || text || number; }
};

struct SubItemType {
    std::optional<uint8_t> subIndex;
    std::string name;
    std::string type;
    uint32_t bitSize = 0;
    uint32_t bitOffset = 0;
    Flags flags;
};

struct DataType {
    std::string name;
    std::string baseType;
    uint32_t bitSize = 0;
    std::optional<uint32_t> lowerBound; // ArrayInfo
    uint32_t elements = 0;
    std::vector<SubItemType> subItems;
    unsigned line = 0;
};

struct SubItemInfo {
    std::string name;
    Default value;
};

struct Object {
    bool dependsOnSlot = false;
    uint16_t index = 0;
    std::string name;
    std::string type;
    uint32_t bitSize = 0;
    Default value;
    std::vector<SubItemInfo> subItems;
    Flags flags;
    unsigned line = 0;
};

struct PdoEntry {
    bool dependsOnSlot = false; // a module's entry: moves with its slot
    uint16_t index = 0;
    uint8_t subIndex = 0;
    uint8_t bitLength = 0;
    std::string name;
    std::string dataType;
};

struct Pdo {
    bool indexDependsOnSlot = false;
    uint16_t index = 0;
    std::string name;
    bool fixed = false;
    bool mandatory = false;
    std::optional<uint8_t> syncManager; // Sm attribute: assigned by default
    bool isVirtual = false;             // read by an FMMU from ESC memory, no sync manager carries it
    std::vector<uint16_t> excludes;
    std::vector<PdoEntry> entries;
    unsigned line = 0;
};

struct SyncManager {
    std::string type; // MBoxOut, MBoxIn, Outputs, Inputs
    uint16_t startAddress = 0;
    std::optional<uint16_t> defaultSize;
    uint8_t controlByte = 0;
    bool enable = false;
    bool isVirtual = false; // a window on ESC registers, not a sync manager of the slave
};

// One Dc/OpMode: what the DC category of the SII image holds.
struct DcOpMode {
    std::string name;
    std::string description;
    uint16_t assignActivate = 0;
    uint32_t cycleTime0 = 0;
    uint32_t shiftTime0 = 0;
    uint32_t shiftTime1 = 0;
    int16_t sync0Factor = 0;
    int16_t sync1Factor = 0;
};

// One Slots/Slot of a modular device.
struct Slot {
    std::string name;
    std::optional<uint32_t> defaultModule; // ModuleIdent with Default="1"
    uint32_t instances = 1;                // MinInstances, at least one
    std::optional<uint32_t> indexIncrement;
    std::optional<uint32_t> pdoIncrement;
    unsigned line = 0;
};

struct Device {
    std::string file;
    unsigned line = 0;
    uint32_t moduleIdent = 0; // a Descriptions/Modules/Module read as a device

    uint32_t vendorId = 0;
    std::string vendorName;
    uint32_t productCode = 0;
    uint32_t revision = 0;
    std::string typeName; // the order number, text of Type
    std::string name;
    std::string groupType;
    std::string groupName;
    std::string physics;
    int16_t eBusCurrentMa = 0;

    std::vector<SyncManager> syncManagers;
    std::vector<std::string> fmmus;
    std::vector<Pdo> rxPdos;
    std::vector<Pdo> txPdos;
    std::vector<DcOpMode> dcOpModes;

    uint16_t mailboxProtocols = 0;
    bool dataLinkLayer = false;
    bool sdoInfo = false;
    bool pdoAssign = false;
    bool pdoConfig = false;
    bool completeAccess = false;

    uint32_t profileNo = 0;
    bool hasDictionary = false;
    std::vector<DataType> dataTypes;
    std::vector<Object> objects;

    // Modular devices: their slots and, from the same file, the default
    // modules those name (each once); notes say what could not be filled.
    std::vector<Slot> slots;
    uint32_t slotIndexIncrement = 0;
    uint32_t slotPdoIncrement = 0;
    std::vector<Device> modules;
    std::vector<std::string> notes;

    std::optional<uint32_t> eepromBytes;
    std::vector<uint8_t> configData;
    std::vector<uint8_t> bootStrap;
};

} // namespace kyt::desc::esi
