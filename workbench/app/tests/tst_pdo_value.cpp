// Value extraction, value text, bit writing and the editor's text rules.
#include "PdoValue.h"

#include <gtest/gtest.h>

#include <array>
#include <climits>
#include <random>
#include <vector>

namespace {

// Checks the pure functions behind the PDO value display and the output editor on small byte
// arrays, without a window or a network. Values are packed from the low bit up: an entry at bit
// offset n starts at bit n % 8 of byte n / 8 and runs on into the higher bytes. Extraction yields
// a raw unsigned number, and the text functions decide afterwards whether it is shown signed, so a
// wrong width or sign shows in the text and not in the number. Writing is checked against
// extraction, and the editor's text against its own parser.
struct ValueCase {
    const char *what;
    std::vector<uint8_t> image;
    int nBitOffset;
    int nBitLen;
    bool bSigned;
    uint64_t u64Value;
    const char *dec;
    const char *hex;
};

TEST(PdoValue, ExtractionAndText)
{
    // The length picks an 8, 16, 32 or 64-bit format, and the sign is taken at that format's
    // width, not the entry's. A signed 12-bit 0xFFF therefore stays 4095, because bit 15 is clear.
    // Signed values of up to 16 bits are widened to 32 bits for hex, giving 0xFFFFFFFE for -2,
    // while the 32 and 64-bit formats print as signed even with the flag off. For 12 bits at bit
    // 4, the bytes 3F A5 form 0xA53F, and shifting right by 4 gives 0xA53, or 2643.
    const ValueCase cases[] = {
        {"signed 16-bit -2", {0xFE, 0xFF}, 0, 16, true, 0xFFFE, "-2", "0xFFFFFFFE"},
        {"unsigned 16-bit", {0xFE, 0xFF}, 0, 16, false, 0xFFFE, "65534", "0xFFFE"},
        {"unsigned 32-bit 2^31", {0, 0, 0, 0x80}, 0, 32, false, 0x80000000, "-2147483648", "0x80000000"},
        {"12 bits at bit 4 span two bytes", {0x3F, 0xA5, 0xFF}, 4, 12, false, 0xA53, "2643", "0x0A53"},
        {"signed 12-bit takes the 16-bit sign", {0xF0, 0xFF}, 4, 12, true, 0xFFF, "4095", "0x0FFF"},
        {"signed 8-bit", {0x80}, 0, 8, true, 0x80, "-128", "0xFFFFFF80"},
        {"unsigned 8-bit", {0x80}, 0, 8, false, 0x80, "128", "0x80"},
        {"one bit", {0x00, 0x20}, 13, 1, true, 1, "1", "0x01"},
        {"24 bits in the 32-bit format", {0x00, 0x12, 0x34, 0x56}, 8, 24, false, 0x563412, "5649426", "0x00563412"},
        {"64-bit -1", std::vector<uint8_t>(8, 0xFF), 0, 64, false, ~0ull, "-1", "0xFFFFFFFFFFFFFFFF"},
        {"64 bits at bit 4 span nine bytes",
         {0x10, 0x32, 0x54, 0x76, 0x98, 0xBA, 0xDC, 0xFE, 0x0F},
         4,
         64,
         false,
         0xFFEDCBA987654321ull,
         "-5124095576030431",
         "0xFFEDCBA987654321"},
        {"33 bits in the 64-bit format", {0, 0, 0, 0, 1}, 0, 33, false, 0x100000000ull, "4294967296",
         "0x0000000100000000"},
    };
    for (const ValueCase &c : cases) {
        SCOPED_TRACE(c.what);
        const auto value = ExtractPdoValue(c.image, c.nBitOffset, c.nBitLen);
        // Stops here on an empty result, since the next line dereferences it.
        ASSERT_TRUE(value.has_value());
        EXPECT_EQ(*value, c.u64Value);
        EXPECT_EQ(PdoValueText(*value, c.nBitLen, false, c.bSigned).toStdString(), c.dec);
        EXPECT_EQ(PdoValueText(*value, c.nBitLen, true, c.bSigned).toStdString(), c.hex);
    }
}

TEST(PdoValue, EntriesOutsideTheRulesGiveNothing)
{
    // Four bytes are 32 bits, so offset 25 with length 8 would end at 33 and is refused, while
    // offset 24 ends at exactly 32 and is accepted.
    const std::array<uint8_t, 4> image{1, 2, 3, 4};
    EXPECT_FALSE(ExtractPdoValue(image, 0, 65).has_value()) << "longer than 64 bits";
    EXPECT_FALSE(ExtractPdoValue(image, 25, 8).has_value()) << "past the image";
    EXPECT_FALSE(ExtractPdoValue(image, -1, 8).has_value());
    EXPECT_EQ(ExtractPdoValue(image, 24, 8), 4u) << "the last byte still fits";
    // Too long an entry gives an empty string, which a caller can tell from the text of a real
    // value.
    EXPECT_TRUE(PdoValueText(5, 65, false, false).isEmpty()) << "no text change above 64 bits";
}

TEST(PdoValue, ObjectSignTable)
{
    // A negative result marks a signed object and the magnitude is its size in bytes; 0 means the
    // object is not in the table. The same low digits match with a first hex digit of 6 to 9, so
    // 0x906C counts like 0x606C. 0x5040 and 0xA07A fall outside that range, 0x617A has a nonzero
    // second digit, and subindex 1 does not match.
    struct {
        uint16_t u16Index;
        uint8_t u8Sub;
        int nInfo;
    } const cases[] = {
        {0x607A, 0, -4}, {0x7064, 0, -4}, {0x80FF, 0, -4}, {0x906C, 0, -4}, {0x6071, 0, -2}, {0x9077, 0, -2},
        {0x6040, 0, 2},  {0x8041, 0, 2},  {0x607A, 1, 0},  {0x6060, 0, 0},  {0xA07A, 0, 0},  {0x5040, 0, 0},
        {0x617A, 0, 0},
    };
    for (const auto &c : cases)
        EXPECT_EQ(KYT_GetObjInfo(c.u16Index, c.u8Sub), c.nInfo) << std::hex << c.u16Index << ":" << int{c.u8Sub};
}

TEST(PdoValue, WriteChangesOnlyTheEntrysBits)
{
    std::array<uint8_t, 3> image{0xFF, 0xFF, 0xFF};
    // The low nibble B lands in the upper half of byte 0 and A in the lower half of byte 1. The
    // ones around them must survive here, and the zeros in the second write, so both setting and
    // clearing are covered.
    ASSERT_TRUE(WritePdoBits(image, 4, 8, 0xAB));
    EXPECT_EQ(image, (std::array<uint8_t, 3>{0xBF, 0xFA, 0xFF}));
    image = {0, 0, 0};
    ASSERT_TRUE(WritePdoBits(image, 4, 8, 0x1AB)) << "bits above the length are dropped";
    EXPECT_EQ(image, (std::array<uint8_t, 3>{0xB0, 0x0A, 0x00}));

    // Every offset and length on a random background: the entry reads back
    // and every bit outside it is as it was.
    std::mt19937_64 rng(7);
    // The generator has a fixed seed, so a failing combination comes up again on the next run.
    // Offsets 0 to 15 take every position within a byte twice.
    for (int nLen = 1; nLen <= 64; ++nLen) {
        for (int nOffset = 0; nOffset < 16; ++nOffset) {
            // The furthest entry ends at bit 15 + 64 = 79, so 12 bytes leave at least two whole
            // bytes behind it to reveal a write that runs too far.
            std::array<uint8_t, 12> before{};
            for (uint8_t &b : before)
                b = static_cast<uint8_t>(rng());
            std::array<uint8_t, 12> after = before;
            const uint64_t u64 = rng();
            ASSERT_TRUE(WritePdoBits(after, nOffset, nLen, u64));
            // Length 64 needs its own branch because shifting a 64-bit value by 64 is undefined in
            // C++.
            const uint64_t u64Mask = nLen == 64 ? ~0ull : (1ull << nLen) - 1;
            ASSERT_EQ(ExtractPdoValue(after, nOffset, nLen), u64 & u64Mask) << nOffset << "/" << nLen;
            for (int bit = 0; bit < 96; ++bit) {
                if (bit >= nOffset && bit < nOffset + nLen)
                    continue;
                const auto at = static_cast<std::size_t>(bit / 8);
                ASSERT_EQ((before[at] >> (bit % 8)) & 1, (after[at] >> (bit % 8)) & 1)
                    << "bit " << bit << " of " << nOffset << "/" << nLen;
            }
        }
    }
}

TEST(PdoValue, WriteRefusesWhatHasNoPlace)
{
    // A refused write must leave the image as it was, which the last check compares after all
    // three attempts. Offset 9 with length 8 would end at bit 17 of 16.
    std::array<uint8_t, 2> image{0x11, 0x22};
    EXPECT_FALSE(WritePdoBits(image, 0, 0, 1));
    EXPECT_FALSE(WritePdoBits(image, 0, 65, 1));
    EXPECT_FALSE(WritePdoBits(image, 9, 8, 1)) << "reaches past the image";
    EXPECT_EQ(image, (std::array<uint8_t, 2>{0x11, 0x22}));
}

TEST(PdoEditor, ValueTextAndParsing)
{
    // Sizes here are in bytes, and the hex text carries no 0x. Unlike the display text, an
    // unsigned 8-byte value prints as unsigned, while a 4-byte one still prints as signed.
    struct {
        uint64_t u64Value;
        int nSize;
        bool bSigned;
        const char *dec;
        const char *hex;
    } const texts[] = {
        {0xFE, 1, true, "-2", "FFFFFFFE"},
        {0xFE, 1, false, "254", "FE"},
        {0x8000, 2, false, "32768", "8000"},
        {0x80000000, 4, false, "-2147483648", "80000000"},
        {0xFFFFFFFFFFFFFFFFull, 8, true, "-1", "FFFFFFFFFFFFFFFF"},
        {0xFFFFFFFFFFFFFFFFull, 8, false, "18446744073709551615", "FFFFFFFFFFFFFFFF"},
    };
    for (const auto &t : texts) {
        SCOPED_TRACE(t.dec);
        EXPECT_EQ(EditorValueText(t.u64Value, t.nSize, false, t.bSigned).toStdString(), t.dec);
        EXPECT_EQ(EditorValueText(t.u64Value, t.nSize, true, t.bSigned).toStdString(), t.hex);
        // What is shown reads back as the same value in both bases.
        EXPECT_EQ(ParseEditorText(QString::fromLatin1(t.dec), t.nSize, false), t.u64Value);
        // Sign-widened hex is longer than the entry, so parsing has to cut to the size: FFFFFFFE
        // with size 1 gives back 0xFE.
        EXPECT_EQ(ParseEditorText(QString::fromLatin1(t.hex), t.nSize, true), t.u64Value);
    }

    // Parsing never fails: it takes the leading digits, and 0 when there are none. Surrounding
    // blanks and a 0x prefix in hex are accepted. A minus sign counts in decimal only, so -2 in
    // two bytes becomes 0xFFFE but -5 read as hex is 0.
    struct {
        const char *text;
        int nSize;
        bool bHex;
        uint64_t u64Value;
    } const parses[] = {
        {"1F", 2, true, 31},       {"31", 2, false, 31},     {"-2", 2, false, 0xFFFE},
        {"12abc", 4, false, 12},   {"xyz", 4, false, 0},     {"", 4, true, 0},
        {"1FF", 1, true, 0xFF},    {"-5", 1, true, 0},       {" 7 ", 1, false, 7},
        {"0x10", 2, true, 0x10},   {"4294967295", 4, false, 0xFFFFFFFF},
    };
    for (const auto &p : parses)
        EXPECT_EQ(ParseEditorText(QString::fromLatin1(p.text), p.nSize, p.bHex), p.u64Value) << p.text;
}

TEST(PdoEditor, SliderAndModes)
{
    // The range reaches 10000 to each side of the value. An unsigned value holds the lower end at
    // 0, as 300 - 10000 would be negative.
    const SliderRange signedRange = EditorSliderRange(-500, true);
    EXPECT_EQ(signedRange.nMin, -10500);
    EXPECT_EQ(signedRange.nMax, 9500);
    const SliderRange unsignedRange = EditorSliderRange(300, false);
    EXPECT_EQ(unsignedRange.nMin, 0);
    EXPECT_EQ(unsignedRange.nMax, 10300);
    // Adding 10000 would overflow an int here, so the upper end is held while the lower end keeps
    // its full distance.
    const SliderRange top = EditorSliderRange(INT_MAX - 5, true);
    EXPECT_EQ(top.nMax, INT_MAX) << "held inside the slider's range";
    EXPECT_EQ(top.nMin, INT_MAX - 10005);

    EXPECT_EQ(EditorSliderValue(0xFFFE, 0x6071, true), -2) << "torque is 16 bits";
    // 0xFFFFFE0C is 2^32 - 500, hence -500 when read as a signed 32-bit number.
    EXPECT_EQ(EditorSliderValue(0xFFFFFE0C, 0x60FF, true), -500);
    EXPECT_EQ(EditorSliderValue(0xFFFFFE0C, 0x607A, false), 0xFFFFFE0C);

    EXPECT_EQ(EditorModeOf(0x6040), EditorMode::List);
    for (const uint16_t u16 : {uint16_t{0x607A}, uint16_t{0x60FF}, uint16_t{0x6071}})
        EXPECT_EQ(EditorModeOf(u16), EditorMode::Slider) << std::hex << u16;
    EXPECT_EQ(EditorModeOf(0x6060), EditorMode::Text);

    const auto cmds = ControlwordCmds();
    // Must stop the test on a wrong count, because entries 3 and 5 are indexed below.
    ASSERT_EQ(cmds.size(), 6u);
    EXPECT_STREQ(cmds[3].pszText, "Enable operation(0x0F)");
    EXPECT_STREQ(cmds[5].pszText, "Fault reset(0x80)");
    EXPECT_EQ(ControlwordIndexOf(0x0F), 3);
    EXPECT_EQ(ControlwordIndexOf(0x80), 5);
    // The whole value has to match: 0x1F contains the bits of 0x0F but is not in the list, so the
    // result is -1.
    EXPECT_EQ(ControlwordIndexOf(0x1F), -1);
}

} // namespace
