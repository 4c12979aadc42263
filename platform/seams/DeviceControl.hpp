// The device-control seam: what the PCIe bridge transport needs from the
// AX99100 driver. The Linux ioctl backend, the virtual AX99100 and test
// fakes implement it. Codes and buffer layouts are those of
// Ax99100Ioctl.h; every call is synchronous.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

namespace kyt::platform {

class DeviceControl {
public:
    using Handle = intptr_t;
    static constexpr Handle kInvalid = -1;

    virtual ~DeviceControl() = default;

    // Opens a device path for reading and writing, not shared; kInvalid when
    // it cannot be opened.
    virtual Handle open(const std::string &path) = 0;

    // One control call with input and output buffers (either may be empty).
    // true when the driver reports success.
    virtual bool control(Handle h, uint32_t code, const void *in, std::size_t inLength, void *out,
                         std::size_t outLength) = 0;

    // Closes; kInvalid is ignored.
    virtual void close(Handle h) = 0;
};

} // namespace kyt::platform
