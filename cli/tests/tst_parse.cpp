// Command-line text to numbers, objects and command names.
#include "Console.h"
#include "Parse.h"

#include <gtest/gtest.h>

using namespace kyt::cli;

// Checks the functions that turn command-line words into numbers, command names, object addresses,
// settings and bytes. Accepted spellings are compared with the expected value, and each list of
// bad ones must throw UsageError. The functions are called directly, without starting kyt, and the
// tests share no state.
TEST(Parse, NumbersInDecimalAndHexWithLimits)
{
    EXPECT_EQ(parseUnsigned("0x6041", 0xFFFF, "INDEX"), 0x6041u);
    EXPECT_EQ(parseUnsigned("24641", 0xFFFF, "INDEX"), 0x6041u);
    EXPECT_EQ(parseUnsigned("0xFFFFFFFFFFFFFFFF", ~0ull, "V"), ~0ull);
    EXPECT_EQ(parseSigned("-128", -128, 127, "V"), -128);
    EXPECT_EQ(parseSigned("-0x80", -128, 127, "V"), -128);
    // The magnitude 9223372036854775808 does not fit into int64_t, so the digits cannot simply be
    // read as a signed number and negated afterwards.
    EXPECT_EQ(parseSigned("-9223372036854775808", INT64_MIN, INT64_MAX, "V"), INT64_MIN);
    // 0x10000 is 65536, one above the limit; the others are malformed. Surrounding spaces are
    // refused, not skipped.
    for (const char *bad : {"", "0x", "12a", "-1", "0x10000", " 1", "1 "})
        EXPECT_THROW(parseUnsigned(bad, 0xFFFF, "INDEX"), UsageError) << bad;
    for (const char *bad : {"-129", "128", "--1", "9223372036854775808"})
        EXPECT_THROW(parseSigned(bad, -128, 127, "V"), UsageError) << bad;
}

TEST(Parse, CommandsByUniquePrefix)
{
    EXPECT_EQ(expandCommand("slaves"), "slaves");
    EXPECT_EQ(expandCommand("sl"), "slaves");
    EXPECT_EQ(expandCommand("sii_r"), "sii_read");
    EXPECT_EQ(expandCommand("u"), "upload");
    EXPECT_EQ(expandCommand("ver"), "version");
    EXPECT_EQ(expandCommand("st"), "states");
    EXPECT_EQ(expandCommand("ru"), "run");
    // Each of these begins more than one command: "s" fits slaves, states and sii_read.
    for (const char *ambiguous : {"s", "sii", "r", "re", "foe", "reg"})
        EXPECT_THROW(expandCommand(ambiguous), UsageError) << ambiguous;
    EXPECT_THROW(expandCommand("bogus"), UsageError);

    // Only the command word is expanded; options and later words stay.
    std::vector<std::string> args = {"--simulate", "--json", "up", "-p", "0", "0x6041", "0"};
    // Works in place: the two leading options are passed over and "up" becomes "upload".
    expandCommandArgument(args);
    EXPECT_EQ(args[2], "upload");
    EXPECT_EQ(args[5], "0x6041");
}

TEST(Parse, ObjectAddressesAndSettings)
{
    const ObjectAddress a = parseObjectAddress("1:0x6041:0");
    EXPECT_EQ(a.u8Slave, 1);
    EXPECT_EQ(a.u16Index, 0x6041);
    EXPECT_EQ(a.u8SubIndex, 0);
    EXPECT_EQ(a.Text(), "1:0x6041:00");
    // 0x10000 and 256 exceed 16 and 8 bits. Slave 255 would fit into uint8_t but is refused all
    // the same.
    for (const char *bad : {"1:0x6041", "1:0x6041:0:0", "x:1:2", "1:0x10000:0", "1:2:256", "255:1:1"})
        EXPECT_THROW(parseObjectAddress(bad), UsageError) << bad;

    const ObjectSetting s = parseObjectSetting("0:0x6040:0=6,7,0x0F");
    EXPECT_EQ(s.address.u16Index, 0x6040);
    // The values stay text in the order and spelling given; "0x0F" is not converted here.
    EXPECT_EQ(s.astrValues, (std::vector<std::string>{"6", "7", "0x0F"}));
    for (const char *bad : {"0:0x6040:0", "0:0x6040:0=", "0:0x6040:0=1,,2", "0:0x6040:0=1,"})
        EXPECT_THROW(parseObjectSetting(bad), UsageError) << bad;
}

TEST(Parse, HexBytes)
{
    EXPECT_EQ(parseHexBytes("0a1B", "D"), (std::vector<uint8_t>{0x0A, 0x1B}));
    EXPECT_EQ(parseHexBytes("0a 1b:ff", "D"), (std::vector<uint8_t>{0x0A, 0x1B, 0xFF}));
    // Bytes come out in written order: 0x0201 gives 02 01, not a little-endian number.
    EXPECT_EQ(parseHexBytes("0x0201", "D"), (std::vector<uint8_t>{0x02, 0x01}));
    // Separators may stand between bytes but not inside one, so "0 a" fails while "0a 1b:ff"
    // passes.
    for (const char *bad : {"", "0", "0 a", "zz", "0x"})
        EXPECT_THROW(parseHexBytes(bad, "D"), UsageError) << bad;
    const uint8_t bytes[] = {0x00, 0xAB};
    EXPECT_EQ(hexBytes(bytes, 2), "00ab");
    EXPECT_EQ(hexBytes(bytes, 2, ' '), "00 ab");
}
