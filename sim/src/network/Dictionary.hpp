// A slave's object dictionary at run time: the objects of its description
// plus the communication objects derived from its identity and PDOs, each
// entry with its current value. Raw access here knows no CoE rules; the SDO
// service (Sdo.hpp) applies them.
#pragma once

#include "ValueBytes.hpp"
#include "kyt/sim/NetworkDescription.hpp"

#include <algorithm>
#include <array>
#include <cstdint>
#include <memory>
#include <span>
#include <utility>
#include <vector>

namespace kyt::sim::network {

// What every access to an entry needs of its description.
struct EntryFacts {
    uint8_t subindex = 0;
    uint16_t dataType = 0;
    uint16_t bitLength = 0;
    uint16_t access = 0;
};

// Small, so that the entries a cycle moves share cache lines; the name,
// read only when the dictionary is listed, stays with the object.
struct Entry {
    EntryFacts desc;
    ValueBytes value; // (bitLength + 7) / 8 bytes, little-endian

    std::size_t byteCount() const { return value.size(); }
};

struct Object {
    uint16_t index = 0;
    std::string name;
    uint8_t objectCode = coe::kVar;
    uint16_t dataType = 0;
    std::vector<Entry> entries;           // ascending subindex
    std::vector<std::string> entryNames; // beside entries

    uint8_t maxSubindex() const { return entries.empty() ? 0 : entries.back().desc.subindex; }
    Entry *find(uint8_t subindex);
    const Entry *find(uint8_t subindex) const;
    // e: one of entries.
    const std::string &nameOf(const Entry &e) const { return entryNames[static_cast<std::size_t>(&e - entries.data())]; }
    // ARRAY and RECORD: the entries in use as subindex 0 says.
    uint8_t count() const;
};

// Where an entry sits in a dictionary. Objects and entries are never added,
// removed or replaced once a dictionary is built (writes change values
// only), so a slot stays valid for its life
// and for every copy of it; code that runs each cycle looks entries up once.
// A slot also remembers the entry it reached last: while that dictionary
// keeps its storage, the next use goes straight to the entry instead of
// through its object, which keeps a cycle over hundreds of slaves in cache.
struct Slot {
    static constexpr uint16_t kNone = 0xFFFF;
    uint16_t object = kNone;
    uint16_t entry = 0;
    mutable uint32_t layout = 0; // the dictionary storage it was reached in
    mutable Entry *reached = nullptr;

    bool valid() const { return object != kNone; }
};

// Names one arrangement of a dictionary's storage. A copy or a move gets a
// new name, and so does the source of a move, so a remembered entry pointer
// is only trusted in the storage it came from. Names are only used up when
// dictionaries are built, copied or moved, never by a cycle or a write.
class LayoutStamp {
public:
    LayoutStamp() = default;
    LayoutStamp(const LayoutStamp &) {}
    LayoutStamp(LayoutStamp &&other) noexcept { other.renew(); }
    LayoutStamp &operator=(const LayoutStamp &)
    {
        renew();
        return *this;
    }
    LayoutStamp &operator=(LayoutStamp &&other) noexcept
    {
        renew();
        other.renew();
        return *this;
    }
    uint32_t value() const { return value_; }
    void renew() { value_ = fresh(); }

private:
    static uint32_t fresh();
    uint32_t value_ = fresh();
};

class Dictionary {
public:
    Dictionary() = default;
    explicit Dictionary(const SlaveDescription &slave);

    const std::vector<Object> &objects() const { return objects_; } // ascending index
    // Moves the entries of the objects a cycle may touch (PDO-mappable or
    // device profile), or of all the others, into fresh blocks, one after
    // another. Building leaves them between names and descriptions on the
    // heap; packing the cyclic ones of all slaves first puts what a cycle
    // touches on few pages. The old blocks go to retired, to be freed only
    // when all are packed, so that no new block reuses them.
    void pack(std::vector<std::vector<Entry>> &retired, bool cyclicObjects);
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
    const Entry *at(const Slot &s) const
    {
        if (!s.valid())
            return nullptr;
        if (s.layout != layout_.value())
            reach(s);
        return s.reached;
    }
    Entry *at(const Slot &s)
    {
        if (!s.valid())
            return nullptr;
        if (s.layout != layout_.value())
            reach(s);
        mappingChanges_ += mappingPosition(s.object) ? 1 : 0;
        return s.reached;
    }
    uint64_t get(const Slot &s) const { return valueOf(at(s)); }
    int64_t getSigned(const Slot &s) const;
    bool set(const Slot &s, uint64_t value) { return store(at(s), value); }

    // Raw value access on an entry already found; e may be null.
    static uint64_t valueOf(const Entry *e)
    {
        return e ? e->value.number() : 0;
    }
    static bool store(Entry *e, uint64_t value)
    {
        if (!e)
            return false;
        if (e->desc.bitLength < 64)
            value &= (uint64_t{1} << e->desc.bitLength) - 1;
        e->value.setNumber(value);
        return true;
    }
    // Changes whenever entries may have moved (see LayoutStamp): what keeps
    // entry pointers holds them only while this stays the same.
    uint32_t layout() const { return layout_.value(); }
    // A write that bypassed the slot and index paths reached a mapping or
    // assignment entry.
    void noteMappingWrite() { ++mappingChanges_; }
    // A mapping value (index, subindex, bit length) that the device's own
    // PDOs name with a length other than the entry's, as vendor files do
    // (a 32-bit counter mapped as 16 bits, a BOOL as 16): the device takes
    // what it declares itself.
    bool declaresMapping(bool outputs, uint32_t value) const
    {
        if (!declared_)
            return false; // moved from
        const std::vector<uint32_t> &list = declared_->mappings[outputs ? 0 : 1];
        return std::binary_search(list.begin(), list.end(), value);
    }
    // A PDO the device itself declares in that direction, whatever its
    // number (SoE drives number them by IDN list, some terminals use 0x1C00
    // or the other direction's range).
    bool declaresPdo(bool outputs, uint16_t index) const
    {
        if (!declared_)
            return false; // moved from
        const std::vector<uint16_t> &list = declared_->pdos[outputs ? 0 : 1];
        return std::binary_search(list.begin(), list.end(), index);
    }
    static bool isMapping(uint16_t index)
    {
        return (index >= 0x1600 && index <= 0x17FF) || (index >= 0x1A00 && index <= 0x1BFF) || index == 0x1C12 ||
               index == 0x1C13;
    }

    // Counts every hand-out of a PDO mapping or assignment object for
    // writing (0x1600-0x17FF, 0x1A00-0x1BFF, 0x1C12, 0x1C13): while it stays
    // the same, so does the process-data layout derived from them.
    uint32_t mappingChanges() const { return mappingChanges_; }

private:
    void add(Object object);
    std::size_t position(uint16_t index) const; // objects_.size() when missing
    void touch(uint16_t index) { mappingChanges_ += isMapping(index) ? 1 : 0; }
    // The same by position, without reading the object.
    bool mappingPosition(uint16_t p) const
    {
        for (const auto &[first, end] : mappingRanges_)
            if (p >= first && p < end)
                return true;
        return false;
    }
    void reach(const Slot &s) const;
    static bool cyclic(const Object &o);
    std::vector<Object> objects_;
    // What the device's own PDO list declares (outputs, inputs; sorted).
    // Never changes, so copies share it and a slave stays small.
    struct Declared {
        std::array<std::vector<uint16_t>, 2> pdos;
        std::array<std::vector<uint32_t>, 2> mappings;
    };
    std::shared_ptr<const Declared> declared_ = std::make_shared<const Declared>();
    uint32_t mappingChanges_ = 0;
    std::array<std::pair<uint16_t, uint16_t>, 3> mappingRanges_{}; // positions [first, end)
    LayoutStamp layout_;
};

// Integer <-> little-endian bytes of a given width.
uint64_t loadValue(std::span<const uint8_t> bytes);
void storeValue(std::span<uint8_t> bytes, uint64_t value);

} // namespace kyt::sim::network
