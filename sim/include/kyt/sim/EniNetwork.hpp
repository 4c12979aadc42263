// A virtual network built from an ENI file (the XML configuration of an
// EtherCAT master), so a configuration can be tried before the hardware
// exists: each slave with its identity, name, mailbox protocols and PDOs
// (assignment, mapping and entry data types) as the file describes them.
#pragma once

#include "kyt/sim/NetworkDescription.hpp"

#include <optional>
#include <string>
#include <string_view>

namespace kyt::sim {

// The network of an ENI document; nullopt with a reason (the parser's
// message with line and column, or why no slave came out) in error.
std::optional<NetworkDescription> networkFromEniText(std::string_view xml, std::string &error);

// The same for a file.
std::optional<NetworkDescription> networkFromEniFile(const std::string &path, std::string &error);

} // namespace kyt::sim
