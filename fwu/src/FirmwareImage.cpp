/*
 * Reads and writes the firmware image format. parseImage goes from the cheapest check to the full
 * body CRC, each check making the next one meaningful, and buildImage lays out the same fields so
 * that its result passes them. Both use the offsets below, so a layout change here reaches reader
 * and writer together.
 */
#include "FirmwareImage.hpp"

#include "kyt/common/ByteOrder.hpp"
#include "kyt/common/Crc32.hpp"

#include <algorithm>
#include <array>

namespace kyt::fwu {
namespace {

constexpr std::array<uint8_t, 4> kMagic{'K', 'Z', 'F', 'W'};
constexpr std::size_t kFormatAt = 4;
constexpr std::size_t kHeaderSizeAt = 6;
constexpr std::size_t kVersionWordAt = 8;
constexpr std::size_t kVersionByteAt = 12;
constexpr std::size_t kBodyLengthAt = 16;
constexpr std::size_t kBodyCrcAt = 20;
constexpr std::size_t kHeaderCrcAt = 24;

} // namespace

ImageError parseImage(std::span<const uint8_t> file, ImageHeader &header)
{
    if (file.size() < kImageHeaderSize)
        return ImageError::tooShort;
    const uint8_t *h = file.data();
    if (!std::equal(kMagic.begin(), kMagic.end(), h))
        return ImageError::badMagic;
    if (loadLe16(h + kFormatAt) != kImageFormat || loadLe16(h + kHeaderSizeAt) != kImageHeaderSize)
        return ImageError::badFormat;
    // The lengths and CRC in the header are used only after this check. From here on header is
    // filled, even if the body then proves wrong.
    if (loadLe32(h + kHeaderCrcAt) != crc32(h, kHeaderCrcAt))
        return ImageError::badHeaderCheck;
    header.versionWord = loadLe32(h + kVersionWordAt);
    header.versionByte = h[kVersionByteAt];
    header.bodyLength = loadLe32(h + kBodyLengthAt);
    header.bodyCrc = loadLe32(h + kBodyCrcAt);
    // Added in 64 bits: in 32 bits a length of 0xFFFFFFF0 plus 32 would wrap to 16. Equality also
    // refuses trailing bytes, and it must come before the body CRC, which reads bodyLength bytes.
    if (uint64_t{header.bodyLength} + kImageHeaderSize != file.size())
        return ImageError::badLength;
    if (crc32(h + kImageHeaderSize, header.bodyLength) != header.bodyCrc)
        return ImageError::badBodyCheck;
    return ImageError::none;
}

const char *describe(ImageError error)
{
    switch (error) {
    case ImageError::none:
        return "valid firmware image";
    case ImageError::tooShort:
        return "file too short for a firmware image header";
    case ImageError::badMagic:
        return "not a firmware image (no KZFW header)";
    case ImageError::badFormat:
        return "unknown firmware image format";
    case ImageError::badHeaderCheck:
        return "firmware image header damaged (header CRC-32 wrong)";
    case ImageError::badLength:
        return "firmware image length does not match its header";
    case ImageError::badBodyCheck:
        return "firmware image damaged (CRC-32 of the body wrong)";
    }
    // Reached only by a value outside the enumerators; a default label would silence the
    // compiler's warning about an unhandled one.
    return "unknown firmware image error";
}

std::vector<uint8_t> buildImage(std::span<const uint8_t> body, uint32_t versionWord, uint8_t versionByte)
{
    // Zero filling supplies the reserved bytes 13 to 15 and 28 to 31.
    std::vector<uint8_t> file(kImageHeaderSize + body.size(), 0);
    uint8_t *h = file.data();
    std::copy(kMagic.begin(), kMagic.end(), h);
    storeLe16(h + kFormatAt, kImageFormat);
    storeLe16(h + kHeaderSizeAt, static_cast<uint16_t>(kImageHeaderSize));
    storeLe32(h + kVersionWordAt, versionWord);
    h[kVersionByteAt] = versionByte;
    storeLe32(h + kBodyLengthAt, static_cast<uint32_t>(body.size()));
    storeLe32(h + kBodyCrcAt, crc32(body.data(), body.size()));
    // Must follow the other header stores, since it covers bytes 0 to 23, the body CRC among them.
    storeLe32(h + kHeaderCrcAt, crc32(h, kHeaderCrcAt));
    std::copy(body.begin(), body.end(), file.begin() + kImageHeaderSize);
    return file;
}

} // namespace kyt::fwu
