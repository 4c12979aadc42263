// The default PCIe link: the AX99100 bridge driven through the
// device-control seam with the driver's control codes.
#include "Ax99100Ioctl.h"
#include "Immortal.hpp"
#include "Registry.hpp"
#include "kyt/common/ByteOrder.hpp"

#include <array>
#include <cstdio>
#include <cstring>
#include <span>
#include <string>

namespace kyt::platform {
namespace {

constexpr uint64_t kPollLimitMs = 100;
constexpr uint32_t kOpenRetrySleepMs = 10;
constexpr uint32_t kBaseClockHz = 100'000'000;
constexpr uint8_t kMinDivider = 3;

// SPI-controller registers with a known role.
constexpr uint8_t kRegDivider = 0x04;
constexpr uint8_t kRegStart = 0x13; // 0x0B starts a transfer; bit 3 set while busy
constexpr uint8_t kRegDone = 0x14;  // non-zero when done; written back to acknowledge
constexpr uint8_t kStartTransfer = 0x0B;
constexpr uint8_t kBusyBit = 0x08;

struct RegValue {
    uint8_t reg;
    uint8_t value;
};

// Controller set-up at open, in this order. The divider's value comes from
// the wanted clock at open time.
constexpr RegValue kSetup[] = {
    {0x01, 0x01}, {kRegDivider, 0}, {0x01, 0x05}, {0x10, 0xFF},
    {0x11, 0x03}, {0x00, 0xB0},     {0x12, 0x06}, {kRegStart, 0x00},
};

// Staging blocks handed whole to the driver; static so a transfer allocates
// nothing. Bytes past the current length keep what earlier transfers left.
alignas(4) std::array<uint8_t, AX9_BLOCK_SIZE> s_txBlock{};
alignas(4) std::array<uint8_t, AX9_BLOCK_SIZE> s_rxBlock{};

std::array<uint8_t, 4> le32(uint32_t v)
{
    std::array<uint8_t, 4> out{};
    kyt::storeLe32(out.data(), v);
    return out;
}

// 100 MHz divided down, at least 3. Clocks of 390,625 Hz and below would
// need a divider above 255; they get the slowest the register holds rather
// than the low byte of the quotient, which could run the wire far too fast.
uint8_t clockDivider(uint32_t spiClockHz)
{
    const uint32_t quotient = kBaseClockHz / spiClockHz;
    if (quotient > 0xFF)
        return 0xFF;
    return quotient < kMinDivider ? kMinDivider : static_cast<uint8_t>(quotient);
}

class PcieTransport final : public PcieLink {
public:
    int32_t open(uint32_t spiClockHz) override
    {
        if (isOpen() || spiClockHz == 0)
            return 1;
        DeviceControl &control = deviceControl();
        for (int digit = 0; digit < AX9_DEVICE_COUNT; ++digit) {
            const auto handle = control.open(AX9_DEVICE_PATH_PREFIX + std::to_string(digit));
            if (handle != DeviceControl::kInvalid) {
                control_ = &control;
                handle_ = handle;
                configure(spiClockHz);
                return 1;
            }
            clock().sleepMs(kOpenRetrySleepMs);
        }
        std::printf("Init error: invalid handle\n");
        return -1;
    }

    void close() override
    {
        if (!isOpen())
            return;
        control_->close(handle_);
        control_ = nullptr;
        handle_ = DeviceControl::kInvalid;
    }

    int32_t exchange(const uint8_t *tx, uint8_t *rx, uint32_t length) override
    {
        if (!isOpen())
            return -1;
        if (!tx || !rx || length == 0 || length > AX9_BLOCK_DATA_MAX)
            return -2;

        kyt::storeLe32(s_txBlock.data(), length);
        std::memcpy(s_txBlock.data() + 4, tx, length);
        call(AX9_IOCTL_TX_LOAD, s_txBlock, {});
        const auto lengthLe = le32(length);
        call(AX9_IOCTL_LENGTH_A, lengthLe, {});
        call(AX9_IOCTL_LENGTH_B, lengthLe, {});
        setSpiReg(kRegStart, kStartTransfer);

        uint8_t done = 0;
        if (!poll(kRegDone, [](uint8_t v) { return v != 0; }, done))
            return 0;
        setSpiReg(kRegDone, done);
        uint8_t status = 0;
        if (!poll(kRegStart, [](uint8_t v) { return (v & kBusyBit) == 0; }, status))
            return 0;

        call(AX9_IOCTL_RX_FETCH, lengthLe, s_rxBlock);
        std::memcpy(rx, s_rxBlock.data() + 4, length);
        return 1;
    }

    int32_t gpioGet(GpioWord word, uint32_t &value) override
    {
        if (!isOpen())
            return -1;
        const auto in = mem32Request(AX9_MEM_SPACE_GPIO, gpioOffset(word), 0);
        std::array<uint8_t, 4> out{};
        if (!call(AX9_IOCTL_MEM_GET32, in, out))
            return 0;
        value = kyt::loadLe32(out.data());
        return 1;
    }

    int32_t gpioSet(GpioWord word, uint32_t value) override
    {
        if (!isOpen())
            return -1;
        return call(AX9_IOCTL_MEM_SET32, mem32Request(AX9_MEM_SPACE_GPIO, gpioOffset(word), value), {}) ? 1 : 0;
    }

private:
    bool isOpen() const { return handle_ != DeviceControl::kInvalid; }

    static uint32_t gpioOffset(GpioWord word)
    {
        return word == GpioWord::data ? AX9_MEM_OFFSET_GPIO_DATA : AX9_MEM_OFFSET_GPIO_DIR;
    }

    static std::array<uint8_t, 12> mem32Request(uint32_t space, uint32_t offset, uint32_t value)
    {
        std::array<uint8_t, 12> in{};
        kyt::storeLe32(&in[0], space);
        kyt::storeLe32(&in[4], offset);
        kyt::storeLe32(&in[8], value);
        return in;
    }

    bool call(uint32_t code, std::span<const uint8_t> in, std::span<uint8_t> out)
    {
        return control_->control(handle_, code, in.data(), in.size(), out.data(), out.size());
    }

    // Configuration results are not checked: a driver that refuses them shows
    // up as failing transfers.
    void setSpiReg(uint8_t reg, uint8_t value)
    {
        const std::array<uint8_t, 2> in{reg, value};
        call(AX9_IOCTL_SPI_REG_SET, in, {});
    }

    void configure(uint32_t spiClockHz)
    {
        call(AX9_IOCTL_MEM_SET32, mem32Request(AX9_MEM_SPACE_CTRL, AX9_MEM_OFFSET_INIT, 1), {});
        for (const RegValue &r : kSetup)
            setSpiReg(r.reg, r.reg == kRegDivider ? clockDivider(spiClockHz) : r.value);
    }

    // Reads reg until isReady(value), at least once; false after more than
    // 100 ms. A failed read counts as not ready.
    template <typename Ready> bool poll(uint8_t reg, Ready isReady, uint8_t &value)
    {
        const std::array<uint8_t, 1> in{reg};
        const uint64_t start = clock().tickMs();
        for (;;) {
            const uint64_t now = clock().tickMs();
            std::array<uint8_t, 1> out{};
            const bool read = call(AX9_IOCTL_SPI_REG_GET, in, out);
            if (now - start > kPollLimitMs) {
                std::printf("Timeout: polling\n");
                return false;
            }
            if (read && isReady(out[0])) {
                value = out[0];
                return true;
            }
        }
    }

    DeviceControl *control_ = nullptr; // the backend that issued handle_
    DeviceControl::Handle handle_ = DeviceControl::kInvalid;
};

} // namespace

PcieLink &defaultPcieLink() { return immortal<PcieTransport>(); }

} // namespace kyt::platform
