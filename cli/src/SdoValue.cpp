/*
 * Turns the raw bytes of a CoE object into terminal text or a JSON value, and a data type code
 * into a name. Both converters decode through services::decodeValue and then branch on the
 * alternative that the resulting variant holds. Bytes that do not decode are returned as hex
 * instead of raising an error, so a caller gets a printable value either way.
 */
#include "SdoValue.h"

#include "Console.h"
#include "Parse.h"

#include <QString>

#include <cmath>

namespace kyt::cli {

using services::CoeType;
using services::CoeValue;

std::string valueTypeHelp()
{
    return "a CoE type: " + services::coeTypeNames() + "; also uint16, int32, float, double, string, octets";
}

std::string shownValue(const CoeType &type, std::span<const uint8_t> bytes)
{
    CoeValue value;
    try {
        value = services::decodeValue(type, bytes);
    } catch (const services::CoeValueError &) {
        return hexBytes(bytes.data(), bytes.size(), ' ');
    }
    // The hex part is padded to two digits per byte of the type, so 255 in a two-byte type reads
    // "255 (0x00FF)".
    if (const auto *u = std::get_if<uint64_t>(&value))
        return format("%llu (0x%0*llX)", static_cast<unsigned long long>(*u), static_cast<int>(type.bytes() * 2),
                      static_cast<unsigned long long>(*u));
    return services::formatValue(type, value);
}

QJsonValue valueJson(const CoeType &type, std::span<const uint8_t> bytes)
{
    CoeValue value;
    try {
        value = services::decodeValue(type, bytes);
    } catch (const services::CoeValueError &) {
        return QString::fromStdString(hexBytes(bytes.data(), bytes.size()));
    }
    constexpr uint64_t kExact = uint64_t{1} << 53; // beyond, a JSON number loses digits
    if (const bool *b = std::get_if<bool>(&value))
        return *b;
    if (const auto *n = std::get_if<int64_t>(&value)) {
        // Both bounds are exclusive: 9007199254740993 would round to the same double as 2^53, so
        // 2^53 itself already goes as text.
        if (*n > -static_cast<int64_t>(kExact) && *n < static_cast<int64_t>(kExact))
            return static_cast<double>(*n);
        return QString::number(*n);
    }
    if (const auto *u = std::get_if<uint64_t>(&value))
        return *u < kExact ? QJsonValue(static_cast<double>(*u)) : QJsonValue(QString::number(*u));
    if (const auto *d = std::get_if<double>(&value)) {
        // JSON has no NaN or infinity: those go as their text.
        // A REAL32 as its shortest text reads: 0.1, not 0.100000001490116.
        const QString text = QString::fromStdString(services::formatValue(type, value));
        return std::isfinite(*d) ? QJsonValue(text.toDouble()) : QJsonValue(text);
    }
    if (const auto *s = std::get_if<std::string>(&value))
        return QString::fromStdString(*s);
    // Reached by whichever alternative the tests above leave over.
    return QString::fromStdString(hexBytes(bytes.data(), bytes.size()));
}

std::string dataTypeName(uint16_t u16DataType)
{
    if (const auto type = services::coeTypeOfCode(u16DataType))
        return type->name();
    return format("0x%04X", u16DataType);
}

} // namespace kyt::cli
