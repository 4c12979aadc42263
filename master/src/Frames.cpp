/*
 * Holds the four static frame buffers and works out where payload, check word and tail lie in them
 * for a given data size. applyGeometry records a new size and re-points the command and return
 * descriptors, while the BK pair moves only with layoutAllDescriptors. Reply fields are copied out
 * under clamps on the carried size and the capacity. sealCommandFrame has to run after the frame's
 * fields are filled, because under CRC-32 the check word is computed over them.
 */
#include "Frames.hpp"

#include "kyt/common/Crc32.hpp"

#include <algorithm>
#include <cstring>

namespace {

alignas(8) uint8_t s_cmdBuf[SPI_FRAME_BUF_SIZE];
alignas(8) uint8_t s_retBuf[SPI_FRAME_BUF_SIZE];
alignas(8) uint8_t s_cmdBkBuf[SPI_FRAME_BUF_SIZE];
alignas(8) uint8_t s_retBkBuf[SPI_FRAME_BUF_SIZE];

// The check word follows dataSize payload bytes and the tail comes four bytes later: 64 data bytes
// put them at SPI_HEAD_SIZE + 64 and + 68.
constexpr SPI_PACK_DESC describe(uint8_t *buf, uint32_t dataSize)
{
    return SPI_PACK_DESC{buf, buf + SPI_HEAD_SIZE, buf + SPI_HEAD_SIZE + dataSize,
                         buf + SPI_HEAD_SIZE + 4 + dataSize};
}

} // namespace

extern "C" {
SPI_PACK_DESC g_SpiCmd = describe(s_cmdBuf, SPI_DATA_SIZE_DEF);
SPI_PACK_DESC g_SpiRet = describe(s_retBuf, SPI_DATA_SIZE_DEF);
SPI_PACK_DESC g_SpiCmdBK = describe(s_cmdBkBuf, SPI_DATA_SIZE_DEF);
SPI_PACK_DESC g_SpiRetBK = describe(s_retBkBuf, SPI_DATA_SIZE_DEF);
uint32_t g_u32SpiDataSize = SPI_DATA_SIZE_DEF;
uint32_t g_u32SpiPackSize = SPI_DATA_SIZE_DEF + SPI_PACK_OVERHEAD;
}

namespace kyt::drv {

uint8_t g_u8CrcType = 0;
uint8_t g_u8CrcErrConti = 0;
uint8_t g_u8LastCmd = 0;
uint8_t g_u8LastStatus = 0;
int32_t g_nAsyncBusyCnt = 0;
uint8_t g_u8EcatInitMode = 0x31;
uint8_t g_u8LastFifoFlags = 1;

uint32_t payloadCapacity() { return std::min<uint32_t>(g_u32SpiDataSize, SPI_DATA_SIZE_MAX); }

bool packSizeFits() { return g_u32SpiPackSize >= SPI_PACK_OVERHEAD && g_u32SpiPackSize <= SPI_FRAME_BUF_SIZE; }

uint16_t RetFrame::boundedSize() { return static_cast<uint16_t>(std::min<uint32_t>(size(), payloadCapacity())); }

std::size_t copyReplyField(void *dst, std::size_t offset, std::size_t length)
{
    // Bytes past u16Size are whatever the chip's buffer held: an older
    // reply, the check word, the tail. They are not the field.
    const std::size_t carried = RetFrame::boundedSize();
    // The comparison comes first because carried - offset is unsigned and would wrap. Offset 4,
    // length 8 and 6 carried bytes give 2 copied and 6 zeroed.
    const std::size_t inside = offset < carried ? std::min(length, carried - offset) : 0;
    auto *out = static_cast<uint8_t *>(dst);
    if (inside > 0)
        std::memcpy(out, g_SpiRet.pData + offset, inside);
    std::memset(out + inside, 0, length - inside);
    return inside;
}

void layoutAllDescriptors(uint32_t dataSize)
{
    g_SpiCmd = describe(s_cmdBuf, dataSize);
    g_SpiRet = describe(s_retBuf, dataSize);
    g_SpiCmdBK = describe(s_cmdBkBuf, dataSize);
    g_SpiRetBK = describe(s_retBkBuf, dataSize);
}

void moveCheckAndTail(uint32_t dataSize)
{
    g_SpiCmd = describe(s_cmdBuf, dataSize);
    g_SpiRet = describe(s_retBuf, dataSize);
}

void applyGeometry(uint32_t dataSize)
{
    g_u32SpiDataSize = dataSize;
    g_u32SpiPackSize = dataSize + SPI_PACK_OVERHEAD;
    moveCheckAndTail(dataSize);
}

void clearCmdAndRet()
{
    std::memset(s_cmdBuf, 0, sizeof s_cmdBuf);
    std::memset(s_retBuf, 0, sizeof s_retBuf);
}

uint32_t expectedCheckWord(const uint8_t *frame, uint32_t packSize)
{
    // The check word and the tail, four bytes each, are left out of the sum.
    if (g_u8CrcType == SPI_CRC_TYPE_CRC32)
        return kyt::crc32(frame, packSize - 8);
    return SPI_CRC_NONE;
}

void sealCommandFrame()
{
    storeLe32(g_SpiCmd.pHead, SPI_PACK_SYNC);
    storeLe32(g_SpiCmd.pTail, SPI_PACK_TAIL);
    // Must precede the check word, which covers u8Ctrl.
    CmdFrame::ctrl() |= KYT_ERR_MASK;
    storeLe32(g_SpiCmd.pCrc, expectedCheckWord(g_SpiCmd.pHead, g_u32SpiPackSize));
}

} // namespace kyt::drv
