// The real operating-system backends under the two seams.
#pragma once

#include "DeviceControl.hpp"
#include "GpioLines.hpp"
#include "HidBackend.hpp"

namespace kyt::platform {

#if defined(_WIN32)
HidBackend &win32HidBackend();         // win/Win32HidCalls.cpp
DeviceControl &win32DeviceControl();   // win/Win32DeviceControl.cpp
#else
HidBackend &hidapiBackend();          // usb/HidapiBackend.cpp
DeviceControl &ioctlDeviceControl();   // pcie/IoctlDeviceControl.cpp
SpidevControl &spidevDeviceControl(); // pcie/IoctlDeviceControl.cpp
GpioLines &gpiodLines();              // spidev/GpiodLines.cpp
#endif

} // namespace kyt::platform
