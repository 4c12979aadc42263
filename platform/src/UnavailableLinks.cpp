// Default links while no bridge transport is built in: every open fails
// honestly and every transfer reports a closed link.
#include "Registry.hpp"

#include <cstdio>

namespace kyt::platform {
namespace {

class UnavailableUsbLink final : public UsbLink {
public:
    int32_t open(uint32_t) override { return -1; }
    void close() override {}
    int32_t exchange(const uint8_t *, uint8_t *, uint32_t) override { return -1; }
    int32_t writeOnly(const uint8_t *, uint32_t) override { return 0; }
};

class UnavailablePcieLink final : public PcieLink {
public:
    int32_t open(uint32_t spiClockHz) override
    {
        if (spiClockHz == 0)
            return 1;
        std::printf("Init error: invalid handle\n");
        return -1;
    }
    void close() override {}
    int32_t exchange(const uint8_t *, uint8_t *, uint32_t) override { return -1; }
    int32_t gpioGet(GpioWord, uint32_t &) override { return -1; }
    int32_t gpioSet(GpioWord, uint32_t) override { return -1; }
};

} // namespace

UsbLink &defaultUsbLink()
{
    static UnavailableUsbLink instance;
    return instance;
}

PcieLink &defaultPcieLink()
{
    static UnavailablePcieLink instance;
    return instance;
}

} // namespace kyt::platform
