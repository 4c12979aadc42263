// The GPIO seam: lines of a GPIO chip as libgpiod offers them, for boards
// whose chip sits on a native SPI controller (spidev) and whose reset and
// configuration pins are wired to the board's own GPIO lines. The libgpiod
// backend and test fakes implement it.
#pragma once

#include <cstdint>
#include <string>

namespace kyt::platform {

class GpioLines {
public:
    using Handle = intptr_t;
    static constexpr Handle kInvalid = -1;

    virtual ~GpioLines() = default;

    // Opens a chip by name ("gpiochip0"), number ("0"), path or label;
    // kInvalid when there is no such chip or it cannot be opened.
    virtual Handle openChip(const std::string &name) = 0;
    // Takes the line as an input, or as an output driven to level (0 or 1);
    // a line already taken is switched over. false when refused.
    virtual bool setInput(Handle chip, unsigned offset) = 0;
    virtual bool setOutput(Handle chip, unsigned offset, int level) = 0;
    // The line's level, 0 or 1; -1 when it cannot be read.
    virtual int get(Handle chip, unsigned offset) = 0;
    // Drives an output line; false when refused.
    virtual bool set(Handle chip, unsigned offset, int level) = 0;
    // Gives the lines back and closes the chip; kInvalid is ignored.
    virtual void closeChip(Handle chip) = 0;
};

} // namespace kyt::platform
