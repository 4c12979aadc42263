/*
 * Turns AL state bytes into words and typed words or numbers back into state bytes. One table,
 * kStateWords, serves both directions, so a state added there is printed and accepted alike.
 * stateText and stateWithCode build on stateName, whose empty result means the byte is no known
 * state; stateByName uses the same test to reject numbers.
 */
#include "kyt/services/AlState.h"

#include <array>
#include <cctype>
#include <charconv>
#include <cstdio>

namespace kyt::services {

namespace {

struct StateWord {
    uint8_t u8State;
    std::string_view name;
};

constexpr std::array<StateWord, 5> kStateWords{{
    {kStateInit, "INIT"},
    {kStatePreop, "PREOP"},
    {kStateBoot, "BOOT"},
    {kStateSafeop, "SAFEOP"},
    {kStateOp, "OP"},
}};

// Only a is folded to capitals, so b must already be in capitals.
bool sameLetters(std::string_view a, std::string_view b)
{
    if (a.size() != b.size())
        return false;
    for (size_t i = 0; i < a.size(); ++i) {
        if (std::toupper(static_cast<unsigned char>(a[i])) != static_cast<unsigned char>(b[i]))
            return false;
    }
    return true;
}

} // namespace

std::string stateName(uint8_t u8State)
{
    // A byte with any of bits 5 to 7 set is no state: 0x21 gives an empty name instead of passing
    // as INIT.
    if ((u8State & 0xE0) != 0)
        return {};
    for (const StateWord &word : kStateWords) {
        if (word.u8State == stateOf(u8State))
            return std::string(word.name) + (hasError(u8State) ? "+ERR" : "");
    }
    return {};
}

std::string stateText(uint8_t u8State)
{
    std::string name = stateName(u8State);
    if (!name.empty())
        return name;
    char hex[8];
    std::snprintf(hex, sizeof hex, "0x%02X", u8State);
    return hex;
}

std::string stateWithCode(uint8_t u8State)
{
    char code[8];
    std::snprintf(code, sizeof code, "0x%02X", u8State);
    const std::string name = stateName(u8State);
    return name.empty() ? std::string(code) : name + " (" + code + ")";
}

std::optional<uint8_t> stateByName(std::string_view name)
{
    for (const StateWord &word : kStateWords) {
        if (sameLetters(name, word.name))
            return word.u8State;
    }
    if (sameLetters(name, "BOOTSTRAP"))
        return kStateBoot;
    if (sameLetters(name, "PRE-OP"))
        return kStatePreop;
    if (sameLetters(name, "SAFE-OP"))
        return kStateSafeop;
    int nBase = 10;
    if (name.size() > 2 && name[0] == '0' && (name[1] == 'x' || name[1] == 'X')) {
        name.remove_prefix(2);
        nBase = 16;
    }
    unsigned value = 0;
    auto [end, ec] = std::from_chars(name.data(), name.data() + name.size(), value, nBase);
    // The range is checked before the narrowing below: 258 would otherwise be cut to 2 and pass as
    // PREOP. Comparing end refuses trailing text such as "8x".
    if (name.empty() || ec != std::errc{} || end != name.data() + name.size() || value > 0xFF)
        return std::nullopt;
    if (stateName(static_cast<uint8_t>(value)).empty() || hasError(static_cast<uint8_t>(value)))
        return std::nullopt;
    return static_cast<uint8_t>(value);
}

} // namespace kyt::services
