// The virtual bridges of the virtual chip plug-in (KytSimPlugin.h).
#pragma once

#include "DeviceControl.hpp"
#include "HidBackend.hpp"

namespace kyt::platform {

// The plug-in's bridges, loaded on the first call that finds a usable
// plug-in and kept for the life of the process. nullptr when there is none;
// each such call writes one line on standard error saying where it looked.
HidBackend *simulatorHidBackend();
DeviceControl *simulatorDeviceControl();

} // namespace kyt::platform
