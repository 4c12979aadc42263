// A chip whose every reply a test writes in advance. It sits under the
// platform's transfer (as the PCIe link, and as the USB link when asked),
// records each frame it was sent, and answers from its script; when the
// script is empty it answers with a good echo of the command.
#pragma once

#include "kyt/common/Crc32.hpp"
#include "Frames.hpp"
#include "KytPlatformSeams.hpp"

#include <cstdint>
#include <cstring>
#include <deque>
#include <optional>
#include <vector>

namespace kyt::testing {

enum class CheckWord { good, corrupt, notReady };

struct Reply {
    CheckWord check = CheckWord::good;
    std::optional<uint8_t> idx; // default: echo of the command's index
    std::optional<uint8_t> cmd; // default: echo of the command's code
    int idxLag = 0;             // answer as if to a frame this many indices older
    uint8_t errorStatus = KYT_ERR_LINK;
    uint8_t status = KYT_STS_WIRE;
    uint8_t ret = 0;
    uint8_t crcErrCnt = 0, wkcErrCnt = 0, txFifoCnt = 0, rxFifoCnt = 0, ecState = 0;
    uint16_t size = 0;
    std::vector<uint8_t> payload;
    // The transfer's own result; 0 or below fails it (a timed-out poll, an
    // unread report, a closed link) and leaves the receive buffer untouched.
    int32_t transport = 1;
    // The transfer reports success but clocks nothing into the buffer.
    bool bufferUntouched = false;
};

class ScriptedChip final : public platform::PcieLink {
public:
    ScriptedChip() : usb_(*this)
    {
        previousPcie_ = platform::installPcieLink(this);
        previousUsb_ = platform::installUsbLink(&usb_);
    }
    ~ScriptedChip() override
    {
        platform::installPcieLink(previousPcie_);
        platform::installUsbLink(previousUsb_);
    }
    ScriptedChip(const ScriptedChip &) = delete;
    ScriptedChip &operator=(const ScriptedChip &) = delete;

    // Frames as the host sent them, in order.
    std::vector<std::vector<uint8_t>> sent;
    std::deque<Reply> script;
    Reply fallback;
    bool crc32On = false; // the chip's check-word type
    // Frames from this count on are answered with CRC-32 (crc32On turns on).
    std::size_t crc32FromFrame = SIZE_MAX;

    void push(const Reply &r, int times = 1)
    {
        for (int i = 0; i < times; ++i)
            script.push_back(r);
    }
    const std::vector<uint8_t> &last() const { return sent.back(); }

    int32_t open(uint32_t) override { return 1; }
    void close() override {}
    int32_t exchange(const uint8_t *tx, uint8_t *rx, uint32_t length) override
    {
        if (sent.size() >= crc32FromFrame)
            crc32On = true;
        sent.emplace_back(tx, tx + length);
        Reply r = fallback;
        if (!script.empty()) {
            r = script.front();
            script.pop_front();
        }
        if (r.transport <= 0 || r.bufferUntouched)
            return r.transport;
        std::memset(rx, 0, length);
        drv::storeLe32(rx, SPI_PACK_SYNC);
        rx[4] = r.crcErrCnt;
        rx[5] = r.wkcErrCnt;
        rx[6] = r.txFifoCnt;
        rx[7] = r.rxFifoCnt;
        rx[8] = r.ecState;
        rx[9] = r.errorStatus;
        rx[10] = static_cast<uint8_t>(r.status | (crc32On ? SPI_CRC_TYPE_CRC32 : 0));
        rx[11] = r.idx.value_or(static_cast<uint8_t>(tx[11] - r.idxLag));
        rx[12] = r.cmd.value_or(tx[12]);
        rx[13] = r.ret;
        drv::storeLe16(rx + 14, r.size);
        std::memcpy(rx + SPI_HEAD_SIZE, r.payload.data(), std::min<std::size_t>(r.payload.size(), length - 32));
        drv::storeLe32(rx + length - 4, SPI_PACK_TAIL);
        uint32_t check = crc32On ? kyt::crc32(rx, length - 8) : SPI_CRC_NONE;
        if (r.check == CheckWord::corrupt)
            check ^= 0x00010000u;
        else if (r.check == CheckWord::notReady)
            check = SPI_CRC_NOT_READY;
        drv::storeLe32(rx + length - 8, check);
        return r.transport;
    }
    int32_t gpioGet(platform::GpioWord, uint32_t &) override { return -1; }
    int32_t gpioSet(platform::GpioWord, uint32_t) override { return -1; }

private:
    class UsbSide final : public platform::UsbLink {
    public:
        explicit UsbSide(ScriptedChip &chip) : chip_(chip) {}
        int32_t open(uint32_t) override { return 1; }
        void close() override {}
        int32_t exchange(const uint8_t *tx, uint8_t *rx, uint32_t length) override
        {
            return chip_.exchange(tx, rx, length);
        }
        int32_t writeOnly(const uint8_t *tx, uint32_t length) override
        {
            chip_.sent.emplace_back(tx, tx + length);
            return 0;
        }

    private:
        ScriptedChip &chip_;
    };

    UsbSide usb_;
    platform::PcieLink *previousPcie_ = nullptr;
    platform::UsbLink *previousUsb_ = nullptr;
};

} // namespace kyt::testing
