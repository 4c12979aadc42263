// A slave's object dictionary at run time: the objects of its description
// plus the communication objects derived from its identity and PDOs, each
// entry with its current value. Raw access here knows no CoE rules; the SDO
// service (Sdo.hpp) applies them.
#pragma once

#include "kyt/sim/NetworkDescription.hpp"

#include <cstdint>
#include <span>
#include <vector>

namespace kyt::sim::network {

struct Entry {
    EntryDescription desc;
    std::vector<uint8_t> value; // (bitLength + 7) / 8 bytes, little-endian

    std::size_t byteCount() const { return value.size(); }
};

struct Object {
    uint16_t index = 0;
    std::string name;
    uint8_t objectCode = coe::kVar;
    uint16_t dataType = 0;
    std::vector<Entry> entries; // ascending subindex

    uint8_t maxSubindex() const { return entries.empty() ? 0 : entries.back().desc.subindex; }
    Entry *find(uint8_t subindex);
    const Entry *find(uint8_t subindex) const;
    // ARRAY and RECORD: the entries in use as subindex 0 says.
    uint8_t count() const;
};

class Dictionary {
public:
    Dictionary() = default;
    explicit Dictionary(const SlaveDescription &slave);

    const std::vector<Object> &objects() const { return objects_; } // ascending index
    Object *find(uint16_t index);
    const Object *find(uint16_t index) const;
    Entry *entry(uint16_t index, uint8_t subindex);
    const Entry *entry(uint16_t index, uint8_t subindex) const;

    // Unsigned value of up to 64 bits; 0 for a missing entry.
    uint64_t get(uint16_t index, uint8_t subindex) const;
    // Sign-extended from the entry's bit length.
    int64_t getSigned(uint16_t index, uint8_t subindex) const;
    // Stores the low bits the entry holds; false for a missing entry.
    bool set(uint16_t index, uint8_t subindex, uint64_t value);

private:
    void add(Object object);
    std::vector<Object> objects_;
};

// Integer <-> little-endian bytes of a given width.
uint64_t loadValue(std::span<const uint8_t> bytes);
void storeValue(std::span<uint8_t> bytes, uint64_t value);

} // namespace kyt::sim::network
