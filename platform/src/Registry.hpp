// What the dispatch and the transports route to: the installed links,
// backends and clock, else the defaults.
#pragma once

#include "Backends.hpp"
#include "DeviceControl.hpp"
#include "GpioLines.hpp"
#include "HidBackend.hpp"
#include "KytPlatformSeams.hpp"

namespace kyt::platform {

UsbLink &usbLink();
DeviceControl &deviceControl();
SpidevControl &spidevControl();
GpioLines &gpioLines();

// Defaults, built once per process.
Clock &steadyClock();
UsbLink &defaultUsbLink();
PcieLink &defaultPcieLink(); // PcieRoute.cpp

// The two ways behind device type 1: the AX99100 bridge, and a native SPI
// controller through spidev with GPIO lines through libgpiod.
class PcieWay : public PcieLink {
public:
    virtual bool isOpen() const = 0;
};
PcieWay &ax99100Link();      // pcie/PcieTransport.cpp
PcieWay &spidevLink();       // spidev/SpidevTransport.cpp
bool spidevRequested();      // KYT_SPIDEV names a node and no simulator is asked for

// Default backends, chosen from KYT_SIMULATOR at each call (Backends.cpp).
HidBackend &defaultHidBackend();
DeviceControl &defaultDeviceControl();
bool simulatorRequested();

} // namespace kyt::platform
