// CHidCmd: the USB link. One SPI transfer is one 1025-byte output report
// followed by one input report, through a single report buffer.
#pragma once

#include "HidIO.hpp"

#include <array>
#include <cstddef>
#include <cstdint>

namespace kyt::platform {

namespace hid {
inline constexpr std::size_t kReportSize = 1025; // report ID + data
inline constexpr std::size_t kDataSize = 1024;
inline constexpr uint8_t kReportId = 0x00;
inline constexpr uint8_t kFill = 0xCC; // data bytes beyond the caller's length
} // namespace hid

class CHidCmd {
public:
    CHidCmd() = default;
    virtual ~CHidCmd() = default; // the CHidIO member closes the handles
    CHidCmd(const CHidCmd &) = delete;
    CHidCmd &operator=(const CHidCmd &) = delete;

    // 1 opened; 0 already open (nothing done); -1 no bridge found.
    int32_t Open();
    // Closes when open; nothing otherwise.
    void Close();
    bool IsOpen() const { return open_ != 0; }

    // Builds the output report from the first min(length, 1024) bytes of data
    // and writes it. 1 written, *writtenCount = data bytes written (normally
    // 1024); 0 failed.
    int WriteReport(const uint8_t *data, uint32_t length, uint32_t *writtenCount);

    // One full transfer: data bytes received (1024 for a full report), stored
    // into rx; 0 the answer could not be read (rx unchanged); -1 not open;
    // -2 rx is null, or tx is null with a non-zero length (nothing sent).
    int32_t Exchange(const uint8_t *tx, uint8_t *rx, uint32_t length);

    // One output report, no answer read: 0 written or not open (nothing
    // sent); -1 write failed or tx is null with a non-zero length.
    int32_t WriteOnly(const uint8_t *tx, uint32_t length);

private:
    std::array<uint8_t, hid::kReportSize> report_{};
    CHidIO io_;
    int32_t open_ = 0;
};

} // namespace kyt::platform
