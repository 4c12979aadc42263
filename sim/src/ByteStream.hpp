// The chip's side of the SPI wire: a position inside the current frame that
// carries over between transfers, so a transfer of any length (one byte, a
// frame, several frames) continues the stream where the last one stopped.
#pragma once

#include "FrameEngine.hpp"

#include <array>
#include <cstddef>
#include <cstdint>

namespace kyt::sim {

class ByteStream {
public:
    explicit ByteStream(FrameEngine &engine) : engine_(engine) {}

    // Clocks up to n bytes; stops early right after a frame that asked for
    // a restart. Returns the bytes clocked.
    std::size_t clock(const uint8_t *tx, uint8_t *rx, std::size_t n);
    // Back to a frame start (power-on).
    void restart() { position_ = 0; }

private:
    FrameEngine &engine_;
    std::array<uint8_t, wire::kMaxPackSize> in_{};
    std::array<uint8_t, wire::kMaxPackSize> out_{};
    std::size_t position_ = 0;
    std::size_t frameSize_ = 0; // pack size of the frame being clocked
};

} // namespace kyt::sim
