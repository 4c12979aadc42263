/* The public headers from C, and the exported data reachable. */
#include "Ax99100Ioctl.h"
#include "KytPlatform.h"
#include "KytUsrDriver.h"

#include <stddef.h>

/* The exit code names the check that failed, 1 to 5; 0 means all passed. */
int main(void)
{
    PDO_CONFIG_HEAD record = {0};
    record.SmaIdx = 0x1C12;
    if (sizeof record != 1100 || offsetof(pdo_config_t, Entry) != 76)
        return 1;
    if (g_u32SpiPackSize != g_u32SpiDataSize + 32)
        return 2;
    /* The payload starts 24 bytes into a pack and the tail is its last 4 bytes. */
    if (g_SpiCmd.pData != g_SpiCmd.pHead + 24 || g_SpiRet.pTail != g_SpiRet.pHead + g_u32SpiPackSize - 4)
        return 3;
    if (offsetof(struct ax9_dma_buffer, Buffer) != sizeof(unsigned long) || IOCTL_RX_DMA_READ != _IOW(0xD0, 18, int))
        return 5;
    return ZQ_GetDevType() == ZQ_DEV_PCIE ? 0 : 4;
}
