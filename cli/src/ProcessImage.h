// Where an object entry lies in the process images: the entries of all
// slaves of one direction follow each other bit by bit, in bus order, PDO
// assignment order and mapping order.
#pragma once

#include <cstdint>
#include <optional>
#include <span>

class CEcatNetInfo;

namespace kyt::cli {

struct ImagePlace {
    int nDir = 0; // 0 outputs (RxPDO), 1 inputs (TxPDO)
    uint32_t u32BitOffset = 0;
    uint32_t u32BitLength = 0;
};

// The place of slave:index:sub in direction nDir, or nothing.
std::optional<ImagePlace> findInImage(const CEcatNetInfo &net, int nDir, int nSlave, uint16_t u16Index,
                                      uint8_t u8SubIndex);
// Bits of one direction's image.
uint32_t imageBits(const CEcatNetInfo &net, int nDir);

// Up to 64 bits at a bit offset, little-endian, zero-extended.
uint64_t getBits(std::span<const uint8_t> image, uint32_t u32BitOffset, uint32_t u32BitLength);
void setBits(std::span<uint8_t> image, uint32_t u32BitOffset, uint32_t u32BitLength, uint64_t u64Value);

} // namespace kyt::cli
