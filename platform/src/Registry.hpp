// What the dispatch routes to: the installed links and clock, else the defaults.
#pragma once

#include "KytPlatformSeams.hpp"

namespace kyt::platform {

UsbLink &usbLink();
PcieLink &pcieLink();

// Defaults, built once per process.
Clock &steadyClock();
UsbLink &defaultUsbLink();
PcieLink &defaultPcieLink();

} // namespace kyt::platform
