// Status polls, last-reply getters, buffer addresses, resets and the log time.
#include "Exchange.hpp"
#include "Frames.hpp"
#include "KytPlatform.h"
#include "LibraryLock.hpp"
#include "Transaction.hpp"
#include "Messages.hpp"

#include <cstdio>

using namespace kyt::drv;

namespace {

// Polls the chip by sending one info frame and picking bytes out of the reply, resets it by pin or
// by command, and fetches its log time. The polling calls hold the library lock until the reply
// bytes are read, so another thread's exchange cannot replace the return frame in between. The two
// last-reply getters send nothing and show what the latest transfer left behind.
constexpr uint32_t kMs = 1000; // UserDelay takes microseconds

} // namespace

extern "C" {

int32_t KYT_InfoUpdate(uint8_t *pu8Status, uint8_t *pu8RxFifoCnt, uint8_t *pu8CrcErrCnt, uint8_t *pu8WkcErrCnt)
{
    auto lock = LibraryLock::hold();
    if (spiStatusPoll() != 1)
        return 0;
    put(pu8Status, RetFrame::status());
    put(pu8RxFifoCnt, RetFrame::rxFifoCnt());
    put(pu8CrcErrCnt, RetFrame::crcErrCnt());
    put(pu8WkcErrCnt, RetFrame::wkcErrCnt());
    return 1;
}

int32_t KYT_IsSlaveAlive(uint8_t /*u8Unused*/, uint8_t *pu8RxFifoCnt, uint8_t *pu8CrcErrCnt, uint8_t *pu8WkcErrCnt)
{
    uint8_t status = 0;
    if (KYT_InfoUpdate(&status, pu8RxFifoCnt, pu8CrcErrCnt, pu8WkcErrCnt) != 1)
        return -1;
    if ((status & (KYT_STS_NET_UP | KYT_STS_SLV_ALIVE)) == (KYT_STS_NET_UP | KYT_STS_SLV_ALIVE))
        return 1;
    say("u8KytStatus 0x%X\r\n", status);
    return 0;
}

// A failed poll also gives 0, so the caller cannot tell it from an unstable clock.
int32_t KYT_CheckDCStable(void)
{
    auto lock = LibraryLock::hold();
    if (spiStatusPoll() != 1)
        return 0;
    return (RetFrame::status() & KYT_STS_DC_STABLE) ? 1 : 0;
}

int32_t KYT_GetNetLinkPin(uint32_t *pu32Link)
{
    auto lock = LibraryLock::hold();
    if (spiStatusPoll(false) != 1)
        return 0;
    put(pu32Link, uint32_t{RetFrame::errorStatus() & KYT_ERR_LINK});
    return 1;
}

int32_t KYT_GetRetStatus(uint8_t *pu8Status)
{
    put(pu8Status, RetFrame::status());
    return 1;
}

int32_t KYT_GetRetErrStatus(uint8_t *pu8ErrorStatus)
{
    put(pu8ErrorStatus, RetFrame::errorStatus());
    return 1;
}

// These point into the live frames: the next exchange sends the command buffer and overwrites the
// return buffer.
uint8_t *KYT_GetSpiTxBuf(void) { return g_SpiCmd.pHead; }
uint8_t *KYT_GetSpiRxBuf(void) { return g_SpiRet.pHead; }
uint8_t *KYT_GetRxPdoBuf(void) { return g_SpiCmd.pData; }
uint8_t *KYT_GetTxPdoBuf(void) { return g_SpiRet.pData; }

int32_t KYT_HwReset(void)
{
    // Line 1 is the chip's reset, line 0 its configuration pin; the bridge
    // pins are driven without the library lock.
    UserSetGpioData_u32(3);
    UserDelay(100 * kMs);
    UserSetGpioDir(0xFFFFFC);
    UserDelay(100 * kMs);
    UserSetGpioData_u32(1);
    UserDelay(100 * kMs);
    UserSetGpioData_u32(3);
    UserDelay(500 * kMs);
    UserSetGpioDir(0xFFFFFD);
    UserDelay(500 * kMs);
    int32_t level = 0;
    if (UserGetGpioData(0, &level) != 1)
        return -1;
    return level != 0 ? 1 : 0;
}

int32_t KYT_Reset(void)
{
    Transaction t(KYT_CMD_RESET);
    // The chip restarts and never answers the reset.
    if (ZQ_GetDevType() == ZQ_DEV_USB) {
        if (packSizeFits())
            UsbSpiDataWrite(g_SpiCmd.pHead, g_SpiRet.pHead, g_u32SpiPackSize);
    }
    else
        t.single();
    // Reports only that the command was issued, not that the chip restarted.
    return 1;
}

int32_t KYT_SkipNetInit(void)
{
    Transaction t(KYT_CMD_SPECIAL);
    t.param(2);
    return t.exchange(100);
}

int32_t KYT_ResetPhy(void)
{
    Transaction t(KYT_CMD_PHY_RESET);
    t.param(1);
    return t.exchange(100);
}

int32_t KYT_ManualEmacInit(void)
{
    Transaction t(KYT_CMD_EMAC_INIT);
    return t.exchange(100);
}

uint32_t KYT_GetLogTime(uint8_t u8Param, uint8_t u8Data0, uint8_t u8Data1)
{
    uint32_t value = 0;
    uint16_t length = 0;
    int32_t r = 0;
    {
        Transaction t(KYT_CMD_LOG_TIME);
        t.param(u8Param).args(u8Data0, u8Data1, 0, 0);
        uint8_t bytes[4] = {};
        r = t.fetch(1000, &length, bytes, sizeof bytes);
        value = loadLe32(bytes);
    }
    say("nret = %d, Len = %d, Data = %d\r\n", r, length, static_cast<int32_t>(value));
    return value;
}

} // extern "C"
