#include "ByteStream.hpp"

#include <algorithm>
#include <cstring>

namespace kyt::sim {

std::size_t ByteStream::clock(const uint8_t *tx, uint8_t *rx, std::size_t n)
{
    std::size_t done = 0;
    while (done < n) {
        // The answer goes out as late as possible, so it reports the
        // status of the moment its first byte is clocked.
        if (position_ == 0) {
            frameSize_ = engine_.packSize();
            engine_.compose(std::span<uint8_t>(out_.data(), frameSize_));
        }
        const std::size_t k = std::min(n - done, frameSize_ - position_);
        if (tx)
            std::memcpy(in_.data() + position_, tx + done, k);
        else
            std::memset(in_.data() + position_, 0, k);
        if (rx)
            std::memcpy(rx + done, out_.data() + position_, k);
        position_ += k;
        done += k;
        if (position_ == frameSize_) {
            position_ = 0;
            engine_.receive(std::span<const uint8_t>(in_.data(), frameSize_));
            if (engine_.restartRequested())
                break;
        }
    }
    return done;
}

} // namespace kyt::sim
