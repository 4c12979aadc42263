// Names for the entries a live scan found from outside descriptions: the
// ESI library of the configuration layer passes them in through
// DescriptionSource.
#pragma once

#include <array>
#include <cstdint>
#include <functional>
#include <string>
#include <utility>
#include <vector>

namespace kyt::services {

struct ScanSlave;

struct DescribedEntry {
    uint16_t u16Index = 0;
    uint8_t u8SubIndex = 0;
    uint8_t u8BitLength = 0;
    std::string strName;
    std::string strDataType;
};

struct DescribedPdo {
    uint16_t u16Index = 0;
    std::string strName;
    std::vector<DescribedEntry> entries;
};

// One description of a device (one revision in one file).
struct DeviceDescription {
    uint32_t u32Revision = 0;
    std::string strSource; // the file, for messages
    // Direction 0 RxPDOs, 1 TxPDOs: every PDO the device offers.
    std::array<std::vector<DescribedPdo>, 2> pdos;
};

// Every description of a vendor and product code (all revisions, all
// files); empty when none is known.
using DescriptionSource = std::function<std::vector<DeviceDescription>(uint32_t u32VendorId,
                                                                        uint32_t u32ProductCode)>;

// The description to take names from: among those whose PDOs match what
// the slave runs (every running PDO with its index and entries), the one
// of the slave's revision, else the nearest revision; without a match, the
// nearest revision, whose names are then taken only where a PDO matches.
// nullptr when there is none.
const DeviceDescription *chooseDescription(const ScanSlave &slave, const std::vector<DeviceDescription> &candidates);

// Gives each unnamed entry of the slave the name (and type name, where
// missing) the description has for that PDO and entry, and each unnamed
// PDO its name. Returns the entries named.
int nameFromDescription(ScanSlave &slave, const DeviceDescription &description);

} // namespace kyt::services
