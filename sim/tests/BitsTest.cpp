// Bit fields of process images against a bit-by-bit reading of the same
// rule: fields at every offset within a byte, across byte borders, of 1 to
// 64 bits, and running past the end of the buffer.
#include "network/Bits.hpp"

#include <gtest/gtest.h>

#include <array>
#include <cstdint>

namespace {

using kyt::sim::network::getBits;
using kyt::sim::network::setBits;

// Bits count upwards from the lowest bit of each byte, and bit i of the field becomes bit i of the
// result. With offset 6 and count 4, bits 6 and 7 of byte 0 give result bits 0 and 1, and bits 0
// and 1 of byte 1 give result bits 2 and 3. Bits past the end read as 0.
uint64_t referenceGet(std::span<const uint8_t> buf, std::size_t bitOffset, unsigned bitCount)
{
    uint64_t v = 0;
    for (unsigned i = 0; i < bitCount && i < 64; ++i) {
        const std::size_t b = bitOffset + i;
        if (b / 8 < buf.size() && (buf[b / 8] >> (b % 8) & 1u))
            v |= uint64_t{1} << i;
    }
    return v;
}

// Leaves every bit outside the field as it was and drops the part of the value that would land
// past the end.
void referenceSet(std::span<uint8_t> buf, std::size_t bitOffset, unsigned bitCount, uint64_t value)
{
    for (unsigned i = 0; i < bitCount && i < 64; ++i) {
        const std::size_t b = bitOffset + i;
        if (b / 8 >= buf.size())
            return;
        const auto mask = static_cast<uint8_t>(1u << (b % 8));
        buf[b / 8] = static_cast<uint8_t>(value >> i & 1u ? buf[b / 8] | mask : buf[b / 8] & ~mask);
    }
}

std::array<uint8_t, 12> pattern()
{
    std::array<uint8_t, 12> buf{};
    uint32_t seed = 0x9E3779B9u;
    for (uint8_t &b : buf) {
        seed = seed * 1664525u + 1013904223u;
        b = static_cast<uint8_t>(seed >> 24);
    }
    return buf;
}

TEST(Bits, FieldsMatchTheBitByBitRule)
{
    const auto buf = pattern();
    const uint64_t value = 0xF0E1D2C3B4A59687u;
    // The buffer has 96 bits, so offsets reach 99 and the last four fields start past the end.
    // Counts 0 and 65 add the empty field and the cut to 64 bits.
    for (std::size_t offset = 0; offset < 8 * buf.size() + 4; ++offset) {
        for (unsigned count = 0; count <= 65; ++count) {
            SCOPED_TRACE(::testing::Message() << "offset " << offset << " bits " << count);
            ASSERT_EQ(getBits(buf, offset, count), referenceGet(buf, offset, count));
            // Comparing whole arrays also catches a write that disturbs bits beside the field.
            auto got = buf;
            auto want = buf;
            setBits(got, offset, count, value);
            referenceSet(want, offset, count, value);
            ASSERT_EQ(got, want);
        }
    }
}

} // namespace
