// A slave's CoE object dictionary read through the chip's list memory.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace kyt::cli {

struct DictEntry {
    uint16_t u16Index = 0;
    uint8_t u8SubIndex = 0;
    uint16_t u16DataType = 0;
    uint16_t u16BitLength = 0;
    uint16_t u16Access = 0;
    std::string strName; // "object    (s) entry" for records and arrays
};

// Every entry with a data type and a bit length, in list order. Failure when
// the slave's object list cannot be read.
std::vector<DictEntry> readDictionary(uint8_t u8Slave, bool bProgress);

// What the dictionary says about one object entry.
struct EntryLookup {
    bool bListRead = false;     // the object list could be read at all
    bool bObjectFound = false;  // the index is in the list
    bool bEntryFound = false;   // ... and the subindex within its range
    DictEntry entry;
};
EntryLookup lookupEntry(uint8_t u8Slave, uint16_t u16Index, uint8_t u8SubIndex);

} // namespace kyt::cli
