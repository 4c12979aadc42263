/* An SDO read and write: slave 0's identity and its mode of operation.
 *     api_sdo [usb|pcie] */
#include "open_chip.h"

int main(int argc, char **argv)
{
    if (!open_chip(argc, argv))
        return 1;
    int ok = KYT_StateCheck(KYT_ALL_SLAVES, KYT_AL_PREOP, 1000) == 1; /* the mailbox runs from PREOP */

    uint8_t data[SPI_DATA_SIZE_MAX] = {0};
    /* 0x1018:01, the vendor id: 4 bytes, little-endian. The timeout word
     * goes to the chip as it is. */
    const int32_t n = KYT_EcatSdoRead(0, 0x1018, 1, 4, 1000000u, data);
    if (ok && n == 4)
        printf("vendor id 0x%08X\n", (unsigned)(data[0] | data[1] << 8 | data[2] << 16 | (uint32_t)data[3] << 24));
    else
        ok = 0;

    /* 0x6060:00, modes of operation (INT8): 8, cyclic synchronous position. */
    uint8_t mode = 8;
    if (ok && KYT_EcatSdoWrite(0, 0x6060, 0, 1, 1000000u, &mode) == 1 &&
        KYT_EcatSdoRead(0, 0x6061, 0, 1, 1000000u, data) == 1)
        printf("mode of operation %d\n", (int8_t)data[0]);
    else
        ok = 0;
    close_chip();
    return ok ? 0 : 1;
}
