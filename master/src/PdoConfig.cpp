// PDO assignment and mapping: download through SDO, records handed to and
// read from the chip, sync managers, FMMUs, the process-image map and DC.
#include "Frames.hpp"
#include "Transaction.hpp"
#include "Messages.hpp"

#include <algorithm>
#include <cstdio>
#include <cstring>

using namespace kyt::drv;

namespace {

// Carries PDO assignment records by two routes: object by object to a slave through SDO, or as a
// whole record exchanged with the chip. On the chip route a request comes first and a get then
// collects the record; KYT_GetPDOConfig joins the two under one lock and KYT_ShowPDOConfig prints
// the result. The entries of all PDOs lie back to back in one array, so code walking a record
// keeps a running position across PDOs. Sync manager, FMMU, map and DC commands share
// configCommand.
constexpr uint32_t kSdoTimeout = 2000000000u;
constexpr uint16_t kRecordSize = sizeof(pdo_config_t);
constexpr std::size_t kMaxPdos = 16;
constexpr std::size_t kMaxEntries = 256;

// The value is stored as four little-endian bytes and byteCount selects how many are sent, so a
// one- or two-byte write carries the low part. A result of zero or less counts as failure.
bool sdoWrite(uint8_t slave, uint16_t index, uint8_t subindex, uint32_t value, uint16_t byteCount)
{
    uint8_t bytes[4];
    storeLe32(bytes, value);
    return KYT_EcatSdoReq(0, slave, index, subindex, byteCount, kSdoTimeout, bytes) > 0;
}

// Entries a record claims, or -1 when it claims more than it can hold.
int32_t usedEntries(const pdo_config_t &record)
{
    // This test must precede the loop, which uses PDOCnt to index EntryCnt. Counts of 200 and 56
    // give 256 and pass; 200 and 57 give -1.
    if (record.PDOCnt > kMaxPdos)
        return -1;
    std::size_t total = 0;
    for (std::size_t j = 0; j < record.PDOCnt; ++j)
        total += record.EntryCnt[j];
    return total > kMaxEntries ? -1 : static_cast<int32_t>(total);
}

int32_t configCommand(uint8_t cmd, const void *payload, uint16_t size)
{
    Transaction t(cmd);
    // The mask is or-ed in, so control bits already set in the frame stay set.
    t.size(size).ctrl(CmdFrame::ctrl() | KYT_ERR_MASK);
    if (size > 0)
        t.put(payload, size);
    return t.execute(10000);
}

} // namespace

extern "C" {

int32_t KYT_EcatSdoSetPdoConfig(pdo_config_t *pConfig)
{
    // A record that is missing, or claims more PDOs or entries than it
    // holds, is refused before anything reaches the slave.
    if (!pConfig || usedEntries(*pConfig) < 0)
        return -1;
    const pdo_config_t &rec = *pConfig;
    const uint8_t slave = rec.SlvIdx;
    if (!sdoWrite(slave, rec.SmaIdx, 0, 0, 1))
        return -1;
    std::size_t first = 0;
    for (std::size_t j = 0; j < rec.PDOCnt; ++j) {
        const uint16_t map = rec.MapIdx[j];
        const uint16_t count = rec.EntryCnt[j];
        say("(%d) 0x%X\n", slave, map);
        if (count > 0 && !sdoWrite(slave, map, 0, 0, 1))
            return -2;
        for (uint16_t k = 0; k < count; ++k) {
            const uint32_t entry = KYT_PdoEntryValue(rec.Entry[first + k]);
            say("\t(%d) 0x%X\n", k, entry);
            if (!sdoWrite(slave, map, static_cast<uint8_t>(k + 1), entry, 4))
                return -1;
        }
        if (count > 0 && !sdoWrite(slave, map, 0, count & 0xFFu, 1))
            return -1;
        if (!sdoWrite(slave, rec.SmaIdx, static_cast<uint8_t>(j + 1), map, 2))
            return -1;
        first += count;
    }
    if (!sdoWrite(slave, rec.SmaIdx, 0, rec.PDOCnt, 1))
        return -1;
    return 1;
}

int32_t KYT_EcatPdoConfigSet(uint8_t u8Slave, pdo_config_t *pConfig)
{
    // A record longer than the payload would reach the chip cut short.
    if (!pConfig || payloadCapacity() < kRecordSize)
        return -1;
    int32_t r = 0;
    {
        Transaction t(KYT_CMD_PDO_CONFIG_SET);
        t.size(kRecordSize);
        pConfig->SlvIdx = u8Slave;
        t.put(pConfig, kRecordSize);
        r = t.execute(1000);
    }
    if (r == -2)
        say("Get SDO abort code\r\n");
    return r;
}

int32_t KYT_EcatPdoConfigReq(uint8_t u8Slave, uint16_t u16SmaIdx)
{
    Transaction t(KYT_CMD_PDO_CONFIG_REQ);
    t.size(kRecordSize);
    // offsetof puts both fields where a full record has them, so the request has the same layout
    // as the record it asks for.
    t.payload()[offsetof(pdo_config_t, SlvIdx)] = u8Slave;
    storeLe16(t.payload() + offsetof(pdo_config_t, SmaIdx), u16SmaIdx);
    return t.execute(1000);
}

int32_t KYT_EcatPdoConfigGet(uint8_t *pBuffer)
{
    if (!pBuffer)
        return -1;
    Transaction t(KYT_CMD_PDO_CONFIG_GET);
    const int32_t r = t.exchange(1000);
    // The copy stops at the shorter of reply and record. pBuffer must hold a whole record, and a
    // short reply leaves its tail unchanged.
    if (r == 1)
        std::memcpy(pBuffer, RetFrame::payload(), std::min<uint16_t>(RetFrame::boundedSize(), kRecordSize));
    return r;
}

int32_t KYT_GetPDOConfig(uint8_t u8Slave, uint16_t u16SmaIdx, pdo_config_t *pConfig)
{
    if (!pConfig)
        return -1;
    // The lock spans both calls, so another thread using it cannot slip in a command between the
    // request and the get that collects its record.
    auto lock = LibraryLock::hold();
    if (KYT_EcatPdoConfigReq(u8Slave, u16SmaIdx) <= 0)
        return 0;
    return KYT_EcatPdoConfigGet(reinterpret_cast<uint8_t *>(pConfig)) > 0 ? 1 : 0;
}

int32_t KYT_ShowPDOConfig(uint8_t u8Slave, uint16_t u16SmaIdx)
{
    pdo_config_t rec{};
    if (KYT_GetPDOConfig(u8Slave, u16SmaIdx, &rec) != 1)
        return 0;
    say("(%d) 0x%X : \r\n", u8Slave, u16SmaIdx);
    // The record comes from the chip: never walk past its arrays.
    std::size_t next = 0;
    for (std::size_t j = 0; j < std::min<std::size_t>(rec.PDOCnt, kMaxPdos); ++j) {
        say("PDO%d - MapIdx(0x%X)\r\n", static_cast<int>(j), rec.MapIdx[j]);
        for (uint16_t k = 0; k < rec.EntryCnt[j] && next < kMaxEntries; ++k, ++next) {
            const uint32_t e = KYT_PdoEntryValue(rec.Entry[next]);
            say("\t0x%04X%02X%02X\r\n", e >> 16, (e >> 8) & 0xFFu, e & 0xFFu);
        }
    }
    return 1;
}

int32_t KYT_EcatConfigSM(uint8_t u8Slave, uint8_t u8Sm, uint16_t u16Start, uint16_t u16Length, uint8_t u8Control,
                         uint8_t u8Enable)
{
    // The slave and sync manager numbers fill bytes 0 and 1; the start and length follow low byte
    // first, so a start of 0x1000 is stored as 0x00, 0x10.
    uint8_t p[8] = {u8Slave, u8Sm};
    storeLe16(p + 2, u16Start);
    storeLe16(p + 4, u16Length);
    p[6] = u8Control;
    p[7] = u8Enable;
    return configCommand(KYT_CMD_CONFIG_SM, p, sizeof p);
}

int32_t KYT_EcatConfigFMMU(uint8_t u8Slave, uint8_t u8A, uint8_t u8B, uint8_t u8C, uint8_t u8D)
{
    const uint8_t p[5] = {u8Slave, u8A, u8B, u8C, u8D};
    return configCommand(KYT_CMD_CONFIG_FMMU, p, sizeof p);
}

// With size 0 configCommand skips the payload copy, so the null pointer is not used.
int32_t KYT_EcatConfigMap(void) { return configCommand(KYT_CMD_CONFIG_MAP, nullptr, 0); }

int32_t KYT_EcatConfigDC(void) { return configCommand(KYT_CMD_ECAT_INIT_DC_OP, nullptr, 0); }

} // extern "C"
