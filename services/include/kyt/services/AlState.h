// AL states as every front end spells them: one name per state byte, the
// error flag kept ("SAFEOP+ERR"), so a log, a table and an exception agree.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace kyt::services {

inline constexpr uint8_t kStateInit = 0x01;
inline constexpr uint8_t kStatePreop = 0x02;
inline constexpr uint8_t kStateBoot = 0x03;
inline constexpr uint8_t kStateSafeop = 0x04;
inline constexpr uint8_t kStateOp = 0x08;
inline constexpr uint8_t kStateErrorFlag = 0x10;
inline constexpr uint8_t kAllSlaves = 0xFF;

// "INIT", "PREOP", "BOOT", "SAFEOP", "OP", with "+ERR" when the error flag
// is set; an empty text for a byte that names no state.
std::string stateName(uint8_t u8State);

// stateName, or the byte in hex ("0x00") where it names no state.
std::string stateText(uint8_t u8State);

// "SAFEOP+ERR (0x14)": the name beside the byte, for messages; the byte
// alone ("0x00") where it names no state.
std::string stateWithCode(uint8_t u8State);

// A state from its name, case-insensitive ("op", "SafeOp", "Safe-Op",
// "BOOT", "bootstrap"), or from a number ("8", "0x08"); nothing for anything
// else.
std::optional<uint8_t> stateByName(std::string_view name);

// The state without the error flag.
constexpr uint8_t stateOf(uint8_t u8State) { return static_cast<uint8_t>(u8State & 0x0F); }
constexpr bool hasError(uint8_t u8State) { return (u8State & kStateErrorFlag) != 0; }

} // namespace kyt::services
