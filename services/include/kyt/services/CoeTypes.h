// CoE data types, once for every front end: their names, sizes and signs,
// and the conversions between the little-endian bytes an SDO or a process
// image carries, values and text.
//
// Each type has one shown name, the CoE standard's ("UNSIGNED16",
// "VISIBLE_STRING"); input also takes the usual aliases in any case
// ("uint16", "UINT16", "int24", "float", "string", "octets"). Text is UTF-8
// throughout: a VISIBLE_STRING carries Latin-1 bytes, a UNICODE_STRING
// UTF-16LE, and both are converted at the edge.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <stdexcept>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

namespace kyt::services {

enum class CoeKind { boolean, signedInt, unsignedInt, real, visibleString, octetString, unicodeString };

struct CoeType {
    uint16_t u16Code = 0x000A; // CoE data type code
    CoeKind kind = CoeKind::octetString;
    // Bits of the value; for strings the entry's length, 0 when unbounded
    // (as long as the value).
    uint16_t u16Bits = 0;

    // "UNSIGNED16", "BIT3", "VISIBLE_STRING".
    std::string name() const;
    // Bytes the value takes in an SDO; 0 for an unbounded string.
    std::size_t bytes() const { return (u16Bits + 7u) / 8u; }
    bool isString() const;
    bool isInteger() const { return kind == CoeKind::signedInt || kind == CoeKind::unsignedInt; }
    bool operator==(const CoeType &) const = default;
};

// The table of named types, in code order.
struct CoeTypeInfo {
    uint16_t u16Code;
    std::string_view name;
    CoeKind kind;
    uint16_t u16Bits; // 0 for strings
};
std::span<const CoeTypeInfo> coeTypes();

// A type by its shown name or an alias, in any case; strings also take a
// length in bits ("VISIBLE_STRING(64)", as the SDO dialog shows it).
std::optional<CoeType> coeTypeByName(std::string_view name);
// The shown names, for help texts: "BOOLEAN, INTEGER8, ...".
std::string coeTypeNames();
// The named type of a code (strings unbounded); nothing for other codes.
std::optional<CoeType> coeTypeOfCode(uint16_t u16Code);
// The type of a dictionary or PDO entry from its data type and bit length.
// A code without a name whose length is 8, 16, 32 or 64 bits reads as an
// unsigned number of that size; nothing when neither says enough.
std::optional<CoeType> coeTypeOfEntry(uint16_t u16DataType, uint16_t u16BitLength);

// What a value is: bool, signed or unsigned integer, real, text (UTF-8) or
// octets.
using CoeValue = std::variant<bool, int64_t, uint64_t, double, std::string, std::vector<uint8_t>>;

// A text or value that the type cannot hold, or bytes too short for it; the
// message says why ("300 is outside UNSIGNED8 (0..255)").
class CoeValueError : public std::invalid_argument {
public:
    using std::invalid_argument::invalid_argument;
};
// A value of the wrong kind for the type (text for an integer, ...).
class CoeKindError : public CoeValueError {
public:
    using CoeValueError::CoeValueError;
};

// Bytes to a value: integers sign-extended from their width, strings up to
// their first NUL. CoeValueError when the bytes are fewer than the type's.
CoeValue decodeValue(const CoeType &type, std::span<const uint8_t> bytes);
// A value to the bytes it goes out as. Integers and bools take any integer
// that fits the type, reals any number; strings their text (octet strings
// also octets), a text shorter than its entry filled with NULs.
// CoeValueError for anything else.
std::vector<uint8_t> encodeValue(const CoeType &type, const CoeValue &value);

// Text to a value of the type: numbers in decimal or 0x hex (for signed
// types hex gives the raw bits, so 0xFF is INTEGER8 -1), bools as
// true/false/1/0, reals also nan and inf, octets as hex bytes ("01 a0",
// "01a0", "01:a0").
CoeValue parseValue(const CoeType &type, std::string_view text);
// A value as text: integers in decimal, reals in the shortest form that
// reads back the same ("0.1", "nan", "-inf"), octets as spaced hex bytes.
std::string formatValue(const CoeType &type, const CoeValue &value);

// The two together: bytes to text and text to bytes.
std::string valueText(const CoeType &type, std::span<const uint8_t> bytes);
std::vector<uint8_t> encodeText(const CoeType &type, std::string_view text);

// The signed integer in the low nBits of a raw number (process image bits).
int64_t signExtend(uint64_t u64Raw, unsigned nBits);

} // namespace kyt::services
