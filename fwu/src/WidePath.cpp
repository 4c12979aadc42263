/*
 * Turns a wide path into UTF-8, and gives up at the first surrogate or value above 0x10FFFF
 * instead of replacing it.
 */
#include "WidePath.hpp"

#include "kyt/common/Utf8.hpp"

namespace kyt::fwu {

std::optional<std::string> utf8Path(const wchar_t *path)
{
    std::string out;
    for (const wchar_t *p = path; *p; ++p) {
        const auto c = static_cast<uint32_t>(*p);
        if (c > 0x10FFFF || (c >= 0xD800 && c <= 0xDFFF))
            return std::nullopt;
        kyt::common::appendUtf8(out, c);
    }
    return out;
}

} // namespace kyt::fwu
