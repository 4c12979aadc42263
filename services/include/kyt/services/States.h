// AL states: reading them, the rules of a state change, and the two ways
// the front ends change them. The ladder (kyt, kytzq) carries a request
// through single steps and names every slave that did not follow; the
// window's request is one step under the one-step rule, with the error
// acknowledge. Each step reaches the caller through hooks, so every front
// end words it its own way.
#pragma once

#include "kyt/services/AlState.h"

#include <cstdint>
#include <functional>
#include <optional>
#include <vector>

namespace kyt::services {

// ---- Rules ------------------------------------------------------------------

// The state as a front end remembers it: the high nibble kept, the low one
// reduced to the lowest state bit reported (none when none is set).
uint8_t rememberedState(uint8_t u8Raw);

// What a request of u8Target asks of the network when u8Current is
// remembered: upward one state at a time (else refused), downward at once;
// a flagged state is requested again, which acknowledges the error.
struct StepDecision {
    bool bRefused = false;
    uint8_t u8Request = 0; // valid when not refused
};
StepDecision decideStep(uint8_t u8Current, uint8_t u8Target);

// One state up (INIT, PREOP, SAFEOP, OP) or down from a remembered state; a
// flagged state gives itself (the acknowledge). Nothing at the ends or for
// a byte that is no state.
std::optional<uint8_t> stepUp(uint8_t u8Remembered);
std::optional<uint8_t> stepDown(uint8_t u8Remembered);

// The states to request, in order, to go from u8From to u8To: up one state
// at a time, down at once, BOOT only from INIT.
std::vector<uint8_t> statePath(uint8_t u8From, uint8_t u8To);

// ---- Reads ------------------------------------------------------------------

// The AL state byte of a slave (kAllSlaves: of all), after a state refresh.
std::optional<uint8_t> readState(uint8_t u8Slave);
// The states of slaves 0 .. nCount-1 with one refresh, or nothing when a
// slave did not answer (pPartial, when given, then holds what was read, 0
// from the failed slave on).
std::optional<std::vector<uint8_t>> readAllStates(int nCount, std::vector<uint8_t> *pPartial = nullptr);
// The same, each slave that the read of all missed read on its own (a
// refresh each); nothing for a state that could not be read.
std::vector<std::optional<uint8_t>> readStates(int nCount);
// The AL status code of a slave, or nothing when the chip does not give it.
std::optional<uint16_t> readAlStatusCode(uint8_t u8Slave);

// ---- The ladder -----------------------------------------------------------------

struct SlaveStateReport {
    int nSlave = 0;
    std::optional<uint8_t> state;   // as read; nothing when unreadable
    std::optional<uint16_t> alCode; // AL status code
};

struct LadderHooks {
    // Before each step: the slave (-1: all) and the state requested.
    std::function<void(int nSlave, uint8_t u8Step)> onStep;
};

struct LadderResult {
    bool bReached = false;
    uint8_t u8Step = 0; // the step that failed, when not reached
    // Every addressed slave that is not in that step, with its AL status code.
    std::vector<SlaveStateReport> failing;
};

// Takes one slave, or all (nSlave < 0), of a network of nSlaveCount to
// u8Target step by step, each step awaited for about nTimeoutMs. An error a
// slave flags is acknowledged first. All slaves step together from the
// lowest of them, with one state refresh per wait.
LadderResult climbTo(int nSlaveCount, int nSlave, uint8_t u8Target, int nTimeoutMs, const LadderHooks &hooks = {});

// State and AL status code of one slave or of all (nSlave < 0).
std::vector<SlaveStateReport> slaveStates(int nSlaveCount, int nSlave);

// ---- The window's request ----------------------------------------------------------

struct StateRead {
    bool bRead = false;  // the state could be read
    uint8_t u8Raw = 0;   // as the library reported it
    uint8_t u8Shown = 0; // rememberedState(u8Raw), valid when bRead
};

struct StateHooks {
    // showState: the refresh (when asked for) and the read.
    std::function<void()> refreshing;
    std::function<void(int32_t nResult)> refreshed;
    std::function<void(uint8_t u8Slave)> reading;
    std::function<void(uint8_t u8Slave, const StateRead &read)> read;
    // changeState, in order: a refusal ends it; else the request, the
    // refresh and read that look for an error to acknowledge, the request's
    // result, the state shown after it (showState's hooks), and, when that
    // is not the state requested, the AL status code of every slave.
    std::function<void(uint8_t u8Slave, uint8_t u8Current, uint8_t u8Target)> refused;
    std::function<void(uint8_t u8Slave, uint8_t u8Request)> requesting;
    std::function<void(int32_t nResult)> checkRefreshed;
    std::function<void(uint8_t u8Slave, std::optional<uint8_t> state)> checked;
    std::function<void(uint8_t u8Slave, uint8_t u8Request, int32_t nResult)> requested;
    std::function<void(uint8_t u8Slave, uint8_t u8Raw)> notReached;
    std::function<void(int nSlave, uint16_t u16Code)> alStatus;
};

// Refreshes the states first when bRefresh, then reads the slave's state.
StateRead showState(uint8_t u8Slave, bool bRefresh, const StateHooks &hooks = {});

struct StateChange {
    bool bRefused = false;
    uint8_t u8Request = 0;
    StateRead shown;     // the state after the request (not for a refusal)
    bool bReached = false; // the state requested, its error acknowledged, is shown
    std::vector<SlaveStateReport> alCodes; // read when the state shown is not the request
};

// One request for a slave (kAllSlaves: all) whose remembered state is
// u8Current: the one-step rule, an error found just before acknowledged,
// the state shown after it (refreshed first for slave 0 and all).
StateChange changeState(uint8_t u8Slave, uint8_t u8Current, uint8_t u8Target, int nSlaveCount,
                        const StateHooks &hooks = {});

} // namespace kyt::services
