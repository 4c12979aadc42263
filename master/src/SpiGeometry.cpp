// The SPI frame size: measuring the chip's pack size from its byte stream,
// changing it on the chip and on the host, and reading it back.
#include "Frames.hpp"
#include "KytPlatform.h"
#include "LibraryLock.hpp"
#include "Transaction.hpp"

using namespace kyt::drv;

namespace {

// Measures the chip's frame length as the distance between two frame starts in its byte stream,
// and uses it to send a size change in frames the chip accepts. KYT_SetSpiDataSize1 changes the
// chip only, while KYT_SetSpiDataSize moves the host to the new size as well. Both build the frame
// by hand and send it raw, because the two sides may disagree on the length until then.
// KYT_GetSpiDataSize uses a normal Transaction and so needs matching sizes.
constexpr uint32_t kMeasureByteLimit = 10 * SPI_FRAME_BUF_SIZE;
constexpr uint64_t kFrameBoundary = 0x59585756A4A3A2A1ull; // tail, then sync
constexpr uint32_t kFrameEnd = 0x59585756u;
constexpr uint32_t kStreamPauseUs = 200;
constexpr int kMeasureAttempts = 10;
constexpr uint32_t kSizeChangeSettleUs = 100000;
constexpr uint32_t kNewSizeSettleUs = 10000;

// Raw transfer of the command frame as it stands: no sealing, no check.
void rawTransfer(uint32_t packSize) { UserSpiDataExchange(g_SpiCmd.pHead, g_SpiRet.pHead, packSize); }

} // namespace

extern "C" {

uint32_t KytSpiPackSizeCal(void)
{
    // Held for the whole measurement, since a transfer from another thread would take bytes out of
    // the stream and falsify the distance.
    auto lock = LibraryLock::hold();
    uint64_t lastBytes = 0;
    int64_t firstSync = -1;
    uint32_t packSize = 0;
    for (uint32_t pos = 0; pos < kMeasureByteLimit; ++pos) {
        UserSpiDataExchange(g_SpiCmd.pHead, g_SpiRet.pHead, 1);
        // The newest byte enters at the low end, so the eight latest bytes read as one number in
        // order of arrival.
        lastBytes = (lastBytes << 8) | g_SpiRet.pHead[0];
        if (pos >= 7 && lastBytes == kFrameBoundary) {
            // pos is at the last of the four sync bytes, so the frame began three earlier.
            // Boundaries seen at 99 and 199 give starts 96 and 196 and a length of 100.
            const int64_t sync = int64_t{pos} - 3;
            if (firstSync < 0) {
                firstSync = sync;
                continue;
            }
            const auto distance = static_cast<uint32_t>(sync - firstSync);
            // A frame that does not fit the buffers cannot be talked to.
            if (distance < SPI_PACK_OVERHEAD || distance > SPI_FRAME_BUF_SIZE)
                break;
            packSize = distance;
            // The four sync bytes are already consumed. Reading the rest at offset 4 puts the
            // frame's fields in their usual places and leaves the stream at a frame end.
            UserSpiDataExchange(g_SpiCmd.pHead + 4, g_SpiRet.pHead + 4, packSize - 4);
            UserDelay(kStreamPauseUs);
            break;
        }
        // The low half of lastBytes holds the latest four bytes, so this pause falls between
        // frames.
        if (static_cast<uint32_t>(lastBytes) == kFrameEnd)
            UserDelay(kStreamPauseUs);
    }
    g_u8CrcType = RetFrame::status() & KYT_STS_CRC_TYPE;
    return packSize;
}

int32_t KYT_SetSpiDataSize1(uint16_t u16DataSize)
{
    if (u16DataSize > SPI_DATA_SIZE_MAX)
        return -1;
    uint32_t measured = 0;
    for (int attempt = 0; attempt < kMeasureAttempts && measured == 0; ++attempt)
        measured = KytSpiPackSizeCal();
    if (measured == 0)
        return 0;
    {
        auto lock = LibraryLock::hold();
        advanceIndex();
        CmdFrame::cmd() = KYT_CMD_SPI_SIZE_SET;
        CmdFrame::setSize(u16DataSize);
        // The host layout may have another length, so the closing words are placed from the
        // measured one: for 100 bytes the check word goes to 92 and the tail to 96.
        storeLe32(g_SpiCmd.pHead, SPI_PACK_SYNC);
        storeLe32(g_SpiCmd.pHead + measured - 8, SPI_CRC_NONE);
        storeLe32(g_SpiCmd.pHead + measured - 4, SPI_PACK_TAIL);
        rawTransfer(measured);
    }
    UserDelay(kSizeChangeSettleUs);
    // 1 means the command was sent; the reply is not examined and the host keeps its old geometry.
    return 1;
}

int32_t KYT_SetSpiDataSize(uint16_t u16DataSize)
{
    if (u16DataSize > SPI_DATA_SIZE_MAX)
        return -1;
    const uint32_t measured = KytSpiPackSizeCal();
    if (measured == 0)
        return 0;
    if (measured == uint32_t{u16DataSize} + SPI_PACK_OVERHEAD)
        return 1;
    // The host first takes the chip's present size, so that the check word and tail below land
    // where the chip looks for them.
    if (measured != g_u32SpiPackSize)
        applyGeometry(measured - SPI_PACK_OVERHEAD);
    {
        auto lock = LibraryLock::hold();
        CmdFrame::cmd() = KYT_CMD_SPI_SIZE_SET;
        CmdFrame::setSize(u16DataSize);
        advanceIndex();
        storeLe32(g_SpiCmd.pHead, SPI_PACK_SYNC);
        storeLe32(g_SpiCmd.pCrc, SPI_CRC_NONE);
        storeLe32(g_SpiCmd.pTail, SPI_PACK_TAIL);
        rawTransfer(g_u32SpiPackSize);
        UserDelay(kSizeChangeSettleUs);

        // The host changes only after the command has left in the old size; the empty info command
        // is then the first frame of the new length.
        applyGeometry(u16DataSize);
        CmdFrame::cmd() = KYT_CMD_INFO;
        CmdFrame::setSize(0);
        advanceIndex();
        rawTransfer(g_u32SpiPackSize);
        UserDelay(kNewSizeSettleUs);
    }
    g_u8CrcType = 0; // check words stay off until CRC-32 is switched on again
    return 1;
}

int32_t KYT_GetSpiDataSize(uint16_t *pu16DataSize)
{
    Transaction t(KYT_CMD_SPI_SIZE_GET);
    const int32_t r = t.exchange(1000);
    // Only 0 counts as failure; after another result the size is taken from the payload.
    if (r == 0)
        return 0;
    if (pu16DataSize)
        *pu16DataSize = loadLe16(RetFrame::payload());
    return 1;
}

} // extern "C"
