// The default USB link: the process's one CHidCmd behind the UsbLink seam.
#include "HidCmd.hpp"
#include "Immortal.hpp"
#include "Registry.hpp"

namespace kyt::platform {
namespace {

class UsbTransport final : public UsbLink {
public:
    int32_t open(uint32_t /*spiClockHz: the bridge sets its own clock*/) override { return cmd_.Open(); }
    void close() override { cmd_.Close(); }
    int32_t exchange(const uint8_t *tx, uint8_t *rx, uint32_t length) override
    {
        return cmd_.Exchange(tx, rx, length);
    }
    int32_t writeOnly(const uint8_t *tx, uint32_t length) override { return cmd_.WriteOnly(tx, length); }

private:
    CHidCmd cmd_;
};

} // namespace

UsbLink &defaultUsbLink() { return immortal<UsbTransport>(); }

} // namespace kyt::platform
