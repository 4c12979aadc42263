/*
 * SiiStateRules.h - the SII editor's state control without widgets: the
 * remembered state byte, its text, and what "Forward" and "Backward" do.
 * Forward goes INIT -> PREOP -> SAFEOP, never to OP (an EEPROM is written
 * below OP); Backward goes OP -> SAFEOP -> PREOP -> INIT. A flagged state is
 * requested again to acknowledge the error.
 */
#ifndef KYT_SII_STATE_RULES_H
#define KYT_SII_STATE_RULES_H

#include <QString>

#include <cstdint>

inline constexpr uint8_t kSiiErrFlag = 0x10;

// The byte read from the slave as the editor remembers it: the upper four
// bits and the lowest set bit of the lower four (none when all are clear).
uint8_t SiiRememberedState(uint8_t u8Read);

// "INIT", "PREOP", "SAFEOP", "OP" with "+ERR" for the error flag; empty for
// any other byte.
QString SiiStateText(uint8_t u8State);

// What a state button does for remembered state s: request a state, log a
// refusal, or nothing.
struct SiiStep {
    enum class Kind { Request, Refuse, None } kind = Kind::None;
    uint8_t u8State = 0;    // Request
    QString strReason;      // Refuse
};
SiiStep SiiForward(uint8_t u8State);
SiiStep SiiBackward(uint8_t u8State);

// The state actually requested for n with s remembered: s again (with its
// flag) when s is flagged; 0 when n goes up by more than one step, which
// the caller refuses with "(%d) ERROR (0x%02X -> 0x%02X)".
uint8_t SiiRequestedState(uint8_t u8Remembered, uint8_t u8New);

#endif
