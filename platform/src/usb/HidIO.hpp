// CHidIO: the USB bridge's two device handles, opened through the HID seam.
#pragma once

#include "HidBackend.hpp"

#include <cstddef>
#include <cstdint>

namespace kyt::platform {

namespace hid {
inline constexpr uint16_t kVendorId = 0x16C0;
inline constexpr uint16_t kProductId = 0x2020;
inline constexpr int kTimeoutMs = 100; // completion limit of each report write and read
} // namespace hid

class CHidIO {
public:
    CHidIO() = default;
    virtual ~CHidIO();
    CHidIO(const CHidIO &) = delete;
    CHidIO &operator=(const CHidIO &) = delete;

    // Finds the first HID device with the bridge's vendor and product ID, in
    // enumeration order, and opens it twice (read and write handle).
    // 1 found and opened; 0 not found, enumeration failed, or no match could
    // be opened.
    int OpenDevice();

    // Cancels outstanding I/O on the valid handles and closes them.
    void CloseDevice();

    // One output report (byte 0 the report ID). Bytes written including the
    // ID byte; -1 when the write failed or did not complete in 100 ms.
    int Write(const uint8_t *report, std::size_t length);

    // One input report into report (byte 0 the report ID). Bytes stored
    // including the ID byte; 0 when none arrived within 100 ms; -1 on error.
    int Read(uint8_t *report, std::size_t capacity);

private:
    // The backend that issued the handles; they go back to it, whatever is
    // installed later.
    HidBackend *backend_ = nullptr;
    HidBackend::Handle readHandle_ = HidBackend::kInvalid;
    HidBackend::Handle writeHandle_ = HidBackend::kInvalid;
};

} // namespace kyt::platform
