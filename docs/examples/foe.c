/* FoE: a file written to slave 0 and read back.
 *     api_foe [usb|pcie] */
#include "open_chip.h"

int main(int argc, char **argv)
{
    if (!open_chip(argc, argv))
        return 1;
    int ok = KYT_StateCheck(KYT_ALL_SLAVES, KYT_AL_PREOP, 1000) == 1;

    static const char text[] = "parameters of the first drive\n";
    const uint32_t size = sizeof text - 1;
    /* The file goes into the chip's file buffer in pieces of at most 256
     * bytes, then the chip downloads it (password 0, offset 0; the last
     * value is handed to the chip as it is, 10,000,000 as the workbench does). */
    for (uint32_t at = 0; ok && at < size; at += 256) {
        const uint32_t piece = size - at < 256 ? size - at : 256;
        ok = KYT_EcatFoEDataWrite(at, piece, text + at) == 1;
    }
    ok = ok && KYT_EcatFoEDownload(0, "params.txt", 0, size, 0, 10000000u) == 1;

    /* Upload: the chip fetches the file, then hands it out piece by piece. */
    char back[1024] = {0};
    uint32_t got = sizeof back - 1; /* in: the most we take; out: the file's size */
    ok = ok && KYT_EcatFoEUpload(0, "params.txt", 0, &got, 0, 10000000u) == 1 && got < sizeof back;
    for (uint32_t at = 0; ok && at < got; at += 256) {
        uint32_t piece = got - at < 256 ? got - at : 256; /* in: wanted; out: delivered */
        ok = KYT_EcatFoEDataRead(at, &piece, back + at) == 1 && piece > 0;
    }
    if (ok)
        printf("read back %u bytes: %s", (unsigned)got, back);
    close_chip();
    return ok && got == size && memcmp(back, text, size) == 0 ? 0 : 1;
}
