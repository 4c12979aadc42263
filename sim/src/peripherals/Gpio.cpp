// The 20 GPIO pins: direction, output latch, loopback wiring, interrupt
// flags and debounce settings.
#include "Units.hpp"

namespace kyt::sim::peripherals {

namespace {

// Models the pins as per-pin settings plus three words with one bit per pin: the output latch, the
// levels applied from outside and the interrupt flags. Pin levels are not stored but worked out
// from these on demand. Whatever may change a level takes levels() first, makes its change and
// passes the old word to settle, which compares the two and raises flags. Commands enter through
// config and data, while setInput drives a pin from outside.
enum Config : uint8_t {
    kMode = 0, kIntEnable = 1, kDebounce = 2, kDebounceClock = 3, kIntClear = 4, kIntClearExt = 6,
    kModeExt = 8, kDebounceExt = 9
};
enum Data : uint8_t { kSet = 0, kGet = 1, kSetExt = 2, kGetExt = 3, kIntFlag = 5, kIntFlagExt = 7 };
enum Interrupt : uint8_t { kOff = 0, kRising = 1, kFalling = 2, kBoth = 3, kHigh = 4, kLow = 5, kModes = 6 };

constexpr unsigned kLoopbackDistance = 10; // pin n and pin n+10 are wired together
constexpr uint32_t kLowerHalf = (1u << kLoopbackDistance) - 1;
constexpr uint32_t kLowWord = 0xFFFF;
constexpr uint32_t kExtShift = 16;
constexpr uint8_t kDebounceClockBits = 0x1F; // enable bit 4, divider bits 0-3

// The mask of pins 0-15 in u8Data0 and data 1.
std::optional<uint32_t> lowMask(const Request &r)
{
    const uint32_t mask = r.data[0] | (uint32_t{r.data[1]} << 8);
    // A request that selects no pin becomes nullopt, which the callers refuse.
    return mask ? std::optional(mask) : std::nullopt;
}

// The mask of pins 16-19 in one byte; bits 4-7 would be pins 20-23.
std::optional<uint32_t> extMask(uint8_t byte)
{
    const uint32_t mask = uint32_t{byte} << kExtShift;
    if (mask == 0 || (mask & ~Gpio::kAllPins))
        return std::nullopt;
    return mask;
}

// Each pin's loopback partner's bit moved onto the pin.
uint32_t partners(uint32_t word)
{
    // Bit 2 (0x0004) moves to bit 12 (0x1000), and bit 12 moves back to bit 2.
    return ((word & kLowerHalf) << kLoopbackDistance) | ((word >> kLoopbackDistance) & kLowerHalf);
}

template <typename F> void forEachPin(uint32_t mask, F &&f)
{
    for (unsigned pin = 0; pin < ChipPeripherals::kGpioPins; ++pin)
        if (mask & (1u << pin))
            f(pin);
}

} // namespace

uint32_t Gpio::outputs() const
{
    uint32_t word = 0;
    forEachPin(kAllPins, [&](unsigned pin) { word |= pins_[pin].output ? 1u << pin : 0; });
    return word;
}

uint32_t Gpio::levels() const
{
    const uint32_t out = outputs();
    const uint32_t partnerOut = partners(out);
    // An input follows its partner's latch if the partner is an output, and otherwise its own
    // external level. With pin 3 an output latched high, input pin 13 reads high whatever was
    // applied to it from outside.
    const uint32_t inputLevel = (partnerOut & partners(latch_)) | (~partnerOut & external_);
    return ((out & latch_) | (~out & inputLevel)) & kAllPins;
}

void Gpio::settle(uint32_t before)
{
    const uint32_t now = levels();
    // With 0x1 before and 0x2 now, rose is 0x2 and fell is 0x1. The old word must be taken before
    // the change, or no edge shows.
    const uint32_t rose = ~before & now;
    const uint32_t fell = before & ~now;
    // Directions are read after the change, so a pin that has just become an output raises no
    // flag.
    const uint32_t inputs = ~outputs() & kAllPins;
    forEachPin(inputs, [&](unsigned pin) {
        const uint32_t bit = 1u << pin;
        uint32_t hit = 0;
        switch (pins_[pin].interruptMode) {
        case kRising: hit = rose; break;
        case kFalling: hit = fell; break;
        case kBoth: hit = rose | fell; break;
        case kHigh: hit = now; break;
        case kLow: hit = ~now; break;
        default: break;
        }
        // Flags are only added here. They stay set after the level goes away, until clearFlags
        // removes them.
        flags_ |= hit & bit;
    });
}

void Gpio::setInput(unsigned pin, bool high)
{
    if (pin >= ChipPeripherals::kGpioPins)
        return;
    const uint32_t before = levels();
    const uint32_t bit = 1u << pin;
    // The level is stored even if the pin is an output or driven by its partner, and shows once
    // neither holds.
    external_ = high ? external_ | bit : external_ & ~bit;
    settle(before);
}

void Gpio::setLatch(uint32_t value, uint32_t mask)
{
    const uint32_t before = levels();
    // Bits outside the mask keep their value. Input pins are latched too, so a pin later switched
    // to output drives what was written earlier.
    latch_ = (latch_ & ~mask) | (value & mask);
    settle(before);
}

void Gpio::setMode(CommandContext &c, std::optional<uint32_t> mask)
{
    const uint8_t mode1 = c.request().data[2];
    const uint8_t mode2 = c.request().data[3];
    if (!mask || mode1 > 3 || mode2 > 3)
        return refuse(c);
    // Taken before the loop, since a change of direction can alter the level of the pin and of its
    // partner.
    const uint32_t before = levels();
    forEachPin(*mask, [&](unsigned pin) {
        pins_[pin].mode1 = mode1;
        pins_[pin].mode2 = mode2;
        // Bit 0 of the first mode byte sets the direction: 1 and 3 are outputs, 0 and 2 are
        // inputs.
        pins_[pin].output = mode1 & 1;
    });
    settle(before);
}

void Gpio::setDebounce(CommandContext &c, std::optional<uint32_t> mask)
{
    const uint8_t enable = c.request().data[2];
    if (!mask || enable > 1)
        return refuse(c);
    forEachPin(*mask, [&](unsigned pin) { pins_[pin].debounce = enable == 1; });
}

void Gpio::enableInterrupt(CommandContext &c)
{
    const uint8_t pin = c.request().data[0];
    const uint8_t mode = c.request().data[1];
    if (pin >= ChipPeripherals::kGpioPins || mode >= kModes)
        return refuse(c);
    pins_[pin].interruptMode = mode;
    // Passing the current levels as the old ones leaves no edges, so only the level modes can
    // raise a flag.
    settle(levels()); // a level mode may hold already
}

void Gpio::clearFlags(CommandContext &c, std::optional<uint32_t> mask)
{
    if (!mask)
        return refuse(c);
    flags_ &= ~*mask;
    settle(levels()); // a level that still holds raises its flag again
}

void Gpio::config(CommandContext &c)
{
    const Request &r = c.request();
    switch (r.param) {
    case kMode: return setMode(c, lowMask(r));
    case kModeExt: return setMode(c, extMask(r.data[0]));
    case kIntEnable: return enableInterrupt(c);
    case kDebounce: return setDebounce(c, lowMask(r));
    case kDebounceExt: return setDebounce(c, extMask(r.data[0]));
    case kDebounceClock:
        if (r.data[0] & ~kDebounceClockBits)
            return refuse(c);
        debounceClock_ = r.data[0];
        return;
    case kIntClear: return clearFlags(c, lowMask(r));
    // This mask comes from byte 2, unlike the other extended masks, which use byte 0.
    case kIntClearExt: return clearFlags(c, extMask(r.data[2]));
    default: return refuse(c);
    }
}

void Gpio::data(CommandContext &c)
{
    const Request &r = c.request();
    const uint32_t value = r.data[0] | (uint32_t{r.data[1]} << 8) | (uint32_t{r.data[2]} << 16);
    switch (r.param) {
    // Bits beyond pin 19 of a value word drive nothing.
    case kSet: return setLatch(value, kLowWord);
    // Writes pins 0-15 as well as 16-19, whereas kSet leaves the upper four alone.
    case kSetExt: return setLatch(value, kAllPins);
    case kGet: return replyValue(c, levels() & kLowWord, 2);
    case kGetExt: return replyValue(c, levels(), 3);
    // Reading the flags does not clear them.
    case kIntFlag: return replyValue(c, flags_ & kLowWord, 2);
    case kIntFlagExt: return replyValue(c, flags_, 3);
    default: return refuse(c);
    }
}

} // namespace kyt::sim::peripherals
