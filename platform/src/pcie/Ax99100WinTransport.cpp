#include "Ax99100WinTransport.hpp"

#include "Ax99100WinIoctl.h"

#include <array>
#include <cstdio>
#include <cstring>
#include <new>
#include <string>

namespace kyt::platform {
namespace {

constexpr uint64_t kPollLimitMs = 100;
constexpr uint32_t kOpenRetrySleepMs = 10;
constexpr uint32_t kBaseClockHz = 100'000'000;
constexpr uint8_t kMinDivider = 3;

constexpr uint8_t kRegDivider = 0x04;
constexpr uint8_t kRegStart = 0x13; // 0x0B starts a transfer; bit 3 set while busy
constexpr uint8_t kRegDone = 0x14;  // non-zero when done; written back to acknowledge
constexpr uint8_t kStartTransfer = 0x0B;
constexpr uint8_t kBusyBit = 0x08;

struct RegValue {
    uint8_t reg;
    uint8_t value;
};

// Controller set-up at open, in this order; the divider comes from the
// wanted clock.
constexpr RegValue kSetup[] = {
    {0x01, 0x01}, {kRegDivider, 0}, {0x01, 0x05}, {0x10, 0xFF},
    {0x11, 0x03}, {0x00, 0xB0},     {0x12, 0x06}, {kRegStart, 0x00},
};

// The staging blocks the driver gets whole: a u32 length, then the data.
// Static, so a transfer allocates nothing; bytes past the current length
// keep what earlier transfers left.
alignas(4) std::array<uint8_t, AX9_WIN_BLOCK_SIZE> s_txBlock{};
alignas(4) std::array<uint8_t, AX9_WIN_BLOCK_SIZE> s_rxBlock{};

void putU32(uint8_t *p, uint32_t v)
{
    for (int i = 0; i < 4; ++i)
        p[i] = static_cast<uint8_t>(v >> (8 * i));
}

uint32_t getU32(const uint8_t *p)
{
    return uint32_t{p[0]} | uint32_t{p[1]} << 8 | uint32_t{p[2]} << 16 | uint32_t{p[3]} << 24;
}

uint32_t gpioOffset(GpioWord word)
{
    return word == GpioWord::data ? AX9_WIN_OFFSET_GPIO_DATA : AX9_WIN_OFFSET_GPIO_DIR;
}

} // namespace

// Clocks of 390,625 Hz and below would need a divider above 255; they get
// the slowest the register holds rather than the quotient's low byte, which
// could run the wire far too fast.
uint8_t ax99100ClockDivider(uint32_t spiClockHz)
{
    const uint32_t quotient = kBaseClockHz / spiClockHz;
    if (quotient > 0xFF)
        return 0xFF;
    return quotient < kMinDivider ? kMinDivider : static_cast<uint8_t>(quotient);
}

Ax99100WinTransport::Ax99100WinTransport(ControlSource control, ClockSource clock)
    : controlSource_(control), clockSource_(clock)
{
}

int32_t Ax99100WinTransport::open(uint32_t spiClockHz)
{
    if (isOpen() || spiClockHz == 0)
        return 1;
    DeviceControl &control = controlSource_();
    for (int digit = 0; digit < AX9_WIN_DEVICE_COUNT; ++digit) {
        const auto handle = control.open(AX9_WIN_DEVICE_PATH_PREFIX + std::to_string(digit));
        if (handle != DeviceControl::kInvalid) {
            control_ = &control;
            handle_ = handle;
            // Set-up results are not checked: a driver that refuses them
            // shows up as failing transfers.
            memSet(AX9_WIN_SPACE_SPI, AX9_WIN_OFFSET_INIT, 1);
            for (const RegValue &r : kSetup)
                setSpiReg(r.reg, r.reg == kRegDivider ? ax99100ClockDivider(spiClockHz) : r.value);
            return 1;
        }
        clockSource_().sleepMs(kOpenRetrySleepMs);
    }
    std::printf("Init error: invalid handle\n");
    return -1;
}

void Ax99100WinTransport::close()
{
    if (!isOpen())
        return;
    control_->close(handle_);
    control_ = nullptr;
    handle_ = DeviceControl::kInvalid;
}

int32_t Ax99100WinTransport::exchange(const uint8_t *tx, uint8_t *rx, uint32_t length)
{
    if (!isOpen())
        return -1;
    // A longer transfer does not fit the staging blocks: none of it goes out.
    if (!tx || !rx || length == 0 || length > AX9_WIN_MAX_TRANSFER)
        return -2;

    putU32(s_txBlock.data(), length);
    std::memcpy(s_txBlock.data() + 4, tx, length);
    call(AX9_IOCTL_TX_LOAD, s_txBlock.data(), AX9_WIN_BLOCK_SIZE);
    uint8_t lengthBytes[4];
    putU32(lengthBytes, length);
    call(AX9_IOCTL_LENGTH_A, lengthBytes, sizeof lengthBytes);
    call(AX9_IOCTL_LENGTH_B, lengthBytes, sizeof lengthBytes);
    setSpiReg(kRegStart, kStartTransfer);

    uint8_t done = 0;
    if (!poll(kRegDone, [](uint8_t v) { return v != 0; }, done))
        return 0;
    setSpiReg(kRegDone, done);
    uint8_t status = 0;
    if (!poll(kRegStart, [](uint8_t v) { return (v & kBusyBit) == 0; }, status))
        return 0;

    call(AX9_IOCTL_RX_FETCH, lengthBytes, sizeof lengthBytes, s_rxBlock.data(), AX9_WIN_BLOCK_SIZE);
    std::memcpy(rx, s_rxBlock.data() + 4, length);
    return 1;
}

int32_t Ax99100WinTransport::gpioGet(GpioWord word, uint32_t &value)
{
    if (!isOpen())
        return -1;
    uint8_t in[12]{};
    putU32(in, AX9_WIN_SPACE_GPIO);
    putU32(in + 4, gpioOffset(word));
    uint8_t out[4]{};
    if (!call(AX9_IOCTL_MEM_GET32, in, sizeof in, out, sizeof out))
        return 0;
    value = getU32(out);
    return 1;
}

int32_t Ax99100WinTransport::gpioSet(GpioWord word, uint32_t value)
{
    if (!isOpen())
        return -1;
    return memSet(AX9_WIN_SPACE_GPIO, gpioOffset(word), value) ? 1 : 0;
}

bool Ax99100WinTransport::call(uint32_t code, const void *in, uint32_t inSize, void *out, uint32_t outSize)
{
    DeviceIoBuffers buffers{in, inSize, out, outSize, 0};
    return control_->control(handle_, code, &buffers);
}

void Ax99100WinTransport::setSpiReg(uint8_t reg, uint8_t value)
{
    const uint8_t in[2] = {reg, value};
    call(AX9_IOCTL_SPI_REG_SET, in, sizeof in);
}

bool Ax99100WinTransport::memSet(uint32_t space, uint32_t offset, uint32_t value)
{
    uint8_t in[12];
    putU32(in, space);
    putU32(in + 4, offset);
    putU32(in + 8, value);
    return call(AX9_IOCTL_MEM_SET32, in, sizeof in);
}

// Reads reg until isReady(value), at least once; false after more than
// 100 ms on the millisecond tick. A failed read counts as not ready.
template <typename Ready> bool Ax99100WinTransport::poll(uint8_t reg, Ready isReady, uint8_t &value)
{
    Clock &clock = clockSource_();
    const uint64_t start = clock.tickMs();
    for (;;) {
        const uint64_t now = clock.tickMs();
        uint8_t read = 0;
        const bool ok = call(AX9_IOCTL_SPI_REG_GET, &reg, 1, &read, 1);
        if (now - start > kPollLimitMs) {
            std::printf("Timeout: polling\n");
            return false;
        }
        if (ok && isReady(read)) {
            value = read;
            return true;
        }
    }
}

} // namespace kyt::platform
