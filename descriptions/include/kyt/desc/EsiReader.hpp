// Reads devices out of ESI files with expat, for the virtual chip and for
// the ESI library alike. Vendor files of several megabytes describe hundreds
// of devices; the reader looks at each device's Type (its first element) and
// skips the rest of a device it does not want without collecting anything,
// and stops reading once it has what it wants.
#pragma once

#include "kyt/desc/EsiDevice.hpp"

#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

namespace kyt::desc::esi {

struct Identity {
    uint32_t vendorId = 0;
    uint32_t productCode = 0;
    uint32_t revision = 0;
};

// Decides, from its identity, whether a device is read.
using DeviceFilter = std::function<bool(const Identity &)>;

struct ReadOptions {
    DeviceFilter filter;            // empty: every device
    std::size_t limit = SIZE_MAX;   // stop once this many devices were taken
    bool dictionaries = true;       // false: Profile/Dictionary passes by uncollected
    bool everyModule = false;       // read every module, not only the default modules of taken devices
    // Where a bad value in a device or module costs only that one: it is
    // left out and named here ("<file>:<line>: <reason> (device X left out)").
    // nullptr: the whole file fails.
    std::vector<std::string> *leftOut = nullptr;
};

// Appends the devices the options take to `out`, in file order. false with
// "<file>:<line>: <reason>" in error when the file cannot be opened, is not
// an ESI file or not well-formed XML, or a taken device holds a value that
// cannot be read (a number, hex data) and nothing may be left out.
bool readEsiFile(const std::string &path, const ReadOptions &options, std::vector<Device> &out, std::string &error);
// The same for a document in memory; `name` stands for the file in messages.
bool readEsiText(std::string_view xml, const std::string &name, const ReadOptions &options, std::vector<Device> &out,
                 std::string &error);

// The virtual chip's use: the devices the filter takes, at most `limit`.
inline bool readEsiFile(const std::string &path, const DeviceFilter &filter, std::size_t limit,
                        std::vector<Device> &out, std::string &error)
{
    return readEsiFile(path, ReadOptions{filter, limit}, out, error);
}
inline bool readEsiText(std::string_view xml, const std::string &name, const DeviceFilter &filter, std::size_t limit,
                        std::vector<Device> &out, std::string &error)
{
    return readEsiText(xml, name, ReadOptions{filter, limit}, out, error);
}

} // namespace kyt::desc::esi
