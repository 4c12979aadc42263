// A slave's CoE object dictionary, read through the chip's list memory: the
// whole dictionary with progress and cancel, or what it says about single
// entries. The chip has one list memory; the caller keeps other threads'
// list and field commands out until a call returns (each call frees the
// list memory on every way out).
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <utility>
#include <vector>

namespace kyt::services {

struct CoeEntry {
    uint8_t u8SubIndex = 0;
    std::string strName; // 8-bit text as the slave sends it
    uint16_t u16DataType = 0;
    uint16_t u16BitLength = 0;
    uint16_t u16Access = 0; // CoE access bits: read PREOP/SAFEOP/OP 0..2, write 3..5
    // An entry with a data type and a bit length; gaps and empty entries
    // are not shown in lists.
    bool listed() const { return u16DataType != 0 && u16BitLength != 0; }
};

struct CoeObject {
    uint16_t u16Index = 0;
    std::string strName;
    uint8_t u8ObjectCode = 0;  // 7 VAR, 8 ARRAY, 9 RECORD (read with bObjectDetails)
    uint16_t u16DataType = 0;  // (read with bObjectDetails)
    uint8_t u8MaxSub = 0;
    std::vector<CoeEntry> entries; // the subindices the slave describes, in order
};

// An entry's name in a list: the object's name for a single-entry object,
// else "object    (s) entry".
std::string listName(const CoeObject &object, const CoeEntry &entry);

// Read, then write, in PREOP, SAFEOP and OP: six characters ("RWR_R_"),
// "_" for a clear bit.
std::string accessText(uint16_t u16Access);

struct DictionaryHooks {
    // Objects done of the list's total: (0, total) once the list is read,
    // then after each object.
    std::function<void(int nDone, int nTotal)> progress = {};
    // Polled before each object; true stops the fetch there.
    std::function<bool()> cancelled = {};
    // Each object as it is read, with its entries; when set, the result
    // keeps no objects of its own.
    std::function<void(CoeObject &&object)> object = {};
};

enum class DictionaryEnd {
    Done,
    Cancelled,
    Failed // a library call failed; the objects before it are kept
};

struct DictionaryResult {
    DictionaryEnd end = DictionaryEnd::Done;
    int nObjects = 0; // list positions the chip reported
    int nDone = 0;    // positions read
    std::vector<CoeObject> objects;
    // Failed: where and with what result. An entry's failure is one that is
    // not a gap (the chip refuses a subindex a record leaves out: skipped).
    enum class Step { List, Object, Entry } failedStep = Step::List;
    uint16_t u16FailedIndex = 0; // Object: the list position; Entry: the object's index
    uint8_t u8FailedSub = 0;
    int32_t nResult = 1;
};

// The dictionary of slave u8Slave in list order. bObjectDetails also reads
// each object's code and data type (two more field reads per object).
DictionaryResult readDictionary(uint8_t u8Slave, const DictionaryHooks &hooks = {}, bool bObjectDetails = false);

// Why a fetch failed, as a message: "the object list of slave 0 could not
// be read (no CoE dictionary, or the slave is not in PREOP or above)".
std::string dictionaryFailureText(uint8_t u8Slave, const DictionaryResult &result);

// What the dictionary says about one object entry.
struct EntryLookup {
    bool bListRead = false;    // the object list could be read at all
    bool bObjectFound = false; // the index is in the list
    bool bEntryFound = false;  // ... and the slave describes the subindex with a bit length
    CoeObject object;          // name and highest subindex, without entries
    CoeEntry entry;
};
EntryLookup lookupEntry(uint8_t u8Slave, uint16_t u16Index, uint8_t u8SubIndex);

// Names and data types of entries (process data by name): the object's name
// for a single-entry object, the entry's name otherwise; empty for an entry
// the dictionary lacks. One object list read for all.
struct EntryName {
    std::string strName;
    uint16_t u16DataType = 0;
};
std::vector<EntryName> entryNames(uint8_t u8Slave, const std::vector<std::pair<uint16_t, uint8_t>> &entries);

} // namespace kyt::services
