/*
 * Ax99100Ioctl.h - the kernel interface KYTPLATFORM expects from an AX99100
 * PCIe-to-SPI bridge driver on Linux.
 *
 * Device nodes: /dev/ax99100spi0 ... /dev/ax99100spi9. The library tries
 * them in that order (10 ms apart) and uses the first that opens with
 * open(O_RDWR | O_CLOEXEC). It wants the device to itself: it takes an
 * exclusive flock() on the open descriptor and gives up on a node that is
 * locked by another process. A driver should refuse a second open as well.
 *
 * Requests: ioctl(fd, code, struct ax9_ioctl_buf *). The codes below are used
 * as they stand (they are not _IOC-encoded; a driver switches on the number).
 * Every request carries its input and output in two separate user buffers
 * described by the ax9_ioctl_buf; a driver copies in_len bytes from in,
 * acts, and copies out_len bytes of result to out. A request with no input
 * or no output has the address 0 and the length 0 there. All multi-byte
 * values in the buffers are little-endian. Result: 0 on success, -1 with
 * errno on failure.
 *
 * Request          input (in)                          output (out)
 * SPI_REG_SET      2 bytes: register index, value      none
 * SPI_REG_GET      1 byte: register index              1 byte: value
 * MEM_SET32        12 bytes: u32 space, offset, value  none
 * MEM_GET32        12 bytes: u32 space, offset, unused 4 bytes: u32 value
 * TX_LOAD          the transmit block (AX9_BLOCK_SIZE) none
 * LENGTH_A         4 bytes: u32 transfer length        none
 * LENGTH_B         4 bytes: u32 transfer length        none
 * RX_FETCH         4 bytes: u32 transfer length        the receive block (AX9_BLOCK_SIZE)
 *
 * Transmit block: u32 transfer length, then AX9_BLOCK_DATA_MAX data bytes of
 * which the first length are sent. Receive block: one u32 the library does
 * not read, then the received data (length bytes are used).
 *
 * One transfer: TX_LOAD; LENGTH_A; LENGTH_B; SPI_REG_SET 0x13 <- 0x0B
 * (start); SPI_REG_GET 0x14 until non-zero, then SPI_REG_SET 0x14 <- that
 * value; SPI_REG_GET 0x13 until bit 3 (0x08) is clear; RX_FETCH. Each poll
 * gives up after 100 ms.
 */
#ifndef KYT_AX99100_IOCTL_H
#define KYT_AX99100_IOCTL_H

#include <stdint.h>

#define AX9_DEVICE_PATH_PREFIX "/dev/ax99100spi" /* followed by one digit 0-9 */
#define AX9_DEVICE_COUNT       10

/* Windows-style control codes: device type 0x22, buffered, any access. */
#define AX9_IOCTL_SPI_REG_SET 0x222028u /* function 0x80A */
#define AX9_IOCTL_SPI_REG_GET 0x22202Cu /* function 0x80B */
#define AX9_IOCTL_MEM_SET32   0x22203Cu /* function 0x80F */
#define AX9_IOCTL_MEM_GET32   0x222040u /* function 0x810 */
#define AX9_IOCTL_TX_LOAD     0x222054u /* function 0x815 */
#define AX9_IOCTL_RX_FETCH    0x222058u /* function 0x816 */
#define AX9_IOCTL_LENGTH_A    0x222068u /* function 0x81A */
#define AX9_IOCTL_LENGTH_B    0x22206Cu /* function 0x81B */

#define AX9_BLOCK_DATA_MAX 131072u                   /* largest transfer, bytes */
#define AX9_BLOCK_SIZE     (4u + AX9_BLOCK_DATA_MAX) /* transmit and receive blocks */

/* Bridge registers (MEM_SET32 / MEM_GET32): space, offset. */
#define AX9_MEM_SPACE_CTRL  0u
#define AX9_MEM_OFFSET_INIT 0x238u /* written with 1 when the device is opened */
#define AX9_MEM_SPACE_GPIO  2u
#define AX9_MEM_OFFSET_GPIO_DATA 0x3C0u /* bit n = pin n */
#define AX9_MEM_OFFSET_GPIO_DIR  0x3C4u /* bit n = pin n */

/* The argument of every request: 24 bytes, the same layout for 32- and
 * 64-bit callers (addresses are carried in 64 bits). */
struct ax9_ioctl_buf {
    uint64_t in;      /* user address of the input bytes, 0 when none */
    uint64_t out;     /* user address of the output bytes, 0 when none */
    uint32_t in_len;  /* input bytes */
    uint32_t out_len; /* output bytes the caller has room for */
};

#endif /* KYT_AX99100_IOCTL_H */
