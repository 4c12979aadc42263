/**
 * @file
 * KytPlatform.h - host link to the KYT-ZQ chip (KYTPLATFORM).
 *
 * Moves SPI bytes over the USB HID bridge (device type 0) or the AX99100
 * PCIe-to-SPI bridge (any other type, default 1), offers a microsecond delay
 * and the PCIe bridge's GPIO lines. Callers serialise transfers; the library
 * takes no lock (KytZQUDrv calls it under its library lock). Messages go to
 * standard output, or to the handler that ZQ_SetMessageHandler (an
 * extension) installs.
 *
 * Environment: KYT_SIMULATOR set to anything but "" or "0" makes the next
 * opens use the virtual bridges of the plug-in libkyt_sim.so instead of
 * devices (looked for in kytzq/ beside this library, on Windows kyt_sim.dll
 * right beside it, or at KYT_SIM_PLUGIN=FILE; an
 * open fails when it cannot be used); KYT_TRACE=FILE appends every
 * transfer to that file, one line each.
 */
#ifndef KYT_PLATFORM_H
#define KYT_PLATFORM_H

#include <stdint.h>

#if defined(_WIN32) && defined(KYTPLATFORM_BUILD)
#define KYTPLATFORM_API __declspec(dllexport)
#elif defined(_WIN32)
#define KYTPLATFORM_API __declspec(dllimport)
#elif defined(KYTPLATFORM_BUILD)
#define KYTPLATFORM_API __attribute__((visibility("default")))
#else
#define KYTPLATFORM_API
#endif

#ifdef __cplusplus
extern "C" {
#endif

/** @defgroup platform The host link
 *  Device type, open and close, the SPI transfer, the delay and the PCIe
 *  bridge's GPIO lines. No function takes a lock; call them from one thread
 *  at a time (KytZQUDrv does so under its library lock).
 *  @{ */

#define ZQ_DEV_USB  0 /**< USB HID bridge */
#define ZQ_DEV_PCIE 1 /**< AX99100 PCIe bridge (default) */

/** Stores the device type used by the next UserSys_Init and by every transfer.
 * @param type 0 (ZQ_DEV_USB) or 1 (ZQ_DEV_PCIE).
 * @return 1 stored; -1 a type other than 0 and 1 (the type in force stays,
 *         since the master library pauses type x 150 us after every frame). */
KYTPLATFORM_API int32_t ZQ_SetDevType(int32_t type);

/** The device type in force.
 * @return 0 USB, otherwise PCIe (1 unless set otherwise). */
KYTPLATFORM_API int32_t ZQ_GetDevType(void);

/** Opens the link of the type in force; u32SpiClockHz is the wanted SPI clock in Hz.
 * PCIe:  1 opened, already open, or clock 0 (nothing opened);
 *       -1 no device ("Init error: invalid handle").
 * USB:   1 opened (clock ignored); 0 already open; -1 no matching device.
 * A negative result is a failure. */
KYTPLATFORM_API int32_t UserSys_Init(uint32_t u32SpiClockHz);

/** Closes the link of the type in force only; the other link stays open.
 * Nothing happens when it is not open. */
KYTPLATFORM_API void UserSys_Close(void);

/** One full-duplex transfer of u32Length bytes over the link in force:
 * pTx out, the same number of bytes into pRx.
 * PCIe:  1 done; 0 a status poll timed out (rx unchanged); -1 not open;
 *       -2 null buffer, zero length, or more than 131072 bytes (nothing sent).
 * USB:   bytes received (1024 for a full report); 0 the answer could not be
 *        read (rx unchanged); -1 not open; -2 pRx is null, or pTx is null
 *        with a non-zero length (nothing sent). USB always moves one
 *        1024-byte report: rx must hold 1024 bytes. */
KYTPLATFORM_API int32_t UserSpiDataExchange(const uint8_t *pTx, uint8_t *pRx, uint32_t u32Length);

/** Sends one report over the USB link without reading an answer, whatever the
 * device type; pRx is not used. 0 written or link not open (nothing sent); -1 write failed, or
 * pTx is null with a non-zero length (nothing sent). */
KYTPLATFORM_API int32_t UsbSpiDataWrite(const uint8_t *pTx, uint8_t *pRx, uint32_t u32Length);

/** Waits u32Us microseconds: busy wait below 1000 us, else sleeps whole
 * milliseconds (truncated). Always 1. */
KYTPLATFORM_API int32_t UserDelay(uint32_t u32Us);

/* The PCIe bridge's GPIO words (bit n = pin n) work whatever the device
 * type. Each: 1 done; 0 the control call failed; -1 the PCIe device is not open. */

/** Sets the PCIe bridge's GPIO directions, bit n = pin n (1 output).
 * @return 1 done; 0 the control call failed; -1 the PCIe device is not open. */
KYTPLATFORM_API int32_t UserSetGpioDir(uint32_t u32Dir);
/** Reads the PCIe bridge's GPIO directions into *pu32Dir, bit n = pin n.
 * @return 1 done; 0 the control call failed; -1 the PCIe device is not open. */
KYTPLATFORM_API int32_t UserGetGpioDir(uint32_t *pu32Dir);
/** Writes the PCIe bridge's GPIO output levels, bit n = pin n.
 * @return 1 done; 0 the control call failed; -1 the PCIe device is not open. */
KYTPLATFORM_API int32_t UserSetGpioData_u32(uint32_t u32Data);
/** Reads the PCIe bridge's GPIO levels into *pu32Data, bit n = pin n.
 * @return 1 done; 0 the control call failed; -1 the PCIe device is not open. */
KYTPLATFORM_API int32_t UserGetGpioData_u32(uint32_t *pu32Data);

/** Sets (nLevel != 0) or clears pin (u8Pin mod 32) by read-modify-write.
 * @return 1 done; 0 not open or a control call failed. */
KYTPLATFORM_API int32_t UserSetGpioData(uint8_t u8Pin, int32_t nLevel);

/** Reads pin (u8Pin mod 32) as 0 or 1 into *pnLevel.
 * @return 1 done; 0 failed; -1 not open. */
KYTPLATFORM_API int32_t UserGetGpioData(uint8_t u8Pin, int32_t *pnLevel);

/* Extensions */

/** One message of the library, as printf would have written it (line ends
 * included, NUL-terminated), and the pointer given with the handler. */
typedef void (*ZQ_MessageFn)(const char *pszText, void *pUser);

/** Hands every later message of this library that would go to standard
 * output to pfnHandler instead; NULL writes them there again (the default).
 * The handler runs on the thread of the call that produced the message.
 * Messages on standard error (the virtual chip's plug-in, the trace file)
 * stay there. The master library has its own (KYT_SetMessageHandler).
 * @param pfnHandler the handler, or NULL.
 * @param pUser handed to every call of the handler.
 * @return always 1. */
KYTPLATFORM_API int32_t ZQ_SetMessageHandler(ZQ_MessageFn pfnHandler, void *pUser);

/** @} */

#ifdef __cplusplus
}
#endif

#endif /* KYT_PLATFORM_H */
