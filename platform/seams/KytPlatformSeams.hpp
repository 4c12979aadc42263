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

/// @defgroup seams Seams for the virtual chip and tests
/// Not for application programs. Install while no link is open, from the
/// thread that opens links; nothing here takes a lock.
/// @{

/// Installs the USB bridge link (not owned; must outlive its use); nullptr
/// puts the default back. Returns the one that was installed before.
KYTPLATFORM_SEAM UsbLink *installUsbLink(UsbLink *link);
/// Installs the PCIe bridge link, as installUsbLink.
KYTPLATFORM_SEAM PcieLink *installPcieLink(PcieLink *link);
/// Installs the clock the transports wait with, as installUsbLink.
KYTPLATFORM_SEAM Clock *installClock(Clock *clock);

/// Installs the operating-system side under the default USB transport (not
/// owned; must outlive its use). nullptr puts the default back: the virtual
/// bridge when KYT_SIMULATOR is set to a non-empty value other than "0",
/// otherwise hidapi. A transport binds the backend when it opens and keeps
/// using it until it closes, so swap backends only while the link is closed.
/// Returns the one that was installed before.
KYTPLATFORM_SEAM HidBackend *installHidBackend(HidBackend *backend);
/// The same for the PCIe transport's device control (the virtual AX99100, or
/// the ax99100x driver's ioctl calls).
KYTPLATFORM_SEAM DeviceControl *installDeviceControl(DeviceControl *control);
/// The same for the spidev node of the native SPI path that KYT_SPIDEV
/// selects (default: the kernel's spidev).
KYTPLATFORM_SEAM SpidevControl *installSpidevControl(SpidevControl *control);
/// The same for the GPIO chip of the native SPI path (default: libgpiod).
KYTPLATFORM_SEAM GpioLines *installGpioLines(GpioLines *lines);

/// The clock in force (for transports and the virtual chip).
KYTPLATFORM_SEAM Clock &clock();

/// The PCIe link in force, for host tools that speak to the bridge
/// themselves (the firmware updater), so that they reach the same devices as
/// the library, virtual ones included. Only while the library does not use
/// that bridge.
KYTPLATFORM_SEAM PcieLink &pcieLink();
/// The HID backend in force, as pcieLink.
KYTPLATFORM_SEAM HidBackend &hidBackend();

/// @}

} // namespace kyt::platform
