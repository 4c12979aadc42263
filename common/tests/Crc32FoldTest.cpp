// The carry-less folding path of the CRC-32 against the table path: every
// length around the 16- and 64-byte steps, every alignment, whole frames.
#include "kyt/common/Crc32.hpp"

#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

namespace {

TEST(Crc32, FoldingAgreesWithTheTables)
{
    std::vector<uint8_t> bytes(1440 + 16);
    uint32_t seed = 0x12345678u;
    for (uint8_t &b : bytes) {
        seed = seed * 1103515245u + 12345u;
        b = static_cast<uint8_t>(seed >> 16);
    }
    for (std::size_t offset = 0; offset < 16; ++offset)
        for (std::size_t length = 0; length <= 300; ++length)
            ASSERT_EQ(kyt::crc32(bytes.data() + offset, length), kyt::crc32Portable(bytes.data() + offset, length))
                << "offset " << offset << " length " << length;
    for (const std::size_t frame : {1024u, 1440u})
        EXPECT_EQ(kyt::crc32(bytes.data(), frame), kyt::crc32Portable(bytes.data(), frame)) << frame;
    const std::vector<uint8_t> ones(1024, 0xFF);
    EXPECT_EQ(kyt::crc32(ones.data(), ones.size()), kyt::crc32Portable(ones.data(), ones.size()));
}

} // namespace
