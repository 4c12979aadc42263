// Bit fields in byte buffers, least significant bit first, as EtherCAT
// packs process data: bit n of a buffer is bit n % 8 of byte n / 8.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>

namespace kyt::sim::network {

// Bits beyond the buffer read as 0.
inline uint64_t getBits(std::span<const uint8_t> buf, std::size_t bitOffset, unsigned bitCount)
{
    uint64_t v = 0;
    for (unsigned i = 0; i < bitCount && i < 64; ++i) {
        const std::size_t b = bitOffset + i;
        if (b / 8 < buf.size() && (buf[b / 8] >> (b % 8) & 1u))
            v |= uint64_t{1} << i;
    }
    return v;
}

// Bits beyond the buffer are dropped.
inline void setBits(std::span<uint8_t> buf, std::size_t bitOffset, unsigned bitCount, uint64_t value)
{
    for (unsigned i = 0; i < bitCount && i < 64; ++i) {
        const std::size_t b = bitOffset + i;
        if (b / 8 >= buf.size())
            return;
        const auto mask = static_cast<uint8_t>(1u << (b % 8));
        if (value >> i & 1u)
            buf[b / 8] = static_cast<uint8_t>(buf[b / 8] | mask);
        else
            buf[b / 8] = static_cast<uint8_t>(buf[b / 8] & ~mask);
    }
}

inline std::size_t bytesForBits(std::size_t bits) { return (bits + 7) / 8; }

} // namespace kyt::sim::network
