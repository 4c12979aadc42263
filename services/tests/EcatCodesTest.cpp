// Code meanings: listed codes, codes between listed ones, range ends.
#include "kyt/services/EcatCodes.h"

#include <gtest/gtest.h>

#include <string>

using namespace kyt::services;

// The first four rows are listed codes and the rest probe gaps and range ends. The pair 0x7FFF and
// 0x8000 pins the lower edge of the vendor range, which has one text for the whole range.
TEST(EcatCodes, AlStatusMeanings)
{
    const struct {
        uint16_t code;
        std::string text;
    } cases[] = {
        {0x0000, "No error"},
        {0x0011, "Invalid requested state change"},
        {0x001D, "Invalid output configuration"},
        {0x00F0, "Application controller available"},
        {0x0004, "unknown"},  // gap between listed codes
        {0x002F, "unknown"},
        {0x00F1, "unknown"},  // above the last listed code
        {0x7FFF, "unknown"},
        {0x8000, "vendor specific"},
        {0xFFFF, "vendor specific"},
    };
    // std::hex affects only the failure message, so a failing code is printed the way the table
    // writes it.
    for (const auto &c : cases)
        EXPECT_EQ(AlStatusCodeText(c.code), c.text) << std::hex << c.code;
    // The line form keeps four hex digits with leading zeros: 0x1D comes out as 0x001D.
    EXPECT_EQ(AlStatusCodeLine(0x001D), "0x001D (Invalid output configuration)");
}

// Zero has no meaning here, unlike the AL status table, where 0x0000 is "No error".
TEST(EcatCodes, SdoAbortMeanings)
{
    const struct {
        uint32_t code;
        std::string text;
    } cases[] = {
        {0x05030000, "Toggle bit not changed"},
        {0x06010002, "Attempt to write a read-only object"},
        {0x06020000, "Object does not exist in the object dictionary"},
        {0x06090011, "Subindex does not exist"},
        {0x08000023, "Object dictionary dynamic generation failed or no object dictionary present"},
        {0x00000000, "unknown"},
        {0x06010007, "unknown"},
        {0xFFFFFFFF, "unknown"},
    };
    for (const auto &c : cases)
        EXPECT_EQ(SdoAbortCodeText(c.code), c.text) << std::hex << c.code;
    // Abort codes are 32 bits wide, so the line form has eight digits and keeps the leading zero
    // of 0x06090011.
    EXPECT_EQ(SdoAbortCodeLine(0x06090011), "0x06090011 (Subindex does not exist)");
}
