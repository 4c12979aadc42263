// The transaction patterns every KYT_* function is built from.
#pragma once

#include <cstddef>
#include <cstdint>

namespace kyt::drv {

constexpr uint8_t kBadFrameLimit = 10;     // consecutive bad replies before refusing
constexpr int32_t kBusyAnswerCap = 1000;   // busy answers before "not busy" once
constexpr uint32_t kPollPauseUs = 1000;    // between completion polls
constexpr uint32_t kPciePauseUs = 150;     // after each frame, times the device type

// Up to n exchanges until the reply echoes the command's index; then the
// code echo and the error bits. 1 success, -1 chip error, 0 failure.
int32_t spiCmdExchange(int32_t n);

// Error bits of the last reply: 1 none (u8Ctrl bits 3-7 cleared), -1 reported.
int32_t spiErrStatusCheck();

// Completed command (no data buffer) or data command (data buffer of
// capacity bytes; the copy never exceeds the payload or the capacity).
// 1, 0, -1, -2 or -3.
int32_t spiCmdExecute(int32_t n, uint16_t *sizeOut, uint8_t *data, std::size_t capacity);

// KYT_CMD_INFO single exchange; prints the error-bit line when printErrors.
// The result of SpiDataExchange.
int32_t spiStatusPoll(bool printErrors = true);

// Up to n exchanges until the reply echoes the command's index; the echoed
// code and the error bits are not examined. 1 matched, 0 otherwise.
int32_t spiIndexMatchedExchange(int32_t n);

// After ten bad frames in a row the exchange refuses to transfer until the
// library is initialised again: a bridge that is gone. Waits end then.
bool exchangeRefused();

// Next sequence index for a new command.
void advanceIndex();

} // namespace kyt::drv
