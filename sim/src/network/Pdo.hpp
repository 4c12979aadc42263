// PDO assignment and mapping as a slave's dictionary holds them: which
// entries make up its process data in each direction, and whether a
// mapping or assignment value is one the slave can take.
#pragma once

#include "Dictionary.hpp"

#include <cstdint>
#include <vector>

namespace kyt::sim::network {

enum class Direction { outputs, inputs }; // RxPDOs (0x1C12), TxPDOs (0x1C13)

inline constexpr uint16_t kRxAssign = 0x1C12;
inline constexpr uint16_t kTxAssign = 0x1C13;

inline uint16_t assignmentIndex(Direction d) { return d == Direction::outputs ? kRxAssign : kTxAssign; }
inline bool isRxPdo(uint16_t index) { return index >= 0x1600 && index <= 0x17FF; }
inline bool isTxPdo(uint16_t index) { return index >= 0x1A00 && index <= 0x1BFF; }
inline bool isPdo(uint16_t index, Direction d) { return d == Direction::outputs ? isRxPdo(index) : isTxPdo(index); }

struct MappedEntry {
    uint16_t index = 0; // 0: gap
    uint8_t subindex = 0;
    uint8_t bitLength = 0;
    uint32_t bitOffset = 0; // within the slave's part of the image
};

// Mapping value: index << 16 | subindex << 8 | bit length.
struct MappingValue {
    uint16_t index;
    uint8_t subindex;
    uint8_t bitLength;
};
inline MappingValue decodeMapping(uint64_t v)
{
    return {static_cast<uint16_t>(v >> 16), static_cast<uint8_t>(v >> 8), static_cast<uint8_t>(v)};
}

// The assigned PDOs' entries in assignment and mapping order.
std::vector<MappedEntry> mappedEntries(const Dictionary &od, Direction d);
uint32_t mappedBits(const Dictionary &od, Direction d);

// A mapping value a PDO of direction d may hold: a gap (index 0) of some
// bits, or an existing entry that may be mapped that way with its own bit
// length.
bool mappable(const Dictionary &od, Direction d, uint64_t value);

// Every assigned PDO exists with a valid mapping.
bool assignmentValid(const Dictionary &od, Direction d);

} // namespace kyt::sim::network
