// The chip's own peripherals: 20 GPIO pins, DAC, ADC, encoder counter, the
// RTA block and two clause-22 PHYs on MDIO. install() registers their
// command handlers on a virtual chip; the members below let a test look at
// and drive the same state. Argument errors (a pin beyond 19, an unknown
// sub-code, a payload shorter than its command needs, a value out of range)
// answer with the command-error bit and change nothing.
//
// GPIO (0x1F configuration, 0x20 data). Mode 1 bit 0 is the direction
// (1 output, 0 input); mode 1 and mode 2 (0-3 each) are kept as sent. A pin
// reads its output latch when it is an output. An input reads the latch of
// its loopback partner (pin n and pin n+10, n = 0..9, are wired to each
// other) when that partner is an output, else its external level (low until
// setGpioInput). The latch is written for all pins, inputs too, and drives
// a pin from the moment it becomes an output. Pin masks may carry several
// bits; an empty mask or a bit beyond pin 19 is an argument error.
// Interrupt modes: 0 off, 1 rising edge, 2 falling edge, 3 both edges,
// 4 high level, 5 low level; only input pins raise flags. Edges are seen
// whenever an input's level changes (external level, a looped-back output,
// a direction change); a level mode keeps its flag set while the level
// holds, so clearing it then sets it again at once. Reading the flags does
// not clear them.
//
// DAC (0x22), 12 bits: set data loads the data register (0-4095), start
// conversion moves it to the output. Delay, set data and start conversion
// need the DAC open; close drives the output to 0.
// ADC (0x23), 16 bits, its input wired to the DAC output: a start
// conversion samples code = round(dac * 65535 / 4095), so 0 -> 0,
// 2048 -> 32776, 4095 -> 65535, in single-ended and differential mode
// alike. The data-valid flag reads 1 from a start conversion until the data
// is read. Sample module, start conversion and get data need the ADC open.
//
// Encoder (0x21): a shaft that turns forward linesPerMs lines per
// millisecond of the injected clock, plus what encoderStep adds. The
// counter counts only while started: 4 counts per line in mode 0 (4X),
// 2 in mode 1 (2X), 1 in modes 2 (1X) and 3 (pulse counting); the count is
// a wrapping 32-bit value, zeroed by open. Start, stop and get count need
// the encoder open.
//
// RTA (0x3C-0x41): init stores its two bytes, empties the rules and buffers
// and leaves the block disabled; close does the same without the bytes.
// Rules (16 bytes each, at most 15 per command, payload = count * 16) and
// buffers (payload = byte count) are kept per selector and need the block
// initialised. Enabling needs it initialised too; the run flag is
// initialised && enabled and comes back in u8Return. Get buffer answers
// byte count bytes with u8Return kRtaOk, kRtaShort (the buffer holds fewer
// bytes: those, then zeros) or kRtaUnknownSelector (zeros).
//
// MDIO (0x51): PHYs at addresses 0 and 1 (the chip's two ports), the same
// part. Registers: 0 control (reset bit 15 and restart-negotiation bit 9
// clear themselves; reset restores every register's default), 1 status
// (100BASE-TX and 10BASE-T, full and half duplex, negotiation ability,
// extended capability; link bit 2 while the PHY's link is up and it is not
// powered down; negotiation-complete bit 5 with link and negotiation on),
// 2/3 identifier kPhyId1/kPhyId2 ("KY" in register 2: a simulator-own OUI
// field 0x12D655, model 1, revision 1), 4 advertisement, 5 link partner
// (0x41E1 while negotiated, else 0), 6 expansion (1 while negotiated), 7-31
// kept as written. Writes to 1, 2, 3, 5 and 6 are ignored, as is every
// write to an absent PHY, which reads 0xFFFF like an undriven MDIO line.
// The chip's link state is not visible to command handlers, so each PHY has
// its own link flag (up at power-on), set with setPhyLink.
//
// Handlers run under the chip's lock and take only this object's own lock;
// the test members take only that. The handlers share the state, so it
// lives on after this object while a chip still holds them.
#pragma once

#include <array>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <span>
#include <vector>

namespace kyt::sim {

class VirtualChip;

struct PeripheralConfig {
    // Milliseconds for the encoder's shaft; a steady clock when empty.
    std::function<uint64_t()> nowMs;
    uint32_t encoderLinesPerMs = 1; // 0: the shaft moves only by encoderStep
};

struct GpioPinState {
    bool output = false;
    uint8_t mode1 = 0;
    uint8_t mode2 = 0;
    uint8_t interruptMode = 0;
    bool debounce = false;
};

struct DacState {
    bool open = false;
    uint32_t openValue = 0;
    uint32_t delay = 0;
    uint16_t dataRegister = 0;
    uint16_t output = 0;
};

struct AdcState {
    bool open = false;
    bool differential = false;
    uint32_t sampleModule = 0;
    bool dataValid = false;
    uint32_t data = 0;
};

struct EncoderState {
    bool open = false;
    bool running = false;
    uint8_t mode = 0;
    uint32_t count = 0;
};

class ChipPeripherals {
public:
    static constexpr unsigned kGpioPins = 20;
    static constexpr unsigned kDacMax = 4095;
    static constexpr uint8_t kRtaOk = 0;
    static constexpr uint8_t kRtaUnknownSelector = 1;
    static constexpr uint8_t kRtaShort = 2;
    static constexpr uint16_t kPhyId1 = 0x4B59;
    static constexpr uint16_t kPhyId2 = 0x5411;

    explicit ChipPeripherals(PeripheralConfig config = {});
    ~ChipPeripherals();
    ChipPeripherals(const ChipPeripherals &) = delete;
    ChipPeripherals &operator=(const ChipPeripherals &) = delete;

    // Registers the handlers of 0x1F-0x23, 0x3C-0x41 and 0x51 (replacing
    // any those codes had).
    void install(VirtualChip &chip);
    // Power-on state of every peripheral (the chip's restart does not reach
    // here).
    void reset();

    // GPIO; words carry pin n in bit n.
    uint32_t gpioLevels() const; // what a value read returns
    uint32_t gpioLatch() const;
    uint32_t gpioOutputs() const; // bit set: output
    uint32_t gpioInterruptFlags() const;
    GpioPinState gpioPin(unsigned pin) const; // pin < kGpioPins
    uint8_t gpioDebounceClock() const;        // as sent: enable bit 4, divider bits 0-3
    // The level outside drives onto an input; pin < kGpioPins.
    void setGpioInput(unsigned pin, bool high);

    DacState dac() const;
    AdcState adc() const;

    EncoderState encoder() const; // the count brought up to the clock
    // Turns the shaft by lines (negative: backwards); counted while started.
    void encoderStep(int32_t lines);

    bool rtaInitialised() const;
    bool rtaEnabled() const;
    bool rtaRunning() const;
    std::optional<std::array<uint8_t, 2>> rtaInitBytes() const;
    std::optional<std::vector<uint8_t>> rtaRules(uint8_t selector) const;
    std::optional<std::vector<uint8_t>> rtaBuffer(uint8_t selector) const;

    // 0xFFFF for an absent PHY.
    uint16_t phyRegister(uint8_t address, uint8_t reg) const;
    void setPhyLink(uint8_t address, bool up);

    struct State;

private:
    std::shared_ptr<State> state_;
};

} // namespace kyt::sim
