/*
 * Converts command-line text strictly: leftover characters are an error, not ignored. Numbers go
 * through parseMagnitude, which parseUnsigned and parseSigned wrap with range checks and messages.
 * parseObjectSetting splits off the address for parseObjectAddress, which cuts it at the colons
 * and gives each part to parseUnsigned. Apart from these, expandCommandArgument rewrites the
 * command word through expandCommand, which accepts only names in commandNames, so a new command
 * must be added to that list.
 */
#include "Parse.h"

#include "Console.h"

#include <algorithm>
#include <cctype>
#include <charconv>

namespace kyt::cli {

namespace {

// Takes no sign or space, since from_chars accepts neither for an unsigned type. It returns false
// for empty text, trailing characters and values beyond 64 bits, so an overflow is reported as
// "not a number" by the callers.
bool parseMagnitude(std::string_view text, uint64_t &u64Value)
{
    int nBase = 10;
    // A lone "0x" is too short to count as a prefix; it is read as decimal, stops at the x and
    // fails the end test.
    if (text.size() > 2 && text[0] == '0' && (text[1] == 'x' || text[1] == 'X')) {
        text.remove_prefix(2);
        nBase = 16;
    }
    if (text.empty())
        return false;
    const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), u64Value, nBase);
    return ec == std::errc() && end == text.data() + text.size();
}

} // namespace

uint64_t parseUnsigned(std::string_view text, uint64_t u64Max, const char *what)
{
    uint64_t u64Value = 0;
    if (!parseMagnitude(text, u64Value))
        throw UsageError(format("%s: '%.*s' is not a number", what, static_cast<int>(text.size()), text.data()));
    if (u64Value > u64Max)
        throw UsageError(format("%s: %.*s is above %llu", what, static_cast<int>(text.size()), text.data(),
                                static_cast<unsigned long long>(u64Max)));
    return u64Value;
}

int64_t parseSigned(std::string_view text, int64_t n64Min, int64_t n64Max, const char *what)
{
    const bool bNegative = !text.empty() && text[0] == '-';
    std::string_view digits = text;
    if (bNegative || (!text.empty() && text[0] == '+'))
        digits.remove_prefix(1);
    uint64_t u64Magnitude = 0;
    if (!parseMagnitude(digits, u64Magnitude))
        throw UsageError(format("%s: '%.*s' is not a number", what, static_cast<int>(text.size()), text.data()));
    // The magnitude is checked before the cast because a negative number may reach 2^63, one more
    // than the largest positive int64_t.
    const bool bFits = bNegative ? u64Magnitude <= uint64_t{1} << 63 : u64Magnitude <= static_cast<uint64_t>(n64Max);
    // Negation is done unsigned, where wrapping is defined and 2^63 works too: for "-5", 0 - 5
    // wraps to 2^64 - 5, which casts to -5.
    const int64_t n64Value = bNegative ? static_cast<int64_t>(0 - u64Magnitude) : static_cast<int64_t>(u64Magnitude);
    if (!bFits || n64Value < n64Min || n64Value > n64Max)
        throw UsageError(format("%s: %.*s is outside %lld..%lld", what, static_cast<int>(text.size()), text.data(),
                                static_cast<long long>(n64Min), static_cast<long long>(n64Max)));
    return n64Value;
}

std::vector<uint8_t> parseHexBytes(std::string_view text, const char *what)
{
    if (text.size() > 2 && text[0] == '0' && (text[1] == 'x' || text[1] == 'X'))
        text.remove_prefix(2);
    std::vector<uint8_t> bytes;
    // Holds the first digit of a byte until the second arrives; -1 means none is waiting. In
    // "0a:1b" the 0 waits, the a completes 0x0a, and the colon is accepted because nothing is
    // pending. "a:1b" fails at the colon.
    int nHigh = -1;
    for (const char c : text) {
        if (c == ' ' || c == ':' || c == '-' || c == ',') {
            if (nHigh >= 0)
                throw UsageError(format("%s: every byte needs two hex digits", what));
            continue;
        }
        const int nDigit = std::isxdigit(static_cast<unsigned char>(c))
                               ? (std::isdigit(static_cast<unsigned char>(c)) ? c - '0' : (std::toupper(c) - 'A' + 10))
                               : -1;
        if (nDigit < 0)
            throw UsageError(format("%s: '%c' is not a hex digit", what, c));
        if (nHigh < 0) {
            nHigh = nDigit;
        } else {
            bytes.push_back(static_cast<uint8_t>(nHigh << 4 | nDigit));
            nHigh = -1;
        }
    }
    // An odd digit count, as in "0a1", leaves a digit waiting at the end.
    if (nHigh >= 0)
        throw UsageError(format("%s: every byte needs two hex digits", what));
    // Reached by empty text and by text made only of separators.
    if (bytes.empty())
        throw UsageError(format("%s: no bytes given", what));
    return bytes;
}

std::string hexBytes(const uint8_t *p, std::size_t n, char separator)
{
    static constexpr char kDigits[] = "0123456789abcdef";
    std::string s;
    s.reserve(n * 3);
    for (std::size_t i = 0; i < n; ++i) {
        if (i && separator)
            s.push_back(separator);
        s.push_back(kDigits[p[i] >> 4]);
        s.push_back(kDigits[p[i] & 0x0F]);
    }
    return s;
}

std::string ObjectAddress::Text() const { return format("%u:0x%04X:%02X", u8Slave, u16Index, u8SubIndex); }

ObjectAddress parseObjectAddress(std::string_view text)
{
    const auto first = text.find(':');
    // With no first colon, second becomes npos as well, so the test below fails the text before
    // searching any further. Exactly two colons are allowed.
    const auto second = first == std::string_view::npos ? first : text.find(':', first + 1);
    if (second == std::string_view::npos || text.find(':', second + 1) != std::string_view::npos)
        throw UsageError(format("'%.*s' is not SLAVE:INDEX:SUB", static_cast<int>(text.size()), text.data()));
    ObjectAddress a;
    // The limits passed to parseUnsigned make the narrowing casts lossless. Hexadecimal needs its
    // 0x in every part: "0x6041" is the index 0x6041, but "6041" is decimal and gives 0x1799.
    a.u8Slave = static_cast<uint8_t>(parseUnsigned(text.substr(0, first), 254, "SLAVE"));
    a.u16Index = static_cast<uint16_t>(parseUnsigned(text.substr(first + 1, second - first - 1), 0xFFFF, "INDEX"));
    a.u8SubIndex = static_cast<uint8_t>(parseUnsigned(text.substr(second + 1), 0xFF, "SUB"));
    return a;
}

ObjectSetting parseObjectSetting(std::string_view text)
{
    // Only the first equals sign separates; later ones belong to the values.
    const auto eq = text.find('=');
    if (eq == std::string_view::npos)
        throw UsageError(format("'%.*s' is not SLAVE:INDEX:SUB=VALUE", static_cast<int>(text.size()), text.data()));
    ObjectSetting s;
    s.address = parseObjectAddress(text.substr(0, eq));
    std::string_view values = text.substr(eq + 1);
    // Runs once per value, so "1,2" gives two strings. A trailing comma leaves an empty rest,
    // which the next round rejects, as it does "1,,2" and a missing value.
    while (true) {
        const auto comma = values.find(',');
        const std::string_view one = values.substr(0, comma);
        if (one.empty())
            throw UsageError(format("'%.*s': empty value", static_cast<int>(text.size()), text.data()));
        s.astrValues.emplace_back(one);
        if (comma == std::string_view::npos)
            break;
        values.remove_prefix(comma + 1);
    }
    return s;
}

const std::vector<std::string> &commandNames()
{
    static const std::vector<std::string> kNames = {
        "slaves", "states",   "upload",   "download", "sdos",   "sii_read", "sii_write", "sii_decode",
        "foe_read", "foe_write", "pdos",  "cstruct",  "config", "reg_read", "reg_write", "diag", "dc", "topology",
        "run",    "trace",    "reset",    "firmware", "version",  "eni",    "apply",    "esi"};
    return kNames;
}

std::string expandCommand(std::string_view text)
{
    std::vector<std::string> matches;
    for (const std::string &name : commandNames()) {
        // An exact match wins at once, so a name that is also the start of another stays usable.
        if (name == text)
            return name;
        // "up" matches only upload and is expanded; "re" matches reg_read, reg_write and reset and
        // ends in the ambiguity error. Empty text matches every name.
        if (name.starts_with(text))
            matches.push_back(name);
    }
    if (matches.size() == 1)
        return matches.front();
    if (matches.empty())
        throw UsageError(format("unknown command '%.*s' (see kyt --help)", static_cast<int>(text.size()), text.data()));
    std::string list;
    for (const std::string &m : matches)
        list += (list.empty() ? "" : ", ") + m;
    throw UsageError(format("'%.*s' is ambiguous: %s", static_cast<int>(text.size()), text.data(), list.c_str()));
}

void expandCommandArgument(std::vector<std::string> &args)
{
    for (std::string &arg : args) {
        if (arg.empty() || arg[0] == '-')
            continue;
        arg = expandCommand(arg);
        return;
    }
}

} // namespace kyt::cli
