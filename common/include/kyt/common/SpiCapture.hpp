// A frame trace as a pcapng capture: one packet per SPI transfer on an
// interface per bridge ("USB", "PCIe"), link type LINKTYPE_USER0.
//
// Packet data: a 20-byte record header, then the bytes sent, then the bytes
// received (all numbers little-endian):
//   0  u8   record version (1)
//   1  u8   bridge: 0 USB, 1 PCIe
//   2  u8   transfer: 0 not known (converted from a text trace),
//           1 full-duplex exchange, 2 write only (USB)
//   3  u8   reserved, 0
//   4  u32  length the caller asked to transfer
//   8  i32  the transfer's result
//   12 u32  bytes sent that follow
//   16 u32  bytes received that follow (0 when nothing was read back)
#pragma once

#include <array>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace kyt::capture {

inline constexpr uint8_t kRecordVersion = 1;
inline constexpr std::size_t kRecordHeaderSize = 20;

enum class Bridge : uint8_t { usb = 0, pcie = 1 };
enum class Transfer : uint8_t { unknown = 0, exchange = 1, writeOnly = 2 };

struct SpiTransfer {
    Bridge bridge = Bridge::usb;
    Transfer kind = Transfer::unknown;
    uint64_t timeUs = 0; // since 1970, UTC
    uint32_t length = 0;
    int32_t result = 0;
    std::span<const uint8_t> tx;
    std::span<const uint8_t> rx; // empty when nothing was read back
};

std::string_view bridgeName(Bridge bridge);

// The record header of a transfer.
std::array<uint8_t, kRecordHeaderSize> recordHeader(const SpiTransfer &t);

// One capture section: the section header before the first packet, an
// interface the first time a bridge is used.
class PcapngWriter {
public:
    explicit PcapngWriter(std::string application) : application_(std::move(application)) {}

    // Appends the blocks of one transfer to out.
    void add(const SpiTransfer &t, std::vector<uint8_t> &out);

private:
    std::string application_;
    bool started_ = false;
    uint32_t interfaces_ = 0;
    std::array<int64_t, 2> interfaceOf_{-1, -1}; // by bridge
};

} // namespace kyt::capture
