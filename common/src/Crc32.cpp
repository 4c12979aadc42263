#include "kyt/common/Crc32.hpp"

#include <array>

#if defined(__x86_64__)
#include <immintrin.h>
#endif

namespace kyt {
namespace {

// Table 0 is the classic byte-wise table; tables 1-7 let the loop take
// eight bytes per step (slicing-by-8).
constexpr std::array<std::array<uint32_t, 256>, 8> makeTables()
{
    std::array<std::array<uint32_t, 256>, 8> t{};
    for (uint32_t i = 0; i < 256; ++i) {
        uint32_t c = i;
        for (int bit = 0; bit < 8; ++bit)
            c = (c & 1u) ? (0xEDB88320u ^ (c >> 1)) : (c >> 1);
        t[0][i] = c;
    }
    for (uint32_t i = 0; i < 256; ++i)
        for (std::size_t k = 1; k < 8; ++k)
            t[k][i] = (t[k - 1][i] >> 8) ^ t[0][t[k - 1][i] & 0xFFu];
    return t;
}

constexpr auto kTables = makeTables();

inline uint32_t load32(const uint8_t *p)
{
    return uint32_t{p[0]} | (uint32_t{p[1]} << 8) | (uint32_t{p[2]} << 16) | (uint32_t{p[3]} << 24);
}

// Register in, register out (no initial or final inversion).
uint32_t sliced(uint32_t c, const uint8_t *data, std::size_t length)
{
    const auto &t = kTables;
    while (length >= 8) {
        const uint32_t lo = load32(data) ^ c;
        const uint32_t hi = load32(data + 4);
        c = t[7][lo & 0xFF] ^ t[6][(lo >> 8) & 0xFF] ^ t[5][(lo >> 16) & 0xFF] ^ t[4][lo >> 24] ^
            t[3][hi & 0xFF] ^ t[2][(hi >> 8) & 0xFF] ^ t[1][(hi >> 16) & 0xFF] ^ t[0][hi >> 24];
        data += 8;
        length -= 8;
    }
    while (length-- > 0)
        c = t[0][(c ^ *data++) & 0xFFu] ^ (c >> 8);
    return c;
}

#if defined(__x86_64__)
// Carry-less multiplication folding: four 128-bit lanes are folded 64 bytes
// at a time, then into one lane, then reduced to 32 bits (Barrett). The
// constants are powers of x modulo the bit-reflected polynomial:
// x^(512+32), x^(512-32), x^(128+32), x^(128-32), x^64, and the polynomial
// with its Barrett quotient. A frame of 1440 bytes takes a tenth of the time
// of the tables, and the frame check runs four times per exchange.
__attribute__((target("pclmul,sse4.1"))) __m128i fold(__m128i x, __m128i k, __m128i next)
{
    return _mm_xor_si128(_mm_xor_si128(_mm_clmulepi64_si128(x, k, 0x00), _mm_clmulepi64_si128(x, k, 0x11)), next);
}

__attribute__((target("pclmul,sse4.1"))) __m128i load128(const uint8_t *p)
{
    return _mm_loadu_si128(reinterpret_cast<const __m128i *>(p));
}

// length >= 64; takes the whole 16-byte blocks, leaves the rest.
__attribute__((target("pclmul,sse4.1"))) uint32_t folded(uint32_t c, const uint8_t *&data, std::size_t &length)
{
    const __m128i k1k2 = _mm_set_epi64x(0x1C6E41596, 0x154442BD4);
    const __m128i k3k4 = _mm_set_epi64x(0x0CCAA009E, 0x1751997D0);
    const __m128i k5 = _mm_set_epi64x(0, 0x163CD6124);
    const __m128i poly = _mm_set_epi64x(0x1F7011641, 0x1DB710641);
    const __m128i low32 = _mm_setr_epi32(-1, 0, -1, 0);

    __m128i x1 = _mm_xor_si128(load128(data), _mm_cvtsi32_si128(static_cast<int>(c)));
    __m128i x2 = load128(data + 16);
    __m128i x3 = load128(data + 32);
    __m128i x4 = load128(data + 48);
    data += 64;
    length -= 64;
    while (length >= 64) {
        x1 = fold(x1, k1k2, load128(data));
        x2 = fold(x2, k1k2, load128(data + 16));
        x3 = fold(x3, k1k2, load128(data + 32));
        x4 = fold(x4, k1k2, load128(data + 48));
        data += 64;
        length -= 64;
    }
    x1 = fold(x1, k3k4, x2);
    x1 = fold(x1, k3k4, x3);
    x1 = fold(x1, k3k4, x4);
    while (length >= 16) {
        x1 = fold(x1, k3k4, load128(data));
        data += 16;
        length -= 16;
    }
    // 128 -> 64 bits.
    x1 = _mm_xor_si128(_mm_srli_si128(x1, 8), _mm_clmulepi64_si128(x1, k3k4, 0x10));
    // 64 -> 32 bits.
    const __m128i high = _mm_srli_si128(x1, 4);
    x1 = _mm_xor_si128(_mm_clmulepi64_si128(_mm_and_si128(x1, low32), k5, 0x00), high);
    // Barrett reduction.
    __m128i t = _mm_clmulepi64_si128(_mm_and_si128(x1, low32), poly, 0x10);
    t = _mm_clmulepi64_si128(_mm_and_si128(t, low32), poly, 0x00);
    return static_cast<uint32_t>(_mm_extract_epi32(_mm_xor_si128(x1, t), 1));
}

bool haveClmul()
{
    static const bool yes = [] {
        __builtin_cpu_init(); // may run before the constructors that would do it
        return __builtin_cpu_supports("pclmul") && __builtin_cpu_supports("sse4.1");
    }();
    return yes;
}
#endif

} // namespace

uint32_t crc32(const uint8_t *data, std::size_t length)
{
    uint32_t c = 0xFFFFFFFFu;
#if defined(__x86_64__)
    if (length >= 64 && haveClmul())
        c = folded(c, data, length);
#endif
    return sliced(c, data, length) ^ 0xFFFFFFFFu;
}

uint32_t crc32Portable(const uint8_t *data, std::size_t length) { return sliced(0xFFFFFFFFu, data, length) ^ 0xFFFFFFFFu; }

} // namespace kyt
