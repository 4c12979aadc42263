// The chip's GPIO, ADC, DAC and encoder. Each call is one index-matched
// exchange of up to 100 attempts; the chip's error bits are not examined.
#include "Frames.hpp"
#include "Transaction.hpp"

using namespace kyt::drv;

namespace {

// Sets and reads the chip's pins, converters and encoder with short commands made of a sub-code
// and a few argument bytes. Calls without arguments go through simple, those with one 32-bit word
// through withWord, and reads through readReply, which assembles the value from the reply payload.
// GPIO settings fill the frame's data bytes instead, using putPinMask where the chip expects a pin
// mask. Range checks refuse bad arguments with -1 before anything is sent.
constexpr int32_t kAttempts = 100;
constexpr uint8_t kPinCount = 20;

// Mode, debounce and interrupt clear have a second sub-code for pins 16 to 19. kIntEnable needs
// none because it carries the pin number instead of a mask.
enum GpioConfig : uint8_t {
    kMode = 0, kIntEnable = 1, kDebounce = 2, kDebounceClock = 3, kIntClear = 4, kIntClearExt = 6,
    kModeExt = 8, kDebounceExt = 9
};
enum GpioData : uint8_t { kSet = 0, kGet = 1, kSetExt = 2, kGetExt = 3, kIntFlag = 5, kIntFlagExt = 7 };
enum Enc : uint8_t { kEncClose = 0x00, kEncOpen = 0x04, kEncStart = 0x05, kEncStop = 0x06, kEncCount = 0x15 };
enum Dac : uint8_t { kDacStart = 0x00, kDacData = 0x0B, kDacOpen = 0x14, kDacClose = 0x15, kDacDelay = 0x16 };
enum Adc : uint8_t {
    kAdcStart = 0x0C, kAdcData = 0x0F, kAdcValid = 0x11, kAdcOpen = 0x28, kAdcClose = 0x29, kAdcModule = 0x2A
};

// Single-pin mask in u8Data0 (pins 0-7) or data 1 (pins 8-15); pins 16-19
// use the extended sub-code with the mask in u8Data0.
void putPinMask(uint8_t pin, uint8_t lowParam, uint8_t extParam)
{
    // Writes straight into the shared command frame, so the caller must have its Transaction open.
    // It replaces a sub-code set earlier.
    CmdFrame::param() = pin < 16 ? lowParam : extParam;
    const auto bit = [](unsigned n) { return static_cast<uint8_t>(1u << n); };
    const uint8_t none = 0;
    // Pin 5 gives 0x20 in data 0, pin 10 gives 0x04 in data 1, and pin 18 gives 0x04 in data 0
    // under the extended sub-code. Both bytes are written each time, so no mask bit of an earlier
    // command survives.
    CmdFrame::data(0) = pin < 8 ? bit(pin) : pin < 16 ? none : bit(pin - 16u);
    CmdFrame::data(1) = (pin >= 8 && pin < 16) ? bit(pin - 8u) : none;
}

int32_t simple(uint8_t cmd, uint8_t param)
{
    Transaction t(cmd);
    t.param(param);
    return t.matched(kAttempts);
}

int32_t withWord(uint8_t cmd, uint8_t param, uint32_t word)
{
    Transaction t(cmd);
    // The declared size of 4 must match the word stored below.
    t.param(param).size(4);
    storeLe32(t.payload(), word);
    return t.matched(kAttempts);
}

// Reads byteCount little-endian reply bytes (at most 4) into out.
template <typename T> int32_t readReply(uint8_t cmd, uint8_t param, std::size_t byteCount, T *out,
                                        int32_t payloadWord = -1)
{
    Transaction t(cmd);
    t.param(param);
    // A negative payloadWord means the request has no payload, so zero still counts as a word to
    // send.
    if (payloadWord >= 0) {
        t.size(4);
        storeLe32(t.payload(), static_cast<uint32_t>(payloadWord));
    }
    const int32_t r = t.matched(kAttempts);
    // A null out drops the value but still returns the result of the exchange.
    if (r == 1 && out) {
        // Bytes 0x01, 0x02, 0x03 with byteCount 3 give 0x030201; positions beyond byteCount stay
        // zero.
        uint32_t value = 0;
        for (std::size_t i = 0; i < byteCount; ++i)
            value |= uint32_t{RetFrame::payload()[i]} << (8 * i);
        *out = static_cast<T>(value);
    }
    return r;
}

} // namespace

extern "C" {

int32_t KYT_GpioSetMode(uint8_t u8Pin, uint8_t u8Mode1, uint8_t u8Mode2)
{
    // The index step is left to advance() at the end, which a refused pin never reaches.
    Transaction t(KYT_CMD_GPIO_CONFIG, Transaction::DeferIndex{});
    t.param(kMode);
    if (u8Pin >= kPinCount)
        return -1;
    putPinMask(u8Pin, kMode, kModeExt);
    // Only the low two bits of each mode are sent: 5 becomes 1.
    CmdFrame::data(2) = u8Mode1 & 3u;
    CmdFrame::data(3) = u8Mode2 & 3u;
    return t.advance().matched(kAttempts);
}

int32_t KYT_GpioEnableDebounce(uint8_t u8Pin, uint8_t u8Enable)
{
    Transaction t(KYT_CMD_GPIO_CONFIG, Transaction::DeferIndex{});
    if (u8Pin >= kPinCount)
        return -1;
    putPinMask(u8Pin, kDebounce, kDebounceExt);
    CmdFrame::data(2) = u8Enable & 1u;
    return t.advance().matched(kAttempts);
}

int32_t KYT_GpioSetDebounceClock(uint8_t u8Enable, uint8_t u8Divider)
{
    Transaction t(KYT_CMD_GPIO_CONFIG);
    // Bit 4 carries the enable flag and bits 0 to 3 the divider: enable 1 with divider 9 gives
    // 0x19. A divider of 20 is cut to 4.
    t.param(kDebounceClock).args(((u8Enable & 1u) << 4) | (u8Divider & 0x0Fu));
    return t.matched(kAttempts);
}

int32_t KYT_GpioIntEnable(uint8_t u8Pin, uint8_t u8Mode)
{
    Transaction t(KYT_CMD_GPIO_CONFIG);
    if (u8Pin >= kPinCount || u8Mode >= 6)
        return -1;
    // The pin goes out as a plain number, and modes 0 to 5 are accepted.
    t.param(kIntEnable).args(u8Pin, u8Mode);
    return t.matched(kAttempts);
}

int32_t KYT_GpioIntClear(uint8_t u8Pin)
{
    Transaction t(KYT_CMD_GPIO_CONFIG);
    if (u8Pin >= kPinCount)
        return -1;
    if (u8Pin < 16) {
        // The same sub-code is passed twice because the extended choice cannot occur below pin 16.
        putPinMask(u8Pin, kIntClear, kIntClear);
    } else {
        // Here the extended mask belongs in data 2, not in data 0 where putPinMask would put it.
        // Pin 17 gives 0x02 there, which is bit 17 of the three bytes read as one word.
        t.param(kIntClearExt).args(0, 0, 1u << (u8Pin - 16));
    }
    return t.matched(kAttempts);
}

int32_t KYT_GpioSetValue(uint16_t u16Value)
{
    Transaction t(KYT_CMD_GPIO_DATA);
    t.param(kSet).args(u16Value & 0xFFu, u16Value >> 8);
    return t.matched(kAttempts);
}

int32_t KYT_GpioExtSetValue(uint32_t u32Value)
{
    Transaction t(KYT_CMD_GPIO_DATA);
    // Three bytes go out, low byte first: 0x0A5678 is sent as 0x78, 0x56, 0x0A. Bits 24 to 31 are
    // dropped.
    t.param(kSetExt).args(u32Value & 0xFFu, (u32Value >> 8) & 0xFFu, (u32Value >> 16) & 0xFFu);
    return t.matched(kAttempts);
}

int32_t KYT_GpioGetValue(uint16_t *pu16Value)
{
    if (!pu16Value)
        return -1;
    return readReply(KYT_CMD_GPIO_DATA, kGet, 2, pu16Value);
}

int32_t KYT_GpioExtGetValue(uint32_t *pu32Value)
{
    if (!pu32Value)
        return -1;
    // Three reply bytes are read, so the top byte of the result is zero.
    return readReply(KYT_CMD_GPIO_DATA, kGetExt, 3, pu32Value);
}

int32_t KYT_GpioGetIntFlag(uint16_t *pu16Flags)
{
    if (!pu16Flags)
        return -1;
    return readReply(KYT_CMD_GPIO_DATA, kIntFlag, 2, pu16Flags);
}

int32_t KYT_GpioExtGetIntFlag(uint32_t *pu32Flags)
{
    if (!pu32Flags)
        return -1;
    return readReply(KYT_CMD_GPIO_DATA, kIntFlagExt, 3, pu32Flags);
}

int32_t KYT_EncOpen(uint8_t u8Mode)
{
    if (u8Mode > 3)
        return -1;
    // The mode sits in the second byte of the word: mode 2 becomes 0x200.
    return withWord(KYT_CMD_ENC, kEncOpen, uint32_t{u8Mode} << 8);
}

// Close sends a zero word as payload, whereas start and stop send the sub-code alone.
int32_t KYT_EncClose(void) { return withWord(KYT_CMD_ENC, kEncClose, 0); }
int32_t KYT_EncStart(void) { return simple(KYT_CMD_ENC, kEncStart); }
int32_t KYT_EncStop(void) { return simple(KYT_CMD_ENC, kEncStop); }

int32_t KYT_EncGetCount(uint32_t *pu32Count)
{
    if (!pu32Count)
        return -1;
    return readReply(KYT_CMD_ENC, kEncCount, 4, pu32Count);
}

int32_t KYT_DacOpen(uint32_t u32Value) { return withWord(KYT_CMD_DAC, kDacOpen, u32Value); }
int32_t KYT_DacClose(void) { return simple(KYT_CMD_DAC, kDacClose); }
int32_t KYT_DacSetDelayTime(uint32_t u32Delay) { return withWord(KYT_CMD_DAC, kDacDelay, u32Delay); }
int32_t KYT_DacSetData(uint32_t u32Data) { return withWord(KYT_CMD_DAC, kDacData, u32Data); }
int32_t KYT_DacStartConv(void) { return simple(KYT_CMD_DAC, kDacStart); }

int32_t KYT_AdcOpen(uint32_t u32Differential)
{
    if (u32Differential > 1)
        return -1;
    // The choice occupies bit 8, so 1 is sent as 0x100. Larger values are refused above because
    // they would spill into other bits.
    return withWord(KYT_CMD_ADC, kAdcOpen, u32Differential << 8);
}

int32_t KYT_AdcClose(void) { return simple(KYT_CMD_ADC, kAdcClose); }

int32_t KYT_AdcConfigSampleModule(uint32_t u32Value)
{
    Transaction t(KYT_CMD_ADC);
    t.param(kAdcModule).size(12);
    // The payload is three little-endian words with u32Value in the middle; the size of 12 bytes
    // covers them all.
    storeLe32(t.payload(), 12);
    storeLe32(t.payload() + 4, u32Value);
    storeLe32(t.payload() + 8, 12);
    return t.matched(kAttempts);
}

int32_t KYT_AdcGetDataValidFlag(uint32_t *pu32Flag)
{
    // The request carries the same 0x1000 word as KYT_AdcStartConv. A null pu32Flag is accepted,
    // and the flag is then dropped.
    return readReply(KYT_CMD_ADC, kAdcValid, 4, pu32Flag, 0x1000);
}

int32_t KYT_AdcStartConv(void) { return withWord(KYT_CMD_ADC, kAdcStart, 0x1000); }

int32_t KYT_AdcGetConvData(uint32_t *pu32Data) { return readReply(KYT_CMD_ADC, kAdcData, 4, pu32Data, 12); }

} // extern "C"
