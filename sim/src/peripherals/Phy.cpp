// Two clause-22 PHYs on the chip's MDIO bus, at addresses 0 and 1.
#include "Units.hpp"

#include "kyt/sim/Wire.hpp"

namespace kyt::sim::peripherals {

namespace {

enum Op : uint8_t { kWrite = 0, kRead = 1 };
enum Reg : uint8_t {
    kControl = 0, kStatus = 1, kId1 = 2, kId2 = 3, kAdvertise = 4, kPartner = 5, kExpansion = 6
};
constexpr uint8_t kRegisters = 32;
constexpr uint8_t kAddresses = 32;

// Control
constexpr uint16_t kReset = 0x8000;
constexpr uint16_t kNegotiate = 0x1000;
constexpr uint16_t kPowerDown = 0x0800;
constexpr uint16_t kRestartNegotiation = 0x0200;
constexpr uint16_t kControlDefault = 0x3100; // 100 Mb/s, negotiation on, full duplex

// Status: 100BASE-TX and 10BASE-T full and half duplex, negotiation
// ability, extended registers.
constexpr uint16_t kStatusAbilities = 0x7809;
constexpr uint16_t kLinkUp = 0x0004;
constexpr uint16_t kNegotiated = 0x0020;

constexpr uint16_t kAdvertiseDefault = 0x01E1; // the four abilities, IEEE 802.3 selector
constexpr uint16_t kPartnerNegotiated = 0x41E1; // the same abilities, acknowledged
constexpr uint16_t kPartnerAutoNeg = 0x0001;    // expansion: partner can negotiate

constexpr uint16_t kAbsent = 0xFFFF; // an undriven MDIO data line

} // namespace

Phy::Phy()
{
    for (Device &d : devices_)
        powerOn(d);
}

void Phy::powerOn(Device &d)
{
    d.regs.fill(0);
    d.regs[kControl] = kControlDefault;
    d.regs[kAdvertise] = kAdvertiseDefault;
}

uint16_t Phy::read(const Device &d, uint8_t reg)
{
    const uint16_t control = d.regs[kControl];
    const bool link = d.link && !(control & kPowerDown);
    const bool negotiated = link && (control & kNegotiate);
    switch (reg) {
    case kStatus:
        return static_cast<uint16_t>(kStatusAbilities | (link ? kLinkUp : 0) | (negotiated ? kNegotiated : 0));
    case kId1: return ChipPeripherals::kPhyId1;
    case kId2: return ChipPeripherals::kPhyId2;
    case kPartner: return negotiated ? kPartnerNegotiated : 0;
    case kExpansion: return negotiated ? kPartnerAutoNeg : 0;
    default: return d.regs[reg];
    }
}

void Phy::write(Device &d, uint8_t reg, uint16_t value)
{
    switch (reg) {
    case kControl:
        if (value & kReset) {
            powerOn(d);
            return;
        }
        // Negotiation with the simulated partner restarts and ends at once.
        d.regs[kControl] = static_cast<uint16_t>(value & ~kRestartNegotiation);
        return;
    case kStatus:
    case kId1:
    case kId2:
    case kPartner:
    case kExpansion:
        return; // read-only
    default:
        d.regs[reg] = value;
    }
}

Phy::Device *Phy::device(uint8_t address) { return address < kDevices ? &devices_[address] : nullptr; }
const Phy::Device *Phy::device(uint8_t address) const { return address < kDevices ? &devices_[address] : nullptr; }

uint16_t Phy::read(uint8_t address, uint8_t reg) const
{
    const Device *d = device(address);
    return d && reg < kRegisters ? read(*d, reg) : kAbsent;
}

void Phy::setLink(uint8_t address, bool up)
{
    if (Device *d = device(address))
        d->link = up;
}

void Phy::command(CommandContext &c)
{
    const Request &r = c.request();
    const uint8_t address = r.data[0];
    const uint8_t reg = r.data[1];
    // A clause-22 frame has five bits for each.
    if (address >= kAddresses || reg >= kRegisters)
        return refuse(c);
    switch (r.param) {
    case kWrite:
        if (Device *d = device(address))
            write(*d, reg, wire::loadLe16(&r.data[2]));
        return;
    case kRead: return replyValue(c, read(address, reg), 2);
    default: return refuse(c);
    }
}

} // namespace kyt::sim::peripherals
