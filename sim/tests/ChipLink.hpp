// A PCIe link that clocks the host's frames straight into a virtual chip,
// for tests of the chip's services through the master library.
#pragma once

#include "KytPlatformSeams.hpp"
#include "kyt/sim/VirtualChip.hpp"

namespace kyt::sim::testing {

class ChipLink final : public kyt::platform::PcieLink {
public:
    explicit ChipLink(VirtualChip &chip) : chip_(chip) { previous_ = kyt::platform::installPcieLink(this); }
    ~ChipLink() override { kyt::platform::installPcieLink(previous_); }
    ChipLink(const ChipLink &) = delete;
    ChipLink &operator=(const ChipLink &) = delete;

    int32_t open(uint32_t) override { return 1; }
    void close() override {}
    int32_t exchange(const uint8_t *tx, uint8_t *rx, uint32_t length) override
    {
        chip_.transfer(tx, rx, length);
        return 1;
    }
    int32_t gpioGet(kyt::platform::GpioWord, uint32_t &) override { return -1; }
    int32_t gpioSet(kyt::platform::GpioWord, uint32_t) override { return -1; }

private:
    VirtualChip &chip_;
    kyt::platform::PcieLink *previous_ = nullptr;
};

} // namespace kyt::sim::testing
