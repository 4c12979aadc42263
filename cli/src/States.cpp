#include "States.h"

#include "Console.h"
#include "Parse.h"
#include "Session.h"

#include "kyt/services/EcatCodes.h"
#include "KytUsrDriver.h"

#include <algorithm>
#include <array>

namespace kyt::cli {

namespace {

constexpr uint8_t kInit = 0x01, kPreop = 0x02, kBoot = 0x03, kSafeop = 0x04, kOp = 0x08;

int rank(uint8_t u8State)
{
    switch (u8State & 0x0F) {
    case kPreop:
        return 2;
    case kSafeop:
        return 3;
    case kOp:
        return 4;
    default:
        return 1; // INIT, BOOT and unknown states count as the bottom
    }
}

// Each attempt of the library's state check lasts at least 100 ms, and it
// makes one attempt per 10 units of its budget.
int32_t stateCheckBudget(int nTimeoutMs) { return std::max(30, nTimeoutMs / 10); }

bool step(uint8_t u8Slave, uint8_t u8State, int nTimeoutMs)
{
    Console::note(format("requesting %s for %s", stateName(u8State).c_str(),
                         u8Slave == kAllSlaves ? "all slaves" : format("slave %u", u8Slave).c_str()));
    return KYT_StateCheck(u8Slave, u8State, stateCheckBudget(nTimeoutMs)) == 1;
}

} // namespace

std::optional<uint8_t> readState(uint8_t u8Slave)
{
    uint8_t u8State = 0;
    if (KYT_EcatStateGet(u8Slave, &u8State) != 1)
        return std::nullopt;
    return u8State;
}

std::vector<uint8_t> statePath(uint8_t u8From, uint8_t u8To)
{
    const uint8_t u8Now = u8From & 0x0F;
    std::vector<uint8_t> path;
    if (u8To == kBoot) {
        if (u8Now != kInit && u8Now != kBoot)
            path.push_back(kInit);
        path.push_back(kBoot);
        return path;
    }
    if (u8Now == kBoot && u8To != kInit)
        path.push_back(kInit);
    static constexpr std::array<uint8_t, 4> kLadder = {kInit, kPreop, kSafeop, kOp};
    const int nFrom = path.empty() ? rank(u8Now) : 1;
    const int nTo = rank(u8To);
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

std::optional<uint16_t> readAlStatusCode(uint8_t u8Slave)
{
    std::array<uint8_t, SPI_DATA_SIZE_MAX> buf{};
    if (KYT_SlaveInfoGet(u8Slave, 7, buf.data()) < 2)
        return std::nullopt;
    return static_cast<uint16_t>(buf[0] | buf[1] << 8);
}

std::vector<std::optional<uint8_t>> readStates(const Session &session, int nSlave)
{
    if (nSlave >= 0)
        return {readState(static_cast<uint8_t>(nSlave))};
    // One state refresh for the whole network: a refresh costs 100 ms, a read
    // of the refreshed state one frame.
    const int nCount = std::min(session.slaveCount(), int{kAllSlaves});
    std::vector<std::optional<uint8_t>> states(static_cast<std::size_t>(nCount));
    if (nCount == 0)
        return states;
    std::vector<uint8_t> raw(states.size(), 0);
    if (KYT_EcatStateGetAll(raw.data(), static_cast<uint16_t>(nCount)) == 1)
        std::copy(raw.begin(), raw.end(), states.begin());
    return states;
}

std::vector<SlaveState> slaveStates(const Session &session, int nSlave)
{
    std::vector<SlaveState> states;
    const int nFirst = nSlave < 0 ? 0 : nSlave;
    const std::vector<std::optional<uint8_t>> read = readStates(session, nSlave);
    for (std::size_t k = 0; k < read.size(); ++k) {
        const int i = nFirst + static_cast<int>(k);
        states.push_back(SlaveState{i, read[k], readAlStatusCode(static_cast<uint8_t>(i))});
    }
    return states;
}

namespace {

// One step for every slave at once: the request to all, then one refresh per
// attempt for all states, asked for again while a slave lags, as the
// library's own state check does for one.
bool stepAll(const Session &session, uint8_t u8State, int nTimeoutMs)
{
    Console::note(format("requesting %s for all slaves", stateName(u8State).c_str()));
    const int nAttempts = stateCheckBudget(nTimeoutMs) / 10;
    for (int nAttempt = 0; nAttempt < nAttempts; ++nAttempt) {
        const std::vector<std::optional<uint8_t>> states = readStates(session, -1);
        const bool bAll = !states.empty() && std::all_of(states.begin(), states.end(), [u8State](const auto &s) {
            return s && *s == u8State;
        });
        if (bAll)
            return true;
        if (KYT_EcatStateSet(kAllSlaves, u8State) != 1)
            return false;
    }
    return false;
}

} // namespace

bool requestState(const Session &session, int nSlave, uint8_t u8Target, int nTimeoutMs)
{
    if (session.slaveCount() == 0)
        return false;
    std::vector<uint8_t> current;
    for (const std::optional<uint8_t> &s : readStates(session, nSlave))
        current.push_back(s.value_or(kInit));
    if (nSlave < 0) {
        // All slaves step together from the lowest of them, as the window
        // steps them; a slave already above a step waits there.
        const uint8_t u8Lowest =
            *std::min_element(current.begin(), current.end(), [](uint8_t a, uint8_t b) { return rank(a) < rank(b); });
        const bool bBoot = std::any_of(current.begin(), current.end(), [](uint8_t s) { return (s & 0x0F) == kBoot; });
        for (const uint8_t u8Step : statePath(bBoot ? kBoot : u8Lowest, u8Target))
            if (!stepAll(session, u8Step, nTimeoutMs))
                return false;
        return true;
    }
    for (const uint8_t u8Step : statePath(current.front(), u8Target))
        if (!step(static_cast<uint8_t>(nSlave), u8Step, nTimeoutMs))
            return false;
    return true;
}

void ensureMailboxState(const Session &session, int nSlave)
{
    const auto u8Slave = static_cast<uint8_t>(nSlave);
    const std::optional<uint8_t> state = readState(u8Slave);
    if (state && rank(*state) >= 2 && !(*state & 0x10))
        return;
    if (state && (*state & 0x0F) == kBoot)
        return; // FoE also works in BOOT
    Console::note(format("slave %d is in %s; taking it to PREOP for the mailbox", nSlave,
                         state ? stateName(*state).c_str() : "an unknown state"));
    if (!requestState(session, nSlave, kPreop, kDefaultStateTimeoutMs)) {
        const auto code = readAlStatusCode(u8Slave);
        throw Failure(format("slave %d did not reach PREOP, which its mailbox needs%s", nSlave,
                             code ? (", AL status " + alStatusText(*code)).c_str() : ""));
    }
}

} // namespace kyt::cli

namespace kyt::cli {

std::string alStatusText(uint16_t u16Code) { return kyt::services::AlStatusCodeLine(u16Code); }

} // namespace kyt::cli
