// Reads fields of a frame the host sent.
#pragma once

#include <cstdint>
#include <vector>

namespace kyt::testing {

// Two-byte fields are joined low byte first, and the payload starts at byte 24. Only a reference
// is kept, so the vector must outlive the view, and sending another frame may invalidate a view
// into chip.sent. Offsets are not range-checked.
struct SentFrame {
    const std::vector<uint8_t> &f;
    uint8_t cmd() const { return f[12]; }
    uint8_t param() const { return f[13]; }
    uint8_t idx() const { return f[11]; }
    uint8_t ctrl() const { return f[10]; }
    uint8_t data(int i) const { return f[static_cast<std::size_t>(4 + i)]; }
    uint16_t size() const { return static_cast<uint16_t>(f[14] | (f[15] << 8)); }
    uint16_t reserve() const { return static_cast<uint16_t>(f[8] | (f[9] << 8)); }
    std::vector<uint8_t> payload(std::size_t n, std::size_t offset = 0) const
    {
        return {f.begin() + 24 + static_cast<std::ptrdiff_t>(offset),
                f.begin() + 24 + static_cast<std::ptrdiff_t>(offset + n)};
    }
};

} // namespace kyt::testing
