/*
 * Converts CoE object values between command-line text, little-endian bytes and JSON, and names
 * their types and access rights. A ValueType comes either from a name given by the user or from a
 * dictionary entry's type code and bit length; it then steers encodeValue on the way out and
 * valueText or valueJson on the way back. Integers and reals pass through a 64-bit word built by
 * loadLe or taken apart by storeLe, while strings and octets have width 0 and keep their own
 * length. The functions share no mutable state.
 */
#include "SdoValue.h"

#include "Console.h"
#include "Parse.h"

#include <QString>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <limits>

namespace kyt::cli {

namespace {

uint64_t loadLe(const std::vector<uint8_t> &bytes, unsigned nBytes)
{
    uint64_t u64Value = 0;
    // Stops at the shorter of the width and the data, so missing high bytes count as zero and
    // extra bytes are ignored. The bytes 34 12 with width 2 give 0x1234.
    for (unsigned i = 0; i < nBytes && i < bytes.size(); ++i)
        u64Value |= uint64_t{bytes[i]} << (8 * i);
    return u64Value;
}

std::vector<uint8_t> storeLe(uint64_t u64Value, unsigned nBytes)
{
    std::vector<uint8_t> bytes(nBytes);
    for (unsigned i = 0; i < nBytes; ++i)
        bytes[i] = static_cast<uint8_t>(u64Value >> (8 * i));
    return bytes;
}

int64_t signExtend(uint64_t u64Value, unsigned nBytes)
{
    if (nBytes >= 8)
        return static_cast<int64_t>(u64Value);
    // Flipping the sign bit and then subtracting it copies the sign into the upper bits without a
    // branch. For one byte 0xFF: 0xFF ^ 0x80 = 0x7F, and 0x7F - 0x80 = -1; 0x05 becomes 0x85 and
    // returns to 5. The bits above the width must be zero on entry, which loadLe ensures.
    const uint64_t u64Sign = uint64_t{1} << (8 * nBytes - 1);
    return static_cast<int64_t>((u64Value ^ u64Sign) - u64Sign);
}

// The value as the type's width shows it; a reply shorter than the type
// leaves nothing to show.
bool complete(const ValueType &type, const std::vector<uint8_t> &bytes)
{
    return type.nBytes == 0 || bytes.size() >= type.nBytes;
}

} // namespace

std::string ValueType::Name() const
{
    switch (kind) {
    case ValueKind::boolean:
        return "bool";
    case ValueKind::signedInt:
        return format("int%u", nBytes * 8);
    case ValueKind::unsignedInt:
        return format("uint%u", nBytes * 8);
    case ValueKind::real:
        return nBytes == 4 ? "float" : "double";
    case ValueKind::string:
        return "string";
    case ValueKind::octets:
        return "octets";
    }
    return "octets";
}

std::optional<ValueType> valueTypeByName(std::string_view name)
{
    static const struct {
        const char *name;
        ValueType type;
    } kTypes[] = {{"bool", {ValueKind::boolean, 1}},      {"int8", {ValueKind::signedInt, 1}},
                  {"int16", {ValueKind::signedInt, 2}},   {"int32", {ValueKind::signedInt, 4}},
                  {"int64", {ValueKind::signedInt, 8}},   {"uint8", {ValueKind::unsignedInt, 1}},
                  {"uint16", {ValueKind::unsignedInt, 2}}, {"uint32", {ValueKind::unsignedInt, 4}},
                  {"uint64", {ValueKind::unsignedInt, 8}}, {"float", {ValueKind::real, 4}},
                  {"double", {ValueKind::real, 8}},       {"string", {ValueKind::string, 0}},
                  {"octets", {ValueKind::octets, 0}}};
    for (const auto &t : kTypes)
        if (name == t.name)
            return t.type;
    return std::nullopt;
}

std::string valueTypeNames() { return "bool, int8, int16, int32, int64, uint8, uint16, uint32, uint64, float, double, string, octets"; }

std::optional<ValueType> valueTypeOfCoe(uint16_t u16DataType, uint16_t u16BitLength)
{
    // Rounds up to whole bytes: 1 bit needs 1 byte, 24 bits need 3.
    const unsigned nBytes = (u16BitLength + 7u) / 8u;
    switch (u16DataType) {
    case 0x0001:
        return ValueType{ValueKind::boolean, 1};
    case 0x0002:
    case 0x0003:
    case 0x0004:
    case 0x0010: // INTEGER24
    case 0x0012: // INTEGER40 ... INTEGER64
    case 0x0013:
    case 0x0014:
    case 0x0015:
        // The width follows the entry's bit length rather than the type code, and an entry that
        // reports 0 bits is read as one byte.
        return ValueType{ValueKind::signedInt, nBytes ? nBytes : 1};
    case 0x0005:
    case 0x0006:
    case 0x0007:
    case 0x0016: // UNSIGNED24
    case 0x0018: // UNSIGNED40 ... UNSIGNED64
    case 0x0019:
    case 0x001A:
    case 0x001B:
        return ValueType{ValueKind::unsignedInt, nBytes ? nBytes : 1};
    case 0x0008:
        return ValueType{ValueKind::real, 4};
    case 0x0011:
        return ValueType{ValueKind::real, 8};
    case 0x0009:
        return ValueType{ValueKind::string, 0};
    case 0x000A:
    case 0x000B:
        return ValueType{ValueKind::octets, 0};
    default:
        break;
    }
    // BIT1..BIT8 and other small types read as an unsigned number.
    if (u16DataType >= 0x0030 && u16DataType <= 0x0037)
        return ValueType{ValueKind::unsignedInt, 1};
    // An unknown type code is still accepted as unsigned if its size is 1, 2, 4 or 8 bytes. The
    // mask test finds powers of two: 4 & 3 is 0, but 6 & 5 is 4, so a 6-byte entry yields nothing.
    if (nBytes >= 1 && nBytes <= 8 && (nBytes & (nBytes - 1)) == 0)
        return ValueType{ValueKind::unsignedInt, nBytes};
    return std::nullopt;
}

std::vector<uint8_t> encodeValue(const ValueType &type, std::string_view text)
{
    switch (type.kind) {
    case ValueKind::boolean: {
        if (text == "true" || text == "TRUE" || text == "1")
            return {1};
        if (text == "false" || text == "FALSE" || text == "0")
            return {0};
        throw UsageError(format("VALUE: '%.*s' is not a bool (true, false, 1, 0)", static_cast<int>(text.size()),
                                text.data()));
    }
    case ValueKind::signedInt: {
        const unsigned nBits = type.nBytes * 8;
        // The 64-bit case is separate because shifting a signed 1 into bit 63 and subtracting 1
        // would overflow. For int8 the limits come out as 127 and -128.
        const int64_t n64Max = nBits >= 64 ? std::numeric_limits<int64_t>::max() : (int64_t{1} << (nBits - 1)) - 1;
        const int64_t n64Min = -n64Max - 1;
        // Hexadecimal gives the raw bit pattern, so 0xFF fits int8.
        if (text.starts_with("0x") || text.starts_with("0X")) {
            const uint64_t u64Max = nBits >= 64 ? ~uint64_t{0} : (uint64_t{1} << nBits) - 1;
            // The range here is that of the unsigned type of equal width, so 0xFF is stored as the
            // byte FF and valueText later shows it as -1.
            return storeLe(parseUnsigned(text, u64Max, "VALUE"), type.nBytes);
        }
        // The cast to unsigned keeps the two's complement pattern, from which storeLe takes the
        // low bytes: -2 as int16 becomes FE FF.
        return storeLe(static_cast<uint64_t>(parseSigned(text, n64Min, n64Max, "VALUE")), type.nBytes);
    }
    case ValueKind::unsignedInt: {
        const unsigned nBits = type.nBytes * 8;
        // A shift by the full 64 bits is undefined in C++, hence the separate mask for the widest
        // type.
        const uint64_t u64Max = nBits >= 64 ? ~uint64_t{0} : (uint64_t{1} << nBits) - 1;
        return storeLe(parseUnsigned(text, u64Max, "VALUE"), type.nBytes);
    }
    case ValueKind::real: {
        bool bOk = false;
        const double d = QString::fromUtf8(text.data(), static_cast<qsizetype>(text.size())).toDouble(&bOk);
        // The conversion also accepts words such as inf and nan, so success alone does not prove a
        // finite number.
        if (!bOk || !std::isfinite(d))
            throw UsageError(format("VALUE: '%.*s' is not a number", static_cast<int>(text.size()), text.data()));
        if (type.nBytes == 4) {
            // The check must precede the cast, because converting a double beyond the float range
            // is undefined. Loss of precision within the range is accepted silently.
            if (std::fabs(d) > std::numeric_limits<float>::max())
                throw UsageError("VALUE: out of the range of float");
            const auto f = static_cast<float>(d);
            uint32_t u32Bits = 0;
            std::memcpy(&u32Bits, &f, 4);
            return storeLe(u32Bits, 4);
        }
        uint64_t u64Bits = 0;
        std::memcpy(&u64Bits, &d, 8);
        return storeLe(u64Bits, 8);
    }
    case ValueKind::string:
        // The bytes are the text as given, with no terminating zero added; an empty text gives an
        // empty value.
        return std::vector<uint8_t>(text.begin(), text.end());
    case ValueKind::octets:
        return parseHexBytes(text, "VALUE");
    }
    return {};
}

std::string valueText(const ValueType &type, const std::vector<uint8_t> &bytes)
{
    // A reply shorter than its type is shown as raw hex instead of as a number padded with zeros
    // that the slave did not send.
    if (!complete(type, bytes))
        return hexBytes(bytes.data(), bytes.size(), ' ');
    const uint64_t u64Raw = loadLe(bytes, type.nBytes);
    switch (type.kind) {
    case ValueKind::boolean:
        return (u64Raw & 1) ? "true" : "false";
    case ValueKind::signedInt:
        return format("%lld", static_cast<long long>(signExtend(u64Raw, type.nBytes)));
    case ValueKind::unsignedInt:
        // The hex part has two digits per byte of the type, so a uint16 of 18 prints as 18
        // (0x0012).
        return format("%llu (0x%0*llX)", static_cast<unsigned long long>(u64Raw), static_cast<int>(type.nBytes * 2),
                      static_cast<unsigned long long>(u64Raw));
    case ValueKind::real: {
        if (type.nBytes == 4) {
            float f = 0;
            const auto u32Bits = static_cast<uint32_t>(u64Raw);
            std::memcpy(&f, &u32Bits, 4);
            // Nine significant digits are enough to recover the same float from the text; a double
            // needs the 17 used below.
            return format("%.9g", static_cast<double>(f));
        }
        double d = 0;
        std::memcpy(&d, &u64Raw, 8);
        return format("%.17g", d);
    }
    case ValueKind::string: {
        // Text ends at the first zero byte, which drops the padding of fixed-length strings;
        // without one, the whole buffer is used.
        const auto end = std::find(bytes.begin(), bytes.end(), uint8_t{0});
        return std::string(bytes.begin(), end);
    }
    case ValueKind::octets:
        return hexBytes(bytes.data(), bytes.size(), ' ');
    }
    return {};
}

QJsonValue valueJson(const ValueType &type, const std::vector<uint8_t> &bytes)
{
    if (!complete(type, bytes))
        return QString::fromStdString(hexBytes(bytes.data(), bytes.size()));
    const uint64_t u64Raw = loadLe(bytes, type.nBytes);
    constexpr uint64_t kExact = uint64_t{1} << 53; // beyond, a JSON number loses digits
    switch (type.kind) {
    case ValueKind::boolean:
        return (u64Raw & 1) != 0;
    case ValueKind::signedInt: {
        const int64_t n64 = signExtend(u64Raw, type.nBytes);
        // Both bounds are exclusive: 2^53 itself already goes out as text, because 2^53 + 1 would
        // round to the same double.
        if (n64 > -static_cast<int64_t>(kExact) && n64 < static_cast<int64_t>(kExact))
            return static_cast<double>(n64);
        return QString::number(n64);
    }
    case ValueKind::unsignedInt:
        if (u64Raw < kExact)
            return static_cast<double>(u64Raw);
        return QString::number(u64Raw);
    case ValueKind::real:
        // Going through the text makes JSON carry the digits valueText prints: a float nearest to
        // 0.1 becomes 0.100000001, not the longer expansion of its exact value.
        return QString::fromStdString(valueText(type, bytes)).toDouble();
    case ValueKind::string:
        // Latin-1 maps each byte to one character, so bytes that are not valid UTF-8 still come
        // through.
        return QString::fromLatin1(valueText(type, bytes));
    case ValueKind::octets:
        return QString::fromStdString(hexBytes(bytes.data(), bytes.size()));
    }
    return {};
}

std::string coeTypeName(uint16_t u16DataType, uint16_t u16BitLength)
{
    switch (u16DataType) {
    case 0x0001:
        return "BOOLEAN";
    case 0x0002:
        return "INTEGER8";
    case 0x0003:
        return "INTEGER16";
    case 0x0004:
        return "INTEGER32";
    case 0x0005:
        return "UNSIGNED8";
    case 0x0006:
        return "UNSIGNED16";
    case 0x0007:
        return "UNSIGNED32";
    case 0x0008:
        return "REAL32";
    case 0x0009:
        return format("VISIBLE_STR(%d)", u16BitLength);
    case 0x000A:
        return format("OCTET_STR(%d)", u16BitLength);
    case 0x0010:
        return "INTEGER24";
    case 0x0011:
        return "REAL64";
    case 0x0015:
        return "INTEGER64";
    case 0x0016:
        return "UNSIGNED24";
    case 0x001B:
        return "UNSIGNED64";
    default:
        break;
    }
    // The eight codes from 0x0030 map to BIT1 to BIT8; 0x0033 - 0x002F gives BIT4.
    if (u16DataType >= 0x0030 && u16DataType <= 0x0037)
        return format("BIT%d", u16DataType - 0x002F);
    // Codes without a name above show their number and bit length, including some that
    // valueTypeOfCoe can read, such as 0x0012 with 40 bits: dt:0x0012 (40).
    return format("dt:0x%4.4X (%d)", u16DataType, u16BitLength);
}

std::string accessText(uint16_t u16Access)
{
    // PREOP, SAFEOP, OP, each as read then write.
    static constexpr int kBits[6] = {0, 3, 1, 4, 2, 5};
    std::string text;
    // Even positions are read bits and odd ones write bits, taken in the order of kBits. An access
    // word of 0x000F has bits 0 to 3 set and gives RWR_R_.
    for (int i = 0; i < 6; ++i)
        text.push_back((u16Access >> kBits[i]) & 1 ? (i % 2 ? 'W' : 'R') : '_');
    return text;
}

} // namespace kyt::cli
