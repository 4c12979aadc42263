/*
 * Checks hexBinary and how coePdoSetup reduces a list of CoE init commands to one PDO setup: an
 * assignment per direction, a mapping per PDO index, and the commands it could not use. The cmd()
 * helper builds the commands, the tests run them through coePdoSetup in list order and compare the
 * final state. That order matters, because a later write to an object can replace what an earlier
 * one set.
 */
#include "kyt/common/CoeInitCmds.hpp"

#include <gtest/gtest.h>

namespace {

using kyt::common::CoeInitCmd;
using kyt::common::coePdoSetup;
using kyt::common::hexBinary;

// The defaults describe a command that coePdoSetup can use, so a table row spells out only what
// makes it different. Fields without a parameter, such as badData, keep their initial value and
// are set afterwards.
CoeInitCmd cmd(uint16_t index, uint8_t sub, std::vector<uint8_t> data, bool ca = false, const char *transition = "PS",
               uint8_t ccs = 1)
{
    CoeInitCmd c;
    c.transitions = {transition};
    c.ccs = ccs;
    c.index = index;
    c.subindex = sub;
    c.completeAccess = ca;
    c.data = std::move(data);
    return c;
}

TEST(CoeInitCmds, HexBinary)
{
    EXPECT_EQ(hexBinary("0300001a"), (std::vector<uint8_t>{0x03, 0x00, 0x00, 0x1A}));
    EXPECT_EQ(hexBinary(" 01 0A\n"), (std::vector<uint8_t>{0x01, 0x0A}));
    EXPECT_EQ(hexBinary(""), std::vector<uint8_t>{});
    // Failure is an empty optional, not an empty vector. Three digits leave half a byte over, and
    // the "x" of a "0x" prefix is no hexadecimal digit.
    EXPECT_FALSE(hexBinary("123"));
    EXPECT_FALSE(hexBinary("0x12"));
}

TEST(CoeInitCmds, AssignmentAndMappingAsTheyEndUp)
{
    const std::vector<CoeInitCmd> cmds = {
        // Complete access with subindex 0 padded to 16 bits, and unpadded.
        cmd(0x1C12, 0, {0x02, 0x00, 0x00, 0x16, 0x02, 0x16}, true),
        cmd(0x1C13, 0, {0x01, 0x05, 0x1A}, true),
        // One subindex at a time: cleared, filled, counted.
        cmd(0x1602, 0, {0x00}),
        cmd(0x1602, 1, {0x10, 0x00, 0x40, 0x60}),
        cmd(0x1602, 2, {0x20, 0x00, 0x7A, 0x60}),
        cmd(0x1602, 0, {0x02}),
        // A mapping as one complete access.
        cmd(0x1A05, 0, {0x01, 0x00, 0x10, 0x00, 0x41, 0x60}, true),
        // A later write of the count wins.
        cmd(0x1600, 1, {0x08, 0x00, 0x60, 0x60}),
        cmd(0x1600, 2, {0x08, 0x00, 0x61, 0x60}),
        cmd(0x1600, 0, {0x02}),
        cmd(0x1600, 0, {0x01}),
    };
    const auto setup = coePdoSetup(cmds);
    // The padded form reads 02, a padding 00, then 00 16 and 02 16 as little-endian 0x1600 and
    // 0x1602.
    EXPECT_EQ(setup.assignment[0], (std::vector<uint16_t>{0x1600, 0x1602}));
    EXPECT_EQ(setup.assignment[1], std::vector<uint16_t>{0x1A05});
    // Each four-byte entry is little-endian: 10 00 40 60 becomes 0x60400010, which is object
    // 0x6040, subindex 0, 16 bits.
    EXPECT_EQ(setup.mapping.at(0x1602), (std::vector<uint32_t>{0x60400010, 0x607A0020}));
    EXPECT_EQ(setup.mapping.at(0x1A05), std::vector<uint32_t>{0x60410010});
    // Both subindexes were written, but the last count of 1 cuts the list after the first.
    EXPECT_EQ(setup.mapping.at(0x1600), std::vector<uint32_t>{0x60600008});
    EXPECT_TRUE(setup.unused.empty());
}

TEST(CoeInitCmds, WhatIsLeftOutSaysWhy)
{
    CoeInitCmd bad = cmd(0x1C12, 0, {});
    bad.badData = true;
    const std::vector<CoeInitCmd> cmds = {
        cmd(0x6060, 0, {0x08}),                               // no PDO object
        cmd(0x1C12, 0, {}, false, "PS", 2),                   // an upload
        cmd(0x1C12, 0, {0x01}, false, "SO"),                  // too late for the assignment
        cmd(0x1C12, 0, {0x02, 0x00, 0x00, 0x16}, true),       // count and length disagree
        cmd(0x1C13, 1, {0x00, 0x1A, 0x00}),                   // not an entry's size
        bad,                                                  // unreadable data
        cmd(0x1C13, 0, {0x02, 0x00, 0x00, 0x1A, 0x01, 0x1A}, true, "IP", 2), // Ccs 2 carrying data writes
    };
    const auto setup = coePdoSetup(cmds);
    // Seven commands go in and the last is used, so six remain. This is an ASSERT because the loop
    // below indexes all six.
    ASSERT_EQ(setup.unused.size(), 6u);
    const char *why[] = {"not a PDO assignment", "upload", "SAFEOP", "count", "entry", "hexadecimal"};
    for (std::size_t i = 0; i < 6; ++i) {
        EXPECT_EQ(setup.unused[i].position, i);
        EXPECT_NE(setup.unused[i].reason.find(why[i]), std::string::npos) << setup.unused[i].reason;
    }
    // Four of the rejected commands address 0x1C12. None may leave a partial or empty list behind,
    // so the assignment stays unset.
    EXPECT_FALSE(setup.assignment[0]);
    // Comes from the last command alone: its data makes it a write although its Ccs is 2.
    EXPECT_EQ(setup.assignment[1], (std::vector<uint16_t>{0x1A00, 0x1A01}));
    EXPECT_EQ(cmds[3].target(), "0x1C12:00 CA");
}

} // namespace
