/*
 * Compares the CRC-32 function with well-known answers; 0xCBF43926 for "123456789" is the standard
 * check value.
 */
#include "kyt/common/Crc32.hpp"

#include <gtest/gtest.h>

#include <string_view>

namespace {

TEST(Crc32, KnownAnswers)
{
    const struct {
        std::string_view text;
        uint32_t crc;
    } cases[] = {
        {"123456789", 0xCBF43926u},
        {"", 0x00000000u},
        {"a", 0xE8B7BE43u},
        {"The quick brown fox jumps over the lazy dog", 0x414FA339u},
    };
    // Pointer and length are passed separately, so no terminating zero enters the sum.
    for (const auto &c : cases)
        EXPECT_EQ(kyt::crc32(reinterpret_cast<const uint8_t *>(c.text.data()), c.text.size()), c.crc)
            << c.text;
}

} // namespace
