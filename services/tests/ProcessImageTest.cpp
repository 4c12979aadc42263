// The process image of a scanned network: places in bus, assignment and
// mapping order, lookup by name and by index:subindex, typed values.
#include "kyt/services/ProcessImage.h"
#include "kyt/services/Recorder.h"

#include <gtest/gtest.h>

#include <limits>
#include <string>
#include <vector>

namespace {

using namespace kyt::services;

// Shortens the tables below; the last member of ScanEntry is left empty.
ScanEntry Entry(uint16_t u16Index, uint8_t u8Sub, uint8_t u8Bits, uint16_t u16Type, const char *pszName)
{
    return ScanEntry{u16Index, u8Sub, u8Bits, u16Type, pszName, {}};
}

// A drive (outputs and inputs) and a terminal without CoE whose inputs
// have 1-bit channels and a gap, like the ones the scan finds.
std::vector<ScanSlave> Network()
{
    // The drive maps 16 + 32 = 48 bits in each direction.
    ScanSlave drive;
    drive.u16MailboxProtocols = kMailboxCoe;
    drive.pdos[0] = {ScanPdo{0x1600, false, -1, "", {Entry(0x6040, 0, 16, 0x0006, "Controlword"),
                                             Entry(0x607A, 0, 32, 0x0004, "Target position")}}};
    drive.pdos[1] = {ScanPdo{0x1A00, false, -1, "", {Entry(0x6041, 0, 16, 0x0006, "Statusword"),
                                             Entry(0x6064, 0, 32, 0x0004, "Position actual value")}}};
    // The terminal has inputs only: 1 + 1 + 6 + 16 + 32 = 56 bits, with the 6-bit gap filling the
    // first byte.
    ScanSlave io;
    io.pdos[1] = {ScanPdo{0x1A00, true, -1, "", {Entry(0x6000, 1, 1, 0x0001, "Input 1"), Entry(0x6000, 2, 1, 0x0001, "Input 2"),
                                         Entry(0, 0, 6, 0, ""), Entry(0x6010, 0, 16, 0x0008, "Real?"),
                                         Entry(0x6020, 0, 32, 0x0008, "Level")}}};
    return {drive, io};
}

TEST(ProcessImage, EntriesFollowEachOtherBitByBitAcrossSlaves)
{
    const ProcessImage image(Network());
    EXPECT_EQ(image.bitCount(kDirOutputs), 48u);
    // The terminal's 56 bits follow the drive's 48, so its first entry starts at bit 48 and "Input
    // 2" at 49. The entry after the gap is at 48 + 8 = 56.
    EXPECT_EQ(image.bitCount(kDirInputs), 48u + 56u);
    const ImageEntry *p = image.find(1, "Input 2");
    ASSERT_NE(p, nullptr);
    EXPECT_EQ(p->nDir, kDirInputs);
    EXPECT_EQ(p->u32BitOffset, 49u);
    EXPECT_EQ(image.find(1, 0x6010, 0)->u32BitOffset, 56u); // after the gap
    EXPECT_EQ(image.find(0, 0x6041, 0), image.find(0, "Statusword"));
    EXPECT_EQ(image.find(0, "Statusword", kDirOutputs), nullptr);
    // The name exists, but on slave 0: a lookup does not go on to other slaves.
    EXPECT_EQ(image.find(1, "Statusword"), nullptr);
    EXPECT_EQ(image.find(1, uint16_t{0}, uint8_t{0}), nullptr); // a gap is no entry
    // Five entries are mapped, but the gap is not listed; it only moves the offsets of those after
    // it.
    EXPECT_EQ(image.slaveEntries(1, kDirInputs).size(), 4u);
    // Sizes are in bytes, outputs first: 48 bits need 6, and 104 bits need 13. With 12 bytes there
    // is room for 96 bits, and the text names both numbers.
    EXPECT_EQ(image.checkFits(6, 13), "");
    EXPECT_EQ(image.checkFits(6, 12), "the slaves map 104 input bits, the chip's image has 96");
}

TEST(ProcessImage, ChannelsOfOneNameAreToldApartByTheirPdo)
{
    // A digital terminal: one PDO per channel, each entry called "Input".
    ScanSlave terminal;
    for (uint16_t c = 0; c < 3; ++c)
        terminal.pdos[1].push_back(ScanPdo{static_cast<uint16_t>(0x1A00 + c), true, -1,
                                           "Channel " + std::to_string(c + 1),
                                           {Entry(static_cast<uint16_t>(0x6000 + 0x10 * c), 1, 1, 0x0001, "Input")}});
    // These two share both a name and an unnamed PDO, so the PDO cannot tell them apart and their
    // keys take index:subindex instead.
    terminal.pdos[1].push_back(ScanPdo{0x1A10, true, -1, "", {Entry(0x6100, 1, 1, 0x0001, "Input"),
                                                              Entry(0x6100, 2, 1, 0x0001, "Input")}});
    // The same terminal twice: names are made distinct within a slave, so both slaves have a
    // "Channel 2.Input" and the slave number selects one.
    const ProcessImage image(std::vector<ScanSlave>{terminal, terminal});
    const ImageEntry *p = image.find(1, "Channel 2.Input");
    ASSERT_NE(p, nullptr);
    EXPECT_EQ(p->u16Index, 0x6010);
    EXPECT_EQ(p->nSlave, 1);
    EXPECT_EQ(image.find(0, "Input")->u16Index, 0x6000); // the name alone finds the first
    EXPECT_EQ(image.find(0, "Input 0x6100:02")->u8SubIndex, 2);
    std::vector<std::string> keys;
    for (const ImageEntry *e : image.slaveEntries(0, kDirInputs))
        keys.push_back(e->strKey);
    EXPECT_EQ(keys, (std::vector<std::string>{"Channel 1.Input", "Channel 2.Input", "Channel 3.Input",
                                              "Input 0x6100:01", "Input 0x6100:02"}));
    // A name of its own stays as it is.
    EXPECT_EQ(ProcessImage(Network()).find(0, "Statusword")->strKey, "Statusword");
}

TEST(ProcessImage, BitsAtAnyOffsetLeaveTheirNeighboursAlone)
{
    std::vector<uint8_t> image{0xFF, 0xFF, 0xFF};
    // From bit 4, the low half B of 0xAB goes into the upper half of byte 0 (0xBF) and the high
    // half A into the lower half of byte 1 (0xFA).
    ASSERT_TRUE(setBits(image, 4, 8, 0xAB));
    EXPECT_EQ(image, (std::vector<uint8_t>{0xBF, 0xFA, 0xFF}));
    EXPECT_EQ(getBits(image, 4, 8), 0xABu);
    EXPECT_EQ(getBits(image, 4, 12), 0xFABu); // a 12-bit entry spans two bytes
    // Bits 20 to 27 would pass the end of the 24-bit image. The write is refused as a whole, so
    // the four bits that would fit stay as they were.
    EXPECT_FALSE(setBits(image, 20, 8, 0));  // past the image: nothing written
    EXPECT_FALSE(setBits(image, 0, 0, 0));
    EXPECT_EQ(image, (std::vector<uint8_t>{0xBF, 0xFA, 0xFF}));
    // 3 + 64 = 67 bits need nine bytes: the upper five bits of byte 0 (0xF8), seven full bytes and
    // the lower three bits of byte 8 (0x07).
    std::vector<uint8_t> wide(9, 0);
    ASSERT_TRUE(setBits(wide, 3, 64, ~uint64_t{0}));
    EXPECT_EQ(getBits(wide, 3, 64), ~uint64_t{0});
    EXPECT_EQ(wide[0], 0xF8);
    EXPECT_EQ(wide[8], 0x07);
}

TEST(ProcessImage, ValuesHaveTheirEntrysType)
{
    const ProcessImage image(Network());
    const ImageEntry &control = *image.find(0, "Controlword");
    const ImageEntry &target = *image.find(0, "Target position");
    const ImageEntry &status = *image.find(0, "Statusword");
    const ImageEntry &input = *image.find(1, "Input 1");
    const ImageEntry &level = *image.find(1, "Level");
    const ImageEntry &odd = *image.find(1, "Real?"); // REAL of 16 bits: an unsigned number
    EXPECT_EQ(valueOf(status, 0xFFFE), EntryValue{uint64_t{0xFFFE}});
    // The sign comes from the entry's 32 bits: 0xFFFFFFFE is -2, not 4294967294. The status word
    // above is unsigned and keeps 0xFFFE as it is.
    EXPECT_EQ(valueOf(target, 0xFFFFFFFE), EntryValue{int64_t{-2}});
    EXPECT_EQ(valueOf(input, 1), EntryValue{true});
    EXPECT_EQ(valueOf(level, 0x3FC00000), EntryValue{1.5});
    EXPECT_EQ(valueOf(odd, 0x8000), EntryValue{uint64_t{0x8000}});

    // raw holds the bits expected in the image, or nothing where the value must be refused.
    struct Case {
        const ImageEntry *entry;
        EntryValue value;
        std::optional<uint64_t> raw;
    };
    // A value is judged by range, not by its integer type: 65535 fits the control word, 65536 and
    // -1 do not, and 0x80000000 is not reread as a negative INTEGER32. Integers refuse a floating
    // value even if it is whole, while the REAL entry takes the integer 2 as 2.0.
    const Case cases[] = {
        {&control, uint64_t{0x0F}, 0x0F},
        {&control, int64_t{65535}, 0xFFFF},
        {&control, int64_t{65536}, std::nullopt},
        {&control, int64_t{-1}, std::nullopt},
        {&control, 1.0, std::nullopt},
        {&target, int64_t{-2}, 0xFFFFFFFE},
        {&target, int64_t{std::numeric_limits<int32_t>::min()}, 0x80000000},
        {&target, int64_t{int64_t{1} << 31}, std::nullopt},
        {&target, uint64_t{0x80000000}, std::nullopt},
        {&input, true, 1},
        {&input, int64_t{2}, std::nullopt},
        {&level, 1.5, 0x3FC00000},
        {&level, int64_t{2}, 0x40000000},
    };
    for (const Case &c : cases) {
        // A new text for each case, since an error left from the case before would break the check
        // that it is empty exactly when there is a value.
        std::string error;
        SCOPED_TRACE(c.entry->label());
        EXPECT_EQ(rawOf(*c.entry, c.value, error), c.raw) << error;
        EXPECT_EQ(error.empty(), c.raw.has_value());
    }

    std::vector<uint8_t> out(image.byteCount(kDirOutputs), 0);
    std::string error;
    // The target follows the 16-bit control word, so the write starts at bit 16. The check of bits
    // 0 to 15 below shows that it left its neighbour alone.
    ASSERT_TRUE(image.write(out, target, int64_t{-500}, error)) << error;
    EXPECT_EQ(image.read(out, target), EntryValue{int64_t{-500}});
    EXPECT_EQ(getBits(out, 0, 16), 0u);
    // 70000 exceeds the 65535 of UNSIGNED16; the error names entry, slave, value and range.
    EXPECT_FALSE(image.write(out, control, int64_t{70000}, error));
    EXPECT_EQ(error, "Controlword 0x6040:00 of slave 0: 70000 is outside UNSIGNED16 (0..65535)");

    // The recorder takes the entry as it is.
    const RecordColumn column = recordColumnOf(target);
    EXPECT_EQ(column.header(), "0:0x607A:00 Target position (INTEGER32)");
    EXPECT_EQ(column.u32BitOffset, target.u32BitOffset);
    EXPECT_TRUE(column.bOutput);
}

} // namespace
