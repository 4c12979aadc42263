// ChipPeripherals: the units under one lock, their handlers on the chip and
// the test members.
#include "kyt/sim/Peripherals.hpp"

#include "Units.hpp"
#include "kyt/sim/VirtualChip.hpp"
#include "kyt/sim/Wire.hpp"

#include <mutex>

namespace kyt::sim {

using namespace peripherals;

namespace peripherals {

// Joins the peripheral units in one State behind one mutex and gives them shared helpers for
// reading payload words and answering. A command reaches the handler set by install, which takes
// the lock and passes the request to its unit; the test members take the same lock and look at the
// same units. The units do no locking themselves, so they must be reached through here. A payload
// word is nullopt when the body ends too early: index 1 needs at least 8 bytes.
std::optional<uint32_t> payloadWord(const Request &request, std::size_t index)
{
    const auto body = request.body();
    if (body.size() < (index + 1) * 4)
        return std::nullopt;
    return wire::loadLe32(body.data() + index * 4);
}

void replyValue(CommandContext &c, uint32_t value, std::size_t byteCount)
{
    std::array<uint8_t, 4> bytes{};
    wire::storeLe32(bytes.data(), value);
    // Sends the low bytes first: 0x12345 with a count of 3 goes out as 45 23 01. The count must
    // not exceed the 4 bytes of the buffer.
    c.reply(std::span<const uint8_t>(bytes.data(), byteCount));
}

void refuse(CommandContext &c) { c.fail(wire::kErrCmd); }

} // namespace peripherals

// Held by shared_ptr, so that installed handlers can keep the units alive after ChipPeripherals is
// gone.
struct ChipPeripherals::State {
    explicit State(const PeripheralConfig &c) : config(c), encoder(c.nowMs, c.encoderLinesPerMs) {}

    std::mutex mutex;
    PeripheralConfig config;
    Gpio gpio;
    Analog analog;
    Encoder encoder;
    Rta rta;
    Phy phy;
};

ChipPeripherals::ChipPeripherals(PeripheralConfig config) : state_(std::make_shared<State>(config)) {}
ChipPeripherals::~ChipPeripherals() = default;

void ChipPeripherals::install(VirtualChip &chip)
{
    // serve is a plain function pointer, so the lambdas passed below cannot capture anything and
    // reach their unit through the State argument. The stored handler copies the shared_ptr; the
    // reference to chip is used only during install.
    const auto on = [&](uint8_t code, void (*serve)(State &, CommandContext &)) {
        chip.registerCommand(code, [state = state_, serve](CommandContext &c) {
            std::lock_guard lock(state->mutex);
            serve(*state, c);
        });
    };
    on(code::kGpioConfig, [](State &s, CommandContext &c) { s.gpio.config(c); });
    on(code::kGpioData, [](State &s, CommandContext &c) { s.gpio.data(c); });
    on(code::kEncoder, [](State &s, CommandContext &c) { s.encoder.command(c); });
    on(code::kDac, [](State &s, CommandContext &c) { s.analog.dac(c); });
    on(code::kAdc, [](State &s, CommandContext &c) { s.analog.adc(c); });
    // All six codes lead to one method, which tells them apart by the request's command code.
    for (const uint8_t rta : {code::kRtaInit, code::kRtaClose, code::kRtaRule, code::kRtaBuffer, code::kRtaEnable,
                              code::kRtaGet})
        on(rta, [](State &s, CommandContext &c) { s.rta.command(c); });
    on(code::kMdio, [](State &s, CommandContext &c) { s.phy.command(c); });
}

void ChipPeripherals::reset()
{
    std::lock_guard lock(state_->mutex);
    state_->gpio = Gpio{};
    state_->analog = Analog{};
    // The encoder is reset rather than replaced because it holds the clock and line rate given at
    // construction, which a fresh object would lose.
    state_->encoder.reset();
    state_->rta = Rta{};
    state_->phy = Phy{};
}

uint32_t ChipPeripherals::gpioLevels() const
{
    std::lock_guard lock(state_->mutex);
    return state_->gpio.levels();
}

uint32_t ChipPeripherals::gpioLatch() const
{
    // The latch also holds bits written to pins that are inputs, so it can differ from gpioLevels.
    std::lock_guard lock(state_->mutex);
    return state_->gpio.latch();
}

uint32_t ChipPeripherals::gpioOutputs() const
{
    std::lock_guard lock(state_->mutex);
    return state_->gpio.outputs();
}

uint32_t ChipPeripherals::gpioInterruptFlags() const
{
    std::lock_guard lock(state_->mutex);
    return state_->gpio.flags();
}

GpioPinState ChipPeripherals::gpioPin(unsigned pin) const
{
    std::lock_guard lock(state_->mutex);
    return state_->gpio.pin(pin);
}

uint8_t ChipPeripherals::gpioDebounceClock() const
{
    std::lock_guard lock(state_->mutex);
    return state_->gpio.debounceClock();
}

void ChipPeripherals::setGpioInput(unsigned pin, bool high)
{
    std::lock_guard lock(state_->mutex);
    state_->gpio.setInput(pin, high);
}

DacState ChipPeripherals::dac() const
{
    std::lock_guard lock(state_->mutex);
    return state_->analog.dacState();
}

AdcState ChipPeripherals::adc() const
{
    std::lock_guard lock(state_->mutex);
    return state_->analog.adcState();
}

EncoderState ChipPeripherals::encoder() const
{
    std::lock_guard lock(state_->mutex);
    // Though this member is const, state() first adds the counts that have built up since the last
    // look, so the result is current.
    return state_->encoder.state();
}

void ChipPeripherals::encoderStep(int32_t lines)
{
    std::lock_guard lock(state_->mutex);
    // Lines are multiplied by the counts per line of the mode: -1 in 4X mode lowers the count by
    // 4, wrapping below zero. A stopped encoder ignores the step.
    state_->encoder.step(lines);
}

bool ChipPeripherals::rtaInitialised() const
{
    std::lock_guard lock(state_->mutex);
    return state_->rta.initialised();
}

bool ChipPeripherals::rtaEnabled() const
{
    std::lock_guard lock(state_->mutex);
    return state_->rta.enabled();
}

bool ChipPeripherals::rtaRunning() const
{
    std::lock_guard lock(state_->mutex);
    return state_->rta.running();
}

std::optional<std::array<uint8_t, 2>> ChipPeripherals::rtaInitBytes() const
{
    std::lock_guard lock(state_->mutex);
    return state_->rta.initBytes();
}

std::optional<std::vector<uint8_t>> ChipPeripherals::rtaRules(uint8_t selector) const
{
    std::lock_guard lock(state_->mutex);
    // nullopt means nothing was stored for the selector; an empty vector means a rule set of count
    // 0 was.
    return state_->rta.rules(selector);
}

std::optional<std::vector<uint8_t>> ChipPeripherals::rtaBuffer(uint8_t selector) const
{
    std::lock_guard lock(state_->mutex);
    return state_->rta.buffer(selector);
}

uint16_t ChipPeripherals::phyRegister(uint8_t address, uint8_t reg) const
{
    std::lock_guard lock(state_->mutex);
    // An address without a PHY, or a register above 31, reads as 0xFFFF.
    return state_->phy.read(address, reg);
}

void ChipPeripherals::setPhyLink(uint8_t address, bool up)
{
    std::lock_guard lock(state_->mutex);
    // An address without a PHY is ignored. The status register is worked out when read, so the
    // change shows at the next read unless the PHY is powered down.
    state_->phy.setLink(address, up);
}

} // namespace kyt::sim
