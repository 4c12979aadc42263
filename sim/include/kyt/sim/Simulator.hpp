// The virtual bridges that the platform library offers in place of real
// devices when KYT_SIMULATOR is set: one virtual chip per process, reached
// through a virtual HID bridge and a virtual AX99100.
#pragma once

#include "DeviceControl.hpp"
#include "HidBackend.hpp"

namespace kyt::sim {

class VirtualChip;

// Built on first use from the KYT_SIMULATOR value ("1": the built-in network).
VirtualChip &processChip();
platform::HidBackend &processHidBridge();
platform::DeviceControl &processAx99100();

} // namespace kyt::sim
