// The peripheral units behind ChipPeripherals. Each unit serves its command
// codes and answers the test members; none of them locks, the owner does.
#pragma once

#include "kyt/sim/Commands.hpp"
#include "kyt/sim/Peripherals.hpp"

#include <array>
#include <cstdint>
#include <functional>
#include <map>
#include <optional>
#include <vector>

namespace kyt::sim::peripherals {

namespace code {
inline constexpr uint8_t kGpioConfig = 0x1F;
inline constexpr uint8_t kGpioData = 0x20;
inline constexpr uint8_t kEncoder = 0x21;
inline constexpr uint8_t kDac = 0x22;
inline constexpr uint8_t kAdc = 0x23;
inline constexpr uint8_t kRtaInit = 0x3C;
inline constexpr uint8_t kRtaClose = 0x3D;
inline constexpr uint8_t kRtaRule = 0x3E;
inline constexpr uint8_t kRtaBuffer = 0x3F;
inline constexpr uint8_t kRtaEnable = 0x40;
inline constexpr uint8_t kRtaGet = 0x41;
inline constexpr uint8_t kMdio = 0x51;
} // namespace code

// The index-th little-endian u32 of the announced payload; nullopt when the
// command carries fewer bytes.
std::optional<uint32_t> payloadWord(const Request &request, std::size_t index);
// Answers a little-endian value of byteCount bytes.
void replyValue(CommandContext &c, uint32_t value, std::size_t byteCount);
// The argument-error answer.
void refuse(CommandContext &c);

class Gpio {
public:
    static constexpr uint32_t kAllPins = (1u << ChipPeripherals::kGpioPins) - 1;

    void config(CommandContext &c); // 0x1F
    void data(CommandContext &c);   // 0x20

    uint32_t levels() const;
    uint32_t latch() const { return latch_; }
    uint32_t outputs() const;
    uint32_t flags() const { return flags_; }
    GpioPinState pin(unsigned n) const { return pins_.at(n); }
    uint8_t debounceClock() const { return debounceClock_; }
    void setInput(unsigned pin, bool high);

private:
    void setMode(CommandContext &c, std::optional<uint32_t> mask);
    void setDebounce(CommandContext &c, std::optional<uint32_t> mask);
    void clearFlags(CommandContext &c, std::optional<uint32_t> mask);
    void enableInterrupt(CommandContext &c);
    void setLatch(uint32_t value, uint32_t mask);
    // Raises the flags that the move from the levels before calls for.
    void settle(uint32_t before);

    std::array<GpioPinState, ChipPeripherals::kGpioPins> pins_{};
    uint32_t latch_ = 0;
    uint32_t external_ = 0;
    uint32_t flags_ = 0;
    uint8_t debounceClock_ = 0;
};

class Analog {
public:
    void dac(CommandContext &c); // 0x22
    void adc(CommandContext &c); // 0x23

    DacState dacState() const { return dac_; }
    AdcState adcState() const { return adc_; }
    // The ADC code the DAC's output converts to.
    static uint32_t loopback(uint16_t dacCode);

private:
    DacState dac_;
    AdcState adc_;
};

class Encoder {
public:
    Encoder(std::function<uint64_t()> nowMs, uint32_t linesPerMs);

    void command(CommandContext &c); // 0x21
    EncoderState state();            // brought up to the clock
    void step(int32_t lines);
    void reset();

private:
    // Counts the shaft's turning since the last look, while started.
    void catchUp();
    uint32_t countsPerLine() const;

    std::function<uint64_t()> nowMs_;
    uint32_t linesPerMs_;
    EncoderState state_;
    uint64_t lastMs_ = 0;
};

class Rta {
public:
    void command(CommandContext &c); // 0x3C-0x41

    bool initialised() const { return initBytes_.has_value(); }
    bool enabled() const { return enabled_; }
    bool running() const { return initialised() && enabled_; }
    std::optional<std::array<uint8_t, 2>> initBytes() const { return initBytes_; }
    std::optional<std::vector<uint8_t>> rules(uint8_t selector) const;
    std::optional<std::vector<uint8_t>> buffer(uint8_t selector) const;

private:
    void setRules(CommandContext &c);
    void setBuffer(CommandContext &c);
    void get(CommandContext &c);

    std::optional<std::array<uint8_t, 2>> initBytes_;
    bool enabled_ = false;
    std::map<uint8_t, std::vector<uint8_t>> rules_;
    std::map<uint8_t, std::vector<uint8_t>> buffers_;
};

class Phy {
public:
    Phy();

    void command(CommandContext &c); // 0x51
    uint16_t read(uint8_t address, uint8_t reg) const;
    void setLink(uint8_t address, bool up);

private:
    struct Device {
        std::array<uint16_t, 32> regs{};
        bool link = true;
    };
    static constexpr std::size_t kDevices = 2; // addresses 0 and 1

    static void powerOn(Device &d);
    static uint16_t read(const Device &d, uint8_t reg);
    static void write(Device &d, uint8_t reg, uint16_t value);
    Device *device(uint8_t address);
    const Device *device(uint8_t address) const;

    std::array<Device, kDevices> devices_;
};

} // namespace kyt::sim::peripherals
