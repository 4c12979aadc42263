// A slave's object dictionary at run time: the objects of its description
// plus the communication objects derived from its identity and PDOs, each
// entry with its current value. Raw access here knows no CoE rules; the SDO
// service (Sdo.hpp) applies them.
#pragma once

#include "kyt/sim/NetworkDescription.hpp"

#include <algorithm>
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

// Where an entry sits in a dictionary. Objects and entries are never added
// or removed once a dictionary is built, so a slot stays valid for its life
// and for every copy of it; code that runs each cycle looks entries up once.
struct Slot {
    static constexpr uint16_t kNone = 0xFFFF;
    uint16_t object = kNone;
    uint16_t entry = 0;
    bool valid() const { return object != kNone; }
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

    // The same by slot; an invalid slot is a missing entry.
    Slot slot(uint16_t index, uint8_t subindex) const;
    const Entry *at(Slot s) const { return s.valid() ? &objects_[s.object].entries[s.entry] : nullptr; }
    Entry *at(Slot s)
    {
        if (!s.valid())
            return nullptr;
        Object &o = objects_[s.object];
        touch(o.index);
        return &o.entries[s.entry];
    }
    uint64_t get(Slot s) const { return valueOf(at(s)); }
    int64_t getSigned(Slot s) const;
    bool set(Slot s, uint64_t value) { return store(at(s), value); }

    // Counts every hand-out of a PDO mapping or assignment object for
    // writing (0x1600-0x17FF, 0x1A00-0x1BFF, 0x1C12, 0x1C13): while it stays
    // the same, so does the process-data layout derived from them.
    uint32_t mappingChanges() const { return mappingChanges_; }

private:
    static uint64_t valueOf(const Entry *e)
    {
        if (!e)
            return 0;
        uint64_t v = 0;
        const std::size_t n = std::min<std::size_t>(e->value.size(), 8);
        for (std::size_t i = 0; i < n; ++i)
            v |= uint64_t{e->value[i]} << (8 * i);
        return v;
    }
    static bool store(Entry *e, uint64_t value)
    {
        if (!e)
            return false;
        if (e->desc.bitLength < 64)
            value &= (uint64_t{1} << e->desc.bitLength) - 1;
        const std::size_t n = e->value.size();
        for (std::size_t i = 0; i < n; ++i)
            e->value[i] = static_cast<uint8_t>(i < 8 ? value >> (8 * i) : 0);
        return true;
    }
    void add(Object object);
    std::size_t position(uint16_t index) const; // objects_.size() when missing
    void touch(uint16_t index)
    {
        const bool mapping = (index >= 0x1600 && index <= 0x17FF) || (index >= 0x1A00 && index <= 0x1BFF) ||
                             index == 0x1C12 || index == 0x1C13;
        mappingChanges_ += mapping ? 1 : 0;
    }
    std::vector<Object> objects_;
    uint32_t mappingChanges_ = 0;
};

// Integer <-> little-endian bytes of a given width.
uint64_t loadValue(std::span<const uint8_t> bytes);
void storeValue(std::span<uint8_t> bytes, uint64_t value);

} // namespace kyt::sim::network
