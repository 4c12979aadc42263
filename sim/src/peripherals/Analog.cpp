// The DAC and the ADC, whose input is wired to the DAC's output so that a
// value written to one can be read back from the other.
#include "Units.hpp"

namespace kyt::sim::peripherals {

namespace {

// Serves the DAC and ADC commands, picking the operation by the request's parameter. A value moves
// in steps: DAC data fills a register, DAC start copies it to the output, ADC start converts that
// output through loopback, and ADC data returns the result. Opening a unit clears its earlier
// state, and most operations are refused until then.
enum Dac : uint8_t { kDacStart = 0x00, kDacData = 0x0B, kDacOpen = 0x14, kDacClose = 0x15, kDacDelay = 0x16 };
enum Adc : uint8_t {
    kAdcStart = 0x0C, kAdcData = 0x0F, kAdcValid = 0x11, kAdcOpen = 0x28, kAdcClose = 0x29, kAdcModule = 0x2A
};

constexpr uint32_t kAdcMax = 0xFFFF;
// The open word carries the differential flag in its second byte only.
constexpr uint32_t kAdcOpenFlagShift = 8;
constexpr uint32_t kAdcOpenFlags = 0x1u << kAdcOpenFlagShift;

} // namespace

uint32_t Analog::loopback(uint16_t dacCode)
{
    constexpr uint32_t dacMax = ChipPeripherals::kDacMax;
    // Adding half the divisor rounds to the nearest code, and full scale maps to full scale:
    // kDacMax gives 65535. The product cannot overflow, as 65535 * 65535 is 4294836225.
    return (uint32_t{dacCode} * kAdcMax + dacMax / 2) / dacMax;
}

void Analog::dac(CommandContext &c)
{
    const Request &r = c.request();
    const std::optional<uint32_t> word = payloadWord(r, 0);
    if (r.param == kDacOpen) {
        if (!word)
            return refuse(c);
        dac_ = DacState{};
        dac_.open = true;
        dac_.openValue = *word;
        return;
    }
    // Close is handled before the open check, so closing twice is accepted. The output falls to 0,
    // which a later conversion then reads.
    if (r.param == kDacClose) {
        dac_.open = false;
        dac_.output = 0;
        return;
    }
    if (!dac_.open)
        return refuse(c);
    switch (r.param) {
    case kDacDelay:
        if (!word)
            return refuse(c);
        dac_.delay = *word;
        return;
    case kDacData:
        if (!word || *word > ChipPeripherals::kDacMax)
            return refuse(c);
        dac_.dataRegister = static_cast<uint16_t>(*word);
        return;
    case kDacStart:
        dac_.output = dac_.dataRegister;
        return;
    default:
        return refuse(c);
    }
}

void Analog::adc(CommandContext &c)
{
    const Request &r = c.request();
    switch (r.param) {
    case kAdcOpen: {
        const std::optional<uint32_t> word = payloadWord(r, 0);
        // Only bit 8 may be set: 0x100 opens differential, 0 opens without it, and 0x001 is
        // refused.
        if (!word || (*word & ~kAdcOpenFlags))
            return refuse(c);
        adc_ = AdcState{};
        adc_.open = true;
        adc_.differential = *word != 0;
        return;
    }
    case kAdcClose:
        adc_.open = false;
        adc_.dataValid = false;
        return;
    case kAdcValid:
        return replyValue(c, adc_.dataValid ? 1 : 0, 4);
    default:
        break;
    }
    if (!adc_.open)
        return refuse(c);
    switch (r.param) {
    case kAdcModule: {
        const std::optional<uint32_t> value = payloadWord(r, 1);
        // Word 2 must be present, though only word 1 is kept.
        if (!value || !payloadWord(r, 2))
            return refuse(c);
        adc_.sampleModule = *value;
        return;
    }
    case kAdcStart:
        adc_.data = loopback(dac_.output);
        adc_.dataValid = true;
        return;
    case kAdcData:
        // Reading clears the valid flag but keeps the data, so a second read returns the same
        // value.
        adc_.dataValid = false;
        return replyValue(c, adc_.data, 4);
    default:
        return refuse(c);
    }
}

} // namespace kyt::sim::peripherals
