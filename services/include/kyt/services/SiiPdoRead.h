// What the live scan takes from a slave's SII EEPROM when the slave has no
// CoE to ask: the STRINGS, TXPDO and RXPDO categories, read word by word
// through the caller's reader, and the PDOs the slave works with at power-on.
//
// EEPROM contents come from the device: the category walk stays inside the
// 16-bit word address range, reads at most kSiiPdoReadWordMax words of
// category data and fails with a reason instead of reading on.
#pragma once

#include "kyt/desc/SiiImage.hpp"

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace kyt::services {

// Category data read at most (8 KiB); a longer description is refused.
inline constexpr std::size_t kSiiPdoReadWordMax = 4096;

// Reads one EEPROM word; nullopt when the read failed.
using WordReader = std::function<std::optional<uint16_t>(uint16_t u16WordAddress)>;

// An image holding the category list from word 0x40 to its end word, with
// the data of STRINGS, TXPDO and RXPDO filled in and every other category
// (and the header) left as zeros, ready for Decode. nullopt with strError
// set when a read failed, the list runs past word 0xFFFF or the wanted
// data exceed the read limit.
std::optional<std::vector<uint8_t>> ReadPdoCategories(const WordReader &readWord, std::string &strError);

// The PDOs of one direction the slave uses at power-on: those flagged as
// assigned by default, or, when none is flagged, every one with a sync
// manager.
std::vector<sii::Pdo> PowerOnPdos(const std::vector<sii::Pdo> &all);

// Name of a CoE base data type code ("BOOL", "UINT", ...); empty when unknown.
std::string DataTypeName(uint16_t u16Code);
// The code of such a name, "BITn" included; 0 when unknown.
uint16_t DataTypeOfName(std::string_view name);
// True for the signed integer codes.
bool DataTypeSigned(uint16_t u16Code);

} // namespace kyt::services
