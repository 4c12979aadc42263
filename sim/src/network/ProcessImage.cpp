/*
 * Places each slave's bits where the previous slave's ended, without rounding to bytes: outputs of
 * 4 and 8 bits start at 0 and 4 and total 12. The old contents are cleared first.
 */
#include "ProcessImage.hpp"

namespace kyt::sim::network {

void computeLayout(const std::vector<Slave> &slaves, ImageLayout &l)
{
    l.outOffset.clear();
    l.outBits.clear();
    l.inOffset.clear();
    l.inBits.clear();
    l.totalOutBits = 0;
    l.totalInBits = 0;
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
}

} // namespace kyt::sim::network
