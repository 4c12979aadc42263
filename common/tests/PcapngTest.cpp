// pcapng blocks byte for byte, and a trace's sections and interfaces.
#include "kyt/common/Pcapng.hpp"
#include "kyt/common/SpiCapture.hpp"

#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <vector>

namespace {

// Two lower-case digits per byte with no separator, so expected blocks can be written as adjacent
// string literals.
std::string hex(const std::vector<uint8_t> &bytes)
{
    std::string s;
    // Two digits and the terminating null that snprintf writes.
    char two[3];
    for (const uint8_t b : bytes) {
        std::snprintf(two, sizeof two, "%02x", b);
        s += two;
    }
    return s;
}

// Reads without a range check: at + 4 must not exceed the size of b. Each byte is widened to
// uint32_t before the shift, so a top byte of 0x80 or more does not overflow a signed int.
uint32_t le32(const std::vector<uint8_t> &b, std::size_t at)
{
    return uint32_t{b[at]} | uint32_t{b[at + 1]} << 8 | uint32_t{b[at + 2]} << 16 | uint32_t{b[at + 3]} << 24;
}

TEST(Pcapng, BlocksByteForByte)
{
    using namespace kyt::pcapng;
    std::vector<uint8_t> out;
    appendSectionHeader(out, "kyt");
    // The block length 0x28 is 40 bytes: 8 for type and length, 16 fixed, 8 for the option, 4 for
    // the end of options and 4 for the repeated length.
    EXPECT_EQ(hex(out), "0a0d0d0a28000000"
                        "4d3c2b1a01000000ffffffffffffffff"
                        "040003006b797400" // shb_userappl, padded to 4
                        "00000000"
                        "28000000");
    // The append functions add to the end of the vector, so it is emptied before each block is
    // compared.
    out.clear();
    appendInterface(out, kLinkTypeUser0, "USB", "ab");
    EXPECT_EQ(hex(out), "0100000028000000"
                        "9300000000000000"
                        "0200030055534200" // if_name
                        "0300020061620000" // if_description
                        "00000000"
                        "28000000");
    out.clear();
    const uint8_t a[] = {1, 2, 3}, b[] = {4, 5};
    // The time 0x100000002 splits into high word 1 and low word 2. The two spans form one packet
    // of 3 + 2 = 5 bytes, and three zeros pad it to 8; the length fields still say 5.
    appendPacket(out, 1, 0x100000002ull, {a, b});
    EXPECT_EQ(hex(out), "0600000028000000"
                        "01000000"         // interface
                        "0100000002000000" // time, high word first
                        "0500000005000000" // captured, original
                        "0102030405000000" // data, padded to 4
                        "28000000");
}

TEST(Pcapng, PacketsAboveTheReadersLimitAreCut)
{
    using namespace kyt::pcapng;
    // Together the spans are 90 bytes over the limit, though neither exceeds it alone, so this
    // checks that the limit applies to their sum.
    const std::vector<uint8_t> tx(kMaxCapturedBytes - 10, 0xAA), rx(100, 0xBB);
    std::vector<uint8_t> out;
    appendPacket(out, 0, 0, {tx, rx});
    // In a packet block that starts at 0, offset 20 holds the captured length, 24 the original
    // length, and the data begins at 28.
    EXPECT_EQ(le32(out, 20), kMaxCapturedBytes);
    EXPECT_EQ(le32(out, 24), kMaxCapturedBytes + 90);
    ASSERT_EQ(out.size(), 28 + kMaxCapturedBytes + 4);
    EXPECT_EQ(le32(out, 4), out.size());
    // The cut takes bytes from the end: tx is kept whole and the first 10 bytes of rx follow it.
    EXPECT_EQ(out[28 + kMaxCapturedBytes - 1], 0xBB);
}

TEST(SpiCapture, OneSectionAndAnInterfacePerBridgeInOrderOfUse)
{
    using namespace kyt::capture;
    // The writer remembers across add() calls that the section is written and which bridges have
    // an interface. The third packet therefore brings no new interface block.
    PcapngWriter writer("test");
    std::vector<uint8_t> out;
    const uint8_t tx[] = {0xA4, 0xA3}, rx[] = {0x11, 0x22, 0x33};
    writer.add({Bridge::pcie, Transfer::exchange, 5, 1024, -2, tx, rx}, out);
    writer.add({Bridge::usb, Transfer::writeOnly, 6, 7, 0, tx, {}}, out);
    writer.add({Bridge::pcie, Transfer::exchange, 7, 3, 1, tx, rx}, out);

    std::vector<std::pair<uint32_t, std::vector<uint8_t>>> blocks; // type, body
    // Walks the blocks by their own length field. The checks come before the copy because its
    // iterators are computed from that length; the body leaves out the leading type and length and
    // the trailing length.
    for (std::size_t at = 0; at < out.size();) {
        const uint32_t length = le32(out, at + 4);
        ASSERT_EQ(length % 4, 0u);
        ASSERT_LE(at + length, out.size());
        ASSERT_EQ(le32(out, at + length - 4), length);
        blocks.emplace_back(le32(out, at), std::vector<uint8_t>(out.begin() + static_cast<std::ptrdiff_t>(at + 8),
                                                                out.begin() + static_cast<std::ptrdiff_t>(at + length - 4)));
        at += length;
    }
    ASSERT_EQ(blocks.size(), 6u);
    const std::vector<uint32_t> types = {kyt::pcapng::kSectionHeaderBlock, kyt::pcapng::kInterfaceBlock,
                                         kyt::pcapng::kEnhancedPacketBlock, kyt::pcapng::kInterfaceBlock,
                                         kyt::pcapng::kEnhancedPacketBlock, kyt::pcapng::kEnhancedPacketBlock};
    for (std::size_t i = 0; i < types.size(); ++i)
        EXPECT_EQ(blocks[i].first, types[i]) << i;
    // The name starts at 12 in the body, after 4 bytes of link type, 4 of snap length and 4 of
    // option code and length.
    EXPECT_EQ(hex({blocks[1].second.begin() + 12, blocks[1].second.begin() + 16}), "50434965"); // "PCIe"
    EXPECT_EQ(le32(blocks[4].second, 0), 1u) << "the USB interface came second";
    EXPECT_EQ(le32(blocks[5].second, 0), 0u);

    // The first packet: record header, then what went out, then what came in.
    EXPECT_EQ(hex({blocks[2].second.begin() + 20, blocks[2].second.end()}),
              "01010100" "00040000" "feffffff" "02000000" "03000000" "a4a3" "112233" "000000");
    EXPECT_EQ(hex({blocks[4].second.begin() + 20, blocks[4].second.begin() + 24}), "01000200");
}

} // namespace
