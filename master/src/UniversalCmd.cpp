// The generic command entry and the header dumps for debugging.
#include "Frames.hpp"
#include "Transaction.hpp"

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

// Prints the command header as it stands in the buffer, without an exchange. Of the four data
// bytes it shows just the first.
int32_t KYT_ShowCmdField(void)
{
    std::printf("KYT_ShowCmdFeild\n");
    std::printf("u8Idx %d\n", CmdFrame::idx());
    std::printf("u8Cmd %d\n", CmdFrame::cmd());
    std::printf("u8Param 0x%X\n", CmdFrame::param());
    std::printf("u8Data0 0x%X\n", CmdFrame::data(0));
    std::printf("u16Size %d\n", CmdFrame::size());
    std::printf("u16Reserve 0x%X\n", CmdFrame::reserve());
    std::printf("u8Ctrl 0x%X\n", CmdFrame::ctrl());
    return 0;
}

// Prints the reply header as the return buffer holds it, without asking the chip for a new one.
int32_t KYT_ShowReturnField(void)
{
    std::printf("KYT_ShowReturnField\n");
    std::printf("u8Idx %d\n", RetFrame::idx());
    std::printf("u8Cmd %d\n", RetFrame::cmd());
    std::printf("u16Size %d\n", RetFrame::size());
    std::printf("u8CrcErrCnt 0x%X\n", RetFrame::crcErrCnt());
    std::printf("u8WkcErrCnt0x%X\n", RetFrame::wkcErrCnt());
    std::printf("u8EcState 0x%X\n", RetFrame::ecState());
    std::printf("u8ErrorStatus 0x%X\n", RetFrame::errorStatus());
    std::printf("u8Status 0x%X\n", RetFrame::status());
    std::printf("u8Return 0x%X\n", RetFrame::ret());
    std::printf("u8RxFifoCnt %d\n", RetFrame::rxFifoCnt());
    std::printf("u8TxFifoCnt %d\n", RetFrame::txFifoCnt());
    std::printf("u16Size %d\n", RetFrame::size());
    return 0;
}

} // extern "C"
