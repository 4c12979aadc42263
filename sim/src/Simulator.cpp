#include "kyt/sim/Simulator.hpp"

#include "kyt/sim/Peripherals.hpp"
#include "kyt/sim/VirtualAx99100.hpp"
#include "kyt/sim/VirtualHidBridge.hpp"

#include <cstdlib>
#include <new>
#include <utility>

namespace kyt::sim {

namespace {

template <typename T, typename... Args> T &immortal(Args &&...args)
{
    alignas(T) static unsigned char storage[sizeof(T)];
    static T *const instance = ::new (storage) T(std::forward<Args>(args)...);
    return *instance;
}

} // namespace

ChipConfig configFor(const char *)
{
    return ChipConfig{};
}

namespace {

// The chip with the services behind it, built once for the process.
struct ProcessSimulation {
    VirtualChip chip;
    ChipPeripherals peripherals;

    explicit ProcessSimulation(const char *simulatorValue) : chip(configFor(simulatorValue))
    {
        peripherals.install(chip);
    }
};

ProcessSimulation &processSimulation() { return immortal<ProcessSimulation>(std::getenv("KYT_SIMULATOR")); }

} // namespace

VirtualChip &processChip() { return processSimulation().chip; }

platform::HidBackend &processHidBridge() { return immortal<VirtualHidBridge>(processChip()); }

platform::DeviceControl &processAx99100() { return immortal<VirtualAx99100>(processChip()); }

} // namespace kyt::sim
