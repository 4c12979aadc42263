// The USB bridge in software: one HID device (vendor 0x16C0, product
// 0x2020) in front of a virtual chip. Writing a 1025-byte output report
// clocks its bytes 1..1024 into the chip as one transfer; the 1024 bytes
// clocked out meanwhile become the input report (report ID 0). Only the
// newest input report is kept, so a write that is never read back (the USB
// reset) does not shift every later answer by one. Reads never wait: with
// no report pending they time out at once.
//
// With a boot loader attached the bridge also offers its boot interface
// (product 0xB007): while that is open the chip is held in its boot loader
// and reports written there are transfers to the boot loader; closing it
// restarts the chip into its firmware.
//
// While the KYT_SIM_CONTROL file says "silent" the bridge is gone as if its
// cable were pulled: not listed, not openable, and open handles fail their
// I/O; it answers again once the file says otherwise.
#pragma once

#include "HidBackend.hpp"
#include "kyt/sim/SimControl.hpp"

#include <array>
#include <cstdint>
#include <mutex>
#include <set>

namespace kyt::sim {

class VirtualChip;
class VirtualBootLoader;

class VirtualHidBridge final : public platform::HidBackend {
public:
    static constexpr const char *kPath = "sim:hid0";
    static constexpr uint16_t kVendorId = 0x16C0;
    static constexpr uint16_t kProductId = 0x2020;
    static constexpr const char *kBootPath = "sim:hid0-boot";
    static constexpr uint16_t kBootProductId = 0xB007;
    static constexpr std::size_t kReportSize = 1025; // report ID + data
    static constexpr std::size_t kDataSize = 1024;

    explicit VirtualHidBridge(VirtualChip &chip, VirtualBootLoader *bootLoader = nullptr)
        : chip_(chip), boot_(bootLoader)
    {
    }

    // The device in the list, or none when unplugged.
    bool enumerate(std::vector<platform::HidDeviceInfo> &out) override;
    // kPath while plugged in; any number of handles may be open. kBootPath
    // (with a boot loader) once at a time.
    Handle open(const std::string &path) override;
    // kReportSize bytes written, -1 for an unknown handle or another length.
    int write(Handle h, const uint8_t *report, std::size_t length, int timeoutMs) override;
    // kReportSize bytes (cut at capacity), 0 when nothing is pending, -1 for
    // an unknown handle.
    int read(Handle h, uint8_t *report, std::size_t capacity, int timeoutMs) override;
    void close(Handle h) override;

    // Unplugged: not listed, not openable; open handles fail their I/O.
    void setPlugged(bool plugged);

private:
    std::mutex mutex_;
    VirtualChip &chip_;
    VirtualBootLoader *boot_;
    Handle bootHandle_ = kInvalid;
    std::array<uint8_t, kDataSize> bootInput_{};
    bool bootInputPending_ = false;
    bool plugged_ = true;
    SimControl control_{SimControl::fromEnvironment()};
    std::set<Handle> handles_;
    Handle nextHandle_ = 1;
    std::array<uint8_t, kDataSize> input_{};
    bool inputPending_ = false;
};

} // namespace kyt::sim
