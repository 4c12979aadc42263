#include "kyt/services/LiveScan.h"

#include "kyt/services/CoeDictionary.h"
#include "kyt/services/Session.h"
#include "kyt/services/Sii.h"
#include "kyt/services/SiiPdoRead.h"

#include "KytPlatform.h"
#include "KytUsrDriver.h"
#include "kyt/common/ByteOrder.hpp"
#include "kyt/desc/SiiImage.hpp"

#include <algorithm>
#include <cstdarg>
#include <cstdio>
#include <cstring>

namespace kyt::services {

namespace {

constexpr uint32_t kSdoTimeout = 2000000000u;
constexpr uint16_t kSiiMailboxProtocols = 0x1C;
constexpr uint8_t kFirmwareAllCoe = 0x89;
constexpr uint32_t kVendorWithoutMailbox = 0xA40;
constexpr uint32_t kPdoCountWarn = 32;
constexpr uint32_t kCoeSettleUs = 200000;
constexpr uint16_t kSiiPdoFixed = 0x0010;

// A buffer that holds one reply payload of any geometry.
using ReplyBuf = std::array<uint8_t, SPI_DATA_SIZE_MAX>;

[[gnu::format(printf, 1, 2)]] std::string Format(const char *pszFormat, ...)
{
    std::array<char, 512> buf{};
    va_list args;
    va_start(args, pszFormat);
    std::vsnprintf(buf.data(), buf.size(), pszFormat, args);
    va_end(args);
    return buf.data();
}

// Information code read as a little-endian number; false on failure.
bool ReadInfo(uint8_t u8Slv, uint8_t u8Code, uint32_t &u32Value)
{
    ReplyBuf buf{};
    const int32_t n = KYT_SlaveInfoGet(u8Slv, u8Code, buf.data());
    if (n <= 0)
        return false;
    u32Value = static_cast<uint32_t>(kyt::loadLe(buf.data(), std::min<std::size_t>(static_cast<std::size_t>(n), 4)));
    return true;
}

bool SdoRead(uint8_t u8Slv, uint16_t u16Index, uint8_t u8Sub, uint16_t u16Size, uint32_t &u32Value)
{
    ReplyBuf buf{};
    const int32_t n = KYT_EcatSdoRead(u8Slv, u16Index, u8Sub, u16Size, kSdoTimeout, buf.data());
    if (n <= 0)
        return false;
    u32Value = static_cast<uint32_t>(kyt::loadLe(buf.data(), u16Size));
    return true;
}

} // namespace

std::string chipUidLine(const std::array<uint8_t, 16> &au8Uid)
{
    std::string str = "UID:";
    for (uint8_t u8 : au8Uid)
        str += Format("%02X", u8);
    return str;
}

LiveScan::LiveScan(ScanLog log, uint32_t u32CycleTimeNs)
    : m_log(log ? std::move(log) : [](const std::string &) {}), m_u32CycleTimeNs(u32CycleTimeNs)
{
}

LiveScan::~LiveScan() = default;

int LiveScan::readSlaves(uint8_t u8SlvCnt)
{
    m_slaves.clear();
    m_sii = SiiStore{kSiiScanTimeout, SiiReading::PdoCategories};
    for (int i = 0; i < u8SlvCnt; ++i) {
        const auto u8Slv = static_cast<uint8_t>(i);
        ScanSlave &slv = m_slaves.emplace_back();
        uint32_t u32Value = 0;
        if (!ReadInfo(u8Slv, 0, slv.u32VendorId)) {
            m_log(Format("%d KYT_SlaveInfoGet VID fail", i));
            return 0;
        }
        if (!ReadInfo(u8Slv, 1, slv.u32ProductCode)) {
            m_log(Format("%d KYT_SlaveInfoGet PID fail", i));
            return 0;
        }
        ReplyBuf buf{};
        const int32_t nName = KYT_SlaveInfoGet(u8Slv, 3, buf.data());
        if (nName <= 0) {
            m_log(Format("%d KYT_SlaveInfoGet Name fail", i));
            return 0;
        }
        // The name is an 8-bit string in a zeroed 128-byte buffer.
        std::array<char, 128> achName{};
        std::memcpy(achName.data(), buf.data(), std::min<std::size_t>(static_cast<std::size_t>(nName), 127));
        slv.strName = achName.data();
        m_log(Format("%d KYT_SlaveInfoGet Name : ", i) + slv.strName);
        if (!ReadInfo(u8Slv, 2, slv.u32Revision)) {
            m_log(Format("%d KYT_SlaveInfoGet REV fail", i));
            return 0;
        }
        m_log(Format("%d KYT_SlaveInfoGet REV (0x%x)", i, slv.u32Revision));
        if (!ReadInfo(u8Slv, 4, u32Value)) {
            m_log(Format("%d KYT_SlaveInfoGet APO fail", i));
            return 0;
        }
        slv.u16AutoIncAddr = i == 0 ? 0 : static_cast<uint16_t>(0x10000 - i);
        // A word is a request and a get: no other thread's call between them.
        ChipLock lock;
        slv.u16MailboxProtocols = readSiiWord(u8Slv, kSiiMailboxProtocols, kSiiScanTimeout).value_or(0);
    }
    return 1;
}

uint16_t LiveScan::mailboxProtocols(int i)
{
    const auto u8Slv = static_cast<uint8_t>(i);
    uint8_t u8Ver = 0;
    uint32_t u32Word = 0;
    KYT_GetFirmwareVer(&u8Ver, &u32Word, m_au8ChipUid.data());
    uint16_t u16Protocols = 0;
    if (u8Ver == kFirmwareAllCoe) {
        u16Protocols = kMailboxCoe;
    } else {
        uint32_t u32Vendor = 0;
        ReadInfo(u8Slv, 0, u32Vendor);
        if (u32Vendor == kVendorWithoutMailbox) {
            const int32_t r = KYT_EcatSetDCSync(u8Slv, 0, m_u32CycleTimeNs);
            if (r < 0)
                m_log(Format("slv%d KYT_CMD_ECAT_DCSYNC error : %d\n", i, r));
            else
                m_log(Format("slv%d KYT_CMD_ECAT_DCSYNC done\n", i));
            m_log(Format("WARNNING : SlvIdx%d VID(0x%X)", i, u32Vendor));
        } else {
            uint32_t u32Value = 0;
            if (ReadInfo(u8Slv, 40, u32Value))
                u16Protocols = static_cast<uint16_t>(u32Value);
        }
    }
    m_log(chipUidLine(m_au8ChipUid));
    return u16Protocols;
}

// The SII of a slave without CoE, read at its first use. Slaves of one
// identity share their PDO categories and strings, so a line of identical
// terminals costs one read per device.
const sii::Info *LiveScan::siiOf(int i)
{
    const ScanSlave &slv = m_slaves[static_cast<std::size_t>(i)];
    const auto u8Slv = static_cast<uint8_t>(i);
    const bool bAsked = !m_sii.error(u8Slv).empty();
    const sii::Info *pInfo = nullptr;
    {
        ChipLock lock; // each word is a request and a get
        pInfo = m_sii.info(u8Slv, {slv.u32VendorId, slv.u32ProductCode, slv.u32Revision});
    }
    if (!pInfo && !bAsked)
        m_log(Format("WARNING : Slave%d SII PDOs not read: ", i) + m_sii.error(u8Slv));
    return pInfo;
}

// A slave without CoE: its power-on PDOs of the direction from the SII,
// the gap up to the size the master reports kept as entries of at most 8
// bits. 1 taken; 0 the SII describes none that fit (the byte model follows).
int LiveScan::addSiiPdos(int i, int nDir, uint16_t u16Sma, uint32_t u32Size)
{
    const sii::Info *pInfo = siiOf(i);
    if (!pInfo)
        return 0;
    const std::vector<sii::Pdo> pdos = PowerOnPdos(nDir == 0 ? pInfo->rxPdos : pInfo->txPdos);
    if (pdos.empty())
        return 0;
    uint32_t u32Bits = 0;
    uint32_t u32Entries = 0;
    for (const sii::Pdo &p : pdos)
        for (const sii::PdoEntry &e : p.entries) {
            u32Bits += e.u8BitLength;
            ++u32Entries;
        }
    const uint32_t u32Room = u32Size * 8;
    const uint32_t u32Fill = u32Bits <= u32Room ? (u32Room - u32Bits + 7) / 8 : 0;
    if (u32Bits > u32Room || pdos.size() > kScanSmPdoMax || u32Entries + u32Fill > kScanEntryMax) {
        m_log(Format("WARNING : Slave%d SmaIdx(0x%X) SII PDOs of %u bits in %zu PDOs do not fit its "
                     "%u bytes; shown as bytes",
                     i, u16Sma, u32Bits, pdos.size(), u32Size));
        return 0;
    }
    std::vector<ScanPdo> &out = m_slaves[static_cast<std::size_t>(i)].pdos[static_cast<std::size_t>(nDir)];
    for (const sii::Pdo &p : pdos) {
        ScanPdo &pdo = out.emplace_back();
        pdo.u16Index = p.u16Index;
        pdo.bFixed = (p.u16Flags & kSiiPdoFixed) != 0;
        pdo.nSyncManager = p.u8SyncManager == 0xFF ? -1 : p.u8SyncManager;
        pdo.strName = pInfo->String(p.u8NameIdx);
        for (const sii::PdoEntry &e : p.entries)
            pdo.entries.push_back(ScanEntry{e.u16Index, e.u8SubIndex, e.u8BitLength, e.u8DataType,
                                            pInfo->String(e.u8NameIdx), DataTypeName(e.u8DataType)});
    }
    for (uint32_t u32Left = u32Room - u32Bits; u32Left > 0;) {
        const uint32_t u32Gap = std::min<uint32_t>(u32Left, 8);
        out.back().entries.push_back(ScanEntry{0, 0, static_cast<uint8_t>(u32Gap), 0, {}, {}});
        u32Left -= u32Gap;
    }
    m_log(Format("Slave%d SmaIdx(0x%X) %zu PDO(s) from the SII, %u bits", i, u16Sma, pdos.size(), u32Bits));
    return 1;
}

int LiveScan::readCoePdos(int i, int nDir, uint16_t u16Sma)
{
    const auto u8Slv = static_cast<uint8_t>(i);
    std::vector<ScanPdo> &out = m_slaves[static_cast<std::size_t>(i)].pdos[static_cast<std::size_t>(nDir)];
    const auto sdoFail = [&] { m_log(Format("KYT_EcatSdoRead Slave%d (0x%X ,%d)", i, u16Sma, 0)); };
    UserDelay(kCoeSettleUs);
    uint32_t u32PdoCnt = 0;
    if (!SdoRead(u8Slv, u16Sma, 0, 1, u32PdoCnt)) {
        m_log(Format("ERROR : KYT_EcatSdoRead Slave%d (0x%X ,%d)", i, u16Sma, 0));
        return -3;
    }
    if (u32PdoCnt == 0 || u32PdoCnt > kPdoCountWarn)
        m_log(Format("WARNING : Slave%d SmaIdx(0x%X) PDO count %d", i, u16Sma, static_cast<int>(u32PdoCnt)));
    std::size_t entriesUsed = 0;
    for (uint32_t k = 0; k < u32PdoCnt; ++k) {
        uint32_t u32PdoIndex = 0;
        if (!SdoRead(u8Slv, u16Sma, static_cast<uint8_t>(k + 1), 2, u32PdoIndex)) {
            sdoFail();
            return -5;
        }
        if (out.size() >= kScanSmPdoMax) {
            m_log(Format("ERR: Slave%d AddSmPdo(0x%X ,0x%X)", i, u16Sma, u32PdoIndex));
            return -6;
        }
        ScanPdo &pdo = out.emplace_back();
        pdo.u16Index = static_cast<uint16_t>(u32PdoIndex);
        uint32_t u32EntryCnt = 0;
        if (!SdoRead(u8Slv, pdo.u16Index, 0, 1, u32EntryCnt)) {
            sdoFail();
            return -7;
        }
        if (u32EntryCnt > kScanEntryMax - entriesUsed) {
            m_log(Format("WARNING : Slave%d SmaIdx(0x%X) entry count %u, room for %zu", i, u16Sma, u32EntryCnt,
                         kScanEntryMax - entriesUsed));
            u32EntryCnt = static_cast<uint32_t>(kScanEntryMax - entriesUsed);
        }
        entriesUsed += u32EntryCnt;
        for (uint32_t e = 0; e < u32EntryCnt; ++e) {
            uint32_t u32Mapping = 0;
            if (!SdoRead(u8Slv, pdo.u16Index, static_cast<uint8_t>(e + 1), 4, u32Mapping)) {
                pdo.entries.push_back(ScanEntry{});
                sdoFail();
                return -10;
            }
            ScanEntry &entry = pdo.entries.emplace_back();
            entry.u16Index = static_cast<uint16_t>(u32Mapping >> 16);
            entry.u8SubIndex = static_cast<uint8_t>(u32Mapping >> 8);
            entry.u8BitLength = static_cast<uint8_t>(u32Mapping);
        }
    }
    return 1;
}

int LiveScan::readPdos(uint8_t u8SlvCnt, uint16_t u16Sma)
{
    if (u16Sma != kSmaRx && u16Sma != kSmaTx) {
        m_log(Format("SmaIdx incorrect(0x%X)", u16Sma));
        return -1;
    }
    const int nDir = u16Sma - kSmaRx;
    const auto u8Code = static_cast<uint8_t>(u16Sma - 0x1C0A);
    for (int i = 0; i < static_cast<int>(m_slaves.size()); ++i) {
        if (i > u8SlvCnt)
            return -2;
        const auto u8Slv = static_cast<uint8_t>(i);
        ScanSlave &slv = m_slaves[static_cast<std::size_t>(i)];
        slv.u16MailboxProtocols = mailboxProtocols(i);
        uint32_t u32Size = 0;
        if (!ReadInfo(u8Slv, u8Code, u32Size)) {
            m_log(Format("ERROR : KYT_SlaveInfoGet(%d, 0x%X) fail", i, u8Code));
            return -9;
        }
        // Too small for a mapping worth asking about: handled as a slave without CoE.
        if (u32Size < 4)
            slv.u16MailboxProtocols = 0;
        PdoSource &source = slv.source[static_cast<std::size_t>(nDir)];
        slv.pdos[static_cast<std::size_t>(nDir)].clear();
        source = PdoSource::None;
        if (u32Size == 0)
            continue;
        if (slv.hasCoe()) {
            m_log(Format("Slave%d is a CoE device(0x%X)", i, slv.u16MailboxProtocols));
            m_log(Format("Slave%d Size%d", i, static_cast<int>(u32Size)));
            source = PdoSource::Coe;
            if (const int r = readCoePdos(i, nDir, u16Sma); r != 1)
                return r;
            continue;
        }
        m_log(Format("Slave%d is not a CoE device(0x%X)", i, slv.u16MailboxProtocols));
        if (addSiiPdos(i, nDir, u16Sma, u32Size) > 0) {
            source = PdoSource::Sii;
            continue;
        }
        source = PdoSource::Bytes;
        uint32_t u32EntryCnt = 0;
        if (!ReadInfo(u8Slv, u8Code, u32EntryCnt)) {
            m_log(Format("ERROR : KYT_SlaveInfoGet(%d, 0x%X) fail", i, u8Code));
            return -9;
        }
        m_log(Format("Slv%d InfoCode(%d) PDO Size(%d)", i, u8Code, static_cast<int>(u32EntryCnt)));
        if (u32EntryCnt > kScanEntryMax) {
            m_log(Format("WARNING : Slave%d SmaIdx(0x%X) entry count %u, room for %zu", i, u16Sma, u32EntryCnt,
                         kScanEntryMax));
            u32EntryCnt = kScanEntryMax;
        }
        ScanPdo &pdo = slv.pdos[static_cast<std::size_t>(nDir)].emplace_back();
        pdo.u16Index = 0;
        for (uint32_t e = 0; e < u32EntryCnt; ++e)
            pdo.entries.push_back(ScanEntry{static_cast<uint16_t>(e), 0, 8, 0, {}, {}});
    }
    return 1;
}

int LiveScan::nameEntries(const DescriptionSource &descriptions)
{
    int nNamed = 0;
    using Key = std::pair<Identity, std::vector<uint32_t>>;
    // Slaves of one identity that run the same mapping get the same names.
    std::map<Key, const ScanSlave *> named;
    const auto keyOf = [](const ScanSlave &s) {
        std::vector<uint32_t> mapping;
        for (const auto &dir : s.pdos)
            for (const ScanPdo &p : dir) {
                mapping.push_back(0x10000u | p.u16Index);
                for (const ScanEntry &e : p.entries)
                    mapping.push_back(static_cast<uint32_t>(e.u16Index) << 16 | e.u8SubIndex << 8 | e.u8BitLength);
            }
        return Key{Identity{s.u32VendorId, s.u32ProductCode, s.u32Revision}, std::move(mapping)};
    };
    const auto unnamedEntries = [](const ScanSlave &s) {
        for (const auto &dir : s.pdos)
            for (const ScanPdo &p : dir)
                for (const ScanEntry &e : p.entries)
                    if (e.u16Index != 0 && e.strName.empty())
                        return true;
        return false;
    };
    const auto unnamed = [](const ScanSlave &s) {
        for (const auto &dir : s.pdos)
            for (const ScanPdo &p : dir)
                for (const ScanEntry &e : p.entries)
                    if (e.u16Index != 0 && e.strName.empty())
                        return true;
        for (const auto &dir : s.pdos)
            for (const ScanPdo &p : dir)
                if (p.u16Index != 0 && p.strName.empty())
                    return true;
        return false;
    };
    std::map<std::pair<uint32_t, uint32_t>, std::vector<DeviceDescription>> described;
    for (std::size_t i = 0; i < m_slaves.size(); ++i) {
        ScanSlave &slv = m_slaves[i];
        if (!unnamed(slv))
            continue;
        Key key = keyOf(slv);
        if (const auto twin = named.find(key); twin != named.end()) {
            for (std::size_t d = 0; d < slv.pdos.size(); ++d)
                for (std::size_t p = 0; p < slv.pdos[d].size(); ++p) {
                    if (slv.pdos[d][p].strName.empty())
                        slv.pdos[d][p].strName = twin->second->pdos[d][p].strName;
                    for (std::size_t e = 0; e < slv.pdos[d][p].entries.size(); ++e) {
                        ScanEntry &entry = slv.pdos[d][p].entries[e];
                        const ScanEntry &from = twin->second->pdos[d][p].entries[e];
                        if (entry.strName.empty() && !from.strName.empty()) {
                            entry.strName = from.strName;
                            ++nNamed;
                        }
                        if (entry.strDataType.empty())
                            entry.strDataType = from.strDataType;
                        if (entry.u16DataType == 0)
                            entry.u16DataType = from.u16DataType;
                    }
                }
            continue;
        }
        if (descriptions) {
            const std::pair<uint32_t, uint32_t> product{slv.u32VendorId, slv.u32ProductCode};
            auto known = described.find(product);
            if (known == described.end())
                known = described.emplace(product, descriptions(slv.u32VendorId, slv.u32ProductCode)).first;
            if (const DeviceDescription *pDesc = chooseDescription(slv, known->second))
                nNamed += nameFromDescription(slv, *pDesc);
        }
        if (slv.hasCoe() && unnamedEntries(slv)) {
            std::vector<std::pair<uint16_t, uint8_t>> wanted;
            std::vector<ScanEntry *> targets;
            for (auto &dir : slv.pdos)
                for (ScanPdo &p : dir)
                    for (ScanEntry &e : p.entries)
                        if (e.u16Index != 0 && e.strName.empty()) {
                            wanted.emplace_back(e.u16Index, e.u8SubIndex);
                            targets.push_back(&e);
                        }
            std::vector<EntryName> names;
            {
                ChipLock lock; // the object list is read in many calls
                names = entryNames(static_cast<uint8_t>(i), wanted);
            }
            for (std::size_t k = 0; k < targets.size() && k < names.size(); ++k) {
                if (names[k].strName.empty())
                    continue;
                targets[k]->strName = names[k].strName;
                if (targets[k]->u16DataType == 0)
                    targets[k]->u16DataType = names[k].u16DataType;
                if (targets[k]->strDataType.empty())
                    targets[k]->strDataType = DataTypeName(names[k].u16DataType);
                ++nNamed;
            }
        }
        named.emplace(std::move(key), &slv);
    }
    return nNamed;
}

std::string LiveScan::scan(uint8_t u8SlvCnt, const DescriptionSource &descriptions)
{
    if (readSlaves(u8SlvCnt) != 1)
        return "reading the slaves' identity failed";
    for (const uint16_t u16Sma : {kSmaRx, kSmaTx})
        if (const int r = readPdos(u8SlvCnt, u16Sma); r != 1)
            return Format("reading the PDO assignment 0x%04X failed (%d)", u16Sma, r);
    nameEntries(descriptions);
    return {};
}

} // namespace kyt::services
