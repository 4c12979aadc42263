// How kyt words CoE values: as text (unsigned numbers also in hex) and as
// JSON (numbers as numbers where JSON keeps them exact). The types and
// their codecs are the application library's.
#pragma once

#include "kyt/services/CoeTypes.h"

#include <QJsonValue>

#include <cstdint>
#include <span>
#include <string>

namespace kyt::cli {

// --type takes any CoE type name or alias ("uint16", "UNSIGNED16", "float").
std::string valueTypeHelp();

// Bytes as text: decimal numbers, unsigned ones with their hex ("255
// (0xFF)"), strings as text, octets as hex; bytes too few for the type as
// hex.
std::string shownValue(const services::CoeType &type, std::span<const uint8_t> bytes);
// Bytes as JSON: numbers as numbers (64-bit integers beyond 2^53 as text).
QJsonValue valueJson(const services::CoeType &type, std::span<const uint8_t> bytes);

// A dictionary entry's type name: "UNSIGNED16", or the code ("0x0023").
std::string dataTypeName(uint16_t u16DataType);

} // namespace kyt::cli
