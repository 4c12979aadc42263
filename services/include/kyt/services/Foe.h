// Files of a slave over FoE. The chip carries out the transfer with the
// slave through its file buffer; the host stages a file into that buffer
// in pieces of at most 256 bytes before a write and reads it out in such
// pieces after a read. The chip has one buffer: one transfer at a time.
#pragma once

#include "kyt/services/Transfer.h"

#include <cstdint>
#include <span>
#include <string_view>
#include <vector>

namespace kyt::services {

// The chip's buffer takes at most this many bytes per data write or read.
inline constexpr uint32_t kFoePieceMax = 256;
// A name and its zero fill the request's 256-byte name area.
inline constexpr std::size_t kFoeNameMax = 255;
// Handed on with each request, as the workbench does; the chip's to use.
inline constexpr uint32_t kFoeForward = 10000000;
// The largest file a read takes unless the caller says otherwise.
inline constexpr uint32_t kFoeReadMaxBytes = 1u << 24;

struct FoeResult {
    TransferEnd end = TransferEnd::Done;
    // Failed: the step and the failed call's result (0 or below); a read
    // whose reported size exceeds the caller's limit fails in the Request
    // step with result 1 and bTooLarge.
    TransferStep failedStep = TransferStep::Write;
    int32_t nResult = 1;
    bool bTooLarge = false;
    // Bytes staged (write) or fetched (read) before the end.
    uint32_t u32Offset = 0;
    // Read: the size the slave reported, and the file.
    uint32_t u32Size = 0;
    std::vector<uint8_t> data;
};

// Stages data in pieces of u32Piece bytes (rounded down to a multiple of 4,
// at most kFoePieceMax, so each piece starts on a 4-byte boundary), waiting
// u32GapUs before each, then asks the chip to write it to the slave as
// `name` with the file's own length. Progress counts bytes staged
// (TransferStep::Write), then the request (TransferStep::Request, 0 of 1
// and 1 of 1). A name that is empty, longer than kFoeNameMax or holds a
// zero, and a piece below 4 bytes for a non-empty file, are Refused.
FoeResult writeFoe(uint8_t u8Slave, std::string_view name, uint32_t u32Password, std::span<const uint8_t> data,
                   const TransferHooks &hooks = {}, uint32_t u32Piece = kFoePieceMax, uint32_t u32GapUs = 0);

// Asks the chip to read `name` from the slave into its buffer, then fetches
// it in pieces of kFoePieceMax bytes. Progress: the request, then bytes
// fetched (TransferStep::Read). A fetch that returns nothing, or more than
// was asked, fails. Names as for writeFoe.
FoeResult readFoe(uint8_t u8Slave, std::string_view name, uint32_t u32Password, const TransferHooks &hooks = {},
                  uint32_t u32MaxBytes = kFoeReadMaxBytes);

// What an FoE result at or below 0 means, for a message ("no reply from
// the chip", "refused by the chip or the slave", "no answer in time").
const char *foeResultText(int32_t nResult);

} // namespace kyt::services
