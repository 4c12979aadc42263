/*
 * Simulates the clocks of a network against one reference clock and serves their register bytes.
 * After reset(), advance() turns elapsed network time into 1 ms steps; a step moves the reference
 * time, lets the other units drift or follow it, and checks slaves in OP for lost SYNC0. A unit
 * stores its distance from the reference: system time is the reference time plus coarseNs and
 * differenceNs, and local time is that minus the offset register. Network time moves only in
 * advance(), so the bytes of a clock value read between two calls belong to one instant.
 */
#include "DistributedClocks.hpp"

#include "Slave.hpp"
#include "Topology.hpp"

#include <algorithm>
#include <cmath>

namespace kyt::sim::network {

namespace {

// 2027-01-01 in ns since 2000-01-01, where the reference clock's system
// time starts; each slave's local clock starts at its own power-on.
constexpr int64_t kEpochNs = 852076800LL * 1000000000LL;
// A long pause (a test's clock jumping, a machine asleep) is caught up to
// this many steps, the rest skipped.
constexpr uint64_t kMaxCatchUpSteps = 1200000;
// SYNC0 starts this long after it is set up.
constexpr uint64_t kStartDelayNs = 100000000;
// A slave without a DC unit still takes time on the wire.
constexpr uint32_t kPlainProcessingNs = 260;
constexpr uint32_t kPlainForwardNs = 100;
constexpr uint32_t kPlainCableNs = 25;

uint8_t byteOf(uint64_t value, unsigned index) { return static_cast<uint8_t>(value >> (8 * index)); }

void setByte(uint64_t &value, unsigned index, uint8_t b)
{
    value = (value & ~(uint64_t{0xFF} << (8 * index))) | uint64_t{b} << (8 * index);
}

// The register fields differ in width, so the byte is placed in a 64-bit copy and cast back. The
// index must lie inside T, or the cast drops the byte.
template <typename T> void setByteOf(T &field, unsigned index, uint8_t b)
{
    uint64_t v = field;
    setByte(v, index, b);
    field = static_cast<T>(v);
}

bool within(uint16_t address, uint16_t first, unsigned bytes) { return address >= first && address < first + bytes; }

// Picks the first whole cycle strictly after the delay: at 250000 ns with a 1 ms cycle the sum is
// 100250000 and the start 101000000, plus the shift. A sum already on a boundary moves one cycle
// further.
uint64_t nextStart(int64_t systemNs, uint32_t cycleNs, uint32_t shiftNs)
{
    const auto at = static_cast<uint64_t>(systemNs) + kStartDelayNs;
    // Without a cycle there is no grid to align to, and the division below must not see zero.
    if (cycleNs == 0)
        return at + shiftNs;
    return (at / cycleNs + 1) * cycleNs + shiftNs;
}

} // namespace

void DistributedClocks::reset(std::vector<Slave> &slaves, uint64_t nowNs)
{
    *this = DistributedClocks{};
    stepAtNs_ = nowNs_ = nowNs;
    referenceNs_ = kEpochNs;
    for (Slave &s : slaves)
        if (s.dc) {
            // The local clock counts from the slave's power-on, a few seconds ago.
            const auto poweredNs = static_cast<int64_t>((s.dc->jitter() + 1) * 2.5e9);
            // The epoch cancels out in systemTime(), which then yields poweredNs, a value from 0
            // to 5 s.
            s.dc->coarseNs = poweredNs - kEpochNs;
        }
    reference_ = chooseReference(slaves);
}

// A configured reference clock wins even while it is absent; otherwise the first present slave
// with a unit is taken. The position doubles as an index into slaves, and -1 means there is no
// reference.
int DistributedClocks::chooseReference(const std::vector<Slave> &slaves) const
{
    for (const Slave &s : slaves)
        if (s.dc && s.dc->desc.referenceClock)
            return s.position();
    for (const Slave &s : slaves)
        if (s.dc && s.present())
            return s.position();
    return -1;
}

double DistributedClocks::referencePpm(const std::vector<Slave> &slaves) const
{
    if (reference_ < 0)
        return 0;
    const DcUnit &u = *slaves[static_cast<std::size_t>(reference_)].dc;
    return u.naturalPpm + u.faultPpm;
}

// referenceNs_ belongs to the last step; the remainder, less than one step once advance() is done,
// is added at nominal speed.
int64_t DistributedClocks::referenceNow() const
{
    return referenceNs_ + static_cast<int64_t>(nowNs_ - stepAtNs_);
}

int64_t DistributedClocks::systemTime(const DcUnit &u) const
{
    return referenceNow() + u.coarseNs + std::llround(u.differenceNs);
}

void DistributedClocks::advance(std::vector<Slave> &slaves, uint64_t nowNs)
{
    // Time going backwards is ignored; the unsigned subtraction below could wrap to a huge step
    // count.
    if (nowNs < nowNs_)
        return;
    nowNs_ = nowNs;
    uint64_t steps = (nowNs_ - stepAtNs_) / kStepNs;
    if (steps > kMaxCatchUpSteps) {
        // Skipped steps move the reference at its nominal rate and leave the units' differences
        // alone. A pause of 1500000 ms skips 300000 steps and runs 1200000.
        const uint64_t skipped = steps - kMaxCatchUpSteps;
        referenceNs_ += static_cast<int64_t>(skipped * kStepNs);
        stepAtNs_ += skipped * kStepNs;
        steps = kMaxCatchUpSteps;
    }
    for (; steps > 0; --steps) {
        step(slaves);
        stepAtNs_ += kStepNs;
    }
}

void DistributedClocks::step(std::vector<Slave> &slaves)
{
    const double ppm = referencePpm(slaves);
    // 1 ppm is 1 ns per step. The fraction is carried over, or rounding would add up to a drift of
    // its own: 12.4 ppm adds 1000012 ns and keeps 0.4 for the next step.
    referenceFraction_ += static_cast<double>(kStepNs) + ppm;
    const double whole = std::floor(referenceFraction_);
    referenceNs_ += static_cast<int64_t>(whole);
    referenceFraction_ -= whole;

    // Without a present reference there is nothing to follow: the loops go off, the units drift
    // and the network stops counting as settled.
    const bool referenceThere = reference_ >= 0 && slaves[static_cast<std::size_t>(reference_)].present();
    bool allSettled = running_ && referenceThere;
    for (Slave &s : slaves) {
        if (!s.dc)
            continue;
        DcUnit &u = *s.dc;
        if (s.position() != reference_) {
            u.loop = running_ && referenceThere && s.present();
            // The difference is measured against the reference, so only the gap between the two
            // oscillators counts: 30 ppm against 10 ppm gives 20 ns per step.
            u.step(u.naturalPpm + u.faultPpm - ppm);
            // An absent slave doesn't hold up stability; a freely drifting one does, even while
            // its difference happens to be small.
            allSettled = allSettled && (!s.present() || (u.loop && std::abs(u.measuredNs) < kStableNs));
        }
        if (!s.present())
            continue;
        if (s.al().state != al::kOp || !u.asksForSync0())
            continue;
        // A SYNC0 that doesn't run is reported ahead of a clock error. The second test takes the
        // true difference, not the noisy reading; a 1 ms cycle tolerates 250000 ns.
        if (!u.sync0Running())
            s.loseSync(dc::kNoSyncError);
        else if (std::abs(u.differenceNs) > u.sync0Cycle / 4.0)
            s.loseSync(dc::kFatalSyncError);
    }
    // One bad step restarts the count, so the steps must be good in a row, for 100 ms in all.
    settledSteps_ = allSettled ? settledSteps_ + 1 : 0;
    stable_ = settledSteps_ >= kStableSteps;
}

// Walks the arrivals in frame order and adds up cable and slave delays. For two slaves in a line
// without DC units, the frame reaches port A of the first at 25 ns, port A of the second at 25 +
// 260 + 25 = 310, and is back at the first at 310 + 260 + 25 = 595.
std::vector<DistributedClocks::Passage> DistributedClocks::passages(const std::vector<Slave> &slaves,
                                                                    const Topology &topology)
{
    std::vector<Passage> out;
    int64_t t = 0;
    for (const Topology::Arrival &a : topology.arrivals()) {
        const Slave &s = slaves[a.position];
        const DcUnit *u = s.dc ? &*s.dc : nullptr;
        // The link a frame takes to reach a port: at A the slave's own
        // cable, elsewhere the cable of the child it comes back from.
        int child = a.port == kPortA ? a.position : topology.peer(a.position, a.port);
        const DcUnit *c = child >= 0 && slaves[static_cast<std::size_t>(child)].dc
                              ? &*slaves[static_cast<std::size_t>(child)].dc
                              : nullptr;
        t += c ? c->cableNs : kPlainCableNs;
        out.push_back({a.position, a.port, t});
        if (a.port == kPortA)
            t += u ? u->processingNs : kPlainProcessingNs;
        else
            t += u ? u->forwardNs : kPlainForwardNs;
    }
    return out;
}

// Treats the frame as starting now, so a port gets the slave's local time plus the passage time.
// Ports the frame doesn't reach keep their old value.
void DistributedClocks::latch(std::vector<Slave> &slaves, const Topology &topology,
                              const std::vector<uint16_t> &written)
{
    for (const Passage &p : passages(slaves, topology)) {
        Slave &s = slaves[p.position];
        if (!s.dc || !s.present())
            continue;
        if (!written.empty() && std::find(written.begin(), written.end(), p.position) == written.end())
            continue;
        DcUnit &u = *s.dc;
        const uint64_t local = localTime(u) + static_cast<uint64_t>(p.ns);
        // Only the low 32 bits are kept, so port times wrap about every 4.29 s.
        u.portTimes[p.port] = static_cast<uint32_t>(local);
        if (p.port == kPortA)
            u.puTime = local + u.processingNs / 2;
    }
}

// Puts the present slaves in step with the reference clock; absent ones are left untouched. The
// reference has to be chosen first, because the rates, delays and differences below are all
// relative to it.
void DistributedClocks::start(std::vector<Slave> &slaves, const Topology &topology, uint16_t activation,
                              uint32_t cycleNs)
{
    reference_ = chooseReference(slaves);
    running_ = true;
    stable_ = false;
    settledSteps_ = 0;
    latch(slaves, topology);
    const std::vector<Passage> way = passages(slaves, topology);
    const auto refAt = std::find_if(way.begin(), way.end(), [&](const Passage &p) {
        return p.position == reference_ && p.port == kPortA;
    });
    const double ppm = referencePpm(slaves);
    const int64_t now = referenceNow();
    for (Slave &s : slaves) {
        if (!s.dc || !s.present())
            continue;
        DcUnit &u = *s.dc;
        // The delay from the reference clock: the first time the frame
        // passes the slave after the reference clock.
        u.delay = 0;
        // The search begins at the reference's port A, so a slave ahead of it is found only on the
        // frame's way back. With the reference at 50 ns and the slave at 330, the delay is 280.
        // Without a match it stays 0.
        if (refAt != way.end() && s.position() != reference_)
            for (auto p = refAt; p != way.end(); ++p)
                if (p->position == s.position() && p != refAt) {
                    u.delay = static_cast<uint32_t>(p->ns - refAt->ns);
                    break;
                }
        // Must be taken before coarseNs and differenceNs change, as the offset below is corrected
        // by the distance from this value.
        const int64_t before = systemTime(u);
        u.coarseNs = 0;
        if (s.position() == reference_) {
            u.differenceNs = 0;
        } else {
            // What the offset measurement leaves: a few microseconds.
            const double j = u.jitter();
            u.differenceNs = (j < 0 ? -1 : 1) * (1000.0 + 5000.0 * std::abs(j));
            const double rate = u.naturalPpm + u.faultPpm - ppm;
            // Starts the integral with 90 percent of the compensation needed: for a rate of 30 it
            // begins at -27, and the loop learns the remaining 3.
            u.integralNs = std::clamp(-0.9 * rate, -dc::kLoopRangePpm, dc::kLoopRangePpm);
            u.correctionNs = u.integralNs;
            u.measuredNs = u.differenceNs;
            u.loop = true;
            u.compared = true;
        }
        // The offset takes up the whole change in system time, so the local clock runs on without
        // a jump. Unsigned wrap-around carries a negative change as well.
        u.offset += static_cast<uint64_t>(systemTime(u) - before);
        u.running = true;
        // Both the given word and the slave's own need a bit of 0x0300, but only the slave's own
        // reaches the registers: 0x0300 puts 0x00 in 0x0980 and 0x03 in 0x0981.
        if ((activation & 0x0300) != 0 && (u.desc.assignActivate & 0x0300) != 0) {
            u.cyclicControl = static_cast<uint8_t>(u.desc.assignActivate);
            u.activation = static_cast<uint8_t>(u.desc.assignActivate >> 8);
            u.sync0Cycle = u.desc.cycleNs.value_or(cycleNs);
            // Based on the reference time rather than the slave's own, so slaves with equal cycles
            // get the same start time.
            u.startTime = nextStart(now, u.sync0Cycle, 0);
            u.chipSync0 = true;
        }
    }
}

// Offsets, delays and differences stay as they are; the units drift on from there in the following
// steps.
void DistributedClocks::stop(std::vector<Slave> &slaves)
{
    running_ = false;
    stable_ = false;
    settledSteps_ = 0;
    for (Slave &s : slaves)
        if (s.dc) {
            DcUnit &u = *s.dc;
            u.loop = u.running = u.chipSync0 = false;
            u.activation = u.cyclicControl = 0;
        }
}

// The low byte goes to 0x0980, the high byte to 0x0981. Unlike in start(), the start time comes
// from the slave's own system time. Activation 0 leaves the previous cycle and start time in
// place.
void DistributedClocks::sync(Slave &slave, uint16_t activation, uint32_t cycleNs, uint32_t shiftNs)
{
    if (!slave.dc)
        return;
    DcUnit &u = *slave.dc;
    u.cyclicControl = static_cast<uint8_t>(activation);
    u.activation = static_cast<uint8_t>(activation >> 8);
    u.chipSync0 = activation != 0;
    if (activation != 0) {
        u.sync0Cycle = cycleNs;
        u.startTime = nextStart(systemTime(u), cycleNs, shiftNs);
    }
}

std::optional<uint8_t> DistributedClocks::read(const Slave &slave, uint16_t address) const
{
    if (!slave.dc)
        return std::nullopt;
    const DcUnit &u = *slave.dc;
    // A 32-bit unit shows 0 in the upper four bytes of its 64-bit registers, while the full value
    // is kept inside.
    const uint64_t mask = u.wide() ? ~uint64_t{0} : 0xFFFFFFFFull;
    if (address == dc::kFeatures)
        return static_cast<uint8_t>(0x04 | (u.wide() ? 0x08 : 0));
    if (within(address, dc::kReceiveTimes, 16))
        return byteOf(u.portTimes[(address - dc::kReceiveTimes) / 4], (address - dc::kReceiveTimes) % 4);
    if (within(address, dc::kSystemTime, 8))
        return byteOf(static_cast<uint64_t>(systemTime(u)) & mask, address - dc::kSystemTime);
    if (within(address, dc::kReceiveTimePu, 8))
        return byteOf(u.puTime & mask, address - dc::kReceiveTimePu);
    if (within(address, dc::kOffset, 8))
        return byteOf(u.offset & mask, address - dc::kOffset);
    if (within(address, dc::kDelay, 4))
        return byteOf(u.delay, address - dc::kDelay);
    if (within(address, dc::kDifference, 4)) {
        // Bit 31: the local copy is behind the received time; bits 0-30 how far.
        const double d = u.compared ? u.measuredNs : 0;
        // Sign and magnitude, not two's complement: -250 reads as 0x800000FA. The cap keeps a huge
        // difference out of bit 31, and one that rounds to 0 gets no sign.
        const auto magnitude = static_cast<uint32_t>(std::min(std::abs(std::round(d)), 2147483647.0));
        return byteOf(magnitude | (d < 0 && magnitude != 0 ? 0x80000000u : 0), address - dc::kDifference);
    }
    if (within(address, dc::kSpeedStart, 2))
        return byteOf(u.speedStart, address - dc::kSpeedStart);
    if (within(address, dc::kSpeedDiff, 2)) {
        // The loop's correction on the register's scale: +-(start - 0x7F)
        // at the end of its range.
        const double span = std::max(0, u.speedStart - 0x7F);
        // With the initial speedStart of 0x1000 the span is 4096 - 127 = 3969, so a correction of
        // 50 reads as 0.1 * 3969, rounded to 397.
        const auto diff = static_cast<int16_t>(std::lround(u.correctionNs / dc::kLoopRangePpm * span));
        return byteOf(static_cast<uint16_t>(diff), address - dc::kSpeedDiff);
    }
    if (address == dc::kDifferenceFilter)
        return u.differenceFilter;
    if (address == dc::kSpeedFilter)
        return u.speedFilter;
    if (address == dc::kCyclicControl)
        return u.cyclicControl;
    // The fault masks bit 1 only in what is read; the stored value shows again once the fault
    // ends.
    if (address == dc::kActivation)
        return static_cast<uint8_t>(u.sync0Stopped ? u.activation & ~0x02 : u.activation);
    if (address == dc::kSync0Status)
        return static_cast<uint8_t>(u.sync0Running() ? 1 : 0);
    if (within(address, dc::kStartTime, 8))
        return byteOf(u.startTime & mask, address - dc::kStartTime);
    if (within(address, dc::kSync0Cycle, 4))
        return byteOf(u.sync0Cycle, address - dc::kSync0Cycle);
    if (within(address, dc::kSync1Cycle, 4))
        return byteOf(u.sync1Cycle, address - dc::kSync1Cycle);
    // Has to stay behind the specific registers, since it matches the whole block up to 0x09FF and
    // would hide them.
    if (within(address, dc::kReceiveTimes, 0x100))
        return uint8_t{0};
    return std::nullopt;
}

// Writes inside the block that match no branch, such as those to the system time, are accepted and
// dropped.
bool DistributedClocks::write(Slave &slave, uint16_t address, uint8_t value)
{
    if (!slave.dc || !within(address, dc::kReceiveTimes, 0x100))
        return false;
    DcUnit &u = *slave.dc;
    if (within(address, dc::kOffset, 8)) {
        // The local clock runs on; the system time moves with the offset.
        const uint64_t before = u.offset;
        setByte(u.offset, address - dc::kOffset, value);
        // Moving both by the same amount keeps the local time unchanged: byte 1 going from 0 to 2
        // moves the system time by 512 ns. When the offset shrinks, the wrapped difference becomes
        // negative in the cast.
        u.coarseNs += static_cast<int64_t>(u.offset - before);
    } else if (within(address, dc::kDelay, 4)) {
        setByteOf(u.delay, address - dc::kDelay, value);
    } else if (within(address, dc::kSpeedStart, 2)) {
        setByteOf(u.speedStart, address - dc::kSpeedStart, value);
    } else if (address == dc::kDifferenceFilter) {
        u.differenceFilter = value;
    } else if (address == dc::kSpeedFilter) {
        u.speedFilter = value;
    } else if (address == dc::kCyclicControl) {
        u.cyclicControl = value;
    } else if (address == dc::kActivation) {
        // Changes what sync0Running() says but not asksForSync0(), which looks at the
        // configuration and chipSync0.
        u.activation = value;
    } else if (within(address, dc::kStartTime, 8)) {
        setByte(u.startTime, address - dc::kStartTime, value);
    } else if (within(address, dc::kSync0Cycle, 4)) {
        // Bytes arrive singly, so between them the cycle can hold a mixed value that
        // cycleSupported() refuses.
        setByteOf(u.sync0Cycle, address - dc::kSync0Cycle, value);
    } else if (within(address, dc::kSync1Cycle, 4)) {
        setByteOf(u.sync1Cycle, address - dc::kSync1Cycle, value);
    }
    return true;
}

namespace {

bool unitOf(Slave &slave, std::string &why)
{
    if (slave.dc)
        return true;
    why = "slave " + std::to_string(slave.position()) + " has no distributed clock";
    return false;
}

} // namespace

// Replaces an earlier drift fault, so 0 ends it. On the reference slave it changes referencePpm()
// and with it the rate of all other units.
bool DistributedClocks::drift(Slave &slave, double ppm, std::string &why)
{
    if (!unitOf(slave, why))
        return false;
    slave.dc->faultPpm = ppm;
    return true;
}

// Acts at the next step, where a slave in OP that asks for SYNC0 loses sync. The stored registers
// are not touched.
bool DistributedClocks::stopSync0(Slave &slave, bool stopped, std::string &why)
{
    if (!unitOf(slave, why))
        return false;
    slave.dc->sync0Stopped = stopped;
    return true;
}

bool DistributedClocks::jump(std::vector<Slave> &slaves, uint16_t position, int64_t ns, std::string &why)
{
    // at() throws for a position out of range before anything has changed.
    if (!unitOf(slaves.at(position), why))
        return false;
    // The local time jumps, the system time with it, until the loop pulls
    // it back; when the reference clock jumps, every other clock is off.
    if (position != reference_) {
        slaves[position].dc->differenceNs += static_cast<double>(ns);
        return true;
    }
    // The other units keep their system time, so their differences move the opposite way: a
    // reference jump of 5000 ns lowers each of them by 5000.
    referenceNs_ += ns;
    for (Slave &s : slaves)
        if (s.dc && s.position() != position)
            s.dc->differenceNs -= static_cast<double>(ns);
    return true;
}

} // namespace kyt::sim::network
