// Network model records and their add/find operations.
#include "EcatNetInfo.h"

#include <new>
#include <utility>

// The byte length and the buffer size can differ: 12 bits give a byte length of 1 but a buffer of
// 2 bytes.
int CEniPdoEntry::SetBitLen(uint8_t u8Bits)
{
    m_u8BitLen = u8Bits;
    m_u8ByteLen = static_cast<uint8_t>(u8Bits / 8);
    std::size_t byteCount = 8;
    if (u8Bits <= 8)
        byteCount = 1;
    else if (u8Bits <= 16)
        byteCount = 2;
    else if (u8Bits <= 32)
        byteCount = 4;
    // Drops the previous value, and spans taken from Value() before this call may no longer be
    // used.
    m_au8Value.assign(byteCount, 0);
    return m_u8BitLen;
}

// Entries are allocated one by one, so pointers to them stay valid when the list grows. If memory
// runs out, the list is as it was.
int CEniPdo::AddEntry()
{
    try {
        m_apEntry.push_back(std::make_unique<CEniPdoEntry>());
    } catch (const std::bad_alloc &) {
        return -1;
    }
    return GetEntryCnt();
}

CEniPdoEntry *CEniPdo::GetEntryPtr(int i)
{
    return (i < 0 || i >= GetEntryCnt()) ? nullptr : m_apEntry[static_cast<std::size_t>(i)].get();
}

const CEniPdoEntry *CEniPdo::GetEntryPtr(int i) const
{
    return (i < 0 || i >= GetEntryCnt()) ? nullptr : m_apEntry[static_cast<std::size_t>(i)].get();
}

namespace {
// These guard the casts to size_t before array access: a negative number would otherwise become a
// huge index.
bool ValidDir(int nDir) { return nDir >= 0 && nDir < kEniDirCnt; }
bool ValidSm(int nSm) { return nSm >= 0 && nSm < kEniSmCnt; }
} // namespace

int CEniProcessData::AddPdo(int nDir)
{
    if (!ValidDir(nDir))
        return -1;
    auto &list = m_apPdo[static_cast<std::size_t>(nDir)];
    try {
        list.push_back(std::make_unique<CEniPdo>());
    } catch (const std::bad_alloc &) {
        return -1;
    }
    return static_cast<int>(list.size());
}

// Searches in the order of adding, so of two PDOs with the same index the earlier one is found.
const CEniPdo *CEniProcessData::FindPdo(int nDir, uint16_t u16Index) const
{
    if (!ValidDir(nDir))
        return nullptr;
    for (const auto &pPdo : m_apPdo[static_cast<std::size_t>(nDir)]) {
        if (pPdo->m_u16Index == u16Index)
            return pPdo.get();
    }
    return nullptr;
}

CEniPdo *CEniProcessData::FindPdo(int nDir, uint16_t u16Index)
{
    // Casting const away is allowed here because this overload runs on a non-const object.
    return const_cast<CEniPdo *>(std::as_const(*this).FindPdo(nDir, u16Index));
}

int CEniProcessData::GetPdoCnt(int nDir) const
{
    return ValidDir(nDir) ? static_cast<int>(m_apPdo[static_cast<std::size_t>(nDir)].size()) : 0;
}

const CEniPdo *CEniProcessData::GetPdoPtr(int nDir, int i) const
{
    // Also rejects an invalid direction: GetPdoCnt gives 0 for it, so no position is in range and
    // m_apPdo is not indexed.
    if (i < 0 || i >= GetPdoCnt(nDir))
        return nullptr;
    return m_apPdo[static_cast<std::size_t>(nDir)][static_cast<std::size_t>(i)].get();
}

CEniPdo *CEniProcessData::GetPdoPtr(int nDir, int i)
{
    return const_cast<CEniPdo *>(std::as_const(*this).GetPdoPtr(nDir, i));
}

CEniPdo *CEniProcessData::CurPdo(int nDir)
{
    // With no PDO the position is -1, which GetPdoPtr answers with nullptr.
    return GetPdoPtr(nDir, GetPdoCnt(nDir) - 1);
}

int CEniProcessData::AddSmPdo(int nSm, uint16_t u16Index)
{
    if (nSm < 0 || nSm >= kEniSmCnt)
        return -1;
    auto sm = static_cast<std::size_t>(nSm);
    // Tested before the write, so a 17th index cannot run into the next sync manager's row.
    if (m_au32SmPdoCnt[sm] >= kEniSmPdoMax)
        return -2;
    m_au16SmPdoIdx[sm][m_au32SmPdoCnt[sm]] = u16Index;
    return static_cast<int>(++m_au32SmPdoCnt[sm]);
}

int CEniProcessData::GetSmPdoCnt(int nSm) const
{
    return ValidSm(nSm) ? static_cast<int>(m_au32SmPdoCnt[static_cast<std::size_t>(nSm)]) : 0;
}

// A view into this object, not a copy: it must not outlive the slave, and its length stays fixed
// when AddSmPdo adds an index later.
std::span<const uint16_t> CEniProcessData::SmPdo(int nSm) const
{
    if (!ValidSm(nSm))
        return {};
    auto sm = static_cast<std::size_t>(nSm);
    return std::span<const uint16_t>(m_au16SmPdoIdx[sm]).first(m_au32SmPdoCnt[sm]);
}

int CEcatNetInfo::AddSlv()
{
    try {
        m_apSlv.push_back(std::make_unique<CEniSlave>());
    } catch (const std::bad_alloc &) {
        return -1;
    }
    return GetSlvCnt();
}

const CEniSlave *CEcatNetInfo::GetSlvPtr(int i) const
{
    return (i < 0 || i >= GetSlvCnt()) ? nullptr : m_apSlv[static_cast<std::size_t>(i)].get();
}

CEniSlave *CEcatNetInfo::GetSlvPtr(int i)
{
    return const_cast<CEniSlave *>(std::as_const(*this).GetSlvPtr(i));
}

// Destroys the slaves, so pointers from GetSlvPtr or CurSlv become invalid. The file name and the
// collected warnings are left alone.
void CEcatNetInfo::Clear()
{
    m_apSlv.clear();
    m_nIgnoredValues = 0;
}
