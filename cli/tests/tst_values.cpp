// How kyt words SDO values as text and JSON; process-image bit access.
#include "Console.h"
#include "SdoValue.h"

#include <gtest/gtest.h>

using namespace kyt::cli;

namespace {

kyt::services::CoeType type(const char *name)
{
    const auto t = kyt::services::coeTypeByName(name);
    EXPECT_TRUE(t.has_value()) << name;
    return t.value_or(kyt::services::CoeType{});
}

using Bytes = std::vector<uint8_t>;

} // namespace

TEST(SdoValue, TextShowsUnsignedNumbersInHexToo)
{
    EXPECT_EQ(shownValue(type("uint16"), Bytes{0x41, 0x60}), "24641 (0x6041)");
    EXPECT_EQ(shownValue(type("uint64"), Bytes(8, 0xFF)), "18446744073709551615 (0xFFFFFFFFFFFFFFFF)");
    EXPECT_EQ(shownValue(type("int8"), Bytes{0xFF}), "-1");
    EXPECT_EQ(shownValue(type("string"), Bytes{'S', 'D', 0, 'x'}), "SD");
    EXPECT_EQ(shownValue(type("octets"), Bytes{0x01, 0xA0}), "01 a0");
    // A reply shorter than the type shows its bytes rather than a made-up value.
    EXPECT_EQ(shownValue(type("uint32"), Bytes{0x01, 0x02}), "01 02");
    EXPECT_EQ(dataTypeName(0x0009), "VISIBLE_STRING");
    EXPECT_EQ(dataTypeName(0x0023), "0x0023");
}

TEST(SdoValue, JsonKeepsNumbersExact)
{
    EXPECT_EQ(valueJson(type("int16"), Bytes{0xFE, 0xFF}).toDouble(), -2.0);
    EXPECT_EQ(valueJson(type("bool"), Bytes{1}).toBool(), true);
    EXPECT_EQ(valueJson(type("string"), Bytes{'a', 'b', 0, 'c'}).toString(), "ab");
    EXPECT_EQ(valueJson(type("string"), Bytes{0xE9}).toString(), QString::fromUtf8("\xC3\xA9"));
    // Beyond 2^53 a JSON number would lose digits: text instead.
    EXPECT_EQ(valueJson(type("uint64"), Bytes(8, 0xFF)).toString(), "18446744073709551615");
    EXPECT_EQ(valueJson(type("uint32"), Bytes{0x01, 0x02}).toString(), "0102");
    // A REAL32 as its shortest text reads; JSON has no NaN.
    EXPECT_EQ(valueJson(type("float"), Bytes{0xCD, 0xCC, 0xCC, 0x3D}).toDouble(), 0.1);
    EXPECT_EQ(valueJson(type("float"), Bytes{0x00, 0x00, 0xC0, 0x7F}).toString(), "nan");
}
