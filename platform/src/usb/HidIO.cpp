#include "HidIO.hpp"

#include "Registry.hpp"

#include <vector>

namespace kyt::platform {

CHidIO::~CHidIO() { CloseDevice(); }

int CHidIO::OpenDevice()
{
    CloseDevice();
    HidBackend &backend = hidBackend();
    std::vector<HidDeviceInfo> devices;
    if (!backend.enumerate(devices))
        return 0;
    for (const HidDeviceInfo &device : devices) {
        if (device.vendorId != hid::kVendorId || device.productId != hid::kProductId)
            continue;
        const HidBackend::Handle readHandle = backend.openForReading(device.path);
        const HidBackend::Handle writeHandle = backend.openForWriting(device.path);
        if (readHandle != HidBackend::kInvalid && writeHandle != HidBackend::kInvalid) {
            backend_ = &backend;
            readHandle_ = readHandle;
            writeHandle_ = writeHandle;
            return 1;
        }
        // A bridge we may not open (no access rights, unplugged meanwhile)
        // is skipped like one whose path cannot be opened at all; claiming
        // it would only turn every later transfer into an error.
        backend.close(readHandle);
        backend.close(writeHandle);
    }
    return 0;
}

void CHidIO::CloseDevice()
{
    if (backend_) {
        backend_->close(readHandle_);
        backend_->close(writeHandle_);
    }
    backend_ = nullptr;
    readHandle_ = HidBackend::kInvalid;
    writeHandle_ = HidBackend::kInvalid;
}

int CHidIO::Write(const uint8_t *report, std::size_t length)
{
    if (!backend_)
        return -1;
    return backend_->write(writeHandle_, report, length, hid::kTimeoutMs);
}

int CHidIO::Read(uint8_t *report, std::size_t capacity)
{
    if (!backend_)
        return -1;
    return backend_->read(readHandle_, report, capacity, hid::kTimeoutMs);
}

} // namespace kyt::platform
