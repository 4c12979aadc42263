// The AX99100 bridge through the AX99100x driver's control calls: the
// controller set-up at open, the transfer with its two register polls and
// the GPIO words.
#include "Ax99100Ioctl.h"
#include "Immortal.hpp"
#include "Registry.hpp"
#include "Messages.hpp"

#include <cstddef>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

namespace kyt::platform {
namespace {

static_assert(sizeof(ax9_io_register) == 2);
static_assert(sizeof(unsigned long) == sizeof(void *), "the driver's layouts are those of an LP64 or ILP32 system");
static_assert(offsetof(ax9_mem_register, Offset) == sizeof(unsigned long));
static_assert(sizeof(ax9_mem_register) == 3 * sizeof(unsigned long));
static_assert(offsetof(ax9_dma_buffer, Buffer) == sizeof(unsigned long));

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

// The driver's DMA arguments; static so a transfer allocates nothing. Bytes
// past the current length keep what earlier transfers left.
ax9_dma_buffer s_txBlock{};
ax9_dma_buffer s_rxBlock{};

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

class Ax99100Transport final : public PcieWay {
public:
    int32_t open(uint32_t spiClockHz) override
    {
        if (isOpen() || spiClockHz == 0)
            return 1;
        DeviceControl &control = deviceControl();
        // A set-user-ID program does not take the device from whoever started it.
        const char *chosen = secure_getenv(AX9_DEVICE_ENV);
        const bool one = chosen && *chosen;
        const int attempts = one ? 1 : AX9_DEVICE_COUNT;
        for (int digit = 0; digit < attempts; ++digit) {
            const auto handle = control.open(one ? std::string(chosen) : AX9_DEVICE_PATH_PREFIX + std::to_string(digit));
            if (handle != DeviceControl::kInvalid) {
                control_ = &control;
                handle_ = handle;
                configure(spiClockHz);
                return 1;
            }
            clock().sleepMs(kOpenRetrySleepMs);
        }
        say("Init error: invalid handle\n");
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
        // The driver's DMA buffers end at 64 KiB - 1; it would cut a longer
        // frame short, so none of it goes out.
        if (!tx || !rx || length == 0 || length > AX9_DMA_MAX)
            return -2;

        s_txBlock.Length = length;
        std::memcpy(s_txBlock.Buffer, tx, length);
        call(IOCTL_TX_DMA_WRITE, &s_txBlock);
        unsigned long dmaLength = length;
        call(IOCTL_SET_TX_DMA_REG, &dmaLength);
        dmaLength = length;
        call(IOCTL_SET_RX_DMA_REG, &dmaLength);
        setSpiReg(kRegStart, kStartTransfer);

        uint8_t done = 0;
        if (!poll(kRegDone, [](uint8_t v) { return v != 0; }, done))
            return 0;
        setSpiReg(kRegDone, done);
        uint8_t status = 0;
        if (!poll(kRegStart, [](uint8_t v) { return (v & kBusyBit) == 0; }, status))
            return 0;

        s_rxBlock.Length = length;
        call(IOCTL_RX_DMA_READ, &s_rxBlock);
        std::memcpy(rx, s_rxBlock.Buffer, length);
        return 1;
    }

    int32_t gpioGet(GpioWord word, uint32_t &value) override
    {
        if (!isOpen())
            return -1;
        ax9_mem_register reg{AX9_BAR5, gpioOffset(word), 0};
        if (!call(IOCTL_MEM_READ_REGISTER, &reg))
            return 0;
        value = static_cast<uint32_t>(reg.Value);
        return 1;
    }

    int32_t gpioSet(GpioWord word, uint32_t value) override
    {
        if (!isOpen())
            return -1;
        ax9_mem_register reg{AX9_BAR5, gpioOffset(word), value};
        return call(IOCTL_MEM_SET_REGISTER, &reg) ? 1 : 0;
    }

    bool isOpen() const override { return handle_ != DeviceControl::kInvalid; }

private:

    static unsigned long gpioOffset(GpioWord word)
    {
        return word == GpioWord::data ? AX9_MEM_OFFSET_GPIO_DATA : AX9_MEM_OFFSET_GPIO_DIR;
    }

    bool call(unsigned long request, void *arg) { return control_->control(handle_, request, arg); }

    // Configuration results are not checked: a driver that refuses them shows
    // up as failing transfers.
    void setSpiReg(uint8_t reg, uint8_t value)
    {
        ax9_io_register r{reg, value};
        call(IOCTL_IO_SET_REGISTER, &r);
    }

    void configure(uint32_t spiClockHz)
    {
        ax9_mem_register reset{AX9_BAR1, AX9_MEM_OFFSET_INIT, 1};
        call(IOCTL_MEM_SET_REGISTER, &reset);
        for (const RegValue &r : kSetup)
            setSpiReg(r.reg, r.reg == kRegDivider ? clockDivider(spiClockHz) : r.value);
    }

    // Reads reg until isReady(value), at least once; false after more than
    // 100 ms. A failed read counts as not ready.
    template <typename Ready> bool poll(uint8_t reg, Ready isReady, uint8_t &value)
    {
        const uint64_t start = clock().tickMs();
        for (;;) {
            const uint64_t now = clock().tickMs();
            ax9_io_register r{reg, 0};
            const bool read = call(IOCTL_IO_READ_REGISTER, &r);
            if (now - start > kPollLimitMs) {
                say("Timeout: polling\n");
                return false;
            }
            if (read && isReady(r.Value)) {
                value = r.Value;
                return true;
            }
        }
    }

    DeviceControl *control_ = nullptr; // the backend that issued handle_
    DeviceControl::Handle handle_ = DeviceControl::kInvalid;
};

} // namespace

PcieWay &ax99100Link() { return immortal<Ax99100Transport>(); }

} // namespace kyt::platform
