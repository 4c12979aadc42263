/*
 * FoeStaging.h - a file staged in the master's FoE buffer before
 * KYT_EcatFoEDownload sends it to a slave. The workbench's board firmware
 * download and `kyt foe write` both stage through here.
 */
#ifndef KYT_FOE_STAGING_H
#define KYT_FOE_STAGING_H

#include <cstdint>
#include <functional>
#include <span>

// The master's staging window takes at most this many bytes per write.
inline constexpr uint32_t kFoeStagePieceMax = 256;

struct FoeStageResult {
    int32_t nResult = 1;    // 1 staged; else the failed write's result (<= 0), or 0 when cancelled
    uint32_t u32Offset = 0; // bytes staged before the failure
    bool bCancelled = false;
};

// Writes data with KYT_EcatFoEDataWrite in pieces of u32Piece bytes (rounded
// down to a multiple of 4, at most kFoeStagePieceMax, so every piece starts
// on a 4-byte boundary), waiting u32GapUs before each. Only a result above
// 0 counts as written: 0 (no reply) ends the staging as a failure too.
// progress (may be empty) gets the bytes staged after each piece and
// returns false to stop.
FoeStageResult StageFoEFile(std::span<const uint8_t> data, uint32_t u32Piece, uint32_t u32GapUs = 0,
                            const std::function<bool(uint32_t u32Staged)> &progress = {});

// What a KYT_* FoE result at or below 0 means, for a message.
const char *FoEResultText(int32_t nResult);

#endif
