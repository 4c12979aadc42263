// The USB bridge's boot interface: one output report is one transfer to the
// boot loader, the input report that follows holds the bytes clocked in.
#include "KytFWU.h"

#include "HidBackend.hpp"
#include "KytPlatformSeams.hpp"

#include <algorithm>
#include <array>
#include <cstring>

namespace kyt::fwu {
namespace {

constexpr std::size_t kReportData = 1024; // SPI bytes of one report, each way
constexpr int kReportTimeoutMs = 100;

} // namespace

HID::HID() = default;

// Runs while the base part still exists, which Close needs for Forget.
HID::~HID() { Close(); }

int32_t HID::Open(uint16_t vendorId, uint16_t productId, int32_t selector)
{
    Close();
    platform::HidBackend &backend = platform::hidBackend();
    std::vector<platform::HidDeviceInfo> devices;
    if (!backend.enumerate(devices))
        return 0;
    // Both -1 and 0 mean the first match.
    const std::size_t wanted = selector < 0 ? 0 : static_cast<std::size_t>(selector);
    std::size_t seen = 0;
    for (const auto &device : devices) {
        if (device.vendorId != vendorId || device.productId != productId)
            continue;
        // Only matching devices are counted: with matches at list positions 0 and 3, selector 1
        // opens the one at 3.
        if (seen++ != wanted)
            continue;
        const auto handle = backend.open(device.path);
        if (handle == platform::HidBackend::kInvalid)
            return 0;
        // Set before Probe, whose request comes back through Transfer and fails without a backend.
        backend_ = &backend;
        handle_ = handle;
        if (Probe())
            return 1;
        Close();
        return 0;
    }
    return 0;
}

void HID::Close()
{
    // Done even when nothing is open, so no boot loader parameters outlive the handle.
    Forget();
    if (!backend_)
        return;
    backend_->close(handle_);
    backend_ = nullptr;
    handle_ = platform::HidBackend::kInvalid;
}

bool HID::Transfer(const uint8_t *tx, uint8_t *rx, std::size_t length)
{
    if (!backend_ || length > kReportData)
        return false;
    // The extra byte in front is the report id, left at 0; the data starts at index 1 in both
    // directions.
    std::array<uint8_t, kReportData + 1> report{};
    std::memcpy(report.data() + 1, tx, length);
    if (backend_->write(handle_, report.data(), report.size(), kReportTimeoutMs) != static_cast<int>(report.size()))
        return false;
    const int n = backend_->read(handle_, report.data(), report.size(), kReportTimeoutMs);
    if (n < 1)
        return false;
    // The buffer still holds the sent bytes, so only what was read is passed on and the rest is
    // zeroed. A read of 513 yields 512 data bytes; with a length of 1024, the other 512 become 0.
    const std::size_t got = std::min(static_cast<std::size_t>(n - 1), length);
    std::memcpy(rx, report.data() + 1, got);
    std::memset(rx + got, 0, length - got);
    return true;
}

std::size_t HID::FixedTransfer() const { return kReportData; }

std::size_t HID::MaxTransfer() const { return kReportData; }

} // namespace kyt::fwu
