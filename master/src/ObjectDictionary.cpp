// Object dictionary browsing: the chip fetches lists and descriptions into
// its list memory, the host reads single fields out of it.
#include "Frames.hpp"
#include "Transaction.hpp"

#include <cstring>

using namespace kyt::drv;

namespace {

// Commands the chip to load object dictionary data into its list memory, then reads single fields
// of that memory by byte offset. listCommand issues the allocate, free and fetch operations, while
// readField and readValue copy fields out of the object or the entry area. A getter returns what
// the last fetch left there, so the list must be read before its indexes, and a description or
// entry before its fields.
enum ListOp : uint8_t { kAlloc = 3, kFree = 4, kReadList = 5, kReadDesc = 6, kReadEntry = 7 };
enum Area : uint8_t { kObjects = 0, kEntries = 1 };

constexpr int32_t kFetchSlow = 3000000;
constexpr int32_t kFetch = 1000000;
constexpr uint16_t kNameLength = 41;
// Position 1021 gives offset 4 + 2 * 1021 = 2046 (0x7FE), the last two-byte slot that ends at
// 0x800.
constexpr uint32_t kLastListPosition = 1021; // the index table ends at 0x800

int32_t listCommand(uint8_t op, int32_t n, const uint8_t *args)
{
    Transaction t(KYT_CMD_OD_LIST);
    t.param(op);
    if (args)
        t.args(args[0], args[1], args[2], args[3]);
    return t.execute(n);
}

int32_t readField(uint8_t area, uint16_t offset, uint8_t length, void *out)
{
    if (!out)
        return -1;
    Transaction t(KYT_CMD_OD_FIELD);
    // The offset travels low byte first: 0x804 goes out as 0x04, 0x08.
    t.param(area).args(offset & 0xFFu, offset >> 8, length, 0);
    const int32_t r = t.exchange(1000);
    // The output is written only on a result of exactly 1; after another result the caller's
    // buffer keeps its old content.
    if (r == 1)
        copyReplyField(out, 0, length);
    return r;
}

template <typename T> int32_t readValue(uint8_t area, uint16_t offset, T *out)
{
    // The local buffer keeps readField's null check from firing, so a null out still runs the
    // exchange and returns its result without the value.
    uint8_t bytes[sizeof(T)] = {};
    const int32_t r = readField(area, offset, sizeof(T), bytes);
    if (r == 1 && out) {
        // Types wider than one byte all go through the 16-bit load, so T must be an 8-bit or
        // 16-bit integer.
        if constexpr (sizeof(T) == 1)
            *out = bytes[0];
        else
            *out = loadLe16(bytes);
    }
    return r;
}

} // namespace

extern "C" {

int32_t KYT_AllocODOEList(void) { return listCommand(kAlloc, kFetch, nullptr); }
int32_t KYT_FreeODOEList(void) { return listCommand(kFree, kFetch, nullptr); }

int32_t KYT_ReadODList(uint8_t u8Slave)
{
    // The slave number is sent plus one: slave 0 goes out as 1.
    const uint8_t args[4] = {0, 0, 0, static_cast<uint8_t>(u8Slave + 1)};
    return listCommand(kReadList, kFetchSlow, args);
}

int32_t KYT_ReadODDesc(uint16_t u16Position)
{
    const uint8_t args[4] = {static_cast<uint8_t>(u16Position), static_cast<uint8_t>(u16Position >> 8), 0, 0};
    return listCommand(kReadDesc, kFetch, args);
}

int32_t KYT_ReadOE(uint16_t u16Position, uint8_t u8SubIndex)
{
    const uint8_t args[4] = {static_cast<uint8_t>(u16Position), static_cast<uint8_t>(u16Position >> 8), u8SubIndex,
                             0};
    return listCommand(kReadEntry, kFetchSlow, args);
}

int32_t KYT_GetODEntries(uint16_t *pu16Count) { return readValue(kObjects, 2, pu16Count); }

int32_t KYT_GetODIndex(uint16_t *pu16Index, uint16_t u16Position)
{
    // Beyond the table the offset would land in the description record.
    if (u16Position > kLastListPosition)
        return -1;
    // The sum is formed in 32 bits and fits 16 after the check above; position 3 reads offset 10.
    return readValue(kObjects, static_cast<uint16_t>(4 + 2 * uint32_t{u16Position}), pu16Index);
}

int32_t KYT_GetODDatatype(uint16_t *pu16Type) { return readValue(kObjects, 0x804, pu16Type); }
int32_t KYT_GetODObjcode(uint8_t *pu8Code) { return readValue(kObjects, 0x806, pu8Code); }
int32_t KYT_GetODMaxSub(uint8_t *pu8MaxSub) { return readValue(kObjects, 0x807, pu8MaxSub); }
// pName must have room for the 41 bytes requested here.
int32_t KYT_GetODName(char *pName) { return readField(kObjects, 0x808, kNameLength, pName); }

int32_t KYT_GetOEValueInfo(uint8_t *pu8Info) { return readValue(kEntries, 2, pu8Info); }
int32_t KYT_GetOEDataType(uint16_t *pu16Type) { return readValue(kEntries, 4, pu16Type); }
int32_t KYT_GetOEBitLength(uint16_t *pu16Bits) { return readValue(kEntries, 6, pu16Bits); }
int32_t KYT_GetOEObjAccess(uint16_t *pu16Access) { return readValue(kEntries, 8, pu16Access); }
int32_t KYT_GetOEName(char *pName) { return readField(kEntries, 10, kNameLength, pName); }

} // extern "C"
