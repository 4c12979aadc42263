// Text on the command line to numbers, object addresses and bytes.
// Every function throws UsageError with a message that names what was
// expected.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace kyt::cli {

// Decimal, or hexadecimal with a leading 0x; at most u64Max.
uint64_t parseUnsigned(std::string_view text, uint64_t u64Max, const char *what);
// Decimal or 0x hexadecimal, optionally negative (two's complement of 64 bits).
int64_t parseSigned(std::string_view text, int64_t n64Min, int64_t n64Max, const char *what);

// Hex bytes: "0a1b", "0a 1b", "0a:1b" or "0x0a1b".
std::vector<uint8_t> parseHexBytes(std::string_view text, const char *what);
std::string hexBytes(const uint8_t *p, std::size_t n, char separator = '\0');

// SLAVE:INDEX:SUB, as --watch takes it.
struct ObjectAddress {
    uint8_t u8Slave = 0;
    uint16_t u16Index = 0;
    uint8_t u8SubIndex = 0;
    std::string Text() const; // "0:0x6041:00"
};
ObjectAddress parseObjectAddress(std::string_view text);

// SLAVE:INDEX:SUB=VALUE[,VALUE...], as --set takes it; the values stay text.
struct ObjectSetting {
    ObjectAddress address;
    std::vector<std::string> astrValues;
};
ObjectSetting parseObjectSetting(std::string_view text);

// The command names kyt knows, in the order help lists them.
const std::vector<std::string> &commandNames();
// The full name of a command given as itself or as a unique prefix;
// UsageError for an unknown or ambiguous name.
std::string expandCommand(std::string_view text);
// Replaces the first argument that is not an option (the command) with its
// full name. Arguments after it are left alone.
void expandCommandArgument(std::vector<std::string> &args);

} // namespace kyt::cli
