/*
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
 *  A pointer that a function needs and is NULL is refused with -1 (0 where
 *  the result is unsigned) and nothing is sent; pointers marked "may be
 *  NULL" are optional.
 *  A transfer that fails at the bridge counts as a bad frame; after ten bad
 *  frames in a row every call ends at once with its failure result until
 *  the library is initialised again (KYT_InitLibrary, KYT_InitCmdPack).
 *  All messages go to standard output, or to the handler that
 *  KYT_SetMessageHandler (an extension) installs.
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

/* ---- Frame geometry and fixed words ---------------------------------- */

#define SPI_PACK_SYNC       0xA1A2A3A4u /* header bytes 0-3 of both frames */
#define SPI_PACK_TAIL       0x56575859u /* tail marker of both frames */
#define SPI_CRC_NONE        0x12345678u /* check word while CRC-32 is off */
#define SPI_CRC_NOT_READY   0x87654321u /* chip had not prepared the reply */

#define SPI_HEAD_SIZE       24u         /* header bytes before the payload */
#define SPI_PACK_OVERHEAD   32u         /* header + check word + tail */
#define SPI_FRAME_BUF_SIZE  1440u       /* size of each static frame buffer */
#define SPI_DATA_SIZE_MAX   1408u       /* largest usable data size */
#define SPI_DATA_SIZE_DEF   992u        /* initial data size */

#define SPI_CRC_TYPE_CRC32  3u          /* g_u8CrcType / u8Status bits 0-1 */

/* u8ErrorStatus bits of the return frame */
#define KYT_ERR_LINK        0x01u /* Ethernet link present */
#define KYT_ERR_ASYNC_CMD   0x08u
#define KYT_ERR_SPI         0x10u
#define KYT_ERR_FIFO        0x20u
#define KYT_ERR_CRC         0x40u
#define KYT_ERR_CMD         0x80u
#define KYT_ERR_MASK        0xF8u /* any of these fails the command */

/* u8Status bits of the return frame */
#define KYT_STS_CRC_TYPE    0x03u
#define KYT_STS_DC_STABLE   0x04u
#define KYT_STS_WIRE        0x08u
#define KYT_STS_NET_UP      0x10u
#define KYT_STS_NO_EVAL     0x20u /* advanced FIFO exchange: reply not evaluated */
#define KYT_STS_SLV_ALIVE   0x40u
#define KYT_STS_BUSY        0x80u /* asynchronous command still running */

#pragma pack(push, 1)

/* Command frame header (24 bytes); the payload follows it. */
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

/* Return frame header (24 bytes); the payload follows it. */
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

/* One PDO mapping entry: the CoE mapping value (bits 0-7 bit length, 8-15
 * subindex, 16-31 object index) as its little-endian bytes, so generated
 * code can write it as {bit length, subindex, index}. */
typedef struct {
    uint8_t  u8BitLen;
    uint8_t  u8SubIdx;
    uint16_t u16Index;
} pdo_entry_t;

/*
 * PDO configuration record of one slave and one direction (1100 bytes).
 * The entries of PDO j start at EntryCnt[0] + ... + EntryCnt[j-1].
 */
typedef struct pdo_config_t {
    uint32_t VendorId;
    uint32_t ProductId;
    uint8_t  SlvIdx;       /* slave position, 0-based */
    uint8_t  PDOCnt;       /* PDOs assigned, 0-16 */
    uint16_t SmaIdx;       /* 0x1C12 outputs, 0x1C13 inputs */
    uint16_t MapIdx[16];
    uint16_t EntryCnt[16];
    pdo_entry_t Entry[256];
} pdo_config_t;
typedef pdo_config_t PDO_CONFIG_HEAD;

#pragma pack(pop)

/* The 32-bit mapping value of an entry, and back. */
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

/* Addresses inside one frame buffer. */
typedef struct {
    uint8_t *pHead; /* frame start */
    uint8_t *pData; /* payload: pHead + 24 */
    uint8_t *pCrc;  /* check word: pHead + 24 + data size */
    uint8_t *pTail; /* tail marker: pHead + 28 + data size */
} SPI_PACK_DESC;

/* ---- Command codes (u8Cmd) ------------------------------------------- */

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

/* ---- Exported data --------------------------------------------------- */

extern KYT_API SPI_PACK_DESC g_SpiCmd;   /* command frame */
extern KYT_API SPI_PACK_DESC g_SpiRet;   /* return frame */
extern KYT_API SPI_PACK_DESC g_SpiCmdBK; /* command backup frame (caller's) */
extern KYT_API SPI_PACK_DESC g_SpiRetBK; /* return backup frame (caller's) */
extern KYT_API uint32_t g_u32SpiDataSize; /* payload bytes, initially 992 */
extern KYT_API uint32_t g_u32SpiPackSize; /* data size + 32, initially 1024 */

/* ---- Frame exchange and universal command ----------------------------- */

/* One frame out, one frame in. pu8Idx/pu8Cmd receive the reply's echo (may be NULL).
 * 1 good reply, 0 bad check word or failed transfer, -1 bad-frame limit
 * reached now, -2 refused. */
KYT_API int32_t SpiDataExchange(uint8_t *pu8Idx, uint8_t *pu8Cmd);

/* Status poll: 1 busy, 0 not busy (also once after 1000 busy answers), -1 poll failed. */
KYT_API int32_t KYT_IsAsyncBusy(void);

/* Polls up to n times, 1 ms apart. 1 completed, 0 still busy (or n <= 0,
 * or the bad-frame limit was reached). */
KYT_API int32_t KYT_WaitAsyncDone(int32_t n);

/* Clears the chip's busy state (KYT_CMD_SPECIAL, 1). Checked-exchange result. */
KYT_API int32_t KYT_ForceClearAsyncBusy(void);

/* Any command. Without pData the chip's completion is awaited; with pData the
 * reply payload (at most one data size) is copied there and its length stored
 * in pu16Size. Result of the data or completed command; outputs are written
 * only when the result is above 0. Every pointer may be NULL. */
KYT_API int32_t KytUniversalCmd(uint8_t u8Cmd, uint8_t u8Param, uint8_t u8Data0,
                                uint8_t u8Data1, uint8_t u8Data2, uint8_t u8Data3,
                                uint8_t *pu8Return, uint8_t *pu8Status,
                                uint8_t *pu8ErrorStatus, uint16_t *pu16Size,
                                uint8_t *pData);

/* Print the header fields of the command / return frame. Always 0. */
KYT_API int32_t KYT_ShowCmdField(void);
KYT_API int32_t KYT_ShowReturnField(void);

/* ---- Library initialisation and device status -------------------------- */

/* Prepares buffers and lock; on PCIe with pu16DataSize given, sets the
 * chip's data size to *pu16DataSize and stores the size the chip reports;
 * u8CrcType 3 switches both sides to CRC-32; reads the firmware version and
 * checks link and wire, waiting up to 10 s while the chip is busy.
 * Firmware version byte on success; 0 failure (lock deleted);
 * 0xFF no Ethernet link (the library stays usable). */
KYT_API uint8_t KYT_InitLibrary(uint16_t *pu16DataSize, uint8_t u8CrcType);

/* Zeroes both frames, rebuilds the descriptors for u16DataSize (the globals
 * are not changed), resets the bad-frame counter and the index.
 * 1 done; 0 u16DataSize above 1408 (nothing changed). */
KYT_API uint8_t KYT_InitCmdPack(uint16_t u16DataSize);

/* Deletes the library lock; buffers and geometry stay. */
KYT_API void KYT_CloseLibrary(void);

/* Version byte into *pu8Ver (always written); with a reply of 4 bytes or
 * more the version word and the 16-byte identifier (pu8Id: 16 bytes, 0 past
 * the reply's u16Size), else the version word is 0. pu32Ver, pu8Id may be
 * NULL. Checked-exchange result. */
KYT_API int32_t KYT_GetFirmwareVer(uint8_t *pu8Ver, uint32_t *pu32Ver, uint8_t *pu8Id);

/* Measures the chip's pack size from its byte stream (single-byte
 * transfers; PCIe only) and leaves the stream aligned to a frame start.
 * The pack size in bytes; 0 none found (or larger than 1440). */
KYT_API uint32_t KytSpiPackSizeCal(void);

/* Changes the chip's data size only. 1 sent; 0 pack size not measured;
 * -1 u16DataSize above 1408 (nothing sent). */
KYT_API int32_t KYT_SetSpiDataSize1(uint16_t u16DataSize);

/* Changes the data size on chip and host; check words are off afterwards.
 * 1 done (or the chip already ran that size); 0 not measured;
 * -1 u16DataSize above 1408 (nothing sent). */
KYT_API int32_t KYT_SetSpiDataSize(uint16_t u16DataSize);

/* The chip's data size in bytes. 1 read; 0 failed. */
KYT_API int32_t KYT_GetSpiDataSize(uint16_t *pu16DataSize);

/* Status poll; each output may be NULL. 1 read; 0 failed. */
KYT_API int32_t KYT_InfoUpdate(uint8_t *pu8Status, uint8_t *pu8RxFifoCnt, uint8_t *pu8CrcErrCnt,
                               uint8_t *pu8WkcErrCnt);

/* Slaves alive (u8Status bits 4 and 6). The first argument is ignored.
 * 1 alive; 0 not alive; -1 poll failed. */
KYT_API int32_t KYT_IsSlaveAlive(uint8_t u8Unused, uint8_t *pu8RxFifoCnt, uint8_t *pu8CrcErrCnt,
                                 uint8_t *pu8WkcErrCnt);

/* 1 distributed clocks stable; 0 not stable or poll failed. */
KYT_API int32_t KYT_CheckDCStable(void);

/* Ethernet link flag (0 or 1) into *pu32Link. 1 read; 0 failed. */
KYT_API int32_t KYT_GetNetLinkPin(uint32_t *pu32Link);

/* u8Status / u8ErrorStatus of the last reply, no transfer. Always 1. */
KYT_API int32_t KYT_GetRetStatus(uint8_t *pu8Status);
KYT_API int32_t KYT_GetRetErrStatus(uint8_t *pu8ErrorStatus);

/* Frame addresses: command frame, return frame, command payload (output
 * process data), return payload (input process data). */
KYT_API uint8_t *KYT_GetSpiTxBuf(void);
KYT_API uint8_t *KYT_GetSpiRxBuf(void);
KYT_API uint8_t *KYT_GetRxPdoBuf(void);
KYT_API uint8_t *KYT_GetTxPdoBuf(void);

/* Resets the chip through bridge GPIO lines 0 and 1 (about 1.3 s), with
 * the configuration pin (line 0) high, which selects normal start.
 * 1 line 0 reads high afterwards (the chip reports firmware-upgrade mode);
 * 0 low (normal mode); -1 the read failed. */
KYT_API int32_t KYT_HwReset(void);

/* Reset command; the chip restarts without answering. Always 1. */
KYT_API int32_t KYT_Reset(void);

/* Checked-exchange results (100 attempts). */
KYT_API int32_t KYT_SkipNetInit(void);
KYT_API int32_t KYT_ResetPhy(void);
KYT_API int32_t KYT_ManualEmacInit(void);

/* The chip's 32-bit log time (at most 4 reply bytes); 0 when the command
 * failed. Prints "nret = ..., Len = ..., Data = ...". */
KYT_API uint32_t KYT_GetLogTime(uint8_t u8Param, uint8_t u8Data0, uint8_t u8Data1);

/* ---- FIFO configuration and cyclic process data ----------------------- */

/* FIFO depths (images). Checked-exchange results; the getters store the
 * reply's u8Return whatever the result. */
KYT_API int32_t KYT_SetTxFIFOCnt(uint8_t u8Depth);
KYT_API int32_t KYT_SetRxFIFOCnt(uint8_t u8Depth);
KYT_API int32_t KYT_GetTxFIFOCnt(uint8_t *pu8Depth);
KYT_API int32_t KYT_GetRxFIFOCnt(uint8_t *pu8Depth);

/* Completed-command results. */
KYT_API int32_t KYT_EnableFIFO(uint8_t u8Enable);
KYT_API int32_t KYT_ClearFIFO(uint8_t u8Selector);
KYT_API int32_t KYT_ConfigFIFO(uint8_t u8A, uint8_t u8B, uint8_t u8C);
KYT_API int32_t KYT_InitFIFO(void);

/* Bytes of one output (Rx) / input (Tx) image; 0 on failure. */
KYT_API uint16_t KYT_FifoRxPdoSizeGet(void);
KYT_API uint16_t KYT_FifoTxPdoSizeGet(void);

/* Direct exchange: *pu16Size output bytes out (at most one payload), the
 * input image into pInputs (must hold one payload), its length into
 * *pu16Size. 6 success; 0 failure or outputs larger than one payload. */
KYT_API uint8_t KYT_EcatPdoDataExchange(uint8_t u8Data0, uint8_t *pOutputs, uint8_t *pInputs,
                                        uint16_t *pu16Size);

/* 1 when the last reply's receive-FIFO count is >= depth - 2, else 0. */
KYT_API int32_t KYT_EcatPdoFifoIsFull(uint8_t u8Depth);

/* FIFO exchange of one image (pInputs must hold one payload).
 * >0 input bytes delivered; 0 no data; -1 transfer failed or outputs larger
 * than one payload; -2 FIFO full (nothing sent); -3 reply to another
 * command; -4 input flagged with size 0; -6 no input and no no-data flag. */
KYT_API int32_t KYT_EcatPdoFifoDataExchange(uint8_t u8Depth, uint8_t *pOutputs, uint8_t *pInputs,
                                            uint16_t u16Size, uint8_t *pu8RxFifoCnt,
                                            uint8_t *pu8CrcErrCnt, uint8_t *pu8WkcErrCnt);

/* Advanced FIFO exchange of u8Count images of u16Unit bytes.
 * -1 transfer failed or images larger than one payload; 0 reply not
 * evaluated; 4 no input data; 5 input data delivered; 6 or 7 the same with
 * the push acknowledged. */
KYT_API int32_t KYT_EcatPdoFifoDataExchangeAdv(uint8_t u8Flags, uint8_t u8Count, uint8_t *pOutputs,
                                               uint8_t *pInputs, uint16_t u16Unit, uint8_t *pu8FillCnt,
                                               uint8_t *pu8CrcErrCnt, uint8_t *pu8WkcErrCnt,
                                               uint8_t *pu8Alive);

/* ---- Network bring-up and state control ------------------------------- */

#define KYT_ALL_SLAVES   0xFFu
#define KYT_AL_INIT      0x01u
#define KYT_AL_PREOP     0x02u
#define KYT_AL_BOOTSTRAP 0x03u
#define KYT_AL_SAFEOP    0x04u
#define KYT_AL_OP        0x08u
#define KYT_AL_ERROR     0x10u

/* Starts the network with a DC record for all slaves; cycle time in ns;
 * nMasterShift non-zero = master shift. Completed-command result. */
KYT_API int32_t KYT_EcatInit(uint16_t u16DcActivation, uint32_t u32CycleTimeNs, int32_t nMasterShift);

/* Parameter of the next KYT_EcatInit (default 0x31). Returns the mode. */
KYT_API uint8_t KYT_SetEcatInitMode(uint8_t u8Mode);

/* Single-exchange result. */
KYT_API int32_t KYT_EcatSetCycTime(void);

/* DC sync of one slave; cycle time in ns. Completed-command result. */
KYT_API int32_t KYT_EcatSetDCSync(uint8_t u8Slave, uint16_t u16DcActivation, uint32_t u32CycleTimeNs);

/* Completed-command result. */
KYT_API int32_t KYT_EcatReconfig(void);

/* Slave count; 0xFF on failure. */
KYT_API uint8_t KYT_EcatSlvCntGet(void);

/* Requests an AL state (slave 0xFF: all). Completed-command result. */
KYT_API int32_t KYT_EcatStateSet(uint8_t u8Slave, uint8_t u8State);

/* Waits (100 ms polls, at most 60 s) while the chip is busy, then refreshes
 * the states. Completed-command result; -2 still busy after 60 s. */
KYT_API int32_t KYT_EcatStateUpdate(void);

/* AL state of a slave (0xFF: all). 1 read; 0 failed. */
KYT_API int32_t KYT_EcatStateGet(uint8_t u8Slave, uint8_t *pu8State);

/* AL states of slaves 0 .. u16Count-1 into pu8States[0 .. u16Count-1], after
 * one state refresh (KYT_EcatStateGet refreshes for every slave).
 * 1 all read; 0 a read failed (states before it are filled in) or
 * pu8States is NULL or u16Count is 0 or above 255 (nothing sent);
 * -2 the refresh stayed busy for 60 s (nothing read). */
KYT_API int32_t KYT_EcatStateGetAll(uint8_t *pu8States, uint16_t u16Count);

/* Requests the state until it is reached: max(nBudget, 30) / 10 attempts of
 * at least 100 ms. 1 reached; 0 not reached; -2 the request failed. */
KYT_API int32_t KYT_StateCheck(uint8_t u8Slave, uint8_t u8State, int32_t nBudget);

/* Information code u8Code of a slave into pData (at most one payload).
 * Reply bytes copied; 0 on failure. */
KYT_API int32_t KYT_SlaveInfoGet(uint8_t u8Slave, uint8_t u8Code, uint8_t *pData);

/* Checked-exchange result; only bits 0-1 of u8Mode are sent. */
KYT_API int32_t KYT_SetEcatIntEnable(uint32_t u32Mask, uint8_t u8ValueA, uint8_t u8ValueB, uint8_t u8Mode);

/* Reply length (6 when mask, A and B were stored); 0 on failure.
 * pu8Mode may be NULL. */
KYT_API int32_t KYT_GetEcatIntEnable(uint32_t *pu32Mask, uint8_t *pu8ValueA, uint8_t *pu8ValueB,
                                     uint8_t *pu8Mode);

/* Working-counter error limit. Completed-command results. */
KYT_API int32_t KYT_EcatWkcErrorMaxSet(uint8_t u8Limit);
KYT_API int32_t KYT_EcatWkcErrorMaxGet(uint8_t *pu8Limit);

/* Direct process-data sizes (bits) and assignment of a slave, three
 * checked exchanges with u16Size 0. Result of the last step reached. */
KYT_API int32_t KYT_DirectAssign(uint8_t u8Slave, uint8_t u8Value, uint16_t u16OutputBits,
                                 uint16_t u16InputBits);

/* Checked-exchange result. */
KYT_API int32_t KYT_EnableLRW(uint8_t u8Enable);

/* ---- PDO configuration ------------------------------------------------ */

/* Downloads one record's assignment and mapping through SDO writes.
 * 1 done; -2 clearing a mapping count failed; -1 any other write failed,
 * or the record claims more than 16 PDOs / 256 entries (nothing sent). */
KYT_API int32_t KYT_EcatSdoSetPdoConfig(pdo_config_t *pConfig);

/* Hands a record to the chip (its SlvIdx becomes u8Slave).
 * Completed-command result; -1 the data size is below 1100 (nothing sent). */
KYT_API int32_t KYT_EcatPdoConfigSet(uint8_t u8Slave, pdo_config_t *pConfig);

/* Asks the chip for its record of a slave and direction. Completed-command result. */
KYT_API int32_t KYT_EcatPdoConfigReq(uint8_t u8Slave, uint16_t u16SmaIdx);

/* The prepared record into pBuffer (1100 bytes). Checked-exchange result. */
KYT_API int32_t KYT_EcatPdoConfigGet(uint8_t *pBuffer);

/* Request and read a record. 1 read; 0 failed. */
KYT_API int32_t KYT_GetPDOConfig(uint8_t u8Slave, uint16_t u16SmaIdx, pdo_config_t *pConfig);

/* Request, read and print a record. 1 printed; 0 failed. */
KYT_API int32_t KYT_ShowPDOConfig(uint8_t u8Slave, uint16_t u16SmaIdx);

/* Sync manager, FMMU, process-image map and DC set-up. Completed-command results. */
KYT_API int32_t KYT_EcatConfigSM(uint8_t u8Slave, uint8_t u8Sm, uint16_t u16Start, uint16_t u16Length,
                                 uint8_t u8Control, uint8_t u8Enable);
KYT_API int32_t KYT_EcatConfigFMMU(uint8_t u8Slave, uint8_t u8A, uint8_t u8B, uint8_t u8C, uint8_t u8D);
KYT_API int32_t KYT_EcatConfigMap(void);
KYT_API int32_t KYT_EcatConfigDC(void);

/* ---- CoE SDO ---------------------------------------------------------- */

#define KYT_SDO_WRITE 0u
#define KYT_SDO_READ  1u

/* SDO request: u8Dir 0 writes u16Size bytes of pData, otherwise reads
 * u16Size bytes (fetch them with KYT_EcatSdoGet). The timeout word goes to
 * the chip unchanged. Completed-command result; -1 also for a write larger
 * than the data size - 12 (980 bytes by default; nothing sent). */
KYT_API int32_t KYT_EcatSdoReq(uint8_t u8Dir, uint8_t u8Slave, uint16_t u16Index, uint8_t u8SubIndex,
                               uint16_t u16Size, uint32_t u32Timeout, uint8_t *pData);

/* The same with complete access. */
KYT_API int32_t KYT_EcatSdoCAReq(uint8_t u8Dir, uint8_t u8Slave, uint16_t u16Index, uint8_t u8SubIndex,
                                 uint16_t u16Size, uint32_t u32Timeout, uint8_t *pData);

/* Fetches the read result into pData (must hold one payload).
 * Bytes delivered; 0 on failure. */
KYT_API int32_t KYT_EcatSdoGet(uint8_t *pData);

/* KYT_EcatSdoReq with direction 0. */
KYT_API int32_t KYT_EcatSdoWrite(uint8_t u8Slave, uint16_t u16Index, uint8_t u8SubIndex, uint16_t u16Size,
                                 uint32_t u32Timeout, uint8_t *pData);

/* Request and fetch into pData, at most u16Size bytes (a longer answer is
 * cut). Bytes read (> 0); the failed request's result (<= 0); 0 when the
 * fetch failed. */
KYT_API int32_t KYT_EcatSdoRead(uint8_t u8Slave, uint16_t u16Index, uint8_t u8SubIndex, uint16_t u16Size,
                                uint32_t u32Timeout, uint8_t *pData);

/* ---- Object dictionary browsing --------------------------------------- */

/* The chip fetches into its list memory (completed commands). Order:
 * Alloc, ReadODList(slave), GetODEntries, per position ReadODDesc and the
 * GetOD* fields, per subindex ReadOE and the GetOE* fields, Free.
 * Results: 1 / 0 / -1 / -2; outputs are written only on 1. */
KYT_API int32_t KYT_AllocODOEList(void);
KYT_API int32_t KYT_FreeODOEList(void);
KYT_API int32_t KYT_ReadODList(uint8_t u8Slave);
KYT_API int32_t KYT_ReadODDesc(uint16_t u16Position);
KYT_API int32_t KYT_ReadOE(uint16_t u16Position, uint8_t u8SubIndex);

/* Field reads (checked exchanges). KYT_GetODIndex refuses list positions
 * above 1021 with -1 (they would read the description record). The name
 * functions write 41 bytes, 0 past the reply's u16Size: pName holds 41. */
KYT_API int32_t KYT_GetODEntries(uint16_t *pu16Count);
KYT_API int32_t KYT_GetODIndex(uint16_t *pu16Index, uint16_t u16Position);
KYT_API int32_t KYT_GetODDatatype(uint16_t *pu16Type);
KYT_API int32_t KYT_GetODObjcode(uint8_t *pu8Code);
KYT_API int32_t KYT_GetODMaxSub(uint8_t *pu8MaxSub);
KYT_API int32_t KYT_GetODName(char *pName);
KYT_API int32_t KYT_GetOEValueInfo(uint8_t *pu8Info);
KYT_API int32_t KYT_GetOEDataType(uint16_t *pu16Type);
KYT_API int32_t KYT_GetOEBitLength(uint16_t *pu16Bits);
KYT_API int32_t KYT_GetOEObjAccess(uint16_t *pu16Access);
KYT_API int32_t KYT_GetOEName(char *pName);

/* ---- FoE file transfer ------------------------------------------------ */

/* Download (buffer to slave) / upload (slave to buffer), completed
 * commands (10000 polls). Names of 256 characters or more are refused with
 * -1 (nothing sent). The upload stores the file size the chip reports in
 * *pu32Size (0 when none came back). Results: 1 / 0 / -1 / -2. */
KYT_API int32_t KYT_EcatFoEDownload(uint8_t u8Slave, const char *pFileName, uint32_t u32Password,
                                   uint32_t u32FileSize, uint32_t u32Offset, uint32_t u32Forward);
KYT_API int32_t KYT_EcatFoEUpload(uint8_t u8Slave, const char *pFileName, uint32_t u32Password,
                                 uint32_t *pu32Size, uint32_t u32Offset, uint32_t u32Forward);

/* One piece (at most 256 bytes are sent) into the chip's file buffer. */
KYT_API int32_t KYT_EcatFoEDataWrite(uint32_t u32Offset, uint32_t u32Length, const void *pData);

/* One piece of *pu32Length bytes out of the file buffer into pData; at most
 * that many (and at most 256) are copied, and the number delivered is
 * stored in *pu32Length. Result of the request. */
KYT_API int32_t KYT_EcatFoEDataRead(uint32_t u32Offset, uint32_t *pu32Length, void *pData);

/* The data the chip has ready, at most 256 bytes. Bytes copied; 0 none or failure. */
KYT_API int32_t KYT_EcatFoEDataGet(void *pData);

/* ---- SII EEPROM, datagrams, raw requests, MDIO ------------------------ */

#define KYT_EEPROM_READ  0u
#define KYT_EEPROM_WRITE 1u

/* One EEPROM word request (0 read, 1 write); up to u32TimeLimit + 100
 * attempts and polls. Completed-command result. */
KYT_API int32_t KYT_EcatEepromReq(uint16_t u16Op, uint16_t u16Slave, uint16_t u16Address, uint16_t u16Data,
                                  uint32_t u32TimeLimit);

/* The word read: at most 8 reply bytes into pData (little-endian; the word
 * is the low 16 bits). Without pData: waits for completion instead.
 * 1 copied; otherwise the usual results. */
KYT_API int32_t KYT_EcatEepromGet(void *pData);

/* Datagram the chip sends for the caller (see the virtual chip's notes for
 * the values' meaning). Data longer than the data size - 20 is refused
 * with -1 (nothing sent). Completed-command result. */
KYT_API int32_t KYT_EcatDatagramReq(uint16_t u16Value1, uint16_t u16Value2, uint16_t u16Value3,
                                    uint32_t u32Value4, uint16_t u16Length, uint32_t u32Value6,
                                    const void *pData);

/* The datagram result (at most one payload) into pData. Checked-exchange result. */
KYT_API int32_t KYT_EcatDatagramGet(void *pData);

/* Raw request with six values in payload order; pBuffer is not read.
 * Completed-command result (10000 polls). */
KYT_API int32_t KYT_EcatRawCmdReq(uint16_t u16Value1, uint16_t u16Value2, uint16_t u16Value3,
                                  uint16_t u16Value4, uint32_t u32Value5, uint32_t u32Value6,
                                  const void *pBuffer);

/* The raw result into pData (one payload). Bytes copied; 0 on failure or NULL. */
KYT_API uint16_t KYT_EcatRawCmdGet(void *pData);

/* Request then get. Bytes read; 0 on failure. */
KYT_API uint16_t KYT_EcatRawCmdRead(uint16_t u16Value1, uint16_t u16Value2, uint16_t u16Value3,
                                    uint16_t u16Value4, uint32_t u32Value5, uint32_t u32Value6,
                                    void *pBuffer);

/* Clause-22 PHY registers (5-bit address and register). Checked-exchange results. */
KYT_API int32_t KYT_MDIOWrite(uint8_t u8PhyAddress, uint8_t u8Register, uint16_t u16Value);
KYT_API int32_t KYT_MDIORead(uint8_t u8PhyAddress, uint8_t u8Register, uint16_t *pu16Value);

/* ---- CiA 402 drive state helper ---------------------------------------- */

/* The chip drives a drive's device state machine itself. States are the
 * statusword's low byte, compared under the mask 0x6F. Enable and disable
 * carry the confirmation byte 0xA5. Checked-exchange results (1000). */
KYT_API int32_t KYT_Drv402SM_Enable(uint8_t u8Slave, uint8_t u8Value);
KYT_API int32_t KYT_Drv402SM_Disable(uint8_t u8Slave, uint8_t u8Value);
KYT_API int32_t KYT_Drv402SM_AdvConfig(uint8_t u8Slave, uint8_t u8Second, uint8_t u8Third, uint8_t u8Fourth);
KYT_API int32_t KYT_Drv402SM_StateSet(uint8_t u8Slave, uint8_t u8State);
KYT_API int32_t KYT_Drv402SM_StateGet(uint8_t u8Slave, uint8_t *pu8State);

/* Request then read: 1 the drive reports the state; 0 it does not or the
 * read failed (a line is printed); negative: the request's own result. */
KYT_API int32_t KYT_Drv402SM_StateCheck(uint8_t u8Slave, uint8_t u8State);

/* ---- GPIO, ADC, DAC and encoder ------------------------------------------ */

/* One index-matched exchange of up to 100 attempts each; the chip's error
 * bits are not examined. 1 done; 0 no matching reply; -1 argument out of
 * range (pin >= 20, interrupt mode >= 6, encoder mode > 3, ADC flag > 1) or
 * NULL output. Pins 0-19; values: bit n = pin n. */
KYT_API int32_t KYT_GpioSetMode(uint8_t u8Pin, uint8_t u8Mode1, uint8_t u8Mode2);
KYT_API int32_t KYT_GpioEnableDebounce(uint8_t u8Pin, uint8_t u8Enable);
KYT_API int32_t KYT_GpioSetDebounceClock(uint8_t u8Enable, uint8_t u8Divider);
KYT_API int32_t KYT_GpioIntEnable(uint8_t u8Pin, uint8_t u8Mode);
KYT_API int32_t KYT_GpioIntClear(uint8_t u8Pin);
KYT_API int32_t KYT_GpioSetValue(uint16_t u16Value);
KYT_API int32_t KYT_GpioExtSetValue(uint32_t u32Value);
KYT_API int32_t KYT_GpioGetValue(uint16_t *pu16Value);
KYT_API int32_t KYT_GpioExtGetValue(uint32_t *pu32Value);
KYT_API int32_t KYT_GpioGetIntFlag(uint16_t *pu16Flags);
KYT_API int32_t KYT_GpioExtGetIntFlag(uint32_t *pu32Flags);
KYT_API int32_t KYT_EncOpen(uint8_t u8Mode);
KYT_API int32_t KYT_EncClose(void);
KYT_API int32_t KYT_EncStart(void);
KYT_API int32_t KYT_EncStop(void);
KYT_API int32_t KYT_EncGetCount(uint32_t *pu32Count);
KYT_API int32_t KYT_DacOpen(uint32_t u32Value);
KYT_API int32_t KYT_DacClose(void);
KYT_API int32_t KYT_DacSetDelayTime(uint32_t u32Delay);
KYT_API int32_t KYT_DacSetData(uint32_t u32Data);
KYT_API int32_t KYT_DacStartConv(void);
KYT_API int32_t KYT_AdcOpen(uint32_t u32Differential);
KYT_API int32_t KYT_AdcClose(void);
KYT_API int32_t KYT_AdcConfigSampleModule(uint32_t u32Value);
KYT_API int32_t KYT_AdcGetDataValidFlag(uint32_t *pu32Flag);
KYT_API int32_t KYT_AdcStartConv(void);
KYT_API int32_t KYT_AdcGetConvData(uint32_t *pu32Data);

/* ---- RTA and bridge pins ------------------------------------------------ */

/* RTA block. Init and GetRunFlag: completed-command results; SetRule,
 * SetBuf, GetBuf: checked-exchange results (100). SetRule carries at most
 * 15 rules of 16 bytes. GetBuf writes u8ByteCount bytes, 0 past u16Size. */
KYT_API int32_t KYT_RtaInit(uint8_t u8First, uint8_t u8Second);
KYT_API void KYT_RtaClose(void);
KYT_API void KYT_RtaSetEnable(uint8_t u8Enable);
KYT_API int32_t KYT_RtaGetRunFlag(uint8_t *pu8Flag);
KYT_API int32_t KYT_RtaSetRule(uint8_t u8Selector, uint8_t u8RuleCount, const void *pRules);
KYT_API int32_t KYT_RtaSetBuf(uint8_t u8Selector, uint8_t u8ByteCount, const void *pData);
KYT_API int32_t KYT_RtaGetBuf(uint8_t u8Selector, uint8_t u8ByteCount, void *pData, uint8_t *pu8Code);

/* AX99100 bridge lines, straight to the platform's GPIO functions (no
 * library lock; the PCIe bridge must be open). Line 0 is the chip's
 * configuration pin, line 1 its reset pin. 1 done; 0 control call failed
 * (or closed, for the two Set*Pin); -1 bridge not open. */
KYT_API int32_t AX9_SetGpioDir(uint32_t u32Dir);
KYT_API int32_t AX9_GetGpioDir(uint32_t *pu32Dir);
KYT_API int32_t AX9_SetGpioVal(uint32_t u32Data);
KYT_API int32_t AX9_GetGpioVal(uint32_t *pu32Data);
KYT_API int32_t AX9_SetConfigPin(int32_t nLevel);
KYT_API int32_t AX9_GetConfigPin(int32_t *pnLevel);
KYT_API int32_t AX9_SetResetPin(int32_t nLevel);

/* ---- Extensions -------------------------------------------------------- */

/* One message of the library, as printf would have written it (line ends
 * included, NUL-terminated), and the pointer given with the handler. */
typedef void (*KYT_MessageFn)(const char *pszText, void *pUser);

/* Hands every later message of this library to pfnHandler instead of
 * standard output; NULL writes them to standard output again (the default).
 * The handler runs on the thread of the call that produced the message,
 * often inside the library lock: it may not wait for another thread's call
 * into the library. The platform library has its own (ZQ_SetMessageHandler).
 * Always 1. */
KYT_API int32_t KYT_SetMessageHandler(KYT_MessageFn pfnHandler, void *pUser);

#ifdef __cplusplus
}
#endif

#endif /* KYT_USR_DRIVER_H */
