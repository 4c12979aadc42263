// Reply frames of every kind fed to the master library's functions through
// the platform's transfer: the fuzz input is a stream of calls and of the
// frames the "chip" clocks back. Buffers are as large as the header says
// and no larger, so the sanitizers catch any copy past them.
//
// Input: per call one selector byte and its argument bytes; per transfer a
// control byte (bits 0-1: 0 frame as given, 1 frame with the command's
// index and code echoed and a good check word, 2 the same with an older
// index, 3 transfer fails) followed by the 24 header bytes, a payload
// length in 4-byte words and the payload. Frames not given read as zeros;
// once the input is spent, transfers fail.
#include "Frames.hpp"
#include "KytPlatform.h"
#include "KytPlatformSeams.hpp"
#include "KytUsrDriver.h"
#include "NoWaitClock.hpp"
#include "kyt/common/Crc32.hpp"

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <vector>

namespace {

// A forward-only cursor over the fuzz bytes. Reading past the end is harmless: single values come
// back as 0 and take returns a shorter count, so call needs no length checks of its own.
class Input {
public:
    Input(const uint8_t *data, std::size_t size) : data_(data), size_(size) {}
    bool empty() const { return pos_ >= size_; }
    uint8_t byte() { return empty() ? 0 : data_[pos_++]; }
    uint16_t u16() { return static_cast<uint16_t>(byte() | (byte() << 8)); }
    uint32_t u32() { return uint32_t{u16()} | (uint32_t{u16()} << 16); }
    std::size_t take(uint8_t *out, std::size_t n)
    {
        // The inner min keeps the unsigned subtraction from wrapping. When fewer than n bytes are
        // left, the rest of out is untouched, so the caller must have filled it if it matters.
        const std::size_t k = std::min(n, size_ - std::min(pos_, size_));
        if (k > 0)
            std::memcpy(out, data_ + pos_, k);
        pos_ += k;
        return k;
    }

private:
    const uint8_t *data_;
    std::size_t size_;
    std::size_t pos_ = 0;
};

// The chip: answers each transfer from the input.
class FuzzChip final : public kyt::platform::PcieLink {
public:
    // Has to point at a live Input before a transfer or GPIO read reaches the chip, since both use
    // it unchecked. LLVMFuzzerTestOneInput sets it for each run.
    Input *in = nullptr;

    int32_t open(uint32_t) override { return 1; }
    void close() override {}
    int32_t gpioGet(kyt::platform::GpioWord, uint32_t &value) override
    {
        value = in->u32();
        return 1;
    }
    int32_t gpioSet(kyt::platform::GpioWord, uint32_t) override { return 1; }
    int32_t exchange(const uint8_t *tx, uint8_t *rx, uint32_t length) override
    {
        if (in->empty())
            return 0;
        // Handled ahead of the frame path because length - SPI_PACK_OVERHEAD is unsigned and would
        // wrap to a huge payload limit for such short transfers.
        if (length < SPI_PACK_OVERHEAD) {
            // The pack-size measurement clocks single bytes.
            in->take(rx, length);
            return 1;
        }
        const uint8_t control = in->byte();
        if ((control & 3) == 3)
            return 0;
        // Clearing the whole frame first makes header and payload bytes the input does not supply
        // read as zeros, not as leftovers of the previous reply.
        std::memset(rx, 0, length);
        in->take(rx, SPI_HEAD_SIZE);
        // The length byte counts words: 10 asks for 40 bytes, 255 for 1020. The cap keeps the
        // payload between the header and the closing words, so it cannot run past rx.
        const std::size_t payload = std::min<std::size_t>(std::size_t{in->byte()} * 4, length - SPI_PACK_OVERHEAD);
        in->take(rx + SPI_HEAD_SIZE, payload);
        // Modes 1 and 2 overwrite parts of the given frame so that it gets past the frame checks
        // and the fuzzed payload reaches the code behind them. Random bytes would hardly ever
        // carry a matching CRC.
        if ((control & 3) != 0) {
            kyt::storeLe32(rx, SPI_PACK_SYNC);
            // Mode 2 answers with the index one below the command's, as a late reply would; index
            // 0 wraps to 255.
            rx[11] = static_cast<uint8_t>(tx[11] - ((control & 3) == 2 ? 1 : 0));
            rx[12] = tx[12];
            kyt::storeLe32(rx + length - 4, SPI_PACK_TAIL);
            // The check covers everything but the last 8 bytes, so it is computed after sync,
            // index and code are in place. It follows the library's current CRC type, which a
            // fuzzed KYT_InitLibrary call may have changed since the run began.
            const uint32_t check = kyt::drv::g_u8CrcType == SPI_CRC_TYPE_CRC32 ? kyt::crc32(rx, length - 8)
                                                                                : SPI_CRC_NONE;
            kyt::storeLe32(rx + length - 8, check);
        }
        return 1;
    }
};

// Static because their addresses are installed once in LLVMFuzzerInitialize and used by all later
// runs.
FuzzChip s_chip;
kyt::testing::NoWaitClock s_clock;

// A buffer of exactly n bytes (at least one) on the heap, so that a copy
// past it is caught.
struct Exact {
    // An empty vector may return a null data pointer; one byte as the minimum keeps a zero-size
    // request from turning into a null pointer test.
    explicit Exact(std::size_t n) : bytes(std::max<std::size_t>(n, 1)) {}
    uint8_t *data() { return bytes.data(); }
    std::vector<uint8_t> bytes;
};

// Read afresh for each buffer, since the data size is a library global and calls such as
// KYT_SetSpiDataSize can occur earlier in the same input.
std::size_t onePayload() { return g_u32SpiDataSize; }

// Makes the library call or group of calls the selector picks, drawing arguments from the input;
// the transfers those calls cause draw from the same stream. Results are ignored, as the target
// looks for memory errors and not for wrong answers. Selectors repeat after 40, so 0, 40 and 80
// all reach the first case, while 39 falls to the default. Renumbering cases changes what saved
// inputs do.
void call(uint8_t selector, Input &in)
{
    switch (selector % 40) {
    case 0: {
        Exact inputs(onePayload());
        Exact outputs(onePayload());
        // Ranges up to 7 bytes more than the two buffers hold, so sizes just over the limit are
        // tried as well.
        uint16_t size = static_cast<uint16_t>(in.u16() % (onePayload() + 8));
        KYT_EcatPdoDataExchange(in.byte(), outputs.data(), inputs.data(), &size);
        break;
    }
    case 1: {
        Exact inputs(onePayload());
        const uint16_t size = static_cast<uint16_t>(in.u16() % (onePayload() + 1));
        // Exactly as long as the size passed, so even a one-byte overread of the outputs is
        // caught.
        Exact outputs(size);
        uint8_t fill = 0, crc = 0, wkc = 0;
        KYT_EcatPdoFifoDataExchange(in.byte(), outputs.data(), inputs.data(), size, &fill, &crc, &wkc);
        break;
    }
    case 2: {
        const uint8_t flags = in.byte(), count = in.byte();
        const uint16_t unit = in.u16();
        // A total above one payload gets a single byte: with 255 units of 100 bytes, a call that
        // went on to read the outputs would be caught at once.
        Exact outputs(std::size_t{count} * unit <= onePayload() ? std::size_t{count} * unit : 1);
        Exact inputs(onePayload());
        uint8_t fill = 0, crc = 0, wkc = 0, alive = 0;
        KYT_EcatPdoFifoDataExchangeAdv(flags, count, outputs.data(), inputs.data(), unit, &fill, &crc, &wkc, &alive);
        break;
    }
    case 3: {
        const uint16_t size = in.u16();
        Exact buffer(size);
        KYT_EcatSdoRead(in.byte(), in.u16(), in.byte(), size, in.u32(), buffer.data());
        break;
    }
    case 4: {
        Exact buffer(onePayload());
        KYT_EcatSdoGet(buffer.data());
        break;
    }
    case 5: {
        // 0 to 399 bytes. The length goes in by address and the buffer has exactly that size, so
        // the length offered is the true capacity.
        uint32_t length = in.u16() % 400;
        Exact buffer(length);
        KYT_EcatFoEDataRead(in.u32(), &length, buffer.data());
        break;
    }
    case 6: {
        Exact buffer(256);
        KYT_EcatFoEDataGet(buffer.data());
        break;
    }
    case 7: {
        uint32_t size = in.u32();
        KYT_EcatFoEUpload(in.byte(), "firmware.bin", in.u32(), &size, 0, 0);
        break;
    }
    case 8: {
        Exact name(41);
        KYT_GetODName(reinterpret_cast<char *>(name.data()));
        break;
    }
    case 9: {
        Exact name(41);
        KYT_GetOEName(reinterpret_cast<char *>(name.data()));
        break;
    }
    case 10: {
        uint16_t v16 = 0;
        uint8_t v8 = 0;
        KYT_GetODEntries(&v16);
        KYT_GetODIndex(&v16, in.u16());
        KYT_GetODDatatype(&v16);
        KYT_GetODObjcode(&v8);
        KYT_GetODMaxSub(&v8);
        KYT_GetOEValueInfo(&v8);
        KYT_GetOEDataType(&v16);
        KYT_GetOEBitLength(&v16);
        KYT_GetOEObjAccess(&v16);
        break;
    }
    case 11: {
        const uint8_t count = in.byte();
        // May be 0, in which case the call is told 0 bytes while the pointer is still valid.
        Exact buffer(count);
        uint8_t code = 0;
        KYT_RtaGetBuf(in.byte(), count, buffer.data(), &code);
        break;
    }
    case 12: {
        uint8_t version = 0;
        uint32_t word = 0;
        Exact id(16);
        KYT_GetFirmwareVer(&version, &word, id.data());
        break;
    }
    case 13: {
        Exact buffer(onePayload());
        KYT_SlaveInfoGet(in.byte(), in.byte(), buffer.data());
        break;
    }
    case 14: {
        uint32_t mask = 0;
        uint8_t a = 0, b = 0, mode = 0;
        KYT_GetEcatIntEnable(&mask, &a, &b, &mode);
        break;
    }
    case 15: {
        Exact word(8);
        KYT_EcatEepromGet(word.data());
        KYT_EcatEepromReq(in.u16(), in.u16(), in.u16(), in.u16(), in.byte());
        break;
    }
    case 16: {
        Exact buffer(onePayload());
        KYT_EcatDatagramGet(buffer.data());
        break;
    }
    case 17: {
        Exact buffer(onePayload());
        KYT_EcatRawCmdRead(in.u16(), in.u16(), in.u16(), in.u16(), in.u32(), in.u32(), buffer.data());
        break;
    }
    case 18: {
        // The record is fetched twice: first into a heap block of exactly the struct's size, where
        // an overlong copy shows, then through the typed interface.
        Exact record(sizeof(pdo_config_t));
        KYT_EcatPdoConfigGet(record.data());
        pdo_config_t config{};
        KYT_GetPDOConfig(in.byte(), in.u16(), &config);
        break;
    }
    case 19:
        KYT_ShowPDOConfig(in.byte(), in.u16());
        break;
    case 20: {
        // The lowest bit of one input byte decides whether the call gets this buffer or null for
        // its data.
        Exact buffer(onePayload());
        uint8_t ret = 0, status = 0, error = 0;
        uint16_t size = 0;
        KytUniversalCmd(in.byte(), in.byte(), in.byte(), in.byte(), in.byte(), in.byte(), &ret, &status, &error,
                        &size, (in.byte() & 1) ? buffer.data() : nullptr);
        break;
    }
    case 21:
        KYT_GetLogTime(in.byte(), in.byte(), in.byte());
        break;
    case 22: {
        uint8_t status = 0, fill = 0, crc = 0, wkc = 0;
        uint32_t link = 0;
        KYT_InfoUpdate(&status, &fill, &crc, &wkc);
        KYT_IsSlaveAlive(0, &fill, &crc, &wkc);
        KYT_CheckDCStable();
        KYT_GetNetLinkPin(&link);
        KYT_IsAsyncBusy();
        break;
    }
    case 23: {
        uint8_t state = 0;
        KYT_EcatStateGet(in.byte(), &state);
        break;
    }
    case 24:
        KYT_StateCheck(in.byte(), in.byte(), in.byte());
        break;
    case 25:
        KYT_EcatStateSet(in.byte(), in.byte());
        break;
    case 26: {
        uint16_t v16 = 0;
        uint32_t v32 = 0;
        KYT_GpioGetValue(&v16);
        KYT_GpioExtGetValue(&v32);
        KYT_GpioGetIntFlag(&v16);
        KYT_EncGetCount(&v32);
        KYT_AdcGetConvData(&v32);
        KYT_AdcGetDataValidFlag(&v32);
        break;
    }
    case 27: {
        uint8_t state = 0;
        KYT_Drv402SM_StateCheck(in.byte(), in.byte());
        KYT_Drv402SM_StateGet(in.byte(), &state);
        break;
    }
    case 28: {
        uint16_t value = 0;
        KYT_MDIORead(in.byte(), in.byte(), &value);
        break;
    }
    case 29: {
        uint16_t size = in.u16();
        KYT_GetSpiDataSize(&size);
        break;
    }
    case 30:
        KYT_SetSpiDataSize(in.u16());
        break;
    case 31: {
        // Both forms of initialisation are reached: with a size to negotiate, or with null,
        // depending on one input bit.
        uint16_t size = in.u16();
        KYT_InitLibrary((in.byte() & 1) ? &size : nullptr, in.byte());
        break;
    }
    case 32: {
        uint8_t depth = 0;
        KYT_EcatSlvCntGet();
        KYT_FifoRxPdoSizeGet();
        KYT_FifoTxPdoSizeGet();
        KYT_GetTxFIFOCnt(&depth);
        KYT_GetRxFIFOCnt(&depth);
        KYT_EcatPdoFifoIsFull(in.byte());
        break;
    }
    case 33:
        KYT_ReadODList(in.byte());
        KYT_ReadODDesc(in.u16());
        KYT_ReadOE(in.u16(), in.byte());
        break;
    case 34: {
        uint8_t limit = 0, flag = 0;
        KYT_EcatWkcErrorMaxGet(&limit);
        KYT_RtaGetRunFlag(&flag);
        break;
    }
    case 35:
        KYT_EcatStateUpdate();
        break;
    case 36: {
        uint8_t data[8] = {};
        KYT_EcatSdoWrite(in.byte(), in.u16(), in.byte(), sizeof data, in.u32(), data);
        break;
    }
    case 37:
        KYT_DirectAssign(in.byte(), in.byte(), in.u16(), in.u16());
        break;
    case 38:
        KYT_WaitAsyncDone(in.byte());
        break;
    default:
        KYT_HwReset();
        break;
    }
}

} // namespace

// Runs once before the first input. The link and the clock are installed ahead of UserSys_Init so
// that it opens the fuzzed chip and not real hardware, and the device type is PCIe because that is
// the link being replaced.
extern "C" int LLVMFuzzerInitialize(int *, char ***)
{
    // The library's diagnostics would only slow the run down.
    if (!std::freopen("/dev/null", "w", stdout))
        return 0;
    kyt::platform::installPcieLink(&s_chip);
    kyt::platform::installClock(&s_clock);
    ZQ_SetDevType(ZQ_DEV_PCIE);
    UserSys_Init(24000000);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, std::size_t size)
{
    Input in(data, size);
    // The Input lives on this function's stack, so the pointer is good only until the run returns
    // and is set again at the start of the next.
    s_chip.in = &in;
    // A fresh library for every input.
    kyt::drv::applyGeometry(SPI_DATA_SIZE_DEF);
    KYT_InitCmdPack(SPI_DATA_SIZE_DEF);
    // The first byte of an input is setup and not a selector: its lowest bit turns the CRC on or
    // off. The globals set here are reset so that a crash can be reproduced from its input without
    // the runs before it.
    const uint8_t setup = in.byte();
    kyt::drv::g_u8CrcType = (setup & 1) ? SPI_CRC_TYPE_CRC32 : 0;
    kyt::drv::g_nAsyncBusyCnt = 0;
    // Ends for any input, because each round uses up at least the selector byte.
    while (!in.empty())
        call(in.byte(), in);
    return 0;
}
