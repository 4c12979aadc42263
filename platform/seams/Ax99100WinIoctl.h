/*
 * Ax99100WinIoctl.h - the control calls of the AX99100 bridge's Windows
 * driver, as KYTPLATFORM issues them on Windows.
 *
 * Device objects: \\.\AX99100SpiDevice0 ... \\.\AX99100SpiDevice9, tried in
 * that order (10 ms apart), opened for reading and writing without sharing.
 *
 * Codes: device type 0x22, METHOD_BUFFERED, FILE_ANY_ACCESS; the function
 * number is in the comment. Values are little-endian. Over the
 * device-control seam each call's argument is a KytDeviceIoBuffers
 * (DeviceControl.hpp): the input and output buffers of DeviceIoControl.
 */
#ifndef KYT_AX99100_WIN_IOCTL_H
#define KYT_AX99100_WIN_IOCTL_H

#define AX9_WIN_DEVICE_PATH_PREFIX "\\\\.\\AX99100SpiDevice" /* followed by one digit 0-9 */
#define AX9_WIN_DEVICE_COUNT       10

/* in: u8 register, u8 value */
#define AX9_IOCTL_SPI_REG_SET 0x222028u /* 0x80A */
/* in: u8 register; out: u8 value */
#define AX9_IOCTL_SPI_REG_GET 0x22202Cu /* 0x80B */
/* in: u32 space, u32 offset, u32 value */
#define AX9_IOCTL_MEM_SET32 0x22203Cu /* 0x80F */
/* in: u32 space, u32 offset, u32 not used; out: u32 value */
#define AX9_IOCTL_MEM_GET32 0x222040u /* 0x810 */
/* in: the transmit block (u32 length, then the data), always whole */
#define AX9_IOCTL_TX_LOAD 0x222054u /* 0x815 */
/* in: u32 transfer length */
#define AX9_IOCTL_LENGTH_A 0x222068u /* 0x81A */
#define AX9_IOCTL_LENGTH_B 0x22206Cu /* 0x81B */
/* in: u32 transfer length; out: the receive block (u32 not read, then the data) */
#define AX9_IOCTL_RX_FETCH 0x222058u /* 0x816 */

#define AX9_WIN_MAX_TRANSFER 131072u
#define AX9_WIN_BLOCK_SIZE   (4u + AX9_WIN_MAX_TRANSFER)

/* Bridge registers: space, offset. */
#define AX9_WIN_SPACE_SPI        0u
#define AX9_WIN_SPACE_GPIO       2u
#define AX9_WIN_OFFSET_INIT      0x238u /* space 0: written with 1 at open */
#define AX9_WIN_OFFSET_GPIO_DATA 0x3C0u /* space 2 */
#define AX9_WIN_OFFSET_GPIO_DIR  0x3C4u /* space 2 */

#endif /* KYT_AX99100_WIN_IOCTL_H */
