// CoE SDO upload and download through the chip's mailbox handling.
#include "Frames.hpp"
#include "Transaction.hpp"
#include "Messages.hpp"

#include <cstdio>
#include <cstring>

using namespace kyt::drv;

namespace {

// Moves SDO data in one step for a write and two for a read: sdoRequest sends a header, followed
// by the data of a write, and sdoFetch collects what a read brought back. KYT_EcatSdoRead joins
// both steps. A caller that starts a read with KYT_EcatSdoReq or KYT_EcatSdoCAReq must fetch the
// result itself with KYT_EcatSdoGet.
constexpr uint16_t kSdoHeaderSize = 12;
constexpr uint8_t kSdoWrite = 0;

int32_t sdoRequest(uint8_t direction, uint8_t slave, uint16_t index, uint8_t subindex, uint16_t size,
                   uint32_t timeout, const uint8_t *data, bool completeAccess)
{
    const bool write = direction == kSdoWrite;
    // Data that does not fit the payload, or is not there, is never sent.
    if (write && (uint32_t{size} + kSdoHeaderSize > payloadCapacity() || (size > 0 && !data)))
        return -1;
    int32_t r = 0;
    {
        Transaction t(KYT_CMD_SDO_REQ);
        if (completeAccess)
            t.ctrl(0);
        uint8_t *p = t.payload();
        if (write) {
            t.size(static_cast<uint16_t>(size + kSdoHeaderSize));
            if (size > 0)
                std::memcpy(p + kSdoHeaderSize, data, size);
        } else {
            t.size(kSdoHeaderSize);
        }
        p[0] = direction;
        p[1] = slave;
        storeLe16(p + 2, index);
        p[4] = subindex;
        p[5] = completeAccess ? 1 : 0;
        storeLe16(p + 6, size);
        storeLe32(p + 8, timeout);
        r = t.execute(1000);
    }
    if (r == -2)
        say("Get SDO abort code\r\n");
    return r;
}

// The pending read result, at most capacity bytes of it. Bytes delivered;
// 0 on failure.
int32_t sdoFetch(uint8_t *data, std::size_t capacity)
{
    // A null buffer gives -1 but a failed fetch gives 0, so success is a result above zero.
    if (!data)
        return -1;
    Transaction t(KYT_CMD_SDO_GET);
    t.param(0).args(0, 0, 0, 0);
    uint16_t length = 0;
    // A successful fetch of an empty result also returns 0 and looks the same as a failure.
    return t.fetch(1000, &length, data, capacity) == 1 ? length : 0;
}

} // namespace

extern "C" {

int32_t KYT_EcatSdoReq(uint8_t u8Dir, uint8_t u8Slave, uint16_t u16Index, uint8_t u8SubIndex, uint16_t u16Size,
                       uint32_t u32Timeout, uint8_t *pData)
{
    return sdoRequest(u8Dir, u8Slave, u16Index, u8SubIndex, u16Size, u32Timeout, pData, false);
}

int32_t KYT_EcatSdoCAReq(uint8_t u8Dir, uint8_t u8Slave, uint16_t u16Index, uint8_t u8SubIndex, uint16_t u16Size,
                         uint32_t u32Timeout, uint8_t *pData)
{
    return sdoRequest(u8Dir, u8Slave, u16Index, u8SubIndex, u16Size, u32Timeout, pData, true);
}

// The limit is the whole payload, so pData must have room for payloadCapacity() bytes.
int32_t KYT_EcatSdoGet(uint8_t *pData) { return sdoFetch(pData, payloadCapacity()); }

int32_t KYT_EcatSdoWrite(uint8_t u8Slave, uint16_t u16Index, uint8_t u8SubIndex, uint16_t u16Size,
                         uint32_t u32Timeout, uint8_t *pData)
{
    return KYT_EcatSdoReq(kSdoWrite, u8Slave, u16Index, u8SubIndex, u16Size, u32Timeout, pData);
}

int32_t KYT_EcatSdoRead(uint8_t u8Slave, uint16_t u16Index, uint8_t u8SubIndex, uint16_t u16Size,
                        uint32_t u32Timeout, uint8_t *pData)
{
    if (!pData)
        return -1;
    const int32_t r = KYT_EcatSdoReq(1, u8Slave, u16Index, u8SubIndex, u16Size, u32Timeout, pData);
    if (r <= 0) {
        say("KYT_EcatSdoReq READ error\n");
        return r;
    }
    // The caller's buffer holds what it asked for; a longer answer is cut.
    return sdoFetch(pData, u16Size);
}

} // extern "C"
