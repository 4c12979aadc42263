/*
 * Reads a slave's CoE object dictionary through the chip library: in full, one entry, or the names
 * of a set of entries. Each of these holds a ListMemory, fetches the object list with readList,
 * then addresses objects by their position in that list, not by index. readObject and readEntry
 * fetch a record first and pick out its fields with calls that mostly name no position, so no
 * other fetch may come in between. No lock is taken here; a caller sharing the chip holds ChipLock
 * around the call.
 */
#include "kyt/services/CoeDictionary.h"

#include "KytUsrDriver.h"

#include <array>
#include <cstdio>
#include <cstring>
#include <map>
#include <optional>

namespace kyt::services {

namespace {

// The chip copies 41 bytes of name; the rest keeps them terminated.
constexpr std::size_t kNameBytes = 41;
using NameBuf = std::array<char, 48>;

std::string nameOf(const NameBuf &buf) { return std::string(buf.data(), strnlen(buf.data(), kNameBytes)); }

// Frees the chip's list memory on every way out.
class ListMemory {
public:
    ListMemory() { KYT_AllocODOEList(); }
    ~ListMemory() { KYT_FreeODOEList(); }
    ListMemory(const ListMemory &) = delete;
    ListMemory &operator=(const ListMemory &) = delete;
};

int32_t readList(uint8_t u8Slave, uint16_t &u16Count)
{
    const int32_t r = KYT_ReadODList(u8Slave);
    return r != 1 ? r : KYT_GetODEntries(&u16Count);
}

// List position of every object index.
std::map<uint16_t, uint16_t> positionsOf(uint16_t u16Count)
{
    // emplace keeps the first position should an index occur twice. A position whose index cannot
    // be read is left out, so its object later counts as not listed.
    std::map<uint16_t, uint16_t> positions;
    for (uint16_t p = 0; p < u16Count; ++p) {
        uint16_t u16Index = 0;
        if (KYT_GetODIndex(&u16Index, p) == 1)
            positions.emplace(u16Index, p);
    }
    return positions;
}

// Each call runs only while r is still 1, so the first failure is the one returned and the fields
// after it are not fetched.
int32_t readObject(uint16_t u16Position, CoeObject &o, bool bDetails)
{
    NameBuf name{};
    int32_t r = KYT_ReadODDesc(u16Position);
    if (r == 1)
        r = KYT_GetODIndex(&o.u16Index, u16Position);
    if (r == 1)
        r = KYT_GetODMaxSub(&o.u8MaxSub);
    if (r == 1)
        r = KYT_GetODName(name.data());
    if (bDetails && r == 1)
        r = KYT_GetODObjcode(&o.u8ObjectCode);
    if (bDetails && r == 1)
        r = KYT_GetODDatatype(&o.u16DataType);
    o.strName = nameOf(name);
    return r;
}

// 1 read, -1 a gap the record leaves out (the chip refuses that entry
// alone), anything else a failure.
int32_t readEntry(uint16_t u16Position, uint8_t u8Sub, CoeEntry &e)
{
    int32_t r = KYT_ReadOE(u16Position, u8Sub);
    if (r != 1)
        return r;
    NameBuf name{};
    r = KYT_GetOEName(name.data());
    if (r == 1)
        r = KYT_GetOEDataType(&e.u16DataType);
    if (r == 1)
        r = KYT_GetOEBitLength(&e.u16BitLength);
    if (r == 1)
        r = KYT_GetOEObjAccess(&e.u16Access);
    // A field read's -1 is no gap: only the fetch itself tells that.
    if (r == -1)
        r = 0;
    e.u8SubIndex = u8Sub;
    e.strName = nameOf(name);
    return r;
}

std::string hex4(uint16_t u16)
{
    char text[8];
    std::snprintf(text, sizeof text, "0x%04X", u16);
    return text;
}

} // namespace

std::string listName(const CoeObject &object, const CoeEntry &entry)
{
    if (object.u8MaxSub == 0)
        return object.strName;
    return object.strName + "    (" + std::to_string(entry.u8SubIndex) + ") " + entry.strName;
}

std::string accessText(uint16_t u16Access)
{
    // PREOP, SAFEOP, OP, each as read then write.
    static constexpr int kBits[6] = {0, 3, 1, 4, 2, 5};
    // Example: 0x000F sets bits 0 to 3, read in all three states and write in PREOP, and gives
    // "RWR_R_".
    std::string text;
    for (int i = 0; i < 6; ++i)
        text.push_back((u16Access >> kBits[i]) & 1 ? (i % 2 ? 'W' : 'R') : '_');
    return text;
}

// Walks the list positions in order. A failure other than a gap ends the walk, and objects
// finished before it stay delivered. Cancel is polled between objects, so one already begun is
// read to its end.
DictionaryResult readDictionary(uint8_t u8Slave, const DictionaryHooks &hooks, bool bObjectDetails)
{
    DictionaryResult result;
    ListMemory memory;
    uint16_t u16Count = 0;
    result.nResult = readList(u8Slave, u16Count);
    if (result.nResult != 1) {
        result.end = DictionaryEnd::Failed;
        return result;
    }
    result.nObjects = u16Count;
    if (hooks.progress)
        hooks.progress(0, u16Count);
    for (uint16_t p = 0; p < u16Count; ++p) {
        if (hooks.cancelled && hooks.cancelled()) {
            result.end = DictionaryEnd::Cancelled;
            return result;
        }
        CoeObject o;
        result.nResult = readObject(p, o, bObjectDetails);
        if (result.nResult != 1) {
            result.end = DictionaryEnd::Failed;
            result.failedStep = DictionaryResult::Step::Object;
            // A list position here, since the object's index may not have been read; for a failed
            // entry the same field holds the object index.
            result.u16FailedIndex = p;
            return result;
        }
        // s is wider than the subindex: with u8MaxSub 255 a uint8_t counter would wrap to 0 and
        // the loop would never end.
        for (unsigned s = 0; s <= o.u8MaxSub; ++s) {
            CoeEntry e;
            const int32_t r = readEntry(p, static_cast<uint8_t>(s), e);
            // A gap leaves result.nResult at 1 and makes entries shorter, so an entry's place in
            // the vector need not equal its subindex.
            if (r == -1)
                continue;
            if (r != 1) {
                result.end = DictionaryEnd::Failed;
                result.failedStep = DictionaryResult::Step::Entry;
                result.u16FailedIndex = o.u16Index;
                result.u8FailedSub = static_cast<uint8_t>(s);
                result.nResult = r;
                return result;
            }
            o.entries.push_back(std::move(e));
        }
        // With an object hook, result.objects stays empty.
        if (hooks.object)
            hooks.object(std::move(o));
        else
            result.objects.push_back(std::move(o));
        result.nDone = p + 1;
        if (hooks.progress)
            hooks.progress(result.nDone, u16Count);
    }
    return result;
}

// Meant for a result whose end is Failed: it goes by failedStep alone. An entry failure gives, for
// example, "entry 0x6041:0A of slave 3 could not be read".
std::string dictionaryFailureText(uint8_t u8Slave, const DictionaryResult &result)
{
    const std::string slave = "slave " + std::to_string(u8Slave);
    switch (result.failedStep) {
    case DictionaryResult::Step::List:
        return "the object list of " + slave +
               " could not be read (no CoE dictionary, or the slave is not in PREOP or above)";
    case DictionaryResult::Step::Object:
        return "the description of object list position " + std::to_string(result.u16FailedIndex) + " of " + slave +
               " could not be read";
    case DictionaryResult::Step::Entry:
        break;
    }
    char sub[4];
    std::snprintf(sub, sizeof sub, "%02X", result.u8FailedSub);
    return "entry " + hex4(result.u16FailedIndex) + ":" + sub + " of " + slave + " could not be read";
}

// The three flags are set in turn, so a caller can tell an unreadable list from a missing object
// or subindex. Objects before the match are passed by index, without fetching their descriptions.
EntryLookup lookupEntry(uint8_t u8Slave, uint16_t u16Index, uint8_t u8SubIndex)
{
    EntryLookup result;
    ListMemory memory;
    uint16_t u16Count = 0;
    if (readList(u8Slave, u16Count) != 1)
        return result;
    result.bListRead = true;
    for (uint16_t p = 0; p < u16Count; ++p) {
        uint16_t u16Found = 0;
        if (KYT_GetODIndex(&u16Found, p) != 1 || u16Found != u16Index)
            continue;
        result.bObjectFound = true;
        if (readObject(p, result.object, false) != 1 || u8SubIndex > result.object.u8MaxSub)
            return result;
        // A bit length of 0 counts as no entry, although result.entry is filled in then.
        result.bEntryFound = readEntry(p, u8SubIndex, result.entry) == 1 && result.entry.u16BitLength != 0;
        return result;
    }
    return result;
}

// names[k] belongs to entries[k]; one that cannot be read, or that comes after a stop, keeps its
// default values.
std::vector<EntryName> entryNames(uint8_t u8Slave, const std::vector<std::pair<uint16_t, uint8_t>> &entries,
                                  const std::function<bool()> &stop)
{
    std::vector<EntryName> names(entries.size());
    ListMemory memory;
    uint16_t u16Count = 0;
    if (readList(u8Slave, u16Count) != 1)
        return names;
    const std::map<uint16_t, uint16_t> positions = positionsOf(u16Count);
    // Entries of one object follow each other in a mapping: its description
    // is read once.
    std::optional<CoeObject> object;
    bool bObjectRead = false;
    for (std::size_t k = 0; k < entries.size(); ++k) {
        const auto [u16Index, u8Sub] = entries[k];
        const auto it = positions.find(u16Index);
        if (it == positions.end())
            continue;
        if (stop && stop())
            break;
        if (!object || object->u16Index != u16Index) {
            object.emplace();
            bObjectRead = readObject(it->second, *object, false) == 1;
            // Set even after a failed read, so the object's next entries match and are skipped
            // without fetching the failing description again. For 0x6000:01, 0x6000:02 and
            // 0x6010:01, two descriptions are fetched.
            object->u16Index = u16Index;
        }
        CoeEntry e;
        if (!bObjectRead || u8Sub > object->u8MaxSub || readEntry(it->second, u8Sub, e) != 1)
            continue;
        names[k].strName = object->u8MaxSub == 0 ? object->strName : e.strName;
        names[k].u16DataType = e.u16DataType;
    }
    return names;
}

} // namespace kyt::services
