// The exported C API: device type, dispatch by type, delay and bridge GPIO.
#include "KytPlatform.h"
#include "Registry.hpp"
#include "Trace.hpp"

using namespace kyt::platform;

namespace {

// Read afresh on each call, so changing it while a link is open sends the next exchange or close
// to the other link, and the first stays open until its type is selected again.
int32_t s_devType = ZQ_DEV_PCIE;

Link &linkInForce()
{
    if (s_devType == ZQ_DEV_USB)
        return usbLink();
    return pcieLink();
}

// The modulo keeps the shift below the word's 32 bits, since a larger shift would be undefined:
// pin 35 gives 35 % 32 = 3, mask 0x8.
constexpr uint32_t pinBit(uint8_t pin) { return 1u << (pin % 32u); }

} // namespace

extern "C" {

int32_t ZQ_SetDevType(int32_t type)
{
    if (type != ZQ_DEV_USB && type != ZQ_DEV_PCIE)
        return -1;
    s_devType = type;
    return 1;
}

int32_t ZQ_GetDevType(void) { return s_devType; }

int32_t UserSys_Init(uint32_t u32SpiClockHz) { return linkInForce().open(u32SpiClockHz); }

void UserSys_Close(void) { linkInForce().close(); }

int32_t UserSpiDataExchange(const uint8_t *pTx, uint8_t *pRx, uint32_t u32Length)
{
    const trace::Bridge bridge = s_devType == ZQ_DEV_USB ? trace::Bridge::usb : trace::Bridge::pcie;
    const int32_t result = linkInForce().exchange(pTx, pRx, u32Length);
    // Traced after the transfer, so that the result and the received bytes are there to record.
    trace::exchange(bridge, pTx, pRx, u32Length, result);
    return result;
}

int32_t UsbSpiDataWrite(const uint8_t *pTx, uint8_t * /*pRx*/, uint32_t u32Length)
{
    // Goes to the USB link directly instead of through linkInForce, so the stored device type
    // plays no part.
    const int32_t result = usbLink().writeOnly(pTx, u32Length);
    trace::writeOnly(pTx, u32Length, result);
    return result;
}

// A delay of 0 returns without touching the clock; 2500 sleeps 2500 / 1000 = 2 ms and drops the
// remaining 500 us.
int32_t UserDelay(uint32_t u32Us)
{
    if (u32Us == 0)
        return 1;
    // The system sleep cannot wait less than a millisecond, so short pauses
    // (the 150 us after each PCIe frame) spin.
    if (u32Us < 1000)
        kyt::platform::clock().busyWaitUs(u32Us);
    else
        kyt::platform::clock().sleepMs(u32Us / 1000);
    return 1;
}

int32_t UserSetGpioDir(uint32_t u32Dir) { return pcieLink().gpioSet(GpioWord::direction, u32Dir); }

int32_t UserGetGpioDir(uint32_t *pu32Dir)
{
    // The read lands in a local first, so the caller's word changes only on success; a null
    // pointer still gets the result code.
    uint32_t value = 0;
    const int32_t r = pcieLink().gpioGet(GpioWord::direction, value);
    if (r == 1 && pu32Dir)
        *pu32Dir = value;
    return r;
}

int32_t UserSetGpioData_u32(uint32_t u32Data) { return pcieLink().gpioSet(GpioWord::data, u32Data); }

int32_t UserGetGpioData_u32(uint32_t *pu32Data)
{
    uint32_t value = 0;
    const int32_t r = pcieLink().gpioGet(GpioWord::data, value);
    if (r == 1 && pu32Data)
        *pu32Data = value;
    return r;
}

// Reads the whole word and writes it back so the other 31 pins keep their levels: with 0x5,
// setting pin 1 writes 0x7. The two steps are separate calls, so no other GPIO write may come
// between them. A closed link's -1 is returned as 0 here.
int32_t UserSetGpioData(uint8_t u8Pin, int32_t nLevel)
{
    uint32_t word = 0;
    if (pcieLink().gpioGet(GpioWord::data, word) != 1)
        return 0;
    word = nLevel != 0 ? (word | pinBit(u8Pin)) : (word & ~pinBit(u8Pin));
    return pcieLink().gpioSet(GpioWord::data, word) == 1 ? 1 : 0;
}

int32_t UserGetGpioData(uint8_t u8Pin, int32_t *pnLevel)
{
    uint32_t word = 0;
    const int32_t r = pcieLink().gpioGet(GpioWord::data, word);
    if (r == 1 && pnLevel)
        *pnLevel = (word & pinBit(u8Pin)) ? 1 : 0;
    return r;
}

} // extern "C"
