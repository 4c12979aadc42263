// Numbers as ENI and ESI files write them. Configuration tools write
// "#x1A00", free masters and hand-written files "0x1A00", and everybody
// decimal; every reader of these files takes all three the same way.
#pragma once

#include <cstdint>
#include <optional>
#include <string_view>

namespace kyt::desc {

// The whole text (white space around it allowed) as a number: "#x"/"#X" or
// "0x"/"0X" and hexadecimal digits, or decimal with an optional sign.
// nullopt when anything else is left or the value passes int64.
std::optional<int64_t> xmlNumber(std::string_view text);

// As xmlNumber, for values that are 32-bit ids or signed 32-bit numbers:
// nullopt above 0xFFFFFFFF or below -0x80000000.
std::optional<int64_t> xmlNumber32(std::string_view text);

// The leading number of the text, forgiving as a C library conversion is:
// the same prefixes, digits up to the first that does not belong, values
// past 64 bits saturated, the result kept modulo 2^32 (so unsigned 32-bit
// ids and negative decimals both survive); 0 when there is no digit.
uint32_t xmlNumberPrefix(std::string_view text);

} // namespace kyt::desc
