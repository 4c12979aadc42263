// The device-control seam on Windows: a driver's device object opened with
// CreateFileW and driven with DeviceIoControl.
#include "Backends.hpp"
#include "Immortal.hpp"
#include "usb/WinHidBackend.hpp"

#include <windows.h>

namespace kyt::platform {
namespace {

class Win32DeviceControl final : public DeviceControl {
public:
    // For reading and writing, not shared: a second program on the same
    // bridge would interleave transfers.
    Handle open(const std::string &path) override
    {
        const std::u16string wide = utf16FromUtf8(path);
        HANDLE h = ::CreateFileW(reinterpret_cast<const wchar_t *>(wide.c_str()), GENERIC_READ | GENERIC_WRITE, 0,
                                 nullptr, OPEN_EXISTING, 0, nullptr);
        return h == INVALID_HANDLE_VALUE ? kInvalid : reinterpret_cast<Handle>(h);
    }

    bool control(Handle h, unsigned long request, void *arg) override
    {
        if (h == kInvalid || !arg)
            return false;
        auto *b = static_cast<DeviceIoBuffers *>(arg);
        DWORD returned = 0;
        const BOOL ok = ::DeviceIoControl(reinterpret_cast<HANDLE>(h), request, const_cast<void *>(b->in), b->inSize,
                                          b->out, b->outSize, &returned, nullptr);
        b->returned = returned;
        return ok != FALSE;
    }

    void close(Handle h) override
    {
        if (h != kInvalid)
            ::CloseHandle(reinterpret_cast<HANDLE>(h));
    }
};

} // namespace

DeviceControl &win32DeviceControl() { return immortal<Win32DeviceControl>(); }

} // namespace kyt::platform
