/*
 * Presents the chip as a HID device: a written report becomes one transfer, and the bytes clocked
 * out meanwhile wait in a buffer until a read fetches them. With a boot loader attached, a second
 * path leads to it, and opening that path holds the chip in reset until the handle is closed.
 * While the control side is silent, the device enumerates as absent and open, write and read fail.
 */
#include "kyt/sim/VirtualHidBridge.hpp"

#include "kyt/sim/VirtualBootLoader.hpp"
#include "kyt/sim/VirtualChip.hpp"

#include <algorithm>
#include <cstring>

namespace kyt::sim {

bool VirtualHidBridge::enumerate(std::vector<platform::HidDeviceInfo> &out)
{
    const bool silent = control_.silent();
    std::lock_guard lock(mutex_);
    out.clear();
    // An absent device is a successful enumeration with an empty list, not an error.
    if (silent)
        return true;
    if (plugged_)
        out.push_back({kPath, kVendorId, kProductId});
    if (plugged_ && boot_)
        out.push_back({kBootPath, kVendorId, kBootProductId});
    return true;
}

platform::HidBackend::Handle VirtualHidBridge::open(const std::string &path)
{
    if (control_.silent())
        return kInvalid;
    std::lock_guard lock(mutex_);
    // One boot handle at a time: a second open of this path falls through to the check below and
    // is refused.
    if (plugged_ && boot_ && path == kBootPath && bootHandle_ == kInvalid) {
        bootHandle_ = nextHandle_++;
        bootInputPending_ = false;
        chip_.holdReset(true);
        boot_->start();
        return bootHandle_;
    }
    if (!plugged_ || path != kPath)
        return kInvalid;
    const Handle h = nextHandle_++;
    handles_.insert(h);
    return h;
}

int VirtualHidBridge::write(Handle h, const uint8_t *report, std::size_t length, int)
{
    if (control_.silent())
        return -1;
    std::lock_guard lock(mutex_);
    // bootHandle_ is kInvalid while no boot session is open, so without the first handle test an
    // invalid handle would match it.
    if (plugged_ && h != kInvalid && h == bootHandle_ && report && length == kReportSize) {
        boot_->transfer(report + 1, bootInput_.data(), kDataSize);
        bootInputPending_ = true;
        return static_cast<int>(kReportSize);
    }
    if (!plugged_ || !handles_.contains(h) || !report || length != kReportSize)
        return -1;
    // Byte 0 of the report is the report ID and is not clocked. The ordinary handles share one
    // input buffer, so a second write before a read replaces the first answer.
    chip_.transfer(report + 1, input_.data(), kDataSize);
    inputPending_ = true;
    return static_cast<int>(kReportSize);
}

int VirtualHidBridge::read(Handle h, uint8_t *report, std::size_t capacity, int)
{
    if (control_.silent())
        return -1;
    std::lock_guard lock(mutex_);
    const bool boot = h != kInvalid && h == bootHandle_;
    if (!plugged_ || !(boot || handles_.contains(h)) || (!report && capacity > 0))
        return -1;
    bool &pending = boot ? bootInputPending_ : inputPending_;
    // Returns 0 at once when no answer is waiting; the timeout is not used.
    if (!pending || capacity == 0)
        return 0;
    report[0] = 0;
    // n includes the report ID: a capacity of 10 gives the ID and 9 data bytes, and the rest of
    // the answer is dropped.
    const std::size_t n = std::min(capacity, kReportSize);
    std::memcpy(report + 1, (boot ? bootInput_ : input_).data(), n - 1);
    pending = false;
    return static_cast<int>(n);
}

void VirtualHidBridge::close(Handle h)
{
    std::lock_guard lock(mutex_);
    if (h != kInvalid && h == bootHandle_) {
        // The chip leaves its boot loader for whichever firmware is active.
        bootHandle_ = kInvalid;
        bootInputPending_ = false;
        boot_->stop();
        chip_.holdReset(false);
        return;
    }
    handles_.erase(h);
    if (handles_.empty())
        inputPending_ = false;
}

// Handles survive unplugging and work again once the device is back.
void VirtualHidBridge::setPlugged(bool plugged)
{
    std::lock_guard lock(mutex_);
    plugged_ = plugged;
    if (!plugged)
        inputPending_ = false;
}

} // namespace kyt::sim
