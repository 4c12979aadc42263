// What the dispatch and the transports route to: the installed links,
// backends and clock, else the defaults.
#pragma once

#include "DeviceControl.hpp"
#include "HidBackend.hpp"
#include "KytPlatformSeams.hpp"

namespace kyt::platform {

UsbLink &usbLink();
DeviceControl &deviceControl();

// Defaults, built once per process.
Clock &steadyClock();
UsbLink &defaultUsbLink();
PcieLink &defaultPcieLink();

// Default backends, chosen from KYT_SIMULATOR at each call (Backends.cpp).
HidBackend &defaultHidBackend();
DeviceControl &defaultDeviceControl();

} // namespace kyt::platform
