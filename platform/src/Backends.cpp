// Which backend lies under the default transports: the virtual bridges when
// KYT_SIMULATOR asks for them, the real devices otherwise. Asked once per
// open, so a process may switch between the two between sessions.
#include "Backends.hpp"
#include "Immortal.hpp"
#include "Registry.hpp"

#include <cstdio>
#include <cstdlib>
#include <cstring>

#if defined(KYT_HAVE_SIM)
#include "kyt/sim/Simulator.hpp"
#endif

namespace kyt::platform {
namespace {

bool simulatorRequested()
{
    const char *value = std::getenv("KYT_SIMULATOR");
    return value && *value && std::strcmp(value, "0") != 0;
}

#if !defined(KYT_HAVE_SIM)
// What a build without the virtual chip offers when the simulator is asked
// for: no device at all. Real hardware is never used in its place.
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
    bool control(Handle, uint32_t, const void *, std::size_t, void *, std::size_t) override { return false; }
    void close(Handle) override {}
};

void reportNoSimulator()
{
    // Standard output carries only the library's specified messages.
    std::fprintf(stderr, "KYTPLATFORM: KYT_SIMULATOR is set, but this build has no simulator; "
                         "no bridge is available\n");
}
#endif

} // namespace

HidBackend &defaultHidBackend()
{
    if (!simulatorRequested())
        return hidapiBackend();
#if defined(KYT_HAVE_SIM)
    return sim::processHidBridge();
#else
    reportNoSimulator();
    return immortal<NoHid>();
#endif
}

DeviceControl &defaultDeviceControl()
{
    if (!simulatorRequested())
        return ioctlDeviceControl();
#if defined(KYT_HAVE_SIM)
    return sim::processAx99100();
#else
    reportNoSimulator();
    return immortal<NoDeviceControl>();
#endif
}

} // namespace kyt::platform
