// Slaves keep names and strings as single bytes (ISO-8859-1), as
// configuration tools write them into SII images and dictionaries; the
// readers hand over UTF-8. Characters beyond ISO-8859-1 become '?'.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace kyt::desc {

inline std::string deviceText(std::string_view utf8)
{
    std::string out;
    out.reserve(utf8.size());
    for (std::size_t i = 0; i < utf8.size();) {
        const auto c = static_cast<unsigned char>(utf8[i]);
        const std::size_t more = c >= 0xF0 && c < 0xF8 ? 3 : c >= 0xE0 && c < 0xF0 ? 2 : c >= 0xC0 && c < 0xE0 ? 1 : 0;
        bool sequence = more > 0 && i + more < utf8.size();
        for (std::size_t k = 1; sequence && k <= more; ++k)
            sequence = (static_cast<unsigned char>(utf8[i + k]) & 0xC0) == 0x80;
        if (!sequence) { // ASCII, or a byte that starts no sequence: kept
            out.push_back(static_cast<char>(c));
            ++i;
            continue;
        }
        uint32_t code = c & (0x3Fu >> more);
        for (std::size_t k = 1; k <= more; ++k)
            code = code << 6 | (static_cast<unsigned char>(utf8[i + k]) & 0x3Fu);
        out.push_back(code <= 0xFF ? static_cast<char>(code) : '?');
        i += more + 1;
    }
    return out;
}

} // namespace kyt::desc
