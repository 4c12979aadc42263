// Seams of the platform library: the two bridge links and the clock.
// The exported C API dispatches to whatever is installed here; the virtual
// chip and the tests install their own, everything else gets the defaults.
#pragma once

#include <cstdint>

#if defined(_WIN32) && defined(KYTPLATFORM_BUILD)
#define KYTPLATFORM_SEAM __declspec(dllexport)
#elif defined(_WIN32)
#define KYTPLATFORM_SEAM __declspec(dllimport)
#elif defined(KYTPLATFORM_BUILD)
#define KYTPLATFORM_SEAM __attribute__((visibility("default")))
#else
#define KYTPLATFORM_SEAM
#endif

namespace kyt::platform {

class HidBackend;    // HidBackend.hpp
class DeviceControl; // DeviceControl.hpp
class SpidevControl; // DeviceControl.hpp
class GpioLines;     // GpioLines.hpp

// One bridge. Results are those of the C API for that bridge.
class Link {
public:
    virtual ~Link() = default;
    // UserSys_Init's result for this bridge.
    virtual int32_t open(uint32_t spiClockHz) = 0;
    // Closes when open; nothing otherwise.
    virtual void close() = 0;
    // UserSpiDataExchange's result for this bridge.
    virtual int32_t exchange(const uint8_t *tx, uint8_t *rx, uint32_t length) = 0;
};

class UsbLink : public Link {
public:
    // One report out, no answer read: 0 written or not open, -1 write failed.
    virtual int32_t writeOnly(const uint8_t *tx, uint32_t length) = 0;
};

enum class GpioWord { data, direction };

class PcieLink : public Link {
public:
    // 1 read, 0 control call failed, -1 not open.
    virtual int32_t gpioGet(GpioWord word, uint32_t &value) = 0;
    // 1 written, 0 control call failed, -1 not open.
    virtual int32_t gpioSet(GpioWord word, uint32_t value) = 0;
};

// Time as the platform sees it, so retry and time-out logic runs in tests
// without real waiting.
class Clock {
public:
    virtual ~Clock() = default;
    virtual void busyWaitUs(uint32_t us) = 0; // never yields
    virtual void sleepMs(uint32_t ms) = 0;
    virtual uint64_t tickMs() = 0; // monotonic milliseconds
};

// Install a link or clock (not owned; must outlive its use). nullptr puts
// the default back. Returns the one that was installed before.
KYTPLATFORM_SEAM UsbLink *installUsbLink(UsbLink *link);
KYTPLATFORM_SEAM PcieLink *installPcieLink(PcieLink *link);
KYTPLATFORM_SEAM Clock *installClock(Clock *clock);

// Install the operating-system side under the default transports (not
// owned; must outlive its use). nullptr puts the default back: the virtual
// bridge when KYT_SIMULATOR is set to a non-empty value other than "0",
// otherwise the real device (hidapi, ioctl). A transport binds the backend
// when it opens and keeps using it until it closes, so swap backends only
// while the link is closed. Returns the one that was installed before.
KYTPLATFORM_SEAM HidBackend *installHidBackend(HidBackend *backend);
KYTPLATFORM_SEAM DeviceControl *installDeviceControl(DeviceControl *control);
// The same for the native SPI path that KYT_SPIDEV selects: the spidev node
// and the GPIO chip (defaults: the kernel's spidev, libgpiod).
KYTPLATFORM_SEAM SpidevControl *installSpidevControl(SpidevControl *control);
KYTPLATFORM_SEAM GpioLines *installGpioLines(GpioLines *lines);

// The clock in force (for transports and the virtual chip).
KYTPLATFORM_SEAM Clock &clock();

// The PCIe link and the HID backend in force, for host tools that speak to
// the bridges themselves (the firmware updater), so that they reach the same
// devices as the library, virtual ones included. Only while the library does
// not use that bridge.
KYTPLATFORM_SEAM PcieLink &pcieLink();
KYTPLATFORM_SEAM HidBackend &hidBackend();

} // namespace kyt::platform
