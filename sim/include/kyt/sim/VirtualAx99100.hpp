// The AX99100 PCIe-to-SPI bridge and its AX99100x driver in software, in
// front of a virtual chip; reached through the device-control seam with the
// driver's ioctl requests and argument layouts (Ax99100Ioctl.h).
//
// SPI engine. Writing 0x0B to register 0x13 starts a transfer: the chip
// clocks the length last set with SET_TX_DMA_REG/SET_RX_DMA_REG from the
// transmit DMA buffer, which TX_DMA_WRITE filled. Register 0x14 then reads
// 0x01 (done) after Ax99100Timing::doneAfterReads reads of 0, until the
// value is written back; register 0x13 reads with bit 3 set for
// Ax99100Timing::busyBitReads reads after the start. RX_DMA_READ copies the
// argument's Length bytes of the receive DMA buffer; like the driver's, both
// DMA buffers hold 65535 bytes and only Length bytes move.
//
// GPIO (BAR5: data word 0x3C0, direction word 0x3C4). A clear direction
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
// The card answers the Windows driver's control calls too (Ax99100WinIoctl.h,
// device object kWinPath, each argument a DeviceIoBuffers): the same
// registers, space 0 as BAR1 and space 2 as BAR5, transfers of up to 131072
// bytes through the driver's staging blocks.
//
// While the KYT_SIM_CONTROL file says "silent" the card does not answer:
// open and every control call fail until the file says otherwise.
#pragma once

#include "Ax99100Ioctl.h"
#include "Ax99100WinIoctl.h"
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
    static constexpr const char *kPath = "/dev/spi0";
    static constexpr const char *kWinPath = AX9_WIN_DEVICE_PATH_PREFIX "0";

    static constexpr std::size_t kMaxTransfer = AX9_DMA_MAX;
    static constexpr std::size_t kWinMaxTransfer = AX9_WIN_MAX_TRANSFER;

    static constexpr uint8_t kRegStart = 0x13;
    static constexpr uint8_t kRegDone = 0x14;
    static constexpr uint8_t kStartValue = 0x0B;
    static constexpr uint8_t kBusyBit = 0x08;
    static constexpr uint8_t kDoneValue = 0x01;

    static constexpr int kGpioBar = AX9_BAR5;
    static constexpr uint32_t kGpioData = 0x3C0;
    static constexpr uint32_t kGpioDirection = 0x3C4;
    static constexpr uint32_t kConfigLine = 1u << 0;
    static constexpr uint32_t kResetLine = 1u << 1;

    explicit VirtualAx99100(VirtualChip &chip, Ax99100Timing timing = {}, VirtualBootLoader *bootLoader = nullptr);

    // kPath or kWinPath opens once (not shared); anything else, or a second
    // open, fails.
    Handle open(const std::string &path) override;
    // false for a handle that is not the open one, an unknown request, a
    // null argument or a length beyond the DMA buffers.
    bool control(Handle h, unsigned long request, void *arg) override;
    void close(Handle h) override;

    void setTiming(Ax99100Timing timing);
    // Register and memory contents as stored, without the side effects of a read.
    uint8_t spiRegister(uint8_t reg) const;
    uint32_t memory(int bar, unsigned long offset) const;
    uint64_t transfersStarted() const;

private:
    bool windowsControl(unsigned long code, platform::DeviceIoBuffers &b);
    void writeRegister(uint8_t reg, uint8_t value);
    uint8_t readRegister(uint8_t reg);
    void startTransfer();
    void writeMemory(int bar, unsigned long offset, uint32_t value);
    uint32_t readMemory(int bar, unsigned long offset) const;
    void updateResetLine();

    mutable std::mutex mutex_;
    VirtualChip &chip_;
    VirtualBootLoader *boot_;
    Ax99100Timing timing_;
    Handle open_ = kInvalid;
    Handle nextHandle_ = 1;

    std::array<uint8_t, 256> registers_{};
    std::map<uint64_t, uint32_t> memory_;
    std::vector<uint8_t> txDma_;
    std::vector<uint8_t> rxDma_;
    uint32_t length_ = 0;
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
