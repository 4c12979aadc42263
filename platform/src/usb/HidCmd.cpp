#include "HidCmd.hpp"
#include "Messages.hpp"

#include <algorithm>
#include <cstdio>
#include <cstring>

namespace kyt::platform {

int32_t CHidCmd::Open()
{
    if (open_)
        return 0;
    if (io_.OpenDevice() != 1)
        return -1;
    open_ = 1;
    return 1;
}

void CHidCmd::Close()
{
    if (!open_)
        return;
    io_.CloseDevice();
    open_ = 0;
}

int CHidCmd::WriteReport(const uint8_t *data, uint32_t length, uint32_t *writtenCount)
{
    // Refilled each time because the buffer still holds the previous answer. With length 3, bytes
    // 1 to 3 carry data and bytes 4 to 1024 the fill value.
    report_.fill(hid::kFill);
    report_[0] = hid::kReportId;
    const std::size_t count = std::min<std::size_t>(length, hid::kDataSize);
    if (count > 0)
        std::memcpy(&report_[1], data, count);
    if (writtenCount)
        *writtenCount = 0;

    const int written = io_.Write(report_.data(), report_.size());
    if (written < 1)
        return 0;
    if (writtenCount)
        *writtenCount = static_cast<uint32_t>(written - 1);
    return 1;
}

int32_t CHidCmd::Exchange(const uint8_t *tx, uint8_t *rx, uint32_t length)
{
    if (!open_)
        return -1;
    if (!rx || (!tx && length > 0))
        return -2;

    uint32_t written = 0;
    if (!WriteReport(tx, length, &written))
        say("ERROR: Write command error!\n");

    // A backend never reports more than it was given room for; clamp anyway
    // so a faulty one cannot make us copy past the report buffer.
    const int got = io_.Read(report_.data(), report_.size());
    if (got < 1) {
        say("ERROR: Read command error!\n");
        return 0;
    }
    const std::size_t dataBytes = std::min<std::size_t>(static_cast<std::size_t>(got), hid::kReportSize) - 1;
    std::memcpy(rx, &report_[1], dataBytes);
    return static_cast<int32_t>(dataBytes);
}

int32_t CHidCmd::WriteOnly(const uint8_t *tx, uint32_t length)
{
    if (!open_)
        return 0;
    if (!tx && length > 0)
        return -1;
    uint32_t written = 0;
    return WriteReport(tx, length, &written) ? 0 : -1;
}

} // namespace kyt::platform
