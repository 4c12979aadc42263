/*
 * Checks the two directions between AL state bytes and text. Formatting gives each byte one
 * spelling and keeps the error flag as +ERR; parsing takes names or numbers and yields one of the
 * bare states or nothing.
 */
#include "kyt/services/AlState.h"

#include <gtest/gtest.h>

using namespace kyt::services;

TEST(AlState, OneSpellingPerByteWithTheErrorFlagKept)
{
    // 0x14 is 0x04 with flag 0x10, hence SAFEOP+ERR. 0x28 is 0x08 with some other high bit, so the
    // whole byte is shown in hex.
    const struct {
        uint8_t u8State;
        const char *text;
    } cases[] = {{0x01, "INIT"},     {0x02, "PREOP"},      {0x03, "BOOT"},   {0x04, "SAFEOP"},
                 {0x08, "OP"},       {0x11, "INIT+ERR"},   {0x14, "SAFEOP+ERR"}, {0x18, "OP+ERR"},
                 {0x13, "BOOT+ERR"}, {0x00, "0x00"},       {0x05, "0x05"},   {0x28, "0x28"},
                 {0xFF, "0xFF"}};
    for (const auto &c : cases)
        EXPECT_EQ(stateText(c.u8State), c.text) << int(c.u8State);
    EXPECT_EQ(stateName(0x05), "");
    EXPECT_EQ(stateWithCode(0x14), "SAFEOP+ERR (0x14)");
    EXPECT_EQ(stateWithCode(0x00), "0x00");
}

TEST(AlState, NamesAndNumbersAreRead)
{
    EXPECT_EQ(stateByName("op"), kStateOp);
    EXPECT_EQ(stateByName("SafeOp"), kStateSafeop);
    EXPECT_EQ(stateByName("bootstrap"), kStateBoot);
    EXPECT_EQ(stateByName("0x02"), kStatePreop);
    EXPECT_EQ(stateByName("pre-op"), kStatePreop);
    EXPECT_EQ(stateByName("SAFE-OP"), kStateSafeop);
    EXPECT_EQ(stateByName("3"), kStateBoot);
    EXPECT_EQ(stateByName("4"), kStateSafeop);
    // A flagged byte such as 0x14 is refused here although stateText can print it.
    for (const char *bad : {"", "OPS", "0x", "0x14", "5", "0", "16", "256", "0x1FF", "-1", "OPERATIONAL"})
        EXPECT_FALSE(stateByName(bad).has_value()) << bad;
}
