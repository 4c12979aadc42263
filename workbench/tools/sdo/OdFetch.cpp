#include "OdFetch.h"

#include "KytUsrDriver.h"

#include <array>
#include <cstring>

namespace {

// Names are 41 bytes from the chip; the rest of the buffer keeps them
// terminated.
using NameBuf = std::array<char, 128>;

QString NameOf(const NameBuf &buf)
{
    return QString::fromLatin1(buf.data(), static_cast<qsizetype>(strnlen(buf.data(), buf.size())));
}

} // namespace

OdFetchResult FetchObjectDictionary(uint8_t u8Slv, const OdFetchSink &sink)
{
    OdFetchResult result;
    KYT_AllocODOEList();
    KYT_ReadODList(u8Slv);
    uint16_t u16Count = 0;
    KYT_GetODEntries(&u16Count);
    result.nObjects = u16Count;
    if (sink.progress)
        sink.progress(0, u16Count);

    for (uint16_t p = 0; p < u16Count; ++p) {
        if (sink.cancelled && sink.cancelled()) {
            result.bCancelled = true;
            break;
        }
        KYT_ReadODDesc(p);
        uint16_t u16Index = 0;
        uint8_t u8MaxSub = 0;
        NameBuf objName{};
        KYT_GetODIndex(&u16Index, p);
        KYT_GetODMaxSub(&u8MaxSub);
        KYT_GetODName(objName.data());
        const QString strObjName = NameOf(objName);

        for (int s = 0; s <= u8MaxSub; ++s) {
            const auto u8Sub = static_cast<uint8_t>(s);
            ObjDictRow row;
            NameBuf entryName{};
            // A subindex the record leaves out fails alone; the getters
            // would repeat the previous entry, so it is skipped.
            if (KYT_ReadOE(p, u8Sub) <= 0)
                continue;
            KYT_GetOEName(entryName.data());
            KYT_GetOEDataType(&row.u16DataType);
            KYT_GetOEBitLength(&row.u16BitLength);
            KYT_GetOEObjAccess(&row.u16ObjAccess);
            // Gaps in records and empty entries are not listed.
            if (row.u16DataType == 0 || row.u16BitLength == 0)
                continue;
            row.u16Index = u16Index;
            row.u8SubIdx = u8Sub;
            row.strName = u8MaxSub == 0 ? strObjName
                                        : strObjName + QString::asprintf("    (%d) ", s) + NameOf(entryName);
            ++result.nRows;
            if (sink.row)
                sink.row(row);
        }
        result.nDone = p + 1;
        if (sink.progress)
            sink.progress(result.nDone, u16Count);
    }
    KYT_FreeODOEList();
    return result;
}
