// SDO dialog texts: data type names, access texts and the value edits.
#include "SdoText.h"

#include <gtest/gtest.h>

// Compares the text helpers of the SDO dialog with fixed strings and numbers: names for data
// types, access rights as letters, typed indexes, and values shown in decimal or hexadecimal. The
// cases call the functions directly, with no dialog or dictionary.
TEST(SdoText, DataTypeNames)
{
    const struct {
        uint16_t type, bits;
        const char *text;
    } cases[] = {
        {0x0001, 1, "BOOLEAN"},         {0x0005, 8, "UNSIGNED8"},       {0x0007, 32, "UNSIGNED32"},
        {0x0009, 64, "VISIBLE_STR(64)"}, {0x000A, 24, "OCTET_STR(24)"},  {0x0010, 24, "INTEGER24"},
        {0x0015, 64, "INTEGER64"},       {0x001B, 64, "UNSIGNED64"},     {0x0030, 1, "BIT1"},
        {0x0037, 8, "BIT8"},             {0x0000, 0, "dt:0x0000 (0)"},   {0x0038, 9, "dt:0x0038 (9)"},
        {0xFFFF, 65535, "dt:0xFFFF (65535)"},
    };
    for (const auto &c : cases) {
        EXPECT_EQ(dtype2string(c.type, c.bits), c.text);
        EXPECT_LE(dtype2string(c.type, c.bits).size(), 31);
    }
}

// The index is read as hexadecimal with or without 0x, and spaces around it are dropped; 0x10000
// is the first value too big for 16 bits.
TEST(SdoText, IndexAndBitLengths)
{
    const struct {
        const char *text;
        std::optional<uint16_t> index;
    } cases[] = {
        {"1018", 0x1018}, {"0x6040", 0x6040}, {" 0X1a00 ", 0x1A00}, {"0", 0x0000}, {"FFFF", 0xFFFF},
        {"zz", std::nullopt}, {"60g0", std::nullopt}, {"", std::nullopt}, {"0x", std::nullopt},
        {"10000", std::nullopt}, {"-1", std::nullopt}, {"60 40", std::nullopt},
    };
    for (const auto &c : cases)
        EXPECT_EQ(ParseSdoIndex(QString::fromLatin1(c.text)), c.index) << c.text;
    // Selection n stands for 1 << n bytes, so 64 bits give 3; 24 bits match no selection and fall
    // back to 0.
    EXPECT_EQ(SdoSelOfBitLength(64), 3);
    EXPECT_EQ(SdoSelOfBitLength(32), 2);
    EXPECT_EQ(SdoSelOfBitLength(16), 1);
    EXPECT_EQ(SdoSelOfBitLength(8), 0);
    EXPECT_EQ(SdoSelOfBitLength(24), 0);
}

TEST(SdoText, ValuesInBothBases)
{
    EXPECT_EQ(SdoValueText(0xFF, 1, false), "-1");
    EXPECT_EQ(SdoValueText(0xFF, 1, true), "FF");
    EXPECT_EQ(SdoValueText(0x8000, 2, false), "-32768");
    EXPECT_EQ(SdoValueText(0x7FFFFFFF, 4, false), "2147483647");
    EXPECT_EQ(SdoValueText(0xFEDCBA9876543210, 8, true), "FEDCBA9876543210");
    EXPECT_EQ(SdoValueText(0xFEDCBA9876543210, 8, false), "-81985529216486896");
    EXPECT_EQ(SdoValueText(0x1234, 1, true), "34") << "only the chosen size counts";

    // The Hex box: decimal to hex, hex back to decimal, signed from 4 bytes on.
    EXPECT_EQ(SdoRebaseValue("-1", 1, true), "FF");
    // Unlike SdoValueText, this shows one and two bytes unsigned: FF in one byte gives 255 here
    // and -1 there.
    EXPECT_EQ(SdoRebaseValue("FF", 1, false), "255");
    EXPECT_EQ(SdoRebaseValue("FFFF", 2, false), "65535");
    EXPECT_EQ(SdoRebaseValue("FFFFFFFF", 4, false), "-1");
    EXPECT_EQ(SdoRebaseValue("300", 1, true), "2C") << "cut to the size";
    EXPECT_EQ(SdoRebaseValue("xyz", 4, true), "0");
}

TEST(SdoText, StringsAndRealsAsText)
{
    using Bytes = std::vector<uint8_t>;
    const auto real32 = SdoTextType(0x0008, 32);
    const auto real64 = SdoTextType(0x0011, 64);
    const auto text = SdoTextType(0x0009, 64);
    ASSERT_TRUE(real32 && real64 && text);
    EXPECT_FALSE(SdoTextType(0x0006, 16)) << "numbers keep the byte length rule";
    EXPECT_FALSE(SdoTextType(0x0023, 0));

    const struct {
        const kyt::services::CoeType *type;
        bool hex;
        const char *text;
        Bytes bytes;
    } cases[] = {
        {&*real32, false, "1.5", {0x00, 0x00, 0xC0, 0x3F}},
        {&*real32, true, "3FC00000", {0x00, 0x00, 0xC0, 0x3F}},
        {&*real32, false, "-inf", {0x00, 0x00, 0x80, 0xFF}},
        {&*real64, false, "0.1", {0x9A, 0x99, 0x99, 0x99, 0x99, 0x99, 0xB9, 0x3F}},
        {&*real64, true, "3FB999999999999A", {0x9A, 0x99, 0x99, 0x99, 0x99, 0x99, 0xB9, 0x3F}},
        {&*text, false, "Axis \xC3\xA9", {'A', 'x', 'i', 's', ' ', 0xE9, 0, 0}}, // filled to the entry's length
        {&*text, true, "41 78", {'A', 'x'}},
    };
    for (const auto &c : cases) {
        const QString strText = QString::fromUtf8(c.text);
        const SdoBytesCheck check = CheckSdoTypedValue(*c.type, strText, c.hex);
        ASSERT_TRUE(check.bytes) << c.text << ": " << check.strError.toStdString();
        EXPECT_EQ(*check.bytes, c.bytes) << c.text;
        EXPECT_EQ(SdoTypedText(*c.type, c.bytes, c.hex), strText) << c.text;
    }
    // Text the type cannot hold is refused with the reason.
    for (const char *bad : {"1e39", "x", ""})
        EXPECT_FALSE(CheckSdoTypedValue(*real32, QString::fromLatin1(bad), false).bytes) << bad;
    EXPECT_FALSE(CheckSdoTypedValue(*real32, "1FFFFFFFF", true).bytes);
    EXPECT_EQ(CheckSdoTypedValue(*text, "ABCDEFGHI", false).strError,
              QStringLiteral("Value \"ABCDEFGHI\" is no VISIBLE_STRING: the value takes 9 bytes, the entry holds 8"));
    EXPECT_FALSE(CheckSdoTypedValue(*text, QString::fromUtf8("\xE2\x82\xAC"), false).bytes) << "beyond Latin-1";

    // The Hex box: each form into the other; text that does not convert stays.
    EXPECT_EQ(SdoRebaseTypedValue(*real32, "1.5", true), "3FC00000");
    EXPECT_EQ(SdoRebaseTypedValue(*real32, "3FC00000", false), "1.5");
    EXPECT_EQ(SdoRebaseTypedValue(*text, "Ax", true), "41 78 00 00 00 00 00 00");
    EXPECT_EQ(SdoRebaseTypedValue(*text, "41 78", false), "Ax");
    EXPECT_EQ(SdoRebaseTypedValue(*real32, "abc", true), "abc");
}
