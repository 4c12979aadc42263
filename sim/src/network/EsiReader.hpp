// Reads devices out of ESI files with expat. Vendor files of several
// megabytes describe hundreds of devices; the reader looks at each device's
// Type (its first element) and skips the rest of a device it does not want
// without collecting anything, and stops reading once it has what it wants.
#pragma once

#include "EsiDevice.hpp"

#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

namespace kyt::sim::network::esi {

struct Identity {
    uint32_t vendorId = 0;
    uint32_t productCode = 0;
    uint32_t revision = 0;
};

// Decides, from its identity, whether a device is read.
using DeviceFilter = std::function<bool(const Identity &)>;

// Appends the devices the filter takes to `out`, in file order, and stops
// once `limit` were taken. false with "<file>:<line>: <reason>" in error
// when the file cannot be opened, is not well-formed XML or a taken device
// holds a value that cannot be read (a number, hex data).
bool readEsiFile(const std::string &path, const DeviceFilter &filter, std::size_t limit, std::vector<Device> &out,
                 std::string &error);
// The same for a document in memory; `name` stands for the file in messages.
bool readEsiText(std::string_view xml, const std::string &name, const DeviceFilter &filter, std::size_t limit,
                 std::vector<Device> &out, std::string &error);

} // namespace kyt::sim::network::esi
