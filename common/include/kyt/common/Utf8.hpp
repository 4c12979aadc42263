// UTF-8 encoding of one code point, for the places that turn wide or
// UTF-16 text (Windows paths, CoE UNICODE_STRING) into bytes.
#pragma once

#include <cstdint>
#include <string>

namespace kyt::common {

// Appends the UTF-8 bytes of a code point below 0x110000; callers map
// surrogates and larger values first.
inline void appendUtf8(std::string &out, uint32_t u32Code)
{
    if (u32Code < 0x80) {
        out.push_back(static_cast<char>(u32Code));
    } else if (u32Code < 0x800) {
        out.push_back(static_cast<char>(0xC0 | (u32Code >> 6)));
        out.push_back(static_cast<char>(0x80 | (u32Code & 0x3F)));
    } else if (u32Code < 0x10000) {
        out.push_back(static_cast<char>(0xE0 | (u32Code >> 12)));
        out.push_back(static_cast<char>(0x80 | ((u32Code >> 6) & 0x3F)));
        out.push_back(static_cast<char>(0x80 | (u32Code & 0x3F)));
    } else {
        out.push_back(static_cast<char>(0xF0 | (u32Code >> 18)));
        out.push_back(static_cast<char>(0x80 | ((u32Code >> 12) & 0x3F)));
        out.push_back(static_cast<char>(0x80 | ((u32Code >> 6) & 0x3F)));
        out.push_back(static_cast<char>(0x80 | (u32Code & 0x3F)));
    }
}

} // namespace kyt::common
