// The EtherCAT application-layer state machine of one slave: the requested
// state from the AL control word, the transitions a slave accepts, the
// error flag with its AL status code and the error acknowledge.
//
// Rules:
// - INIT -> PREOP | BOOT, PREOP -> SAFEOP | INIT, SAFEOP -> OP | PREOP |
//   INIT, OP -> SAFEOP | PREOP | INIT, BOOT -> INIT; the current state again
//   is accepted without change. Any other change is refused with 0x0011, a
//   value that is no state with 0x0012, Bootstrap on a slave without FoE
//   with 0x0013, SAFEOP with the code the slave's own check gives (0x001D
//   outputs, 0x001E inputs), OP with the code of its synchronisation check
//   (0x0030). A refusal sets the error flag and keeps the state.
// - A request with the acknowledge bit (0x10) clears the flag and the code
//   first, then asks for its state as above.
// - While the flag is set, a request without acknowledge is carried out
//   only towards a lower state (the flag and code stay); anything else is
//   refused and changes nothing.
#pragma once

#include <cstdint>
#include <functional>

namespace kyt::sim::network {

namespace al {
inline constexpr uint8_t kInit = 0x01;
inline constexpr uint8_t kPreop = 0x02;
inline constexpr uint8_t kBoot = 0x03;
inline constexpr uint8_t kSafeop = 0x04;
inline constexpr uint8_t kOp = 0x08;
inline constexpr uint8_t kError = 0x10;
inline constexpr uint8_t kAllSlaves = 0xFF;

inline constexpr uint16_t kNoError = 0x0000;
inline constexpr uint16_t kInvalidStateChange = 0x0011;
inline constexpr uint16_t kUnknownState = 0x0012;
inline constexpr uint16_t kBootstrapNotSupported = 0x0013;
inline constexpr uint16_t kSyncManagerWatchdog = 0x001B;
inline constexpr uint16_t kInvalidOutputConfig = 0x001D;
inline constexpr uint16_t kInvalidInputConfig = 0x001E;
} // namespace al

struct AlStatus {
    uint8_t state = al::kInit;
    bool error = false;
    uint16_t code = al::kNoError;

    uint8_t byte() const { return static_cast<uint8_t>(state | (error ? al::kError : 0)); }
};

struct AlGuards {
    bool bootstrap = false;
    // AL status code that keeps the slave out of SAFEOP, 0 when it may go.
    std::function<uint16_t()> safeop;
    // The same for SAFEOP -> OP (its synchronisation).
    std::function<uint16_t()> op;
};

// Orders states for "lower": INIT < PREOP = BOOT < SAFEOP < OP.
int alRank(uint8_t state);

// Applies one AL control request; true when the slave carried it out.
bool requestAlState(AlStatus &status, uint8_t request, const AlGuards &guards);

} // namespace kyt::sim::network
