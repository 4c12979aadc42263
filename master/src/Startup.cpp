// Library start-up and close: frame buffers, lock, SPI size on PCIe, the
// CRC-32 switch, firmware version, link, wire and the chip's own start.
#include "Exchange.hpp"
#include "Frames.hpp"
#include "KytPlatform.h"
#include "LibraryLock.hpp"
#include "Transaction.hpp"
#include "Messages.hpp"

#include <cstdio>
#include <cstring>

using namespace kyt::drv;

namespace {

constexpr int kCrcSwitchAttempts = 10;
constexpr int kWireCheckAttempts = 10;
constexpr int kStartBusyPolls = 1000;   // 10 s at 10 ms
constexpr uint32_t kStartPollPauseUs = 10000;

uint8_t failStart(const char *message)
{
    if (message)
        say("%s", message);
    LibraryLock::destroy();
    return 0;
}

// Switches both sides to CRC-32. false when it never took and the last
// exchange failed too.
bool switchOnCrc32()
{
    say("KYT_SetCrcType Begin\n");
    int32_t r = 0;
    {
        Transaction t(KYT_CMD_CRC_TYPE);
        t.param(SPI_CRC_TYPE_CRC32);
        t.single(); // travels with the check-word type still in force
        for (int attempt = 0; attempt < kCrcSwitchAttempts; ++attempt) {
            g_u8CrcType = SPI_CRC_TYPE_CRC32;
            r = t.single(); // the same frame, same index
            say("KYT_SetCrcType CrcType : 0x%X\n", RetFrame::status() & KYT_STS_CRC_TYPE);
            g_u8CrcType = RetFrame::status() & KYT_STS_CRC_TYPE;
            if (g_u8CrcType == SPI_CRC_TYPE_CRC32)
                break;
        }
    }
    if (g_u8CrcType != SPI_CRC_TYPE_CRC32 && r != 1)
        return false;
    say("KYT_SetCrcType End\n");
    return true;
}

// KYT_SetSpiDataSize1 changes the chip's frame length only; the host takes
// the length the chip now streams (or, when none is seen, the one asked
// for), so the size read that follows goes out in frames the chip takes.
void followChipSize(uint16_t requested)
{
    const uint32_t measured = KytSpiPackSizeCal();
    const uint32_t dataSize = measured > 0 ? measured - SPI_PACK_OVERHEAD : requested;
    if (dataSize == g_u32SpiDataSize)
        return;
    auto lock = LibraryLock::hold();
    applyGeometry(dataSize);
    layoutAllDescriptors(dataSize);
}

int32_t statusPollOnce()
{
    auto lock = LibraryLock::hold();
    return spiStatusPoll();
}

} // namespace

extern "C" {

uint8_t KYT_InitLibrary(uint16_t *pu16DataSize, uint8_t u8CrcType)
{
    // A data size written into the exported global that the buffers cannot
    // hold would place the check word outside them.
    if (g_u32SpiDataSize > SPI_DATA_SIZE_MAX || g_u32SpiPackSize != g_u32SpiDataSize + SPI_PACK_OVERHEAD)
        return 0;
    {
        auto lock = LibraryLock::hold();
        clearCmdAndRet();
        layoutAllDescriptors(g_u32SpiDataSize);
        CmdFrame::ctrl() = KYT_ERR_MASK;
        g_u8CrcErrConti = 0;
    }
    if (!LibraryLock::create())
        return 0xFF;

    if (ZQ_GetDevType() == ZQ_DEV_PCIE && pu16DataSize) {
        if (KYT_SetSpiDataSize1(*pu16DataSize) < 1)
            return failStart("KYT_SetSpiDataSize1 failed\r\n");
        followChipSize(*pu16DataSize);
        if (KYT_GetSpiDataSize(pu16DataSize) < 1)
            return failStart("KYT_GetSpiDataSize failed\r\n");
    }

    if (u8CrcType == SPI_CRC_TYPE_CRC32 && !switchOnCrc32())
        return failStart("KYT_SetCrcType failed\r\n");

    uint8_t version = 0;
    {
        Transaction t(KYT_CMD_FW_VERSION);
        t.ctrl(0);
        // Chip error bits do not stop the start; only a missing reply does.
        if (t.exchange(1000) == 0)
            return failStart("KYT_GetFirmwareVer failed\r\n");
        version = RetFrame::ret();
    }

    // A failed link read is left to the wire check, which polls again and
    // tells a dead link from a missing cable.
    uint32_t link = 1;
    if (KYT_GetNetLinkPin(&link) == 1 && link == 0) {
        say("Please check ethernet cable\n");
        return 0xFF;
    }

    for (int attempt = 0; attempt < kWireCheckAttempts; ++attempt) {
        CmdFrame::ctrl() = KYT_ERR_MASK;
        if (statusPollOnce() != 1)
            continue;
        if (!(RetFrame::status() & KYT_STS_WIRE))
            return failStart("Check wire\n");
        int polls = 0;
        while (RetFrame::status() & KYT_STS_BUSY) {
            UserDelay(kStartPollPauseUs);
            if (polls == kStartBusyPolls) {
                say("\r\nWait ASYNC done timeout\r\n");
                say("u8CrcErrCnt 0x%X\n", RetFrame::crcErrCnt());
                say("u8Status 0x%X\n", RetFrame::status());
                say("u8ErrorStatus 0x%X\n", RetFrame::errorStatus());
                return failStart(nullptr);
            }
            ++polls;
            if (statusPollOnce() != 1 && exchangeRefused())
                return failStart(nullptr);
        }
        if (RetFrame::status() & KYT_STS_NET_UP)
            KYT_EcatStateSet(0xFF, 1);
        return version;
    }
    return failStart(nullptr);
}

uint8_t KYT_InitCmdPack(uint16_t u16DataSize)
{
    // A larger size would place the check word outside the frame buffers.
    if (u16DataSize > SPI_DATA_SIZE_MAX)
        return 0;
    auto lock = LibraryLock::hold();
    clearCmdAndRet();
    layoutAllDescriptors(u16DataSize);
    CmdFrame::ctrl() = KYT_ERR_MASK;
    storeLe32(g_SpiCmd.pHead, SPI_PACK_SYNC);
    storeLe32(g_SpiCmd.pTail, SPI_PACK_TAIL);
    storeLe32(g_SpiCmd.pCrc, expectedCheckWord(g_SpiCmd.pHead, uint32_t{u16DataSize} + SPI_PACK_OVERHEAD));
    g_u8CrcErrConti = 0;
    return 1;
}

void KYT_CloseLibrary(void) { LibraryLock::destroy(); }

int32_t KYT_GetFirmwareVer(uint8_t *pu8Ver, uint32_t *pu32Ver, uint8_t *pu8Id)
{
    Transaction t(KYT_CMD_FW_VERSION);
    t.ctrl(0);
    const int32_t r = t.exchange(1000);
    if (pu8Ver)
        *pu8Ver = RetFrame::ret();
    if (RetFrame::size() >= 4) {
        if (pu32Ver) {
            uint8_t word[4];
            copyReplyField(word, 0, sizeof word);
            *pu32Ver = loadLe32(word);
        }
        if (pu8Id)
            copyReplyField(pu8Id, 4, 16);
    } else if (pu32Ver) {
        *pu32Ver = 0;
    }
    return r;
}

} // extern "C"
