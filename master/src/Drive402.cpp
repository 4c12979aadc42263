// The chip's own CiA 402 state machine service, per slave.
#include "Frames.hpp"
#include "Transaction.hpp"
#include "Messages.hpp"

#include <cstdio>

using namespace kyt::drv;

namespace {

// Sends enable, configuration and state commands for one slave, each as its own transaction.
// Enabling and disabling share one helper and differ only in the tag byte. The state check chains
// a set and a get, then compares the masked answer with the request.
constexpr uint8_t kEnableTag = 0x90;
// Confirms an enable or disable request; the chip ignores the command
// without it.
constexpr uint8_t kDrv402Confirm = 0xA5;
constexpr uint8_t kStateMask = 0x6F;

int32_t enableCommand(uint8_t slave, uint8_t tag, uint8_t value)
{
    Transaction t(KYT_CMD_DRV402_ENABLE);
    // The third argument is the slave number plus one: slave 0 sends 1, and 255 wraps to 0.
    t.param(slave).args(tag, kDrv402Confirm, static_cast<uint8_t>(slave + 1), value);
    return t.exchange(1000);
}

} // namespace

extern "C" {

int32_t KYT_Drv402SM_Enable(uint8_t u8Slave, uint8_t u8Value) { return enableCommand(u8Slave, kEnableTag, u8Value); }

int32_t KYT_Drv402SM_Disable(uint8_t u8Slave, uint8_t u8Value) { return enableCommand(u8Slave, 0, u8Value); }

int32_t KYT_Drv402SM_AdvConfig(uint8_t u8Slave, uint8_t u8Second, uint8_t u8Third, uint8_t u8Fourth)
{
    Transaction t(KYT_CMD_DRV402_CONFIG);
    // The wire order differs from the parameter order: u8Second goes last, after the tag.
    t.param(u8Slave).args(u8Third, u8Fourth, kEnableTag, u8Second);
    return t.exchange(1000);
}

int32_t KYT_Drv402SM_StateSet(uint8_t u8Slave, uint8_t u8State)
{
    Transaction t(KYT_CMD_DRV402_STATE_SET);
    t.param(u8Slave).args(u8State);
    return t.exchange(1000);
}

int32_t KYT_Drv402SM_StateGet(uint8_t u8Slave, uint8_t *pu8State)
{
    Transaction t(KYT_CMD_DRV402_STATE_GET);
    t.param(u8Slave);
    const int32_t r = t.exchange(1000);
    if (r == 1 && pu8State)
        *pu8State = RetFrame::ret();
    return r;
}

int32_t KYT_Drv402SM_StateCheck(uint8_t u8Slave, uint8_t u8State)
{
    const int32_t r = KYT_Drv402SM_StateSet(u8Slave, u8State);
    if (r < 0)
        return r;
    uint8_t state = 0;
    if (KYT_Drv402SM_StateGet(u8Slave, &state) == 1 && (state & kStateMask) == u8State)
        return 1;
    say("(%d) 0x%X 0x%X\r\n", u8Slave, state, u8State);
    return 0;
}

} // extern "C"
