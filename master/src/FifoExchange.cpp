// FIFO set-up and the cyclic process-data exchanges. Each exchange is one
// transfer: no retries, no index matching, no completion wait.
#include "Frames.hpp"
#include "Transaction.hpp"
#include "Messages.hpp"

#include <cstdio>
#include <cstring>

using namespace kyt::drv;

namespace {

constexpr uint8_t kFifoPushOutputs = 0x01;
constexpr uint8_t kFifoWantInputs = 0x03; // outputs pushed, inputs requested
constexpr uint8_t kFifoOutputsGiven = 0x04;
constexpr uint8_t kReplyHasInputs = 0x02;
constexpr uint8_t kReplyNoData = 0x80;

// Judges by the count in the last return frame, without a transfer. Two places stay in reserve:
// depth 8 counts as full from 6 on. The signed arithmetic lets depths 0 and 1 give a negative
// threshold, so any depth up to 2 reads as full.
bool fifoFull(uint8_t depth) { return int32_t{RetFrame::rxFifoCnt()} >= int32_t{depth} - 2; }

int32_t checkedSet(uint8_t cmd, uint8_t param)
{
    Transaction t(cmd);
    t.param(param);
    return t.exchange(1000);
}

// The output receives the reply's return byte whatever the result, so the value counts only when 1
// comes back.
int32_t checkedGet(uint8_t cmd, uint8_t *out)
{
    Transaction t(cmd);
    const int32_t r = t.exchange(1000);
    put(out, RetFrame::ret());
    return r;
}

// The two size queries differ only in side; 0 stands for a failed exchange as well as an empty
// image.
uint16_t imageSize(uint8_t side)
{
    Transaction t(KYT_CMD_FIFO_PDO_SIZE);
    t.param(side);
    return t.exchange(1000) == 1 ? loadLe16(RetFrame::payload()) : 0;
}

// Outputs and result bits of an advanced FIFO reply (see the header).
int32_t evaluateAdvReply(uint8_t flags, uint8_t count, uint8_t *inputs, uint8_t *fill, uint8_t *crc, uint8_t *wkc,
                         uint8_t *alive)
{
    const uint8_t pushed = (flags & kFifoPushOutputs) ? count : 0;
    put(fill, static_cast<uint8_t>(RetFrame::rxFifoCnt() + pushed));
    put(crc, RetFrame::crcErrCnt());
    put(wkc, RetFrame::wkcErrCnt());
    const uint8_t aliveBits = KYT_STS_NET_UP | KYT_STS_SLV_ALIVE;
    put(alive, static_cast<uint8_t>((RetFrame::status() & aliveBits) == aliveBits ? 1 : 0));

    if ((RetFrame::status() & KYT_STS_NO_EVAL) || RetFrame::cmd() != KYT_CMD_PDO_FIFO)
        return 0;
    int32_t result = 4;
    if (RetFrame::ret() & kReplyHasInputs) {
        const uint16_t length = RetFrame::boundedSize();
        if (length > 0) {
            if (inputs)
                std::memcpy(inputs, RetFrame::payload(), length);
            result = 5;
        } else {
            say("Zero size - check SPI idle time(0x%X)\r\n", RetFrame::errorStatus());
        }
    }
    // The chip acknowledges a push by echoing bit 0 of the previous flags.
    if (((RetFrame::ret() ^ g_u8LastFifoFlags) & 0x01) == 0)
        result |= 2;
    return result;
}

} // namespace

extern "C" {

int32_t KYT_SetTxFIFOCnt(uint8_t u8Depth) { return checkedSet(KYT_CMD_TX_FIFO_CNT_SET, u8Depth); }
int32_t KYT_SetRxFIFOCnt(uint8_t u8Depth) { return checkedSet(KYT_CMD_RX_FIFO_CNT_SET, u8Depth); }
int32_t KYT_GetTxFIFOCnt(uint8_t *pu8Depth) { return checkedGet(KYT_CMD_TX_FIFO_CNT_GET, pu8Depth); }
int32_t KYT_GetRxFIFOCnt(uint8_t *pu8Depth) { return checkedGet(KYT_CMD_RX_FIFO_CNT_GET, pu8Depth); }

int32_t KYT_EnableFIFO(uint8_t u8Enable)
{
    Transaction t(KYT_CMD_FIFO_ENABLE);
    t.param(u8Enable);
    return t.execute(1000);
}

int32_t KYT_ClearFIFO(uint8_t u8Selector)
{
    Transaction t(KYT_CMD_FIFO_CLEAR);
    t.param(u8Selector);
    return t.execute(1000);
}

// The parameters do not map in order: u8A fills argument byte 3, u8B and u8C bytes 0 and 1. Byte 2
// is not written here.
int32_t KYT_ConfigFIFO(uint8_t u8A, uint8_t u8B, uint8_t u8C)
{
    Transaction t(KYT_CMD_FIFO_CONFIG);
    CmdFrame::data(3) = u8A;
    CmdFrame::data(0) = u8B;
    CmdFrame::data(1) = u8C;
    return t.execute(1000);
}

int32_t KYT_InitFIFO(void)
{
    Transaction t(KYT_CMD_FIFO_INIT);
    return t.execute(1000);
}

uint16_t KYT_FifoRxPdoSizeGet(void) { return imageSize(0); }
uint16_t KYT_FifoTxPdoSizeGet(void) { return imageSize(1); }

// pu16Size carries the output length in and the input length out, and keeps its value on failure.
// pInputs needs room for payloadCapacity() bytes, since the reply may be longer than the outputs.
uint8_t KYT_EcatPdoDataExchange(uint8_t u8Data0, uint8_t *pOutputs, uint8_t *pInputs, uint16_t *pu16Size)
{
    // Outputs larger than one payload are never sent.
    if (!pu16Size || !pInputs || (*pu16Size > 0 && !pOutputs) || *pu16Size > payloadCapacity())
        return 0;
    Transaction t(KYT_CMD_PDO_DATA);
    t.size(*pu16Size).args(u8Data0).param(0);
    if (*pu16Size > 0)
        t.put(pOutputs, *pu16Size);
    if (t.single() != 1 || RetFrame::cmd() != KYT_CMD_PDO_DATA)
        return 0;
    const uint16_t length = RetFrame::boundedSize();
    std::memcpy(pInputs, RetFrame::payload(), length);
    *pu16Size = length;
    return 6;
}

int32_t KYT_EcatPdoFifoIsFull(uint8_t u8Depth)
{
    auto lock = LibraryLock::hold();
    return fifoFull(u8Depth) ? 1 : 0;
}

int32_t KYT_EcatPdoFifoDataExchange(uint8_t u8Depth, uint8_t *pOutputs, uint8_t *pInputs, uint16_t u16Size,
                                    uint8_t *pu8RxFifoCnt, uint8_t *pu8CrcErrCnt, uint8_t *pu8WkcErrCnt)
{
    // Taken before the fullness test and kept through the transaction, so no other thread's reply
    // can replace the tested count. The lock is re-entrant, so the transaction can take it again.
    auto lock = LibraryLock::hold();
    // Nothing is transferred on -2, so the count stays as it is until another exchange brings a
    // newer reply.
    if (fifoFull(u8Depth))
        return -2;
    if (!pInputs || (u16Size > 0 && !pOutputs) || u16Size > payloadCapacity())
        return -1;
    Transaction t(KYT_CMD_PDO_FIFO);
    t.size(u16Size).param(1).args(kFifoWantInputs);
    if (u16Size > 0)
        t.put(pOutputs, u16Size);
    if (t.single() <= 0)
        return -1;
    // Written before the command echo is checked, so -3, -4 and -6 also deliver fresh counters.
    put(pu8RxFifoCnt, RetFrame::rxFifoCnt());
    put(pu8CrcErrCnt, RetFrame::crcErrCnt());
    put(pu8WkcErrCnt, RetFrame::wkcErrCnt());
    if (RetFrame::cmd() != KYT_CMD_PDO_FIFO)
        return -3;
    if (RetFrame::ret() & kReplyHasInputs) {
        const uint16_t length = RetFrame::boundedSize();
        if (length == 0)
            return -4;
        std::memcpy(pInputs, RetFrame::payload(), length);
        return length;
    }
    return (RetFrame::ret() & kReplyNoData) ? 0 : -6;
}

int32_t KYT_EcatPdoFifoDataExchangeAdv(uint8_t u8Flags, uint8_t u8Count, uint8_t *pOutputs, uint8_t *pInputs,
                                       uint16_t u16Unit, uint8_t *pu8FillCnt, uint8_t *pu8CrcErrCnt,
                                       uint8_t *pu8WkcErrCnt, uint8_t *pu8Alive)
{
    // More images than one payload holds are never announced or sent,
    // whether or not their bytes are given.
    const uint32_t total = uint32_t{u8Count} * u16Unit;
    if (total > payloadCapacity())
        return -1;
    const auto size = static_cast<uint16_t>(total);
    int32_t result = -1;
    {
        Transaction t(KYT_CMD_PDO_FIFO);
        t.size(size).param(u8Count).args(u8Flags);
        if ((u8Flags & (kFifoPushOutputs | kFifoOutputsGiven)) && pOutputs)
            t.put(pOutputs, size);
        if (t.single() > 0)
            result = evaluateAdvReply(u8Flags, u8Count, pInputs, pu8FillCnt, pu8CrcErrCnt, pu8WkcErrCnt, pu8Alive);
    }
    if (result < 0)
        say("CRC error\r\n");
    g_u8LastFifoFlags = u8Flags;
    return result;
}

} // extern "C"
