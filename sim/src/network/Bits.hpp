// Bit fields in byte buffers, least significant bit first, as EtherCAT
// packs process data: bit n of a buffer is bit n % 8 of byte n / 8.
// Byte-wise, since every cycle moves every mapped entry through here.
#pragma once

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <span>

namespace kyt::sim::network {

// Up to 64 bits; bits beyond the buffer read as 0.
inline uint64_t getBits(std::span<const uint8_t> buf, std::size_t bitOffset, unsigned bitCount)
{
    bitCount = std::min(bitCount, 64u);
    if (bitCount == 0)
        return 0;
    const std::size_t first = bitOffset / 8;
    const auto shift = static_cast<unsigned>(bitOffset % 8);
    const std::size_t end = std::min(buf.size(), (bitOffset + bitCount + 7) / 8);
    // Up to nine bytes: eight in low, a ninth when the field straddles it.
    uint64_t low = 0;
    uint64_t high = 0;
    for (std::size_t i = first; i < end; ++i) {
        const std::size_t k = i - first;
        if (k < 8)
            low |= uint64_t{buf[i]} << (8 * k);
        else
            high = buf[i];
    }
    uint64_t v = low >> shift;
    if (shift > 0)
        v |= high << (64 - shift);
    return bitCount == 64 ? v : v & ((uint64_t{1} << bitCount) - 1);
}

// Up to 64 bits; bits beyond the buffer are dropped.
inline void setBits(std::span<uint8_t> buf, std::size_t bitOffset, unsigned bitCount, uint64_t value)
{
    unsigned left = std::min(bitCount, 64u);
    std::size_t byte = bitOffset / 8;
    auto shift = static_cast<unsigned>(bitOffset % 8);
    while (left > 0 && byte < buf.size()) {
        const unsigned take = std::min(8 - shift, left);
        const auto mask = static_cast<uint8_t>(((1u << take) - 1u) << shift);
        const auto bits = static_cast<uint8_t>((value << shift) & mask);
        buf[byte] = static_cast<uint8_t>((buf[byte] & ~mask) | bits);
        value >>= take;
        left -= take;
        shift = 0;
        ++byte;
    }
}

inline std::size_t bytesForBits(std::size_t bits) { return (bits + 7) / 8; }

} // namespace kyt::sim::network
