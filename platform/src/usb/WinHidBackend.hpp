// The HID seam on the Windows HID and device-setup interfaces: present HID
// interfaces found through HidD_GetHidGuid and SetupDi*, each opened without
// access rights for its attributes; reports written and read with
// overlapped WriteFile/ReadFile whose completion is awaited at most the
// given time together with an abort event.
#pragma once

#include "HidBackend.hpp"
#include "WinHidCalls.hpp"

namespace kyt::platform {

class WinHidBackend final : public HidBackend {
public:
    // Creates the read, write and abort events (manual reset, not signalled).
    explicit WinHidBackend(win::HidCalls &calls);
    ~WinHidBackend() override;
    WinHidBackend(const WinHidBackend &) = delete;
    WinHidBackend &operator=(const WinHidBackend &) = delete;

    bool enumerate(std::vector<HidDeviceInfo> &out) override;
    Handle open(const std::string &path) override; // reading and writing
    Handle openForReading(const std::string &path) override;
    Handle openForWriting(const std::string &path) override;
    int write(Handle h, const uint8_t *report, std::size_t length, int timeoutMs) override;
    int read(Handle h, uint8_t *report, std::size_t capacity, int timeoutMs) override;
    void close(Handle h) override;

    // The event every wait also waits for; nobody in the library signals it.
    win::Handle abortEvent() const { return abortEvent_; }

private:
    Handle openWith(const std::string &path, uint32_t access);
    // -1 failed or given up; otherwise the bytes moved.
    int complete(Handle h, win::Overlapped &overlapped, win::Handle event, int timeoutMs);

    win::HidCalls &calls_;
    win::Handle readEvent_;
    win::Handle writeEvent_;
    win::Handle abortEvent_;
};

// Device paths travel through the seam as strings: UTF-16 kept as UTF-8.
std::string utf8FromUtf16(const char16_t *text);
std::u16string utf16FromUtf8(const std::string &text);

HidBackend &win32HidBackend(); // the library's one, on the system's calls (Windows only)

} // namespace kyt::platform
