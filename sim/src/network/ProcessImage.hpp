// Where each slave's process data sit: per direction the slaves' parts one
// after the other from bit 0, in bus order.
#pragma once

#include "Slave.hpp"

#include <cstdint>
#include <vector>

namespace kyt::sim::network {

struct ImageLayout {
    std::vector<uint32_t> outOffset, outBits; // per slave, bits
    std::vector<uint32_t> inOffset, inBits;
    uint32_t totalOutBits = 0;
    uint32_t totalInBits = 0;

    uint16_t outBytes() const { return static_cast<uint16_t>((totalOutBits + 7) / 8); }
    uint16_t inBytes() const { return static_cast<uint16_t>((totalInBits + 7) / 8); }
    bool operator==(const ImageLayout &) const = default;
};

// Into out, whose storage is reused: the layout is checked on every cycle.
void computeLayout(const std::vector<Slave> &slaves, ImageLayout &out);

} // namespace kyt::sim::network
