// Which backend lies under the default transports: the virtual bridges of
// the plug-in when KYT_SIMULATOR asks for them, the real devices otherwise.
// Asked once per open, so a process may switch between the two between
// sessions.
#include "Backends.hpp"
#include "Immortal.hpp"
#include "Registry.hpp"
#include "SimPlugin.hpp"

#include <cstdlib>
#include <cstring>

namespace kyt::platform {
bool simulatorRequested()
{
    const char *value = std::getenv("KYT_SIMULATOR");
    return value && *value && std::strcmp(value, "0") != 0;
}

namespace {

// What is offered when the simulator is asked for but its plug-in cannot be
// used: no device at all. Real hardware is never used in its place.
class NoHid final : public HidBackend {
public:
    bool enumerate(std::vector<HidDeviceInfo> &out) override
    {
        out.clear();
        return true;
    }
    Handle open(const std::string &) override { return kInvalid; }
    int write(Handle, const uint8_t *, std::size_t, int) override { return -1; }
    int read(Handle, uint8_t *, std::size_t, int) override { return -1; }
    void close(Handle) override {}
};

class NoDeviceControl final : public DeviceControl {
public:
    Handle open(const std::string &) override { return kInvalid; }
    bool control(Handle, unsigned long, void *) override { return false; }
    void close(Handle) override {}
};

} // namespace

HidBackend &defaultHidBackend()
{
    if (!simulatorRequested())
#if defined(_WIN32)
        return win32HidBackend();
#else
        return hidapiBackend();
#endif
    HidBackend *virtualBridge = simulatorHidBackend();
    return virtualBridge ? *virtualBridge : immortal<NoHid>();
}

DeviceControl &defaultDeviceControl()
{
    if (!simulatorRequested())
#if defined(_WIN32)
        return win32DeviceControl();
#else
        return ioctlDeviceControl();
#endif
    DeviceControl *virtualBridge = simulatorDeviceControl();
    return virtualBridge ? *virtualBridge : immortal<NoDeviceControl>();
}

} // namespace kyt::platform
