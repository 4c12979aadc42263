#include "kyt/sim/VirtualAx99100.hpp"

#include "kyt/sim/VirtualBootLoader.hpp"
#include "kyt/sim/VirtualChip.hpp"
#include "kyt/sim/Wire.hpp"

#include <algorithm>
#include <cstring>

namespace kyt::sim {

namespace {

// The bar goes into the upper half: bar 1 with offset 0x10 gives 0x100000010.
uint64_t memoryKey(int bar, unsigned long offset) { return (uint64_t{static_cast<uint32_t>(bar)} << 32) | uint32_t(offset); }

uint32_t u32At(const void *p, std::size_t at)
{
    const auto *b = static_cast<const uint8_t *>(p) + at;
    return uint32_t{b[0]} | uint32_t{b[1]} << 8 | uint32_t{b[2]} << 16 | uint32_t{b[3]} << 24;
}

void putU32(void *p, uint32_t v)
{
    auto *b = static_cast<uint8_t *>(p);
    for (int i = 0; i < 4; ++i)
        b[i] = static_cast<uint8_t>(v >> (8 * i));
}

// The Windows driver's spaces as the card's BARs.
int barOfSpace(uint32_t space)
{
    switch (space) {
    case AX9_WIN_SPACE_SPI:
        return AX9_BAR1;
    case AX9_WIN_SPACE_GPIO:
        return AX9_BAR5;
    default:
        return static_cast<int>(space) + 100;
    }
}

} // namespace

VirtualAx99100::VirtualAx99100(VirtualChip &chip, Ax99100Timing timing, VirtualBootLoader *bootLoader)
    : chip_(chip), boot_(bootLoader), timing_(timing), txDma_(kWinMaxTransfer), rxDma_(kWinMaxTransfer)
{
}

platform::DeviceControl::Handle VirtualAx99100::open(const std::string &path)
{
    if (control_.silent())
        return kInvalid;
    std::lock_guard lock(mutex_);
    if ((path != kPath && path != kWinPath) || open_ != kInvalid)
        return kInvalid;
    open_ = nextHandle_++;
    return open_;
}

void VirtualAx99100::close(Handle h)
{
    std::lock_guard lock(mutex_);
    // An outdated handle closes nothing. Registers, buffers and the reset state outlive the
    // handle.
    if (h != kInvalid && h == open_)
        open_ = kInvalid;
}

bool VirtualAx99100::control(Handle h, unsigned long request, void *arg)
{
    if (control_.silent())
        return false;
    std::lock_guard lock(mutex_);
    if (h == kInvalid || h != open_ || !arg)
        return false;

    if (request >= AX9_IOCTL_SPI_REG_SET && request <= AX9_IOCTL_LENGTH_B)
        return windowsControl(request, *static_cast<platform::DeviceIoBuffers *>(arg));

    switch (request) {
    case IOCTL_IO_SET_REGISTER: {
        const auto *r = static_cast<const ax9_io_register *>(arg);
        writeRegister(r->Offset, r->Value);
        return true;
    }
    case IOCTL_IO_READ_REGISTER: {
        auto *r = static_cast<ax9_io_register *>(arg);
        r->Value = readRegister(r->Offset);
        return true;
    }
    case IOCTL_MEM_SET_REGISTER: {
        const auto *r = static_cast<const ax9_mem_register *>(arg);
        writeMemory(r->Bar, r->Offset, static_cast<uint32_t>(r->Value));
        return true;
    }
    case IOCTL_MEM_READ_REGISTER: {
        auto *r = static_cast<ax9_mem_register *>(arg);
        r->Value = readMemory(r->Bar, r->Offset);
        return true;
    }
    case IOCTL_SET_TX_DMA_REG:
    case IOCTL_SET_RX_DMA_REG: {
        const unsigned long length = *static_cast<const unsigned long *>(arg);
        if (length > kMaxTransfer)
            return false;
        length_ = static_cast<uint32_t>(length);
        return true;
    }
    case IOCTL_TX_DMA_WRITE: {
        // Only Length bytes move, as in the driver: a frame costs its own
        // length, not the argument's whole 128 KiB.
        const auto *b = static_cast<const ax9_dma_buffer *>(arg);
        if (b->Length > kMaxTransfer)
            return false;
        std::memcpy(txDma_.data(), b->Buffer, b->Length);
        return true;
    }
    case IOCTL_RX_DMA_READ: {
        auto *b = static_cast<ax9_dma_buffer *>(arg);
        if (b->Length > kMaxTransfer)
            return false;
        std::memcpy(b->Buffer, rxDma_.data(), b->Length);
        return true;
    }
    default:
        return false;
    }
}

// A buffer too small for its call is refused, nothing is read past it.
bool VirtualAx99100::windowsControl(unsigned long code, platform::DeviceIoBuffers &b)
{
    b.returned = 0;
    const auto in = [&](uint32_t size) { return b.in && b.inSize >= size; };
    const auto out = [&](uint32_t size) { return b.out && b.outSize >= size; };
    const auto *input = static_cast<const uint8_t *>(b.in);
    switch (code) {
    case AX9_IOCTL_SPI_REG_SET:
        if (!in(2))
            return false;
        writeRegister(input[0], input[1]);
        return true;
    case AX9_IOCTL_SPI_REG_GET:
        if (!in(1) || !out(1))
            return false;
        *static_cast<uint8_t *>(b.out) = readRegister(input[0]);
        b.returned = 1;
        return true;
    case AX9_IOCTL_MEM_SET32:
        if (!in(12))
            return false;
        writeMemory(barOfSpace(u32At(input, 0)), u32At(input, 4), u32At(input, 8));
        return true;
    case AX9_IOCTL_MEM_GET32:
        if (!in(12) || !out(4))
            return false;
        putU32(b.out, readMemory(barOfSpace(u32At(input, 0)), u32At(input, 4)));
        b.returned = 4;
        return true;
    case AX9_IOCTL_TX_LOAD: {
        if (!in(4))
            return false;
        const uint32_t length = u32At(input, 0);
        if (length > kWinMaxTransfer || b.inSize < 4 + length)
            return false;
        std::memcpy(txDma_.data(), input + 4, length);
        return true;
    }
    case AX9_IOCTL_LENGTH_A:
    case AX9_IOCTL_LENGTH_B: {
        if (!in(4))
            return false;
        const uint32_t length = u32At(input, 0);
        if (length > kWinMaxTransfer)
            return false;
        length_ = length;
        return true;
    }
    case AX9_IOCTL_RX_FETCH: {
        if (!in(4))
            return false;
        const uint32_t length = u32At(input, 0);
        if (length > kWinMaxTransfer || !out(4 + length))
            return false;
        putU32(b.out, length);
        std::memcpy(static_cast<uint8_t *>(b.out) + 4, rxDma_.data(), length);
        b.returned = 4 + length;
        return true;
    }
    default:
        return false;
    }
}

void VirtualAx99100::writeRegister(uint8_t reg, uint8_t value)
{
    // Only bits set in value are cleared: writing 0x02 to a stored 0x06 leaves 0x04.
    if (reg == kRegDone) {
        // Writing the done value back acknowledges it.
        registers_[reg] = static_cast<uint8_t>(registers_[reg] & ~value);
        return;
    }
    registers_[reg] = value;
    // Other values written to the start register are stored without starting anything.
    if (reg == kRegStart && value == kStartValue)
        startTransfer();
}

uint8_t VirtualAx99100::readRegister(uint8_t reg)
{
    if (reg == kRegStart) {
        // The stored busy bit is masked out and shown only while the counter lasts: with
        // busyBitReads at 2, two reads show busy and the third does not.
        uint8_t v = static_cast<uint8_t>(registers_[reg] & ~kBusyBit);
        if (busyReadsLeft_ > 0) {
            --busyReadsLeft_;
            v |= kBusyBit;
        }
        return v;
    }
    // Done is already set in the register but hidden for the first reads: with doneAfterReads at
    // 3, the fourth read shows it.
    if (reg == kRegDone && doneReadsLeft_ > 0) {
        --doneReadsLeft_;
        return 0;
    }
    return registers_[reg];
}

void VirtualAx99100::startTransfer()
{
    // The boot loader gets the bytes only once reset has been released in upgrade mode; otherwise
    // they go to the chip, which has been told through holdReset() whether it is held.
    if (boot_ && upgradeMode_ && !resetHeld_)
        boot_->transfer(txDma_.data(), rxDma_.data(), length_);
    else
        chip_.transfer(txDma_.data(), rxDma_.data(), length_);
    registers_[kRegDone] |= kDoneValue;
    doneReadsLeft_ = timing_.doneAfterReads;
    busyReadsLeft_ = timing_.busyBitReads;
    ++transfers_;
}

void VirtualAx99100::writeMemory(int bar, unsigned long offset, uint32_t value)
{
    if (bar == kGpioBar && offset == kGpioData) {
        gpioData_ = value;
        updateResetLine();
    } else if (bar == kGpioBar && offset == kGpioDirection) {
        gpioDirection_ = value;
        updateResetLine();
    } else {
        memory_[memoryKey(bar, offset)] = value;
    }
}

uint32_t VirtualAx99100::readMemory(int bar, unsigned long offset) const
{
    if (bar == kGpioBar && offset == kGpioData) {
        // Released, the configuration pin shows the mode the chip started
        // in (high: firmware upgrade); the reset input has a pull-up.
        const uint32_t inputs = (upgradeMode_ ? kConfigLine : 0) | kResetLine;
        // A direction bit of 1 means input. Output bits read back what was written, input bits
        // read the level of the pin, and input pins other than these two lines read 0.
        return (gpioData_ & ~gpioDirection_) | (inputs & gpioDirection_);
    }
    if (bar == kGpioBar && offset == kGpioDirection)
        return gpioDirection_;
    const auto it = memory_.find(memoryKey(bar, offset));
    return it == memory_.end() ? 0 : it->second;
}

void VirtualAx99100::updateResetLine()
{
    // Reset is held only while the line is an output driven low; turning it into an input releases
    // it through the pull-up.
    const bool held = !(gpioDirection_ & kResetLine) && !(gpioData_ & kResetLine);
    // Only a change of the reset line matters. The configuration line must therefore be low before
    // reset is released, and moving it later has no effect until the next reset.
    if (held == resetHeld_)
        return;
    resetHeld_ = held;
    if (!held) {
        // The chip samples its configuration pin as it leaves reset: held
        // low, it starts its boot loader for a firmware upgrade, which
        // does not answer the frame protocol.
        upgradeMode_ = !(gpioDirection_ & kConfigLine) && !(gpioData_ & kConfigLine);
    }
    // In upgrade mode the chip stays held after the release, so frames get no answer until another
    // reset is released with the configuration line high or an input.
    chip_.holdReset(held || upgradeMode_);
    if (boot_ && !held && upgradeMode_)
        boot_->start();
    else if (boot_)
        boot_->stop();
}

void VirtualAx99100::setTiming(Ax99100Timing timing)
{
    std::lock_guard lock(mutex_);
    // The new timing applies from the next start; counters already running keep their values.
    timing_ = timing;
}

uint8_t VirtualAx99100::spiRegister(uint8_t reg) const
{
    std::lock_guard lock(mutex_);
    // Returns the stored value without using up a busy or done read, so looking at it does not
    // disturb the host's polling.
    return registers_[reg];
}

uint32_t VirtualAx99100::memory(int bar, unsigned long offset) const
{
    std::lock_guard lock(mutex_);
    // readMemory() takes no lock itself, since control() calls it with mutex_ already held.
    return readMemory(bar, offset);
}

uint64_t VirtualAx99100::transfersStarted() const
{
    std::lock_guard lock(mutex_);
    return transfers_;
}

} // namespace kyt::sim
