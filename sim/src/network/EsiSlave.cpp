/*
 * Turns a device read from an ESI file into the description a simulated slave runs on. Default
 * modules are first folded into one flat device, then Resolver translates the dictionary's named
 * types into CoE codes, bit lengths and default bytes, and the PDO lists and their power-on
 * assignment follow. finish() then reconciles the two sides: it needs objects and PDOs in place,
 * because it adds mapped entries to the dictionary and writes mappings, assignments and identity
 * back into it. enrichedSlave() starts from that result, lays the ENI's identity, PDO mappings and
 * assignments over it, and has to run finish() again so that the dictionary agrees with them. A
 * type that cannot be resolved ends the conversion with a message in `error`.
 */
#include "EsiSlave.hpp"

#include <algorithm>
#include <cstdio>
#include <map>

namespace kyt::sim::network::esi {

namespace {

using namespace coe;

// A width of 0 in the table means the type has no length of its own; the object or sub-item using
// it has to bring a bit size, or its value stays empty.
struct NamedType {
    const char *name;
    BasicType type;
};

// ESI type names and their CoE data type codes.
constexpr NamedType kBasicTypes[] = {
    {"BOOL", {0x0001, 1}},           {"BIT", {0x0001, 1}},          {"SINT", {0x0002, 8}},
    {"INT", {0x0003, 16}},           {"DINT", {0x0004, 32}},        {"USINT", {0x0005, 8}},
    {"UINT", {0x0006, 16}},          {"UDINT", {0x0007, 32}},       {"REAL", {0x0008, 32}},
    {"OCTET_STRING", {0x000A, 0}},   {"UNICODE_STRING", {0x000B, 0}}, {"TIME_OF_DAY", {0x000C, 48}},
    {"TIME_DIFFERENCE", {0x000D, 48}}, {"DOMAIN", {0x000F, 0}},     {"INT24", {0x0010, 24}},
    {"LREAL", {0x0011, 64}},         {"INT40", {0x0012, 40}},       {"INT48", {0x0013, 48}},
    {"INT56", {0x0014, 56}},         {"LINT", {0x0015, 64}},        {"UINT24", {0x0016, 24}},
    {"UINT40", {0x0018, 40}},        {"UINT48", {0x0019, 48}},      {"UINT56", {0x001A, 56}},
    {"ULINT", {0x001B, 64}},         {"GUID", {0x001D, 128}},       {"BYTE", {0x001E, 8}},
    {"WORD", {0x001F, 16}},          {"DWORD", {0x0020, 32}},
};

// Reported as the data type of the records 0x1018 and 0x1C32/0x1C33 in Resolver::object().
constexpr uint16_t kIdentityType = 0x0023;
constexpr uint16_t kSyncParameterType = 0x0029;
// The drive profile number; finish() makes a device with it a drive even when its PDOs map no
// control or status word.
constexpr uint16_t kProfileDrive = 402;
// A CoE bit length is 16 bits: the longest string it describes has 8191
// characters. Longer ones are cut to that instead of wrapping to a short one.
constexpr uint32_t kMaxStringChars = 0xFFFF / 8;

// Clamps to 8191 * 8 = 65528 rather than 65535, so a cut string still ends on a whole byte. 70000
// bits become 65528, where a plain cast would leave 4464.
uint16_t bitLength(uint32_t bits) { return static_cast<uint16_t>(std::min<uint32_t>(bits, kMaxStringChars * 8)); }

// Stands in wherever neither the dictionary nor a PDO gives an entry a name; subindex 5 gives
// "SubIndex 005". Three digits cover the whole 8-bit range and fit the buffer.
std::string subName(unsigned subindex)
{
    char name[16];
    std::snprintf(name, sizeof name, "SubIndex %03u", subindex);
    return name;
}

// Writes an index the way ESI files do, 0x1018 as "#x1018". The mask keeps it at four digits,
// which the buffer is sized for.
std::string hex4(unsigned value)
{
    char text[8];
    std::snprintf(text, sizeof text, "#x%04X", value & 0xFFFFu);
    return text;
}

// Lowest byte first: 0x1234 in 2 bytes is 34 12. A value wider than `bytes` loses its high bytes.
// Bytes past the eighth are set to 0 explicitly, since shifting a 64-bit value by 64 or more is
// undefined.
std::vector<uint8_t> littleEndian(uint64_t value, std::size_t bytes)
{
    std::vector<uint8_t> out(bytes);
    for (std::size_t i = 0; i < bytes; ++i)
        out[i] = static_cast<uint8_t>(i < 8 ? value >> (8 * i) : 0);
    return out;
}

// Turns a restriction list such as "PreOP_OP" into the caller's bits for those states, here preop
// | op. The same parser serves reads and writes because the caller passes the matching bit set.
uint16_t states(std::string_view restrictions, uint16_t preop, uint16_t safeop, uint16_t op)
{
    // No restriction means access in all three states, not in none.
    if (restrictions.empty())
        return static_cast<uint16_t>(preop | safeop | op);
    uint16_t bits = 0;
    std::size_t from = 0;
    while (from <= restrictions.size()) {
        // find() gives npos for the last token; the min turns that into the end of the text, and
        // `to + 1` then lies past the size and ends the loop.
        const std::size_t to = std::min(restrictions.find('_', from), restrictions.size());
        const std::string_view token = restrictions.substr(from, to - from);
        if (token == "PreOP")
            bits |= preop;
        else if (token == "SafeOP")
            bits |= safeop;
        else if (token == "OP")
            bits |= op;
        // Unknown tokens add nothing, so a list made up of them alone grants no access.
        from = to + 1;
    }
    return bits;
}

// Reading is the default: an empty or unknown access text counts as readable. Writing needs
// exactly "rw" or "wo".
uint16_t accessBits(const Flags &flags)
{
    const std::string &a = flags.access;
    uint16_t bits = 0;
    if (a != "wo")
        bits |= states(flags.readRestrictions, kReadPreop, kReadSafeop, kReadOp);
    if (a == "rw" || a == "wo")
        bits |= states(flags.writeRestrictions, kWritePreop, kWriteSafeop, kWriteOp);
    // The letters are looked for separately and in either case, so "RT" makes an entry mappable in
    // both directions.
    if (flags.pdoMapping.find_first_of("Rr") != std::string::npos)
        bits |= kRxPdoMappable;
    if (flags.pdoMapping.find_first_of("Tt") != std::string::npos)
        bits |= kTxPdoMappable;
    return bits;
}

// Returns exactly the bytes `bits` needs, rounded up, so 12 bits take 2. Raw data goes before text
// and text before a number; without a default the value is all zeros. Callers index into the
// result on the strength of that length.
std::vector<uint8_t> defaultValue(const Default &d, uint32_t bits)
{
    const std::size_t bytes = (bits + 7u) / 8u;
    std::vector<uint8_t> v;
    if (d.data)
        v = *d.data;
    else if (d.text)
        v.assign(d.text->begin(), d.text->end());
    else if (d.number)
        v = littleEndian(static_cast<uint64_t>(*d.number), bytes);
    // Pads short data and cuts long data alike: the text "AB" in 32 bits becomes 41 42 00 00.
    v.resize(bytes, 0);
    return v;
}

// Below 8 bits the code is counted up from 0x002F, so 3 bits give 0x0032. Widths without a case of
// their own, such as 12, take the ULINT code but keep their bit count. The caller has ruled out 0.
BasicType unsignedOfWidth(uint32_t bits)
{
    if (bits < 8)
        return BasicType{static_cast<uint16_t>(0x002F + bits), static_cast<uint16_t>(bits)}; // BITn
    switch (bits) {
    case 8: return BasicType{kUnsigned8, 8};
    case 16: return BasicType{kUnsigned16, 16};
    case 24: return BasicType{0x0016, 24};
    case 32: return BasicType{kUnsigned32, 32};
    case 40: return BasicType{0x0018, 40};
    case 48: return BasicType{0x0019, 48};
    case 56: return BasicType{0x001A, 56};
    default: return BasicType{0x001B, static_cast<uint16_t>(bits)};
    }
}

// Translates one device's dictionary. It keeps references to the device and the error text and
// pointers into the device's type list, so the device must outlive it and its types must not
// change meanwhile.
class Resolver {
public:
    Resolver(const Device &device, std::string &error) : device_(device), error_(error)
    {
        // emplace() keeps the first type of a name; later ones with the same name are ignored.
        for (const DataType &t : device.dataTypes)
            types_.emplace(t.name, &t);
    }

    // One object that cannot be resolved gives up the whole dictionary, with the reason left in
    // error_.
    std::optional<std::vector<ObjectDescription>> objects()
    {
        std::vector<ObjectDescription> out;
        for (const Object &o : device_.objects) {
            auto d = object(o);
            if (!d)
                return std::nullopt;
            // The first object of an index wins. Since withModules() appends module objects after
            // the device's own, the device's version takes precedence over a module's.
            if (std::none_of(out.begin(), out.end(), [&](const ObjectDescription &x) { return x.index == d->index; }))
                out.push_back(std::move(*d));
        }
        return out;
    }

    // A basic type, directly or through aliases and enumerations.
    std::optional<BasicType> basic(const std::string &name, int depth = 0) const
    {
        // Built-in names are tried before the file's types, so a file cannot redefine INT or
        // STRING(n).
        if (auto b = esi::basicType(name))
            return b;
        // The depth limit ends alias chains that lead back to themselves, which would otherwise
        // recurse without end.
        const DataType *t = find(name);
        if (!t || depth > 8)
            return std::nullopt;
        // An alias keeps its base's code, but its own bit size, if it has one, replaces the
        // base's. With several aliases in a chain, the outermost size counts.
        if (t->subItems.empty() && !t->lowerBound && !t->baseType.empty()) {
            auto b = basic(t->baseType, depth + 1);
            if (b && t->bitSize)
                b->bits = bitLength(t->bitSize);
            return b;
        }
        // An enumeration: an unsigned number of its size.
        if (t->subItems.empty() && !t->lowerBound && t->baseType.empty() && t->bitSize > 0 && t->bitSize <= 64)
            return unsignedOfWidth(t->bitSize);
        // An array of bytes or characters without sub-items is a string.
        if (t->subItems.empty() && t->lowerBound) {
            // The length is that of the whole array, so 10 bytes become one 80-bit value instead
            // of ten entries.
            const auto base = basic(t->baseType, depth + 1);
            const bool text = base && (t->baseType == "CHAR" || base->code == kVisibleString);
            return BasicType{static_cast<uint16_t>(text ? kVisibleString : kOctetString),
                             bitLength(t->bitSize)};
        }
        // Types with sub-items end here. object() depends on this: no basic type means it goes on
        // to expand the type as a record or array.
        return std::nullopt;
    }

private:
    const DataType *find(const std::string &name) const
    {
        const auto it = types_.find(name);
        return it == types_.end() ? nullptr : it->second;
    }

    bool fail(unsigned line, const std::string &reason)
    {
        error_ = device_.file + ":" + std::to_string(line) + ": " + reason;
        return false;
    }

    static std::string objectText(const Object &o) { return "object " + hex4(o.index) + " '" + o.name + "'"; }

    // A type that resolves to a basic one makes a variable with the single entry 0; otherwise each
    // sub-item of the type is expanded into entries, which are then ordered and completed with
    // subindex 0.
    std::optional<ObjectDescription> object(const Object &o)
    {
        ObjectDescription d;
        d.index = o.index;
        d.name = o.name;
        if (const auto b = basic(o.type)) {
            // The object's own size goes before the type's.
            uint16_t bits = bitLength(o.bitSize ? o.bitSize : b->bits);
            // STRING(0): as long as its default text (slave stacks' tools write them so).
            if (bits == 0 && b->code == kVisibleString && o.value.text)
                bits = bitLength(static_cast<uint32_t>(8 * o.value.text->size()));
            d.objectCode = kVar;
            d.dataType = b->code;
            d.entries.push_back(EntryDescription{0, o.name, b->code, bits, accessBits(o.flags),
                                                 defaultValue(o.value, bits)});
            return d;
        }
        const DataType *t = find(o.type);
        if (!t || t->subItems.empty()) {
            fail(o.line, objectText(o) + " has the unknown data type '" + o.type + "'");
            return std::nullopt;
        }
        bool array = false;
        // Belongs to the object at hand: expand() sets it when it meets subindex 0, so it must be
        // cleared before the next object's sub-items.
        countGiven_ = false;
        for (const SubItemType &s : t->subItems)
            if (!expand(o, s, d, array))
                return std::nullopt;
        // The sort has to be stable: unique() keeps the first of equal subindexes, which is then
        // the one declared first.
        std::stable_sort(d.entries.begin(), d.entries.end(),
                         [](const EntryDescription &a, const EntryDescription &b) { return a.subindex < b.subindex; });
        d.entries.erase(std::unique(d.entries.begin(), d.entries.end(),
                                    [](const EntryDescription &a, const EntryDescription &b) {
                                        return a.subindex == b.subindex;
                                    }),
                        d.entries.end());
        // The number of entries is always there, even where a file leaves
        // it out, and counts them all unless the file says otherwise.
        const uint8_t highest = d.entries.empty() ? 0 : d.entries.back().subindex;
        // With elements 1 to 4 and no subindex 0, an entry with value 4 goes in front. From here
        // on entry 0 is the first one, and syncPdoObjects() reads its access rights on that basis.
        if (d.entries.empty() || d.entries.front().subindex != 0)
            d.entries.insert(d.entries.begin(), EntryDescription{0, subName(0), kUnsigned8, 8, kReadOnly, {highest}});
        else if (!countGiven_)
            d.entries.front().value = {highest};
        d.objectCode = array ? kArray : kRecord;
        // An array reports the type of its first element, found behind the count entry. Records
        // with a known role get that role's code; other records keep the description's initial
        // data type.
        if (array)
            d.dataType = d.entries.size() > 1 ? d.entries[1].dataType : kUnsigned8;
        else if (d.index == 0x1018)
            d.dataType = kIdentityType;
        else if (d.index >= 0x1600 && d.index <= 0x1BFF)
            d.dataType = kPdoMapping;
        else if (d.index == 0x1C32 || d.index == 0x1C33)
            d.dataType = kSyncParameterType;
        return d;
    }

    // Defaults of a sub-item: by name, else at the same position.
    const SubItemInfo *info(const Object &o, const std::string &name, std::size_t position) const
    {
        for (const SubItemInfo &s : o.subItems)
            if (s.name == name)
                return &s;
        // `position` is the number of entries gathered so far, so subindex 0 counts as a place.
        // Past the end there are no defaults, and expand() falls back to an empty one.
        return position < o.subItems.size() ? &o.subItems[position] : nullptr;
    }

    // Appends what one sub-item of the type stands for: a single entry, or one for each element of
    // an array type. Sets `array` in the second case and leaves it alone otherwise.
    bool expand(const Object &o, const SubItemType &s, ObjectDescription &d, bool &array)
    {
        // A sub-item takes over the object's flags only if it has neither access nor PDO mapping
        // of its own; the two sets are not mixed.
        const Flags &flags = s.flags.access.empty() && s.flags.pdoMapping.empty() ? o.flags : s.flags;
        const DataType *t = find(s.type);
        // An array sub-item without its own subindex stands for its elements.
        if (t && t->lowerBound && t->subItems.empty() && !s.subIndex) {
            array = true;
            const auto element = basic(t->baseType);
            if (!element)
                return fail(t->line, "array type '" + t->name + "' has the unknown element type '" + t->baseType + "'");
            // The element width comes from the array's total, so 128 bits over 4 elements give 32.
            // An array of 0 elements takes the base type's width, which also avoids dividing by
            // zero.
            const uint16_t bits = bitLength(t->elements ? t->bitSize / t->elements : element->bits);
            // Subindexes are 8 bits wide: from lower bound 1, 300 elements stop at 255 instead of
            // wrapping back to 0.
            for (uint32_t k = 0; k < t->elements && *t->lowerBound + k <= 0xFF; ++k) {
                const auto sub = static_cast<uint8_t>(*t->lowerBound + k);
                const SubItemInfo *i = info(o, "", d.entries.size());
                d.entries.push_back(EntryDescription{sub, i && !i->name.empty() ? i->name : subName(sub), element->code,
                                                     bits, accessBits(flags),
                                                     defaultValue(i ? i->value : Default{}, bits)});
            }
            return true;
        }
        // A sub-item has to come down to a basic type; records inside records are refused.
        const auto b = basic(s.type);
        if (!b)
            return fail(o.line,
                        objectText(o) + ": sub-item '" + s.name + "' has the unknown data type '" + s.type + "'");
        // Without a subindex the entry follows the last one added: after 3 comes 4, and the first
        // one is 0.
        const uint8_t sub = s.subIndex ? *s.subIndex
                                       : static_cast<uint8_t>(d.entries.empty() ? 0 : d.entries.back().subindex + 1);
        const uint16_t bits = bitLength(s.bitSize ? s.bitSize : b->bits);
        const SubItemInfo *i = info(o, s.name, d.entries.size());
        const Default value = i ? i->value : Default{};
        // Tells object() whether the file itself states the count; if it does not, the highest
        // subindex is filled in.
        if (sub == 0)
            countGiven_ = value.given();
        d.entries.push_back(EntryDescription{sub, s.name, b->code, bits, accessBits(flags),
                                             defaultValue(value, bits)});
        return true;
    }

    const Device &device_;
    std::string &error_;
    std::map<std::string, const DataType *> types_;
    bool countGiven_ = false;
};

// A type name that does not resolve is not an error here, unlike in the dictionary: the code is
// chosen by width. 12 bits count as kUnsigned16, and anything over 16 as kUnsigned32.
uint16_t entryType(const Resolver &r, const PdoEntry &e)
{
    if (const auto b = r.basic(e.dataType))
        return b->code;
    if (e.bitLength <= 1)
        return kBoolean;
    if (e.bitLength <= 8)
        return kUnsigned8;
    return e.bitLength <= 16 ? kUnsigned16 : kUnsigned32;
}

std::vector<PdoDescription> pdosOf(const Resolver &r, const std::vector<Pdo> &list, bool allFixed)
{
    std::vector<PdoDescription> out;
    for (const Pdo &p : list) {
        PdoDescription d;
        d.index = p.index;
        d.name = p.name;
        d.fixed = p.fixed || allFixed;
        for (const PdoEntry &e : p.entries)
            d.entries.push_back(PdoEntryDescription{e.index, e.subIndex, e.bitLength, entryType(r, e)});
        // A PDO that can be remapped has room for at least 8 entries, a fixed one just for those
        // it has: 3 entries give a capacity of 8 or 3.
        d.capacity = static_cast<uint8_t>(std::max<std::size_t>(d.entries.size(), d.fixed ? 0 : 8));
        out.push_back(std::move(d));
    }
    return out;
}

// Three sources in order of precedence: PDOs that name a sync manager, then the assignment
// object's defaults, then the mandatory PDOs. They are not merged; the first that applies decides.
std::vector<uint16_t> defaultAssignment(const Device &device, const std::vector<Pdo> &list, uint16_t assignObject)
{
    std::vector<uint16_t> out;
    for (const Pdo &p : list)
        if (p.syncManager)
            out.push_back(p.index);
    if (!out.empty())
        return out;
    // Otherwise what the dictionary's assignment object holds at power-on,
    // without PDOs the file describes nowhere (vendor files have them; a
    // slave would refuse SAFEOP over them before any tool configured it).
    const auto described = [&](uint16_t index) {
        // Generic because it compares the index of PDOs as well as of dictionary objects; being
        // described as either is enough.
        const auto is = [&](const auto &x) { return x.index == index; };
        return std::any_of(list.begin(), list.end(), is) ||
               std::any_of(device.objects.begin(), device.objects.end(), is);
    };
    for (const Object &o : device.objects) {
        if (o.index != assignObject || o.subItems.empty())
            continue;
        // Position 0 holds the number of assigned PDOs, so the indexes start at 1.
        for (std::size_t k = 1; k < o.subItems.size(); ++k) {
            const std::vector<uint8_t> v = defaultValue(o.subItems[k].value, 16);
            // Asking for 16 bits guarantees two bytes, even for an empty default, which gives 0
            // and is left out. The bytes 00 1A read as 0x1A00.
            const auto index = static_cast<uint16_t>(v[0] | v[1] << 8);
            if (index != 0 && described(index))
                out.push_back(index);
        }
        // An assignment object with sub-items has the last word even if it leaves the list empty;
        // mandatory PDOs are then not consulted.
        return out;
    }
    for (const Pdo &p : list)
        if (p.mandatory)
            out.push_back(p.index);
    return out;
}

// The pointer goes into the vector, so adding or sorting objects invalidates it.
ObjectDescription *findObject(std::vector<ObjectDescription> &objects, uint16_t index)
{
    const auto it =
        std::find_if(objects.begin(), objects.end(), [&](const ObjectDescription &o) { return o.index == index; });
    return it == objects.end() ? nullptr : &*it;
}

// Entries that PDOs map get the matching mapping flag (the PDO list is the
// device's word that they can be mapped); entries missing from the
// dictionary are made as the PDOs imply them.
void addMappedEntries(SlaveDescription &s, const std::map<std::pair<uint16_t, uint8_t>, std::string> &names)
{
    for (int dir = 0; dir < 2; ++dir) {
        const uint16_t mappable = dir == 0 ? kRxPdoMappable : kTxPdoMappable;
        for (const PdoDescription &p : dir == 0 ? s.rxPdos : s.txPdos) {
            for (const PdoEntryDescription &e : p.entries) {
                // Index 0 is padding in the PDO and has no object behind it.
                if (e.index == 0)
                    continue;
                ObjectDescription *o = findObject(s.objects, e.index);
                const auto named = names.find({e.index, e.subindex});
                const std::string entryName =
                    named != names.end() && !named->second.empty() ? named->second : subName(e.subindex);
                if (!o) {
                    // A mapped subindex 0 implies a plain variable, any other a record. 0x6040:0
                    // becomes a variable, while 0x7000:1 becomes a record that starts with its
                    // count entry.
                    const bool var = e.subindex == 0;
                    s.objects.push_back(ObjectDescription{e.index, var ? entryName : p.name, var ? kVar : kRecord,
                                                          var ? e.dataType : uint16_t{0}, {}});
                    o = &s.objects.back();
                    if (!var)
                        o->entries.push_back(EntryDescription{0, subName(0), kUnsigned8, 8, kReadOnly, {0}});
                }
                auto at = std::find_if(o->entries.begin(), o->entries.end(),
                                       [&](const EntryDescription &x) { return x.subindex == e.subindex; });
                if (at == o->entries.end()) {
                    // An implied entry gets its rights from the direction: outputs can be written,
                    // inputs only read. Its value starts as zeros of the mapped width.
                    const uint16_t access = dir == 0 ? kReadWrite : kReadOnly;
                    o->entries.push_back(EntryDescription{e.subindex, entryName, e.dataType, e.bitLength,
                                                          static_cast<uint16_t>(access | mappable),
                                                          std::vector<uint8_t>((e.bitLength + 7u) / 8u, 0)});
                    std::sort(o->entries.begin(), o->entries.end(), [](const EntryDescription &a,
                                                                       const EntryDescription &b) {
                        return a.subindex < b.subindex;
                    });
                    // Sorting has brought subindex 0 to the front, so the count can be raised to
                    // the highest subindex: adding subindex 3 to a record makes it 3. Variables
                    // have no count.
                    if (o->objectCode != kVar)
                        o->entries.front().value = {o->entries.back().subindex};
                } else {
                    // Only the mapping bit is added; the access rights and the type from the
                    // dictionary stay.
                    at->access = static_cast<uint16_t>(at->access | mappable);
                }
            }
        }
    }
    // New objects were appended, so index order is restored once no pointer into the list is
    // needed any more.
    std::sort(s.objects.begin(), s.objects.end(),
              [](const ObjectDescription &a, const ObjectDescription &b) { return a.index < b.index; });
}

// `type`, `bits` and `access` serve only an entry that has to be created. An existing one keeps
// its own and has the value encoded in its own width.
void setEntry(ObjectDescription &o, uint8_t subindex, uint64_t value, uint16_t type, uint16_t bits, uint16_t access)
{
    auto at = std::find_if(o.entries.begin(), o.entries.end(),
                           [&](const EntryDescription &x) { return x.subindex == subindex; });
    if (at == o.entries.end()) {
        o.entries.push_back(EntryDescription{subindex, subName(subindex), type, bits, access, {}});
        at = o.entries.end() - 1;
    }
    at->value = littleEndian(value, (at->bitLength + 7u) / 8u);
}

// Read rights and PDO mapping bits stay.
void stripWrites(ObjectDescription &o)
{
    for (EntryDescription &e : o.entries)
        e.access = static_cast<uint16_t>(e.access & ~(kWritePreop | kWriteSafeop | kWriteOp));
}

// The dictionary's mapping and assignment objects hold the PDO set's
// power-on values; fixed ones cannot be written.
void syncPdoObjects(SlaveDescription &s)
{
    for (int dir = 0; dir < 2; ++dir) {
        const auto &pdos = dir == 0 ? s.rxPdos : s.txPdos;
        for (const PdoDescription &p : pdos) {
            ObjectDescription *o = findObject(s.objects, p.index);
            // A PDO without a mapping object in the dictionary is left alone; none is made for it.
            if (!o || o->objectCode == kVar)
                continue;
            // Copied before the writes below, which may add entries; those get the same rights as
            // the count entry.
            const uint16_t access = o->entries.front().access;
            setEntry(*o, 0, p.entries.size(), kUnsigned8, 8, access);
            for (std::size_t k = 0; k < p.entries.size(); ++k) {
                const PdoEntryDescription &e = p.entries[k];
                // Index, subindex and bit length packed into one word: 0x6040:0 with 16 bits is
                // 0x60400010.
                const uint32_t mapping = uint32_t{e.index} << 16 | uint32_t{e.subindex} << 8 | e.bitLength;
                setEntry(*o, static_cast<uint8_t>(k + 1), mapping, kUnsigned32, 32, access);
            }
            if (p.fixed)
                stripWrites(*o);
        }
        const auto &assigned = dir == 0 ? s.rxAssignment : s.txAssignment;
        ObjectDescription *a = findObject(s.objects, dir == 0 ? 0x1C12 : 0x1C13);
        if (!a || a->objectCode == kVar)
            continue;
        const uint16_t access = a->entries.front().access;
        setEntry(*a, 0, assigned.size(), kUnsigned8, 8, access);
        for (std::size_t k = 0; k < assigned.size(); ++k)
            setEntry(*a, static_cast<uint8_t>(k + 1), assigned[k], kUnsigned16, 16, access);
        // The dictionary may list more PDOs than are assigned. With two assigned, the third entry
        // is zeroed but keeps its size, so no stale index remains beyond the count.
        for (EntryDescription &e : a->entries)
            if (e.subindex > assigned.size())
                e.value.assign(e.value.size(), 0);
        if (s.assignmentFixed)
            stripWrites(*a);
    }
}

// Returns the default bytes as they are, including zeros from padding. Without such a variable the
// result is empty.
std::string stringDefault(const SlaveDescription &s, uint16_t index)
{
    for (const ObjectDescription &o : s.objects)
        if (o.index == index && o.objectCode == kVar && !o.entries.empty())
            return std::string(o.entries.front().value.begin(), o.entries.front().value.end());
    return {};
}

// Looks through both directions, whether or not a PDO is assigned.
bool maps(const SlaveDescription &s, uint16_t index)
{
    for (const auto *list : {&s.rxPdos, &s.txPdos})
        for (const PdoDescription &p : *list)
            for (const PdoEntryDescription &e : p.entries)
                if (e.index == index)
                    return true;
    return false;
}

// Behaviour, device type and version strings once objects and PDOs are in.
void finish(SlaveDescription &s, const Device &device, const std::map<std::pair<uint16_t, uint8_t>, std::string> &names)
{
    // enrichedSlave() runs these steps a second time on the same description. That works because
    // they find existing entries and overwrite them or add flags, instead of appending again.
    addMappedEntries(s, names);
    syncPdoObjects(s);
    // The identity object tells this slave's identity, whatever the file's
    // example values say.
    if (ObjectDescription *id = findObject(s.objects, 0x1018); id && id->objectCode != kVar) {
        // In the order of subindexes 1 to 4 of 0x1018. Only entries the object already has are
        // filled, each in its own width.
        const uint32_t values[] = {s.vendorId, s.productCode, s.revision, s.serial};
        for (EntryDescription &e : id->entries)
            if (e.subindex >= 1 && e.subindex <= 4)
                e.value = littleEndian(values[e.subindex - 1], (e.bitLength + 7u) / 8u);
    }
    // Without the profile number, mapping both the control word 0x6040 and the status word 0x6041
    // marks a drive; one of them is not enough.
    const bool drive = device.profileNo == kProfileDrive || (maps(s, 0x6040) && maps(s, 0x6041));
    s.kind = drive ? SlaveKind::drive402 : SlaveKind::ioModule;
    // Only a fallback: 0x0192 in the low half is 402. An object 0x1000 with at least four bytes
    // replaces it below, so 92 01 02 00 reads as 0x00020192.
    s.deviceType = drive ? 0x00020192u : device.profileNo;
    for (const ObjectDescription &o : s.objects)
        if (o.index == 0x1000 && !o.entries.empty() && o.entries.front().value.size() >= 4)
            s.deviceType = static_cast<uint32_t>(o.entries.front().value[0] | o.entries.front().value[1] << 8 |
                                                 o.entries.front().value[2] << 16 |
                                                 uint32_t{o.entries.front().value[3]} << 24);
    s.hardwareVersion = stringDefault(s, 0x1009);
    s.softwareVersion = stringDefault(s, 0x100A);
}

// The first name for an index and subindex stays, with receive PDOs looked at before transmit
// PDOs.
std::map<std::pair<uint16_t, uint8_t>, std::string> entryNames(const Device &device)
{
    std::map<std::pair<uint16_t, uint8_t>, std::string> names;
    for (const auto *list : {&device.rxPdos, &device.txPdos})
        for (const Pdo &p : *list)
            for (const PdoEntry &e : p.entries)
                names.emplace(std::make_pair(e.index, e.subIndex), e.name);
    return names;
}

} // namespace

// Folds the default module of each slot instance into a copy of the device, shifting indexes by
// slot number, so that the rest of the code deals with one flat device.
Device withModules(const Device &device)
{
    Device out = device;
    // With the slots gone, a second pass returns a plain copy. enrichedSlave() depends on this, as
    // it flattens the device and then hands it to slaveFromDevice(), which flattens again.
    out.slots.clear();
    out.modules.clear();
    uint32_t slotNumber = 0;
    for (const Slot &slot : device.slots) {
        // Slots are numbered across all their instances, and the step in the loop head also counts
        // those left without a module, so later modules keep their place.
        for (uint32_t k = 0; k < slot.instances; ++k, ++slotNumber) {
            const auto m = std::find_if(device.modules.begin(), device.modules.end(), [&](const Device &x) {
                return slot.defaultModule && x.moduleIdent == *slot.defaultModule;
            });
            if (m == device.modules.end())
                continue; // the reader has noted why
            // The slot's own increment goes before the device's. Slot number 2 with a step of 0x10
            // moves index 0x7000 to 0x7020; slot 0 is not moved.
            const auto indexStep = static_cast<uint16_t>(slotNumber * slot.indexIncrement.value_or(device.slotIndexIncrement));
            const auto pdoStep = static_cast<uint16_t>(slotNumber * slot.pdoIncrement.value_or(device.slotPdoIncrement));
            for (int dir = 0; dir < 2; ++dir) {
                // Taken by value because the same module can fill several slots, each shifting its
                // own copy.
                for (Pdo p : dir == 0 ? m->rxPdos : m->txPdos) {
                    if (p.indexDependsOnSlot)
                        p.index = static_cast<uint16_t>(p.index + pdoStep);
                    for (PdoEntry &e : p.entries)
                        if (e.dependsOnSlot)
                            e.index = static_cast<uint16_t>(e.index + indexStep);
                    (dir == 0 ? out.rxPdos : out.txPdos).push_back(std::move(p));
                }
            }
            for (Object o : m->objects) {
                if (o.dependsOnSlot)
                    o.index = static_cast<uint16_t>(o.index + indexStep);
                out.objects.push_back(std::move(o));
            }
            for (const DataType &t : m->dataTypes)
                if (std::none_of(out.dataTypes.begin(), out.dataTypes.end(),
                                 [&](const DataType &x) { return x.name == t.name; }))
                    out.dataTypes.push_back(t);
        }
    }
    return out;
}

std::optional<BasicType> basicType(std::string_view name)
{
    for (const NamedType &t : kBasicTypes)
        if (name == t.name)
            return t.type;
    // STRING(n): n characters.
    if (name.substr(0, 7) == "STRING(" && name.size() > 8 && name.back() == ')') {
        // Clamping after each digit keeps n at 8191 or less, so a long row of digits cannot
        // overflow. STRING(10) gives 80 bits. STRING(0) gives 0, which object() replaces with the
        // length of the default text.
        uint32_t n = 0;
        for (const char c : name.substr(7, name.size() - 8)) {
            if (c < '0' || c > '9')
                return std::nullopt;
            n = std::min<uint32_t>(n * 10 + static_cast<uint32_t>(c - '0'), kMaxStringChars);
        }
        return BasicType{kVisibleString, bitLength(8 * n)};
    }
    // BIT1 .. BIT8.
    if (name.size() == 4 && name.substr(0, 3) == "BIT" && name[3] >= '1' && name[3] <= '8') {
        const auto n = static_cast<uint16_t>(name[3] - '0');
        // BIT3 becomes code 0x0032 with 3 bits, the same codes unsignedOfWidth() gives.
        return BasicType{static_cast<uint16_t>(0x002F + n), n};
    }
    return std::nullopt;
}

std::optional<SlaveDescription> slaveFromDevice(const Device &modular, std::string &error)
{
    // Flattened first and kept for the whole function, as the resolver refers to it.
    const Device device = withModules(modular);
    Resolver resolver(device, error);
    auto objects = resolver.objects();
    if (!objects)
        return std::nullopt;
    SlaveDescription s;
    s.vendorId = device.vendorId;
    s.productCode = device.productCode;
    s.revision = device.revision;
    s.name = device.name.empty() ? device.typeName : device.name;
    s.mailboxProtocols = device.mailboxProtocols;
    s.objects = std::move(*objects);
    s.objectsComplete = device.hasDictionary;
    const bool coeSlave = (device.mailboxProtocols & kMailboxCoE) != 0;
    // Without PDO configuration over CoE a device keeps its mappings.
    s.rxPdos = pdosOf(resolver, device.rxPdos, coeSlave && !device.pdoConfig);
    s.txPdos = pdosOf(resolver, device.txPdos, coeSlave && !device.pdoConfig);
    s.rxAssignment = defaultAssignment(device, device.rxPdos, 0x1C12);
    s.txAssignment = defaultAssignment(device, device.txPdos, 0x1C13);
    // The assignment can be changed only through CoE and only if the device allows it.
    s.assignmentFixed = !coeSlave || !device.pdoAssign;
    // Stored as pairs of a PDO and one it excludes, just as listed; the reverse pair is not added.
    for (const auto *list : {&device.rxPdos, &device.txPdos})
        for (const Pdo &p : *list)
            for (const uint16_t other : p.excludes)
                s.pdoExclusions.emplace_back(p.index, other);
    finish(s, device, entryNames(device));
    // The serial is still the description's initial one; enrichedSlave() builds the image anew
    // with the ENI's.
    s.siiImage = siiFromDevice(device, s.serial);
    // A Dc element says the device has a DC unit; its mode with SYNC0 is
    // the one a master turning DC on selects.
    if (!device.dcOpModes.empty()) {
        DcDescription dc;
        for (const DcOpMode &m : device.dcOpModes)
            if (m.assignActivate != 0) {
                dc.assignActivate = m.assignActivate;
                break;
            }
        s.dc = dc;
    }
    return s;
}

// Combines the ESI device with what the ENI says about this slave. The dictionary, mailbox
// protocols and PDO properties come from the device; identity, name, assignments and init commands
// from the ENI.
std::optional<SlaveDescription> enrichedSlave(const SlaveDescription &eni, const Device &modular, std::string &error)
{
    const Device device = withModules(modular);
    auto s = slaveFromDevice(device, error);
    if (!s)
        return std::nullopt;
    // Set before finish() runs again, because that writes these values into the identity object.
    s->vendorId = eni.vendorId;
    s->productCode = eni.productCode;
    s->revision = eni.revision;
    s->serial = eni.serial;
    s->name = eni.name;
    // Names from the device go in first and stay; the ENI's fill only the gaps.
    auto names = entryNames(device);
    for (const ObjectDescription &o : eni.objects)
        for (const EntryDescription &e : o.entries)
            names.emplace(std::make_pair(o.index, e.subindex), e.name);
    // The ENI's mapping of a PDO replaces the device's default; PDOs only
    // the ENI knows join the set.
    for (int dir = 0; dir < 2; ++dir) {
        auto &pdos = dir == 0 ? s->rxPdos : s->txPdos;
        for (const PdoDescription &p : dir == 0 ? eni.rxPdos : eni.txPdos) {
            const auto at =
                std::find_if(pdos.begin(), pdos.end(), [&](const PdoDescription &x) { return x.index == p.index; });
            if (at == pdos.end()) {
                pdos.push_back(p);
                continue;
            }
            // A fixed PDO the file lists without entries (assigned by init
            // commands alone) keeps the device's own mapping.
            if (p.fixed && p.entries.empty())
                continue;
            at->entries = p.entries;
            // The capacity only grows: 10 entries raise 8 to 10, and 2 entries leave it at 8.
            at->capacity = std::max<uint8_t>(at->capacity, static_cast<uint8_t>(p.entries.size()));
        }
    }
    // Taken over even when empty; the device's default assignment does not survive.
    s->rxAssignment = eni.rxAssignment;
    s->txAssignment = eni.txAssignment;
    s->initCommands = eni.initCommands;
    // Brings mapping objects, assignment objects and mapped entries in line with the PDOs as they
    // are now.
    finish(*s, device, names);
    // The ENI can make the slave a drive but not turn a drive found by finish() back into an I/O
    // module.
    if (eni.kind == SlaveKind::drive402)
        s->kind = SlaveKind::drive402;
    s->siiImage = siiFromDevice(device, eni.serial);
    // Without DC settings in the ENI, those found in the device stay.
    if (eni.dc)
        s->dc = eni.dc;
    return s;
}

} // namespace kyt::sim::network::esi
