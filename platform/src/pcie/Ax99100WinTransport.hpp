// The AX99100 bridge through its Windows driver's control calls
// (Ax99100WinIoctl.h): the controller set-up at open, the transfer through
// the two staging blocks with its two register polls, and the GPIO words.
// Written against the device-control seam and the clock, so it runs on any
// system against a scripted driver.
#pragma once

#include "DeviceControl.hpp"
#include "Registry.hpp"

namespace kyt::platform {

class Ax99100WinTransport final : public PcieWay {
public:
    // Where the transport finds the driver and the time at each call: the
    // library passes its registry, tests their fakes.
    using ControlSource = DeviceControl &(*)();
    using ClockSource = Clock &(*)();
    Ax99100WinTransport(ControlSource control, ClockSource clock);

    int32_t open(uint32_t spiClockHz) override;
    void close() override;
    int32_t exchange(const uint8_t *tx, uint8_t *rx, uint32_t length) override;
    int32_t gpioGet(GpioWord word, uint32_t &value) override;
    int32_t gpioSet(GpioWord word, uint32_t value) override;
    bool isOpen() const override { return handle_ != DeviceControl::kInvalid; }

private:
    bool call(uint32_t code, const void *in, uint32_t inSize, void *out = nullptr, uint32_t outSize = 0);
    void setSpiReg(uint8_t reg, uint8_t value);
    bool memSet(uint32_t space, uint32_t offset, uint32_t value);
    template <typename Ready> bool poll(uint8_t reg, Ready isReady, uint8_t &value);

    ControlSource controlSource_;
    ClockSource clockSource_;
    DeviceControl *control_ = nullptr; // the backend that issued handle_
    DeviceControl::Handle handle_ = DeviceControl::kInvalid;
};

// The divider the controller gets for a wanted clock: 100 MHz divided down,
// at least 3 and at most 255.
uint8_t ax99100ClockDivider(uint32_t spiClockHz);

PcieWay &ax99100WinLink(); // the library's one instance

} // namespace kyt::platform
