/*
 * Models the cabling as a tree rooted at the master, where each slave knows its parent and what
 * hangs on its four ports. Faults change only power flags, unplugged flags and error counters;
 * link state, reachability, DL status and the path of a frame are worked out from those flags on
 * each call, so there is no derived state to refresh. wiringProblem should judge a description
 * before a Topology is built from it, because the constructor turns impossible wiring into a line
 * without reporting it. Damage is counted by following the frame's path from the port where it
 * occurred.
 */
#include "Topology.hpp"

#include <algorithm>
#include <utility>

namespace kyt::sim::network {

namespace {

constexpr uint16_t kDlStatus = 0x0110;
constexpr uint16_t kCounterFirst = 0x0300;
constexpr uint16_t kForwardedFirst = 0x0308;
constexpr uint16_t kProcessingUnit = 0x030C;
constexpr uint16_t kPdi = 0x030D;
constexpr uint16_t kLostLinkFirst = 0x0310;
constexpr uint16_t kLostLinkLast = 0x0313;

void addSaturated(uint8_t &counter, unsigned count)
{
    // The count is clamped before the addition so the sum cannot wrap: 250 plus 10 gives 255, and
    // so does 250 plus the largest unsigned value.
    counter = static_cast<uint8_t>(std::min<unsigned>(0xFFu, counter + std::min(count, 0xFFu)));
}

std::string slavePort(uint16_t position, uint8_t port)
{
    return "slave " + std::to_string(position) + " port " + portLetter(port);
}

} // namespace

std::string Topology::wiringProblem(const NetworkDescription &d)
{
    std::vector<std::array<bool, 4>> taken(d.slaves.size());
    for (std::size_t i = 0; i < d.slaves.size(); ++i) {
        taken[i][kPortA] = true;
        const auto &up = d.slaves[i].upstream;
        if (!up)
            continue;
        const std::string who = "slave " + std::to_string(i) + ": ";
        // Parents always come earlier in the list, which rules out loops and keeps the index into
        // taken valid in the next loop. Slave 0 can therefore name no upstream port at all.
        if (up->position >= i)
            return who + "it can only hang on a slave listed before it";
        if (up->port == kPortA || up->port > kPortD)
            return who + "it can hang on port B, C or D of a slave";
    }
    // Every port takes one cable; the line default takes port B of the one before.
    for (std::size_t i = 1; i < d.slaves.size(); ++i) {
        // Slave 3 without an upstream port takes port B of slave 2, and clashes if another slave
        // already claimed that port.
        const UpstreamPort up = d.slaves[i].upstream.value_or(UpstreamPort{static_cast<uint16_t>(i - 1), kPortB});
        if (taken[up.position][up.port])
            return "slave " + std::to_string(i) + ": " + slavePort(up.position, up.port) + " already has a cable";
        taken[up.position][up.port] = true;
    }
    const Topology t(d);
    const std::vector<Arrival> way = t.arrivals();
    // An arrival at port A is a slave's first sight of the frame; the other ports only see it
    // return. With slave 1 on port B and slave 2 on port D of slave 0, the frame goes 0, 2, 1, so
    // slave 2 turns up where 1 was expected and the list is refused.
    uint16_t next = 0;
    for (const Arrival &a : way) {
        if (a.port != kPortA)
            continue;
        if (a.position != next)
            return "slave " + std::to_string(a.position) + " is reached as slave " + std::to_string(next) +
                   ": list the slaves in the order frames visit them (at a junction: port D, then B, then C)";
        ++next;
    }
    return {};
}

Topology::Topology(const NetworkDescription &d) : nodes_(d.slaves.size())
{
    for (std::size_t i = 0; i < nodes_.size(); ++i) {
        const auto position = static_cast<uint16_t>(i);
        Node &n = nodes_[i];
        if (i == 0) {
            n.parent = kMaster;
            n.peer[kPortA] = kMaster;
            continue;
        }
        const UpstreamPort up = d.slaves[i].upstream.value_or(UpstreamPort{static_cast<uint16_t>(i - 1), kPortB});
        // The port range is tested before the port is used as an index, so the order of these
        // conditions matters.
        if (up.position >= position || up.port == kPortA || up.port > kPortD ||
            nodes_[up.position].peer[up.port] != kNone) {
            // Wiring that cannot be was refused where it was read; a line then.
            n.parent = static_cast<int>(i - 1);
            nodes_[i - 1].peer[kPortB] = static_cast<int>(i);
        } else {
            n.parent = up.position;
            nodes_[up.position].peer[up.port] = static_cast<int>(i);
        }
        // Each cable is recorded at both ends, which is what lets portFacing find the way back.
        n.peer[kPortA] = n.parent;
    }
}

// The two must be cabled together: if no port leads to `from`, the result is 4, past the last
// port. With slave 1 on port C of slave 0, portFacing(0, 1) is 2 and portFacing(1, 0) is 0.
uint8_t Topology::portFacing(uint16_t to, int from) const
{
    const auto &peers = nodes_[to].peer;
    return static_cast<uint8_t>(std::find(peers.begin(), peers.end(), from) - peers.begin());
}

bool Topology::linkUp(uint16_t position, uint8_t port) const
{
    const Node &n = nodes_[position];
    const int other = n.peer[port];
    // A link needs power and a plugged cable at both ends; the master's end counts as always up.
    if (other == kNone || !n.powered || n.unplugged[port])
        return false;
    if (other == kMaster)
        return true;
    const Node &o = nodes_[static_cast<std::size_t>(other)];
    return o.powered && !o.unplugged[portFacing(static_cast<uint16_t>(other), position)];
}

bool Topology::reached(uint16_t position) const
{
    // Ends at the master because every parent has a lower position than its child. Checking port A
    // at each step covers the parent's power too.
    for (int p = position; p != kMaster; p = nodes_[static_cast<std::size_t>(p)].parent)
        if (!linkUp(static_cast<uint16_t>(p), kPortA))
            return false;
    return true;
}

bool Topology::takeRestart(uint16_t position)
{
    return std::exchange(nodes_.at(position).restarted, false);
}

uint16_t Topology::dlStatus(uint16_t position) const
{
    // With power and links on ports A and B the result is 0x5A31: 0x0031 for PDI and both links,
    // 0x0A00 for their communication, 0x5000 for the closed loops of C and D. Without power it is
    // 0x5500.
    uint16_t v = nodes_.at(position).powered ? 0x0001 : 0;
    for (uint8_t y = 0; y < 4; ++y) {
        const bool link = linkUp(position, y);
        if (link)
            v = static_cast<uint16_t>(v | 1u << (4 + y) | 1u << (9 + 2 * y));
        else
            v = static_cast<uint16_t>(v | 1u << (8 + 2 * y));
    }
    return v;
}

std::optional<uint8_t> Topology::readRegister(uint16_t position, uint16_t address) const
{
    const Node &n = nodes_.at(position);
    if (address == kDlStatus || address == kDlStatus + 1) {
        const uint16_t dl = dlStatus(position);
        return static_cast<uint8_t>(address == kDlStatus ? dl : dl >> 8);
    }
    if (address >= kCounterFirst && address < kForwardedFirst) {
        // Two bytes per port: 0x0305 is offset 5, hence port C, and being odd it reads the RX
        // errors.
        const PortCounters &c = n.counters[(address - kCounterFirst) / 2];
        return address % 2 == 0 ? c.invalidFrames : c.rxErrors;
    }
    if (address >= kForwardedFirst && address < kProcessingUnit)
        return n.counters[address - kForwardedFirst].forwardedErrors;
    if (address == kProcessingUnit)
        return n.processingUnitErrors;
    if (address == kPdi)
        return n.pdiErrors;
    if (address >= kLostLinkFirst && address <= kLostLinkLast)
        return n.counters[address - kLostLinkFirst].lostLinks;
    // 0x030E and 0x030F lie between the counters and read as zero; writeRegister accepts them
    // without clearing anything.
    if (address > kPdi && address < kLostLinkFirst)
        return uint8_t{0};
    return std::nullopt;
}

bool Topology::writeRegister(uint16_t position, uint16_t address)
{
    Node &n = nodes_.at(position);
    if (address >= kCounterFirst && address < kProcessingUnit) {
        for (PortCounters &c : n.counters)
            c.invalidFrames = c.rxErrors = c.forwardedErrors = 0;
    } else if (address == kProcessingUnit) {
        n.processingUnitErrors = 0;
    } else if (address == kPdi) {
        n.pdiErrors = 0;
    } else if (address >= kLostLinkFirst && address <= kLostLinkLast) {
        for (PortCounters &c : n.counters)
            c.lostLinks = 0;
    } else {
        return address > kPdi && address < kLostLinkFirst;
    }
    return true;
}

void Topology::visit(uint16_t position, std::vector<Arrival> &out) const
{
    out.push_back({position, kPortA});
    for (const uint8_t port : kForwardOrder) {
        const int child = nodes_[position].peer[port];
        // A port without link is closed, so its whole branch drops out of the path. With slave 1
        // on port D and slave 2 on port B of slave 0, the arrivals are 0A, 1A, 0D, 2A, 0B.
        if (child < 0 || nodes_[static_cast<std::size_t>(child)].parent != position || !linkUp(position, port))
            continue;
        visit(static_cast<uint16_t>(child), out);
        out.push_back({position, port}); // the frame coming back
    }
}

std::vector<Topology::Arrival> Topology::arrivals() const
{
    std::vector<Arrival> out;
    if (!nodes_.empty() && reached(0))
        visit(0, out);
    return out;
}

bool Topology::damagedFrames(uint16_t position, uint8_t port, unsigned count, std::string &why)
{
    if (position >= nodes_.size()) {
        why = "no slave " + std::to_string(position);
        return false;
    }
    if (!reached(position) || !linkUp(position, port)) {
        why = slavePort(position, port) + " has no link that frames arrive on";
        return false;
    }
    const std::vector<Arrival> way = arrivals();
    // The check above guarantees a match, which the increment below relies on: a reached slave
    // with link on this port has exactly one arrival there.
    auto at = std::find_if(way.begin(), way.end(),
                           [&](const Arrival &a) { return a.position == position && a.port == port; });
    // Three damaged frames at port A of slave 1, the last of a line of two, add 3 invalid frames
    // and 3 RX errors there, then 3 forwarded errors at port B of slave 0 on the way back.
    PortCounters &first = nodes_[position].counters[port];
    addSaturated(first.invalidFrames, count);
    addSaturated(first.rxErrors, count);
    // The first slave marks the frame; the slaves after it count it as forwarded.
    for (++at; at < way.end(); ++at)
        addSaturated(nodes_[at->position].counters[at->port].forwardedErrors, count);
    return true;
}

bool Topology::setCable(uint16_t position, uint8_t port, bool plugged, std::string &why)
{
    if (position >= nodes_.size()) {
        why = "no slave " + std::to_string(position);
        return false;
    }
    Node &n = nodes_[position];
    const int other = n.peer.at(port);
    if (other == kNone) {
        why = slavePort(position, port) + " has no cable";
        return false;
    }
    // Must come before the flags change, since linkUp reads them. Pulling a cable whose link is
    // already down counts nothing; otherwise both ends count one.
    if (!plugged && linkUp(position, port)) {
        addSaturated(n.counters[port].lostLinks, 1);
        if (other != kMaster)
            addSaturated(nodes_[static_cast<std::size_t>(other)]
                             .counters[portFacing(static_cast<uint16_t>(other), position)]
                             .lostLinks,
                         1);
    }
    n.unplugged[port] = !plugged;
    // Both ends carry the same flag, so the cable can be pulled at one end and plugged again at
    // the other.
    if (other != kMaster)
        nodes_[static_cast<std::size_t>(other)].unplugged[portFacing(static_cast<uint16_t>(other), position)] = !plugged;
    return true;
}

bool Topology::setPower(uint16_t position, bool on, std::string &why)
{
    if (position >= nodes_.size()) {
        why = "no slave " + std::to_string(position);
        return false;
    }
    Node &n = nodes_[position];
    // Switching on a slave that already has power is no restart: its counters stay and takeRestart
    // reports nothing.
    if (on == n.powered)
        return true;
    if (!on) {
        // The neighbours' PHYs see the link go.
        for (uint8_t y = 0; y < 4; ++y) {
            const int other = n.peer[y];
            // linkUp needs this slave still powered, so the flag falls only after the loop. Its
            // own counters are left alone, as the next power-on zeroes them.
            if (other >= 0 && linkUp(position, y))
                addSaturated(nodes_[static_cast<std::size_t>(other)]
                                 .counters[portFacing(static_cast<uint16_t>(other), position)]
                                 .lostLinks,
                             1);
        }
        n.powered = false;
        return true;
    }
    // Counters start from zero after a power-on.
    n.counters = {};
    n.processingUnitErrors = 0;
    n.pdiErrors = 0;
    // Unplugged flags are untouched, so a cable pulled in the meantime stays out.
    n.powered = true;
    n.restarted = true;
    return true;
}

} // namespace kyt::sim::network
