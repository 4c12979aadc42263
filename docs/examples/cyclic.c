/* A cyclic loop: the network in OP, one process-data exchange every
 * millisecond for a second, drive 0 enabled through its controlword.
 *     api_cyclic [usb|pcie] */
#include "open_chip.h"

int main(int argc, char **argv)
{
    if (!open_chip(argc, argv))
        return 1;
    int ok = KYT_StateCheck(KYT_ALL_SLAVES, KYT_AL_PREOP, 1000) == 1 &&
             KYT_StateCheck(KYT_ALL_SLAVES, KYT_AL_SAFEOP, 1000) == 1 &&
             KYT_StateCheck(KYT_ALL_SLAVES, KYT_AL_OP, 1000) == 1;
    /* Bytes of the whole output and input images. */
    const uint16_t outBytes = KYT_FifoRxPdoSizeGet();
    const uint16_t inBytes = KYT_FifoTxPdoSizeGet();
    printf("process image: %u output and %u input bytes\n", outBytes, inBytes);

    uint8_t out[SPI_DATA_SIZE_MAX] = {0};
    uint8_t in[SPI_DATA_SIZE_MAX] = {0};
    /* Drive 0 maps its controlword first (0x6040, bytes 0-1 of the outputs)
     * and its statusword first (0x6041, bytes 0-1 of the inputs). */
    static const uint16_t controlwords[] = {0x06, 0x07, 0x0F}; /* shut down, switch on, enable */
    int exchanged = 0;
    for (int cycle = 0; ok && cycle < 1000; ++cycle) {
        const uint16_t cw = controlwords[cycle < 100 ? 0 : cycle < 200 ? 1 : 2];
        out[0] = (uint8_t)cw;
        out[1] = (uint8_t)(cw >> 8);
        uint16_t size = outBytes; /* in: output bytes sent; out: input bytes received */
        /* The reply answers the frame before, so the first one brings no inputs. */
        if (KYT_EcatPdoDataExchange(0, out, in, &size) == 6)
            ++exchanged;
        UserDelay(1000); /* 1 ms */
    }
    printf("%d cycles exchanged, statusword 0x%04X\n", exchanged, (unsigned)(in[0] | in[1] << 8));
    close_chip();
    return ok && exchanged > 0 ? 0 : 1;
}
