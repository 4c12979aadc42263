// Little-endian field access: every multi-byte field of the frames and
// their payloads is little-endian, whatever the host.
#pragma once

#include <cstddef>
#include <cstdint>

namespace kyt {

inline uint16_t loadLe16(const uint8_t *p) { return static_cast<uint16_t>(p[0] | (p[1] << 8)); }

inline uint32_t loadLe32(const uint8_t *p)
{
    return uint32_t{p[0]} | (uint32_t{p[1]} << 8) | (uint32_t{p[2]} << 16) | (uint32_t{p[3]} << 24);
}

inline void storeLe16(uint8_t *p, uint16_t v)
{
    p[0] = static_cast<uint8_t>(v);
    p[1] = static_cast<uint8_t>(v >> 8);
}

inline void storeLe32(uint8_t *p, uint32_t v)
{
    for (int i = 0; i < 4; ++i)
        p[i] = static_cast<uint8_t>(v >> (8 * i));
}

// The first byteCount bytes (at most 8) as one little-endian number, for
// values whose width a reply or a dictionary entry decides.
inline uint64_t loadLe(const uint8_t *p, std::size_t byteCount)
{
    uint64_t v = 0;
    for (std::size_t i = 0; i < byteCount && i < 8; ++i)
        v |= uint64_t{p[i]} << (8 * i);
    return v;
}

} // namespace kyt
