#pragma once

#include <cstddef>
#include <cstdint>

namespace kyt {

// Ethernet/zlib CRC-32 (reflected 0xEDB88320, init and final XOR 0xFFFFFFFF),
// the check word of the SPI frames on both sides of the link.
uint32_t crc32(const uint8_t *data, std::size_t length);

// The same with tables only, whatever the processor offers: the reference
// the folding path is checked against.
uint32_t crc32Portable(const uint8_t *data, std::size_t length);

} // namespace kyt
