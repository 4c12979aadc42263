// The AX99100 PCIe-to-SPI bridge and its driver in software, in front of a
// virtual chip; reached through the device-control seam with the driver's
// control codes.
//
// SPI engine. Writing 0x0B to register 0x13 starts a transfer: the chip
// clocks the length last set with LENGTH_A/LENGTH_B from the loaded
// transmit block. Register 0x14 then reads 0x01 (done) after
// Ax99100Timing::doneAfterReads reads of 0, until the value is written back;
// register 0x13 reads with bit 3 set for Ax99100Timing::busyBitReads reads
// after the start. RX_FETCH returns the length word and the bytes of the
// last transfer; the rest of the caller's block is left as it was.
//
// GPIO (space 2: data word 0x3C0, direction word 0x3C4). A clear direction
// bit drives the line from the data word; a set bit (all of them after
// power-on) makes it an input. Line 1 is the chip's reset: driven low, the
// chip is held in reset; released (driven high or turned into an input, where
// its pull-up reads high) the chip restarts. Line 0 is the chip's
// configuration pin, sampled as the chip leaves reset: held low, the chip
// starts its firmware-upgrade boot loader, which does not answer frames
// (the chip stays silent until the next reset) but, when one is attached,
// serves the firmware-update protocol; otherwise it starts normally.
// Released, line 0 reads the mode: low normal, high firmware upgrade.
// Other input lines read 0.
//
// While the KYT_SIM_CONTROL file says "silent" the card does not answer:
// open and every control call fail until the file says otherwise.
#pragma once

#include "DeviceControl.hpp"
#include "kyt/sim/SimControl.hpp"

#include <array>
#include <cstdint>
#include <map>
#include <mutex>
#include <vector>

namespace kyt::sim {

class VirtualChip;
class VirtualBootLoader;

struct Ax99100Timing {
    unsigned doneAfterReads = 0; // reads of register 0x14 that still give 0
    unsigned busyBitReads = 0;   // reads of register 0x13 that still show bit 3
};

class VirtualAx99100 final : public platform::DeviceControl {
public:
    static constexpr const char *kPath = "/dev/ax99100spi0";

    static constexpr uint32_t kSpiRegSet = 0x222028;
    static constexpr uint32_t kSpiRegGet = 0x22202C;
    static constexpr uint32_t kMemSet32 = 0x22203C;
    static constexpr uint32_t kMemGet32 = 0x222040;
    static constexpr uint32_t kTxLoad = 0x222054;
    static constexpr uint32_t kRxFetch = 0x222058;
    static constexpr uint32_t kLengthA = 0x222068;
    static constexpr uint32_t kLengthB = 0x22206C;

    static constexpr std::size_t kMaxTransfer = 131072;
    static constexpr std::size_t kBlockSize = 4 + kMaxTransfer;

    static constexpr uint8_t kRegStart = 0x13;
    static constexpr uint8_t kRegDone = 0x14;
    static constexpr uint8_t kStartValue = 0x0B;
    static constexpr uint8_t kBusyBit = 0x08;
    static constexpr uint8_t kDoneValue = 0x01;

    static constexpr uint32_t kGpioSpace = 2;
    static constexpr uint32_t kGpioData = 0x3C0;
    static constexpr uint32_t kGpioDirection = 0x3C4;
    static constexpr uint32_t kConfigLine = 1u << 0;
    static constexpr uint32_t kResetLine = 1u << 1;

    explicit VirtualAx99100(VirtualChip &chip, Ax99100Timing timing = {}, VirtualBootLoader *bootLoader = nullptr);

    // kPath opens once (not shared); anything else, or a second open, fails.
    Handle open(const std::string &path) override;
    // false for a handle that is not the open one, an unknown code or a
    // buffer shorter than the code's layout.
    bool control(Handle h, uint32_t code, const void *in, std::size_t inLength, void *out,
                 std::size_t outLength) override;
    void close(Handle h) override;

    void setTiming(Ax99100Timing timing);
    // Register and memory contents as stored, without the side effects of a read.
    uint8_t spiRegister(uint8_t reg) const;
    uint32_t memory(uint32_t space, uint32_t offset) const;
    uint64_t transfersStarted() const;

private:
    void writeRegister(uint8_t reg, uint8_t value);
    uint8_t readRegister(uint8_t reg);
    void startTransfer();
    void writeMemory(uint32_t space, uint32_t offset, uint32_t value);
    uint32_t readMemory(uint32_t space, uint32_t offset) const;
    void updateResetLine();

    mutable std::mutex mutex_;
    VirtualChip &chip_;
    VirtualBootLoader *boot_;
    Ax99100Timing timing_;
    Handle open_ = kInvalid;
    Handle nextHandle_ = 1;

    std::array<uint8_t, 256> registers_{};
    std::map<uint64_t, uint32_t> memory_;
    std::vector<uint8_t> txBlock_;
    std::vector<uint8_t> rxBlock_;
    uint32_t length_ = 0;
    uint32_t lastLength_ = 0;
    unsigned doneReadsLeft_ = 0;
    unsigned busyReadsLeft_ = 0;
    uint64_t transfers_ = 0;

    uint32_t gpioData_ = 0;
    uint32_t gpioDirection_ = 0xFFFFFFFFu;
    bool resetHeld_ = false;
    bool upgradeMode_ = false; // started with the configuration pin held low
    SimControl control_{SimControl::fromEnvironment()};
};

} // namespace kyt::sim
