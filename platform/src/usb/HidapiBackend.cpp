// HID seam on hidapi (hidraw). The bridge's reports are unnumbered: hidraw
// delivers them without the report-ID byte, so read() puts a 0 in front to
// keep the seam's layout.
#include "Backends.hpp"
#include "Immortal.hpp"

#include <hidapi.h>

#include <new>

namespace kyt::platform {
namespace {

hid_device *device(HidBackend::Handle h) { return reinterpret_cast<hid_device *>(h); }

class HidapiBackend final : public HidBackend {
public:
    bool enumerate(std::vector<HidDeviceInfo> &out) override
    {
        out.clear();
        if (!initialised())
            return false;
        // Null means no HID device at all as well as a failure; both leave
        // nothing to open.
        hid_device_info *const list = hid_enumerate(0, 0);
        bool ok = true;
        try {
            for (const hid_device_info *info = list; info; info = info->next) {
                if (info->path)
                    out.push_back({info->path, info->vendor_id, info->product_id});
            }
        } catch (const std::bad_alloc &) {
            out.clear();
            ok = false;
        }
        hid_free_enumeration(list);
        return ok;
    }

    Handle open(const std::string &path) override
    {
        if (!initialised())
            return kInvalid;
        hid_device *const d = hid_open_path(path.c_str());
        return d ? reinterpret_cast<Handle>(d) : kInvalid;
    }

    // hid_write on hidraw blocks until the kernel has sent the report; the
    // USB stack bounds that (seconds), hidapi offers no shorter limit.
    int write(Handle h, const uint8_t *report, std::size_t length, int /*timeoutMs*/) override
    {
        if (h == kInvalid)
            return -1;
        return hid_write(device(h), report, length);
    }

    int read(Handle h, uint8_t *report, std::size_t capacity, int timeoutMs) override
    {
        if (h == kInvalid || capacity < 1)
            return -1;
        const int got = hid_read_timeout(device(h), report + 1, capacity - 1, timeoutMs);
        if (got <= 0)
            return got;
        report[0] = 0;
        return got + 1;
    }

    void close(Handle h) override
    {
        if (h != kInvalid)
            hid_close(device(h));
    }

private:
    static bool initialised()
    {
        static const bool ok = hid_init() == 0;
        return ok;
    }
};

} // namespace

HidBackend &hidapiBackend() { return immortal<HidapiBackend>(); }

} // namespace kyt::platform
