#include "kyt/services/Foe.h"

#include "KytPlatform.h"
#include "KytUsrDriver.h"

#include <algorithm>
#include <array>
#include <string>

namespace kyt::services {

namespace {

bool nameFits(std::string_view name)
{
    return !name.empty() && name.size() <= kFoeNameMax && name.find('\0') == std::string_view::npos;
}

FoeResult failed(FoeResult out, TransferStep step, int32_t nResult)
{
    out.end = TransferEnd::Failed;
    out.failedStep = step;
    out.nResult = nResult;
    return out;
}

} // namespace

FoeResult writeFoe(uint8_t u8Slave, std::string_view name, uint32_t u32Password, std::span<const uint8_t> data,
                   const TransferHooks &hooks, uint32_t u32Piece, uint32_t u32GapUs)
{
    FoeResult out;
    const uint32_t u32Step = std::min(u32Piece & ~3u, kFoePieceMax);
    if (!nameFits(name) || data.size() > UINT32_MAX || (u32Step == 0 && !data.empty())) {
        out.end = TransferEnd::Refused;
        return out;
    }
    const auto u32Size = static_cast<uint32_t>(data.size());
    while (out.u32Offset < u32Size) {
        if (hooks.stop()) {
            out.end = TransferEnd::Cancelled;
            return out;
        }
        hooks.report(TransferStep::Write, out.u32Offset, u32Size);
        const uint32_t u32Len = std::min(u32Step, u32Size - out.u32Offset);
        if (u32GapUs > 0)
            UserDelay(u32GapUs);
        // Only a result above 0 staged the piece: no reply is a failure too.
        const int32_t r = KYT_EcatFoEDataWrite(out.u32Offset, u32Len, data.data() + out.u32Offset);
        if (r <= 0)
            return failed(std::move(out), TransferStep::Write, r);
        out.u32Offset += u32Len;
    }
    hooks.report(TransferStep::Write, out.u32Offset, u32Size);
    if (hooks.stop()) {
        out.end = TransferEnd::Cancelled;
        return out;
    }
    hooks.report(TransferStep::Request, 0, 1);
    const std::string strName(name);
    // The slave gets the file's own length, never the padding of a piece.
    const int32_t r = KYT_EcatFoEDownload(u8Slave, strName.c_str(), u32Password, u32Size, 0, kFoeForward);
    if (r <= 0)
        return failed(std::move(out), TransferStep::Request, r);
    hooks.report(TransferStep::Request, 1, 1);
    return out;
}

FoeResult readFoe(uint8_t u8Slave, std::string_view name, uint32_t u32Password, const TransferHooks &hooks,
                  uint32_t u32MaxBytes)
{
    FoeResult out;
    if (!nameFits(name)) {
        out.end = TransferEnd::Refused;
        return out;
    }
    if (hooks.stop()) {
        out.end = TransferEnd::Cancelled;
        return out;
    }
    hooks.report(TransferStep::Request, 0, 1);
    const std::string strName(name);
    uint32_t u32Size = u32MaxBytes;
    const int32_t r = KYT_EcatFoEUpload(u8Slave, strName.c_str(), u32Password, &u32Size, 0, kFoeForward);
    if (r <= 0)
        return failed(std::move(out), TransferStep::Request, r);
    out.u32Size = u32Size;
    if (u32Size > u32MaxBytes) {
        out.bTooLarge = true;
        return failed(std::move(out), TransferStep::Request, 1);
    }
    hooks.report(TransferStep::Request, 1, 1);
    out.data.reserve(u32Size);
    while (out.u32Offset < u32Size) {
        if (hooks.stop()) {
            out.end = TransferEnd::Cancelled;
            return out;
        }
        hooks.report(TransferStep::Read, out.u32Offset, u32Size);
        std::array<uint8_t, kFoePieceMax> piece{};
        const uint32_t u32Want = std::min(kFoePieceMax, u32Size - out.u32Offset);
        uint32_t u32Length = u32Want;
        const int32_t rr = KYT_EcatFoEDataRead(out.u32Offset, &u32Length, piece.data());
        if (rr <= 0 || u32Length == 0 || u32Length > u32Want)
            return failed(std::move(out), TransferStep::Read, rr <= 0 ? rr : 0);
        out.data.insert(out.data.end(), piece.begin(), piece.begin() + u32Length);
        out.u32Offset += u32Length;
    }
    hooks.report(TransferStep::Read, out.u32Offset, u32Size);
    return out;
}

const char *foeResultText(int32_t nResult)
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

} // namespace kyt::services
