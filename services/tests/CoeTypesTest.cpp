/*
 * Pins down how CoE values pass between text, typed values and the little-endian bytes of an SDO.
 * A type comes from its name or from the code and bit length of a dictionary entry, and then
 * steers encoding and decoding. The tables give exact bytes, so width, sign, padding and character
 * set are each checked at their edges. Input that does not fit must throw, with a separate error
 * for a value of the wrong kind. No slave is needed; the last test covers the access text of
 * dictionary entries.
 */
#include "kyt/services/CoeDictionary.h"
#include "kyt/services/CoeTypes.h"

#include <gtest/gtest.h>

#include <cmath>

using namespace kyt::services;

namespace {

using Bytes = std::vector<uint8_t>;

// An unknown name is recorded as a failure and replaced by a default type, so the calling test
// goes on instead of reading an empty optional. ASSERT_TRUE cannot be used here, since it needs a
// function that returns void.
CoeType type(const char *name)
{
    const auto t = coeTypeByName(name);
    EXPECT_TRUE(t.has_value()) << name;
    return t.value_or(CoeType{});
}

} // namespace

TEST(CoeTypes, OneShownNameAndTheCommonAliases)
{
    // The number in brackets is a length in bits: VISIBLE_STR(136) gives 136 / 8 = 17 bytes. A
    // string without one has no fixed length and reports 0, and BIT3 rounds up to one whole byte.
    const struct {
        const char *in, *name;
        uint16_t code;
        std::size_t bytes;
    } cases[] = {
        {"uint16", "UNSIGNED16", 0x0006, 2},   {"UINT16", "UNSIGNED16", 0x0006, 2},
        {"Unsigned16", "UNSIGNED16", 0x0006, 2}, {"int24", "INTEGER24", 0x0010, 3},
        {"INTEGER56", "INTEGER56", 0x0014, 7}, {"uint40", "UNSIGNED40", 0x0018, 5},
        {"bool", "BOOLEAN", 0x0001, 1},        {"float", "REAL32", 0x0008, 4},
        {"double", "REAL64", 0x0011, 8},       {"string", "VISIBLE_STRING", 0x0009, 0},
        {"VISIBLE_STR(136)", "VISIBLE_STRING", 0x0009, 17}, {"octets", "OCTET_STRING", 0x000A, 0},
        {"unicode_string", "UNICODE_STRING", 0x000B, 0},     {"bit3", "BIT3", 0x0032, 1},
    };
    for (const auto &c : cases) {
        const CoeType t = type(c.in);
        EXPECT_EQ(t.name(), c.name) << c.in;
        EXPECT_EQ(t.u16Code, c.code) << c.in;
        EXPECT_EQ(t.bytes(), c.bytes) << c.in;
    }
    // A width must be one that exists, and a length in brackets must be a number and belong to a
    // string: UNSIGNED16(16) is refused although the length agrees.
    for (const char *bad : {"", "uint", "uint12", "INTEGER", "real16", "UNSIGNED16(16)", "string(", "string(x)"})
        EXPECT_FALSE(coeTypeByName(bad).has_value()) << "'" << bad << "'";
    // Each shown name reads back as its own type.
    for (const CoeTypeInfo &t : coeTypes())
        EXPECT_EQ(coeTypeByName(t.name)->u16Code, t.u16Code) << t.name;
}

TEST(CoeTypes, TypesOfDictionaryEntries)
{
    // Code 0 names no type, so the bit length alone decides: 1 bit becomes BIT1, 8 bits UNSIGNED8.
    // Strings take over the entry's own length, which encodeText later uses as a limit.
    const struct {
        uint16_t code, bits;
        const char *name;
        uint16_t typeBits;
    } cases[] = {
        {0x0006, 16, "UNSIGNED16", 16}, {0x0010, 24, "INTEGER24", 24},  {0x0009, 136, "VISIBLE_STRING", 136},
        {0x000B, 32, "UNICODE_STRING", 32}, {0x0033, 4, "BIT4", 4},     {0x0021, 32, "UNSIGNED32", 32},
        {0x0000, 1, "BIT1", 1},         {0x0000, 8, "UNSIGNED8", 8},    {0x0013, 48, "INTEGER48", 48},
    };
    for (const auto &c : cases) {
        const auto t = coeTypeOfEntry(c.code, c.bits);
        // Stops before the optional is read, since an empty one has no type to compare.
        ASSERT_TRUE(t) << c.code;
        EXPECT_EQ(t->name(), c.name) << c.code;
        EXPECT_EQ(t->u16Bits, c.typeBits) << c.code;
    }
    EXPECT_FALSE(coeTypeOfEntry(0x0023, 0)); // a record: nothing to read as a value
    EXPECT_FALSE(coeTypeOfEntry(0x0023, 24));
}

TEST(CoeTypes, TextToBytesAndBack)
{
    // The text that comes back may differ from the text put in. For INTEGER24, 0x800000 is stored
    // as 00 00 80; bit 23 is the sign, so it reads as 8388608 - 16777216 = -8388608. The emoji is
    // U+1F600, beyond 16 bits: less 0x10000 it is 0xF600, which splits into the surrogates D83D
    // and DE00, stored as 3D D8 00 DE.
    const struct {
        const char *type, *in;
        Bytes bytes;
        const char *out;
    } cases[] = {
        {"BOOLEAN", "true", {1}, "true"},
        {"BOOLEAN", "0", {0}, "false"},
        {"INTEGER8", "-1", {0xFF}, "-1"},
        {"INTEGER8", "0xFF", {0xFF}, "-1"}, // hex is the raw bit pattern
        {"INTEGER8", "-128", {0x80}, "-128"},
        {"INTEGER16", " -2 ", {0xFE, 0xFF}, "-2"},
        {"INTEGER24", "-1", {0xFF, 0xFF, 0xFF}, "-1"},
        {"INTEGER24", "0x800000", {0x00, 0x00, 0x80}, "-8388608"},
        {"INTEGER24", "8388607", {0xFF, 0xFF, 0x7F}, "8388607"},
        {"INTEGER32", "-2147483648", {0x00, 0x00, 0x00, 0x80}, "-2147483648"},
        {"INTEGER40", "-2", {0xFE, 0xFF, 0xFF, 0xFF, 0xFF}, "-2"},
        {"INTEGER40", "0x8000000000", {0, 0, 0, 0, 0x80}, "-549755813888"},
        {"INTEGER48", "-140737488355328", {0, 0, 0, 0, 0, 0x80}, "-140737488355328"},
        {"INTEGER56", "0x7FFFFFFFFFFFFF", {0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0x7F}, "36028797018963967"},
        {"INTEGER56", "0xFFFFFFFFFFFFFF", Bytes(7, 0xFF), "-1"},
        {"INTEGER64", "-9223372036854775808", {0, 0, 0, 0, 0, 0, 0, 0x80}, "-9223372036854775808"},
        {"UNSIGNED8", "255", {0xFF}, "255"},
        {"UNSIGNED16", "0x6041", {0x41, 0x60}, "24641"},
        {"UNSIGNED24", "16777215", {0xFF, 0xFF, 0xFF}, "16777215"},
        {"UNSIGNED40", "0xFFFFFFFFFF", Bytes(5, 0xFF), "1099511627775"},
        {"UNSIGNED64", "0xFFFFFFFFFFFFFFFF", Bytes(8, 0xFF), "18446744073709551615"},
        {"BIT3", "7", {0x07}, "7"},
        {"REAL32", "1.5", {0x00, 0x00, 0xC0, 0x3F}, "1.5"},
        {"REAL32", "0.1", {0xCD, 0xCC, 0xCC, 0x3D}, "0.1"},
        {"REAL32", "nan", {0x00, 0x00, 0xC0, 0x7F}, "nan"},
        {"REAL32", "-inf", {0x00, 0x00, 0x80, 0xFF}, "-inf"},
        {"REAL64", "-0.25", {0, 0, 0, 0, 0, 0, 0xD0, 0xBF}, "-0.25"},
        {"REAL64", "+inf", {0, 0, 0, 0, 0, 0, 0xF0, 0x7F}, "inf"},
        {"REAL64", "1e300", {0x9C, 0x75, 0x00, 0x88, 0x3C, 0xE4, 0x37, 0x7E}, "1e+300"},
        {"VISIBLE_STRING", "SD402", {'S', 'D', '4', '0', '2'}, "SD402"},
        {"VISIBLE_STRING", "Gr\xC3\xBC\xC3\x9F" "e", {'G', 'r', 0xFC, 0xDF, 'e'}, "Gr\xC3\xBC\xC3\x9F" "e"},
        {"VISIBLE_STRING", " a ", {' ', 'a', ' '}, " a "}, // text is kept as typed
        {"UNICODE_STRING", "A\xE2\x82\xAC", {'A', 0, 0xAC, 0x20}, "A\xE2\x82\xAC"},
        {"UNICODE_STRING", "\xF0\x9F\x98\x80", {0x3D, 0xD8, 0x00, 0xDE}, "\xF0\x9F\x98\x80"},
        {"OCTET_STRING", "01 a0", {0x01, 0xA0}, "01 a0"},
        {"OCTET_STRING", "0x01A0FF", {0x01, 0xA0, 0xFF}, "01 a0 ff"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(std::string(c.type) + " " + c.in);
        EXPECT_EQ(encodeText(type(c.type), c.in), c.bytes);
        // Decoding starts from the bytes in the table, not from what encodeText returned, so
        // matching mistakes in both directions cannot cancel out.
        EXPECT_EQ(valueText(type(c.type), c.bytes), c.out);
    }
}

TEST(CoeTypes, TextsTheTypeCannotHoldAreRefused)
{
    // Most rows lie one step outside a limit. Hex gives raw bits, so INTEGER8 takes 0xFF but not
    // 0x100, which needs nine bits, nor a sign as in -0x1. 1e39 is above the largest REAL32, and
    // 1e-400 would silently become zero in REAL64. Octets need two digits each, which 012 does not
    // have. UNICODE_STRING(32) has room for two 16-bit units, so abc is one too long.
    const struct {
        const char *type, *in;
    } cases[] = {
        {"BOOLEAN", "2"},        {"INTEGER8", "128"},     {"INTEGER8", "-129"},    {"INTEGER8", "0x100"},
        {"INTEGER8", "-0x1"},    {"INTEGER24", "8388608"}, {"INTEGER24", "0x1000000"}, {"INTEGER40", "549755813888"},
        {"UNSIGNED8", "256"},    {"UNSIGNED8", "-1"},     {"UNSIGNED16", "six"},   {"UNSIGNED32", ""},
        {"UNSIGNED24", "0x1000000"}, {"UNSIGNED64", "18446744073709551616"}, {"BIT3", "8"},
        {"UNSIGNED8", "1 2"},    {"REAL32", "1e39"},      {"REAL32", "1.5x"},     {"REAL64", "1e400"},
        {"REAL64", "1e-400"},
        {"REAL64", ""},          {"OCTET_STRING", "0g"},  {"OCTET_STRING", "012"}, {"OCTET_STRING", ""},
        {"VISIBLE_STRING", "\xE2\x82\xAC"}, // beyond Latin-1
        {"VISIBLE_STRING", "\xFF"},         // not UTF-8
        {"UNICODE_STRING", "\xC3"},         // cut UTF-8
        {"VISIBLE_STRING(32)", "abcde"},    // longer than the entry
        {"UNICODE_STRING(32)", "abc"},
        {"OCTET_STRING(16)", "01 02 03"},
    };
    for (const auto &c : cases)
        EXPECT_THROW(encodeText(type(c.type), c.in), CoeValueError) << c.type << " " << c.in;
    // 32 bits are four characters, so a text of that length fills the entry with no NUL behind it
    // and is still accepted.
    EXPECT_EQ(encodeText(type("VISIBLE_STRING(32)"), "abcd"), (Bytes{'a', 'b', 'c', 'd'}));
    // A shorter text fills the entry with NULs; it reads back the same.
    EXPECT_EQ(encodeText(type("VISIBLE_STRING(32)"), "ab"), (Bytes{'a', 'b', 0, 0}));
    // 64 bits hold four units of two bytes: two letters, then four zero bytes.
    EXPECT_EQ(encodeText(type("UNICODE_STRING(64)"), "ab"), (Bytes{'a', 0, 'b', 0, 0, 0, 0, 0}));
    EXPECT_EQ(valueText(type("VISIBLE_STRING(32)"), Bytes{'a', 'b', 0, 0}), "ab");
    // Zeros are valid data in an octet string, so padding would change the value, while a text
    // simply ends at the first NUL.
    EXPECT_EQ(encodeText(type("OCTET_STRING(32)"), "01"), Bytes{0x01}) << "octets have no end to fill up to";
    // A NUL would end the text where the slave reads it.
    EXPECT_THROW(encodeText(type("VISIBLE_STRING"), std::string("a\0b", 3)), CoeValueError);
}

TEST(CoeTypes, BytesToValues)
{
    // Strings end at their first NUL; Latin-1 bytes become UTF-8 text.
    EXPECT_EQ(valueText(type("VISIBLE_STRING"), Bytes{'a', 'b', 0, 'c'}), "ab");
    // Latin-1 codes equal the Unicode code points, so 0xE9 turns into the two UTF-8 bytes C3 A9.
    EXPECT_EQ(valueText(type("VISIBLE_STRING"), Bytes{0xE9, 0xB5}), "\xC3\xA9\xC2\xB5");
    // Only a whole zero unit ends the text. The zero high byte of the letter a must not, or each
    // ASCII text would stop after one byte.
    EXPECT_EQ(valueText(type("UNICODE_STRING"), Bytes{'a', 0, 0, 0, 'b', 0}), "a");
    // A high surrogate with no partner becomes U+FFFD and the letter after it is kept. The literal
    // is split because the hex escape would otherwise take the a as another digit.
    EXPECT_EQ(valueText(type("UNICODE_STRING"), Bytes{0x00, 0xD8, 'a', 0}), "\xEF\xBF\xBD" "a") << "lone surrogate";
    EXPECT_EQ(valueText(type("OCTET_STRING"), Bytes{0, 1}), "00 01");
    // Longer replies are read in the type's width; shorter ones refused.
    EXPECT_EQ(std::get<uint64_t>(decodeValue(type("UNSIGNED16"), Bytes{1, 2, 3, 4})), 0x0201u);
    // Filling up the missing bytes would invent a value, so a reply of two bytes for a four-byte
    // type throws.
    EXPECT_THROW(decodeValue(type("UNSIGNED32"), Bytes{1, 2}), CoeValueError);
    // Just the two low bits count: 0xFF & 3 = 3.
    EXPECT_EQ(std::get<uint64_t>(decodeValue(type("BIT2"), Bytes{0xFF})), 3u);
    EXPECT_TRUE(std::isnan(std::get<double>(decodeValue(type("REAL64"), Bytes{1, 0, 0, 0, 0, 0, 0xF8, 0xFF}))));
    EXPECT_EQ(valueText(type("REAL64"), Bytes{1, 0, 0, 0, 0, 0, 0xF8, 0xFF}), "nan") << "a negative NaN too";
    // Sign extension of raw bits, as process images give them.
    EXPECT_EQ(signExtend(0x800000, 24), -8388608);
    // The low 24 bits are 0x7FFFFF with bit 23 clear, so the result is positive whatever stands
    // above them.
    EXPECT_EQ(signExtend(0xFF7FFFFF, 24), 8388607) << "bits above the width do not count";
    EXPECT_EQ(signExtend(0xFFFFFFFFFF, 40), -1);
    EXPECT_EQ(signExtend(0x800000000000, 48), -140737488355328);
    EXPECT_EQ(signExtend(0x80000000000000, 56), -36028797018963968);
    // At the full width there is nothing left to extend, and the bit pattern is taken over as it
    // is.
    EXPECT_EQ(signExtend(0x8000000000000000, 64), INT64_MIN);
    // With a width of one bit, that bit is the sign, so 1 means -1.
    EXPECT_EQ(signExtend(1, 1), -1);
}

TEST(CoeTypes, ValuesToBytes)
{
    EXPECT_EQ(encodeValue(type("INTEGER24"), int64_t{-1}), (Bytes{0xFF, 0xFF, 0xFF}));
    EXPECT_EQ(encodeValue(type("UNSIGNED64"), ~uint64_t{0}), Bytes(8, 0xFF));
    // A whole number is accepted for a REAL type and converted: 2 becomes 2.0, which is
    // 0x40000000. The reverse, 1.0 for an integer type, is refused below.
    EXPECT_EQ(encodeValue(type("REAL32"), int64_t{2}), (Bytes{0, 0, 0, 0x40}));
    EXPECT_EQ(encodeValue(type("BOOLEAN"), true), Bytes{1});
    EXPECT_EQ(encodeValue(type("OCTET_STRING"), Bytes{0, 0xFF}), (Bytes{0, 0xFF}));
    EXPECT_EQ(encodeValue(type("VISIBLE_STRING"), std::string("\xC3\xA9")), Bytes{0xE9});
    EXPECT_THROW(encodeValue(type("INTEGER8"), int64_t{128}), CoeValueError);
    // 255 is above 127, so it throws, whereas encodeText accepts the text 0xFF as a bit pattern
    // for the same type.
    EXPECT_THROW(encodeValue(type("INTEGER8"), uint64_t{0xFF}), CoeValueError) << "a value, not raw bits";
    EXPECT_THROW(encodeValue(type("UNSIGNED8"), int64_t{-1}), CoeValueError);
    // The value is 2^64 - 1; a plain cast would turn it into -1 without notice.
    EXPECT_THROW(encodeValue(type("INTEGER64"), ~uint64_t{0}), CoeValueError);
    EXPECT_THROW(encodeValue(type("BOOLEAN"), int64_t{2}), CoeValueError);
    // The wrong kind of value is told apart from a value out of range.
    EXPECT_THROW(encodeValue(type("UNSIGNED16"), std::string("1")), CoeKindError);
    // C++ converts a bool to an integer by itself, so this makes sure true is not written as 1.
    EXPECT_THROW(encodeValue(type("UNSIGNED16"), true), CoeKindError);
    EXPECT_THROW(encodeValue(type("UNSIGNED16"), 1.0), CoeKindError);
    EXPECT_THROW(encodeValue(type("OCTET_STRING"), std::string("ab")), CoeKindError);
    EXPECT_THROW(encodeValue(type("REAL32"), std::string("1")), CoeKindError);
}

TEST(CoeDictionary, AccessPairsPerState)
{
    // Bits 0 to 2 are read access in PREOP, SAFEOP and OP, bits 3 to 5 write access in the same
    // order. The text pairs them by state, so 0x0001 | 0x0008 fills only the first pair.
    EXPECT_EQ(accessText(0x003F), "RWRWRW");
    EXPECT_EQ(accessText(0x0007), "R_R_R_");
    EXPECT_EQ(accessText(0x0001 | 0x0008), "RW____"); // PREOP only
    EXPECT_EQ(accessText(0x0004 | 0x0020), "____RW"); // OP only
    EXPECT_EQ(accessText(0x0000), "______");
    EXPECT_EQ(accessText(0xFFC0), "______") << "PDO mapping bits are not access";
}
