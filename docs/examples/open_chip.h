/* What every example starts with: the bridge named on the command line
 * (usb or pcie, PCIe by default) opened, the library started with CRC-32
 * check words and the network started. Returns 1 when the network is up. */
#ifndef KYT_EXAMPLE_OPEN_CHIP_H
#define KYT_EXAMPLE_OPEN_CHIP_H

#include "KytPlatform.h"
#include "KytUsrDriver.h"

#include <stdio.h>
#include <string.h>

static int open_chip(int argc, char **argv)
{
    const int usb = argc > 1 && strcmp(argv[1], "usb") == 0;
    ZQ_SetDevType(usb ? ZQ_DEV_USB : ZQ_DEV_PCIE);
    if (UserSys_Init(24000000u) < 0) { /* the SPI clock wanted, in Hz */
        fprintf(stderr, "no %s bridge\n", usb ? "USB" : "PCIe");
        return 0;
    }
    /* On PCIe the library sets the chip's data size; USB keeps its own. */
    uint16_t dataSize = SPI_DATA_SIZE_DEF;
    const uint8_t firmware = KYT_InitLibrary(usb ? NULL : &dataSize, SPI_CRC_TYPE_CRC32);
    if (firmware == 0 || firmware == 0xFF) {
        fprintf(stderr, firmware ? "no Ethernet link\n" : "the chip does not answer\n");
        UserSys_Close();
        return 0;
    }
    /* No distributed clocks, a 2 ms cycle (in ns), master shift. */
    if (KYT_EcatInit(0, 2000000u, 1) != 1) {
        fprintf(stderr, "the network did not start\n");
        UserSys_Close();
        return 0;
    }
    return 1;
}

static void close_chip(void)
{
    KYT_EcatStateSet(KYT_ALL_SLAVES, KYT_AL_INIT);
    KYT_CloseLibrary();
    UserSys_Close();
}

#endif
