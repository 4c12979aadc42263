// The HID seam: what the USB bridge transport needs from the operating
// system. The hidapi backend, the virtual HID bridge and test fakes
// implement it.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace kyt::platform {

struct HidDeviceInfo {
    std::string path;  // opaque; handed back to open()
    uint16_t vendorId = 0;
    uint16_t productId = 0;
};

class HidBackend {
public:
    using Handle = intptr_t;
    static constexpr Handle kInvalid = -1;

    virtual ~HidBackend() = default;

    // Present HID devices in the system's enumeration order.
    // false when the enumeration itself failed (nothing usable in out).
    virtual bool enumerate(std::vector<HidDeviceInfo> &out) = 0;

    // Opens a device path for report I/O; kInvalid when it cannot be opened.
    virtual Handle open(const std::string &path) = 0;
    // The handles the USB link reads input reports from and writes output
    // reports to; a system that grants the two rights apart (Windows) opens
    // each with its own. Both are open() unless a backend says otherwise.
    virtual Handle openForReading(const std::string &path) { return open(path); }
    virtual Handle openForWriting(const std::string &path) { return open(path); }

    // Writes one report (byte 0 is the report ID). Waits at most timeoutMs
    // for completion, where the backend can bound it (hidapi cannot; the
    // kernel's USB limit applies there). Bytes written including the
    // report-ID byte, or -1.
    virtual int write(Handle h, const uint8_t *report, std::size_t length, int timeoutMs) = 0;

    // Reads one input report into report (byte 0 receives the report ID,
    // data from byte 1). Waits at most timeoutMs. Bytes stored including the
    // report-ID byte; 0 when nothing arrived in time; -1 on error.
    virtual int read(Handle h, uint8_t *report, std::size_t capacity, int timeoutMs) = 0;

    // Cancels outstanding I/O and closes; kInvalid is ignored.
    virtual void close(Handle h) = 0;
};

} // namespace kyt::platform
