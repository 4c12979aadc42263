/*
 * Ax99100Ioctl.h - the control interface of ASIX's AX99100x Linux driver
 * (module ax99100x) for the bridge's SPI function, as KYTPLATFORM uses it.
 *
 * Device nodes: the driver names its SPI nodes /dev/spi0, /dev/spi1, ...
 * The library tries /dev/spi0 ... /dev/spi9 in that order (10 ms apart), or
 * only the node named by the environment variable KYT_AX99100_DEVICE when
 * that is set, and uses the first that opens with open(O_RDWR | O_CLOEXEC).
 *
 * Requests: ioctl(fd, request, argument); 0 on success. The arguments are
 * native C structures (unsigned long is 64 bits on a 64-bit system). The
 * size field of the request numbers says int whatever the argument is; the
 * driver ignores it.
 *
 * One transfer: TX_DMA_WRITE with the data; SET_TX_DMA_REG; SET_RX_DMA_REG;
 * IO_SET_REGISTER 0x13 <- 0x0B (start); IO_READ_REGISTER 0x14 until
 * non-zero, then IO_SET_REGISTER 0x14 <- that value; IO_READ_REGISTER 0x13
 * until bit 3 (0x08) is clear; RX_DMA_READ. Each poll gives up after 100 ms.
 * The driver's DMA buffers hold AX9_DMA_MAX bytes: longer transfers are
 * refused before anything is sent.
 */
#ifndef KYT_AX99100_IOCTL_H
#define KYT_AX99100_IOCTL_H

#if defined(__linux__)
#include <linux/ioctl.h>
#else
/* The same request numbers where there is no Linux header (the virtual
 * card built for Windows still knows them). */
#define _IOW(type, nr, size) ((1u << 30) | ((unsigned)sizeof(size) << 16) | ((unsigned)(type) << 8) | (unsigned)(nr))
#endif

#define AX9_DEVICE_PATH_PREFIX "/dev/spi" /* followed by one digit 0-9 */
#define AX9_DEVICE_COUNT       10
#define AX9_DEVICE_ENV         "KYT_AX99100_DEVICE"

/* SPI-controller register: struct ax9_io_register. The read fills Value. */
#define IOCTL_IO_SET_REGISTER  _IOW(0xD0, 11, int)
#define IOCTL_IO_READ_REGISTER _IOW(0xD0, 12, int)
/* 32-bit bridge register: struct ax9_mem_register. The read fills Value. */
#define IOCTL_MEM_SET_REGISTER  _IOW(0xD0, 13, int)
#define IOCTL_MEM_READ_REGISTER _IOW(0xD0, 14, int)
/* Pointer to an unsigned long transfer length; each programs and starts
 * that direction's DMA. */
#define IOCTL_SET_TX_DMA_REG _IOW(0xD0, 15, int)
#define IOCTL_SET_RX_DMA_REG _IOW(0xD0, 16, int)
/* struct ax9_dma_buffer: the driver copies Length bytes from Buffer into its
 * transmit DMA buffer, or from its receive DMA buffer into Buffer. */
#define IOCTL_TX_DMA_WRITE _IOW(0xD0, 17, int)
#define IOCTL_RX_DMA_READ  _IOW(0xD0, 18, int)

#define AX9_DMA_BUFFER_SIZE 131072u /* Buffer bytes of struct ax9_dma_buffer */
#define AX9_DMA_MAX         65535u  /* largest transfer the driver's DMA buffers hold */

struct ax9_io_register {
    unsigned char Offset; /* register index */
    unsigned char Value;
};

#define AX9_BAR1 0 /* Bar: PCI BAR1 (SPI controller; 0x238 is its software reset) */
#define AX9_BAR5 1 /* Bar: PCI BAR5 (GPIO) */

struct ax9_mem_register {
    int Bar; /* AX9_BAR1 or AX9_BAR5 */
    unsigned long Offset;
    unsigned long Value;
};

struct ax9_dma_buffer {
    unsigned long Length;
    unsigned char Buffer[AX9_DMA_BUFFER_SIZE];
};

/* Bridge registers: bar, offset. */
#define AX9_MEM_OFFSET_INIT      0x238u /* BAR1: written with 1 when the device is opened */
#define AX9_MEM_OFFSET_GPIO_DATA 0x3C0u /* BAR5: bit n = pin n */
#define AX9_MEM_OFFSET_GPIO_DIR  0x3C4u /* BAR5: bit n = pin n, set = input */

#endif /* KYT_AX99100_IOCTL_H */
