/* Bring-up: list the slaves and take the network to OP step by step.
 *     api_bringup [usb|pcie] */
#include "open_chip.h"

int main(int argc, char **argv)
{
    if (!open_chip(argc, argv))
        return 1;
    const uint8_t count = KYT_EcatSlvCntGet();
    if (count == 0xFF) {
        close_chip();
        return 1;
    }
    for (uint8_t s = 0; s < count; ++s) {
        char name[SPI_DATA_SIZE_MAX] = {0};
        KYT_SlaveInfoGet(s, 3, (uint8_t *)name); /* information code 3: the name */
        printf("slave %u: %s\n", s, name);
    }
    /* INIT -> PREOP -> SAFEOP -> OP, each within about a second. */
    static const uint8_t steps[] = {KYT_AL_PREOP, KYT_AL_SAFEOP, KYT_AL_OP};
    int reached = 1;
    for (unsigned i = 0; i < sizeof steps && reached; ++i)
        reached = KYT_StateCheck(KYT_ALL_SLAVES, steps[i], 1000) == 1;
    uint8_t state = 0;
    KYT_EcatStateGet(KYT_ALL_SLAVES, &state);
    printf("network state 0x%02X\n", state);
    close_chip();
    return reached && state == KYT_AL_OP ? 0 : 1;
}
