#include "kyt/services/States.h"

#include "kyt/services/Session.h"

#include "KytUsrDriver.h"

#include <algorithm>
#include <array>

namespace kyt::services {

namespace {

constexpr uint8_t kAlStatusCodeInfo = 7;
constexpr std::array<uint8_t, 4> kLadder = {kStateInit, kStatePreop, kStateSafeop, kStateOp};

// Place on the ladder, 1 (INIT) to 4 (OP); BOOT and unknown states count
// as the bottom.
int rung(uint8_t u8State)
{
    for (std::size_t i = 0; i < kLadder.size(); ++i)
        if (stateOf(u8State) == kLadder[i])
            return static_cast<int>(i) + 1;
    return 1;
}

// Each attempt of the library's state check lasts at least 100 ms, and it
// makes one attempt per 10 units of its budget.
int32_t stateCheckBudget(int nTimeoutMs) { return std::max(30, nTimeoutMs / 10); }

void note(const LadderHooks &hooks, int nSlave, uint8_t u8Step)
{
    if (hooks.onStep)
        hooks.onStep(nSlave, u8Step);
}

// One step for every slave at once: the request to all, then one refresh
// per attempt for all states, asked for again while a slave lags, as the
// library's own state check does for one. A failed read of all counts as
// a lagging slave: no slave is read on its own inside the wait.
bool stepAll(int nSlaveCount, uint8_t u8State, int nTimeoutMs)
{
    const int nAttempts = stateCheckBudget(nTimeoutMs) / 10;
    for (int nAttempt = 0; nAttempt < nAttempts; ++nAttempt) {
        const std::optional<std::vector<uint8_t>> states = readAllStates(nSlaveCount);
        if (states && !states->empty() &&
            std::all_of(states->begin(), states->end(), [u8State](uint8_t s) { return s == u8State; }))
            return true;
        if (KYT_EcatStateSet(kAllSlaves, u8State) != 1)
            return false;
    }
    return false;
}

// A flagged error is acknowledged by requesting the state the slave is in,
// flag included, as the window does; the steps then start from there.
bool acknowledge(uint8_t u8Slave, uint8_t u8Flagged) { return KYT_EcatStateSet(u8Slave, u8Flagged) == 1; }

std::vector<SlaveStateReport> notIn(int nSlaveCount, int nSlave, uint8_t u8State)
{
    std::vector<SlaveStateReport> failing;
    for (SlaveStateReport &r : slaveStates(nSlaveCount, nSlave))
        if (!r.state || *r.state != u8State)
            failing.push_back(std::move(r));
    return failing;
}

} // namespace

uint8_t rememberedState(uint8_t u8Raw)
{
    const auto u8Low = static_cast<uint8_t>(u8Raw & 0x0F);
    return static_cast<uint8_t>((u8Raw & 0xF0) | (u8Low & -u8Low));
}

StepDecision decideStep(uint8_t u8Current, uint8_t u8Target)
{
    if (hasError(u8Current))
        return {false, u8Current};
    if (u8Target > u8Current && u8Target != u8Current * 2)
        return {true, u8Target};
    return {false, u8Target};
}

std::optional<uint8_t> stepUp(uint8_t u8Remembered)
{
    if (u8Remembered == 0)
        return std::nullopt; // never read: no state to step from
    if (hasError(u8Remembered))
        return u8Remembered;
    if (u8Remembered == kStateInit || u8Remembered == kStatePreop || u8Remembered == kStateSafeop)
        return static_cast<uint8_t>(2 * u8Remembered);
    return std::nullopt;
}

std::optional<uint8_t> stepDown(uint8_t u8Remembered)
{
    if (hasError(u8Remembered))
        return u8Remembered;
    if (u8Remembered == kStatePreop || u8Remembered == kStateSafeop || u8Remembered == kStateOp)
        return static_cast<uint8_t>(u8Remembered / 2);
    return std::nullopt;
}

std::vector<uint8_t> statePath(uint8_t u8From, uint8_t u8To)
{
    const uint8_t u8Now = stateOf(u8From);
    std::vector<uint8_t> path;
    if (u8To == kStateBoot) {
        if (u8Now != kStateInit && u8Now != kStateBoot)
            path.push_back(kStateInit);
        path.push_back(kStateBoot);
        return path;
    }
    if (u8Now == kStateBoot && u8To != kStateInit)
        path.push_back(kStateInit);
    const int nFrom = path.empty() ? rung(u8Now) : 1;
    const int nTo = rung(u8To);
    if (nTo > nFrom) {
        for (int r = nFrom + 1; r <= nTo; ++r)
            path.push_back(kLadder[static_cast<std::size_t>(r - 1)]);
    } else {
        // Downwards a slave may go straight to the state asked for; the same
        // state is asked for again, which also acknowledges an error.
        path.push_back(u8To);
    }
    return path;
}

std::optional<uint8_t> readState(uint8_t u8Slave)
{
    uint8_t u8State = 0;
    if (KYT_EcatStateGet(u8Slave, &u8State) != 1)
        return std::nullopt;
    return u8State;
}

std::optional<std::vector<uint8_t>> readAllStates(int nCount, std::vector<uint8_t> *pPartial)
{
    // One refresh for the whole network: a refresh costs 100 ms, a read of
    // the refreshed state one frame.
    const int nRead = std::clamp(nCount, 0, int{kAllSlaves});
    std::vector<uint8_t> raw(static_cast<std::size_t>(nRead), 0);
    if (nRead == 0 || KYT_EcatStateGetAll(raw.data(), static_cast<uint16_t>(nRead)) == 1)
        return raw;
    if (pPartial)
        *pPartial = std::move(raw);
    return std::nullopt;
}

std::vector<std::optional<uint8_t>> readStates(int nCount)
{
    std::vector<uint8_t> raw;
    if (const std::optional<std::vector<uint8_t>> all = readAllStates(nCount, &raw))
        return {all->begin(), all->end()};
    std::vector<std::optional<uint8_t>> states(raw.size());
    // A slave that does not answer fails the read of all; the states before
    // it are filled in (no slave reports 0), the rest are read one by one,
    // so that the others still show theirs.
    std::size_t nFilled = 0;
    while (nFilled < raw.size() && raw[nFilled] != 0) {
        states[nFilled] = raw[nFilled];
        ++nFilled;
    }
    for (std::size_t k = nFilled; k < states.size(); ++k)
        states[k] = readState(static_cast<uint8_t>(k));
    return states;
}

std::optional<uint16_t> readAlStatusCode(uint8_t u8Slave)
{
    std::array<uint8_t, SPI_DATA_SIZE_MAX> buf{};
    if (KYT_SlaveInfoGet(u8Slave, kAlStatusCodeInfo, buf.data()) < 2)
        return std::nullopt;
    return static_cast<uint16_t>(buf[0] | buf[1] << 8);
}

std::vector<SlaveStateReport> slaveStates(int nSlaveCount, int nSlave)
{
    ChipLock lock;
    std::vector<SlaveStateReport> reports;
    if (nSlave >= 0) {
        const auto u8Slave = static_cast<uint8_t>(nSlave);
        reports.push_back({nSlave, readState(u8Slave), readAlStatusCode(u8Slave)});
        return reports;
    }
    const std::vector<std::optional<uint8_t>> states = readStates(nSlaveCount);
    for (std::size_t k = 0; k < states.size(); ++k) {
        const int i = static_cast<int>(k);
        reports.push_back({i, states[k], readAlStatusCode(static_cast<uint8_t>(i))});
    }
    return reports;
}

LadderResult climbTo(int nSlaveCount, int nSlave, uint8_t u8Target, int nTimeoutMs, const LadderHooks &hooks)
{
    ChipLock lock;
    LadderResult result;
    if (nSlaveCount <= 0 || nSlave >= nSlaveCount) {
        result.u8Step = u8Target;
        return result;
    }
    if (nSlave >= 0) {
        const auto u8Slave = static_cast<uint8_t>(nSlave);
        std::optional<uint8_t> now = readState(u8Slave);
        if (now && hasError(*now) && acknowledge(u8Slave, *now))
            now = readState(u8Slave);
        for (const uint8_t u8Step : statePath(now.value_or(kStateInit), u8Target)) {
            note(hooks, nSlave, u8Step);
            if (KYT_StateCheck(u8Slave, u8Step, stateCheckBudget(nTimeoutMs)) != 1) {
                result.u8Step = u8Step;
                result.failing = notIn(nSlaveCount, nSlave, u8Step);
                return result;
            }
        }
        result.bReached = true;
        return result;
    }
    // All slaves step together from the lowest of them, as the window steps
    // them; one in BOOT takes all through INIT.
    std::vector<std::optional<uint8_t>> states = readStates(nSlaveCount);
    bool bAcknowledged = false;
    for (std::size_t k = 0; k < states.size(); ++k)
        if (states[k] && hasError(*states[k]))
            bAcknowledged = acknowledge(static_cast<uint8_t>(k), *states[k]) || bAcknowledged;
    if (bAcknowledged)
        states = readStates(nSlaveCount);
    std::vector<uint8_t> current;
    for (const std::optional<uint8_t> &s : states)
        current.push_back(s.value_or(kStateInit));
    const uint8_t u8Lowest =
        *std::min_element(current.begin(), current.end(), [](uint8_t a, uint8_t b) { return rung(a) < rung(b); });
    const bool bBoot =
        std::any_of(current.begin(), current.end(), [](uint8_t s) { return stateOf(s) == kStateBoot; });
    for (const uint8_t u8Step : statePath(bBoot ? kStateBoot : u8Lowest, u8Target)) {
        note(hooks, -1, u8Step);
        if (!stepAll(nSlaveCount, u8Step, nTimeoutMs)) {
            result.u8Step = u8Step;
            result.failing = notIn(nSlaveCount, -1, u8Step);
            return result;
        }
    }
    result.bReached = true;
    return result;
}

StateRead showState(uint8_t u8Slave, bool bRefresh, const StateHooks &hooks)
{
    if (bRefresh) {
        if (hooks.refreshing)
            hooks.refreshing();
        const int32_t r = KYT_EcatStateUpdate();
        if (hooks.refreshed)
            hooks.refreshed(r);
    }
    if (hooks.reading)
        hooks.reading(u8Slave);
    StateRead read;
    if (KYT_EcatStateGet(u8Slave, &read.u8Raw) != 0) {
        read.bRead = true;
        read.u8Shown = rememberedState(read.u8Raw);
    }
    if (hooks.read)
        hooks.read(u8Slave, read);
    return read;
}

StateChange changeState(uint8_t u8Slave, uint8_t u8Current, uint8_t u8Target, int nSlaveCount,
                        const StateHooks &hooks)
{
    ChipLock lock;
    StateChange change;
    const StepDecision decision = decideStep(u8Current, u8Target);
    change.u8Request = decision.u8Request;
    if (decision.bRefused) {
        change.bRefused = true;
        if (hooks.refused)
            hooks.refused(u8Slave, u8Current, u8Target);
        return change;
    }
    if (hooks.requesting)
        hooks.requesting(u8Slave, change.u8Request);
    const int32_t nUpdate = KYT_EcatStateUpdate();
    if (hooks.checkRefreshed)
        hooks.checkRefreshed(nUpdate);
    uint8_t u8Now = 0;
    const bool bRead = KYT_EcatStateGet(u8Slave, &u8Now) != 0;
    // An error the slave reports now is acknowledged by requesting the state
    // it is in, flag included.
    if (bRead && hasError(u8Now))
        change.u8Request = u8Now;
    if (hooks.checked)
        hooks.checked(u8Slave, bRead ? std::optional<uint8_t>(u8Now) : std::nullopt);
    const int32_t nSet = KYT_EcatStateSet(u8Slave, change.u8Request);
    if (hooks.requested)
        hooks.requested(u8Slave, change.u8Request, nSet);

    change.shown = showState(u8Slave, u8Slave == 0 || u8Slave == kAllSlaves, hooks);
    // An acknowledged error is reached when the state is back without the flag.
    change.bReached = change.shown.bRead && change.shown.u8Shown == stateOf(change.u8Request);
    if (change.shown.u8Raw != change.u8Request) {
        if (hooks.notReached)
            hooks.notReached(u8Slave, change.shown.u8Raw);
        for (int k = 0; k < nSlaveCount; ++k) {
            const std::optional<uint16_t> code = readAlStatusCode(static_cast<uint8_t>(k));
            change.alCodes.push_back({k, std::nullopt, code});
            if (hooks.alStatus)
                hooks.alStatus(k, code.value_or(0));
        }
    }
    return change;
}

} // namespace kyt::services
