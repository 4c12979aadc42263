// The device-control seam: a character device reached by open, ioctl and
// close, as the PCIe transport needs it from the AX99100x driver
// (Ax99100Ioctl.h) and the spidev transport from the kernel's spidev. The
// ioctl backend, the virtual AX99100 and test fakes implement it; every call
// is synchronous.
#pragma once

#include <cstdint>
#include <string>

namespace kyt::platform {

// The argument of a Windows driver's control call (DeviceIoControl): its
// input and output buffers; returned receives the bytes the driver stored.
struct DeviceIoBuffers {
    const void *in = nullptr;
    uint32_t inSize = 0;
    void *out = nullptr;
    uint32_t outSize = 0;
    uint32_t returned = 0;
};

class DeviceControl {
public:
    using Handle = intptr_t;
    static constexpr Handle kInvalid = -1;

    virtual ~DeviceControl() = default;

    // Opens a device path for reading and writing; kInvalid when it cannot be
    // opened (errno then says why).
    virtual Handle open(const std::string &path) = 0;

    // One ioctl: request number and its argument in the driver's native
    // layout, read and filled in place (a DeviceIoBuffers for a Windows
    // driver's control code). true when the driver reports success.
    virtual bool control(Handle h, unsigned long request, void *arg) = 0;

    // Closes; kInvalid is ignored.
    virtual void close(Handle h) = 0;
};

// The kernel's spidev: the device-control calls plus the module's buffer
// limit, the longest single transfer it takes.
class SpidevControl : public DeviceControl {
public:
    virtual uint32_t bufferSize() = 0;
};

} // namespace kyt::platform
