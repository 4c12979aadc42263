/*
 * Keeps one replaceable pointer per seam and resolves it at each access: an installed object wins,
 * an empty slot falls through to the default. The install functions swap a slot and hand back its
 * former content, so a test can restore it afterwards. The slots own nothing and are not locked.
 */
#include "Registry.hpp"

namespace kyt::platform {
namespace {

UsbLink *s_usb = nullptr;
PcieLink *s_pcie = nullptr;
Clock *s_clock = nullptr;
HidBackend *s_hid = nullptr;
DeviceControl *s_control = nullptr;
SpidevControl *s_spidev = nullptr;
GpioLines *s_gpio = nullptr;

// Returns null when the default was in force; installing that null again brings the default back.
template <typename T> T *swapIn(T *&slot, T *next)
{
    T *previous = slot;
    slot = next;
    return previous;
}

} // namespace

UsbLink *installUsbLink(UsbLink *link) { return swapIn(s_usb, link); }
PcieLink *installPcieLink(PcieLink *link) { return swapIn(s_pcie, link); }
Clock *installClock(Clock *c) { return swapIn(s_clock, c); }
HidBackend *installHidBackend(HidBackend *backend) { return swapIn(s_hid, backend); }
DeviceControl *installDeviceControl(DeviceControl *control) { return swapIn(s_control, control); }
SpidevControl *installSpidevControl(SpidevControl *control) { return swapIn(s_spidev, control); }
GpioLines *installGpioLines(GpioLines *lines) { return swapIn(s_gpio, lines); }

UsbLink &usbLink() { return s_usb ? *s_usb : defaultUsbLink(); }
PcieLink &pcieLink() { return s_pcie ? *s_pcie : defaultPcieLink(); }
Clock &clock() { return s_clock ? *s_clock : steadyClock(); }
// With an empty slot the default is chosen anew on each call, so a changed KYT_SIMULATOR takes
// effect at the next lookup.
HidBackend &hidBackend() { return s_hid ? *s_hid : defaultHidBackend(); }
DeviceControl &deviceControl() { return s_control ? *s_control : defaultDeviceControl(); }
#if !defined(_WIN32) // the native SPI path is Linux's
SpidevControl &spidevControl() { return s_spidev ? *s_spidev : spidevDeviceControl(); }
GpioLines &gpioLines() { return s_gpio ? *s_gpio : gpiodLines(); }
#endif

} // namespace kyt::platform
