/*
 * Decides whether one slave may move to the state a control byte asks for, and applies the move to
 * its AlStatus. A request passes the error flag, the acknowledge, the known-state check, the
 * transition table and then the slave's guards; the first objection ends it. The state is written
 * after these checks, so a refusal leaves it as it was.
 */
#include "AlState.hpp"

namespace kyt::sim::network {

namespace {

bool known(uint8_t state)
{
    return state == al::kInit || state == al::kPreop || state == al::kBoot || state == al::kSafeop ||
           state == al::kOp;
}

bool allowed(uint8_t from, uint8_t to)
{
    switch (from) {
    case al::kInit:
        return to == al::kPreop || to == al::kBoot;
    case al::kPreop:
        return to == al::kInit || to == al::kSafeop;
    case al::kSafeop:
        return to == al::kInit || to == al::kPreop || to == al::kOp;
    case al::kOp:
        return to == al::kInit || to == al::kPreop || to == al::kSafeop;
    case al::kBoot:
        return to == al::kInit;
    default:
        return false;
    }
}

bool refuseTransition(AlStatus &status, uint16_t code)
{
    status.error = true;
    status.code = code;
    return false;
}

} // namespace

int alRank(uint8_t state)
{
    switch (state) {
    case al::kInit:
        return 0;
    case al::kPreop:
    case al::kBoot:
        return 1;
    case al::kSafeop:
        return 2;
    case al::kOp:
        return 3;
    default:
        return -1;
    }
}

bool requestAlState(AlStatus &status, uint8_t request, const AlGuards &guards)
{
    const uint8_t target = request & 0x0F;
    const bool acknowledge = (request & al::kError) != 0;

    if (status.error && !acknowledge) {
        // From SAFEOP with the flag set (status byte 0x14), a plain 0x02 moves to PREOP and the
        // byte then reads 0x12.
        if (known(target) && alRank(target) < alRank(status.state) && allowed(status.state, target)) {
            status.state = target;
            return true;
        }
        return false;
    }
    if (acknowledge) {
        status.error = false;
        status.code = al::kNoError;
    }
    if (!known(target))
        return refuseTransition(status, al::kUnknownState);
    // Must come before allowed(), whose table has no entry for staying put. The guards are not run
    // again.
    if (target == status.state)
        return true;
    if (!allowed(status.state, target))
        return refuseTransition(status, al::kInvalidStateChange);
    if (target == al::kBoot && !guards.bootstrap)
        return refuseTransition(status, al::kBootstrapNotSupported);
    // Coming down from OP skips this guard. An empty std::function counts as no objection; calling
    // it would throw.
    if (target == al::kSafeop && status.state == al::kPreop && guards.safeop)
        if (const uint16_t code = guards.safeop())
            return refuseTransition(status, code);
    if (target == al::kOp && status.state == al::kSafeop && guards.op)
        if (const uint16_t code = guards.op())
            return refuseTransition(status, code);
    status.state = target;
    return true;
}

} // namespace kyt::sim::network
