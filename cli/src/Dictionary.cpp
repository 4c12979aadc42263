/*
 * Reads object descriptions and entries from a slave through the KYT_ list calls, which depend on
 * their order. ListMemory must exist first, then readList fetches the list and its length, then a
 * description is read by position, then its entries by subindex. The getters for names, types and
 * lengths take no position, so they have to follow the read they belong to. readDictionary walks
 * everything and throws Failure on the first read that fails, while lookupEntry looks for one
 * index and reports through flags how far it got.
 */
#include "Dictionary.h"

#include "Console.h"
#include "Progress.h"

#include "KytUsrDriver.h"

#include <array>
#include <cstring>

namespace kyt::cli {

namespace {

// The name fields are 41 bytes; the buffer adds room for the terminator.
using NameBuf = std::array<char, 48>;

// The search for the terminator stops at the field's 41 bytes, so a name that fills the field is
// taken whole.
std::string nameOf(const NameBuf &buf)
{
    std::string name(buf.data(), strnlen(buf.data(), 41));
    return name;
}

// Frees the chip's list memory on every way out.
class ListMemory {
public:
    // Allocation and release are tied to one object's lifetime, so the throws in readDictionary
    // and the early returns in lookupEntry all free the memory. Copying is deleted because a
    // second destructor would free it again.
    ListMemory() { KYT_AllocODOEList(); }
    ~ListMemory() { KYT_FreeODOEList(); }
    ListMemory(const ListMemory &) = delete;
    ListMemory &operator=(const ListMemory &) = delete;
};

// u16Count may be used only when this returns true.
bool readList(uint8_t u8Slave, uint16_t &u16Count)
{
    return KYT_ReadODList(u8Slave) == 1 && KYT_GetODEntries(&u16Count) == 1;
}

enum class EntryRead { ok, missing, failed };

// A record may leave subindices out (0x1C32 with 0-9, 11-13 and 32): the
// chip then reports an error for that entry alone, which is a gap to skip,
// while no reply or no completion means the dictionary cannot be read.
EntryRead readEntry(uint16_t u16Position, uint8_t u8Sub, DictEntry &e, std::string &strEntryName)
{
    const int32_t r = KYT_ReadOE(u16Position, u8Sub);
    if (r == -1)
        return EntryRead::missing;
    NameBuf name{};
    // Any result other than 1 or -1 counts as failed. The chain stops at the first getter that
    // fails, so e can be partly filled then. The index, subindex and final name are left to the
    // caller.
    if (r != 1 || KYT_GetOEName(name.data()) != 1 || KYT_GetOEDataType(&e.u16DataType) != 1 ||
        KYT_GetOEBitLength(&e.u16BitLength) != 1 || KYT_GetOEObjAccess(&e.u16Access) != 1)
        return EntryRead::failed;
    strEntryName = nameOf(name);
    return EntryRead::ok;
}

} // namespace

std::vector<DictEntry> readDictionary(uint8_t u8Slave, bool bProgress)
{
    // Declared before the first list call, so it outlives every read below.
    ListMemory memory;
    uint16_t u16Count = 0;
    if (!readList(u8Slave, u16Count))
        throw Failure(format("the object list of slave %u could not be read (no CoE dictionary?)", u8Slave));
    std::vector<DictEntry> entries;
    Progress progress(bProgress ? "dictionary" : "", bProgress ? u16Count : 0);
    for (uint16_t p = 0; p < u16Count; ++p) {
        progress.update(p);
        uint16_t u16Index = 0;
        uint8_t u8MaxSub = 0;
        NameBuf objectName{};
        if (KYT_ReadODDesc(p) != 1 || KYT_GetODIndex(&u16Index, p) != 1 || KYT_GetODMaxSub(&u8MaxSub) != 1 ||
            KYT_GetODName(objectName.data()) != 1)
            throw Failure(format("the description of object list position %u of slave %u could not be read", p,
                                 u8Slave));
        // The counter is wider than u8MaxSub on purpose: with a maximum of 0xFF, an 8-bit counter
        // would wrap to 0 and the loop would not end.
        for (unsigned s = 0; s <= u8MaxSub; ++s) {
            DictEntry e;
            std::string strEntryName;
            const EntryRead read = readEntry(p, static_cast<uint8_t>(s), e, strEntryName);
            if (read == EntryRead::failed)
                throw Failure(format("entry 0x%04X:%02X of slave %u could not be read", u16Index, s, u8Slave));
            // Gaps in records and empty entries are not objects to show.
            if (read == EntryRead::missing || e.u16DataType == 0 || e.u16BitLength == 0)
                continue;
            e.u16Index = u16Index;
            e.u8SubIndex = static_cast<uint8_t>(s);
            // An object with subindex 0 alone takes the object's name. Others combine both, so
            // subindex 1 of an object "Identity" with entry "Vendor ID" becomes "Identity    (1)
            // Vendor ID".
            e.strName = u8MaxSub == 0 ? nameOf(objectName)
                                      : nameOf(objectName) + format("    (%u) ", s) + strEntryName;
            entries.push_back(std::move(e));
        }
    }
    // The loop's last update reports u16Count - 1, so this one brings the progress to its full
    // total.
    progress.update(u16Count);
    return entries;
}

// The flags are set in stages, and each return leaves the later ones false. A caller can thus tell
// an unreadable list from an absent index, and that from an absent subindex.
EntryLookup lookupEntry(uint8_t u8Slave, uint16_t u16Index, uint8_t u8SubIndex)
{
    EntryLookup result;
    ListMemory memory;
    uint16_t u16Count = 0;
    if (!readList(u8Slave, u16Count))
        return result;
    result.bListRead = true;
    for (uint16_t p = 0; p < u16Count; ++p) {
        uint16_t u16Found = 0;
        // A position whose index cannot be fetched is skipped like one that does not match. Only
        // the matching position has its description read.
        if (KYT_GetODIndex(&u16Found, p) != 1 || u16Found != u16Index)
            continue;
        result.bObjectFound = true;
        uint8_t u8MaxSub = 0;
        if (KYT_ReadODDesc(p) != 1 || KYT_GetODMaxSub(&u8MaxSub) != 1 || u8SubIndex > u8MaxSub)
            return result;
        std::string strEntryName;
        // A gap and a failed read look the same to the caller: the object is found, the entry is
        // not.
        if (readEntry(p, u8SubIndex, result.entry, strEntryName) != EntryRead::ok)
            return result;
        // An entry of zero bits counts as not found although its fields are still filled in, so
        // bEntryFound has to be checked before entry is used. The name here is the entry's own,
        // without the object's name in front.
        result.bEntryFound = result.entry.u16BitLength != 0;
        result.entry.u16Index = u16Index;
        result.entry.u8SubIndex = u8SubIndex;
        result.entry.strName = strEntryName;
        return result;
    }
    return result;
}

} // namespace kyt::cli
