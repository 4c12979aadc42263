// Minimal bridge links for dispatch tests: they count calls and keep state.
#pragma once

#include "KytPlatformSeams.hpp"

#include <cstring>
#include <vector>

namespace kyt::testing {

// Installs itself on construction and puts the previous link back on destruction, so nested fakes
// must be destroyed in reverse order. Copying is deleted because a copy's destructor would restore
// the previous link a second time.
class CountingUsbLink final : public platform::UsbLink {
public:
    CountingUsbLink() { previous_ = platform::installUsbLink(this); }
    ~CountingUsbLink() override { platform::installUsbLink(previous_); }
    CountingUsbLink(const CountingUsbLink &) = delete;
    CountingUsbLink &operator=(const CountingUsbLink &) = delete;

    int32_t open(uint32_t) override
    {
        // Counts calls, including those that find the link already open and return 0.
        ++opens;
        if (isOpen)
            return 0;
        isOpen = true;
        return 1;
    }
    void close() override { isOpen = false; }
    int32_t exchange(const uint8_t *, uint8_t *rx, uint32_t) override
    {
        ++exchanges;
        if (!isOpen)
            return -1;
        // Fills 1024 bytes whatever length was asked for, so rx must have room for a whole report.
        std::memset(rx, 0x5A, 1024);
        return 1024;
    }
    int32_t writeOnly(const uint8_t *tx, uint32_t length) override
    {
        if (!isOpen)
            return 0;
        // Replaces the bytes of the previous call. The return value is 0 on a closed link as well,
        // so written is what shows whether data got through.
        written.assign(tx, tx + length);
        return 0;
    }

    bool isOpen = false;
    int opens = 0;
    int exchanges = 0;
    std::vector<uint8_t> written;

private:
    platform::UsbLink *previous_ = nullptr;
};

class CountingPcieLink final : public platform::PcieLink {
public:
    CountingPcieLink() { previous_ = platform::installPcieLink(this); }
    ~CountingPcieLink() override { platform::installPcieLink(previous_); }
    CountingPcieLink(const CountingPcieLink &) = delete;
    CountingPcieLink &operator=(const CountingPcieLink &) = delete;

    int32_t open(uint32_t clockHz) override
    {
        // A clock of 0 also returns 1 but leaves the link closed, so later exchanges and GPIO
        // calls give -1.
        if (isOpen || clockHz == 0)
            return 1;
        isOpen = true;
        return 1;
    }
    void close() override { isOpen = false; }
    int32_t exchange(const uint8_t *tx, uint8_t *rx, uint32_t length) override
    {
        ++exchanges;
        if (!isOpen)
            return -1;
        // Checked after the open state: bad arguments on a closed link give -1, not -2. The call
        // has been counted in either case.
        if (!tx || !rx || length == 0)
            return -2;
        // Loops the sent bytes back, so a test can tell this link's answer from the USB fake's
        // constant 0x5A.
        std::memcpy(rx, tx, length);
        return 1;
    }
    int32_t gpioGet(platform::GpioWord word, uint32_t &value) override
    {
        if (!isOpen)
            return -1;
        // A scripted failure leaves value untouched, as gpioSet leaves both stored words.
        if (failGpio)
            return 0;
        value = word == platform::GpioWord::data ? data : direction;
        return 1;
    }
    int32_t gpioSet(platform::GpioWord word, uint32_t value) override
    {
        if (!isOpen)
            return -1;
        if (failGpio)
            return 0;
        (word == platform::GpioWord::data ? data : direction) = value;
        return 1;
    }

    bool isOpen = false;
    bool failGpio = false;
    int exchanges = 0;
    uint32_t data = 0;
    uint32_t direction = 0;

private:
    platform::PcieLink *previous_ = nullptr;
};

} // namespace kyt::testing
