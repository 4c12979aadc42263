// The virtual bridges that the platform library offers in place of real
// devices when KYT_SIMULATOR is set: one virtual chip per process, reached
// through a virtual HID bridge and a virtual AX99100.
#pragma once

#include "DeviceControl.hpp"
#include "HidBackend.hpp"
#include "kyt/sim/VirtualChip.hpp"

namespace kyt::sim {

// The chip configuration a KYT_SIMULATOR value selects. "1" (and, until
// network files exist, every other value) is the built-in one: link up,
// wire connected, no slaves.
ChipConfig configFor(const char *simulatorValue);

// Built on first use from the KYT_SIMULATOR value; never destroyed, since
// transports may still hand handles back during static destruction.
VirtualChip &processChip();
platform::HidBackend &processHidBridge();
platform::DeviceControl &processAx99100();

} // namespace kyt::sim
