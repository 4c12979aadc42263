// SII EEPROM words, datagrams and raw requests the chip sends for the
// caller, and the PHY's management registers over MDIO.
#include "Frames.hpp"
#include "Transaction.hpp"
#include "Messages.hpp"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <limits>

using namespace kyt::drv;

namespace {

// Builds little-endian request payloads for EEPROM and datagram commands, and collects the answers
// with separate get commands. A request must therefore come before its get, as KYT_EcatRawCmdRead
// shows by chaining the two. The MDIO calls need no such pair: one exchange carries the register
// access and its result.
constexpr uint16_t kDatagramHeader = 20;
constexpr uint16_t kRawRequestSize = 276;
constexpr std::size_t kEepromReadMax = 8; // the ESC's EEPROM data register

// The fields end at offset 16, while datagram data starts at kDatagramHeader, offset 20.
void putDatagramHeader(Transaction &t, uint16_t v1, uint16_t length, uint16_t v2, uint16_t v3, uint32_t v4,
                       uint32_t v6)
{
    uint8_t *p = t.payload();
    storeLe16(p, v1);
    storeLe16(p + 2, length);
    storeLe16(p + 4, v2);
    storeLe16(p + 6, v3);
    storeLe32(p + 8, v4);
    storeLe32(p + 12, v6);
}

} // namespace

extern "C" {

// The sum is taken in 64 bits because a limit of 0xFFFFFFFF plus 100 would wrap to 99 in 32 bits;
// here it is capped at 2147483647. The chip still receives the limit unchanged.
int32_t KYT_EcatEepromReq(uint16_t u16Op, uint16_t u16Slave, uint16_t u16Address, uint16_t u16Data,
                          uint32_t u32TimeLimit)
{
    // The attempts and polls are bounded by the time limit + 100, kept
    // within a signed 32-bit count.
    const auto n = static_cast<int32_t>(
        std::min<uint64_t>(uint64_t{u32TimeLimit} + 100, std::numeric_limits<int32_t>::max()));
    Transaction t(KYT_CMD_EEPROM_REQ);
    t.size(12);
    uint8_t *p = t.payload();
    storeLe16(p, u16Op);
    storeLe16(p + 2, u16Slave);
    storeLe16(p + 4, u16Address);
    storeLe16(p + 6, u16Data);
    storeLe32(p + 8, u32TimeLimit);
    return t.execute(n);
}

// pData must have room for 8 bytes. The length received is not passed on, and a null pData runs
// the command without fetching data.
int32_t KYT_EcatEepromGet(void *pData)
{
    Transaction t(KYT_CMD_EEPROM_GET);
    if (!pData)
        return t.execute(1000);
    uint16_t length = 0;
    const int32_t r = t.fetch(1000, &length, pData, kEepromReadMax);
    return r;
}

int32_t KYT_EcatDatagramReq(uint16_t u16Value1, uint16_t u16Value2, uint16_t u16Value3, uint32_t u32Value4,
                            uint16_t u16Length, uint32_t u32Value6, const void *pData)
{
    // Data that does not fit the payload is never sent.
    if (uint32_t{u16Length} + kDatagramHeader > payloadCapacity() || (u16Length > 0 && !pData))
        return -1;
    // The check above adds in 32 bits, since a length of 65530 plus 20 would wrap to 14 in 16 bits
    // and pass.
    Transaction t(KYT_CMD_DATAGRAM_REQ);
    t.size(static_cast<uint16_t>(u16Length + kDatagramHeader));
    putDatagramHeader(t, u16Value1, u16Length, u16Value2, u16Value3, u32Value4, u32Value6);
    if (u16Length > 0)
        t.put(pData, u16Length, kDatagramHeader);
    return t.execute(1000);
}

int32_t KYT_EcatDatagramGet(void *pData)
{
    if (!pData)
        return -1;
    Transaction t(KYT_CMD_DATAGRAM_GET);
    const int32_t r = t.exchange(1000);
    // The caller is not told how many bytes were copied, so pData must hold the largest payload a
    // reply can carry.
    if (r == 1)
        std::memcpy(pData, RetFrame::payload(), RetFrame::boundedSize());
    return r;
}

// Uses the command and field offsets of KYT_EcatDatagramReq, but offset 2 takes u16Value2 as given
// and the size is fixed. pBuffer is not read.
int32_t KYT_EcatRawCmdReq(uint16_t u16Value1, uint16_t u16Value2, uint16_t u16Value3, uint16_t u16Value4,
                          uint32_t u32Value5, uint32_t u32Value6, const void * /*pBuffer*/)
{
    Transaction t(KYT_CMD_DATAGRAM_REQ);
    t.size(kRawRequestSize);
    uint8_t *p = t.payload();
    storeLe16(p, u16Value1);
    storeLe16(p + 2, u16Value2);
    storeLe16(p + 4, u16Value3);
    storeLe16(p + 6, u16Value4);
    storeLe32(p + 8, u32Value5);
    storeLe32(p + 12, u32Value6);
    return t.execute(10000);
}

// Returns the number of bytes copied; 0 stands for a null pData, a failed fetch or an empty reply.
uint16_t KYT_EcatRawCmdGet(void *pData)
{
    Transaction t(KYT_CMD_DATAGRAM_GET);
    t.param(0).args(0, 0, 0, 0);
    uint16_t length = 0;
    if (!pData)
        return 0;
    return t.fetch(1000, &length, pData, payloadCapacity()) == 1 ? length : 0;
}

uint16_t KYT_EcatRawCmdRead(uint16_t u16Value1, uint16_t u16Value2, uint16_t u16Value3, uint16_t u16Value4,
                            uint32_t u32Value5, uint32_t u32Value6, void *pBuffer)
{
    if (KYT_EcatRawCmdReq(u16Value1, u16Value2, u16Value3, u16Value4, u32Value5, u32Value6, pBuffer) <= 0) {
        say("KYT_EcatRawCmdRead REQ error\n");
        return 0;
    }
    return KYT_EcatRawCmdGet(pBuffer);
}

int32_t KYT_MDIOWrite(uint8_t u8PhyAddress, uint8_t u8Register, uint16_t u16Value)
{
    Transaction t(KYT_CMD_MDIO);
    // Parameter 0 writes and 1 reads. PHY and register numbers keep their low five bits, so 33
    // becomes 1; the value goes low byte first, 0x1234 as 0x34, 0x12.
    t.param(0).args(u8PhyAddress & 0x1Fu, u8Register & 0x1Fu, u16Value & 0xFFu, u16Value >> 8);
    return t.exchange(1000);
}

int32_t KYT_MDIORead(uint8_t u8PhyAddress, uint8_t u8Register, uint16_t *pu16Value)
{
    Transaction t(KYT_CMD_MDIO);
    t.param(1).args(u8PhyAddress & 0x1Fu, u8Register & 0x1Fu);
    const int32_t r = t.exchange(1000);
    // The output is written only after a successful exchange; otherwise the caller's value stays
    // as it was.
    if (r == 1 && pu16Value)
        *pu16Value = loadLe16(RetFrame::payload());
    return r;
}

} // extern "C"
