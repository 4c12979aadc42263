/*
 * Pins down how number texts become values through three functions that differ in strictness.
 * xmlNumber takes the whole text or gives nothing, xmlNumberPrefix takes the leading number and
 * gives 0 where there is none, and xmlNumber32 also refuses what does not fit 32 bits.
 */
#include "kyt/desc/Number.hpp"

#include <gtest/gtest.h>

namespace {

using kyt::desc::xmlNumber;
using kyt::desc::xmlNumber32;
using kyt::desc::xmlNumberPrefix;

TEST(XmlNumber, EveryFormTheFilesUse)
{
    struct Case {
        const char *text;
        std::optional<int64_t> whole;
        // The low 32 bits of the number: -5 gives 0xFFFFFFFB and #x123456789 gives 0x23456789.
        uint32_t prefix;
    };
    const Case cases[] = {
        {"6656", 6656, 6656},
        {"#x1A00", 0x1A00, 0x1A00},
        {"#x1a00", 0x1A00, 0x1A00},
        {"#X1A00", 0x1A00, 0x1A00},
        {"0x1A00", 0x1A00, 0x1A00},
        {"0X1a00", 0x1A00, 0x1A00},
        {" \t0x10\r\n", 0x10, 0x10},
        {"-5", -5, 0xFFFFFFFB},
        {"+7", 7, 7},
        {"0", 0, 0},
        {"012", 12, 12},
        {"12abc", std::nullopt, 12},
        {"#x12G4", std::nullopt, 0x12},
        {"abc", std::nullopt, 0},
        {"", std::nullopt, 0},
        {"#x", std::nullopt, 0},
        {"0x", std::nullopt, 0},
        {"-0x10", std::nullopt, 0},
        {"#xFFFFFFFF", 0xFFFFFFFF, 0xFFFFFFFF},
        {"#x123456789", 0x123456789, 0x23456789},
        {"4294967295", 4294967295, 0xFFFFFFFF},
        {"#x7FFFFFFFFFFFFFFF", INT64_MAX, 0xFFFFFFFF},
        {"#x8000000000000000", std::nullopt, 0},
        {"#x1FFFFFFFFFFFFFFFF", std::nullopt, 0xFFFFFFFF},
        {"#x00000000000000001A00", 0x1A00, 0x1A00},
        {"99999999999999999999", std::nullopt, 0xFFFFFFFF},
        {"-99999999999999999999", std::nullopt, 0},
    };
    for (const Case &c : cases) {
        EXPECT_EQ(xmlNumber(c.text), c.whole) << c.text;
        EXPECT_EQ(xmlNumberPrefix(c.text), c.prefix) << c.text;
    }
}

// The range joins signed and unsigned values, from -2147483648 up to 0xFFFFFFFF; one step beyond
// either end gives nothing.
TEST(XmlNumber, ThirtyTwoBitValues)
{
    EXPECT_EQ(xmlNumber32("#x1A00"), 0x1A00);
    EXPECT_EQ(xmlNumber32(" 6656 "), 6656);
    EXPECT_EQ(xmlNumber32("-1"), -1);
    EXPECT_EQ(xmlNumber32("-2147483648"), -0x80000000ll);
    EXPECT_EQ(xmlNumber32("-2147483649"), std::nullopt);
    EXPECT_EQ(xmlNumber32("#xFFFFFFFF"), 0xFFFFFFFFll);
    EXPECT_EQ(xmlNumber32("#x100000000"), std::nullopt);
    EXPECT_EQ(xmlNumber32("12a"), std::nullopt);
    EXPECT_EQ(xmlNumber32(""), std::nullopt);
    EXPECT_EQ(xmlNumber32("#x"), std::nullopt);
}

} // namespace
