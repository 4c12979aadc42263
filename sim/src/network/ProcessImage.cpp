#include "ProcessImage.hpp"

namespace kyt::sim::network {

ImageLayout computeLayout(const std::vector<Slave> &slaves)
{
    ImageLayout l;
    for (const Slave &s : slaves) {
        const uint32_t out = s.imageBits(Direction::outputs);
        const uint32_t in = s.imageBits(Direction::inputs);
        l.outOffset.push_back(l.totalOutBits);
        l.outBits.push_back(out);
        l.inOffset.push_back(l.totalInBits);
        l.inBits.push_back(in);
        l.totalOutBits += out;
        l.totalInBits += in;
    }
    return l;
}

} // namespace kyt::sim::network
