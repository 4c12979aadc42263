// The four frame buffers, their geometry and the protocol state that lives
// across calls. Field offsets come from the packed header structs of the
// public header; multi-byte fields are read and written little-endian.
#pragma once

#include "KytUsrDriver.h"
#include "kyt/common/ByteOrder.hpp"

#include <cstddef>
#include <cstdint>
#include <span>

namespace kyt::drv {

using kyt::loadLe16;
using kyt::loadLe32;
using kyt::storeLe16;
using kyt::storeLe32;

// Writes an optional output of an exported function.
template <typename T> void put(T *out, T value)
{
    if (out)
        *out = value;
}

// Library state of one process.
extern uint8_t g_u8CrcType;       // check-word type in force (3 = CRC-32)
extern uint8_t g_u8CrcErrConti;   // consecutive bad return frames
extern uint8_t g_u8LastCmd;       // last command that waited for completion
extern uint8_t g_u8LastStatus;    // u8Status of the last good reply
extern int32_t g_nAsyncBusyCnt;   // consecutive busy answers
extern uint8_t g_u8EcatInitMode;  // network initialisation parameter
extern uint8_t g_u8LastFifoFlags; // flags of the previous advanced FIFO exchange

// The command frame as the host fills it.
class CmdFrame {
public:
    static uint8_t *bytes() { return g_SpiCmd.pHead; }
    static uint8_t *payload() { return g_SpiCmd.pData; }

    static uint8_t &ctrl() { return at(offsetof(SPI_CMD_PACK, u8Ctrl)); }
    static uint8_t &idx() { return at(offsetof(SPI_CMD_PACK, u8Idx)); }
    static uint8_t &cmd() { return at(offsetof(SPI_CMD_PACK, u8Cmd)); }
    static uint8_t &param() { return at(offsetof(SPI_CMD_PACK, u8Param)); }
    // Argument bytes 0..3.
    static uint8_t &data(std::size_t i) { return at(offsetof(SPI_CMD_PACK, u8Data0) + i); }
    static uint16_t size() { return loadLe16(&at(offsetof(SPI_CMD_PACK, u16Size))); }
    static void setSize(uint16_t v) { storeLe16(&at(offsetof(SPI_CMD_PACK, u16Size)), v); }
    static uint16_t reserve() { return loadLe16(&at(offsetof(SPI_CMD_PACK, u16Reserve))); }
    static void setReserve(uint16_t v) { storeLe16(&at(offsetof(SPI_CMD_PACK, u16Reserve)), v); }

private:
    static uint8_t &at(std::size_t offset) { return g_SpiCmd.pHead[offset]; }
};

// The last return frame clocked in.
class RetFrame {
public:
    static const uint8_t *bytes() { return g_SpiRet.pHead; }
    static const uint8_t *payload() { return g_SpiRet.pData; }

    static uint8_t crcErrCnt() { return at(offsetof(SPI_RET_PACK, u8CrcErrCnt)); }
    static uint8_t wkcErrCnt() { return at(offsetof(SPI_RET_PACK, u8WkcErrCnt)); }
    static uint8_t txFifoCnt() { return at(offsetof(SPI_RET_PACK, u8TxFifoCnt)); }
    static uint8_t rxFifoCnt() { return at(offsetof(SPI_RET_PACK, u8RxFifoCnt)); }
    static uint8_t ecState() { return at(offsetof(SPI_RET_PACK, u8EcState)); }
    static uint8_t errorStatus() { return at(offsetof(SPI_RET_PACK, u8ErrorStatus)); }
    static uint8_t status() { return at(offsetof(SPI_RET_PACK, u8Status)); }
    static uint8_t idx() { return at(offsetof(SPI_RET_PACK, u8Idx)); }
    static uint8_t cmd() { return at(offsetof(SPI_RET_PACK, u8Cmd)); }
    static uint8_t ret() { return at(offsetof(SPI_RET_PACK, u8Return)); }
    static uint16_t size() { return loadLe16(&at(offsetof(SPI_RET_PACK, u16Size))); }
    // Reply bytes that lie inside the payload: a reply size is never
    // trusted beyond the data size.
    static uint16_t boundedSize();

private:
    static const uint8_t &at(std::size_t offset) { return g_SpiRet.pHead[offset]; }
};

// Payload bytes the frame buffers can honour: callers may write the
// exported g_u32SpiDataSize, so copies are bounded by the buffers too.
uint32_t payloadCapacity();
// A transfer of g_u32SpiPackSize bytes stays inside the frame buffers.
bool packSizeFits();

// Copies length bytes of the reply payload from offset on into dst; bytes
// the reply does not carry (past its u16Size or the payload) are zero.
// Returns how many were the reply's.
std::size_t copyReplyField(void *dst, std::size_t offset, std::size_t length);

// Rebuild all four descriptors for a data size (globals unchanged).
void layoutAllDescriptors(uint32_t dataSize);
// Move the check-word and tail slots of the command and return descriptors.
void moveCheckAndTail(uint32_t dataSize);
// Adopt a data size: globals plus command and return descriptors.
void applyGeometry(uint32_t dataSize);
// Zero the command and return buffers.
void clearCmdAndRet();
// Write sync, tail, u8Ctrl bits 3-7 and the check word into the command frame.
void sealCommandFrame();
// The check word a frame of packSize bytes must carry under the type in force.
uint32_t expectedCheckWord(const uint8_t *frame, uint32_t packSize);

} // namespace kyt::drv
