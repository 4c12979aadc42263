#include "kyt/sim/Simulator.hpp"

#include "kyt/sim/EsiNetwork.hpp"
#include "kyt/sim/Network.hpp"
#include "kyt/sim/Peripherals.hpp"
#include "kyt/sim/VirtualAx99100.hpp"
#include "kyt/sim/VirtualBootLoader.hpp"
#include "kyt/sim/VirtualHidBridge.hpp"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <new>
#include <utility>

namespace kyt::sim {

namespace {

template <typename T, typename... Args> T &immortal(Args &&...args)
{
    // The object is built in static storage and its destructor never runs, so code running during
    // process exit can still use it. Initialising the local static is thread-safe, and the
    // arguments of later calls are ignored. Each combination of T and argument types has its own
    // instance.
    alignas(T) static unsigned char storage[sizeof(T)];
    static T *const instance = ::new (storage) T(std::forward<Args>(args)...);
    return *instance;
}

// The chip with the services behind it, built once for the process.
struct ProcessSimulation {
    VirtualChip chip;
    ChipPeripherals peripherals;
    VirtualNetwork network;
    VirtualBootLoader bootLoader;

    explicit ProcessSimulation(const char *simulatorValue)
        : chip(configFor(simulatorValue)), network(networkFor(simulatorValue)),
          bootLoader(configFor(simulatorValue).firmware)
    {
        peripherals.install(chip);
        network.install(chip);
        bootLoader.install(chip);
    }
};

ProcessSimulation &processSimulation() { return immortal<ProcessSimulation>(std::getenv("KYT_SIMULATOR")); }

} // namespace

ChipConfig configFor(const char *) { return ChipConfig{}; }

NetworkDescription networkFor(const char *simulatorValue)
{
    if (!simulatorValue || std::strcmp(simulatorValue, "1") == 0)
        return builtInNetwork();
    std::string error;
#if defined(KYT_SIM_NETWORK_FILES)
    if (auto network = networkFromFile(simulatorValue, std::getenv("KYT_SIM_ESI"), error))
        return std::move(*network);
#else
    error = std::string("this build reads no network files (it has no XML reader), only KYT_SIMULATOR=1");
#endif
    // Standard output belongs to the library's own messages.
    std::fprintf(stderr, "KYT_SIMULATOR: %s; the virtual chip runs without slaves\n", error.c_str());
    return NetworkDescription{};
}

VirtualChip &processChip() { return processSimulation().chip; }

platform::HidBackend &processHidBridge()
{
    return immortal<VirtualHidBridge>(processChip(), &processSimulation().bootLoader);
}

platform::DeviceControl &processAx99100()
{
    return immortal<VirtualAx99100>(processChip(), Ax99100Timing{}, &processSimulation().bootLoader);
}

} // namespace kyt::sim
