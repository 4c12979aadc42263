// A slave's SII EEPROM image in the standard layout, 1024 words (16 kbit):
//
//   0x00-0x07 configuration area: PDI control (0x0005 SPI for a drive,
//             0x0004 digital I/O otherwise), PDI configuration 0, SYNC pulse
//             length 100, extended PDI configuration 0, station alias 0,
//             two reserved words, and in word 7 the CRC-8 (x^8 + x^2 + x + 1,
//             initial 0xFF) of words 0-6, low byte first
//   0x08-0x0F vendor id, product code, revision, serial number (low word first)
//   0x14-0x17 bootstrap receive / send mailbox offset and size
//   0x18-0x1B standard receive / send mailbox offset and size
//   0x1C      supported mailbox protocols
//   0x3E      EEPROM size in kbit - 1 (15), 0x3F version (1)
//   0x40 on   categories, each a type word, a length word (in words) and
//             the data: strings (10: the name, the group, then every PDO
//             name), general (30), FMMU (40), sync managers (41: SM0/SM1
//             mailbox, SM2/SM3 process data with the power-on sizes),
//             TxPDO (50, sync manager 3) and RxPDO (51, sync manager 2) with
//             every PDO the slave offers (flags 0x0002 assigned at power-on,
//             0x0010 fixed), then the end word 0xFFFF; the rest reads
//             0xFFFF like an erased EEPROM.
//
// A slave without a mailbox has zero mailbox words and disabled SM0/SM1.
#pragma once

#include "kyt/sim/NetworkDescription.hpp"
#include "DeviceText.hpp"

#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <vector>

namespace kyt::sim::network {

namespace sii {
inline constexpr std::size_t kWords = 1024;
inline constexpr uint16_t kChecksum = 0x07;
inline constexpr uint16_t kVendorId = 0x08;
inline constexpr uint16_t kProductCode = 0x0A;
inline constexpr uint16_t kRevision = 0x0C;
inline constexpr uint16_t kSerial = 0x0E;
inline constexpr uint16_t kMailboxProtocols = 0x1C;
inline constexpr uint16_t kSize = 0x3E;
inline constexpr uint16_t kVersion = 0x3F;
inline constexpr uint16_t kFirstCategory = 0x40;

inline constexpr uint16_t kStrings = 10;
inline constexpr uint16_t kGeneral = 30;
inline constexpr uint16_t kFmmu = 40;
inline constexpr uint16_t kSyncManagers = 41;
inline constexpr uint16_t kTxPdo = 50;
inline constexpr uint16_t kRxPdo = 51;
inline constexpr uint16_t kDc = 60;
inline constexpr uint16_t kEnd = 0xFFFF;
} // namespace sii

// Category data as it is written: bytes, 16-bit values low byte first.
class SiiBytes {
public:
    void u8(uint64_t v) { b_.push_back(static_cast<uint8_t>(v)); }
    void u16(uint64_t v)
    {
        u8(v);
        u8(v >> 8);
    }
    void text(const std::string &utf8)
    {
        const std::string s = deviceText(utf8);
        u8(s.size());
        b_.insert(b_.end(), s.begin(), s.end());
    }
    void u32(uint64_t v)
    {
        u16(v);
        u16(v >> 16);
    }
    void zeros(std::size_t n) { b_.insert(b_.end(), n, 0); }
    std::size_t size() const { return b_.size(); }
    const std::vector<uint8_t> &bytes() const { return b_; }

private:
    std::vector<uint8_t> b_;
};

// Appends one category: type word, length in words, data padded to a word.
void appendSiiCategory(std::vector<uint16_t> &w, uint16_t type, const SiiBytes &data);

std::vector<uint16_t> siiImage(const SlaveDescription &slave);
// CRC-8 of the configuration area (words 0-6).
uint8_t siiChecksum(std::span<const uint16_t> words);

} // namespace kyt::sim::network
