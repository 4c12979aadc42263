// The chip's RTA block, and the AX99100 bridge lines wired to the chip's
// configuration (line 0) and reset (line 1) pins.
#include "Frames.hpp"
#include "KytPlatform.h"
#include "Transaction.hpp"

#include <cstring>

using namespace kyt::drv;

namespace {

// Sends RTA commands to the chip and passes bridge pin calls on to the platform layer. The RTA
// calls build a frame in a Transaction: rtaCommand covers the plain ones, while rules and buffers
// carry their data in the payload. The AX9 calls build no frame; they hand their arguments to the
// User functions and return those results unchanged.
constexpr std::size_t kRuleSize = 16;
enum RtaGet : uint8_t { kRunFlag = 0, kBuffer = 3 };
constexpr uint8_t kConfigLine = 0;
constexpr uint8_t kResetLine = 1;

// The argument bytes not in use are written as zero, so nothing of an earlier command is sent in
// them.
int32_t rtaCommand(uint8_t cmd, uint8_t param, uint8_t d0 = 0, uint8_t d1 = 0)
{
    Transaction t(cmd);
    t.param(param).args(d0, d1, 0, 0);
    return t.execute(1000);
}

} // namespace

extern "C" {

int32_t KYT_RtaInit(uint8_t u8First, uint8_t u8Second) { return rtaCommand(KYT_CMD_RTA_INIT, 0, u8First, u8Second); }
// The result of the command is dropped here and in KYT_RtaSetEnable.
void KYT_RtaClose(void) { rtaCommand(KYT_CMD_RTA_CLOSE, 0); }
void KYT_RtaSetEnable(uint8_t u8Enable) { rtaCommand(KYT_CMD_RTA_ENABLE, u8Enable); }

int32_t KYT_RtaGetRunFlag(uint8_t *pu8Flag)
{
    Transaction t(KYT_CMD_RTA_GET);
    t.param(kRunFlag).args(0, 0, 0, 0);
    const int32_t r = t.execute(1000);
    // The flag comes in the return byte of the reply, not in its payload. pu8Flag may be null when
    // only the result matters.
    if (r > 0 && pu8Flag)
        *pu8Flag = RetFrame::ret();
    return r;
}

int32_t KYT_RtaSetRule(uint8_t u8Selector, uint8_t u8RuleCount, const void *pRules)
{
    // The byte-wide length carries at most 15 rules (240 bytes).
    const auto length = static_cast<uint8_t>(u8RuleCount * kRuleSize);
    // A null pRules is accepted only when there is nothing to send. Three rules make a length of
    // 48 bytes.
    if (length > 0 && !pRules)
        return -1;
    Transaction t(KYT_CMD_RTA_RULE);
    t.args(u8Selector, u8RuleCount).size(length);
    if (length > 0)
        t.put(pRules, length);
    return t.exchange(100);
}

int32_t KYT_RtaSetBuf(uint8_t u8Selector, uint8_t u8ByteCount, const void *pData)
{
    if (u8ByteCount > 0 && !pData)
        return -1;
    Transaction t(KYT_CMD_RTA_BUF_SET);
    // The count travels twice, as an argument and as the payload size, and both must agree with
    // the bytes copied below.
    t.args(u8Selector, u8ByteCount).size(u8ByteCount);
    if (u8ByteCount > 0)
        t.put(pData, u8ByteCount);
    return t.exchange(100);
}

int32_t KYT_RtaGetBuf(uint8_t u8Selector, uint8_t u8ByteCount, void *pData, uint8_t *pu8Code)
{
    if (u8ByteCount > 0 && !pData)
        return -1;
    Transaction t(KYT_CMD_RTA_GET);
    // The sub-code kBuffer separates this from the run-flag read, which uses the same command.
    t.param(kBuffer).args(u8Selector, u8ByteCount);
    const int32_t r = t.exchange(100);
    // The reply is copied while the Transaction is still open, before another command can
    // overwrite the shared reply frame. pData must hold u8ByteCount bytes; pu8Code is optional.
    if (r == 1) {
        copyReplyField(pData, 0, u8ByteCount);
        if (pu8Code)
            *pu8Code = RetFrame::ret();
    }
    return r;
}

int32_t AX9_SetGpioDir(uint32_t u32Dir) { return UserSetGpioDir(u32Dir); }
int32_t AX9_GetGpioDir(uint32_t *pu32Dir) { return UserGetGpioDir(pu32Dir); }
int32_t AX9_SetGpioVal(uint32_t u32Data) { return UserSetGpioData_u32(u32Data); }
int32_t AX9_GetGpioVal(uint32_t *pu32Data) { return UserGetGpioData_u32(pu32Data); }
// The line number is fixed here, so the caller gives only the level.
int32_t AX9_SetConfigPin(int32_t nLevel) { return UserSetGpioData(kConfigLine, nLevel); }
int32_t AX9_GetConfigPin(int32_t *pnLevel) { return UserGetGpioData(kConfigLine, pnLevel); }
int32_t AX9_SetResetPin(int32_t nLevel) { return UserSetGpioData(kResetLine, nLevel); }

} // extern "C"
