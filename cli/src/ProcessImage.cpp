/*
 * Computes bit positions in a process image from the network model, and reads or writes values at
 * such positions. walk is the one place that knows the layout; findInImage stops it at a match and
 * imageBits lets it run to the end, so offsets and total size agree. A place found this way
 * supplies the offset and length for getBits and setBits, which number bits from the lowest bit of
 * byte 0.
 */
#include "ProcessImage.h"

#include "EcatNetInfo.h"

namespace kyt::cli {

namespace {

// Calls f(slave, entry, bitOffset) for every mapped entry of direction nDir.
template <typename F> uint32_t walk(const CEcatNetInfo &net, int nDir, F &&f)
{
    uint32_t u32Bit = 0;
    for (int s = 0; s < net.GetSlvCnt(); ++s) {
        const CEniProcessData &pd = net.GetSlvPtr(s)->m_ProcessData;
        // Direction 0 asks for sync manager 2 and direction 1 for sync manager 3.
        for (const uint16_t u16Pdo : pd.SmPdo(2 + nDir)) {
            const CEniPdo *pdo = pd.FindPdo(nDir, u16Pdo);
            // An assigned PDO without a description leaves pdo null; the loop then does not run
            // and the PDO adds no bits.
            for (int e = 0; pdo && e < pdo->GetEntryCnt(); ++e) {
                const CEniPdoEntry &entry = *pdo->GetEntryPtr(e);
                if (f(s, entry, u32Bit))
                    return u32Bit;
                // Added after the call, so f receives the entry's first bit: lengths of 16, 8 and
                // 8 are seen at 0, 16 and 24.
                u32Bit += static_cast<uint32_t>(entry.GetBitLen());
            }
        }
    }
    return u32Bit;
}

} // namespace

std::optional<ImagePlace> findInImage(const CEcatNetInfo &net, int nDir, int nSlave, uint16_t u16Index,
                                      uint8_t u8SubIndex)
{
    std::optional<ImagePlace> place;
    walk(net, nDir, [&](int s, const CEniPdoEntry &e, uint32_t u32Bit) {
        // Entries that do not match still move the offset on in walk. One of zero length has no
        // place in the image, so it is passed over.
        if (s != nSlave || e.m_u16Index != u16Index || e.m_u8SubIndex != u8SubIndex || e.GetBitLen() == 0)
            return false;
        place = ImagePlace{nDir, u32Bit, static_cast<uint32_t>(e.GetBitLen())};
        return true;
    });
    return place;
}

uint32_t imageBits(const CEcatNetInfo &net, int nDir)
{
    return walk(net, nDir, [](int, const CEniPdoEntry &, uint32_t) { return false; });
}

// Bits past the end of the image read as 0, and lengths above 64 are cut to 64. With bytes 0x00,
// 0xA0, 0x05, offset 12 and length 8, the upper half of byte 1 gives the low digit A and the lower
// half of byte 2 the high digit 5: 0x5A.
uint64_t getBits(std::span<const uint8_t> image, uint32_t u32BitOffset, uint32_t u32BitLength)
{
    uint64_t u64Value = 0;
    for (uint32_t i = 0; i < u32BitLength && i < 64; ++i) {
        const uint32_t b = u32BitOffset + i;
        if (b / 8 < image.size() && (image[b / 8] >> (b % 8)) & 1u)
            u64Value |= uint64_t{1} << i;
    }
    return u64Value;
}

void setBits(std::span<uint8_t> image, uint32_t u32BitOffset, uint32_t u32BitLength, uint64_t u64Value)
{
    for (uint32_t i = 0; i < u32BitLength && i < 64; ++i) {
        const uint32_t b = u32BitOffset + i;
        // Offsets only grow, so nothing further can fit; the bits before the end have already been
        // written.
        if (b / 8 >= image.size())
            return;
        // One bit is changed at a time, so neighbouring entries that share the byte keep their
        // values.
        const auto mask = static_cast<uint8_t>(1u << (b % 8));
        if ((u64Value >> i) & 1u)
            image[b / 8] = static_cast<uint8_t>(image[b / 8] | mask);
        else
            image[b / 8] = static_cast<uint8_t>(image[b / 8] & ~mask);
    }
}

} // namespace kyt::cli
