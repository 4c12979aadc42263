// SDO values between text, bytes and JSON; the types a dictionary entry
// gives; process-image bit access.
#include "Console.h"
#include "SdoValue.h"

#include <gtest/gtest.h>

using namespace kyt::cli;

namespace {

ValueType type(const char *name)
{
    const auto t = valueTypeByName(name);
    EXPECT_TRUE(t.has_value()) << name;
    return t.value_or(ValueType{});
}

using Bytes = std::vector<uint8_t>;

} // namespace

TEST(SdoValue, TextToBytesAndBack)
{
    const struct {
        const char *type, *in;
        Bytes bytes;
        const char *out;
    } cases[] = {
        {"bool", "true", {1}, "true"},
        {"bool", "0", {0}, "false"},
        {"int8", "-1", {0xFF}, "-1"},
        {"int8", "0xFF", {0xFF}, "-1"}, // hex is the raw bit pattern
        {"int16", "-2", {0xFE, 0xFF}, "-2"},
        {"int32", "-2147483648", {0x00, 0x00, 0x00, 0x80}, "-2147483648"},
        {"int64", "-1", Bytes(8, 0xFF), "-1"},
        {"uint8", "255", {0xFF}, "255 (0xFF)"},
        {"uint16", "0x6041", {0x41, 0x60}, "24641 (0x6041)"},
        {"uint64", "0xFFFFFFFFFFFFFFFF", Bytes(8, 0xFF), "18446744073709551615 (0xFFFFFFFFFFFFFFFF)"},
        {"float", "1.5", {0x00, 0x00, 0xC0, 0x3F}, "1.5"},
        {"double", "-0.25", {0, 0, 0, 0, 0, 0, 0xD0, 0xBF}, "-0.25"},
        {"string", "SD402", {'S', 'D', '4', '0', '2'}, "SD402"},
        {"octets", "01 a0", {0x01, 0xA0}, "01 a0"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(std::string(c.type) + " " + c.in);
        EXPECT_EQ(encodeValue(type(c.type), c.in), c.bytes);
        EXPECT_EQ(valueText(type(c.type), c.bytes), c.out);
    }
}

TEST(SdoValue, ValuesThatDoNotFitAreUsageErrors)
{
    const struct {
        const char *type, *in;
    } cases[] = {{"bool", "2"},       {"int8", "128"},     {"int8", "-129"},  {"int8", "0x100"},
                 {"uint8", "256"},    {"uint8", "-1"},     {"uint16", "six"}, {"float", "1e39"},
                 {"double", "nan"},   {"octets", "0g"},    {"uint32", ""}};
    for (const auto &c : cases)
        EXPECT_THROW(encodeValue(type(c.type), c.in), UsageError) << c.type << " " << c.in;
}

TEST(SdoValue, JsonKeepsNumbersExact)
{
    EXPECT_EQ(valueJson(type("int16"), {0xFE, 0xFF}).toDouble(), -2.0);
    EXPECT_EQ(valueJson(type("bool"), {1}).toBool(), true);
    EXPECT_EQ(valueJson(type("string"), {'a', 'b', 0, 'c'}).toString(), "ab");
    // Beyond 2^53 a JSON number would lose digits: text instead.
    EXPECT_EQ(valueJson(type("uint64"), Bytes(8, 0xFF)).toString(), "18446744073709551615");
    // A reply shorter than the type shows its bytes rather than a made-up value.
    EXPECT_EQ(valueJson(type("uint32"), {0x01, 0x02}).toString(), "0102");
    EXPECT_EQ(valueText(type("uint32"), {0x01, 0x02}), "01 02");
}

TEST(SdoValue, TypesFromTheDictionary)
{
    const struct {
        uint16_t dataType, bits;
        const char *name;
    } cases[] = {{0x0001, 1, "bool"},    {0x0002, 8, "int8"},    {0x0003, 16, "int16"},  {0x0004, 32, "int32"},
                 {0x0015, 64, "int64"},  {0x0005, 8, "uint8"},   {0x0006, 16, "uint16"}, {0x0007, 32, "uint32"},
                 {0x001B, 64, "uint64"}, {0x0008, 32, "float"},  {0x0011, 64, "double"}, {0x0009, 136, "string"},
                 {0x000A, 16, "octets"}, {0x0016, 24, "uint24"}, {0x0010, 24, "int24"},  {0x0030, 1, "uint8"},
                 {0x0021, 32, "uint32"}};
    for (const auto &c : cases) {
        const auto t = valueTypeOfCoe(c.dataType, c.bits);
        ASSERT_TRUE(t) << c.dataType;
        EXPECT_EQ(t->Name(), c.name) << c.dataType;
    }
    EXPECT_FALSE(valueTypeOfCoe(0x0023, 0)); // a record: nothing to read as a value
    EXPECT_EQ(encodeValue(*valueTypeOfCoe(0x0010, 24), "-1"), (Bytes{0xFF, 0xFF, 0xFF}));
}

TEST(SdoValue, DictionaryTexts)
{
    EXPECT_EQ(coeTypeName(0x0006, 16), "UNSIGNED16");
    EXPECT_EQ(coeTypeName(0x0009, 136), "VISIBLE_STR(136)");
    EXPECT_EQ(coeTypeName(0x0033, 4), "BIT4");
    EXPECT_EQ(coeTypeName(0x0023, 0), "dt:0x0023 (0)");
    EXPECT_EQ(accessText(0x003F), "RWRWRW");
    EXPECT_EQ(accessText(0x0007), "R_R_R_");
    EXPECT_EQ(accessText(0x0009), "RW____");
    EXPECT_EQ(accessText(0x0000), "______");
}
