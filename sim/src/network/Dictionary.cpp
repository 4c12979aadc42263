/*
 * Builds the object dictionary of a slave from its description and looks up objects and entries in
 * it. The constructor derives the communication objects first and adds the described objects after
 * them, so that a described object wins over a derived one of the same index. Objects stay sorted
 * by index for binary search, and entries are sorted by subindex when an object is built. A Slot
 * names an entry by position and can cache a pointer to it; the layout stamp is renewed whenever
 * objects are added or entries move, which marks such pointers as out of date.
 */
#include "Dictionary.hpp"
#include "kyt/desc/DeviceText.hpp"

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <iterator>

namespace kyt::sim::network {

namespace {

std::vector<uint8_t> bytesOf(uint64_t value, std::size_t byteCount)
{
    std::vector<uint8_t> bytes(byteCount);
    storeValue(bytes, value);
    return bytes;
}

EntryDescription entry(uint8_t subindex, std::string name, uint16_t type, uint16_t bits, uint16_t access,
                       uint64_t value)
{
    return EntryDescription{subindex, std::move(name), type, bits, access, bytesOf(value, (bits + 7u) / 8u)};
}

// The length follows from the string, without a terminating zero: "1.0" gives 24 bits and 3 bytes.
// The bit length is a uint16_t, so a string may have at most 8191 characters.
EntryDescription text(uint8_t subindex, std::string name, const std::string &value)
{
    return EntryDescription{subindex, std::move(name), coe::kVisibleString,
                            static_cast<uint16_t>(8 * value.size()), coe::kReadOnly,
                            std::vector<uint8_t>(value.begin(), value.end())};
}

std::string subName(unsigned subindex)
{
    char name[16];
    std::snprintf(name, sizeof name, "SubIndex %03u", subindex);
    return name;
}

// The name goes to the object and its entry alike. The data type is copied first, because e is
// moved into the object in the same expression.
ObjectDescription var(uint16_t index, std::string name, EntryDescription e)
{
    e.name = name;
    const uint16_t type = e.dataType;
    return ObjectDescription{index, std::move(name), coe::kVar, type, {std::move(e)}};
}

ObjectDescription mappingObject(const PdoDescription &pdo)
{
    const uint16_t access = pdo.fixed ? coe::kReadOnly : coe::kReadWritePreop;
    // Unused slots are kept as entries, so that a longer mapping can be written later without
    // adding any. A description with more entries than its capacity keeps them all.
    const std::size_t capacity = std::max<std::size_t>(pdo.capacity, pdo.entries.size());
    ObjectDescription o{pdo.index, pdo.name, coe::kRecord, coe::kPdoMapping, {}};
    o.entries.push_back(entry(0, subName(0), coe::kUnsigned8, 8, access, pdo.entries.size()));
    for (std::size_t k = 0; k < capacity; ++k) {
        uint32_t value = 0;
        if (k < pdo.entries.size()) {
            const PdoEntryDescription &e = pdo.entries[k];
            // Index, subindex and bit length packed into one word: 0x6040, subindex 0, 16 bits
            // gives 0x60400010. A slot without a mapping stays 0.
            value = uint32_t{e.index} << 16 | uint32_t{e.subindex} << 8 | e.bitLength;
        }
        o.entries.push_back(
            entry(static_cast<uint8_t>(k + 1), subName(static_cast<unsigned>(k + 1)), coe::kUnsigned32, 32, access, value));
    }
    return o;
}

ObjectDescription assignmentObject(uint16_t index, std::string name, const std::vector<PdoDescription> &pdos,
                                   const std::vector<uint16_t> &assigned, bool fixed)
{
    const uint16_t access = fixed ? coe::kReadOnly : coe::kReadWritePreop;
    ObjectDescription o{index, std::move(name), coe::kArray, coe::kUnsigned16, {}};
    o.entries.push_back(entry(0, subName(0), coe::kUnsigned8, 8, access, assigned.size()));
    // One slot for each PDO of the direction, assigned or not. With two PDOs and only 0x1600
    // assigned, subindex 0 is 1, subindex 1 is 0x1600 and subindex 2 is 0.
    const std::size_t slots = std::max(pdos.size(), assigned.size());
    for (std::size_t k = 0; k < slots; ++k)
        o.entries.push_back(entry(static_cast<uint8_t>(k + 1), subName(static_cast<unsigned>(k + 1)),
                                  coe::kUnsigned16, 16, access, k < assigned.size() ? assigned[k] : 0));
    return o;
}

std::vector<ObjectDescription> communicationObjects(const SlaveDescription &s)
{
    std::vector<ObjectDescription> out;
    out.push_back(var(0x1000, "Device type", entry(0, "", coe::kUnsigned32, 32, coe::kReadOnly, s.deviceType)));
    out.push_back(var(0x1008, "Device name", text(0, "", kyt::desc::deviceText(s.name))));
    out.push_back(var(0x1009, "Hardware version", text(0, "", s.hardwareVersion)));
    out.push_back(var(0x100A, "Software version", text(0, "", s.softwareVersion)));

    ObjectDescription identity{0x1018, "Identity", coe::kRecord, coe::kIdentity, {}};
    identity.entries = {
        entry(0, subName(0), coe::kUnsigned8, 8, coe::kReadOnly, 4),
        entry(1, "Vendor ID", coe::kUnsigned32, 32, coe::kReadOnly, s.vendorId),
        entry(2, "Product code", coe::kUnsigned32, 32, coe::kReadOnly, s.productCode),
        entry(3, "Revision", coe::kUnsigned32, 32, coe::kReadOnly, s.revision),
        entry(4, "Serial number", coe::kUnsigned32, 32, coe::kReadOnly, s.serial),
    };
    out.push_back(std::move(identity));

    for (const PdoDescription &pdo : s.rxPdos)
        out.push_back(mappingObject(pdo));
    for (const PdoDescription &pdo : s.txPdos)
        out.push_back(mappingObject(pdo));

    // Mailbox out, mailbox in, outputs, inputs; left out where a device
    // numbers a PDO 0x1C00 (only devices without CoE do).
    const auto taken = [&](uint16_t index) {
        const auto is = [&](const PdoDescription &p) { return p.index == index; };
        return std::any_of(s.rxPdos.begin(), s.rxPdos.end(), is) || std::any_of(s.txPdos.begin(), s.txPdos.end(), is);
    };
    ObjectDescription smTypes{0x1C00, "Sync manager type", coe::kArray, coe::kUnsigned8, {}};
    smTypes.entries.push_back(entry(0, subName(0), coe::kUnsigned8, 8, coe::kReadOnly, 4));
    for (uint8_t sm = 1; sm <= 4; ++sm)
        smTypes.entries.push_back(entry(sm, subName(sm), coe::kUnsigned8, 8, coe::kReadOnly, sm));
    // This object comes after the mapping objects, so without the check Dictionary::add would let
    // it replace the mapping of a PDO with the same index.
    if (!taken(smTypes.index))
        out.push_back(std::move(smTypes));

    out.push_back(assignmentObject(0x1C12, "RxPDO assign", s.rxPdos, s.rxAssignment, s.assignmentFixed));
    out.push_back(assignmentObject(0x1C13, "TxPDO assign", s.txPdos, s.txAssignment, s.assignmentFixed));
    return out;
}

Object runtimeObject(const ObjectDescription &d)
{
    std::vector<const EntryDescription *> sorted;
    for (const EntryDescription &e : d.entries)
        sorted.push_back(&e);
    // Sorts pointers, since the description is const. The stable sort keeps entries with equal
    // subindexes in their described order, and Object::find returns the first of them.
    std::stable_sort(sorted.begin(), sorted.end(),
                     [](const EntryDescription *a, const EntryDescription *b) { return a->subindex < b->subindex; });
    Object o{d.index, d.name, d.objectCode, d.dataType, {}, {}};
    for (const EntryDescription *e : sorted) {
        Entry entry{EntryFacts{e->subindex, e->dataType, e->bitLength, e->access}, e->value};
        // Fits the value to the declared length: a 16-bit entry described with one byte gets a
        // zero high byte, and surplus bytes are cut off.
        entry.value.resize((e->bitLength + 7u) / 8u, 0);
        o.entries.push_back(std::move(entry));
        // Names are kept beside the entries at the same position, so the two lists must keep the
        // same order.
        o.entryNames.push_back(e->name);
    }
    return o;
}

} // namespace

// Little-endian: 34 12 gives 0x1234. Bytes after the eighth are ignored, and an empty span gives
// 0.
uint64_t loadValue(std::span<const uint8_t> bytes)
{
    uint64_t v = 0;
    for (std::size_t i = 0; i < std::min<std::size_t>(bytes.size(), 8); ++i)
        v |= uint64_t{bytes[i]} << (8 * i);
    return v;
}

// The counterpart of loadValue: a span that is too short drops the high bytes of the value, and
// bytes after the eighth become 0. The test also keeps the shift below 64, beyond which it would
// be undefined.
void storeValue(std::span<uint8_t> bytes, uint64_t value)
{
    for (std::size_t i = 0; i < bytes.size(); ++i)
        bytes[i] = static_cast<uint8_t>(i < 8 ? value >> (8 * i) : 0);
}

Entry *Object::find(uint8_t subindex)
{
    for (Entry &e : entries)
        if (e.desc.subindex == subindex)
            return &e;
    return nullptr;
}

const Entry *Object::find(uint8_t subindex) const { return const_cast<Object *>(this)->find(subindex); }

// Relies on subindex 0 being the first entry, which the sorting in runtimeObject ensures where the
// description has one. This is the stored value, not the number of entries, which can be lower
// where subindexes have gaps.
uint8_t Object::count() const
{
    if (objectCode == coe::kVar || entries.empty())
        return 0;
    return entries.front().value.empty() ? 0 : entries.front().value[0];
}

Dictionary::Dictionary(const SlaveDescription &slave)
{
    // If the description claims a complete object list, only the identity, mapping and assignment
    // objects are still derived. Others, such as 0x1000, then exist only if they are described.
    const auto needed = [&](uint16_t index) {
        return !slave.objectsComplete || index == 0x1018 || (index >= 0x1600 && index <= 0x1BFF) ||
               index == 0x1C12 || index == 0x1C13;
    };
    for (const ObjectDescription &d : communicationObjects(slave))
        if (needed(d.index))
            add(runtimeObject(d));
    for (const ObjectDescription &d : slave.objects)
        add(runtimeObject(d));
    // Where the mapping and assignment objects sit, so that a write by slot
    // can tell without reading the object.
    const auto at = [&](uint16_t index) {
        return static_cast<uint16_t>(std::lower_bound(objects_.begin(), objects_.end(), index,
                                                      [](const Object &o, uint16_t i) { return o.index < i; }) -
                                     objects_.begin());
    };
    // Half-open ranges of positions, valid only after the last add, since an insertion shifts the
    // objects behind it. For a drive with all derived objects they are 5 to 7, 7 to 9 and 10 to
    // 12; a range with no objects has equal ends.
    mappingRanges_ = {{{at(0x1600), at(0x1800)}, {at(0x1A00), at(0x1C00)}, {at(0x1C12), at(0x1C14)}}};
    auto declared = std::make_shared<Declared>();
    for (std::size_t dir = 0; dir < 2; ++dir) {
        std::vector<uint16_t> &pdos = declared->pdos[dir];
        std::vector<uint32_t> &mappings = declared->mappings[dir];
        for (const PdoDescription &p : dir == 0 ? slave.rxPdos : slave.txPdos) {
            pdos.push_back(p.index);
            // Keeps only mappings whose length differs from that of the object's entry, for
            // example 0x60600010 where 0x6060 has 8 bits. Gaps with index 0 and entries the
            // dictionary lacks are left out. All objects must have been added before this lookup.
            for (const PdoEntryDescription &e : p.entries)
                if (const Entry *own = entry(e.index, e.subindex); e.index != 0 && own && own->desc.bitLength != e.bitLength)
                    mappings.push_back(uint32_t{e.index} << 16 | uint32_t{e.subindex} << 8 | e.bitLength);
        }
        std::sort(pdos.begin(), pdos.end());
        std::sort(mappings.begin(), mappings.end());
    }
    declared_ = std::move(declared);
}

// From 0x6000 up the index alone decides, so 0x6502 counts although it has no mappable bit. Below
// that, one mappable entry is enough.
bool Dictionary::cyclic(const Object &o)
{
    return o.index >= 0x6000 || std::any_of(o.entries.begin(), o.entries.end(), [](const Entry &e) {
               return (e.desc.access & (coe::kRxPdoMappable | coe::kTxPdoMappable)) != 0;
           });
}

// Moves the entries of one group of objects into newly allocated arrays. The old arrays go to
// retired instead of being freed, so the allocator cannot reuse them for the next object, and they
// live until the caller drops them. One call for each value of cyclicObjects covers the whole
// dictionary. The order of the entries does not change, so slot positions still hold.
void Dictionary::pack(std::vector<std::vector<Entry>> &retired, bool cyclicObjects)
{
    for (Object &o : objects_) {
        if (cyclic(o) != cyclicObjects)
            continue;
        std::vector<Entry> packed;
        packed.reserve(o.entries.size());
        std::move(o.entries.begin(), o.entries.end(), std::back_inserter(packed));
        retired.push_back(std::move(o.entries));
        o.entries = std::move(packed);
    }
    // The entries now have new addresses, so pointers cached in slots must no longer be used.
    layout_.renew();
}

void Dictionary::add(Object object)
{
    const auto at = std::lower_bound(objects_.begin(), objects_.end(), object.index,
                                     [](const Object &o, uint16_t index) { return o.index < index; });
    if (at != objects_.end() && at->index == object.index)
        *at = std::move(object); // a description may replace a derived object
    else
        objects_.insert(at, std::move(object));
    // An insertion moves the objects behind it, and a replacement brings new entries; either way
    // earlier pointers may be stale.
    layout_.renew();
}

// Returns objects_.size() for an index that does not exist; callers must test for it before they
// use the result.
std::size_t Dictionary::position(uint16_t index) const
{
    const auto at = std::lower_bound(objects_.begin(), objects_.end(), index,
                                     [](const Object &o, uint16_t i) { return o.index < i; });
    return at != objects_.end() && at->index == index ? static_cast<std::size_t>(at - objects_.begin())
                                                     : objects_.size();
}

// The counter is shared by all dictionaries, so two of them do not get the same stamp until it
// wraps around. After 0xFFFFFFFF it passes 0, which is skipped.
uint32_t LayoutStamp::fresh()
{
    static std::atomic<uint32_t> next{1};
    uint32_t v = next++;
    while (v == 0) // what a slot that never reached anything holds
        v = next++;
    return v;
}

// Stores the pointer together with the stamp it was taken under. There is no range check, so the
// slot must name an existing object and entry.
void Dictionary::reach(const Slot &s) const
{
    const Object &o = objects_[s.object];
    s.reached = const_cast<Entry *>(&o.entries[s.entry]);
    s.layout = layout_.value();
}

Object *Dictionary::find(uint16_t index)
{
    const std::size_t p = position(index);
    if (p == objects_.size())
        return nullptr;
    // Only this overload calls touch, as its pointer lets the caller write. get, getSigned and
    // slot are const and use lookups without it.
    touch(index);
    return &objects_[p];
}

const Object *Dictionary::find(uint16_t index) const
{
    const std::size_t p = position(index);
    return p == objects_.size() ? nullptr : &objects_[p];
}

Entry *Dictionary::entry(uint16_t index, uint8_t subindex)
{
    Object *o = find(index);
    return o ? o->find(subindex) : nullptr;
}

const Entry *Dictionary::entry(uint16_t index, uint8_t subindex) const
{
    const Object *o = find(index);
    return o ? o->find(subindex) : nullptr;
}

namespace {

int64_t signedValueOf(const Entry *e)
{
    // A missing entry reads as 0, as does one without bits or with more than 64.
    if (!e || e->desc.bitLength == 0 || e->desc.bitLength > 64)
        return 0;
    const unsigned bits = e->desc.bitLength;
    const uint64_t raw = loadValue(e->value);
    // Handled apart because the mask below would need a shift by 64, which is undefined.
    if (bits == 64)
        return static_cast<int64_t>(raw);
    const uint64_t sign = uint64_t{1} << (bits - 1);
    const uint64_t masked = raw & ((uint64_t{1} << bits) - 1);
    // Extends the sign from the declared length. With 16 bits, 0xFFFE ^ 0x8000 is 0x7FFE, and
    // minus 0x8000 that gives -2; 5 becomes 0x8005 and then 5 again.
    return static_cast<int64_t>((masked ^ sign)) - static_cast<int64_t>(sign);
}

} // namespace

uint64_t Dictionary::get(uint16_t index, uint8_t subindex) const { return valueOf(entry(index, subindex)); }

int64_t Dictionary::getSigned(uint16_t index, uint8_t subindex) const
{
    return signedValueOf(entry(index, subindex));
}

bool Dictionary::set(uint16_t index, uint8_t subindex, uint64_t value) { return store(entry(index, subindex), value); }

// Resolves index and subindex once, so that later accesses need no search. A missing object or
// entry gives a default Slot. The positions go stale when add inserts an object at a lower index.
Slot Dictionary::slot(uint16_t index, uint8_t subindex) const
{
    const std::size_t p = position(index);
    if (p == objects_.size())
        return {};
    const std::vector<Entry> &entries = objects_[p].entries;
    for (std::size_t k = 0; k < entries.size(); ++k)
        if (entries[k].desc.subindex == subindex)
            return Slot{static_cast<uint16_t>(p), static_cast<uint16_t>(k)};
    return {};
}

int64_t Dictionary::getSigned(const Slot &s) const { return signedValueOf(at(s)); }

} // namespace kyt::sim::network
