// Device type 1 on a board that wires the chip to a native SPI controller:
// the kernel's spidev node named by KYT_SPIDEV carries the frames, and the
// bridge-pin words map onto GPIO lines (KYT_GPIOCHIP, KYT_GPIO_LINES).
#include "Immortal.hpp"
#include "Registry.hpp"
#include "Messages.hpp"

#include <linux/spi/spidev.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <optional>
#include <string>

namespace kyt::platform {
namespace {

constexpr std::size_t kPins = 32;
constexpr int kNotWired = -1;
constexpr const char *kDefaultChip = "gpiochip0";
constexpr uint32_t kAllInputs = 0xFFFFFFFFu;

using PinMap = std::array<int, kPins>; // bridge pin -> line offset, or kNotWired

std::string env(const char *name)
{
    // A set-user-ID program does not take devices from whoever started it.
    const char *value = secure_getenv(name);
    // An unset variable and an empty one look the same to the callers.
    return value ? value : "";
}

// "17,27" wires pin 0 to line 17 and pin 1 to line 27; an empty entry or
// "-" leaves that pin unwired. At most 32 entries.
std::optional<PinMap> parseLines(const std::string &text)
{
    PinMap pins;
    pins.fill(kNotWired);
    std::size_t pin = 0;
    std::size_t at = 0;
    for (;;) {
        // Without a further comma find() gives npos; clamping it to the text's size marks the last
        // entry.
        const std::size_t end = std::min(text.find(',', at), text.size());
        const std::string entry = text.substr(at, end - at);
        // Checked before the entry is looked at, so a 33rd one is refused even when it is empty or
        // "-".
        if (pin == kPins)
            return std::nullopt;
        if (!entry.empty() && entry != "-") {
            // At most six digits keeps the number within 999999, so stoi can neither overflow nor
            // throw. Signs and spaces fail the digit test.
            if (entry.size() > 6 || entry.find_first_not_of("0123456789") != std::string::npos)
                return std::nullopt;
            pins[pin] = std::stoi(entry);
        }
        ++pin;
        if (end == text.size())
            return pins;
        at = end + 1;
    }
}

bool isSet(uint32_t word, std::size_t pin) { return (word >> pin) & 1u; }

class SpidevTransport final : public PcieWay {
public:
    int32_t open(uint32_t spiClockHz) override
    {
        if (isOpen() || spiClockHz == 0)
            return 1;
        const std::string node = env("KYT_SPIDEV");
        SpidevControl &spi = spidevControl();
        const auto handle = spi.open(node);
        if (handle == DeviceControl::kInvalid) {
            say("spidev: cannot open %s: %s\n", node.c_str(), std::strerror(errno));
            return fail();
        }
        uint8_t mode = SPI_MODE_0;
        uint8_t bits = 8;
        uint32_t speed = spiClockHz;
        if (!spi.control(handle, SPI_IOC_WR_MODE, &mode) || !spi.control(handle, SPI_IOC_WR_BITS_PER_WORD, &bits) ||
            !spi.control(handle, SPI_IOC_WR_MAX_SPEED_HZ, &speed)) {
            say("spidev: %s refuses SPI mode 0, 8 bits per word or %u Hz\n", node.c_str(), spiClockHz);
            spi.close(handle);
            return fail();
        }
        spi_ = &spi;
        handle_ = handle;
        speedHz_ = spiClockHz;
        bufsiz_ = spi.bufferSize();
        if (!openGpio()) {
            close();
            return fail();
        }
        return 1;
    }

    void close() override
    {
        if (!isOpen())
            return;
        if (chip_ != GpioLines::kInvalid)
            gpio_->closeChip(chip_);
        chip_ = GpioLines::kInvalid;
        gpio_ = nullptr;
        spi_->close(handle_);
        spi_ = nullptr;
        handle_ = DeviceControl::kInvalid;
    }

    int32_t exchange(const uint8_t *tx, uint8_t *rx, uint32_t length) override
    {
        if (!isOpen())
            return -1;
        if (!tx || !rx || length == 0)
            return -2;
        if (length > bufsiz_) {
            say("spidev: a %u-byte frame is longer than spidev's buffer (module parameter bufsiz = %u); "
                        "load spidev with bufsiz=%u or more\n",
                        length, bufsiz_, length);
            return -2;
        }
        // One message of one transfer: chip select stays active for the whole frame.
        spi_ioc_transfer transfer{};
        transfer.tx_buf = reinterpret_cast<uintptr_t>(tx);
        transfer.rx_buf = reinterpret_cast<uintptr_t>(rx);
        transfer.len = length;
        transfer.speed_hz = speedHz_;
        transfer.bits_per_word = 8;
        if (!spi_->control(handle_, SPI_IOC_MESSAGE(1), &transfer)) {
            say("spidev: transfer failed: %s\n", std::strerror(errno));
            return 0;
        }
        return 1;
    }

    int32_t gpioGet(GpioWord word, uint32_t &value) override
    {
        if (!isOpen())
            return -1;
        if (chip_ == GpioLines::kInvalid)
            return 0;
        // Answered from the stored word, not from the lines, so bits of unwired pins read back as
        // last written.
        if (word == GpioWord::direction) {
            value = direction_;
            return 1;
        }
        uint32_t levels = 0;
        for (std::size_t pin = 0; pin < kPins; ++pin) {
            if (pins_[pin] == kNotWired)
                continue;
            // Lines are read one after another, not as one snapshot. If one fails, value stays
            // untouched.
            const int level = gpio_->get(chip_, line(pin));
            if (level < 0)
                return 0;
            // With pins 0 and 1 wired and only pin 1 high, the word becomes 2. Unwired pins read
            // as 0.
            levels |= (level ? 1u : 0u) << pin;
        }
        value = levels;
        return 1;
    }

    int32_t gpioSet(GpioWord word, uint32_t value) override
    {
        if (!isOpen())
            return -1;
        if (chip_ == GpioLines::kInvalid)
            return 0;
        bool ok = true;
        if (word == GpioWord::data) {
            // Kept for input pins too: a later direction change drives them at this level. Writing
            // data before direction thus sets a pin's first level.
            data_ = value;
            // The call stands left of "&& ok" so that one failing line does not keep the remaining
            // ones from being set.
            for (std::size_t pin = 0; pin < kPins; ++pin)
                if (pins_[pin] != kNotWired && !isSet(direction_, pin))
                    ok = gpio_->set(chip_, line(pin), isSet(data_, pin) ? 1 : 0) && ok;
        } else {
            // A clear bit drives the pin from the data word, a set bit releases it.
            for (std::size_t pin = 0; pin < kPins; ++pin) {
                // Only pins whose direction bit changes are touched. Going from 0xFFFFFFFF to
                // 0xFFFFFFFE with data word 1 makes pin 0 an output at high level and leaves the
                // others alone.
                if (pins_[pin] == kNotWired || isSet(direction_, pin) == isSet(value, pin))
                    continue;
                ok = (isSet(value, pin) ? gpio_->setInput(chip_, line(pin))
                                        : gpio_->setOutput(chip_, line(pin), isSet(data_, pin) ? 1 : 0)) &&
                     ok;
            }
            direction_ = value;
        }
        return ok ? 1 : 0;
    }

    bool isOpen() const override { return handle_ != DeviceControl::kInvalid; }

private:
    static int32_t fail()
    {
        say("Init error: invalid handle\n");
        return -1;
    }

    // For wired pins only: kNotWired would turn into a huge offset.
    unsigned line(std::size_t pin) const { return static_cast<unsigned>(pins_[pin]); }

    // Takes the wired lines as inputs, as the bridge's pins are after power-on,
    // so nothing is driven until the program asks. No KYT_GPIO_LINES: no
    // pins, and the GPIO functions report failure.
    bool openGpio()
    {
        direction_ = kAllInputs;
        data_ = 0;
        const std::string lines = env("KYT_GPIO_LINES");
        if (lines.empty())
            return true;
        const auto pins = parseLines(lines);
        if (!pins) {
            say("GPIO: KYT_GPIO_LINES=%s is not a list of up to 32 line offsets (e.g. 17,27)\n",
                        lines.c_str());
            return false;
        }
        std::string chipName = env("KYT_GPIOCHIP");
        if (chipName.empty())
            chipName = kDefaultChip;
        GpioLines &gpio = gpioLines();
        const auto chip = gpio.openChip(chipName);
        if (chip == GpioLines::kInvalid) {
            say("GPIO: cannot open GPIO chip %s\n", chipName.c_str());
            return false;
        }
        gpio_ = &gpio;
        chip_ = chip;
        pins_ = *pins;
        for (std::size_t pin = 0; pin < kPins; ++pin) {
            if (pins_[pin] != kNotWired && !gpio.setInput(chip, line(pin))) {
                say("GPIO: line %u of %s cannot be taken\n", line(pin), chipName.c_str());
                return false;
            }
        }
        return true;
    }

    SpidevControl *spi_ = nullptr;
    DeviceControl::Handle handle_ = DeviceControl::kInvalid;
    uint32_t speedHz_ = 0;
    uint32_t bufsiz_ = 0;

    GpioLines *gpio_ = nullptr;
    GpioLines::Handle chip_ = GpioLines::kInvalid;
    PinMap pins_{};
    uint32_t direction_ = kAllInputs;
    uint32_t data_ = 0;
};

} // namespace

PcieWay &spidevLink() { return immortal<SpidevTransport>(); }

} // namespace kyt::platform
