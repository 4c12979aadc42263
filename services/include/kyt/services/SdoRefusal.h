// Why a slave refuses an SDO access, as far as its object dictionary tells:
// the abort code the slave sends in that case. The chip does not pass the
// slave's abort code on, so every front end names the one its dictionary
// implies, from here.
#pragma once

#include <cstddef>
#include <cstdint>

namespace kyt::services {

// What a slave's dictionary says about one object entry.
struct SdoEntryFacts {
    bool bListRead = false;    // the dictionary is known at all
    bool bObjectFound = false; // the index is in it
    bool bEntryFound = false;  // ... and the subindex
    uint16_t u16Access = 0;    // CoE access bits: read PREOP/SAFEOP/OP 0..2, write 3..5
    uint16_t u16BitLength = 0;
};

// The abort code the dictionary predicts for an access in AL state u8State
// (only its low nibble counts) with nBytes of data (writes; 0 leaves the
// length unchecked). 0 when the dictionary is unknown or sees no reason.
uint32_t SdoLikelyAbort(const SdoEntryFacts &facts, uint8_t u8State, bool bWrite, std::size_t nBytes);

} // namespace kyt::services
