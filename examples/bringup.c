/*
 * Bring-up of an EtherCAT network through the KYT-ZQ, as a first program:
 * open a bridge, initialise, start the network, list the slaves, take them
 * to OP and run a few cycles, moving the first CiA 402 drive.
 *
 *     kyt_bringup usb|pcie [cycles]
 *
 * With KYT_SIMULATOR=1 in the environment it runs on the virtual chip.
 */
#include "KytPlatform.h"
#include "KytUsrDriver.h"

#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#define MAX_SLAVES 64
#define SDO_TIMEOUT 1000000u
#define CYCLE_NS 2000000u

/* Where one object entry sits in the process image. */
typedef struct {
    /* Stays 0 when the object is not mapped. The bit length is then 0 too, so put_bits writes
       nothing and get_bits returns 0. */
    int found;
    unsigned bitOffset;
    unsigned bitLength;
} entry_place_t;

typedef struct {
    uint32_t vendor, product, revision;
    char name[64];
    /* Besides being printed, these byte counts place each slave's share of the process image, so
       they must follow bus order. */
    uint16_t outBytes, inBytes;
    uint16_t mailbox;
} slave_t;

static int is_drive(const slave_t *slave) { return slave->vendor == 0x78557 && slave->product == 0x15370; }

static unsigned read_u32(const uint8_t *p) { return (unsigned)p[0] | (unsigned)p[1] << 8 | (unsigned)p[2] << 16 | (unsigned)p[3] << 24; }

/* A failed query also gives 0, so callers cannot tell it from a real zero. The zeroed buffer makes
   the missing high bytes of a short answer read as 0. */
static uint32_t info_u32(uint8_t slave, uint8_t code)
{
    uint8_t buf[SPI_DATA_SIZE_MAX] = {0};
    int32_t n = KYT_SlaveInfoGet(slave, code, buf);
    return n > 0 ? read_u32(buf) : 0;
}

/* Bit offset of object index:sub in the image of one direction, found by
 * walking the slaves' PDO assignment and mapping in bus order. */
static entry_place_t locate(const slave_t *slaves, int count, int target, uint16_t sma, uint16_t index,
                            uint8_t sub)
{
    entry_place_t place = {0, 0, 0};
    unsigned bit = 0;
    for (int s = 0; s < count; ++s) {
        uint8_t buf[SPI_DATA_SIZE_MAX] = {0};
        unsigned slaveBits = 0;
        /* Subindex 0 of the assignment object holds the number of assigned PDOs. It is asked for
           only when mailbox bit 0x04 is set; a slave without that bit, or whose read fails, is
           counted by its byte size instead. */
        int viaSdo = (slaves[s].mailbox & 0x04) && KYT_EcatSdoRead((uint8_t)s, sma, 0, 1, SDO_TIMEOUT, buf) > 0;
        if (viaSdo) {
            unsigned pdos = buf[0];
            for (unsigned p = 1; p <= pdos; ++p) {
                if (KYT_EcatSdoRead((uint8_t)s, sma, (uint8_t)p, 2, SDO_TIMEOUT, buf) <= 0)
                    break;
                /* The same buffer receives the next answers, so the PDO count, the mapping index
                   and the entry count are copied out before it is read into again. */
                uint16_t map = (uint16_t)(buf[0] | buf[1] << 8);
                if (KYT_EcatSdoRead((uint8_t)s, map, 0, 1, SDO_TIMEOUT, buf) <= 0)
                    break;
                unsigned entries = buf[0];
                for (unsigned e = 1; e <= entries; ++e) {
                    if (KYT_EcatSdoRead((uint8_t)s, map, (uint8_t)e, 4, SDO_TIMEOUT, buf) <= 0)
                        break;
                    /* A mapping entry packs the index in the top 16 bits, the subindex in the next
                       8 and the length in bits in the low 8: 0x60400010 is 0x6040:00 with 16 bits. */
                    unsigned value = read_u32(buf);
                    unsigned len = value & 0xFF;
                    /* The first match wins. The walk goes on counting lengths of entries that do
                       not match, padding included, because they shift what follows. */
                    if (s == target && (value >> 16) == index && ((value >> 8) & 0xFF) == sub && !place.found) {
                        place.found = 1;
                        /* With 32 bits from earlier slaves and 8 bits from earlier entries of this
                           one, the offset is 40, which is byte 5, bit 0. */
                        place.bitOffset = bit + slaveBits;
                        place.bitLength = len;
                    }
                    slaveBits += len;
                }
            }
        } else {
            slaveBits = 8u * (sma == 0x1C12 ? slaves[s].outBytes : slaves[s].inBytes);
        }
        bit += slaveBits;
    }
    return place;
}

/* Writes the value lowest bit first and leaves neighbouring bits alone, so entries need not start
   on a byte boundary. At offset 12 with length 8, value bits 0-3 land in bits 4-7 of byte 1 and
   bits 4-7 in bits 0-3 of byte 2. */
static void put_bits(uint8_t *image, entry_place_t at, uint32_t value)
{
    for (unsigned i = 0; i < at.bitLength && i < 32; ++i) {
        unsigned b = at.bitOffset + i;
        if (value >> i & 1u)
            image[b / 8] |= (uint8_t)(1u << (b % 8));
        else
            image[b / 8] &= (uint8_t)~(1u << (b % 8));
    }
}

/* The reverse of put_bits. Bits above the entry's length come back as 0, without sign extension. */
static uint32_t get_bits(const uint8_t *image, entry_place_t at)
{
    uint32_t value = 0;
    for (unsigned i = 0; i < at.bitLength && i < 32; ++i) {
        unsigned b = at.bitOffset + i;
        value |= (((uint32_t)image[b / 8] >> (b % 8)) & 1u) << i;
    }
    return value;
}

/* The CiA 402 controlword that leads from the state in the statusword
 * towards "operation enabled". */
static uint32_t next_controlword(uint32_t statusword)
{
    /* The masks drop status bits that do not identify the state. A drive reporting 0x0250, 0x0231,
       0x0233 gives 0x40, 0x21, 0x23 after masking, and so gets 0x06, 0x07, 0x0F in turn. */
    if ((statusword & 0x4F) == 0x08)
        return 0x80; /* fault: reset */
    if ((statusword & 0x4F) == 0x40)
        return 0x06; /* switch on disabled: shut down */
    if ((statusword & 0x6F) == 0x21)
        return 0x07; /* ready to switch on: switch on */
    if ((statusword & 0x6F) == 0x23 || (statusword & 0x6F) == 0x27)
        return 0x0F; /* switched on / enabled: enable operation */
    /* Also the answer to an all-zero statusword, as in the first cycle before an input image has
       arrived. */
    return 0x06;
}

static void print_hex(const char *label, const uint8_t *bytes, unsigned from, unsigned count)
{
    printf("    %s", label);
    for (unsigned i = 0; i < count; ++i)
        printf(" %02X", bytes[from + i]);
    printf("\n");
}

/* Closes bridge and library and hands back the exit status, so main can return its result
   directly. It is used only once UserSys_Init has succeeded; earlier errors return without it. */
static int fail(const char *what)
{
    fprintf(stderr, "kyt_bringup: %s\n", what);
    UserSys_Close();
    KYT_CloseLibrary();
    return 1;
}

int main(int argc, char **argv)
{
    if (argc < 2 || (strcmp(argv[1], "usb") != 0 && strcmp(argv[1], "pcie") != 0)) {
        fprintf(stderr, "usage: %s usb|pcie [cycles]\n", argv[0]);
        return 2;
    }
    const int usb = strcmp(argv[1], "usb") == 0;
    /* Text that is not a number gives 0 cycles, and the run then ends in the "no process data
       exchanged" error. */
    const int cycles = argc > 2 ? atoi(argv[2]) : 200;

    ZQ_SetDevType(usb ? ZQ_DEV_USB : ZQ_DEV_PCIE);
    if (UserSys_Init(24000000) < 0) {
        fprintf(stderr, "kyt_bringup: no %s bridge found\n", usb ? "USB" : "PCIe");
        return 1;
    }

    uint16_t dataSize = SPI_DATA_SIZE_DEF;
    uint8_t version = KYT_InitLibrary(usb ? NULL : &dataSize, SPI_CRC_TYPE_CRC32);
    if (version == 0)
        return fail("KYT_InitLibrary failed");
    if (version == 0xFF)
        return fail("no Ethernet link");
    uint32_t versionWord = 0;
    uint8_t uid[16];
    KYT_GetFirmwareVer(&version, &versionWord, uid);
    printf("firmware 0x%02X (0x%08X), data size %u\n", version, versionWord, (unsigned)g_u32SpiDataSize);

    if (KYT_EcatInit(0, CYCLE_NS, 1) != 1)
        return fail("KYT_EcatInit failed");
    int count = KYT_EcatSlvCntGet();
    /* Must be tested before the clamp below, which would turn the error value 255 into 64 slaves. */
    if (count == 0xFF)
        return fail("KYT_EcatSlvCntGet failed");
    if (count > MAX_SLAVES)
        count = MAX_SLAVES;
    printf("%d slave(s)\n", count);

    slave_t slaves[MAX_SLAVES];
    /* The zero fill also terminates the names: at most 63 of the 64 bytes are copied into them, so
       the last one stays 0. */
    memset(slaves, 0, sizeof slaves);
    int drive = -1;
    for (int s = 0; s < count; ++s) {
        slave_t *sl = &slaves[s];
        sl->vendor = info_u32((uint8_t)s, 0);
        sl->product = info_u32((uint8_t)s, 1);
        sl->revision = info_u32((uint8_t)s, 2);
        uint8_t buf[SPI_DATA_SIZE_MAX] = {0};
        int32_t n = KYT_SlaveInfoGet((uint8_t)s, 3, buf);
        if (n > 0)
            memcpy(sl->name, buf, (size_t)n < sizeof sl->name - 1 ? (size_t)n : sizeof sl->name - 1);
        sl->outBytes = (uint16_t)info_u32((uint8_t)s, 8);
        sl->inBytes = (uint16_t)info_u32((uint8_t)s, 9);
        sl->mailbox = (uint16_t)info_u32((uint8_t)s, 40);
        uint8_t state = 0;
        KYT_EcatStateGet((uint8_t)s, &state);
        printf("  [%d] vendor 0x%X product 0x%X rev 0x%X \"%s\" state 0x%02X out %u in %u bytes\n", s,
               sl->vendor, sl->product, sl->revision, sl->name, state, sl->outBytes, sl->inBytes);
        if (drive < 0 && is_drive(sl))
            drive = s;
    }

    /* The mapping is read over the CoE mailbox, which slaves offer from PREOP on, so this state
       has to be reached before locate is called. */
    if (KYT_StateCheck(KYT_ALL_SLAVES, KYT_AL_PREOP, 1000) != 1)
        return fail("PREOP not reached");
    uint16_t outSize = KYT_FifoRxPdoSizeGet();
    uint16_t inSize = KYT_FifoTxPdoSizeGet();
    printf("process image: %u output and %u input bytes\n", outSize, inSize);

    entry_place_t control = {0}, target = {0}, status = {0}, actual = {0};
    if (drive >= 0) {
        /* Outputs are assigned through 0x1C12 and inputs through 0x1C13. The two images are
           counted separately, so an offset found for one is meaningless in the other. */
        control = locate(slaves, count, drive, 0x1C12, 0x6040, 0);
        target = locate(slaves, count, drive, 0x1C12, 0x607A, 0);
        status = locate(slaves, count, drive, 0x1C13, 0x6041, 0);
        actual = locate(slaves, count, drive, 0x1C13, 0x6064, 0);
    }

    if (KYT_StateCheck(KYT_ALL_SLAVES, KYT_AL_SAFEOP, 1000) != 1)
        return fail("SAFEOP not reached");
    if (KYT_StateCheck(KYT_ALL_SLAVES, KYT_AL_OP, 1000) != 1)
        return fail("OP not reached");
    printf("network in OP\n");

    uint8_t out[SPI_DATA_SIZE_MAX] = {0};
    uint8_t in[SPI_DATA_SIZE_MAX] = {0};
    const uint32_t goal = 100000;
    int good = 0;
    /* The I/O slaves' outputs get a pattern, so I/O that mirrors its
     * outputs shows it in its inputs. */
    for (int s = 0, byte = 0; s < count; byte += slaves[s].outBytes, ++s)
        if (!is_drive(&slaves[s]))
            for (unsigned b = 0; b < slaves[s].outBytes; ++b)
                out[byte + (int)b] = (uint8_t)(0xA0 + 0x11 * (unsigned)s + b);
    for (int c = 0; c < cycles; ++c) {
        /* The statusword read here came in with the previous exchange, so the drive is led up at
           most one state per cycle. */
        if (drive >= 0 && control.found && status.found) {
            /* Shut down, switch on, enable operation, then follow the target. */
            put_bits(out, control, next_controlword(get_bits(in, status)));
            if (target.found)
                put_bits(out, target, goal);
        }
        /* Passed by address to the exchange, so it is reloaded each cycle rather than carried
           over. */
        uint16_t size = outSize;
        /* One transfer per cycle: its reply answers the frame before it, so
         * the first cycle after another command brings no input image. */
        good += KYT_EcatPdoDataExchange(0, out, in, &size) == 6;
        UserDelay(1000);
    }
    if (good == 0)
        return fail("no process data exchanged");
    printf("%d of %d cycles exchanged\n", good, cycles);

    /* Both offsets advance by the slave's own byte counts. After slaves with 4 and 2 output bytes,
       the third one's outputs start at bit 48, byte 6. */
    for (int s = 0, outBit = 0, inBit = 0; s < count; ++s) {
        printf("  [%d] \"%s\"\n", s, slaves[s].name);
        print_hex("out:", out, (unsigned)outBit / 8, slaves[s].outBytes);
        print_hex("in: ", in, (unsigned)inBit / 8, slaves[s].inBytes);
        outBit += 8 * slaves[s].outBytes;
        inBit += 8 * slaves[s].inBytes;
    }
    /* Only the position entry is required here; a statusword that was not found prints as 0x0000. */
    if (drive >= 0 && actual.found)
        printf("drive %d: statusword 0x%04X, actual position %d (target %u)\n", drive,
               (unsigned)get_bits(in, status), (int)get_bits(in, actual), (unsigned)goal);

    KYT_StateCheck(KYT_ALL_SLAVES, KYT_AL_PREOP, 1000);
    UserSys_Close();
    KYT_CloseLibrary();
    return 0;
}
