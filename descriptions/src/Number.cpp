/*
 * Turns decimal or hexadecimal text into integers, with surrounding whitespace ignored. The two
 * strict parsers return nullopt for malformed or out-of-range text, while the prefix parser takes
 * the leading digits and yields 32 bits. Each of them begins by separating prefix or sign from the
 * digits.
 */
#include "kyt/desc/Number.hpp"

#include <limits>

namespace kyt::desc {

namespace {

std::string_view trimmed(std::string_view s)
{
    constexpr std::string_view kSpace = " \t\r\n\v\f";
    const auto first = s.find_first_not_of(kSpace);
    if (first == std::string_view::npos)
        return {};
    return s.substr(first, s.find_last_not_of(kSpace) - first + 1);
}

int digitValue(char c, int base)
{
    int d = -1;
    if (c >= '0' && c <= '9')
        d = c - '0';
    else if (c >= 'a' && c <= 'f')
        d = c - 'a' + 10;
    else if (c >= 'A' && c <= 'F')
        d = c - 'A' + 10;
    return d < base ? d : -1;
}

struct Split {
    int base = 10;
    bool negative = false;
    std::string_view digits;
};

// A hex prefix and a sign exclude each other: "#x1F" gives base 16 and "1F", but "-0x10" stays
// decimal with digits "0x10", which xmlNumber rejects and xmlNumberPrefix reads as 0.
Split split(std::string_view text)
{
    Split s;
    text = trimmed(text);
    if (text.size() >= 2 && (text[0] == '#' || text[0] == '0') && (text[1] == 'x' || text[1] == 'X')) {
        s.base = 16;
        text.remove_prefix(2);
    } else if (!text.empty() && (text[0] == '-' || text[0] == '+')) {
        s.negative = text[0] == '-';
        text.remove_prefix(1);
    }
    s.digits = text;
    return s;
}

} // namespace

std::optional<int64_t> xmlNumber(std::string_view text)
{
    const Split s = split(text);
    if (s.digits.empty())
        return std::nullopt;
    const auto base = static_cast<uint64_t>(s.base);
    constexpr auto kMax = static_cast<uint64_t>(std::numeric_limits<int64_t>::max());
    uint64_t v = 0;
    for (const char c : s.digits) {
        const int d = digitValue(c, s.base);
        if (d < 0)
            return std::nullopt;
        const auto digit = static_cast<uint64_t>(d);
        // Tested before multiplying so v cannot wrap. Capping the magnitude at kMax also keeps the
        // negation below from overflowing.
        if (v > (kMax - digit) / base)
            return std::nullopt;
        v = v * base + digit;
    }
    return s.negative ? -static_cast<int64_t>(v) : static_cast<int64_t>(v);
}

std::optional<int64_t> xmlNumber32(std::string_view text)
{
    const std::optional<int64_t> v = xmlNumber(text);
    // Accepts the signed and unsigned 32-bit ranges together.
    if (!v || *v > 0xFFFFFFFFll || *v < -0x80000000ll)
        return std::nullopt;
    return v;
}

uint32_t xmlNumberPrefix(std::string_view text)
{
    const Split s = split(text);
    const auto base = static_cast<uint64_t>(s.base);
    // Hexadecimal is unsigned (saturates at 64 bits like strtoul), decimal
    // signed (like strtol).
    const uint64_t limit = s.base == 16 ? std::numeric_limits<uint64_t>::max()
                                        : static_cast<uint64_t>(std::numeric_limits<int64_t>::max()) +
                                              (s.negative ? 1u : 0u);
    uint64_t v = 0;
    for (const char c : s.digits) {
        const int d = digitValue(c, s.base);
        if (d < 0)
            break;
        const auto digit = static_cast<uint64_t>(d);
        // Once v reaches limit, further digits leave it there.
        v = v > (limit - digit) / base ? limit : v * base + digit;
    }
    // Negates modulo 2^64, then keeps the low 32 bits: "-1" gives 0xFFFFFFFF, and text without
    // digits gives 0.
    return static_cast<uint32_t>(s.negative ? ~v + 1 : v);
}

} // namespace kyt::desc
