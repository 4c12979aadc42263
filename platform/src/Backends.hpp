// The real operating-system backends under the two seams.
#pragma once

#include "DeviceControl.hpp"
#include "GpioLines.hpp"
#include "HidBackend.hpp"

namespace kyt::platform {

HidBackend &hidapiBackend();          // usb/HidapiBackend.cpp
DeviceControl &ioctlDeviceControl();   // pcie/IoctlDeviceControl.cpp
SpidevControl &spidevDeviceControl(); // pcie/IoctlDeviceControl.cpp
GpioLines &gpiodLines();              // spidev/GpiodLines.cpp

} // namespace kyt::platform
