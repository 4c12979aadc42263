/**
 * @file
 * KytUsrDriver.h - the KYT-ZQ master driver library (KytZQUDrv).
 *
 * Everything the host asks of the chip travels in one fixed-size SPI frame:
 * a 24-byte header, a payload of g_u32SpiDataSize bytes, a check word and a
 * tail marker. All multi-byte fields are little-endian.
 *
 * Result convention of the KYT_* functions (32-bit signed unless noted):
 *    1  success
 *    0  transport failure (no matching reply, code echo mismatch, refused)
 *   -1  the chip set an error bit (u8ErrorStatus & 0xF8) or bad-frame limit
 *   -2  asynchronous completion not seen in time, or exchange refused
 *   -3  reply data copied but no size output was given
 *  A "checked-exchange result" is 1, 0 or -1 after up to the stated number
 *  of attempts; a "completed-command result" adds -2 when the chip's
 *  completion was not seen within the stated number of 1 ms polls.
 *  A pointer that a function needs and is NULL is refused with -1 (0 where
 *  the result is unsigned) and nothing is sent; pointers marked "may be
 *  NULL" are optional.
 *  A transfer that fails at the bridge counts as a bad frame; after ten bad
 *  frames in a row every call ends at once with its failure result until
 *  the library is initialised again (KYT_InitLibrary, KYT_InitCmdPack).
 *  All messages go to standard output, or to the handler that
 *  KYT_SetMessageHandler (an extension) installs.
 *
 * Threads: every function that talks to the chip holds the library lock, a
 * process-wide recursive mutex, for its whole exchange including its waits;
 * any thread may call, and calls from several threads run one after
 * another. Each family below says where it differs.
 */
#ifndef KYT_USR_DRIVER_H
#define KYT_USR_DRIVER_H

#include <stdint.h>

#if defined(_WIN32) && defined(KYT_ZQUDRV_BUILD)
#define KYT_API __declspec(dllexport)
#elif defined(_WIN32) && !defined(KYT_ZQUDRV_STATIC)
#define KYT_API __declspec(dllimport) /* the g_ data need it */
#elif defined(KYT_ZQUDRV_BUILD)
#define KYT_API __attribute__((visibility("default")))
#else
#define KYT_API
#endif

#ifdef __cplusplus
extern "C" {
#endif

/** @defgroup frames Frame geometry, status bits and frame headers
 *  @{ */

#define SPI_PACK_SYNC       0xA1A2A3A4u /**< header bytes 0-3 of both frames */
#define SPI_PACK_TAIL       0x56575859u /**< tail marker of both frames */
#define SPI_CRC_NONE        0x12345678u /**< check word while CRC-32 is off */
#define SPI_CRC_NOT_READY   0x87654321u /**< chip had not prepared the reply */

#define SPI_HEAD_SIZE       24u         /**< header bytes before the payload */
#define SPI_PACK_OVERHEAD   32u         /**< header + check word + tail */
#define SPI_FRAME_BUF_SIZE  1440u       /**< size of each static frame buffer */
#define SPI_DATA_SIZE_MAX   1408u       /**< largest usable data size */
#define SPI_DATA_SIZE_DEF   992u        /**< initial data size */

#define SPI_CRC_TYPE_CRC32  3u          /**< g_u8CrcType / u8Status bits 0-1 */

/* u8ErrorStatus bits of the return frame */
#define KYT_ERR_LINK        0x01u /**< Ethernet link present */
#define KYT_ERR_ASYNC_CMD   0x08u
#define KYT_ERR_SPI         0x10u
#define KYT_ERR_FIFO        0x20u
#define KYT_ERR_CRC         0x40u
#define KYT_ERR_CMD         0x80u
#define KYT_ERR_MASK        0xF8u /**< any of these fails the command */

/* u8Status bits of the return frame */
#define KYT_STS_CRC_TYPE    0x03u
#define KYT_STS_DC_STABLE   0x04u
#define KYT_STS_WIRE        0x08u
#define KYT_STS_NET_UP      0x10u
#define KYT_STS_NO_EVAL     0x20u /**< advanced FIFO exchange: reply not evaluated */
#define KYT_STS_SLV_ALIVE   0x40u
#define KYT_STS_BUSY        0x80u /**< asynchronous command still running */

#pragma pack(push, 1)

/** Command frame header (24 bytes); the payload follows it. */
typedef struct {
    uint32_t u32Sync;
    uint8_t  u8Data0;
    uint8_t  u8Data1;
    uint8_t  u8Data2;
    uint8_t  u8Data3;
    uint16_t u16Reserve;
    uint8_t  u8Ctrl;
    uint8_t  u8Idx;
    uint8_t  u8Cmd;
    uint8_t  u8Param;
    uint16_t u16Size;
    uint8_t  au8Reserved[8];
} SPI_CMD_PACK;

/** Return frame header (24 bytes); the payload follows it. */
typedef struct {
    uint32_t u32Sync;
    uint8_t  u8CrcErrCnt;
    uint8_t  u8WkcErrCnt;
    uint8_t  u8TxFifoCnt;
    uint8_t  u8RxFifoCnt;
    uint8_t  u8EcState;
    uint8_t  u8ErrorStatus;
    uint8_t  u8Status;
    uint8_t  u8Idx;
    uint8_t  u8Cmd;
    uint8_t  u8Return;
    uint16_t u16Size;
    uint8_t  au8Reserved[8];
} SPI_RET_PACK;

/** One PDO mapping entry: the CoE mapping value (bits 0-7 bit length, 8-15
 * subindex, 16-31 object index) as its little-endian bytes, so generated
 * code can write it as {bit length, subindex, index}. */
typedef struct {
    uint8_t  u8BitLen;
    uint8_t  u8SubIdx;
    uint16_t u16Index;
} pdo_entry_t;

/**
 * PDO configuration record of one slave and one direction (1100 bytes).
 * The entries of PDO j start at EntryCnt[0] + ... + EntryCnt[j-1].
 */
typedef struct pdo_config_t {
    uint32_t VendorId;
    uint32_t ProductId;
    uint8_t  SlvIdx;       /**< slave position, 0-based */
    uint8_t  PDOCnt;       /**< PDOs assigned, 0-16 */
    uint16_t SmaIdx;       /**< 0x1C12 outputs, 0x1C13 inputs */
    uint16_t MapIdx[16];
    uint16_t EntryCnt[16];
    pdo_entry_t Entry[256];
} pdo_config_t;
typedef pdo_config_t PDO_CONFIG_HEAD;

#pragma pack(pop)

/** The 32-bit mapping value of an entry, and back. */
static inline uint32_t KYT_PdoEntryValue(pdo_entry_t e)
{
    return (uint32_t)e.u8BitLen | (uint32_t)e.u8SubIdx << 8 | (uint32_t)e.u16Index << 16;
}
static inline pdo_entry_t KYT_PdoEntryOf(uint32_t u32Value)
{
    pdo_entry_t e;
    e.u8BitLen = (uint8_t)(u32Value & 0xFFu);
    e.u8SubIdx = (uint8_t)((u32Value >> 8) & 0xFFu);
    e.u16Index = (uint16_t)(u32Value >> 16);
    return e;
}

#ifdef __cplusplus
static_assert(sizeof(pdo_entry_t) == 4, "a mapping entry is 4 bytes");
static_assert(sizeof(pdo_config_t) == 1100, "pdo_config_t is 1100 bytes");
static_assert(sizeof(SPI_CMD_PACK) == 24 && sizeof(SPI_RET_PACK) == 24, "24-byte headers");
#else
_Static_assert(sizeof(pdo_config_t) == 1100, "pdo_config_t is 1100 bytes");
_Static_assert(sizeof(SPI_CMD_PACK) == 24 && sizeof(SPI_RET_PACK) == 24, "24-byte headers");
#endif

/** Addresses inside one frame buffer. */
typedef struct {
    uint8_t *pHead; /**< frame start */
    uint8_t *pData; /**< payload: pHead + 24 */
    uint8_t *pCrc;  /**< check word: pHead + 24 + data size */
    uint8_t *pTail; /**< tail marker: pHead + 28 + data size */
} SPI_PACK_DESC;

/** @} */

/** @defgroup cmdcodes Command codes
 *  @{ */

#define KYT_CMD_INFO              0x00u
#define KYT_CMD_ECAT_INIT         0x01u
#define KYT_CMD_ECAT_CONFIG       0x02u
#define KYT_CMD_ECAT_INIT_DC_OP   0x03u
#define KYT_CMD_PDO_FIFO          0x05u
#define KYT_CMD_PDO_DATA          0x06u
#define KYT_CMD_PDO_CONFIG_SET    0x07u
#define KYT_CMD_PDO_CONFIG_REQ    0x08u
#define KYT_CMD_PDO_CONFIG_GET    0x09u
#define KYT_CMD_SDO_REQ           0x0Au
#define KYT_CMD_SDO_GET           0x0Bu
#define KYT_CMD_STATE_SET         0x0Cu
#define KYT_CMD_STATE_GET         0x0Du
#define KYT_CMD_CYCLE_TIME        0x0Eu
#define KYT_CMD_SLAVE_INFO        0x0Fu
#define KYT_CMD_SLAVE_COUNT       0x10u
#define KYT_CMD_FIFO_CONFIG       0x11u
#define KYT_CMD_FIFO_ENABLE       0x12u
#define KYT_CMD_FIFO_PDO_SIZE     0x13u
#define KYT_CMD_SPI_SIZE_GET      0x14u
#define KYT_CMD_SPI_SIZE_SET      0x17u
#define KYT_CMD_CRC_TYPE          0x19u
#define KYT_CMD_DRV402_CONFIG     0x1Au
#define KYT_CMD_DRV402_STATE_SET  0x1Bu
#define KYT_CMD_DRV402_STATE_GET  0x1Cu
#define KYT_CMD_DRV402_ENABLE     0x1Du
#define KYT_CMD_GPIO_CONFIG       0x1Fu
#define KYT_CMD_GPIO_DATA         0x20u
#define KYT_CMD_ENC               0x21u
#define KYT_CMD_DAC               0x22u
#define KYT_CMD_ADC               0x23u
#define KYT_CMD_EEPROM_REQ        0x26u
#define KYT_CMD_EEPROM_GET        0x27u
#define KYT_CMD_PHY_RESET         0x28u
#define KYT_CMD_LOG_TIME          0x2Du
#define KYT_CMD_ECAT_DCSYNC       0x32u
#define KYT_CMD_FIFO_CLEAR        0x33u
#define KYT_CMD_TX_FIFO_CNT_SET   0x34u
#define KYT_CMD_TX_FIFO_CNT_GET   0x35u
#define KYT_CMD_RX_FIFO_CNT_SET   0x36u
#define KYT_CMD_RX_FIFO_CNT_GET   0x37u
#define KYT_CMD_FW_VERSION        0x38u
#define KYT_CMD_STATE_UPDATE      0x39u
#define KYT_CMD_ECAT_INT_SET      0x3Au
#define KYT_CMD_ECAT_INT_GET      0x3Bu
#define KYT_CMD_RTA_INIT          0x3Cu
#define KYT_CMD_RTA_CLOSE         0x3Du
#define KYT_CMD_RTA_RULE          0x3Eu
#define KYT_CMD_RTA_BUF_SET       0x3Fu
#define KYT_CMD_RTA_ENABLE        0x40u
#define KYT_CMD_RTA_GET           0x41u
#define KYT_CMD_FIFO_INIT         0x42u
#define KYT_CMD_CONFIG_SM         0x47u
#define KYT_CMD_CONFIG_FMMU       0x48u
#define KYT_CMD_CONFIG_MAP        0x49u
#define KYT_CMD_SPECIAL           0x4Bu
#define KYT_CMD_OD_LIST           0x4Du
#define KYT_CMD_OD_FIELD          0x4Eu
#define KYT_CMD_MDIO              0x51u
#define KYT_CMD_DIRECT_ASSIGN     0x52u
#define KYT_CMD_RESET             0x7Fu
#define KYT_CMD_EMAC_INIT         0x80u
#define KYT_CMD_WKC_ERR_MAX_GET   0x83u
#define KYT_CMD_WKC_ERR_MAX_SET   0x84u
#define KYT_CMD_DATAGRAM_REQ      0x89u
#define KYT_CMD_DATAGRAM_GET      0x8Au
#define KYT_CMD_FOE_REQ           0x8Bu
#define KYT_CMD_FOE_GET           0x8Cu
#define KYT_CMD_LRW_ENABLE        0x8Eu

/** @} */

/** @defgroup data Exported data
 *  @{ */

extern KYT_API SPI_PACK_DESC g_SpiCmd;   /**< command frame */
extern KYT_API SPI_PACK_DESC g_SpiRet;   /**< return frame */
extern KYT_API SPI_PACK_DESC g_SpiCmdBK; /**< command backup frame (caller's) */
extern KYT_API SPI_PACK_DESC g_SpiRetBK; /**< return backup frame (caller's) */
extern KYT_API uint32_t g_u32SpiDataSize; /**< payload bytes, initially 992 */
extern KYT_API uint32_t g_u32SpiPackSize; /**< data size + 32, initially 1024 */

/** @} */

/** @defgroup exchange Frame exchange and universal command
 *  The building blocks the other functions are made of: one frame out and in,
 *  the chip's busy state, and any command by its code. Each takes the
 *  library lock for the whole call.
 *  @{ */

/** One frame out (g_SpiCmd), one frame in (g_SpiRet), without retry.
 * @param pu8Idx receives the reply's u8Idx echo (may be NULL).
 * @param pu8Cmd receives the reply's u8Cmd echo (may be NULL).
 * @return 1 good reply; 0 bad check word or failed transfer; -1 the
 *         bad-frame limit was reached now; -2 refused (the limit was reached
 *         before). */
KYT_API int32_t SpiDataExchange(uint8_t *pu8Idx, uint8_t *pu8Cmd);

/** Status poll: is an asynchronous command still running in the chip?
 * @return 1 busy; 0 not busy (also once after 1000 busy answers in a row);
 *         -1 the poll failed. */
KYT_API int32_t KYT_IsAsyncBusy(void);

/** Waits for the chip's asynchronous command to complete.
 * @param n the most polls, 1 ms apart.
 * @return 1 completed; 0 still busy after n polls, n <= 0, or the bad-frame
 *         limit was reached. */
KYT_API int32_t KYT_WaitAsyncDone(int32_t n);

/** Clears the chip's busy state (KYT_CMD_SPECIAL with parameter 1), for a
 * chip left busy by a command the host gave up on.
 * @return checked-exchange result. */
KYT_API int32_t KYT_ForceClearAsyncBusy(void);

/** Any command by its code and header bytes.
 * Without pData the chip's completion is awaited; with pData the reply
 * payload (at most one data size, g_u32SpiDataSize bytes) is copied there
 * and its length stored in *pu16Size. Outputs are written only when the
 * result is above 0. Every pointer may be NULL.
 * @param u8Cmd command code (KYT_CMD_*).
 * @param u8Param the header byte u8Param.
 * @param u8Data0 the header byte u8Data0.
 * @param u8Data1 the header byte u8Data1.
 * @param u8Data2 the header byte u8Data2.
 * @param u8Data3 the header's argument bytes.
 * @param pu8Return receives the reply's u8Return.
 * @param pu8Status receives the reply's u8Status (KYT_STS_* bits).
 * @param pu8ErrorStatus receives the reply's u8ErrorStatus (KYT_ERR_* bits).
 * @param pu16Size receives the reply payload's length in bytes.
 * @param pData receives the reply payload; must hold one data size.
 * Payload bytes to send are written into the command payload
 * (KYT_GetRxPdoBuf) before the call; u16Size still goes out as 0.
 * @return 1 done; 0 no matching reply (1000 attempts); -1 an error bit or
 *         the bad-frame limit; -2 completion not seen (without pData); -3
 *         data copied but pu16Size is NULL. */
KYT_API int32_t KytUniversalCmd(uint8_t u8Cmd, uint8_t u8Param, uint8_t u8Data0,
                                uint8_t u8Data1, uint8_t u8Data2, uint8_t u8Data3,
                                uint8_t *pu8Return, uint8_t *pu8Status,
                                uint8_t *pu8ErrorStatus, uint16_t *pu16Size,
                                uint8_t *pData);

/** Prints the header fields of the command frame, one a line. No transfer.
 * @return always 0. */
KYT_API int32_t KYT_ShowCmdField(void);
/** Prints the header fields of the return frame, one a line. No transfer.
 * @return always 0. */
KYT_API int32_t KYT_ShowReturnField(void);

/** @} */

/** @defgroup init Library initialisation and device status
 *  Start the library on an open link (UserSys_Init), size the frames, read
 *  the chip's status. Each function that talks to the chip takes the library
 *  lock for the whole call; KYT_GetRetStatus, KYT_GetRetErrStatus, the
 *  KYT_Get*Buf addresses and KYT_CloseLibrary take none.
 *  @{ */

/** Starts the library on the link UserSys_Init opened: prepares the frame
 * buffers and the library lock; on PCIe with pu16DataSize given, sets the
 * chip's data size and stores the size the chip reports; switches both sides
 * to CRC-32 check words when asked; reads the firmware version and checks
 * link and wire, waiting up to 10 s while the chip is busy.
 * @param pu16DataSize in: the data size wanted in bytes (at most 1408); out:
 *        the size the chip runs. PCIe only; NULL keeps the size in force.
 * @param u8CrcType 3 (SPI_CRC_TYPE_CRC32) switches to CRC-32; anything else
 *        keeps the fixed check word.
 * @return the firmware version byte on success; 0 failure (the lock is
 *         deleted again); 0xFF no Ethernet link (the library stays usable). */
KYT_API uint8_t KYT_InitLibrary(uint16_t *pu16DataSize, uint8_t u8CrcType);

/** Zeroes both frames, rebuilds the frame descriptors for u16DataSize bytes
 * of payload (the globals g_u32SpiDataSize and g_u32SpiPackSize are not
 * changed), and resets the bad-frame counter and the frame index.
 * @return 1 done; 0 u16DataSize above 1408 (nothing changed). */
KYT_API uint8_t KYT_InitCmdPack(uint16_t u16DataSize);

/** Deletes the library lock; buffers and geometry stay. Call it last, after
 * the network is down and no other thread uses the library. */
KYT_API void KYT_CloseLibrary(void);

/** Reads the chip's firmware version.
 * @param pu8Ver receives the version byte (always written).
 * @param pu32Ver receives the 32-bit version word when the reply carries 4
 *        bytes or more, else 0 (may be NULL).
 * @param pu8Id receives the 16-byte chip identifier, 0 past the reply's
 *        length; must hold 16 bytes (may be NULL).
 * @return checked-exchange result (1000 attempts). */
KYT_API int32_t KYT_GetFirmwareVer(uint8_t *pu8Ver, uint32_t *pu32Ver, uint8_t *pu8Id);

/** Measures the chip's pack size from its byte stream (single-byte
 * transfers; PCIe only) and leaves the stream aligned to a frame start.
 * @return the pack size in bytes; 0 none found (or larger than 1440). */
KYT_API uint32_t KytSpiPackSizeCal(void);

/** Changes the chip's data size only (the host keeps its own).
 * @param u16DataSize the new payload size in bytes, at most 1408.
 * @return 1 sent; 0 the pack size was not measured (KytSpiPackSizeCal);
 *         -1 u16DataSize above 1408 (nothing sent). */
KYT_API int32_t KYT_SetSpiDataSize1(uint16_t u16DataSize);

/** Changes the data size on chip and host; check words are off afterwards.
 * @param u16DataSize the new payload size in bytes, at most 1408.
 * @return 1 done (or the chip already ran that size); 0 the pack size was
 *         not measured; -1 u16DataSize above 1408 (nothing sent). */
KYT_API int32_t KYT_SetSpiDataSize(uint16_t u16DataSize);

/** Reads the chip's data size.
 * @param pu16DataSize receives the payload size in bytes.
 * @return 1 read; 0 failed. */
KYT_API int32_t KYT_GetSpiDataSize(uint16_t *pu16DataSize);

/** Status poll; each output may be NULL.
 * @param pu8Status receives u8Status (KYT_STS_* bits).
 * @param pu8RxFifoCnt receives the chip's receive-FIFO fill count (images).
 * @param pu8CrcErrCnt receives the chip's CRC error counter.
 * @param pu8WkcErrCnt receives the chip's working-counter error counter.
 * @return 1 read; 0 failed. */
KYT_API int32_t KYT_InfoUpdate(uint8_t *pu8Status, uint8_t *pu8RxFifoCnt, uint8_t *pu8CrcErrCnt,
                               uint8_t *pu8WkcErrCnt);

/** Are the slaves alive (u8Status bits 4 and 6)? A status poll.
 * @param u8Unused ignored.
 * @param pu8RxFifoCnt receives the receive-FIFO count in images (may be NULL).
 * @param pu8CrcErrCnt receives the chip's CRC error counter (may be NULL).
 * @param pu8WkcErrCnt receives the chip's working-counter error counter (may be NULL).
 * @return 1 alive; 0 not alive; -1 the poll failed. */
KYT_API int32_t KYT_IsSlaveAlive(uint8_t u8Unused, uint8_t *pu8RxFifoCnt, uint8_t *pu8CrcErrCnt,
                                 uint8_t *pu8WkcErrCnt);

/** Are the distributed clocks stable (u8Status bit 2)? A status poll.
 * @return 1 stable; 0 not stable or the poll failed. */
KYT_API int32_t KYT_CheckDCStable(void);

/** Reads the Ethernet link flag.
 * @param pu32Link receives 1 link present, 0 no link.
 * @return 1 read; 0 failed. */
KYT_API int32_t KYT_GetNetLinkPin(uint32_t *pu32Link);

/** u8Status of the last reply, without a transfer or lock.
 * @return always 1. */
KYT_API int32_t KYT_GetRetStatus(uint8_t *pu8Status);
/** u8ErrorStatus of the last reply, without a transfer or lock.
 * @return always 1. */
KYT_API int32_t KYT_GetRetErrStatus(uint8_t *pu8ErrorStatus);

/** Address of the command frame (g_SpiCmd.pHead). No lock. */
KYT_API uint8_t *KYT_GetSpiTxBuf(void);
/** Address of the return frame (g_SpiRet.pHead). No lock. */
KYT_API uint8_t *KYT_GetSpiRxBuf(void);
/** Address of the command payload: the output process data (RxPDO). No lock. */
KYT_API uint8_t *KYT_GetRxPdoBuf(void);
/** Address of the return payload: the input process data (TxPDO). No lock. */
KYT_API uint8_t *KYT_GetTxPdoBuf(void);

/** Resets the chip through bridge GPIO lines 0 and 1 (about 1.3 s), with
 * the configuration pin (line 0) high, which selects normal start. PCIe only.
 * @return 1 line 0 reads high afterwards (the chip reports firmware-upgrade
 *         mode); 0 low (normal mode); -1 the read failed. */
KYT_API int32_t KYT_HwReset(void);

/** Reset command; the chip restarts without answering.
 * @return always 1. */
KYT_API int32_t KYT_Reset(void);

/** Skips the chip's network initialisation.
 * @return checked-exchange result (100 attempts). */
KYT_API int32_t KYT_SkipNetInit(void);
/** Resets the chip's Ethernet PHY.
 * @return checked-exchange result (100 attempts). */
KYT_API int32_t KYT_ResetPhy(void);
/** Initialises the chip's Ethernet MAC by hand.
 * @return checked-exchange result (100 attempts). */
KYT_API int32_t KYT_ManualEmacInit(void);

/** Reads the chip's 32-bit log time (at most 4 reply bytes) and prints
 * "nret = ..., Len = ..., Data = ...".
 * @param u8Param the header byte u8Param.
 * @param u8Data0 the header byte u8Data0.
 * @param u8Data1 the command's header bytes.
 * @return the log time; 0 when the command failed. */
KYT_API uint32_t KYT_GetLogTime(uint8_t u8Param, uint8_t u8Data0, uint8_t u8Data1);

/** @} */

/** @defgroup fifo FIFO configuration and cyclic process data
 *  The cyclic exchange: one image out and one in per call, directly or
 *  through the chip's FIFOs. Each function takes the library lock for the
 *  whole call, so a cyclic thread may run beside a user interface.
 *  @{ */

/** Sets the depth of the chip's transmit FIFO.
 * @param u8Depth images the FIFO holds.
 * @return checked-exchange result. */
KYT_API int32_t KYT_SetTxFIFOCnt(uint8_t u8Depth);
/** Sets the depth of the chip's receive FIFO.
 * @param u8Depth images the FIFO holds.
 * @return checked-exchange result. */
KYT_API int32_t KYT_SetRxFIFOCnt(uint8_t u8Depth);
/** Reads the depth of the chip's transmit FIFO.
 * @param pu8Depth receives the reply's u8Return (images), whatever the result.
 * @return checked-exchange result. */
KYT_API int32_t KYT_GetTxFIFOCnt(uint8_t *pu8Depth);
/** Reads the depth of the chip's receive FIFO.
 * @param pu8Depth receives the reply's u8Return (images), whatever the result.
 * @return checked-exchange result. */
KYT_API int32_t KYT_GetRxFIFOCnt(uint8_t *pu8Depth);

/** Switches the FIFO exchange on (1) or off (0).
 * @return completed-command result. */
KYT_API int32_t KYT_EnableFIFO(uint8_t u8Enable);
/** Empties the chip's FIFOs; the selector goes to the chip as it is (the
 * workbench passes 0).
 * @return completed-command result. */
KYT_API int32_t KYT_ClearFIFO(uint8_t u8Selector);
/** Configures the FIFOs; the three values go to the chip unchanged.
 * @return completed-command result. */
KYT_API int32_t KYT_ConfigFIFO(uint8_t u8A, uint8_t u8B, uint8_t u8C);
/** Initialises the FIFOs with the depths set before.
 * @return completed-command result. */
KYT_API int32_t KYT_InitFIFO(void);

/** Bytes of one output image (RxPDO, master to slaves).
 * @return the size in bytes; 0 on failure. */
KYT_API uint16_t KYT_FifoRxPdoSizeGet(void);
/** Bytes of one input image (TxPDO, slaves to master).
 * @return the size in bytes; 0 on failure. */
KYT_API uint16_t KYT_FifoTxPdoSizeGet(void);

/** Direct exchange of one image: the outputs out, the input image in. The
 * reply answers the frame before, so the first exchange after another
 * command brings no inputs.
 * @param u8Data0 the header byte the chip receives with the image (0).
 * @param pOutputs the output image, *pu16Size bytes (at most one payload).
 * @param pInputs receives the input image; must hold one payload.
 * @param pu16Size in: output bytes; out: input bytes delivered.
 * @return 6 success; 0 failure or outputs larger than one payload. */
KYT_API uint8_t KYT_EcatPdoDataExchange(uint8_t u8Data0, uint8_t *pOutputs, uint8_t *pInputs,
                                        uint16_t *pu16Size);

/** Is the receive FIFO nearly full, from the last reply (no transfer)?
 * @param u8Depth the FIFO's depth in images.
 * @return 1 when the last reply's receive-FIFO count is >= u8Depth - 2, else 0. */
KYT_API int32_t KYT_EcatPdoFifoIsFull(uint8_t u8Depth);

/** FIFO exchange of one image.
 * @param u8Depth the FIFO's depth in images; nothing is sent while it is full.
 * @param pOutputs the output image, u16Size bytes.
 * @param pInputs receives an input image; must hold one payload.
 * @param u16Size bytes of the output image, at most one payload.
 * @param pu8RxFifoCnt receives the receive-FIFO count in images (may be NULL).
 * @param pu8CrcErrCnt receives the chip's CRC error counter (may be NULL).
 * @param pu8WkcErrCnt receives the chip's working-counter error counter (may be NULL).
 * @return >0 input bytes delivered; 0 no data; -1 transfer failed or outputs
 *         larger than one payload; -2 FIFO full (nothing sent); -3 reply to
 *         another command; -4 input flagged with size 0; -6 no input and no
 *         no-data flag. */
KYT_API int32_t KYT_EcatPdoFifoDataExchange(uint8_t u8Depth, uint8_t *pOutputs, uint8_t *pInputs,
                                            uint16_t u16Size, uint8_t *pu8RxFifoCnt,
                                            uint8_t *pu8CrcErrCnt, uint8_t *pu8WkcErrCnt);

/** Advanced FIFO exchange of u8Count images of u16Unit bytes each.
 * @param u8Flags control flags sent to the chip.
 * @param u8Count images in pOutputs.
 * @param pOutputs u8Count output images one after another.
 * @param pInputs receives input images; must hold one payload.
 * @param u16Unit bytes of one image; u8Count x u16Unit at most one payload.
 * @param pu8FillCnt receives the FIFO fill count in images (may be NULL).
 * @param pu8CrcErrCnt receives the chip's CRC error counter (may be NULL).
 * @param pu8WkcErrCnt receives the chip's working-counter error counter (may be NULL).
 * @param pu8Alive receives the slaves-alive flag (may be NULL).
 * @return -1 transfer failed or images larger than one payload; 0 reply not
 *         evaluated; 4 no input data; 5 input data delivered; 6 or 7 the same
 *         with the push acknowledged. */
KYT_API int32_t KYT_EcatPdoFifoDataExchangeAdv(uint8_t u8Flags, uint8_t u8Count, uint8_t *pOutputs,
                                               uint8_t *pInputs, uint16_t u16Unit, uint8_t *pu8FillCnt,
                                               uint8_t *pu8CrcErrCnt, uint8_t *pu8WkcErrCnt,
                                               uint8_t *pu8Alive);

/** @} */

/** @defgroup network Network bring-up and state control
 *  Start the EtherCAT network, count and identify the slaves, move them
 *  through their AL states. Each function holds the library lock per
 *  command; KYT_EcatStateUpdate, KYT_EcatStateGet(All) and KYT_StateCheck
 *  release it between their steps and during their sleeps, so a cyclic
 *  thread runs in between. KYT_SetEcatInitMode writes one byte without it.
 *  @{ */

#define KYT_ALL_SLAVES   0xFFu /**< slave number meaning every slave */
#define KYT_AL_INIT      0x01u /**< AL state INIT */
#define KYT_AL_PREOP     0x02u /**< AL state PREOP */
#define KYT_AL_BOOTSTRAP 0x03u /**< AL state BOOT */
#define KYT_AL_SAFEOP    0x04u /**< AL state SAFEOP */
#define KYT_AL_OP        0x08u /**< AL state OP */
#define KYT_AL_ERROR     0x10u /**< error flag ORed into a reported state */

/** Starts the network with a DC record for all slaves.
 * @param u16DcActivation DC activation word, passed through (0x0300 cyclic
 *        SYNC0 as the workbench's "DC Active" sends it, 0 without DC).
 * @param u32CycleTimeNs cycle time in ns.
 * @param nMasterShift non-zero master shift, 0 bus shift.
 * @return completed-command result (10000 polls). */
KYT_API int32_t KYT_EcatInit(uint16_t u16DcActivation, uint32_t u32CycleTimeNs, int32_t nMasterShift);

/** Sets the parameter of the next KYT_EcatInit (default 0x31; 0x30 when the
 * caller assigns the process-data sizes itself with KYT_DirectAssign). No
 * transfer, no lock.
 * @return the mode. */
KYT_API uint8_t KYT_SetEcatInitMode(uint8_t u8Mode);

/** Asks the chip to take over the cycle time (payload 0xFF bytes).
 * @return single-exchange result: 1 good reply, 0 bad reply, -1 / -2 the
 *         bad-frame limit. */
KYT_API int32_t KYT_EcatSetCycTime(void);

/** DC sync of one slave.
 * @param u8Slave slave position, 0-based.
 * @param u16DcActivation DC activation word, passed through.
 * @param u32CycleTimeNs cycle time in ns.
 * @return completed-command result (10000 polls). */
KYT_API int32_t KYT_EcatSetDCSync(uint8_t u8Slave, uint16_t u16DcActivation, uint32_t u32CycleTimeNs);

/** Reconfigures the network after a PDO configuration (the chip scans the
 * process image again).
 * @return completed-command result (10000 polls). */
KYT_API int32_t KYT_EcatReconfig(void);

/** Number of slaves the chip found.
 * @return the count; 0xFF on failure. */
KYT_API uint8_t KYT_EcatSlvCntGet(void);

/** Requests an AL state; the chip carries it out in the background.
 * @param u8Slave slave position, or KYT_ALL_SLAVES.
 * @param u8State KYT_AL_INIT, _PREOP, _BOOTSTRAP, _SAFEOP or _OP.
 * @return completed-command result (1000000 polls). */
KYT_API int32_t KYT_EcatStateSet(uint8_t u8Slave, uint8_t u8State);

/** Waits (100 ms polls, at most 60 s) while the chip is busy, then has it
 * read every slave's state again.
 * @return completed-command result; -2 also when still busy after 60 s. */
KYT_API int32_t KYT_EcatStateUpdate(void);

/** AL state of a slave, after a state refresh (KYT_EcatStateUpdate).
 * @param u8Slave slave position, or KYT_ALL_SLAVES for the network's state.
 * @param pu8State receives the state (KYT_AL_*, with KYT_AL_ERROR set on error).
 * @return 1 read; 0 failed. */
KYT_API int32_t KYT_EcatStateGet(uint8_t u8Slave, uint8_t *pu8State);

/** AL states of slaves 0 .. u16Count-1 into pu8States[0 .. u16Count-1], after
 * one state refresh (KYT_EcatStateGet refreshes for every slave).
 * @return 1 all read; 0 a read failed (states before it are filled in) or
 *         pu8States is NULL or u16Count is 0 or above 255 (nothing sent);
 *         -2 the refresh stayed busy for 60 s (nothing read). */
KYT_API int32_t KYT_EcatStateGetAll(uint8_t *pu8States, uint16_t u16Count);

/** Requests the state until it is reached: max(nBudget, 30) / 10 attempts,
 * each a state refresh of at least 100 ms, a read and, while not reached, a
 * new request.
 * @param u8Slave slave position, or KYT_ALL_SLAVES.
 * @param u8State the state wanted (KYT_AL_*).
 * @param nBudget time budget; 1000 gives 100 attempts, about 10 s.
 * @return 1 reached; 0 not reached within the budget; -2 a request failed. */
KYT_API int32_t KYT_StateCheck(uint8_t u8Slave, uint8_t u8State, int32_t nBudget);

/** One piece of information about a slave.
 * @param u8Slave slave position.
 * @param u8Code 0 vendor id, 1 product code, 2 revision, 3 name (text),
 *        7 AL status code, 8 output and 9 input process-data bytes,
 *        40 mailbox protocols (bit 2 CoE); other codes belong to the chip.
 * @param pData receives the reply bytes; must hold the longest reply asked
 *        for (at most one payload).
 * @return reply bytes copied; 0 on failure. */
KYT_API int32_t KYT_SlaveInfoGet(uint8_t u8Slave, uint8_t u8Code, uint8_t *pData);

/** Sets the chip's EtherCAT interrupt enables; the values go to the chip as
 * they are, of u8Mode only bits 0-1.
 * @return checked-exchange result (10000 attempts). */
KYT_API int32_t KYT_SetEcatIntEnable(uint32_t u32Mask, uint8_t u8ValueA, uint8_t u8ValueB, uint8_t u8Mode);

/** Reads the chip's EtherCAT interrupt enables. pu32Mask, pu8ValueA and
 * pu8ValueB are written only with a 6-byte reply; pu8Mode may be NULL.
 * @return reply length (6 when mask, A and B were stored); 0 on failure. */
KYT_API int32_t KYT_GetEcatIntEnable(uint32_t *pu32Mask, uint8_t *pu8ValueA, uint8_t *pu8ValueB,
                                     uint8_t *pu8Mode);

/** Sets the working-counter error limit of the chip.
 * @param u8Limit errors tolerated.
 * @return completed-command result (1000 polls). */
KYT_API int32_t KYT_EcatWkcErrorMaxSet(uint8_t u8Limit);
/** Reads the working-counter error limit of the chip.
 * @param pu8Limit receives the limit (may be NULL).
 * @return completed-command result (1000 polls). */
KYT_API int32_t KYT_EcatWkcErrorMaxGet(uint8_t *pu8Limit);

/** Direct process-data sizes and assignment of a slave without CoE PDO
 * objects: three checked exchanges (output size, input size, assignment).
 * @param u8Slave slave position.
 * @param u8Value the assignment value (the workbench passes 1).
 * @param u16OutputBits output process data in bits.
 * @param u16InputBits input process data in bits.
 * @return the checked-exchange result of the last step reached (1000 attempts). */
KYT_API int32_t KYT_DirectAssign(uint8_t u8Slave, uint8_t u8Value, uint16_t u16OutputBits,
                                 uint16_t u16InputBits);

/** Switches logical read-write datagrams (LRW) on (non-zero) or off.
 * @return checked-exchange result (1000 attempts). */
KYT_API int32_t KYT_EnableLRW(uint8_t u8Enable);

/** @} */

/** @defgroup pdo PDO configuration
 *  Give slaves other PDO sets: as CoE SDO writes (KYT_EcatSdoSetPdoConfig),
 *  or as records the chip keeps, and the sync managers, FMMUs and process
 *  image behind them. Each function takes the library lock per command.
 *  @{ */

/** Downloads one record's PDO assignment and mapping to its slave through
 * SDO writes of the assignment and mapping objects (the slave in PREOP).
 * @param pConfig the record; its SlvIdx names the slave.
 * @return 1 done; -2 clearing a mapping count failed; -1 any other write
 *         failed, or the record claims more than 16 PDOs / 256 entries
 *         (nothing sent). */
KYT_API int32_t KYT_EcatSdoSetPdoConfig(pdo_config_t *pConfig);

/** Hands a record to the chip (its SlvIdx becomes u8Slave).
 * @param u8Slave slave position.
 * @param pConfig the 1100-byte record.
 * @return completed-command result; -1 also when the data size is below 1100
 *         (nothing sent). */
KYT_API int32_t KYT_EcatPdoConfigSet(uint8_t u8Slave, pdo_config_t *pConfig);

/** Asks the chip for its record of a slave and direction.
 * @param u8Slave slave position.
 * @param u16SmaIdx 0x1C12 outputs, 0x1C13 inputs.
 * @return completed-command result. */
KYT_API int32_t KYT_EcatPdoConfigReq(uint8_t u8Slave, uint16_t u16SmaIdx);

/** Reads the record KYT_EcatPdoConfigReq prepared.
 * @param pBuffer receives the record; must hold 1100 bytes.
 * @return checked-exchange result. */
KYT_API int32_t KYT_EcatPdoConfigGet(uint8_t *pBuffer);

/** Requests and reads a record (KYT_EcatPdoConfigReq, KYT_EcatPdoConfigGet).
 * @return 1 read; 0 failed. */
KYT_API int32_t KYT_GetPDOConfig(uint8_t u8Slave, uint16_t u16SmaIdx, pdo_config_t *pConfig);

/** Requests, reads and prints a record.
 * @return 1 printed; 0 failed. */
KYT_API int32_t KYT_ShowPDOConfig(uint8_t u8Slave, uint16_t u16SmaIdx);

/** Configures one sync manager of a slave.
 * @param u8Slave slave position.
 * @param u8Sm sync manager number (2 outputs, 3 inputs).
 * @param u16Start physical start address in the slave's memory.
 * @param u16Length length in bytes.
 * @param u8Control the sync manager's control byte.
 * @param u8Enable 1 enabled.
 * @return completed-command result (10000 polls). */
KYT_API int32_t KYT_EcatConfigSM(uint8_t u8Slave, uint8_t u8Sm, uint16_t u16Start, uint16_t u16Length,
                                 uint8_t u8Control, uint8_t u8Enable);
/** Configures an FMMU of a slave; the four values go to the chip as they are.
 * @return completed-command result (10000 polls). */
KYT_API int32_t KYT_EcatConfigFMMU(uint8_t u8Slave, uint8_t u8A, uint8_t u8B, uint8_t u8C, uint8_t u8D);
/** Builds the process-image map after the sync managers of all slaves are
 * configured.
 * @return completed-command result (10000 polls). */
KYT_API int32_t KYT_EcatConfigMap(void);
/** Sets up the distributed clocks (after KYT_EcatReconfig, when DC is active).
 * @return completed-command result (10000 polls). */
KYT_API int32_t KYT_EcatConfigDC(void);

/** @} */

/** @defgroup sdo CoE SDO access
 *  Read and write object entries of a slave's dictionary; the slave must be
 *  in PREOP or above. Each function holds the library lock for its whole
 *  request, including the wait for the slave's answer. The chip does not
 *  pass a slave's abort code on: a refusal is a failure result.
 *  @{ */

#define KYT_SDO_WRITE 0u /**< direction of KYT_EcatSdoReq: write */
#define KYT_SDO_READ  1u /**< direction of KYT_EcatSdoReq: read */

/** SDO request. The timeout word goes to the chip unchanged.
 * @param u8Dir KYT_SDO_WRITE writes u16Size bytes of pData; anything else
 *        reads u16Size bytes (fetch them with KYT_EcatSdoGet).
 * @param u8Slave slave position.
 * @param u16Index object index.
 * @param u8SubIndex subindex.
 * @param u16Size bytes to write or to read; a write at most the data size
 *        minus 12 (980 bytes by default).
 * @param u32Timeout the chip's timeout word (the examples pass 1000000).
 * @param pData the bytes to write (little-endian); not read for a read.
 * @return completed-command result; -1 also for a write larger than the data
 *         size - 12 (nothing sent). */
KYT_API int32_t KYT_EcatSdoReq(uint8_t u8Dir, uint8_t u8Slave, uint16_t u16Index, uint8_t u8SubIndex,
                               uint16_t u16Size, uint32_t u32Timeout, uint8_t *pData);

/** KYT_EcatSdoReq with complete access: the whole object in one request.
 * @return as KYT_EcatSdoReq. */
KYT_API int32_t KYT_EcatSdoCAReq(uint8_t u8Dir, uint8_t u8Slave, uint16_t u16Index, uint8_t u8SubIndex,
                                 uint16_t u16Size, uint32_t u32Timeout, uint8_t *pData);

/** Fetches the result of a read request.
 * @param pData receives the bytes read; must hold one payload.
 * @return bytes delivered; 0 on failure. */
KYT_API int32_t KYT_EcatSdoGet(uint8_t *pData);

/** SDO write: KYT_EcatSdoReq with KYT_SDO_WRITE.
 * @return as KYT_EcatSdoReq. */
KYT_API int32_t KYT_EcatSdoWrite(uint8_t u8Slave, uint16_t u16Index, uint8_t u8SubIndex, uint16_t u16Size,
                                 uint32_t u32Timeout, uint8_t *pData);

/** SDO read: request, then fetch into pData.
 * @param u8Slave slave position.
 * @param u16Index object index.
 * @param u8SubIndex subindex.
 * @param u32Timeout the chip's timeout word, as KYT_EcatSdoReq.
 * @param u16Size the most bytes to deliver (a longer answer is cut).
 * @param pData receives the bytes, little-endian; must hold u16Size bytes.
 * @return bytes read (> 0); the failed request's result (<= 0); 0 when the
 *         fetch failed. */
KYT_API int32_t KYT_EcatSdoRead(uint8_t u8Slave, uint16_t u16Index, uint8_t u8SubIndex, uint16_t u16Size,
                                uint32_t u32Timeout, uint8_t *pData);

/** @} */

/** @defgroup od Object dictionary browsing
 *  The chip fetches a slave's object list and descriptions into its list
 *  memory (SDO Information); the host reads single fields out of it. Order:
 *  KYT_AllocODOEList, KYT_ReadODList(slave), KYT_GetODEntries, per position
 *  KYT_GetODIndex, KYT_ReadODDesc and the KYT_GetOD* fields, per subindex
 *  KYT_ReadOE and the KYT_GetOE* fields, KYT_FreeODOEList. Results: 1 done,
 *  0 no matching reply, -1 an error bit (the slave or chip refused), -2 not
 *  completed in time; outputs are written only on 1. Each call takes the
 *  library lock; one browse at a time per process.
 *  @{ */

/** Reserves the chip's list memory. @return 1 / 0 / -1 / -2. */
KYT_API int32_t KYT_AllocODOEList(void);
/** Releases the chip's list memory. @return 1 / 0 / -1 / -2. */
KYT_API int32_t KYT_FreeODOEList(void);
/** Fetches the object list of a slave into the list memory.
 * @param u8Slave slave position (in PREOP or above, with CoE).
 * @return 1 / 0 / -1 / -2. */
KYT_API int32_t KYT_ReadODList(uint8_t u8Slave);
/** Fetches the description of the object at a list position.
 * @param u16Position 0-based position in the object list.
 * @return 1 / 0 / -1 / -2. */
KYT_API int32_t KYT_ReadODDesc(uint16_t u16Position);
/** Fetches the description of one entry of the object at a list position.
 * @param u16Position 0-based position in the object list.
 * @param u8SubIndex the entry's subindex.
 * @return 1 / 0 / -1 / -2. */
KYT_API int32_t KYT_ReadOE(uint16_t u16Position, uint8_t u8SubIndex);

/** Number of positions in the fetched object list.
 * @return checked-exchange result. */
KYT_API int32_t KYT_GetODEntries(uint16_t *pu16Count);
/** Object index at a list position.
 * @param pu16Index receives the index.
 * @param u16Position 0-based position; positions above 1021 are refused
 *        with -1 (they would read the description record).
 * @return checked-exchange result. */
KYT_API int32_t KYT_GetODIndex(uint16_t *pu16Index, uint16_t u16Position);
/** Data type (CoE code) of the described object. @return checked-exchange result. */
KYT_API int32_t KYT_GetODDatatype(uint16_t *pu16Type);
/** Object code (7 variable, 8 array, 9 record) of the described object.
 * @return checked-exchange result. */
KYT_API int32_t KYT_GetODObjcode(uint8_t *pu8Code);
/** Highest subindex of the described object. @return checked-exchange result. */
KYT_API int32_t KYT_GetODMaxSub(uint8_t *pu8MaxSub);
/** Name of the described object: 41 bytes written, 0 past the reply's
 * length, so pName must hold 41. @return checked-exchange result. */
KYT_API int32_t KYT_GetODName(char *pName);
/** Value information of the described entry. @return checked-exchange result. */
KYT_API int32_t KYT_GetOEValueInfo(uint8_t *pu8Info);
/** Data type (CoE code) of the described entry. @return checked-exchange result. */
KYT_API int32_t KYT_GetOEDataType(uint16_t *pu16Type);
/** Bit length of the described entry. @return checked-exchange result. */
KYT_API int32_t KYT_GetOEBitLength(uint16_t *pu16Bits);
/** Access bits of the described entry (bit 0 read and bit 3 write in PREOP,
 * and so on for SAFEOP and OP, as CoE defines them). @return checked-exchange result. */
KYT_API int32_t KYT_GetOEObjAccess(uint16_t *pu16Access);
/** Name of the described entry: 41 bytes written, 0 past the reply's
 * length, so pName must hold 41. @return checked-exchange result. */
KYT_API int32_t KYT_GetOEName(char *pName);

/** @} */

/** @defgroup foe FoE file transfer
 *  Files to and from a slave over FoE. The chip keeps a file buffer: the
 *  host moves data between its memory and that buffer in pieces of at most
 *  256 bytes, and asks the chip to download the buffer to the slave or to
 *  upload a file from the slave into it. The requests are completed commands
 *  (10000 polls, 1 ms apart): 1 done, 0 no matching reply, -1 an error bit
 *  or a name of 256 characters or more (nothing sent), -2 not completed in
 *  time. Each call holds the library lock for its whole request; one
 *  transfer at a time per process.
 *  @{ */

/** Downloads the file buffer to a slave (the data written before with
 * KYT_EcatFoEDataWrite).
 * @param u8Slave slave position (in PREOP or BOOT).
 * @param pFileName the file's name, fewer than 256 characters.
 * @param u32Password the FoE password (0 for none).
 * @param u32FileSize the file's size in bytes.
 * @param u32Offset passed to the chip (0).
 * @param u32Forward passed to the chip unchanged (the workbench passes 10000000).
 * @return 1 / 0 / -1 / -2. */
KYT_API int32_t KYT_EcatFoEDownload(uint8_t u8Slave, const char *pFileName, uint32_t u32Password,
                                   uint32_t u32FileSize, uint32_t u32Offset, uint32_t u32Forward);
/** Uploads a file from a slave into the file buffer; read it out with
 * KYT_EcatFoEDataRead.
 * @param u8Slave slave position (in PREOP or BOOT).
 * @param pFileName the file's name, fewer than 256 characters.
 * @param u32Password the FoE password (0 for none).
 * @param u32Offset passed to the chip (0).
 * @param u32Forward passed to the chip unchanged.
 * @param pu32Size in: the size value sent (the most bytes wanted); out: the
 *        file size the chip reports (0 when none came back).
 * @return 1 / 0 / -1 / -2, the upload's own result. */
KYT_API int32_t KYT_EcatFoEUpload(uint8_t u8Slave, const char *pFileName, uint32_t u32Password,
                                 uint32_t *pu32Size, uint32_t u32Offset, uint32_t u32Forward);

/** Writes one piece into the chip's file buffer.
 * @param u32Offset byte offset in the buffer.
 * @param u32Length bytes of pData; at most 256 are sent, so keep pieces at
 *        or below 256 bytes.
 * @param pData the piece's bytes.
 * @return 1 / 0 / -1 / -2. */
KYT_API int32_t KYT_EcatFoEDataWrite(uint32_t u32Offset, uint32_t u32Length, const void *pData);

/** Reads one piece out of the chip's file buffer.
 * @param u32Offset byte offset in the buffer.
 * @param pu32Length in: bytes wanted; out: bytes delivered (at most the
 *        bytes wanted and at most 256).
 * @param pData receives the bytes.
 * @return the request's result, 1 / 0 / -1 / -2. */
KYT_API int32_t KYT_EcatFoEDataRead(uint32_t u32Offset, uint32_t *pu32Length, void *pData);

/** The data the chip has ready for the last FoE request, at most 256 bytes.
 * @return bytes copied; 0 none or failure. */
KYT_API int32_t KYT_EcatFoEDataGet(void *pData);

/** @} */

/** @defgroup eeprom SII EEPROM, datagrams, raw requests and MDIO
 *  A slave's SII EEPROM word by word, datagrams and raw requests the chip
 *  sends for the caller, and the PHY's registers. Each call takes the
 *  library lock per command.
 *  @{ */

#define KYT_EEPROM_READ  0u /**< KYT_EcatEepromReq: read a word */
#define KYT_EEPROM_WRITE 1u /**< KYT_EcatEepromReq: write a word */

/** One EEPROM word request.
 * @param u16Op KYT_EEPROM_READ or KYT_EEPROM_WRITE.
 * @param u16Slave slave position.
 * @param u16Address word address in the EEPROM.
 * @param u16Data the word to write (ignored for a read).
 * @param u32TimeLimit extra attempts and polls: up to u32TimeLimit + 100.
 * @return completed-command result. */
KYT_API int32_t KYT_EcatEepromReq(uint16_t u16Op, uint16_t u16Slave, uint16_t u16Address, uint16_t u16Data,
                                  uint32_t u32TimeLimit);

/** The word read by the last request: at most 8 reply bytes into pData
 * (little-endian; the word is the low 16 bits). Without pData it waits for
 * the request's completion instead.
 * @return 1 copied; otherwise the usual results. */
KYT_API int32_t KYT_EcatEepromGet(void *pData);

/** An EtherCAT datagram the chip sends for the caller, such as a register
 * read or write by position (kyt reg_read and the network diagnostics use
 * it so). Data longer than the data size - 20 is refused with -1 (nothing
 * sent).
 * @param u16Value1 the datagram command (1 APRD, 2 APWR).
 * @param u16Value2 the slave position.
 * @param u16Value3 the ESC register address.
 * @param u32Value4 passed to the chip (0).
 * @param u32Value6 passed to the chip (0).
 * @param u16Length bytes of pData.
 * @param pData the data to write, or for a read as many zero bytes as are
 *        to be read.
 * @return completed-command result (1000 polls). */
KYT_API int32_t KYT_EcatDatagramReq(uint16_t u16Value1, uint16_t u16Value2, uint16_t u16Value3,
                                    uint32_t u32Value4, uint16_t u16Length, uint32_t u32Value6,
                                    const void *pData);

/** The datagram's answer into pData (at most one payload): the data,
 * followed by the 16-bit working counter (0 when no slave answered).
 * @return checked-exchange result. */
KYT_API int32_t KYT_EcatDatagramGet(void *pData);

/** Raw request with six values in payload order; pBuffer is not read.
 * @return completed-command result (10000 polls). */
KYT_API int32_t KYT_EcatRawCmdReq(uint16_t u16Value1, uint16_t u16Value2, uint16_t u16Value3,
                                  uint16_t u16Value4, uint32_t u32Value5, uint32_t u32Value6,
                                  const void *pBuffer);

/** The raw request's result into pData (must hold one payload).
 * @return bytes copied; 0 on failure or NULL. */
KYT_API uint16_t KYT_EcatRawCmdGet(void *pData);

/** Raw request, then its result into pBuffer (one payload).
 * @return bytes read; 0 on failure. */
KYT_API uint16_t KYT_EcatRawCmdRead(uint16_t u16Value1, uint16_t u16Value2, uint16_t u16Value3,
                                    uint16_t u16Value4, uint32_t u32Value5, uint32_t u32Value6,
                                    void *pBuffer);

/** Writes a clause-22 PHY register.
 * @param u8PhyAddress PHY address, 5 bits.
 * @param u8Register register number, 5 bits.
 * @param u16Value the value.
 * @return checked-exchange result. */
KYT_API int32_t KYT_MDIOWrite(uint8_t u8PhyAddress, uint8_t u8Register, uint16_t u16Value);
/** Reads a clause-22 PHY register into *pu16Value (5-bit address and register).
 * @return checked-exchange result. */
KYT_API int32_t KYT_MDIORead(uint8_t u8PhyAddress, uint8_t u8Register, uint16_t *pu16Value);

/** @} */

/** @defgroup cia402 CiA 402 drive state helper
 *  The chip drives a CiA 402 drive's device state machine itself. States
 *  are the statusword's low byte, compared under the mask 0x6F. Enable and
 *  disable carry the confirmation byte 0xA5. Checked-exchange results (1000
 *  attempts). Each call takes the library lock.
 *  @{ */

/** Switches the chip's state service on for a drive.
 * @param u8Slave slave position of the drive.
 * @param u8Value the confirmation byte, 0xA5.
 * @return checked-exchange result. */
KYT_API int32_t KYT_Drv402SM_Enable(uint8_t u8Slave, uint8_t u8Value);
/** Switches the chip's state service off for a drive (u8Value 0xA5).
 * @return checked-exchange result. */
KYT_API int32_t KYT_Drv402SM_Disable(uint8_t u8Slave, uint8_t u8Value);
/** Configures the state service of a drive; the three values go to the chip
 * as they are. @return checked-exchange result. */
KYT_API int32_t KYT_Drv402SM_AdvConfig(uint8_t u8Slave, uint8_t u8Second, uint8_t u8Third, uint8_t u8Fourth);
/** Asks the chip to lead a drive to a state (statusword low byte, e.g. 0x27
 * operation enabled). @return checked-exchange result. */
KYT_API int32_t KYT_Drv402SM_StateSet(uint8_t u8Slave, uint8_t u8State);
/** Reads the drive's state (statusword low byte) into *pu8State.
 * @return checked-exchange result. */
KYT_API int32_t KYT_Drv402SM_StateGet(uint8_t u8Slave, uint8_t *pu8State);

/** Request then read.
 * @return 1 the drive reports the state; 0 it does not or the read failed
 *         (a line is printed); negative: the request's own result. */
KYT_API int32_t KYT_Drv402SM_StateCheck(uint8_t u8Slave, uint8_t u8State);

/** @} */

/** @defgroup perip GPIO, ADC, DAC and encoder
 *  The chip's own peripherals: 20 GPIO pins (0-19; in multi-pin values bit
 *  n = pin n), an incremental encoder counter, a DAC and an ADC. Each
 *  function is one index-matched exchange of up to 100 attempts under the
 *  library lock; the chip's error bits are not examined. Results: 1 done;
 *  0 no matching reply; -1 an argument out of range (pin >= 20, interrupt
 *  mode >= 6, encoder mode > 3, ADC flag > 1) or a NULL output (nothing
 *  sent). Outputs are written only on 1.
 *  @{ */

/** Sets a pin's mode.
 * @param u8Pin pin 0-19.
 * @param u8Mode1 the direction: 1 output, 0 input (2 bits are sent).
 * @param u8Mode2 the second mode (2 bits; the workbench passes 0).
 * @return 1 / 0 / -1. */
KYT_API int32_t KYT_GpioSetMode(uint8_t u8Pin, uint8_t u8Mode1, uint8_t u8Mode2);
/** Switches a pin's debounce on (1) or off (0). @return 1 / 0 / -1. */
KYT_API int32_t KYT_GpioEnableDebounce(uint8_t u8Pin, uint8_t u8Enable);
/** Sets the debounce clock: bit 0 of u8Enable switches it, the low four bits
 * of u8Divider divide it. @return 1 / 0. */
KYT_API int32_t KYT_GpioSetDebounceClock(uint8_t u8Enable, uint8_t u8Divider);
/** Enables a pin's interrupt.
 * @param u8Pin pin 0-19.
 * @param u8Mode interrupt mode 0-5 (the chip's edge and level modes).
 * @return 1 / 0 / -1. */
KYT_API int32_t KYT_GpioIntEnable(uint8_t u8Pin, uint8_t u8Mode);
/** Clears a pin's interrupt flag. @return 1 / 0 / -1. */
KYT_API int32_t KYT_GpioIntClear(uint8_t u8Pin);
/** Sets the output levels of pins 0-15 (bit n = pin n). @return 1 / 0. */
KYT_API int32_t KYT_GpioSetValue(uint16_t u16Value);
/** Sets the output levels of pins 0-19 (bits 0-19; 24 bits are sent). @return 1 / 0. */
KYT_API int32_t KYT_GpioExtSetValue(uint32_t u32Value);
/** Reads the levels of pins 0-15 into *pu16Value. @return 1 / 0 / -1. */
KYT_API int32_t KYT_GpioGetValue(uint16_t *pu16Value);
/** Reads the levels of pins 0-19 into *pu32Value (a 24-bit value). @return 1 / 0 / -1. */
KYT_API int32_t KYT_GpioExtGetValue(uint32_t *pu32Value);
/** Reads the interrupt flags of pins 0-15 into *pu16Flags. @return 1 / 0 / -1. */
KYT_API int32_t KYT_GpioGetIntFlag(uint16_t *pu16Flags);
/** Reads the interrupt flags of pins 0-19 into *pu32Flags (a 24-bit value). @return 1 / 0 / -1. */
KYT_API int32_t KYT_GpioExtGetIntFlag(uint32_t *pu32Flags);
/** Opens the encoder counter.
 * @param u8Mode counting mode 0-3 (the workbench offers 0 = 4X, 1 = 2X).
 * @return 1 / 0 / -1. */
KYT_API int32_t KYT_EncOpen(uint8_t u8Mode);
/** Closes the encoder counter. @return 1 / 0. */
KYT_API int32_t KYT_EncClose(void);
/** Starts counting. @return 1 / 0. */
KYT_API int32_t KYT_EncStart(void);
/** Stops counting. @return 1 / 0. */
KYT_API int32_t KYT_EncStop(void);
/** Reads the encoder count into *pu32Count. @return 1 / 0 / -1. */
KYT_API int32_t KYT_EncGetCount(uint32_t *pu32Count);
/** Opens the DAC; the value goes to the chip as it is. @return 1 / 0. */
KYT_API int32_t KYT_DacOpen(uint32_t u32Value);
/** Closes the DAC. @return 1 / 0. */
KYT_API int32_t KYT_DacClose(void);
/** Sets the DAC's delay time; the value goes to the chip as it is. @return 1 / 0. */
KYT_API int32_t KYT_DacSetDelayTime(uint32_t u32Delay);
/** Sets the DAC's output value (raw converter counts). @return 1 / 0. */
KYT_API int32_t KYT_DacSetData(uint32_t u32Data);
/** Starts a DAC conversion. @return 1 / 0. */
KYT_API int32_t KYT_DacStartConv(void);
/** Opens the ADC.
 * @param u32Differential 1 differential input, 0 single-ended.
 * @return 1 / 0 / -1. */
KYT_API int32_t KYT_AdcOpen(uint32_t u32Differential);
/** Closes the ADC. @return 1 / 0. */
KYT_API int32_t KYT_AdcClose(void);
/** Configures the ADC's sample module; the value goes to the chip as it is. @return 1 / 0. */
KYT_API int32_t KYT_AdcConfigSampleModule(uint32_t u32Value);
/** Reads whether a conversion result is ready into *pu32Flag (the pointer
 * must be valid; it is not checked). @return 1 / 0. */
KYT_API int32_t KYT_AdcGetDataValidFlag(uint32_t *pu32Flag);
/** Starts an ADC conversion. @return 1 / 0. */
KYT_API int32_t KYT_AdcStartConv(void);
/** Reads the conversion result (raw converter counts) into *pu32Data (the
 * pointer must be valid; it is not checked). @return 1 / 0. */
KYT_API int32_t KYT_AdcGetConvData(uint32_t *pu32Data);

/** @} */

/** @defgroup rta RTA block and bridge pins
 *  The chip's rule-driven RTA block, and the AX99100 PCIe bridge's GPIO
 *  lines. The RTA functions take the library lock for their whole command;
 *  the AX9_* functions go straight to the platform's GPIO functions without
 *  the library lock (the PCIe bridge must be open).
 *  @{ */

/** Initialises the RTA block with two values passed to the chip.
 * @return completed-command result (1000 polls). */
KYT_API int32_t KYT_RtaInit(uint8_t u8First, uint8_t u8Second);
/** Closes the RTA block (completed command; no result). */
KYT_API void KYT_RtaClose(void);
/** Switches the RTA block on (non-zero) or off (completed command; no result). */
KYT_API void KYT_RtaSetEnable(uint8_t u8Enable);
/** Reads whether the RTA block runs.
 * @param pu8Flag receives the run flag when the result is above 0 (may be NULL).
 * @return completed-command result (1000 polls). */
KYT_API int32_t KYT_RtaGetRunFlag(uint8_t *pu8Flag);
/** Loads rules into the RTA block.
 * @param u8Selector which rule set.
 * @param u8RuleCount rules in pRules, at most 15 (16 bytes each).
 * @param pRules the rules.
 * @return checked-exchange result (100 attempts). */
KYT_API int32_t KYT_RtaSetRule(uint8_t u8Selector, uint8_t u8RuleCount, const void *pRules);
/** Loads a data buffer of the RTA block.
 * @param u8Selector which buffer.
 * @param u8ByteCount bytes of pData.
 * @param pData the buffer's bytes.
 * @return checked-exchange result (100 attempts). */
KYT_API int32_t KYT_RtaSetBuf(uint8_t u8Selector, uint8_t u8ByteCount, const void *pData);
/** Reads a data buffer of the RTA block.
 * @param u8Selector which buffer.
 * @param u8ByteCount bytes to read.
 * @param pData receives u8ByteCount bytes, 0 past the reply's length.
 * @param pu8Code receives the reply's code byte.
 * @return checked-exchange result (100 attempts). */
KYT_API int32_t KYT_RtaGetBuf(uint8_t u8Selector, uint8_t u8ByteCount, void *pData, uint8_t *pu8Code);

/* Bridge lines: line 0 is the chip's configuration pin, line 1 its reset
 * pin. Results of the platform's functions: 1 done; 0 control call failed
 * (or closed, for the two Set*Pin); -1 bridge not open. */

/** Sets the bridge's GPIO directions (UserSetGpioDir), bit n = line n.
 * @return 1 done; 0 the control call failed; -1 the bridge is not open. */
KYT_API int32_t AX9_SetGpioDir(uint32_t u32Dir);
/** Reads the bridge's GPIO directions (UserGetGpioDir).
 * @return 1 done; 0 the control call failed; -1 the bridge is not open. */
KYT_API int32_t AX9_GetGpioDir(uint32_t *pu32Dir);
/** Writes the bridge's GPIO levels (UserSetGpioData_u32), bit n = line n.
 * @return 1 done; 0 the control call failed; -1 the bridge is not open. */
KYT_API int32_t AX9_SetGpioVal(uint32_t u32Data);
/** Reads the bridge's GPIO levels (UserGetGpioData_u32).
 * @return 1 done; 0 the control call failed; -1 the bridge is not open. */
KYT_API int32_t AX9_GetGpioVal(uint32_t *pu32Data);
/** Drives the chip's configuration pin (line 0) high (non-zero) or low.
 * @return 1 done; 0 not open or the control call failed. */
KYT_API int32_t AX9_SetConfigPin(int32_t nLevel);
/** Reads the chip's configuration pin (line 0) as 0 or 1 into *pnLevel.
 * @return 1 done; 0 the control call failed; -1 the bridge is not open. */
KYT_API int32_t AX9_GetConfigPin(int32_t *pnLevel);
/** Drives the chip's reset pin (line 1) high (non-zero) or low.
 * @return 1 done; 0 not open or the control call failed. */
KYT_API int32_t AX9_SetResetPin(int32_t nLevel);

/** @} */

/** @defgroup ext Extensions
 *  Functions this library adds to the chip's services.
 *  @{ */

/** One message of the library, as printf would have written it (line ends
 * included, NUL-terminated), and the pointer given with the handler. */
typedef void (*KYT_MessageFn)(const char *pszText, void *pUser);

/** Hands every later message of this library to pfnHandler instead of
 * standard output; NULL writes them to standard output again (the default).
 * The handler runs on the thread of the call that produced the message,
 * often inside the library lock: it may not wait for another thread's call
 * into the library. The platform library has its own (ZQ_SetMessageHandler).
 * @param pfnHandler the handler, or NULL.
 * @param pUser handed to every call of the handler.
 * @return always 1. */
KYT_API int32_t KYT_SetMessageHandler(KYT_MessageFn pfnHandler, void *pUser);

/** @} */


#ifdef __cplusplus
}
#endif

#endif /* KYT_USR_DRIVER_H */
