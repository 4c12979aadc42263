// The PCIe bridge: the platform's AX99100 link moves the bytes; its GPIO
// lines 0 (the chip's configuration pin) and 1 (its reset) choose what the
// chip starts after a reset.
#include "KytFWU.h"

#include "KytPlatformSeams.hpp"

namespace kyt::fwu {
namespace {

constexpr uint32_t kSpiClockHz = 24'000'000;
constexpr uint32_t kConfigLine = 1u << 0;
constexpr uint32_t kResetLine = 1u << 1;
constexpr uint32_t kResetPulseMs = 10;
constexpr uint32_t kBootStartMs = 50;
// Boot frames stay well inside the bridge's 131072-byte staging block and
// the boot loader's buffer.
constexpr std::size_t kMaxTransfer = 4096 + 16;

} // namespace

PCIE::PCIE() = default;

PCIE::~PCIE() { Close(); }

int32_t PCIE::Open(uint16_t, uint16_t, int32_t selector)
{
    Close();
    if (selector < -1 || selector > 0)
        return 0;
    platform::PcieLink &link = platform::pcieLink();
    // An open link belongs to the master library: reset the chip under it,
    // or close the bridge on it, and its session breaks.
    uint32_t unused = 0;
    if (link.gpioGet(platform::GpioWord::direction, unused) != -1)
        return 0;
    if (link.open(kSpiClockHz) != 1)
        return 0;
    link_ = &link;
    restartChip(true);
    if (Probe())
        return 1;
    Close();
    return 0;
}

void PCIE::Close()
{
    Forget();
    if (!link_)
        return;
    restartChip(false);
    link_->close();
    link_ = nullptr;
}

// Reset low with the configuration pin low (boot loader) or released
// (firmware), then reset released. Lines other than 0 and 1 keep their state.
void PCIE::restartChip(bool intoBootLoader)
{
    uint32_t direction = 0;
    uint32_t data = 0;
    if (link_->gpioGet(platform::GpioWord::direction, direction) != 1 ||
        link_->gpioGet(platform::GpioWord::data, data) != 1)
        return;
    link_->gpioSet(platform::GpioWord::data, data & ~(kConfigLine | kResetLine));
    direction &= ~kResetLine;
    direction = intoBootLoader ? direction & ~kConfigLine : direction | kConfigLine;
    link_->gpioSet(platform::GpioWord::direction, direction);
    platform::clock().sleepMs(kResetPulseMs);
    link_->gpioSet(platform::GpioWord::direction, direction | kResetLine);
    platform::clock().sleepMs(kBootStartMs);
}

bool PCIE::Transfer(const uint8_t *tx, uint8_t *rx, std::size_t length)
{
    if (!link_ || length > kMaxTransfer)
        return false;
    return link_->exchange(tx, rx, static_cast<uint32_t>(length)) == 1;
}

std::size_t PCIE::FixedTransfer() const { return 0; }

std::size_t PCIE::MaxTransfer() const { return kMaxTransfer; }

} // namespace kyt::fwu
