// Frame exchange, the checked exchange, the error check, completion waits
// and the status poll.
#include "Exchange.hpp"

#include "Frames.hpp"
#include "KytPlatform.h"
#include "LibraryLock.hpp"
#include "Messages.hpp"

#include <algorithm>
#include <cstdio>
#include <cstring>

namespace kyt::drv {

void advanceIndex() { ++CmdFrame::idx(); }

bool exchangeRefused() { return g_u8CrcErrConti > kBadFrameLimit; }

int32_t spiErrStatusCheck()
{
    const uint8_t err = RetFrame::errorStatus();
    if ((err & KYT_ERR_MASK) == 0) {
        CmdFrame::ctrl() &= static_cast<uint8_t>(~KYT_ERR_MASK);
        return 1;
    }
    say("=====\r\nCmd:%d LastAsyncCmd:%d  Error!!! - ", RetFrame::cmd(), g_u8LastCmd);
    static constexpr struct {
        uint8_t mask;
        const char *text;
    } kBits[] = {
        {KYT_ERR_ASYNC_CMD, "ASYNC CMD\r\n=====\r\n"}, {KYT_ERR_SPI, "SPI\r\n=====\r\n"},
        {KYT_ERR_FIFO, "FIFO\r\n=====\r\n"},           {KYT_ERR_CRC, "CRC\r\n=====\r\n"},
        {KYT_ERR_CMD, "CMD\r\n=====\r\n"},
    };
    for (const auto &bit : kBits)
        if (err & bit.mask)
            say("%s", bit.text);
    CmdFrame::ctrl() |= KYT_ERR_MASK;
    return -1;
}

int32_t spiCmdExchange(int32_t n)
{
    auto lock = LibraryLock::hold();
    for (int32_t attempt = 0; attempt < n; ++attempt) {
        uint8_t idx = 0;
        uint8_t cmd = 0;
        const int32_t r = SpiDataExchange(&idx, &cmd);
        if (r < 0)
            return 0;
        if (r == 1 && idx == CmdFrame::idx()) {
            if (cmd == CmdFrame::cmd())
                return spiErrStatusCheck();
            say("Command code error %d != %d\r\n", CmdFrame::cmd(), cmd);
            return 0;
        }
        // A bad frame or a reply to an older frame: the same frame goes again.
    }
    return 0;
}

int32_t spiIndexMatchedExchange(int32_t n)
{
    auto lock = LibraryLock::hold();
    for (int32_t attempt = 0; attempt < n; ++attempt) {
        uint8_t idx = 0;
        const int32_t r = SpiDataExchange(&idx, nullptr);
        if (r < 0)
            return 0;
        if (r == 1 && idx == CmdFrame::idx())
            return 1;
    }
    return 0;
}

int32_t spiCmdExecute(int32_t n, uint16_t *sizeOut, uint8_t *data, std::size_t capacity)
{
    auto lock = LibraryLock::hold();
    const uint8_t cmd = CmdFrame::cmd();
    g_u8LastCmd = cmd;
    const int32_t r = spiCmdExchange(n);
    if (r != 1)
        return r;
    if (data) {
        const auto count = static_cast<uint16_t>(std::min<std::size_t>(RetFrame::boundedSize(), capacity));
        std::memcpy(data, RetFrame::payload(), count);
        if (!sizeOut)
            return -3;
        *sizeOut = count;
        return 1;
    }
    if (KYT_WaitAsyncDone(n) == 1)
        return spiErrStatusCheck();
    if (exchangeRefused())
        return 0; // the bridge is gone, not the chip slow
    // The polls have replaced u8Cmd in the frame; name the command that timed out.
    say("WaitAsyncDone timeout CMD(%d)\n", cmd);
    return -2;
}

int32_t spiStatusPoll(bool printErrors)
{
    auto lock = LibraryLock::hold();
    CmdFrame::cmd() = KYT_CMD_INFO;
    CmdFrame::setSize(0);
    advanceIndex();
    CmdFrame::ctrl() &= static_cast<uint8_t>(~0x01u);
    const int32_t r = SpiDataExchange(nullptr, nullptr);
    if (r == 1 && printErrors && (RetFrame::errorStatus() & KYT_ERR_MASK))
        say("INFOUPDATE : Cmd:%d LastCmd:%d ErrorStatus(0x%X)\r\n", RetFrame::cmd(), g_u8LastCmd,
                    RetFrame::errorStatus());
    return r;
}

} // namespace kyt::drv

using namespace kyt::drv;

extern "C" {

int32_t SpiDataExchange(uint8_t *pu8Idx, uint8_t *pu8Cmd)
{
    auto lock = LibraryLock::hold();
    if (g_u8CrcErrConti == kBadFrameLimit) {
        say("g_u8CrcErrConti reached MAX(%d)\n", kBadFrameLimit);
        ++g_u8CrcErrConti;
        return -1;
    }
    if (g_u8CrcErrConti > kBadFrameLimit)
        return -2;

    // The exported geometry may have been written by the caller; a frame
    // that does not fit the buffers is never transferred.
    if (!packSizeFits())
        return -2;

    sealCommandFrame();
    // Whatever the transport leaves in the return buffer must not pass for a
    // reply: its check word is spoilt first, and a failed transfer is a bad
    // frame (the previous reply would otherwise show again).
    storeLe32(g_SpiRet.pCrc, ~expectedCheckWord(g_SpiRet.pHead, g_u32SpiPackSize));
    const int32_t moved = UserSpiDataExchange(g_SpiCmd.pHead, g_SpiRet.pHead, g_u32SpiPackSize);
    UserDelay(static_cast<uint32_t>(ZQ_GetDevType()) * kPciePauseUs);
    if (moved <= 0) {
        ++g_u8CrcErrConti;
        return 0;
    }

    if (RetFrame::errorStatus() & 0xD8u)
        say("u8ErrorStatus : 0x%X\n", RetFrame::errorStatus());

    const uint32_t expected = expectedCheckWord(g_SpiRet.pHead, g_u32SpiPackSize);
    const uint32_t received = loadLe32(g_SpiRet.pCrc);
    if (received != expected) {
        if (received == SPI_CRC_NOT_READY)
            say("Data not ready, maybe need more SPI idle time\n");
        else
            say("CRC error 0x%x != 0x%x size(%d)\n", received, expected, RetFrame::size());
        ++g_u8CrcErrConti;
        return 0;
    }
    g_u8LastStatus = RetFrame::status();
    if (pu8Idx)
        *pu8Idx = RetFrame::idx();
    if (pu8Cmd)
        *pu8Cmd = RetFrame::cmd();
    g_u8CrcErrConti = 0;
    return 1;
}

int32_t KYT_IsAsyncBusy(void)
{
    auto lock = LibraryLock::hold();
    if (spiStatusPoll() != 1)
        return -1;
    if ((g_u8LastStatus & KYT_STS_BUSY) && g_nAsyncBusyCnt < kBusyAnswerCap) {
        ++g_nAsyncBusyCnt;
        return 1;
    }
    g_nAsyncBusyCnt = 0;
    return 0;
}

int32_t KYT_WaitAsyncDone(int32_t n)
{
    auto lock = LibraryLock::hold();
    for (int32_t poll = 0; poll < n; ++poll) {
        if (KYT_IsAsyncBusy() == 0)
            return 1;
        if (exchangeRefused())
            return 0;
        UserDelay(kPollPauseUs);
    }
    return 0;
}

int32_t KYT_ForceClearAsyncBusy(void)
{
    auto lock = LibraryLock::hold();
    CmdFrame::cmd() = KYT_CMD_SPECIAL;
    CmdFrame::setSize(0);
    advanceIndex();
    CmdFrame::param() = 1;
    return spiCmdExchange(100);
}

} // extern "C"
