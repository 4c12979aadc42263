// SDO dialog checks before sending, and the text of a failed request.
#include "SdoRequest.h"

#include <gtest/gtest.h>

namespace {

// Checks what the SDO dialog works out before and after a request, without a chip or a window. A
// typed value is tested against a range that comes from the dictionary row and the chosen byte
// size, and yields either raw bits to send or a refusal text. The dictionary also predicts which
// abort code a request would meet, from the object's access rights, the slave's state and the
// number of bytes. Rows are built by hand, with read and write access in the three states unless a
// case needs less.
ObjDictRow Row(uint16_t u16Index, uint8_t u8Sub, uint16_t u16Type, uint16_t u16Bits, uint16_t u16Access = 0x3F)
{
    return {u16Index, u8Sub, u16Type, u16Bits, u16Access, QStringLiteral("entry")};
}

} // namespace

TEST(SdoRequest, ValuesOutsideTheTypeOrNotNumbersAreRefused)
{
    const ObjDictRow u8 = Row(0x2101, 0, 0x0005, 8);
    const ObjDictRow i8 = Row(0x2102, 0, 0x0002, 8);
    const ObjDictRow i16 = Row(0x2103, 0, 0x0003, 16);
    const ObjDictRow u64 = Row(0x2100, 0, 0x001B, 64);
    const ObjDictRow b1 = Row(0x2104, 0, 0x0001, 1);
    const ObjDictRow str = Row(0x1008, 0, 0x0009, 64);
    // An empty raw stands for a refusal. For a negative number raw holds the two's complement cut
    // to the size: -2 in two bytes is 0x10000 - 2 = 0xFFFE.
    const struct {
        const ObjDictRow *row;
        int size;
        const char *text;
        bool hex;
        std::optional<uint64_t> raw;
    } cases[] = {
        {&u8, 1, "255", false, 0xFF},
        {&u8, 1, "300", false, std::nullopt}, // would go out as 0x2C
        {&u8, 1, "-1", false, std::nullopt},
        {&u8, 2, "256", false, std::nullopt}, // the object's own width counts
        {&u8, 1, "FF", true, 0xFF},
        {&u8, 1, "100", true, std::nullopt},
        {&i8, 1, "-128", false, 0x80},
        {&i8, 1, "128", false, std::nullopt},
        {&i8, 1, "-129", false, std::nullopt},
        {&i8, 1, "80", true, 0x80}, // hex is the raw bits
        {&i16, 2, "-2", false, 0xFFFE},
        {&i16, 1, "200", false, std::nullopt}, // one byte chosen: cut to INTEGER8's range
        {&u64, 8, "18446744073709551615", false, ~uint64_t{0}},
        {&u64, 8, "18446744073709551616", false, std::nullopt},
        {&u64, 8, "FEDCBA9876543210", true, 0xFEDCBA9876543210},
        {&b1, 1, "1", false, 1},
        {&b1, 1, "2", false, std::nullopt},
        // Unknown type: the byte length bounds it, either sign.
        {nullptr, 1, "-128", false, 0x80},
        {nullptr, 1, "255", false, 0xFF},
        {nullptr, 1, "256", false, std::nullopt},
        {nullptr, 1, "-129", false, std::nullopt},
        {&str, 2, "65535", false, 0xFFFF},
        {nullptr, 4, "-1", false, 0xFFFFFFFF},
        // Not numbers.
        {nullptr, 1, "12x", false, std::nullopt},
        {nullptr, 1, "", false, std::nullopt},
        {nullptr, 1, "1f", false, std::nullopt},
        {nullptr, 1, "-1", true, std::nullopt},
        {nullptr, 1, "zz", true, std::nullopt},
    };
    for (const auto &c : cases) {
        const SdoValueCheck check = CheckSdoValue(QString::fromLatin1(c.text), c.hex, SdoRangeOf(c.row, c.size));
        EXPECT_EQ(check.u64Raw, c.raw) << c.text << " size " << c.size;
        // Value and error text exclude each other: a case gives either raw bits or a refusal text,
        // not both and not neither.
        EXPECT_EQ(check.strError.isEmpty(), c.raw.has_value()) << c.text;
    }
}

TEST(SdoRequest, RefusalTextsNameTheRange)
{
    const ObjDictRow u8 = Row(0x2101, 0, 0x0005, 8);
    EXPECT_EQ(CheckSdoValue("300", false, SdoRangeOf(&u8, 1)).strError,
              QStringLiteral("Value 300 is outside UNSIGNED8 (0 to 255)"));
    // Without a row the sign is unknown, so one byte takes the signed and the unsigned range
    // together, -128 to 127 and 0 to 255.
    EXPECT_EQ(CheckSdoValue("300", false, SdoRangeOf(nullptr, 1)).strError,
              QStringLiteral("Value 300 does not fit in 1 byte (-128 to 255)"));
    EXPECT_EQ(CheckSdoValue("1FF", true, SdoRangeOf(&u8, 1)).strError,
              QStringLiteral("Value 1FF is outside UNSIGNED8 (0 to FF in hexadecimal)"));
    const ObjDictRow u16 = Row(0x6040, 0, 0x0006, 16);
    EXPECT_EQ(CheckSdoValue("300", false, SdoRangeOf(&u16, 1)).strError,
              QStringLiteral("Value 300 does not fit in the 1 byte chosen for UNSIGNED16 (0 to 255)"));
    EXPECT_EQ(CheckSdoValue("12x", false, SdoRangeOf(&u8, 1)).strError,
              QStringLiteral("Value \"12x\" is not a decimal number"));
}

// The subindex is one byte, so 255 is the last value that passes; empty text gives nullopt, not 0.
TEST(SdoRequest, SubIndexText)
{
    EXPECT_EQ(ParseSdoSubIndex("0"), 0);
    EXPECT_EQ(ParseSdoSubIndex("255"), 255);
    EXPECT_EQ(ParseSdoSubIndex("256"), std::nullopt);
    EXPECT_EQ(ParseSdoSubIndex(""), std::nullopt);
    EXPECT_EQ(ParseSdoSubIndex("x"), std::nullopt);
}

TEST(SdoRequest, FactsFromTheStoredRowsAndTheFailureText)
{
    const std::vector<ObjDictRow> rows{Row(0x1018, 0, 0x0005, 8, 0x07), Row(0x1018, 1, 0x0007, 32, 0x07)};
    const auto facts = SdoFactsOf(rows, 0x1018, 1);
    EXPECT_TRUE(facts.bListRead && facts.bObjectFound && facts.bEntryFound);
    EXPECT_EQ(facts.u16Access, 0x07);
    EXPECT_EQ(facts.u16BitLength, 32);
    const auto noSub = SdoFactsOf(rows, 0x1018, 7);
    EXPECT_TRUE(noSub.bObjectFound && !noSub.bEntryFound);
    EXPECT_FALSE(SdoFactsOf(rows, 0x1019, 0).bObjectFound);
    // Without a fetched dictionary nothing is known.
    EXPECT_FALSE(SdoFactsOf({}, 0x1018, 1).bListRead);

    EXPECT_EQ(SdoFailureText(true, 0, 0x1018, 1, -1, 0x06010002),
              QStringLiteral("SDO write of 0x1018:01 on slave 0 failed: refused (-1), SDO abort code 0x06010002 "
                             "(Attempt to write a read-only object)"));
    EXPECT_EQ(SdoFailureText(false, 2, 0x6041, 0, 0, 0),
              QStringLiteral("SDO read of 0x6041:00 on slave 2 failed: no reply from the chip (0)"));
}
