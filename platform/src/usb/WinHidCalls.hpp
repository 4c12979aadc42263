// The Windows HID, device-setup, file and event calls the USB bridge needs
// on Windows, one operation per call, in portable types, so that the HID
// backend above them runs on any system against scripted calls. The real
// ones (win/Win32HidCalls.cpp) pass everything straight to Windows.
#pragma once

#include <cstdint>

namespace kyt::platform::win {

using Handle = intptr_t;            // HANDLE, HDEVINFO
constexpr Handle kInvalid = -1;     // INVALID_HANDLE_VALUE

struct Guid {
    uint32_t data1 = 0;
    uint16_t data2 = 0;
    uint16_t data3 = 0;
    uint8_t data4[8]{};
};

// Room for the system's own records, which the calls fill and read back.
struct InterfaceData {         // SP_DEVICE_INTERFACE_DATA
    alignas(8) uint8_t os[32]{};
};
struct Overlapped {            // OVERLAPPED; event: its hEvent
    alignas(8) uint8_t os[32]{};
};

struct HidAttributes {         // HIDD_ATTRIBUTES
    uint16_t vendorId = 0;
    uint16_t productId = 0;
    uint16_t versionNumber = 0;
};

// Values of the Windows headers the backend passes.
constexpr uint32_t kDigcfPresent = 0x02;
constexpr uint32_t kDigcfDeviceInterface = 0x10;
constexpr uint32_t kGenericRead = 0x80000000u;
constexpr uint32_t kGenericWrite = 0x40000000u;
constexpr uint32_t kFileShareRead = 0x1;
constexpr uint32_t kFileShareWrite = 0x2;
constexpr uint32_t kOpenExisting = 3;
constexpr uint32_t kFileFlagOverlapped = 0x40000000u;
constexpr uint32_t kWaitObject0 = 0;
constexpr uint32_t kWaitTimeout = 0x102;
constexpr uint32_t kWaitFailed = 0xFFFFFFFFu;
constexpr uint32_t kErrorIoPending = 997;
constexpr uint32_t kErrorInsufficientBuffer = 122;
// Offset of DevicePath in SP_DEVICE_INTERFACE_DETAIL_DATA_W, and the cbSize
// a 64-bit caller sets.
constexpr uint32_t kDetailPathOffset = 4;
constexpr uint32_t kDetailCbSize = 8;

class HidCalls {
public:
    virtual ~HidCalls() = default;

    virtual void HidD_GetHidGuid(Guid &guid) = 0;
    virtual bool HidD_GetAttributes(Handle device, HidAttributes &attributes) = 0;
    // kInvalid when it fails.
    virtual Handle SetupDiGetClassDevsW(const Guid &guid, uint32_t flags) = 0;
    virtual bool SetupDiEnumDeviceInterfaces(Handle set, const Guid &guid, uint32_t index, InterfaceData &data) = 0;
    // detail may be null with size 0 (only *required is filled).
    virtual bool SetupDiGetDeviceInterfaceDetailW(Handle set, InterfaceData &data, void *detail, uint32_t size,
                                                  uint32_t *required) = 0;
    virtual bool SetupDiDestroyDeviceInfoList(Handle set) = 0;

    // path: zero-terminated UTF-16. kInvalid when it cannot be opened.
    virtual Handle CreateFileW(const char16_t *path, uint32_t access, uint32_t share, uint32_t creation,
                               uint32_t flags) = 0;
    virtual bool WriteFile(Handle file, const void *data, uint32_t size, Overlapped &overlapped, Handle event) = 0;
    virtual bool ReadFile(Handle file, void *data, uint32_t size, Overlapped &overlapped, Handle event) = 0;
    virtual bool GetOverlappedResult(Handle file, Overlapped &overlapped, uint32_t &bytes, bool wait) = 0;
    virtual bool CancelIo(Handle file) = 0;
    virtual bool CloseHandle(Handle handle) = 0;
    virtual uint32_t GetLastError() = 0;

    virtual Handle CreateEventW(bool manualReset, bool initialState) = 0;
    virtual bool ResetEvent(Handle event) = 0;
    virtual uint32_t WaitForMultipleObjects(uint32_t count, const Handle *handles, bool waitAll, uint32_t timeoutMs) = 0;
};

HidCalls &systemHidCalls(); // win/Win32HidCalls.cpp, Windows only

} // namespace kyt::platform::win
