// AL state reading and stepping. EtherCAT slaves move up one state at a
// time (INIT, PREOP, SAFEOP, OP) and reach BOOT only from INIT, so a request
// is carried out as the chain of single steps that leads to it.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace kyt::cli {

class Session;

inline constexpr uint8_t kAllSlaves = 0xFF;
inline constexpr int kDefaultStateTimeoutMs = 5000;

// The AL state byte of a slave (0xFF: the lowest of all), or nothing.
std::optional<uint8_t> readState(uint8_t u8Slave);

// The states to request, in order, to go from `from` to `to`.
std::vector<uint8_t> statePath(uint8_t u8From, uint8_t u8To);

struct SlaveState {
    int nSlave = 0;
    std::optional<uint8_t> state;     // AL state byte as read
    std::optional<uint16_t> alCode;   // AL status code
};

// AL status code of a slave, or nothing when it cannot be read.
std::optional<uint16_t> readAlStatusCode(uint8_t u8Slave);
// "0x001D (Invalid output configuration)".
std::string alStatusText(uint16_t u16Code);

// Requests u8Target for one slave or all (nSlave < 0), step by step.
// Returns true when every addressed slave reports the state.
bool requestState(const Session &session, int nSlave, uint8_t u8Target, int nTimeoutMs);

// AL states of one slave or of all (nSlave < 0, one state refresh); an
// empty value for a state that could not be read.
std::vector<std::optional<uint8_t>> readStates(const Session &session, int nSlave);

// State and AL status code of one slave or of all.
std::vector<SlaveState> slaveStates(const Session &session, int nSlave);

// Mailbox services need PREOP at least: a slave in INIT is taken there.
void ensureMailboxState(const Session &session, int nSlave);

} // namespace kyt::cli
