// The plug-in's entry points: the process's virtual bridges behind the C
// table that KYTPLATFORM loads when KYT_SIMULATOR is set.
#include "KytSimPlugin.h"
#include "kyt/sim/Simulator.hpp"

#include <string>
#include <vector>

#if defined(_WIN32)
#define KYT_SIM_EXPORT extern "C" __declspec(dllexport)
#else
#define KYT_SIM_EXPORT extern "C" __attribute__((visibility("default")))
#endif

namespace {

using kyt::platform::DeviceControl;
using kyt::platform::HidBackend;

// The C table hands bridge handles through unconverted, and the null-path branches return the C
// constant themselves, so all three invalid values have to be equal.
static_assert(KYT_SIM_INVALID_HANDLE == HidBackend::kInvalid && KYT_SIM_INVALID_HANDLE == DeviceControl::kInvalid);

// Returns 0 without calling found when enumeration fails, while 1 without any call means that no
// device was listed. The path pointer belongs to the local vector and dies on return, so the
// callback has to copy the text it wants to keep.
int hidEnumerate(KytSimHidFound found, void *context)
{
    std::vector<kyt::platform::HidDeviceInfo> devices;
    if (!kyt::sim::processHidBridge().enumerate(devices))
        return 0;
    for (const auto &d : devices)
        found(context, d.path.c_str(), d.vendorId, d.productId);
    return 1;
}

KytSimHandle hidOpen(const char *path) { return path ? kyt::sim::processHidBridge().open(path) : KYT_SIM_INVALID_HANDLE; }

int hidWrite(KytSimHandle h, const uint8_t *report, size_t length, int timeoutMs)
{
    return kyt::sim::processHidBridge().write(h, report, length, timeoutMs);
}

int hidRead(KytSimHandle h, uint8_t *report, size_t capacity, int timeoutMs)
{
    return kyt::sim::processHidBridge().read(h, report, capacity, timeoutMs);
}

void hidClose(KytSimHandle h) { kyt::sim::processHidBridge().close(h); }

// The bridge takes a std::string, which must not be built from a null pointer, so null is answered
// here.
KytSimHandle pcieOpen(const char *path) { return path ? kyt::sim::processAx99100().open(path) : KYT_SIM_INVALID_HANDLE; }

int pcieControl(KytSimHandle h, unsigned long request, void *arg)
{
    return kyt::sim::processAx99100().control(h, request, arg) ? 1 : 0;
}

void pcieClose(KytSimHandle h) { kyt::sim::processAx99100().close(h); }

// Filled by position: hidOpen and pcieOpen share one signature, so swapping them would still
// compile.
constexpr KytSimBridges kBridges{hidEnumerate, hidOpen, hidWrite, hidRead, hidClose, pcieOpen, pcieControl, pcieClose};

} // namespace

KYT_SIM_EXPORT uint32_t KytSim_PluginVersion(void) { return KYT_SIM_PLUGIN_VERSION; }

KYT_SIM_EXPORT const KytSimBridges *KytSim_Bridges(void) { return &kBridges; }
