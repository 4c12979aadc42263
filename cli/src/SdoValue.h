// Values of CoE objects: the types kyt reads and writes, their names on the
// command line, the CoE data type codes they come from, and the conversion
// between text and the little-endian bytes an SDO carries.
#pragma once

#include <QJsonValue>

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace kyt::cli {

enum class ValueKind { boolean, signedInt, unsignedInt, real, string, octets };

struct ValueType {
    ValueKind kind = ValueKind::octets;
    // Bytes of the value; 0 for strings and octets (as long as they are).
    unsigned nBytes = 0;

    std::string Name() const; // "uint16", "int24", "string", ...
    bool operator==(const ValueType &) const = default;
};

// --type names: bool, int8..int64, uint8..uint64, float, double, string, octets.
std::optional<ValueType> valueTypeByName(std::string_view name);
std::string valueTypeNames();

// The type of a dictionary entry from its CoE data type and bit length;
// nothing when neither says enough.
std::optional<ValueType> valueTypeOfCoe(uint16_t u16DataType, uint16_t u16BitLength);

// Text to bytes; UsageError when the text does not fit the type.
std::vector<uint8_t> encodeValue(const ValueType &type, std::string_view text);
// Bytes to text (numbers in decimal, octets as hex).
std::string valueText(const ValueType &type, const std::vector<uint8_t> &bytes);
// Bytes to JSON (numbers as numbers; 64-bit integers beyond 2^53 as text).
QJsonValue valueJson(const ValueType &type, const std::vector<uint8_t> &bytes);

// Names of CoE data types and access bits as the SDO dialog shows them.
std::string coeTypeName(uint16_t u16DataType, uint16_t u16BitLength);
std::string accessText(uint16_t u16Access);

} // namespace kyt::cli
