/*
 * Runs one simulated drive entirely through its object dictionary: commands and targets are read
 * from it, actual values and status are written back. A cycle enters at step, which evaluates the
 * controlword first and moves second, so a command accepted in a cycle already shapes that cycle's
 * motion. The state, the previous controlword and the latched profile target live in the object
 * between calls, while position and velocity live in the dictionary alone. Whatever changes the
 * state or the status flags has to end in publish, or the statusword goes stale.
 */
#include "Drive402.hpp"

#include <algorithm>
#include <cstdlib>

namespace kyt::sim::network {

using namespace cia402;

namespace {

// Controlword commands (bits 7, 3, 2, 1, 0).
bool shutdown(uint16_t cw) { return (cw & 0x87) == 0x06; }
bool switchOn(uint16_t cw) { return (cw & 0x8F) == 0x07; } // also "disable operation"
bool enableOperation(uint16_t cw) { return (cw & 0x8F) == 0x0F; }
// With bit 7 clear, bit 1 alone separates this from quick stop, so the two never match together. A
// controlword with bit 7 set matches none of the five commands.
bool disableVoltage(uint16_t cw) { return (cw & 0x82) == 0x00; }
bool quickStop(uint16_t cw) { return (cw & 0x86) == 0x02; }

constexpr uint16_t kVoltageEnabled = 0x0010;
constexpr uint16_t kRemote = 0x0200;
constexpr uint16_t kTargetReached = 0x0400;
constexpr uint16_t kModeSpecific = 0x1000;
// From here the masks apply to the controlword, those above to the statusword. 0x0010 occurs in
// both with different meanings.
constexpr uint16_t kNewSetPoint = 0x0010;
constexpr uint16_t kRelative = 0x0040;
constexpr uint16_t kFaultReset = 0x0080;

bool supported(int64_t mode)
{
    switch (mode) {
    case kProfilePosition:
    case kProfileVelocityMode:
    case kProfileTorque:
    case kCyclicPosition:
    case kCyclicVelocity:
    case kCyclicTorque:
        return true;
    default:
        return false;
    }
}

// A step towards goal of at most limit (limit 0: no bound).
int64_t approach(int64_t from, int64_t goal, int64_t limit)
{
    // Returning the goal itself once it is within reach prevents overshoot and lets callers test
    // arrival by equality. With limit 10, 0 towards 100 gives 10, and 95 towards 100 gives 100.
    const int64_t delta = goal - from;
    if (limit <= 0 || std::llabs(delta) <= limit)
        return goal;
    return from + (delta > 0 ? limit : -limit);
}

// Positions wrap like the 32-bit objects that hold them.
int64_t wrap32(int64_t v) { return static_cast<int32_t>(static_cast<uint32_t>(static_cast<uint64_t>(v))); }

} // namespace

Drive402::Drive402(Dictionary &od)
{
    // Must keep the order of Obj, because the enumerators index slots_. An invalid slot reads as 0
    // and ignores writes.
    constexpr std::array<uint16_t, atCount> indices{kControlword,     kStatusword,     kErrorCode,
                                                     kModes,           kModesDisplay,   kPositionActual,
                                                     kVelocityActual,  kTorqueActual,   kTargetTorque,
                                                     kTargetPosition,  kProfileVelocity, kProfileAcceleration,
                                                     kTargetVelocity};
    for (std::size_t i = 0; i < atCount; ++i)
        slots_[i] = od.slot(indices[i], 0);
    publish(od);
}

void Drive402::transition(uint16_t cw)
{
    // At most one transition per call: a drive in ready to switch on that is given 0x0F stops at
    // switched on, and needs a second evaluation to enable operation. From switch on disabled,
    // 0x0F does nothing until 0x06 has been seen.
    switch (state_) {
    case State::notReadyToSwitchOn:
        state_ = State::switchOnDisabled;
        break;
    case State::switchOnDisabled:
        if (shutdown(cw))
            state_ = State::readyToSwitchOn;
        break;
    case State::readyToSwitchOn:
        if (disableVoltage(cw) || quickStop(cw))
            state_ = State::switchOnDisabled;
        else if (switchOn(cw) || enableOperation(cw))
            state_ = State::switchedOn;
        break;
    case State::switchedOn:
        if (disableVoltage(cw) || quickStop(cw))
            state_ = State::switchOnDisabled;
        else if (shutdown(cw))
            state_ = State::readyToSwitchOn;
        else if (enableOperation(cw))
            state_ = State::operationEnabled;
        break;
    case State::operationEnabled:
        if (disableVoltage(cw))
            state_ = State::switchOnDisabled;
        else if (quickStop(cw))
            state_ = State::quickStopActive;
        else if (shutdown(cw))
            state_ = State::readyToSwitchOn;
        else if (switchOn(cw))
            state_ = State::switchedOn;
        break;
    case State::quickStopActive:
        if (disableVoltage(cw))
            state_ = State::switchOnDisabled;
        break;
    case State::faultReactionActive:
        break;
    case State::fault:
        // Needs a rising edge, so a reset bit already held when the fault occurred does not clear
        // it; the master must drop bit 7 and set it again.
        if ((cw & kFaultReset) && !(lastControlword_ & kFaultReset))
            state_ = State::switchOnDisabled;
        break;
    }
}

void Drive402::evaluate(Dictionary &od)
{
    const auto cw = static_cast<uint16_t>(od.get(slots_[atControlword]));
    // What a drive finishes by itself before it looks at a new command.
    if (state_ == State::faultReactionActive)
        state_ = State::fault;
    else if (state_ == State::quickStopActive)
        state_ = State::switchOnDisabled;
    const State before = state_;
    transition(cw);
    if (before == State::fault && state_ != State::fault)
        od.set(slots_[atErrorCode], 0);
    // Starts the profile target at the present position, so enabling does not resume an old move.
    // It precedes the set-point check, so a relative set-point arriving with the enable counts
    // from here.
    if (state_ == State::operationEnabled && before != State::operationEnabled)
        profileTarget_ = od.getSigned(slots_[atPositionActual]);

    // An unsupported request leaves the displayed mode as it was, and motion follows the displayed
    // mode.
    const int64_t requested = od.getSigned(slots_[atModes]);
    if (supported(requested))
        od.set(slots_[atModesDisplay], static_cast<uint64_t>(requested));

    if (od.getSigned(slots_[atModesDisplay]) == kProfilePosition && state_ == State::operationEnabled &&
        (cw & kNewSetPoint) && !(lastControlword_ & kNewSetPoint)) {
        const int64_t target = od.getSigned(slots_[atTargetPosition]);
        // A relative move adds to the latched target, not to the actual position: 1000 latched
        // plus 500 gives 1500 even if the drive is still at 200. Wrapping keeps the target
        // comparable with the position read back: 2147483600 plus 100 becomes -2147483596.
        profileTarget_ = wrap32((cw & kRelative) ? profileTarget_ + target : target);
        setPointAcknowledged_ = true;
    }
    if (!(cw & kNewSetPoint))
        setPointAcknowledged_ = false;
    // Stored only after both edge tests, for fault reset and new set-point, have used the previous
    // value.
    lastControlword_ = cw;
    publish(od);
}

void Drive402::step(Dictionary &od, bool slaveInOp)
{
    evaluate(od);
    if (slaveInOp && state_ == State::operationEnabled) {
        move(od);
    } else {
        od.set(slots_[atVelocityActual], 0);
        od.set(slots_[atTorqueActual], 0);
        targetReached_ = false;
    }
    // evaluate has already published, but with the target-reached flag of the previous cycle; this
    // second write shows the result of this one.
    publish(od);
}

void Drive402::move(Dictionary &od)
{
    const int64_t position = od.getSigned(slots_[atPositionActual]);
    // 0 means no bound here, so a missing or zero profile velocity lets the position jump to its
    // target in one cycle.
    const auto stepLimit = static_cast<int64_t>(od.get(slots_[atProfileVelocity]));
    int64_t next = position;
    int64_t velocity = 0;
    int64_t torque = 0;
    switch (od.getSigned(slots_[atModesDisplay])) {
    case kProfilePosition:
        next = approach(position, profileTarget_, stepLimit);
        targetReached_ = next == profileTarget_;
        velocity = next - position;
        break;
    case kCyclicPosition: {
        const int64_t target = od.getSigned(slots_[atTargetPosition]);
        next = approach(position, target, stepLimit);
        targetReached_ = next == target;
        velocity = next - position;
        break;
    }
    case kProfileVelocityMode: {
        const int64_t target = od.getSigned(slots_[atTargetVelocity]);
        // Ramps from the velocity shown last, which step zeroes while motion is not allowed, so a
        // ramp restarts from 0. With target 250 and acceleration 100 the cycles give 100, 200,
        // 250.
        velocity = approach(od.getSigned(slots_[atVelocityActual]), target,
                            static_cast<int64_t>(od.get(slots_[atProfileAcceleration])));
        next = position + velocity;
        targetReached_ = velocity == target;
        break;
    }
    case kCyclicVelocity:
        velocity = od.getSigned(slots_[atTargetVelocity]);
        next = position + velocity;
        targetReached_ = true;
        break;
    case kProfileTorque:
    case kCyclicTorque:
        // Position keeps its value and velocity is written as 0.
        torque = od.getSigned(slots_[atTargetTorque]);
        targetReached_ = true;
        break;
    default:
        targetReached_ = false;
        break;
    }
    od.set(slots_[atPositionActual], static_cast<uint64_t>(wrap32(next)));
    od.set(slots_[atVelocityActual], static_cast<uint64_t>(velocity));
    od.set(slots_[atTorqueActual], static_cast<uint64_t>(torque));
}

void Drive402::leaveOp(Dictionary &od)
{
    switch (state_) {
    case State::readyToSwitchOn:
    case State::switchedOn:
    case State::operationEnabled:
    case State::quickStopActive:
        state_ = State::switchOnDisabled;
        break;
    // A fault or its reaction outlasts leaving OP and still needs a reset.
    default:
        break;
    }
    od.set(slots_[atControlword], 0);
    od.set(slots_[atVelocityActual], 0);
    od.set(slots_[atTorqueActual], 0);
    // Forgetting the old bits makes a set-point or reset bit in the next controlword count as a
    // new edge.
    lastControlword_ = 0;
    setPointAcknowledged_ = false;
    targetReached_ = false;
    publish(od);
}

void Drive402::raiseFault(Dictionary &od, uint16_t errorCode)
{
    // The next evaluation turns this into fault. A call during an existing fault restarts the
    // reaction and replaces the code.
    state_ = State::faultReactionActive;
    od.set(slots_[atErrorCode], errorCode);
    od.set(slots_[atVelocityActual], 0);
    publish(od);
}

void Drive402::publish(Dictionary &od) const
{
    uint16_t sw = 0;
    switch (state_) {
    case State::notReadyToSwitchOn:
        sw = 0x0000;
        break;
    case State::switchOnDisabled:
        sw = 0x0040;
        break;
    case State::readyToSwitchOn:
        sw = 0x0021;
        break;
    case State::switchedOn:
        sw = 0x0023;
        break;
    case State::operationEnabled:
        sw = 0x0027;
        break;
    case State::quickStopActive:
        sw = 0x0007;
        break;
    case State::faultReactionActive:
        sw = 0x000F;
        break;
    case State::fault:
        sw = 0x0008;
        break;
    }
    // The flags are added to the state's own bits: operation enabled gives 0x0237, with target
    // reached 0x0637, and in a cyclic mode 0x1637. Masking with 0x6F still yields 0x27, which the
    // drive service relies on.
    if (state_ != State::notReadyToSwitchOn)
        sw |= kVoltageEnabled;
    sw |= kRemote;
    if (targetReached_)
        sw |= kTargetReached;
    const int64_t mode = od.getSigned(slots_[atModesDisplay]);
    const bool cyclic = mode == kCyclicPosition || mode == kCyclicVelocity || mode == kCyclicTorque;
    if ((mode == kProfilePosition && setPointAcknowledged_) || (cyclic && state_ == State::operationEnabled))
        sw |= kModeSpecific;
    od.set(slots_[atStatusword], sw);
}

} // namespace kyt::sim::network
