// Device type 1 reaches the chip one of two ways: the AX99100 PCIe bridge,
// or, when KYT_SPIDEV names a spidev node, a native SPI controller. The way
// is chosen at each open and kept until that link closes.
#include "Immortal.hpp"
#include "Portable.hpp"
#include "Registry.hpp"
#include "pcie/Ax99100WinTransport.hpp"

#include <cstdlib>

namespace kyt::platform {

#if defined(_WIN32)

// On Windows device type 1 is the AX99100 through its Windows driver.
PcieWay &ax99100WinLink()
{
    static Ax99100WinTransport instance(deviceControl, clock);
    return instance;
}

PcieLink &defaultPcieLink() { return ax99100WinLink(); }

#else

namespace {

class PcieRoute final : public PcieLink {
public:
    int32_t open(uint32_t spiClockHz) override
    {
        if (!way_->isOpen())
            way_ = spidevRequested() ? &spidevLink() : &ax99100Link();
        return way_->open(spiClockHz);
    }
    void close() override { way_->close(); }
    int32_t exchange(const uint8_t *tx, uint8_t *rx, uint32_t length) override
    {
        return way_->exchange(tx, rx, length);
    }
    int32_t gpioGet(GpioWord word, uint32_t &value) override { return way_->gpioGet(word, value); }
    int32_t gpioSet(GpioWord word, uint32_t value) override { return way_->gpioSet(word, value); }

private:
    PcieWay *way_ = &ax99100Link();
};

} // namespace

bool spidevRequested()
{
    // A set-user-ID program does not take the device from whoever started it.
    const char *node = trustedEnv("KYT_SPIDEV");
    return node && *node && !simulatorRequested();
}

PcieLink &defaultPcieLink() { return immortal<PcieRoute>(); }

#endif

} // namespace kyt::platform
