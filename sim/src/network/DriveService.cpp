// Commands of the CiA 402 service (u8Param = slave, 0xFF every drive for
// the enable): 0x1D enable (u8Data0 0x90) or disable (0), data 1 the
// confirmation byte 0xA5, data 2 slave + 1, data 3 the caller's value
// (kept); 0x1A configuration, data 2 0x90, the three bytes kept; 0x1B
// target state in u8Data0 (0x40 switch on disabled, 0x21 ready to switch
// on, 0x23 switched on, 0x27 operation enabled, compared under 0x6F) for an
// enabled drive; 0x1C state read, u8Return = statusword low byte. Anything
// else (no drive, a dropped one, a wrong confirmation, tag or target)
// answers the command-error bit and changes nothing.
#include "DriveService.hpp"
#include "NetworkState.hpp"

namespace kyt::sim::network {

namespace {

constexpr uint8_t kEnableTag = 0x90;
constexpr uint8_t kConfirm = 0xA5;
constexpr uint8_t kStateMask = 0x6F;
// Controlword that holds each state, in order of rank.
constexpr uint16_t kHold[] = {0x00, 0x06, 0x07, 0x0F};
constexpr uint8_t kStates[] = {0x40, 0x21, 0x23, 0x27};

int rankOf(uint8_t state)
{
    for (int r = 0; r < 4; ++r)
        if (state == kStates[r])
            return r;
    return -1;
}

uint16_t nextControlword(uint8_t target, uint16_t statusword, uint16_t last)
{
    if ((statusword & 0x4F) == 0x08) // fault: reset on a rising edge
        return (last & 0x80) ? 0x00 : 0x80;
    const int current = (statusword & 0x4F) == 0x40 ? 0 : rankOf(static_cast<uint8_t>(statusword & kStateMask));
    const int wanted = rankOf(target);
    if (current < 0) // quick stop or fault reaction: disable voltage
        return 0x00;
    const int step = wanted > current ? current + 1 : wanted;
    return kHold[step];
}

Slave *drive(NetState &n, uint8_t position)
{
    Slave *s = n.slave(position);
    return s && s->drive() && s->present() ? s : nullptr;
}

void step(Slave &s)
{
    driveServiceControl(s);
    s.drive()->evaluate(s.od());
}

void enable(NetState &n, CommandContext &c)
{
    const Request &r = c.request();
    const uint8_t tag = r.data[0];
    if ((tag != kEnableTag && tag != 0) || r.data[1] != kConfirm || r.data[2] != static_cast<uint8_t>(r.param + 1))
        return refuse(c);
    std::vector<Slave *> targets;
    if (r.param == al::kAllSlaves && n.started) {
        for (Slave &s : n.slaves)
            if (s.drive())
                targets.push_back(&s);
    } else if (Slave *s = drive(n, r.param)) {
        targets.push_back(s);
    }
    if (targets.empty())
        return refuse(c);
    for (Slave *s : targets)
        s->helper = Drive402Helper{tag == kEnableTag, r.data[3], s->helper.config, {}, 0};
}

void configure(NetState &n, CommandContext &c)
{
    const Request &r = c.request();
    Slave *s = drive(n, r.param);
    if (!s || r.data[2] != kEnableTag)
        return refuse(c);
    s->helper.config = {r.data[3], r.data[0], r.data[1]};
}

void driveStateSet(NetState &n, CommandContext &c)
{
    Slave *s = drive(n, c.request().param);
    const auto target = static_cast<uint8_t>(c.request().data[0] & kStateMask);
    if (!s || !s->helper.enabled || rankOf(target) < 0)
        return refuse(c);
    s->helper.target = target;
    step(*s);
}

void driveStateGet(NetState &n, CommandContext &c)
{
    Slave *s = drive(n, c.request().param);
    if (!s)
        return refuse(c);
    if (s->helper.enabled && s->helper.target)
        step(*s);
    c.setReturn(static_cast<uint8_t>(s->od().get(cia402::kStatusword, 0)));
}

} // namespace

void driveServiceControl(Slave &s)
{
    Drive402Helper &h = s.helper;
    if (!h.enabled || !h.target || !s.drive())
        return;
    h.controlword = nextControlword(*h.target, static_cast<uint16_t>(s.od().get(cia402::kStatusword, 0)), h.controlword);
    s.od().set(cia402::kControlword, 0, h.controlword);
}

void registerDriveService(VirtualChip &chip, const std::shared_ptr<NetState> &state)
{
    serveOn(chip, state, 0x1A, configure);
    serveOn(chip, state, 0x1B, driveStateSet);
    serveOn(chip, state, 0x1C, driveStateGet);
    serveOn(chip, state, 0x1D, enable);
}

} // namespace kyt::sim::network
