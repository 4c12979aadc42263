// Library start-up and close.
#include "Frames.hpp"
#include "LibraryLock.hpp"

using namespace kyt::drv;

extern "C" {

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

} // extern "C"
