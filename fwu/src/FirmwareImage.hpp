// The firmware image file: a 32-byte header, then the body the chip runs.
//
//   0  4  magic "KZFW"
//   4  2  format, 1
//   6  2  header size, 32
//   8  4  version word (what KYT_GetFirmwareVer reports as the 32-bit word)
//  12  1  version byte (what it reports as the version byte)
//  13  3  0
//  16  4  body length in bytes
//  20  4  CRC-32 of the body
//  24  4  CRC-32 of header bytes 0..23
//  28  4  0
// Multi-byte fields are little-endian; CRC-32 is the Ethernet/zlib one.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <vector>

namespace kyt::fwu {

inline constexpr std::size_t kImageHeaderSize = 32;
inline constexpr uint16_t kImageFormat = 1;

struct ImageHeader {
    uint32_t versionWord = 0;
    uint8_t versionByte = 0;
    uint32_t bodyLength = 0;
    uint32_t bodyCrc = 0;
};

enum class ImageError { none, tooShort, badMagic, badFormat, badHeaderCheck, badLength, badBodyCheck };

// Checks a whole image file; header filled when the header itself is sound.
ImageError parseImage(std::span<const uint8_t> file, ImageHeader &header);
const char *describe(ImageError error);

// An image file holding body.
std::vector<uint8_t> buildImage(std::span<const uint8_t> body, uint32_t versionWord, uint8_t versionByte);

} // namespace kyt::fwu
