#include "kyt/services/Sdo.h"

#include "kyt/services/CoeDictionary.h"

#include "KytUsrDriver.h"

#include <algorithm>

namespace kyt::services {

namespace {

void implyAbort(SdoResult &r, uint8_t u8Slave, uint16_t u16Index, uint8_t u8SubIndex, bool bWrite, std::size_t nBytes)
{
    if (KYT_EcatStateGet(u8Slave, &r.u8State) != 1)
        r.u8State = 0;
    r.u32Abort = SdoLikelyAbort(sdoEntryFacts(u8Slave, u16Index, u8SubIndex), r.u8State, bWrite, nBytes);
}

} // namespace

SdoResult sdoUpload(uint8_t u8Slave, uint16_t u16Index, uint8_t u8SubIndex, const SdoOptions &options)
{
    SdoResult r;
    // The reply may be longer than asked for: the buffer holds any payload.
    r.data.resize(SPI_DATA_SIZE_MAX);
    const uint16_t u16Size = options.u16Size ? options.u16Size : static_cast<uint16_t>(g_u32SpiDataSize);
    const uint32_t u32Timeout = options.u32Timeout ? options.u32Timeout : kSdoReadTimeout;
    if (options.bCompleteAccess) {
        r.nResult = KYT_EcatSdoCAReq(KYT_SDO_READ, u8Slave, u16Index, u8SubIndex, u16Size, u32Timeout, r.data.data());
        if (r.nResult > 0)
            r.nResult = KYT_EcatSdoGet(r.data.data());
    } else {
        r.nResult = KYT_EcatSdoRead(u8Slave, u16Index, u8SubIndex, u16Size, u32Timeout, r.data.data());
    }
    if (r.nResult > 0) {
        r.data.resize(std::min<std::size_t>(static_cast<std::size_t>(r.nResult), SPI_DATA_SIZE_MAX));
        return r;
    }
    r.data.clear();
    if (options.bImplyAbort)
        implyAbort(r, u8Slave, u16Index, u8SubIndex, false, 0);
    return r;
}

SdoResult sdoDownload(uint8_t u8Slave, uint16_t u16Index, uint8_t u8SubIndex, std::span<const uint8_t> data,
                      const SdoOptions &options)
{
    SdoResult r;
    if (data.size() > sdoDownloadMax()) {
        r.bTooLong = true;
        return r;
    }
    // The library takes the data through a pointer to non-const.
    std::vector<uint8_t> copy(data.begin(), data.end());
    const auto u16Size = static_cast<uint16_t>(copy.size());
    const uint32_t u32Timeout = options.u32Timeout ? options.u32Timeout : kSdoWriteTimeout;
    r.nResult = options.bCompleteAccess
                    ? KYT_EcatSdoCAReq(KYT_SDO_WRITE, u8Slave, u16Index, u8SubIndex, u16Size, u32Timeout, copy.data())
                    : KYT_EcatSdoWrite(u8Slave, u16Index, u8SubIndex, u16Size, u32Timeout, copy.data());
    if (r.nResult <= 0 && options.bImplyAbort)
        implyAbort(r, u8Slave, u16Index, u8SubIndex, true, data.size());
    return r;
}

std::size_t sdoDownloadMax() { return g_u32SpiDataSize > 12 ? g_u32SpiDataSize - 12 : 0; }

SdoEntryFacts sdoEntryFacts(uint8_t u8Slave, uint16_t u16Index, uint8_t u8SubIndex)
{
    const EntryLookup lookup = lookupEntry(u8Slave, u16Index, u8SubIndex);
    return SdoEntryFacts{lookup.bListRead, lookup.bObjectFound, lookup.bEntryFound, lookup.entry.u16Access,
                         lookup.entry.u16BitLength};
}

const char *sdoResultText(int32_t nResult)
{
    return nResult == -2 ? "no answer in time" : nResult < 0 ? "refused" : "no reply from the chip";
}

} // namespace kyt::services
