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
 *  All messages go to standard output.
 */
#ifndef KYT_USR_DRIVER_H
#define KYT_USR_DRIVER_H

#include <stdint.h>

#if defined(KYT_ZQUDRV_BUILD)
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

/*
 * PDO configuration record of one slave and one direction (1100 bytes).
 * Entry: bits 0-7 bit length, 8-15 subindex, 16-31 object index; the
 * entries of PDO j start at EntryCnt[0] + ... + EntryCnt[j-1].
 */
typedef struct pdo_config_t {
    uint32_t VendorId;
    uint32_t ProductId;
    uint8_t  SlvIdx;       /* slave position, 0-based */
    uint8_t  PDOCnt;       /* PDOs assigned, 0-16 */
    uint16_t SmaIdx;       /* 0x1C12 outputs, 0x1C13 inputs */
    uint16_t MapIdx[16];
    uint16_t EntryCnt[16];
    uint32_t Entry[256];
} pdo_config_t;
typedef pdo_config_t PDO_CONFIG_HEAD;

#pragma pack(pop)

#ifdef __cplusplus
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
 * 1 good reply, 0 bad check word, -1 bad-frame limit reached now, -2 refused. */
KYT_API int32_t SpiDataExchange(uint8_t *pu8Idx, uint8_t *pu8Cmd);

/* Status poll: 1 busy, 0 not busy (also once after 1000 busy answers), -1 poll failed. */
KYT_API int32_t KYT_IsAsyncBusy(void);

/* Polls up to n times, 1 ms apart. 1 completed, 0 still busy (or n <= 0). */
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

/* ---- Library initialisation ------------------------------------------ */

/* Zeroes both frames, rebuilds the descriptors for u16DataSize (the globals
 * are not changed), resets the bad-frame counter and the index.
 * 1 done; 0 u16DataSize above 1408 (nothing changed). */
KYT_API uint8_t KYT_InitCmdPack(uint16_t u16DataSize);

/* Deletes the library lock; buffers and geometry stay. */
KYT_API void KYT_CloseLibrary(void);

#ifdef __cplusplus
}
#endif

#endif /* KYT_USR_DRIVER_H */
