// A virtual KYT-ZQ chip: the SPI byte stream, the frame engine, the chip's
// own commands, fault injection and a record of executed commands.
//
// Byte stream. The chip streams frame after frame at its pack size (data
// size + 32, 1024 after power-on); a transfer may clock any number of bytes
// and the position in the stream carries over from one transfer to the next.
// The frame clocked out is composed when its first byte goes out, from the
// answer the chip prepared after the previous incoming frame, so a new
// command first sees the answer to the frame before it and its own answer on
// the resend. An incoming frame without the sync word and the tail marker in
// place is no command (idle bytes, the pack-size measurement); it is answered
// with a status frame that echoes the last executed index and code, with
// u8Return and u16Size 0.
//
// Check words. While CRC-32 is off the chip sends 0x12345678 and does not
// look at incoming check words. While it is on it sends CRC-32 and executes
// only frames whose CRC-32 matches; a frame that fails is not executed and is
// answered with a status frame carrying the SPI error bit, so the host sends
// it again. The size and reset commands are exempt: the host sends them raw
// with whatever check word its buffer holds.
//
// Resends. A frame with the index and code of the last executed frame is a
// resend: its answer goes out again, it is not executed again.
//
// Asynchronous commands keep u8Status bit 7 set for a number of status polls
// (the host sees exactly that many busy answers); once done, status polls
// report the outcome (u8Return, error bits) of the last finished command
// until the next command runs.
//
// Reset. The reset command takes the chip back to its power-on defaults
// (CRC off, data size 992, a fresh status frame with index and code 0); it
// then stays silent (every byte 0x00) for resetSilenceTransfers transfers or
// resetSilenceMs milliseconds, whichever ends first. While the reset line is
// held the chip is silent; it restarts when the line is released.
//
// All members are safe to call from one transport thread and one test thread.
#pragma once

#include "kyt/sim/Commands.hpp"

#include <array>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <vector>

namespace kyt::sim {

struct ChipConfig {
    FirmwareIdentity firmware;
    // The network start-up after power-on keeps the chip busy for this many polls.
    unsigned startupBusyPolls = 0;
    unsigned resetSilenceTransfers = 3;
    unsigned resetSilenceMs = 100; // 0: only the transfer count ends the silence
    // Milliseconds for the reset silence; a steady clock when empty.
    std::function<uint64_t()> nowMs;
    // Executed commands kept (the oldest are dropped first).
    std::size_t recordCapacity = 4096;
};

// What the status bytes and counters of every reply report.
struct ChipEnvironment {
    bool link = true;            // u8ErrorStatus bit 0
    bool wire = true;            // u8Status bit 3
    bool dcStable = false;       // u8Status bit 2
    bool netUp = false;          // u8Status bit 4
    bool slavesAlive = false;    // u8Status bit 6
    bool replyNotEvaluated = false; // u8Status bit 5
    uint8_t ecState = 0;
    uint8_t crcErrCnt = 0;
    uint8_t wkcErrCnt = 0;
    uint8_t txFifoCnt = 0;
    uint8_t rxFifoCnt = 0;
};

// Brings the fields a service owns (the network's state bits, counters and
// fill counts) up to date in the environment a reply is about to report.
// Runs under the chip's lock whenever a reply is composed; like a handler it
// must not call back into VirtualChip.
using StatusProvider = std::function<void(ChipEnvironment &)>;

// Faults of the frames the chip clocks out; each injected fault spoils the
// next composed frame, in the order injected.
enum class ReplyFault {
    badCheckWord, // check word does not match
    notReady,     // check word 0x87654321
    lost,         // the previous frame goes out again (the answer is not updated)
    garbage,      // bytes that are no frame at all
};

// One executed command (resends are not executed and not recorded).
struct ExecutedCommand {
    uint8_t idx = 0;
    uint8_t cmd = 0;
    uint8_t param = 0;
    uint8_t ctrl = 0;
    std::array<uint8_t, 4> data{};
    uint16_t reserve = 0;
    uint16_t size = 0;
    std::vector<uint8_t> payload; // the bytes u16Size announced (cut at the data size)
};

class VirtualChip {
public:
    // Power-on with the chip's own commands registered.
    explicit VirtualChip(ChipConfig config = {});
    ~VirtualChip();
    VirtualChip(const VirtualChip &) = delete;
    VirtualChip &operator=(const VirtualChip &) = delete;

    // One transfer (one chip-select cycle): clocks n bytes in from tx and out
    // into rx. tx may be null (zeros go in), rx may be null.
    void transfer(const uint8_t *tx, uint8_t *rx, std::size_t n);
    // The reset line: held, the chip is silent; released, it restarts.
    void holdReset(bool held);
    // Restart now with power-on defaults.
    void powerCycle();

    // Services: a handler for a code (replaces the previous one).
    void registerCommand(uint8_t code, CommandHandler handler, CommandKind kind = CommandKind::command);

    ChipEnvironment environment() const;
    void setEnvironment(const ChipEnvironment &environment);
    void setLink(bool present);
    void setWire(bool connected);
    // One provider per chip (replaces the previous one; empty removes it).
    // environment() reports what the provider makes of the stored fields.
    void setStatusProvider(StatusProvider provider);

    // Faults.
    void injectReplyFault(ReplyFault fault, unsigned frames = 1);
    // The next framed incoming frames count as damaged (not executed, SPI
    // error bit), whatever the check-word type.
    void injectDamagedCommands(unsigned frames);
    // The next command keeps the chip busy for this many polls.
    void injectSlowCompletion(unsigned polls);
    // The next command fails with these u8ErrorStatus bits.
    void injectErrorBits(uint8_t bits);
    void clearFaults();

    // Record.
    std::vector<ExecutedCommand> record() const;
    std::size_t executedCount(uint8_t cmd) const; // among the recorded ones
    void clearRecord();

    // Inspection.
    uint16_t dataSize() const;
    uint32_t packSize() const;
    bool crc32() const;
    bool silent() const; // in reset
    bool asyncBusy() const;
    bool networkInitSkipped() const;
    uint64_t transferCount() const;

private:
    struct Impl;
    std::unique_ptr<Impl> impl_;
};

} // namespace kyt::sim
