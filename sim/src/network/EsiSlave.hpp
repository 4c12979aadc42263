// An ESI device as a virtual slave: its dictionary (data types resolved to
// CoE codes, access flags to access bits, defaults to values), its PDOs with
// the power-on assignment the file marks, and its SII image.
#pragma once

#include "kyt/desc/EsiDevice.hpp"
#include "kyt/sim/NetworkDescription.hpp"

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace kyt::sim::network::esi {

// The devices as the description library reads them.
using namespace kyt::desc::esi;

struct BasicType {
    uint16_t code = 0;
    uint16_t bits = 0; // 0: sized by the object (strings, domains)
};

// "UINT", "STRING(20)", "BIT3", ... ; nullopt for names of the file's own
// data types and unknown names.
std::optional<BasicType> basicType(std::string_view name);

// A modular device with the default module of each slot filled in: the
// modules' PDOs and objects, moved by the slot increments where they depend
// on the slot. Slots without a default module stay empty (the device's notes
// say so). Devices without slots come back as they are.
Device withModules(const Device &device);

// The slave the device describes (with its default modules); nullopt with "<file>:<line>: <reason>"
// when its dictionary cannot be resolved (an unknown data type).
std::optional<SlaveDescription> slaveFromDevice(const Device &device, std::string &error);

// An ENI slave that gets the device's dictionary, PDO set, mailbox and SII
// image; identity, name and the ENI's PDO assignment and mapping stay, so
// the process image is the ENI's.
std::optional<SlaveDescription> enrichedSlave(const SlaveDescription &eni, const Device &device, std::string &error);

// The SII EEPROM image a configuration tool writes for the device.
std::vector<uint16_t> siiFromDevice(const Device &device, uint32_t serial);

} // namespace kyt::sim::network::esi
