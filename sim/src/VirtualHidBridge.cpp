#include "kyt/sim/VirtualHidBridge.hpp"

#include "kyt/sim/VirtualChip.hpp"

#include <algorithm>
#include <cstring>

namespace kyt::sim {

bool VirtualHidBridge::enumerate(std::vector<platform::HidDeviceInfo> &out)
{
    std::lock_guard lock(mutex_);
    out.clear();
    if (plugged_)
        out.push_back({kPath, kVendorId, kProductId});
    return true;
}

platform::HidBackend::Handle VirtualHidBridge::open(const std::string &path)
{
    std::lock_guard lock(mutex_);
    if (!plugged_ || path != kPath)
        return kInvalid;
    const Handle h = nextHandle_++;
    handles_.insert(h);
    return h;
}

int VirtualHidBridge::write(Handle h, const uint8_t *report, std::size_t length, int)
{
    std::lock_guard lock(mutex_);
    if (!plugged_ || !handles_.contains(h) || !report || length != kReportSize)
        return -1;
    chip_.transfer(report + 1, input_.data(), kDataSize);
    inputPending_ = true;
    return static_cast<int>(kReportSize);
}

int VirtualHidBridge::read(Handle h, uint8_t *report, std::size_t capacity, int)
{
    std::lock_guard lock(mutex_);
    if (!plugged_ || !handles_.contains(h) || (!report && capacity > 0))
        return -1;
    if (!inputPending_ || capacity == 0)
        return 0;
    report[0] = 0;
    const std::size_t n = std::min(capacity, kReportSize);
    std::memcpy(report + 1, input_.data(), n - 1);
    inputPending_ = false;
    return static_cast<int>(n);
}

void VirtualHidBridge::close(Handle h)
{
    std::lock_guard lock(mutex_);
    handles_.erase(h);
    if (handles_.empty())
        inputPending_ = false;
}

void VirtualHidBridge::setPlugged(bool plugged)
{
    std::lock_guard lock(mutex_);
    plugged_ = plugged;
    if (!plugged)
        inputPending_ = false;
}

} // namespace kyt::sim
