/*
 * Copies a file piece by piece into the master's FoE buffer, stopping at the first failed write or
 * when the progress callback declines, and turns result codes into message text.
 */
#include "FoeStaging.h"

#include "KytPlatform.h"
#include "KytUsrDriver.h"

#include <algorithm>

FoeStageResult StageFoEFile(std::span<const uint8_t> data, uint32_t u32Piece, uint32_t u32GapUs,
                            const std::function<bool(uint32_t)> &progress)
{
    FoeStageResult result;
    // 10 becomes 8 and 1000 becomes 256; below 4 the step is 0, which would never advance the loop
    // and is therefore refused unless data is empty.
    const uint32_t u32Step = std::min(u32Piece & ~3u, kFoeStagePieceMax);
    const auto u32Size = static_cast<uint32_t>(data.size());
    if (u32Step == 0 && u32Size > 0) {
        result.nResult = -1;
        return result;
    }
    while (result.u32Offset < u32Size) {
        const uint32_t u32Len = std::min(u32Step, u32Size - result.u32Offset);
        if (u32GapUs > 0)
            UserDelay(u32GapUs);
        const int32_t r = KYT_EcatFoEDataWrite(result.u32Offset, u32Len, data.data() + result.u32Offset);
        if (r <= 0) {
            result.nResult = r;
            return result;
        }
        result.u32Offset += u32Len;
        // Asked after the last piece too, so declining there still reports a cancelled staging.
        if (progress && !progress(result.u32Offset)) {
            result.nResult = 0;
            result.bCancelled = true;
            return result;
        }
    }
    return result;
}

const char *FoEResultText(int32_t nResult)
{
    switch (nResult) {
    case 0:
        return "no reply from the chip";
    case -1:
        return "refused by the chip or the slave";
    case -2:
        return "no answer in time";
    default:
        return nResult > 0 ? "success" : "failed";
    }
}
