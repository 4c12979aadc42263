// The HID calls on Windows itself.
#include "Immortal.hpp"
#include "usb/WinHidBackend.hpp"
#include "usb/WinHidCalls.hpp"

#include <windows.h>
// windows.h first: the setup and HID headers rely on its types. MinGW's
// hidsdi.h declares its functions without C linkage.
extern "C" {
#include <hidsdi.h>
}
#include <setupapi.h>

#include <cstring>

namespace kyt::platform::win {
namespace {

// Paths pass between char16_t and wchar_t by pointer cast alone, so both must have the same width.
static_assert(sizeof(wchar_t) == sizeof(char16_t));
// InterfaceData and Overlapped hold only raw bytes in os. The Windows structures are laid over
// those bytes, so a larger structure would write past the end.
static_assert(sizeof(SP_DEVICE_INTERFACE_DATA) <= sizeof(InterfaceData::os));
static_assert(sizeof(OVERLAPPED) <= sizeof(Overlapped::os));
// The detail record goes to Windows as plain memory, so these constants must agree with the real
// layout: where the path starts, and the size put in cbSize.
static_assert(offsetof(SP_DEVICE_INTERFACE_DETAIL_DATA_W, DevicePath) == kDetailPathOffset);
static_assert(sizeof(SP_DEVICE_INTERFACE_DETAIL_DATA_W) == kDetailCbSize);
static_assert(sizeof(GUID) == sizeof(Guid));

// Handles are cast, not translated. INVALID_HANDLE_VALUE therefore comes back as the same bits in
// a Handle.
HANDLE os(Handle h) { return reinterpret_cast<HANDLE>(h); }
Handle ours(HANDLE h) { return reinterpret_cast<Handle>(h); }
GUID os(const Guid &g)
{
    GUID out;
    out.Data1 = g.data1;
    out.Data2 = g.data2;
    out.Data3 = g.data3;
    std::memcpy(out.Data4, g.data4, sizeof out.Data4);
    return out;
}
SP_DEVICE_INTERFACE_DATA *os(InterfaceData &d) { return reinterpret_cast<SP_DEVICE_INTERFACE_DATA *>(d.os); }
OVERLAPPED *os(Overlapped &o) { return reinterpret_cast<OVERLAPPED *>(o.os); }

// Each method forwards to the Windows function of its own name. The leading :: is needed, since
// inside the class the bare name means the member.
class Win32HidCalls final : public HidCalls {
public:
    void HidD_GetHidGuid(Guid &guid) override
    {
        GUID g;
        ::HidD_GetHidGuid(&g);
        guid.data1 = g.Data1;
        guid.data2 = g.Data2;
        guid.data3 = g.Data3;
        std::memcpy(guid.data4, g.Data4, sizeof guid.data4);
    }

    bool HidD_GetAttributes(Handle device, HidAttributes &attributes) override
    {
        HIDD_ATTRIBUTES a{};
        // Windows expects Size to be filled in before the call.
        a.Size = sizeof a;
        if (!::HidD_GetAttributes(os(device), &a))
            return false;
        // Written only after success, so a failed query leaves the caller's attributes as they
        // were.
        attributes = {a.VendorID, a.ProductID, a.VersionNumber};
        return true;
    }

    Handle SetupDiGetClassDevsW(const Guid &guid, uint32_t flags) override
    {
        const GUID g = os(guid);
        return ours(::SetupDiGetClassDevsW(&g, nullptr, nullptr, flags));
    }

    // Called with index 0, 1, 2 and so on until it answers false. The record is cleared and given
    // its cbSize again on each call, so one InterfaceData can serve the whole enumeration.
    bool SetupDiEnumDeviceInterfaces(Handle set, const Guid &guid, uint32_t index, InterfaceData &data) override
    {
        const GUID g = os(guid);
        SP_DEVICE_INTERFACE_DATA *d = os(data);
        std::memset(d, 0, sizeof *d);
        d->cbSize = sizeof *d;
        return ::SetupDiEnumDeviceInterfaces(os(set), nullptr, &g, index, d) != FALSE;
    }

    // Made to be called twice: first with size 0 to learn the length, then with a buffer that
    // long. The first call answers false but still delivers the length, so required is stored
    // whatever the result.
    bool SetupDiGetDeviceInterfaceDetailW(Handle set, InterfaceData &data, void *detail, uint32_t size,
                                          uint32_t *required) override
    {
        DWORD need = 0;
        const BOOL ok = ::SetupDiGetDeviceInterfaceDetailW(
            os(set), os(data), static_cast<PSP_DEVICE_INTERFACE_DETAIL_DATA_W>(detail), size, &need, nullptr);
        if (required)
            *required = need;
        return ok != FALSE;
    }

    bool SetupDiDestroyDeviceInfoList(Handle set) override { return ::SetupDiDestroyDeviceInfoList(os(set)) != FALSE; }

    Handle CreateFileW(const char16_t *path, uint32_t access, uint32_t share, uint32_t creation,
                       uint32_t flags) override
    {
        return ours(::CreateFileW(reinterpret_cast<const wchar_t *>(path), access, share, nullptr, creation, flags,
                                  nullptr));
    }

    bool WriteFile(Handle file, const void *data, uint32_t size, Overlapped &overlapped, Handle event) override
    {
        // The event belongs to this one operation. No byte count is taken here, since an
        // overlapped write may still be running on return: false can mean pending, which
        // GetLastError tells apart. The data and the Overlapped must stay in place until it has
        // finished.
        os(overlapped)->hEvent = os(event);
        return ::WriteFile(os(file), data, size, nullptr, os(overlapped)) != FALSE;
    }

    bool ReadFile(Handle file, void *data, uint32_t size, Overlapped &overlapped, Handle event) override
    {
        os(overlapped)->hEvent = os(event);
        return ::ReadFile(os(file), data, size, nullptr, os(overlapped)) != FALSE;
    }

    bool GetOverlappedResult(Handle file, Overlapped &overlapped, uint32_t &bytes, bool wait) override
    {
        DWORD n = 0;
        const BOOL ok = ::GetOverlappedResult(os(file), os(overlapped), &n, wait ? TRUE : FALSE);
        // Set on failure too, so the caller never reads an old count.
        bytes = n;
        return ok != FALSE;
    }

    // CancelIo reaches only requests started by the calling thread, and it does not wait for them
    // to end.
    bool CancelIo(Handle file) override { return ::CancelIo(os(file)) != FALSE; }
    bool CloseHandle(Handle handle) override { return ::CloseHandle(os(handle)) != FALSE; }
    uint32_t GetLastError() override { return ::GetLastError(); }

    Handle CreateEventW(bool manualReset, bool initialState) override
    {
        HANDLE e = ::CreateEventW(nullptr, manualReset ? TRUE : FALSE, initialState ? TRUE : FALSE, nullptr);
        // CreateEventW reports failure as null, not INVALID_HANDLE_VALUE, so it is mapped to
        // kInvalid here.
        return e ? ours(e) : kInvalid;
    }

    bool ResetEvent(Handle event) override { return ::ResetEvent(os(event)) != FALSE; }

    uint32_t WaitForMultipleObjects(uint32_t count, const Handle *handles, bool waitAll, uint32_t timeoutMs) override
    {
        HANDLE list[MAXIMUM_WAIT_OBJECTS];
        // The list is a fixed array, so a larger count is refused before anything is copied into
        // it.
        if (count > MAXIMUM_WAIT_OBJECTS)
            return kWaitFailed;
        for (uint32_t i = 0; i < count; ++i)
            list[i] = os(handles[i]);
        // The raw result goes back: with waitAll false, the index of the signalled handle, the
        // lowest if there are several, or 0x102 on timeout.
        return ::WaitForMultipleObjects(count, list, waitAll ? TRUE : FALSE, timeoutMs);
    }
};

} // namespace

HidCalls &systemHidCalls() { return immortal<Win32HidCalls>(); }

} // namespace kyt::platform::win

namespace kyt::platform {

HidBackend &win32HidBackend()
{
    // Built on first use, with its three events; kept to the end like the
    // transports (Immortal.hpp).
    alignas(WinHidBackend) static unsigned char storage[sizeof(WinHidBackend)];
    // Only the pointer is a static object, so no destructor of the backend runs at exit. The
    // language runs this initialiser once, even when threads arrive together.
    static WinHidBackend *const instance = ::new (storage) WinHidBackend(win::systemHidCalls());
    return *instance;
}

} // namespace kyt::platform
