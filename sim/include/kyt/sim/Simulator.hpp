// The virtual bridges that the platform library offers in place of real
// devices when KYT_SIMULATOR is set: one virtual chip per process, reached
// through a virtual HID bridge and a virtual AX99100.
#pragma once

#include "DeviceControl.hpp"
#include "HidBackend.hpp"
#include "kyt/sim/NetworkDescription.hpp"
#include "kyt/sim/VirtualChip.hpp"

namespace kyt::sim {

// The chip configuration a KYT_SIMULATOR value selects.
ChipConfig configFor(const char *simulatorValue);

// The network behind the chip: "1" is the built-in one (two CiA 402 drives,
// a digital I/O module, a plain I/O slave); any other value is the path of
// an ENI file whose slaves the chip gets (with the devices of the ESI
// folder KYT_SIM_ESI names, when set) or of a network file listing slaves
// by ESI file (sim/README.md). A file that cannot be used is reported on
// standard error and leaves the chip without slaves.
NetworkDescription networkFor(const char *simulatorValue);

// Built on first use from the KYT_SIMULATOR value; never destroyed, since
// transports may still hand handles back during static destruction.
VirtualChip &processChip();
platform::HidBackend &processHidBridge();
platform::DeviceControl &processAx99100();

} // namespace kyt::sim
