#include "kyt/sim/VirtualAx99100.hpp"

#include "kyt/sim/VirtualBootLoader.hpp"
#include "kyt/sim/VirtualChip.hpp"
#include "kyt/sim/Wire.hpp"

#include <algorithm>
#include <cstring>

namespace kyt::sim {

using wire::loadLe32;
using wire::storeLe32;

namespace {

uint64_t memoryKey(uint32_t space, uint32_t offset) { return (uint64_t{space} << 32) | offset; }

} // namespace

VirtualAx99100::VirtualAx99100(VirtualChip &chip, Ax99100Timing timing, VirtualBootLoader *bootLoader)
    : chip_(chip), boot_(bootLoader), timing_(timing), txBlock_(kBlockSize), rxBlock_(kBlockSize)
{
}

platform::DeviceControl::Handle VirtualAx99100::open(const std::string &path)
{
    if (control_.silent())
        return kInvalid;
    std::lock_guard lock(mutex_);
    if (path != kPath || open_ != kInvalid)
        return kInvalid;
    open_ = nextHandle_++;
    return open_;
}

void VirtualAx99100::close(Handle h)
{
    std::lock_guard lock(mutex_);
    if (h != kInvalid && h == open_)
        open_ = kInvalid;
}

bool VirtualAx99100::control(Handle h, uint32_t code, const void *inVoid, std::size_t inLength, void *outVoid,
                             std::size_t outLength)
{
    if (control_.silent())
        return false;
    std::lock_guard lock(mutex_);
    const auto *in = static_cast<const uint8_t *>(inVoid);
    auto *out = static_cast<uint8_t *>(outVoid);
    if (h == kInvalid || h != open_)
        return false;
    if (inLength > 0 && !in)
        return false;
    if (outLength > 0 && !out)
        return false;

    switch (code) {
    case kSpiRegSet:
        if (inLength < 2)
            return false;
        writeRegister(in[0], in[1]);
        return true;
    case kSpiRegGet:
        if (inLength < 1 || outLength < 1)
            return false;
        out[0] = readRegister(in[0]);
        return true;
    case kMemSet32:
        if (inLength < 12)
            return false;
        writeMemory(loadLe32(in), loadLe32(in + 4), loadLe32(in + 8));
        return true;
    case kMemGet32:
        if (inLength < 12 || outLength < 4)
            return false;
        storeLe32(out, readMemory(loadLe32(in), loadLe32(in + 4)));
        return true;
    case kTxLoad: {
        if (inLength < kBlockSize)
            return false;
        // Only the announced bytes matter to the transfer; copying the whole
        // block every time would cost more than the transfer itself.
        const std::size_t n = 4 + std::min<std::size_t>(loadLe32(in), kMaxTransfer);
        std::memcpy(txBlock_.data(), in, n);
        return true;
    }
    case kLengthA:
    case kLengthB: {
        if (inLength < 4)
            return false;
        const uint32_t length = loadLe32(in);
        if (length > kMaxTransfer)
            return false;
        length_ = length;
        return true;
    }
    case kRxFetch:
        if (inLength < 4 || outLength < kBlockSize)
            return false;
        std::memcpy(out, rxBlock_.data(), 4 + std::size_t{lastLength_});
        return true;
    default:
        return false;
    }
}

void VirtualAx99100::writeRegister(uint8_t reg, uint8_t value)
{
    if (reg == kRegDone) {
        // Writing the done value back acknowledges it.
        registers_[reg] = static_cast<uint8_t>(registers_[reg] & ~value);
        return;
    }
    registers_[reg] = value;
    if (reg == kRegStart && value == kStartValue)
        startTransfer();
}

uint8_t VirtualAx99100::readRegister(uint8_t reg)
{
    if (reg == kRegStart) {
        uint8_t v = static_cast<uint8_t>(registers_[reg] & ~kBusyBit);
        if (busyReadsLeft_ > 0) {
            --busyReadsLeft_;
            v |= kBusyBit;
        }
        return v;
    }
    if (reg == kRegDone && doneReadsLeft_ > 0) {
        --doneReadsLeft_;
        return 0;
    }
    return registers_[reg];
}

void VirtualAx99100::startTransfer()
{
    if (boot_ && upgradeMode_ && !resetHeld_)
        boot_->transfer(txBlock_.data() + 4, rxBlock_.data() + 4, length_);
    else
        chip_.transfer(txBlock_.data() + 4, rxBlock_.data() + 4, length_);
    storeLe32(rxBlock_.data(), length_);
    lastLength_ = length_;
    registers_[kRegDone] |= kDoneValue;
    doneReadsLeft_ = timing_.doneAfterReads;
    busyReadsLeft_ = timing_.busyBitReads;
    ++transfers_;
}

void VirtualAx99100::writeMemory(uint32_t space, uint32_t offset, uint32_t value)
{
    if (space == kGpioSpace && offset == kGpioData) {
        gpioData_ = value;
        updateResetLine();
    } else if (space == kGpioSpace && offset == kGpioDirection) {
        gpioDirection_ = value;
        updateResetLine();
    } else {
        memory_[memoryKey(space, offset)] = value;
    }
}

uint32_t VirtualAx99100::readMemory(uint32_t space, uint32_t offset) const
{
    if (space == kGpioSpace && offset == kGpioData) {
        // Released, the configuration pin shows the mode the chip started
        // in (high: firmware upgrade); the reset input has a pull-up.
        const uint32_t inputs = (upgradeMode_ ? kConfigLine : 0) | kResetLine;
        return (gpioData_ & ~gpioDirection_) | (inputs & gpioDirection_);
    }
    if (space == kGpioSpace && offset == kGpioDirection)
        return gpioDirection_;
    const auto it = memory_.find(memoryKey(space, offset));
    return it == memory_.end() ? 0 : it->second;
}

void VirtualAx99100::updateResetLine()
{
    const bool held = !(gpioDirection_ & kResetLine) && !(gpioData_ & kResetLine);
    if (held == resetHeld_)
        return;
    resetHeld_ = held;
    if (!held) {
        // The chip samples its configuration pin as it leaves reset: held
        // low, it starts its boot loader for a firmware upgrade, which
        // does not answer the frame protocol.
        upgradeMode_ = !(gpioDirection_ & kConfigLine) && !(gpioData_ & kConfigLine);
    }
    chip_.holdReset(held || upgradeMode_);
    if (boot_ && !held && upgradeMode_)
        boot_->start();
    else if (boot_)
        boot_->stop();
}

void VirtualAx99100::setTiming(Ax99100Timing timing)
{
    std::lock_guard lock(mutex_);
    timing_ = timing;
}

uint8_t VirtualAx99100::spiRegister(uint8_t reg) const
{
    std::lock_guard lock(mutex_);
    return registers_[reg];
}

uint32_t VirtualAx99100::memory(uint32_t space, uint32_t offset) const
{
    std::lock_guard lock(mutex_);
    return readMemory(space, offset);
}

uint64_t VirtualAx99100::transfersStarted() const
{
    std::lock_guard lock(mutex_);
    return transfers_;
}

} // namespace kyt::sim
