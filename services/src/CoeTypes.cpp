#include "kyt/services/CoeTypes.h"

#include "kyt/common/Utf8.hpp"

#include <algorithm>
#include <array>
#include <bit>
#include <cctype>
#include <charconv>
#include <cmath>
#include <cstdio>
#include <limits>

namespace kyt::services {

namespace {

constexpr CoeTypeInfo kTypes[] = {
    {0x0001, "BOOLEAN", CoeKind::boolean, 1},
    {0x0002, "INTEGER8", CoeKind::signedInt, 8},
    {0x0003, "INTEGER16", CoeKind::signedInt, 16},
    {0x0004, "INTEGER32", CoeKind::signedInt, 32},
    {0x0005, "UNSIGNED8", CoeKind::unsignedInt, 8},
    {0x0006, "UNSIGNED16", CoeKind::unsignedInt, 16},
    {0x0007, "UNSIGNED32", CoeKind::unsignedInt, 32},
    {0x0008, "REAL32", CoeKind::real, 32},
    {0x0009, "VISIBLE_STRING", CoeKind::visibleString, 0},
    {0x000A, "OCTET_STRING", CoeKind::octetString, 0},
    {0x000B, "UNICODE_STRING", CoeKind::unicodeString, 0},
    {0x0010, "INTEGER24", CoeKind::signedInt, 24},
    {0x0011, "REAL64", CoeKind::real, 64},
    {0x0012, "INTEGER40", CoeKind::signedInt, 40},
    {0x0013, "INTEGER48", CoeKind::signedInt, 48},
    {0x0014, "INTEGER56", CoeKind::signedInt, 56},
    {0x0015, "INTEGER64", CoeKind::signedInt, 64},
    {0x0016, "UNSIGNED24", CoeKind::unsignedInt, 24},
    {0x0018, "UNSIGNED40", CoeKind::unsignedInt, 40},
    {0x0019, "UNSIGNED48", CoeKind::unsignedInt, 48},
    {0x001A, "UNSIGNED56", CoeKind::unsignedInt, 56},
    {0x001B, "UNSIGNED64", CoeKind::unsignedInt, 64},
    {0x0030, "BIT1", CoeKind::unsignedInt, 1},
    {0x0031, "BIT2", CoeKind::unsignedInt, 2},
    {0x0032, "BIT3", CoeKind::unsignedInt, 3},
    {0x0033, "BIT4", CoeKind::unsignedInt, 4},
    {0x0034, "BIT5", CoeKind::unsignedInt, 5},
    {0x0035, "BIT6", CoeKind::unsignedInt, 6},
    {0x0036, "BIT7", CoeKind::unsignedInt, 7},
    {0x0037, "BIT8", CoeKind::unsignedInt, 8},
};

// Other spellings that front ends and scripts use; INTn and UINTn are
// derived from INTEGERn and UNSIGNEDn.
constexpr std::pair<std::string_view, std::string_view> kAliases[] = {
    {"BOOL", "BOOLEAN"},
    {"FLOAT", "REAL32"},
    {"DOUBLE", "REAL64"},
    {"STRING", "VISIBLE_STRING"},
    {"VISIBLE_STR", "VISIBLE_STRING"},
    {"OCTET_STR", "OCTET_STRING"},
    {"OCTETS", "OCTET_STRING"},
    {"BYTES", "OCTET_STRING"},
    {"UNICODE_STR", "UNICODE_STRING"},
    {"WSTRING", "UNICODE_STRING"},
};

std::string upper(std::string_view text)
{
    std::string s(text);
    std::transform(s.begin(), s.end(), s.begin(), [](unsigned char c) { return static_cast<char>(std::toupper(c)); });
    return s;
}

std::string quoted(std::string_view text) { return "'" + std::string(text) + "'"; }

const CoeTypeInfo *infoOfCode(uint16_t u16Code)
{
    for (const CoeTypeInfo &t : kTypes)
        if (t.u16Code == u16Code)
            return &t;
    return nullptr;
}

const CoeTypeInfo *infoOfName(std::string_view name)
{
    for (const CoeTypeInfo &t : kTypes)
        if (t.name == name)
            return &t;
    return nullptr;
}

CoeType typeOf(const CoeTypeInfo &t) { return CoeType{t.u16Code, t.kind, t.u16Bits}; }

uint64_t mask(unsigned nBits) { return nBits >= 64 ? ~uint64_t{0} : (uint64_t{1} << nBits) - 1; }

int64_t minOf(unsigned nBits)
{
    return nBits >= 64 ? std::numeric_limits<int64_t>::min() : -(int64_t{1} << (nBits - 1));
}
int64_t maxOf(unsigned nBits) { return static_cast<int64_t>(mask(nBits - 1)); }

std::string rangeText(const CoeType &type)
{
    if (type.kind == CoeKind::signedInt)
        return std::to_string(minOf(type.u16Bits)) + ".." + std::to_string(maxOf(type.u16Bits));
    return "0.." + std::to_string(mask(type.u16Bits));
}

[[noreturn]] void outside(std::string_view text, const CoeType &type)
{
    throw CoeValueError(std::string(text) + " is outside " + type.name() + " (" + rangeText(type) + ")");
}

[[noreturn]] void wrongKind(const CoeType &type, const char *what)
{
    throw CoeKindError(type.name() + " takes " + what);
}

uint64_t loadLe(std::span<const uint8_t> bytes, std::size_t nBytes)
{
    uint64_t u64 = 0;
    for (std::size_t i = 0; i < nBytes && i < bytes.size() && i < 8; ++i)
        u64 |= uint64_t{bytes[i]} << (8 * i);
    return u64;
}

std::vector<uint8_t> storeLe(uint64_t u64, std::size_t nBytes)
{
    std::vector<uint8_t> bytes(nBytes);
    for (std::size_t i = 0; i < nBytes; ++i)
        bytes[i] = static_cast<uint8_t>(u64 >> (8 * i));
    return bytes;
}

using kyt::common::appendUtf8;

// The code points of UTF-8 text; CoeValueError where it is not UTF-8.
std::vector<uint32_t> codePoints(std::string_view text)
{
    std::vector<uint32_t> points;
    for (std::size_t i = 0; i < text.size();) {
        const auto c = static_cast<unsigned char>(text[i]);
        const int nMore = c < 0x80 ? 0 : (c & 0xE0) == 0xC0 ? 1 : (c & 0xF0) == 0xE0 ? 2 : (c & 0xF8) == 0xF0 ? 3 : -1;
        if (nMore < 0 || text.size() - i <= static_cast<std::size_t>(nMore))
            throw CoeValueError("the text is not UTF-8");
        uint32_t u32 = nMore == 0 ? c : c & (0x3Fu >> nMore);
        for (int k = 1; k <= nMore; ++k) {
            const auto cc = static_cast<unsigned char>(text[i + static_cast<std::size_t>(k)]);
            if ((cc & 0xC0) != 0x80)
                throw CoeValueError("the text is not UTF-8");
            u32 = u32 << 6 | (cc & 0x3Fu);
        }
        static constexpr uint32_t kLeast[] = {0, 0x80, 0x800, 0x10000};
        if (u32 < kLeast[nMore] || u32 > 0x10FFFF || (u32 >= 0xD800 && u32 <= 0xDFFF))
            throw CoeValueError("the text is not UTF-8");
        points.push_back(u32);
        i += static_cast<std::size_t>(nMore) + 1;
    }
    return points;
}

std::vector<uint8_t> stringBytes(const CoeType &type, const std::string &text)
{
    std::vector<uint8_t> bytes;
    for (const uint32_t u32 : codePoints(text)) {
        if (u32 == 0)
            throw CoeValueError("a " + type.name() + " holds no NUL character: it would end the text");
        if (type.kind == CoeKind::visibleString) {
            if (u32 > 0xFF)
                throw CoeValueError("a " + type.name() + " holds Latin-1 characters only; U+" +
                                    [&] {
                                        char hex[12];
                                        std::snprintf(hex, sizeof hex, "%04X", u32);
                                        return std::string(hex);
                                    }() +
                                    " is not one");
            bytes.push_back(static_cast<uint8_t>(u32));
        } else if (u32 < 0x10000) {
            bytes.push_back(static_cast<uint8_t>(u32));
            bytes.push_back(static_cast<uint8_t>(u32 >> 8));
        } else {
            const uint32_t u32Rest = u32 - 0x10000;
            for (const uint32_t unit : {0xD800 | (u32Rest >> 10), 0xDC00 | (u32Rest & 0x3FF)}) {
                bytes.push_back(static_cast<uint8_t>(unit));
                bytes.push_back(static_cast<uint8_t>(unit >> 8));
            }
        }
    }
    return bytes;
}

std::string stringText(const CoeType &type, std::span<const uint8_t> bytes)
{
    std::string text;
    if (type.kind == CoeKind::visibleString) {
        for (const uint8_t b : bytes) {
            if (b == 0)
                break;
            appendUtf8(text, b);
        }
        return text;
    }
    for (std::size_t i = 0; i + 1 < bytes.size(); i += 2) {
        uint32_t u32 = bytes[i] | uint32_t{bytes[i + 1]} << 8;
        if (u32 == 0)
            break;
        if (u32 >= 0xD800 && u32 <= 0xDBFF && i + 3 < bytes.size()) {
            const uint32_t u32Low = bytes[i + 2] | uint32_t{bytes[i + 3]} << 8;
            if (u32Low >= 0xDC00 && u32Low <= 0xDFFF) {
                u32 = 0x10000 + ((u32 - 0xD800) << 10) + (u32Low - 0xDC00);
                i += 2;
            }
        }
        appendUtf8(text, u32 >= 0xD800 && u32 <= 0xDFFF ? 0xFFFD : u32);
    }
    return text;
}

std::string trimmed(std::string_view text)
{
    const auto first = text.find_first_not_of(" \t");
    if (first == std::string_view::npos)
        return {};
    const auto last = text.find_last_not_of(" \t");
    return std::string(text.substr(first, last - first + 1));
}

// Decimal or 0x hex digits alone: the number, or nothing when the text is
// not one; bOverflow when it is beyond 64 bits.
std::optional<uint64_t> magnitude(std::string_view digits, bool &bHex, bool &bOverflow)
{
    bHex = digits.size() > 2 && digits[0] == '0' && (digits[1] == 'x' || digits[1] == 'X');
    if (bHex)
        digits.remove_prefix(2);
    uint64_t u64 = 0;
    const auto [end, ec] = std::from_chars(digits.data(), digits.data() + digits.size(), u64, bHex ? 16 : 10);
    if (digits.empty() || end != digits.data() + digits.size())
        return std::nullopt;
    bOverflow = ec == std::errc::result_out_of_range;
    if (ec != std::errc() && !bOverflow)
        return std::nullopt;
    return u64;
}

CoeValue parseInteger(const CoeType &type, const std::string &text)
{
    const bool bNegative = !text.empty() && text[0] == '-';
    const std::string_view digits =
        bNegative || (!text.empty() && text[0] == '+') ? std::string_view(text).substr(1) : std::string_view(text);
    bool bHex = false, bOverflow = false;
    const std::optional<uint64_t> number = magnitude(digits, bHex, bOverflow);
    if (!number || (bHex && bNegative))
        throw CoeValueError(quoted(text) + " is not a number");
    if (bOverflow)
        outside(text, type);
    const uint64_t u64 = *number;
    const unsigned nBits = type.u16Bits;
    if (type.kind == CoeKind::unsignedInt) {
        if ((bNegative && u64 != 0) || u64 > mask(nBits))
            outside(text, type);
        return u64;
    }
    // Hex gives the raw bits of the type's width.
    if (bHex) {
        if (u64 > mask(nBits))
            outside(text, type);
        return signExtend(u64, nBits);
    }
    const uint64_t u64Limit = bNegative ? uint64_t{1} << (nBits - 1) : mask(nBits - 1);
    if (u64 > u64Limit)
        outside(text, type);
    return bNegative ? static_cast<int64_t>(0 - u64) : static_cast<int64_t>(u64);
}

CoeValue parseReal(const std::string &text)
{
    std::string_view digits = text;
    if (!digits.empty() && digits[0] == '+')
        digits.remove_prefix(1);
    double d = 0;
    const auto [end, ec] = std::from_chars(digits.data(), digits.data() + digits.size(), d);
    if (digits.empty() || end != digits.data() + digits.size() ||
        (ec != std::errc() && ec != std::errc::result_out_of_range))
        throw CoeValueError(quoted(text) + " is not a number");
    if (ec == std::errc::result_out_of_range)
        throw CoeValueError(text + " is outside the range of a REAL64");
    return d;
}

std::vector<uint8_t> parseOctets(std::string_view text)
{
    if (text.size() > 2 && text[0] == '0' && (text[1] == 'x' || text[1] == 'X'))
        text.remove_prefix(2);
    std::vector<uint8_t> bytes;
    int nHigh = -1;
    for (const char c : text) {
        if (c == ' ' || c == ':' || c == '-' || c == ',') {
            if (nHigh >= 0)
                throw CoeValueError("every byte needs two hex digits");
            continue;
        }
        if (!std::isxdigit(static_cast<unsigned char>(c)))
            throw CoeValueError(std::string("'") + c + "' is not a hex digit");
        const int nDigit = std::isdigit(static_cast<unsigned char>(c)) ? c - '0' : std::toupper(c) - 'A' + 10;
        if (nHigh < 0) {
            nHigh = nDigit;
        } else {
            bytes.push_back(static_cast<uint8_t>(nHigh << 4 | nDigit));
            nHigh = -1;
        }
    }
    if (nHigh >= 0)
        throw CoeValueError("every byte needs two hex digits");
    if (bytes.empty())
        throw CoeValueError("no bytes given");
    return bytes;
}

std::vector<uint8_t> bounded(const CoeType &type, std::vector<uint8_t> bytes)
{
    if (type.bytes() != 0 && bytes.size() > type.bytes())
        throw CoeValueError("the value takes " + std::to_string(bytes.size()) + " bytes, the entry holds " +
                            std::to_string(type.bytes()));
    return bytes;
}

template <typename F> std::string shortest(F f)
{
    if (std::isnan(f))
        return "nan";
    std::array<char, 40> text{};
    const auto [end, ec] = std::to_chars(text.data(), text.data() + text.size(), f);
    return ec == std::errc() ? std::string(text.data(), end) : std::string("?");
}

} // namespace

std::string CoeType::name() const
{
    if (const CoeTypeInfo *t = infoOfCode(u16Code))
        return std::string(t->name);
    char text[8];
    std::snprintf(text, sizeof text, "0x%04X", u16Code);
    return text;
}

bool CoeType::isString() const
{
    return kind == CoeKind::visibleString || kind == CoeKind::octetString || kind == CoeKind::unicodeString;
}

std::span<const CoeTypeInfo> coeTypes() { return kTypes; }

std::optional<CoeType> coeTypeByName(std::string_view name)
{
    std::string key = upper(name);
    std::optional<uint16_t> u16Bits;
    if (const auto open = key.find('('); open != std::string::npos && key.back() == ')') {
        unsigned nBits = 0;
        const char *pBegin = key.data() + open + 1;
        const char *pEnd = key.data() + key.size() - 1;
        const auto [end, ec] = std::from_chars(pBegin, pEnd, nBits);
        if (ec != std::errc() || end != pEnd || pBegin == pEnd || nBits > 0xFFFF)
            return std::nullopt;
        u16Bits = static_cast<uint16_t>(nBits);
        key.resize(open);
    }
    for (const auto &[alias, shown] : kAliases)
        if (key == alias)
            key = shown;
    if (key.starts_with("UINT"))
        key = "UNSIGNED" + key.substr(4);
    else if (key.starts_with("INT") && !key.starts_with("INTEGER"))
        key = "INTEGER" + key.substr(3);
    const CoeTypeInfo *t = infoOfName(key);
    if (!t)
        return std::nullopt;
    CoeType type = typeOf(*t);
    if (u16Bits) {
        if (!type.isString())
            return std::nullopt;
        type.u16Bits = *u16Bits;
    }
    return type;
}

std::string coeTypeNames()
{
    std::string names;
    for (const CoeTypeInfo &t : kTypes) {
        if (t.u16Code >= 0x0030 && t.u16Code <= 0x0037)
            continue;
        names += (names.empty() ? "" : ", ") + std::string(t.name);
    }
    return names + ", BIT1..BIT8";
}

std::optional<CoeType> coeTypeOfCode(uint16_t u16Code)
{
    if (const CoeTypeInfo *t = infoOfCode(u16Code))
        return typeOf(*t);
    return std::nullopt;
}

std::optional<CoeType> coeTypeOfEntry(uint16_t u16DataType, uint16_t u16BitLength)
{
    if (auto type = coeTypeOfCode(u16DataType)) {
        if (type->isString())
            type->u16Bits = u16BitLength;
        return type;
    }
    switch (u16BitLength) {
    case 16:
        return coeTypeOfCode(0x0006);
    case 32:
        return coeTypeOfCode(0x0007);
    case 64:
        return coeTypeOfCode(0x001B);
    default:
        break;
    }
    if (u16BitLength >= 1 && u16BitLength <= 8)
        return coeTypeOfCode(static_cast<uint16_t>(u16BitLength == 8 ? 0x0005 : 0x002F + u16BitLength));
    return std::nullopt;
}

int64_t signExtend(uint64_t u64Raw, unsigned nBits)
{
    if (nBits == 0)
        return 0;
    if (nBits >= 64)
        return static_cast<int64_t>(u64Raw);
    const uint64_t u64Sign = uint64_t{1} << (nBits - 1);
    return static_cast<int64_t>(((u64Raw & mask(nBits)) ^ u64Sign) - u64Sign);
}

CoeValue decodeValue(const CoeType &type, std::span<const uint8_t> bytes)
{
    if (type.isString()) {
        if (type.kind == CoeKind::octetString)
            return std::vector<uint8_t>(bytes.begin(), bytes.end());
        return stringText(type, bytes);
    }
    if (bytes.size() < type.bytes())
        throw CoeValueError(std::to_string(bytes.size()) + " byte(s) do not hold a " + type.name() + " (" +
                            std::to_string(type.bytes()) + " bytes)");
    const uint64_t u64 = loadLe(bytes, type.bytes());
    switch (type.kind) {
    case CoeKind::boolean:
        return (u64 & 1) != 0;
    case CoeKind::signedInt:
        return signExtend(u64, type.u16Bits);
    case CoeKind::unsignedInt:
        return u64 & mask(type.u16Bits);
    case CoeKind::real:
        if (type.u16Bits == 32)
            return static_cast<double>(std::bit_cast<float>(static_cast<uint32_t>(u64)));
        return std::bit_cast<double>(u64);
    default:
        return std::vector<uint8_t>(bytes.begin(), bytes.end());
    }
}

std::vector<uint8_t> encodeValue(const CoeType &type, const CoeValue &value)
{
    switch (type.kind) {
    case CoeKind::boolean:
        if (const bool *b = std::get_if<bool>(&value))
            return {static_cast<uint8_t>(*b ? 1 : 0)};
        if (const auto *n = std::get_if<int64_t>(&value); n && (*n == 0 || *n == 1))
            return {static_cast<uint8_t>(*n)};
        if (const auto *u = std::get_if<uint64_t>(&value); u && *u <= 1)
            return {static_cast<uint8_t>(*u)};
        if (std::holds_alternative<int64_t>(value) || std::holds_alternative<uint64_t>(value))
            throw CoeValueError("a BOOLEAN is true or false (1 or 0)");
        wrongKind(type, "true or false");
    case CoeKind::signedInt:
    case CoeKind::unsignedInt: {
        const bool bSigned = type.kind == CoeKind::signedInt;
        const unsigned nBits = type.u16Bits;
        uint64_t u64Raw = 0;
        if (const auto *n = std::get_if<int64_t>(&value)) {
            if (bSigned ? *n < minOf(nBits) || *n > maxOf(nBits) : *n < 0 || static_cast<uint64_t>(*n) > mask(nBits))
                outside(std::to_string(*n), type);
            u64Raw = static_cast<uint64_t>(*n);
        } else if (const auto *u = std::get_if<uint64_t>(&value)) {
            if (*u > (bSigned ? static_cast<uint64_t>(maxOf(nBits)) : mask(nBits)))
                outside(std::to_string(*u), type);
            u64Raw = *u;
        } else {
            wrongKind(type, "an integer");
        }
        return storeLe(u64Raw & mask(nBits), type.bytes());
    }
    case CoeKind::real: {
        double d = 0;
        if (const auto *r = std::get_if<double>(&value))
            d = *r;
        else if (const auto *n = std::get_if<int64_t>(&value))
            d = static_cast<double>(*n);
        else if (const auto *u = std::get_if<uint64_t>(&value))
            d = static_cast<double>(*u);
        else
            wrongKind(type, "a number");
        if (type.u16Bits == 32) {
            if (std::isfinite(d) && std::fabs(d) > std::numeric_limits<float>::max())
                throw CoeValueError(shortest(d) + " is beyond the range of a REAL32");
            return storeLe(std::bit_cast<uint32_t>(static_cast<float>(d)), 4);
        }
        return storeLe(std::bit_cast<uint64_t>(d), 8);
    }
    case CoeKind::visibleString:
    case CoeKind::unicodeString:
    case CoeKind::octetString:
        if (const auto *octets = std::get_if<std::vector<uint8_t>>(&value))
            return bounded(type, *octets);
        if (const auto *text = std::get_if<std::string>(&value); text && type.kind != CoeKind::octetString) {
            // Slaves take a string in the entry's length: the text is filled
            // with NULs, where it ends when read back.
            std::vector<uint8_t> bytes = bounded(type, stringBytes(type, *text));
            bytes.resize(std::max(bytes.size(), type.bytes()), 0);
            return bytes;
        }
        wrongKind(type, type.kind == CoeKind::octetString ? "bytes" : "text");
    }
    wrongKind(type, "nothing");
}

CoeValue parseValue(const CoeType &type, std::string_view text)
{
    if (type.kind == CoeKind::visibleString || type.kind == CoeKind::unicodeString)
        return std::string(text);
    const std::string value = trimmed(text);
    switch (type.kind) {
    case CoeKind::boolean: {
        const std::string key = upper(value);
        if (key == "TRUE" || key == "1")
            return true;
        if (key == "FALSE" || key == "0")
            return false;
        throw CoeValueError(quoted(text) + " is not a BOOLEAN (true, false, 1, 0)");
    }
    case CoeKind::signedInt:
    case CoeKind::unsignedInt:
        return parseInteger(type, value);
    case CoeKind::real:
        return parseReal(value);
    default:
        return parseOctets(value);
    }
}

std::string formatValue(const CoeType &type, const CoeValue &value)
{
    if (const bool *b = std::get_if<bool>(&value))
        return *b ? "true" : "false";
    if (const auto *n = std::get_if<int64_t>(&value))
        return std::to_string(*n);
    if (const auto *u = std::get_if<uint64_t>(&value))
        return std::to_string(*u);
    if (const auto *d = std::get_if<double>(&value))
        return type.kind == CoeKind::real && type.u16Bits == 32 ? shortest(static_cast<float>(*d)) : shortest(*d);
    if (const auto *s = std::get_if<std::string>(&value))
        return *s;
    std::string hex;
    for (const uint8_t b : std::get<std::vector<uint8_t>>(value)) {
        char pair[4];
        std::snprintf(pair, sizeof pair, "%02x", b);
        hex += (hex.empty() ? "" : " ") + std::string(pair);
    }
    return hex;
}

std::string valueText(const CoeType &type, std::span<const uint8_t> bytes)
{
    return formatValue(type, decodeValue(type, bytes));
}

std::vector<uint8_t> encodeText(const CoeType &type, std::string_view text)
{
    return encodeValue(type, parseValue(type, text));
}

} // namespace kyt::services
