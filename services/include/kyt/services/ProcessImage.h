// The process image of a scanned network: where each entry lies in the
// output and input images, found by name or by index:subindex (and slave),
// and its value read and written with its type.
//
// The entries of all slaves of one direction follow each other bit by bit,
// in bus order, PDO assignment order and mapping order; the master's images
// have exactly this layout. Images are little-endian bit streams: bit 0 of
// byte 0 is bit 0.
#pragma once

#include "kyt/services/CoeTypes.h"
#include "kyt/services/LiveScan.h"

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

namespace kyt::services {

struct RecordColumn;

inline constexpr int kDirOutputs = 0; // RxPDO, SM2
inline constexpr int kDirInputs = 1;  // TxPDO, SM3

// One mapped entry and its place. Plain data: a recorder or a view keeps it.
struct ImageEntry {
    int nSlave = 0;
    int nDir = 0;
    uint16_t u16Pdo = 0;
    uint16_t u16Index = 0;
    uint8_t u8SubIndex = 0;
    uint32_t u32BitOffset = 0;
    uint32_t u32BitLength = 0;
    // From the entry's data type and length; an unsigned number of its
    // length where neither names a type.
    CoeType type;
    std::string strName;
    std::string strPdoName;
    // The name that finds the entry among its slave's entries of that
    // direction: its own name, or, where several carry it (a terminal's
    // channels all called "Input"), "PDO name.name", else "name 0xIIII:SS".
    std::string strKey;

    bool isGap() const { return u16Index == 0; }
    bool isSigned() const { return type.kind == CoeKind::signedInt; }
    // "Statusword 0x6041:00 of slave 1", for messages.
    std::string label() const;
};

// A typed value: 1-bit entries are bools, reals doubles, signed entries
// int64_t, the rest uint64_t.
using EntryValue = std::variant<bool, int64_t, uint64_t, double>;

// Up to 64 bits at a bit offset, zero-extended; bits past the image read 0.
uint64_t getBits(std::span<const uint8_t> image, uint32_t u32BitOffset, uint32_t u32BitLength);
// Writes the low bits of the value, leaving every other bit as it was.
// false, writing nothing, for a length outside 1..64 or an entry reaching
// past the image.
bool setBits(std::span<uint8_t> image, uint32_t u32BitOffset, uint32_t u32BitLength, uint64_t u64Value);

// The entry's value from raw bits, with its type.
EntryValue valueOf(const ImageEntry &entry, uint64_t u64Raw);
// The raw bits of a value for the entry; nothing, with the reason, when
// the value does not fit it (range, or a real for an integer entry).
std::optional<uint64_t> rawOf(const ImageEntry &entry, const EntryValue &value, std::string &strError);

// The entry as the recorder's column.
RecordColumn recordColumnOf(const ImageEntry &entry);

class ProcessImage {
public:
    ProcessImage() = default;
    explicit ProcessImage(const std::vector<ScanSlave> &slaves);

    // Every entry of a direction in image order, gaps included.
    const std::vector<ImageEntry> &entries(int nDir) const { return m_entries[nDir == 0 ? 0 : 1]; }
    // The entries of one slave and direction, gaps left out.
    std::vector<const ImageEntry *> slaveEntries(int nSlave, int nDir) const;
    uint32_t bitCount(int nDir) const { return m_au32Bits[nDir == 0 ? 0 : 1]; }
    uint32_t byteCount(int nDir) const { return (bitCount(nDir) + 7) / 8; }

    // An entry of the slave in that direction (nDir < 0: outputs, then
    // inputs) by index:subindex or by name (its key, else the first of that
    // name); nullptr when there is none.
    const ImageEntry *find(int nSlave, uint16_t u16Index, uint8_t u8SubIndex, int nDir = -1) const;
    const ImageEntry *find(int nSlave, std::string_view name, int nDir = -1) const;

    // Why the chip's images cannot hold this layout; empty when they can.
    std::string checkFits(uint32_t u32OutBytes, uint32_t u32InBytes) const;

    // Typed access to an image of the entry's direction.
    EntryValue read(std::span<const uint8_t> image, const ImageEntry &entry) const;
    // false with the reason when the value does not fit the entry or the image.
    bool write(std::span<uint8_t> image, const ImageEntry &entry, const EntryValue &value, std::string &strError) const;

private:
    std::vector<ImageEntry> m_entries[2];
    uint32_t m_au32Bits[2] = {0, 0};
};

} // namespace kyt::services
