#include "LiveScan.h"

#include "KytPlatform.h"
#include "KytUsrDriver.h"
#include "SiiPdoRead.h"
#include "kyt/common/ByteOrder.hpp"

#include <cstring>

namespace {

constexpr uint32_t kSdoTimeout = 2000000000u;
constexpr uint32_t kEepromTimeout = 2000000000u;
constexpr uint16_t kSiiMailboxProtocols = 0x1C;
constexpr uint8_t kFirmwareAllCoe = 0x89;
constexpr uint32_t kVendorWithoutMailbox = 0xA40;
constexpr int kPdoCountWarn = 32;
// What one PDO configuration record of a slave and direction can hold; the
// counts come from the device and are bounded by it.
constexpr uint32_t kRecordEntryMax = 256;
constexpr uint32_t kCoeSettleUs = 200000;

// A buffer that holds one reply payload of any geometry.
using ReplyBuf = std::array<uint8_t, SPI_DATA_SIZE_MAX>;

// Information code read as a little-endian number; false on failure.
bool ReadInfo(uint8_t u8Slv, uint8_t u8Code, uint32_t &u32Value)
{
    ReplyBuf buf{};
    const int32_t n = KYT_SlaveInfoGet(u8Slv, u8Code, buf.data());
    if (n <= 0)
        return false;
    u32Value = static_cast<uint32_t>(kyt::loadLe(buf.data(), static_cast<std::size_t>(n)));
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

uint16_t MailboxProtocols(int i, uint8_t u8Slv, LiveScanContext &ctx)
{
    uint8_t u8Ver = 0;
    uint32_t u32Word = 0;
    KYT_GetFirmwareVer(&u8Ver, &u32Word, ctx.au8ChipUid.data());
    uint16_t u16Protocols = 0;
    if (u8Ver == kFirmwareAllCoe) {
        u16Protocols = kCoeProtocol;
    } else {
        uint32_t u32Vendor = 0;
        ReadInfo(u8Slv, 0, u32Vendor);
        if (u32Vendor == kVendorWithoutMailbox) {
            const int32_t r = KYT_EcatSetDCSync(u8Slv, 0, ctx.u32CycleTimeNs);
            if (r < 0)
                ctx.log(QString::asprintf("slv%d KYT_CMD_ECAT_DCSYNC error : %d\n", i, r));
            else
                ctx.log(QString::asprintf("slv%d KYT_CMD_ECAT_DCSYNC done\n", i));
            ctx.log(QString::asprintf("WARNNING : SlvIdx%d VID(0x%X)", i, u32Vendor));
        } else {
            uint32_t u32Value = 0;
            if (ReadInfo(u8Slv, 40, u32Value))
                u16Protocols = static_cast<uint16_t>(u32Value);
        }
    }
    ctx.log(ChipUidLine(ctx.au8ChipUid));
    return u16Protocols;
}

// The SII image of a slave without CoE, read at its first use in a scan.
// Slaves of one identity share their PDO categories and strings, so a line
// of identical terminals costs one read (a word per request) per device.
const sii::Info *SiiOf(const CEniSlave &slv, int i, uint8_t u8Slv, LiveScanContext &ctx)
{
    const LiveScanContext::Identity identity{slv.m_u32VendorId, slv.m_u32ProductCode, slv.m_u32Revision};
    const bool bShared = slv.m_u32VendorId != 0 || slv.m_u32ProductCode != 0;
    if (bShared)
        if (const auto known = ctx.siiOfDevice.find(identity); known != ctx.siiOfDevice.end())
            return &known->second;
    auto it = ctx.siiOfSlave.find(i);
    if (it == ctx.siiOfSlave.end()) {
        const auto readWord = [u8Slv](uint16_t u16Word) -> std::optional<uint16_t> {
            std::array<uint8_t, 8> au8{};
            if (KYT_EcatEepromReq(0, u8Slv, u16Word, 0, kEepromTimeout) != 1 || KYT_EcatEepromGet(au8.data()) <= 0)
                return std::nullopt;
            return kyt::loadLe16(au8.data());
        };
        std::string strError;
        std::optional<sii::Info> info;
        if (const auto image = sii::ReadPdoCategories(readWord, strError))
            info = sii::Decode(*image);
        else
            ctx.log(QString::asprintf("WARNING : Slave%d SII PDOs not read: ", i) + QString::fromStdString(strError));
        if (info && bShared)
            return &ctx.siiOfDevice.emplace(identity, std::move(*info)).first->second;
        it = ctx.siiOfSlave.emplace(i, std::move(info)).first;
    }
    return it->second ? &*it->second : nullptr;
}

// A slave without CoE: its power-on PDOs of the direction from the SII.
// 1 taken; 0 the SII describes none that fit (the byte model follows);
// below 0 the scan's result.
int AddSiiPdos(const CEniSlave &slv, CEniProcessData &pd, int i, uint8_t u8Slv, int nDir, uint16_t u16Sma, uint32_t u32Size,
               LiveScanContext &ctx)
{
    const sii::Info *pInfo = SiiOf(slv, i, u8Slv, ctx);
    if (!pInfo)
        return 0;
    const std::vector<sii::Pdo> pdos = sii::PowerOnPdos(nDir == 0 ? pInfo->rxPdos : pInfo->txPdos);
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
    // The gap up to the reported size is filled with entries of at most 8 bits.
    const uint32_t u32Fill = u32Bits <= u32Room ? (u32Room - u32Bits + 7) / 8 : 0;
    if (u32Bits > u32Room || pdos.size() > static_cast<std::size_t>(kEniSmPdoMax) ||
        u32Entries + u32Fill > kRecordEntryMax) {
        ctx.log(QString::asprintf("WARNING : Slave%d SmaIdx(0x%X) SII PDOs of %u bits in %zu PDOs do not fit its "
                                  "%u bytes; shown as bytes",
                                  i, u16Sma, u32Bits, pdos.size(), u32Size));
        return 0;
    }
    const int nSm = u16Sma - 0x1C10;
    CEniPdo *pLast = nullptr;
    for (const sii::Pdo &p : pdos) {
        if (pd.AddSmPdo(nSm, p.u16Index) < 0) {
            ctx.log(QString::asprintf("ERR: Slave%d AddSmPdo(0x%X ,0x%X)", i, u16Sma, p.u16Index));
            return -8;
        }
        if (pd.AddPdo(nDir) < 0) {
            ctx.log(QString::asprintf("ERR: Slave%d AddPdo(0x%X ,0x%X)", i, u16Sma, p.u16Index));
            return -11;
        }
        pLast = pd.CurPdo(nDir);
        pLast->m_u16Index = p.u16Index;
        pLast->m_nSm = nSm;
        pLast->m_u32Fixed = (p.u16Flags & 0x0010) ? 1 : 0;
        pLast->m_strName = QString::fromLatin1(pInfo->String(p.u8NameIdx));
        for (const sii::PdoEntry &e : p.entries) {
            if (pLast->AddEntry() < 0) {
                ctx.log(QString::asprintf("ERR: Slave%d AddEntry(0x%X ,0x%X)", i, p.u16Index, e.u16Index));
                return -11;
            }
            CEniPdoEntry &entry = *pLast->CurEntry();
            entry.m_u16Index = e.u16Index;
            entry.m_u8SubIndex = e.u8SubIndex;
            entry.SetBitLen(e.u8BitLength);
            entry.m_strName = QString::fromLatin1(pInfo->String(e.u8NameIdx));
            entry.m_strDataType = QString::fromLatin1(sii::DataTypeName(e.u8DataType));
            entry.m_u32Signed = sii::DataTypeSigned(e.u8DataType) ? 1 : 0;
        }
    }
    for (uint32_t u32Left = u32Room - u32Bits; u32Left > 0;) {
        const uint32_t u32Gap = std::min<uint32_t>(u32Left, 8);
        if (pLast->AddEntry() < 0)
            return -11;
        pLast->CurEntry()->SetBitLen(static_cast<uint8_t>(u32Gap));
        u32Left -= u32Gap;
    }
    ctx.log(QString::asprintf("Slave%d SmaIdx(0x%X) %zu PDO(s) from the SII, %u bits", i, u16Sma, pdos.size(),
                              u32Bits));
    return 1;
}

} // namespace

QString ChipUidLine(const std::array<uint8_t, 16> &au8Uid)
{
    QString str = QStringLiteral("UID:");
    for (uint8_t u8 : au8Uid)
        str += QString::asprintf("%02X", u8);
    return str;
}

int GetSlvInfo(std::unique_ptr<CEcatNetInfo> &pNet, uint8_t u8SlvCnt, LiveScanContext &ctx)
{
    pNet = std::make_unique<CEcatNetInfo>();
    ctx.siiOfSlave.clear();
    ctx.siiOfDevice.clear();
    for (int i = 0; i < u8SlvCnt; ++i) {
        const auto u8Slv = static_cast<uint8_t>(i);
        if (pNet->AddSlv() < 0) {
            ctx.log(QString::asprintf("%d AddSlv fail", i));
            return 0;
        }
        CEniSlave &slv = *pNet->CurSlv();
        uint32_t u32Value = 0;
        if (!ReadInfo(u8Slv, 0, slv.m_u32VendorId)) {
            ctx.log(QString::asprintf("%d KYT_SlaveInfoGet VID fail", i));
            return 0;
        }
        if (!ReadInfo(u8Slv, 1, slv.m_u32ProductCode)) {
            ctx.log(QString::asprintf("%d KYT_SlaveInfoGet PID fail", i));
            return 0;
        }
        std::array<char, 128> achName{};
        ReplyBuf buf{};
        const int32_t nName = KYT_SlaveInfoGet(u8Slv, 3, buf.data());
        if (nName <= 0) {
            ctx.log(QString::asprintf("%d KYT_SlaveInfoGet Name fail", i));
            return 0;
        }
        // The name is an 8-bit string in a zeroed 128-byte buffer.
        std::memcpy(achName.data(), buf.data(), std::min<std::size_t>(static_cast<std::size_t>(nName), 127));
        slv.m_strName = QString::fromLatin1(achName.data());
        ctx.log(QString::asprintf("%d KYT_SlaveInfoGet Name : ", i) + slv.m_strName);
        if (!ReadInfo(u8Slv, 2, slv.m_u32Revision)) {
            ctx.log(QString::asprintf("%d KYT_SlaveInfoGet REV fail", i));
            return 0;
        }
        ctx.log(QString::asprintf("%d KYT_SlaveInfoGet REV (0x%x)", i, slv.m_u32Revision));
        if (!ReadInfo(u8Slv, 4, u32Value)) {
            ctx.log(QString::asprintf("%d KYT_SlaveInfoGet APO fail", i));
            return 0;
        }
        slv.m_u16AutoIncAddr = i == 0 ? 0 : static_cast<uint16_t>(0x10000 - i);
        slv.m_u16MbxProtocols = 0;
        if (KYT_EcatEepromReq(0, u8Slv, kSiiMailboxProtocols, 0, kEepromTimeout) == 1) {
            std::array<uint8_t, 8> au8Word{};
            if (KYT_EcatEepromGet(au8Word.data()) > 0)
                slv.m_u16MbxProtocols = kyt::loadLe16(au8Word.data());
        }
    }
    return 1;
}

int GetPdoInfo(CEcatNetInfo &net, uint8_t u8SlvCnt, uint16_t u16Sma, LiveScanContext &ctx)
{
    if (u16Sma != 0x1C12 && u16Sma != 0x1C13) {
        ctx.log(QString::asprintf("SmaIdx incorrect(0x%X)", u16Sma));
        return -1;
    }
    const int nDir = u16Sma - 0x1C12;
    const auto u8Code = static_cast<uint8_t>(u16Sma - 0x1C0A);
    const int nSm = u16Sma - 0x1C10;
    const auto sdoFail = [&](int i) {
        ctx.log(QString::asprintf("KYT_EcatSdoRead Slave%d (0x%X ,%d)", i, u16Sma, 0));
    };

    for (int i = 0; i < net.GetSlvCnt(); ++i) {
        if (i > u8SlvCnt)
            return -2;
        const auto u8Slv = static_cast<uint8_t>(i);
        CEniSlave &slv = *net.GetSlvPtr(i);
        CEniProcessData &pd = slv.m_ProcessData;
        slv.m_u16MbxProtocols = MailboxProtocols(i, u8Slv, ctx);

        uint32_t u32Size = 0;
        if (!ReadInfo(u8Slv, u8Code, u32Size)) {
            ctx.log(QString::asprintf("ERROR : KYT_SlaveInfoGet(%d, 0x%X) fail", i, u8Code));
            return -9;
        }
        if (u32Size < 4)
            slv.m_u16MbxProtocols = 0;
        if (u32Size == 0)
            continue;

        const bool bCoe = (slv.m_u16MbxProtocols & kCoeProtocol) != 0;
        uint32_t u32PdoCnt = 1;
        uint32_t u32EntriesUsed = 0;
        if (bCoe) {
            ctx.log(QString::asprintf("Slave%d is a CoE device(0x%X)", i, slv.m_u16MbxProtocols));
            ctx.log(QString::asprintf("Slave%d Size%d", i, static_cast<int>(u32Size)));
            UserDelay(kCoeSettleUs);
            if (!SdoRead(u8Slv, u16Sma, 0, 1, u32PdoCnt)) {
                ctx.log(QString::asprintf("ERROR : KYT_EcatSdoRead Slave%d (0x%X ,%d)", i, u16Sma, 0));
                return -3;
            }
            if (u32PdoCnt == 0 || u32PdoCnt > kPdoCountWarn)
                ctx.log(QString::asprintf("WARNING : Slave%d SmaIdx(0x%X) PDO count %d", i, u16Sma,
                                          static_cast<int>(u32PdoCnt)));
        } else {
            ctx.log(QString::asprintf("Slave%d is not a CoE device(0x%X)", i, slv.m_u16MbxProtocols));
            const int r = AddSiiPdos(slv, pd, i, u8Slv, nDir, u16Sma, u32Size, ctx);
            if (r < 0)
                return r;
            if (r > 0)
                continue;
        }

        for (uint32_t k = 0; k < u32PdoCnt; ++k) {
            uint32_t u32PdoIndex = 0;
            uint32_t u32EntryCnt = 0;
            if (bCoe) {
                if (!SdoRead(u8Slv, u16Sma, static_cast<uint8_t>(k + 1), 2, u32PdoIndex)) {
                    sdoFail(i);
                    return -5;
                }
                if (pd.AddSmPdo(nSm, static_cast<uint16_t>(u32PdoIndex)) < 0) {
                    ctx.log(QString::asprintf("ERR: Slave%d AddSmPdo(0x%X ,0x%X)", i, u16Sma, u32PdoIndex));
                    return -6;
                }
                if (!SdoRead(u8Slv, static_cast<uint16_t>(u32PdoIndex), 0, 1, u32EntryCnt)) {
                    sdoFail(i);
                    return -7;
                }
            } else {
                if (pd.AddSmPdo(nSm, 0) < 0) {
                    ctx.log(QString::asprintf("ERR: Slave%d AddSmPdo(0x%X ,0x%X)", i, u16Sma, 0));
                    return -8;
                }
                if (!ReadInfo(u8Slv, u8Code, u32EntryCnt)) {
                    ctx.log(QString::asprintf("ERROR : KYT_SlaveInfoGet(%d, 0x%X) fail", i, u8Code));
                    return -9;
                }
                ctx.log(QString::asprintf("Slv%d InfoCode(%d) PDO Size(%d)", i, u8Code, static_cast<int>(u32EntryCnt)));
            }

            if (u32EntryCnt > kRecordEntryMax - u32EntriesUsed) {
                ctx.log(QString::asprintf("WARNING : Slave%d SmaIdx(0x%X) entry count %u, room for %u", i, u16Sma,
                                          u32EntryCnt, kRecordEntryMax - u32EntriesUsed));
                u32EntryCnt = kRecordEntryMax - u32EntriesUsed;
            }
            u32EntriesUsed += u32EntryCnt;

            if (pd.AddPdo(nDir) < 0) {
                ctx.log(QString::asprintf("ERR: Slave%d AddPdo(0x%X ,0x%X)", i, u16Sma, u32PdoIndex));
                return -11;
            }
            CEniPdo &pdo = *pd.CurPdo(nDir);
            pdo.m_u16Index = static_cast<uint16_t>(u32PdoIndex);
            for (uint32_t e = 0; e < u32EntryCnt; ++e) {
                if (pdo.AddEntry() < 0) {
                    ctx.log(QString::asprintf("ERR: Slave%d AddEntry(0x%X ,%u)", i, pdo.m_u16Index, e));
                    return -11;
                }
                CEniPdoEntry &entry = *pdo.CurEntry();
                if (!bCoe) {
                    entry.m_u16Index = static_cast<uint16_t>(e);
                    entry.SetBitLen(8);
                    continue;
                }
                uint32_t u32Mapping = 0;
                if (!SdoRead(u8Slv, pdo.m_u16Index, static_cast<uint8_t>(e + 1), 4, u32Mapping)) {
                    entry.SetBitLen(0);
                    sdoFail(i);
                    return -10;
                }
                entry.m_u16Index = static_cast<uint16_t>(u32Mapping >> 16);
                entry.m_u8SubIndex = static_cast<uint8_t>(u32Mapping >> 8);
                entry.SetBitLen(static_cast<uint8_t>(u32Mapping));
            }
        }
    }
    return 1;
}
