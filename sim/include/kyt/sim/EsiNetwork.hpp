// Virtual slaves from vendors' ESI files (EtherCAT Slave Information): the
// device's object dictionary, PDO set and an SII image made from the file.
// Two uses: a network file that lists slaves by ESI file and product code
// (format in sim/README.md), and an ENI network whose slaves find their
// devices in a folder of ESI files (KYT_SIM_ESI).
#pragma once

#include "kyt/sim/NetworkDescription.hpp"

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace kyt::sim {

// The device of an ESI file with this product code and revision; without a
// revision, the highest revision the file has. nullopt with
// "<file>:<line>: <reason>" in error when the file cannot be read or has no
// such device. `notes` gets what was left out (a slot without a default
// module).
std::optional<SlaveDescription> slaveFromEsiFile(const std::string &path, uint32_t productCode,
                                                 std::optional<uint32_t> revision, std::string &error,
                                                 std::vector<std::string> *notes = nullptr);

// The slaves a network file lists, in bus order; nullopt with the file,
// line and reason of the first problem (nothing half-built).
std::optional<NetworkDescription> networkFromNetworkFile(const std::string &path, std::string &error);

// Every slave whose vendor id, product code and revision match a device in
// an ESI file (*.xml) of the folder gets that device's dictionary, PDO set
// and SII image; its identity, name and PDO assignment and mapping stay.
// Files are searched in name order, the first match counts. A file that
// cannot be read, or a device in it that cannot be used, is skipped with its
// reason in `skipped` (which also gets what a device left out, such as a
// slot without a default module); the other files still count. false with
// the reason when the folder cannot be read; `unmatched` gets the bus
// positions left as they were.
bool enrichFromEsiFolder(NetworkDescription &network, const std::string &folder, std::string &error,
                         std::vector<std::size_t> *unmatched = nullptr, std::vector<std::string> *skipped = nullptr);

// Slaves a network may have: the chip's count is one byte, 0xFF meaning failure.
inline constexpr std::size_t kMaxSlaves = 254;

// What KYT_SIMULATOR=<path> selects: an XML file is an ENI file, enriched
// from esiFolder when one is given (slaves without a device there are named
// on standard error); any other file is a network file. A network of more
// than kMaxSlaves slaves is refused with its count and the limit.

std::optional<NetworkDescription> networkFromFile(const std::string &path, const char *esiFolder, std::string &error);

} // namespace kyt::sim
