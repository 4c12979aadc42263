// SDO upload and download, single entries or complete access, with the
// abort code the slave's dictionary implies when it refuses (the chip does
// not pass the slave's own code on). An upload is two transactions (the
// request, then the fetch of its result): the caller keeps other threads'
// SDO requests out until a call returns.
#pragma once

#include "kyt/services/SdoRefusal.h"

#include <cstddef>
#include <cstdint>
#include <span>
#include <vector>

namespace kyt::services {

// The chip's units, as the workbench passes them.
inline constexpr uint32_t kSdoReadTimeout = 100000000;
inline constexpr uint32_t kSdoWriteTimeout = 2000000000;

struct SdoOptions {
    bool bCompleteAccess = false;
    // Upload: the bytes asked for; 0 asks for a whole payload, and the
    // slave answers with the object's own length.
    uint16_t u16Size = 0;
    // 0: kSdoReadTimeout for uploads, kSdoWriteTimeout for downloads.
    uint32_t u32Timeout = 0;
    // On a failure, read the slave's state and dictionary for the implied
    // abort code. A caller that knows the dictionary already (the SDO
    // dialog's store) asks SdoLikelyAbort itself.
    bool bImplyAbort = true;
};

struct SdoResult {
    // The library's: above 0 done (an upload's byte count), 0 no reply from
    // the chip, -1 refused, -2 no answer in time.
    int32_t nResult = 0;
    std::vector<uint8_t> data; // upload: the bytes the slave sent
    // Failed, with bImplyAbort: the implied abort code (0 when the
    // dictionary names no reason) and the slave's AL state (0 unknown).
    uint32_t u32Abort = 0;
    uint8_t u8State = 0;
    bool bTooLong = false; // download: the data do not fit one request, nothing was sent
    bool ok() const { return nResult > 0; }
};

SdoResult sdoUpload(uint8_t u8Slave, uint16_t u16Index, uint8_t u8SubIndex, const SdoOptions &options = {});
SdoResult sdoDownload(uint8_t u8Slave, uint16_t u16Index, uint8_t u8SubIndex, std::span<const uint8_t> data,
                      const SdoOptions &options = {});

// The most bytes a download carries at the library's data size.
std::size_t sdoDownloadMax();

// What the dictionary says about an entry, read from the slave.
SdoEntryFacts sdoEntryFacts(uint8_t u8Slave, uint16_t u16Index, uint8_t u8SubIndex);

// "no reply from the chip", "refused", "no answer in time" for a result at
// or below 0.
const char *sdoResultText(int32_t nResult);

} // namespace kyt::services
