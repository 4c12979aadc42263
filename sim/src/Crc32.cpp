#include "Crc32.hpp"

#include <array>

namespace kyt::sim {
namespace {

// Slicing-by-4: four tables let the loop take a word per step, so a chip
// running CRC-32 keeps up with the bridges' frame rate.
constexpr std::array<std::array<uint32_t, 256>, 4> makeTables()
{
    std::array<std::array<uint32_t, 256>, 4> t{};
    for (uint32_t i = 0; i < 256; ++i) {
        uint32_t c = i;
        for (int bit = 0; bit < 8; ++bit)
            c = (c & 1u) ? (0xEDB88320u ^ (c >> 1)) : (c >> 1);
        t[0][i] = c;
    }
    for (uint32_t i = 0; i < 256; ++i)
        for (std::size_t k = 1; k < 4; ++k)
            t[k][i] = (t[k - 1][i] >> 8) ^ t[0][t[k - 1][i] & 0xFFu];
    return t;
}

constexpr auto kTables = makeTables();

} // namespace

uint32_t crc32(const uint8_t *data, std::size_t length)
{
    uint32_t c = 0xFFFFFFFFu;
    const auto &t = kTables;
    while (length >= 4) {
        c ^= uint32_t{data[0]} | (uint32_t{data[1]} << 8) | (uint32_t{data[2]} << 16) | (uint32_t{data[3]} << 24);
        c = t[3][c & 0xFF] ^ t[2][(c >> 8) & 0xFF] ^ t[1][(c >> 16) & 0xFF] ^ t[0][c >> 24];
        data += 4;
        length -= 4;
    }
    while (length-- > 0)
        c = t[0][(c ^ *data++) & 0xFFu] ^ (c >> 8);
    return c ^ 0xFFFFFFFFu;
}

} // namespace kyt::sim
