/*
 * Checks appendUtf8 at the first and last code point of each encoded length, with 0x20AC as a
 * value inside the three-byte range.
 */
#include "kyt/common/Utf8.hpp"

#include <gtest/gtest.h>

TEST(Utf8, EachLengthAtItsEdges)
{
    const struct {
        uint32_t u32Code;
        const char *bytes;
    } cases[] = {{0x00, "\x00"},         {0x7F, "\x7F"},         {0x80, "\xC2\x80"},
                 {0x7FF, "\xDF\xBF"},    {0x800, "\xE0\xA0\x80"}, {0x20AC, "\xE2\x82\xAC"},
                 {0xFFFF, "\xEF\xBF\xBF"}, {0x10000, "\xF0\x90\x80\x80"}, {0x10FFFF, "\xF4\x8F\xBF\xBF"}};
    for (const auto &c : cases) {
        std::string out;
        kyt::common::appendUtf8(out, c.u32Code);
        // Code 0 needs an explicit length of 1, because length() stops at the first NUL and would
        // give 0.
        EXPECT_EQ(out, std::string(c.bytes, c.u32Code == 0 ? 1 : std::char_traits<char>::length(c.bytes)))
            << std::hex << c.u32Code;
    }
}
