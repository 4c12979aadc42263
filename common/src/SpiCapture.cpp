/*
 * Turns SPI transfers into pcapng blocks appended to the caller's buffer. The writer remembers
 * which headers it has produced, so its output must be kept whole and in order for packets to find
 * their interface.
 */
#include "kyt/common/SpiCapture.hpp"

#include "kyt/common/ByteOrder.hpp"
#include "kyt/common/Pcapng.hpp"

namespace kyt::capture {

std::string_view bridgeName(Bridge bridge) { return bridge == Bridge::usb ? "USB" : "PCIe"; }

std::array<uint8_t, kRecordHeaderSize> recordHeader(const SpiTransfer &t)
{
    // Zeroed first, which also sets the reserved byte 3.
    std::array<uint8_t, kRecordHeaderSize> h{};
    h[0] = kRecordVersion;
    h[1] = static_cast<uint8_t>(t.bridge);
    h[2] = static_cast<uint8_t>(t.kind);
    storeLe32(&h[4], t.length);
    // The cast keeps the bits: -1 is stored as FF FF FF FF.
    storeLe32(&h[8], static_cast<uint32_t>(t.result));
    storeLe32(&h[12], static_cast<uint32_t>(t.tx.size()));
    storeLe32(&h[16], static_cast<uint32_t>(t.rx.size()));
    return h;
}

void PcapngWriter::add(const SpiTransfer &t, std::vector<uint8_t> &out)
{
    if (!started_) {
        pcapng::appendSectionHeader(out, application_);
        started_ = true;
    }
    // A reference, so the number assigned below is kept; numbers follow first use, not the enum.
    int64_t &id = interfaceOf_[static_cast<std::size_t>(t.bridge)];
    if (id < 0) {
        const bool usb = t.bridge == Bridge::usb;
        pcapng::appendInterface(out, pcapng::kLinkTypeUser0, bridgeName(t.bridge),
                                usb ? "KYT-ZQ SPI through the USB HID bridge"
                                    : "KYT-ZQ SPI through the PCIe AX99100 bridge");
        id = interfaces_++;
    }
    const auto header = recordHeader(t);
    pcapng::appendPacket(out, static_cast<uint32_t>(id), t.timeUs, {header, t.tx, t.rx});
}

} // namespace kyt::capture
