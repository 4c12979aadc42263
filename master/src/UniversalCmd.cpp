// The generic command entry and the header dumps for debugging.
#include "Frames.hpp"
#include "Transaction.hpp"
#include "Messages.hpp"

#include <cstdio>

using namespace kyt::drv;

extern "C" {

// Sends the caller's command code, parameter and four data bytes, and hands back the reply.
// u16Size stays at the 0 set by the Transaction constructor, so no payload length is announced.
// Each of the three header outputs may be null. They are written on a positive result only and
// otherwise keep the caller's values.
int32_t KytUniversalCmd(uint8_t u8Cmd, uint8_t u8Param, uint8_t u8Data0, uint8_t u8Data1, uint8_t u8Data2,
                        uint8_t u8Data3, uint8_t *pu8Return, uint8_t *pu8Status, uint8_t *pu8ErrorStatus,
                        uint16_t *pu16Size, uint8_t *pData)
{
    // Lives to the end of the function, so the RetFrame reads below still happen under the library
    // lock and see this command's reply.
    Transaction t(u8Cmd);
    t.param(u8Param).args(u8Data0, u8Data1, u8Data2, u8Data3);
    // The caller's buffer size is unknown; one payload is the most a reply holds.
    const int32_t r = t.fetch(1000, pu16Size, pData, payloadCapacity());
    if (r > 0) {
        if (pu8Return)
            *pu8Return = RetFrame::ret();
        if (pu8Status)
            *pu8Status = RetFrame::status();
        if (pu8ErrorStatus)
            *pu8ErrorStatus = RetFrame::errorStatus();
    }
    return r;
}

int32_t KYT_ShowCmdField(void)
{
    say("KYT_ShowCmdFeild\n");
    say("u8Idx %d\n", CmdFrame::idx());
    say("u8Cmd %d\n", CmdFrame::cmd());
    say("u8Param 0x%X\n", CmdFrame::param());
    say("u8Data0 0x%X\n", CmdFrame::data(0));
    say("u16Size %d\n", CmdFrame::size());
    say("u16Reserve 0x%X\n", CmdFrame::reserve());
    say("u8Ctrl 0x%X\n", CmdFrame::ctrl());
    return 0;
}

int32_t KYT_ShowReturnField(void)
{
    say("KYT_ShowReturnField\n");
    say("u8Idx %d\n", RetFrame::idx());
    say("u8Cmd %d\n", RetFrame::cmd());
    say("u16Size %d\n", RetFrame::size());
    say("u8CrcErrCnt 0x%X\n", RetFrame::crcErrCnt());
    say("u8WkcErrCnt0x%X\n", RetFrame::wkcErrCnt());
    say("u8EcState 0x%X\n", RetFrame::ecState());
    say("u8ErrorStatus 0x%X\n", RetFrame::errorStatus());
    say("u8Status 0x%X\n", RetFrame::status());
    say("u8Return 0x%X\n", RetFrame::ret());
    say("u8RxFifoCnt %d\n", RetFrame::rxFifoCnt());
    say("u8TxFifoCnt %d\n", RetFrame::txFifoCnt());
    say("u16Size %d\n", RetFrame::size());
    return 0;
}

} // extern "C"
