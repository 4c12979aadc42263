/*
 * Checks the image builder and the parser against each other and against fixed byte offsets, so
 * that a change made to both alike still shows up. Good images must parse back to the values they
 * were built from, and each kind of damage must give its own error.
 */
#include "FirmwareImage.hpp"

#include "kyt/common/Crc32.hpp"

#include <gtest/gtest.h>

#include <functional>
#include <numeric>

using namespace kyt::fwu;

namespace {

// Counts up from 7 and wraps after 255, so neighbouring bytes differ.
std::vector<uint8_t> body(std::size_t n)
{
    std::vector<uint8_t> b(n);
    std::iota(b.begin(), b.end(), uint8_t{7});
    return b;
}

TEST(FirmwareImage, HeaderLayoutAndRoundTrip)
{
    const auto file = buildImage(body(300), 0x00020003, 0x23);
    ASSERT_EQ(file.size(), 332u);
    EXPECT_EQ(std::string(file.begin(), file.begin() + 4), "KZFW");
    EXPECT_EQ(file[4], 1);    // format
    EXPECT_EQ(file[6], 32);   // header size
    EXPECT_EQ(file[8], 0x03); // version word, little-endian
    EXPECT_EQ(file[10], 0x02);
    EXPECT_EQ(file[12], 0x23);
    // 300 is 0x012C: byte 16 holds 0x2C and byte 17 holds 0x01.
    EXPECT_EQ(file[16] | file[17] << 8, 300);
    const uint32_t bodyCrc = kyt::crc32(file.data() + 32, 300);
    // The top byte is widened first, because shifting it by 24 as an int could reach the sign bit.
    EXPECT_EQ(file[20] | file[21] << 8 | file[22] << 16 | uint32_t{file[23]} << 24, bodyCrc);

    ImageHeader h;
    ASSERT_EQ(parseImage(file, h), ImageError::none);
    EXPECT_EQ(h.versionWord, 0x00020003u);
    EXPECT_EQ(h.versionByte, 0x23);
    EXPECT_EQ(h.bodyLength, 300u);
    EXPECT_EQ(h.bodyCrc, bodyCrc);

    const auto empty = buildImage({}, 1, 1);
    EXPECT_EQ(parseImage(empty, h), ImageError::none) << "an empty body is still an image";
}

TEST(FirmwareImage, DamageIsNamed)
{
    struct Case {
        const char *what;
        std::function<void(std::vector<uint8_t> &)> spoil;
        ImageError expected;
    };
    // Offsets below 32 hit the header, 200 and the last byte hit the body. The header keeps saying
    // 300, so files of 331 and 333 bytes both have a bad length.
    const Case cases[] = {
        {"header only half there", [](auto &f) { f.resize(20); }, ImageError::tooShort},
        {"a plain binary", [](auto &f) { f[0] = 0x7F; }, ImageError::badMagic},
        {"a later format", [](auto &f) { f[4] = 2; }, ImageError::badFormat},
        {"version changed without its check", [](auto &f) { f[8] ^= 1; }, ImageError::badHeaderCheck},
        {"body cut short", [](auto &f) { f.pop_back(); }, ImageError::badLength},
        {"bytes appended", [](auto &f) { f.push_back(0); }, ImageError::badLength},
        {"one body bit flipped", [](auto &f) { f[200] ^= 0x10; }, ImageError::badBodyCheck},
        {"last body byte changed", [](auto &f) { f.back() ^= 0xFF; }, ImageError::badBodyCheck},
    };
    for (const Case &c : cases) {
        // A fresh image for each case keeps the damage from adding up.
        auto file = buildImage(body(300), 0x00020003, 0x23);
        c.spoil(file);
        ImageHeader h;
        EXPECT_EQ(parseImage(file, h), c.expected) << c.what;
        EXPECT_STRNE(describe(c.expected), describe(ImageError::none));
    }
}

} // namespace
