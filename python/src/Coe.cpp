// CoE: SDO upload and download, and the object dictionary read through
// the chip's list memory.
#include "Link.hpp"
#include "Services.hpp"

#include "KytUsrDriver.h"
#include "SdoRefusal.h"

#include <cstdio>
#include <cstring>
#include <map>

namespace kyt::python {

namespace {

// Transfers object dictionary values and descriptions between one slave and the caller. Each
// public call takes callLock() and then checks requireOpen(), because a request and the fetch of
// its result are separate driver calls that share the chip's state. The SDO transfers hand the
// driver's result code back, while dictionary() turns an unreadable object into a Failure.
// Dictionary reads hold a ListMemory, load the object list, then go from a list position to the
// object's description and on to its entries. The chip addresses descriptions by position, so
// lookups by index go through objectPositions() first.
constexpr uint32_t kReadTimeout = 100000000; // the chip's units, as the SDO dialog passes them
constexpr uint32_t kWriteTimeout = 2000000000;
constexpr std::size_t kNameBytes = 41;

using NameBuf = std::array<char, kNameBytes + 7>;

// The strnlen bound ends a name after 41 bytes even when the chip sends no zero byte.
std::string nameOf(const NameBuf &buf) { return std::string(buf.data(), strnlen(buf.data(), kNameBytes)); }

// Frees the chip's list memory on every way out.
class ListMemory {
public:
    ListMemory() { KYT_AllocODOEList(); }
    ~ListMemory() { KYT_FreeODOEList(); }
    // A copy would free the same list a second time, so the guard stays with the scope that made
    // it.
    ListMemory(const ListMemory &) = delete;
    ListMemory &operator=(const ListMemory &) = delete;
};

// List position of every object index; nothing when the slave has no
// readable dictionary.
std::optional<std::map<uint16_t, uint16_t>> objectPositions(uint8_t u8Slave)
{
    uint16_t u16Count = 0;
    if (KYT_ReadODList(u8Slave) != 1 || KYT_GetODEntries(&u16Count) != 1)
        return std::nullopt;
    std::map<uint16_t, uint16_t> positions;
    for (uint16_t p = 0; p < u16Count; ++p) {
        uint16_t u16Index = 0;
        // A position whose index cannot be read is skipped, and the object then counts as absent.
        // If an index occurs twice, emplace keeps the first position.
        if (KYT_GetODIndex(&u16Index, p) == 1)
            positions.emplace(u16Index, p);
    }
    return positions;
}

enum class EntryRead { ok, missing, failed };

// A record may leave subindices out; the chip then reports an error for
// that entry alone, a gap rather than a failure.
EntryRead readEntry(uint16_t u16Position, uint8_t u8Sub, EntryInfo &e)
{
    // KYT_ReadOE has to come first: the getters below take no position and pick fields from the
    // entry it loaded.
    const int32_t r = KYT_ReadOE(u16Position, u8Sub);
    if (r == -1)
        return EntryRead::missing;
    NameBuf name{};
    if (r != 1 || KYT_GetOEName(name.data()) != 1 || KYT_GetOEDataType(&e.u16DataType) != 1 ||
        KYT_GetOEBitLength(&e.u16BitLength) != 1 || KYT_GetOEObjAccess(&e.u16Access) != 1)
        return EntryRead::failed;
    // Set only once every getter has succeeded. After a failure the numeric fields may be partly
    // filled, so callers use e only on EntryRead::ok.
    e.u8SubIndex = u8Sub;
    e.strName = nameOf(name);
    return EntryRead::ok;
}

// Loads the description at a list position, then collects its fields. The && chain stops at the
// first failure and may leave o partly filled, so a false result means o is not to be used.
bool readObject(uint16_t u16Position, ObjectInfo &o)
{
    NameBuf name{};
    if (KYT_ReadODDesc(u16Position) != 1 || KYT_GetODIndex(&o.u16Index, u16Position) != 1 ||
        KYT_GetODMaxSub(&o.u8MaxSub) != 1 || KYT_GetODName(name.data()) != 1 ||
        KYT_GetODObjcode(&o.u8ObjectCode) != 1 || KYT_GetODDatatype(&o.u16DataType) != 1)
        return false;
    o.strName = nameOf(name);
    return true;
}

std::string hex4(uint16_t u16)
{
    // "0x1018" takes six characters and the closing zero, which fits the eight bytes.
    std::array<char, 8> text{};
    std::snprintf(text.data(), text.size(), "0x%04X", u16);
    return text.data();
}

} // namespace

// Returns the driver's code with the data: a positive code is the byte count, zero or below comes
// with empty data. A refused read is thus a result for the caller to interpret, not an exception;
// only a closed device throws here.
std::pair<int32_t, Bytes> sdoRead(uint8_t u8Slave, uint16_t u16Index, uint8_t u8SubIndex, bool bCompleteAccess)
{
    std::lock_guard lock(callLock());
    requireOpen();
    Bytes buf(SPI_DATA_SIZE_MAX);
    // The whole payload is asked for: the slave answers with the object's own length.
    const auto u16Size = static_cast<uint16_t>(g_u32SpiDataSize);
    int32_t r = 0;
    if (bCompleteAccess) {
        // Complete access takes two steps. The request's positive result only says that data can
        // be fetched, and the length then comes from KYT_EcatSdoGet.
        r = KYT_EcatSdoCAReq(KYT_SDO_READ, u8Slave, u16Index, u8SubIndex, u16Size, kReadTimeout, buf.data());
        if (r > 0)
            r = KYT_EcatSdoGet(buf.data());
    } else {
        r = KYT_EcatSdoRead(u8Slave, u16Index, u8SubIndex, u16Size, kReadTimeout, buf.data());
    }
    if (r <= 0)
        return {r, {}};
    buf.resize(static_cast<std::size_t>(r));
    return {r, buf};
}

int32_t sdoWrite(uint8_t u8Slave, uint16_t u16Index, uint8_t u8SubIndex, const Bytes &data, bool bCompleteAccess)
{
    std::lock_guard lock(callLock());
    requireOpen();
    // Twelve bytes of the payload are kept back from the data. With a payload size of 1000, 988
    // bytes pass and 989 are refused before anything is sent.
    if (data.size() + 12 > g_u32SpiDataSize)
        throw Failure("Error", std::to_string(data.size()) + " bytes do not fit one SDO request (at most " +
                                   std::to_string(g_u32SpiDataSize - 12) + ")");
    // The driver gets a buffer of its own, so the caller's const data stays out of its reach.
    Bytes copy = data;
    const auto u16Size = static_cast<uint16_t>(copy.size());
    return bCompleteAccess
               ? KYT_EcatSdoCAReq(KYT_SDO_WRITE, u8Slave, u16Index, u8SubIndex, u16Size, kWriteTimeout, copy.data())
               : KYT_EcatSdoWrite(u8Slave, u16Index, u8SubIndex, u16Size, kWriteTimeout, copy.data());
}

// Works out a probable abort code after the fact: it looks the entry up in the slave's dictionary,
// reads the AL state and lets SdoLikelyAbort weigh both against the direction and size of the
// transfer. The failed transfer itself is not repeated.
uint32_t sdoLikelyAbort(uint8_t u8Slave, uint16_t u16Index, uint8_t u8SubIndex, bool bWrite, std::size_t nBytes)
{
    std::lock_guard lock(callLock());
    requireOpen();
    uint8_t u8State = 0;
    KYT_EcatStateGet(u8Slave, &u8State);
    SdoEntryFacts facts;
    {
        ListMemory memory;
        const auto positions = objectPositions(u8Slave);
        facts.bListRead = positions.has_value();
        if (positions) {
            const auto it = positions->find(u16Index);
            facts.bObjectFound = it != positions->end();
            ObjectInfo o;
            EntryInfo e;
            // The order matters: the subindex is compared with the object's maximum before the
            // chip is asked for the entry. An entry of zero bits counts as not found.
            if (facts.bObjectFound && readObject(it->second, o) && u8SubIndex <= o.u8MaxSub &&
                readEntry(it->second, u8SubIndex, e) == EntryRead::ok && e.u16BitLength != 0) {
                facts.bEntryFound = true;
                facts.u16Access = e.u16Access;
                facts.u16BitLength = e.u16BitLength;
            }
        }
    }
    return SdoLikelyAbort(facts, u8State, bWrite, nBytes);
}

std::vector<ObjectInfo> dictionary(uint8_t u8Slave)
{
    std::lock_guard lock(callLock());
    requireOpen();
    ListMemory memory;
    uint16_t u16Count = 0;
    if (KYT_ReadODList(u8Slave) != 1 || KYT_GetODEntries(&u16Count) != 1)
        throw Failure("Error", "the object list of slave " + std::to_string(u8Slave) +
                                   " could not be read (no CoE dictionary, or the slave is not in PREOP or above)");
    std::vector<ObjectInfo> objects;
    for (uint16_t p = 0; p < u16Count; ++p) {
        ObjectInfo o;
        if (!readObject(p, o))
            throw Failure("Error", "the description of object list position " + std::to_string(p) + " of slave " +
                                       std::to_string(u8Slave) + " could not be read");
        // The counter is wider than the subindex on purpose. With a maximum of 255 a uint8_t would
        // wrap to 0 and the loop would never end.
        for (unsigned s = 0; s <= o.u8MaxSub; ++s) {
            EntryInfo e;
            const EntryRead read = readEntry(p, static_cast<uint8_t>(s), e);
            if (read == EntryRead::failed)
                throw Failure("Error", "entry " + hex4(o.u16Index) + ":" + std::to_string(s) + " of slave " +
                                           std::to_string(u8Slave) + " could not be read");
            // Missing entries are left out, so a place in the list does not equal the subindex;
            // u8SubIndex carries it.
            if (read == EntryRead::ok)
                o.entries.push_back(std::move(e));
        }
        objects.push_back(std::move(o));
    }
    return objects;
}

// The result has one element per requested entry, in the same order. Whatever cannot be resolved
// keeps its default element, so one unreadable entry does not cost the caller the rest.
std::vector<EntryName> entryNames(uint8_t u8Slave, const std::vector<std::pair<uint16_t, uint8_t>> &entries)
{
    std::lock_guard lock(callLock());
    requireOpen();
    std::vector<EntryName> names(entries.size());
    ListMemory memory;
    const auto positions = objectPositions(u8Slave);
    if (!positions)
        return names;
    // Entries of one object follow each other in a mapping: its description is read once.
    ObjectInfo o;
    bool bObjectRead = false;
    for (std::size_t k = 0; k < entries.size(); ++k) {
        const auto [u16Index, u8Sub] = entries[k];
        const auto it = positions->find(u16Index);
        if (it == positions->end())
            continue;
        // For 0x1A00:1, 0x1A00:2, 0x1A01:1 the description is read twice, not three times. After a
        // failed read bObjectRead is false, so the next entry of that object tries again.
        if (!bObjectRead || o.u16Index != u16Index) {
            NameBuf name{};
            bObjectRead = KYT_ReadODDesc(it->second) == 1 && KYT_GetODMaxSub(&o.u8MaxSub) == 1 &&
                          KYT_GetODName(name.data()) == 1;
            o.u16Index = u16Index;
            o.strName = nameOf(name);
        }
        EntryInfo e;
        if (!bObjectRead || u8Sub > o.u8MaxSub || readEntry(it->second, u8Sub, e) != EntryRead::ok)
            continue;
        // An object whose highest subindex is 0 has a single value, so the object's own name is
        // the one that describes it.
        names[k].strName = o.u8MaxSub == 0 ? o.strName : e.strName;
        names[k].u16DataType = e.u16DataType;
    }
    return names;
}

} // namespace kyt::python
