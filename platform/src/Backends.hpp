// The real operating-system backends under the two seams.
#pragma once

#include "DeviceControl.hpp"
#include "HidBackend.hpp"

namespace kyt::platform {

HidBackend &hidapiBackend();          // usb/HidapiBackend.cpp
DeviceControl &ioctlDeviceControl(); // pcie/IoctlDeviceControl.cpp

} // namespace kyt::platform
