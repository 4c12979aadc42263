// The GPIO seam on libgpiod (the v1 interface Debian 12 ships): lines are
// taken on first use and given back when their chip closes.
#include "Backends.hpp"
#include "Immortal.hpp"

#include <gpiod.h>

namespace kyt::platform {
namespace {

constexpr const char *kConsumer = "kyt";

// A chip handle is the gpiod_chip pointer itself, cast to the seam's type. The class holds no
// record of taken lines; each call asks libgpiod whether the line is requested.
class GpiodLines final : public GpioLines {
public:
    Handle openChip(const std::string &name) override
    {
        gpiod_chip *chip = gpiod_chip_open_lookup(name.c_str());
        return chip ? reinterpret_cast<Handle>(chip) : kInvalid;
    }

    bool setInput(Handle chip, unsigned offset) override
    {
        gpiod_line *l = line(chip, offset);
        if (!l)
            return false;
        // libgpiod refuses a second request for a line already held, so a held line only has its
        // direction switched.
        if (gpiod_line_is_requested(l))
            return gpiod_line_set_direction_input(l) == 0;
        return gpiod_line_request_input(l, kConsumer) == 0;
    }

    bool setOutput(Handle chip, unsigned offset, int level) override
    {
        gpiod_line *l = line(chip, offset);
        if (!l)
            return false;
        // The level goes along with the direction, so the pin starts out at it instead of at a
        // stale one.
        if (gpiod_line_is_requested(l))
            return gpiod_line_set_direction_output(l, level) == 0;
        return gpiod_line_request_output(l, kConsumer, level) == 0;
    }

    int get(Handle chip, unsigned offset) override
    {
        gpiod_line *l = line(chip, offset);
        // Reading does not take a line: one that neither setInput nor setOutput has requested
        // yields -1, like a failed read.
        if (!l || !gpiod_line_is_requested(l))
            return -1;
        return gpiod_line_get_value(l);
    }

    bool set(Handle chip, unsigned offset, int level) override
    {
        gpiod_line *l = line(chip, offset);
        return l && gpiod_line_is_requested(l) && gpiod_line_set_value(l, level) == 0;
    }

    void closeChip(Handle chip) override
    {
        if (chip != kInvalid)
            gpiod_chip_close(reinterpret_cast<gpiod_chip *>(chip));
    }

private:
    static gpiod_line *line(Handle chip, unsigned offset)
    {
        // The chip owns the line object and hands out the same one for the same offset, so its
        // requested state lasts between calls. An offset beyond the chip's lines gives null.
        return chip == kInvalid ? nullptr : gpiod_chip_get_line(reinterpret_cast<gpiod_chip *>(chip), offset);
    }
};

} // namespace

GpioLines &gpiodLines() { return immortal<GpiodLines>(); }

} // namespace kyt::platform
