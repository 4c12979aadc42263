/*
 * Wraps the bit helpers and whole-image copies in one mutex per image. The mutex is not recursive,
 * so no method here may call another while holding it.
 */
#include "PdoImage.h"

#include "PdoValue.h"

#include <algorithm>
#include <cstring>

PdoImage g_u8RxPDO;
PdoImage g_u8TxPDO;
std::atomic<uint16_t> g_u16RxPDOSize{0};
std::atomic<uint16_t> g_u16TxPDOSize{0};

void PdoImage::Clear()
{
    std::lock_guard lock(m_mtx);
    m_au8.fill(0);
}

std::optional<uint64_t> PdoImage::Read(int nBitOffset, int nBitLen) const
{
    std::lock_guard lock(m_mtx);
    return ExtractPdoValue(m_au8, nBitOffset, nBitLen);
}

bool PdoImage::Write(int nBitOffset, int nBitLen, uint64_t u64Value)
{
    std::lock_guard lock(m_mtx);
    return WritePdoBits(m_au8, nBitOffset, nBitLen, u64Value);
}

PdoImage::Bytes PdoImage::Snapshot() const
{
    std::lock_guard lock(m_mtx);
    return m_au8;
}

void PdoImage::Store(std::span<const uint8_t> src)
{
    // The cut keeps a longer source from running past the array. The array's size is fixed, so it
    // can be read before locking.
    const std::size_t n = std::min(src.size(), m_au8.size());
    std::lock_guard lock(m_mtx);
    std::memcpy(m_au8.data(), src.data(), n);
}
