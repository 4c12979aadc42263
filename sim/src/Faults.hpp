// Faults a test has asked for, consumed one by one by the frame engine.
#pragma once

#include "kyt/sim/VirtualChip.hpp"

#include <cstdint>
#include <deque>
#include <optional>
#include <vector>

namespace kyt::sim {

class FaultPlan {
public:
    void addReplyFault(ReplyFault fault, unsigned frames);
    void addDamagedCommands(unsigned frames) { damagedCommands_ += frames; }
    void setSlowCompletion(unsigned polls) { slowCompletion_ = polls; }
    void addErrorBits(uint8_t bits) { errorBits_ |= bits; }
    void clear() { *this = FaultPlan{}; }

    // For the frame about to be composed.
    std::optional<ReplyFault> takeReplyFault();
    // For a framed incoming frame.
    bool takeDamagedCommand();
    // For the next command (status polls pass them by).
    std::optional<unsigned> takeSlowCompletion();
    uint8_t takeErrorBits();

private:
    std::deque<ReplyFault> replyFaults_;
    unsigned damagedCommands_ = 0;
    std::optional<unsigned> slowCompletion_;
    uint8_t errorBits_ = 0;
};

// The last executed commands, oldest first, up to a capacity. A ring whose
// entries keep their storage, so recording a command allocates nothing once
// the ring is full.
class CommandRecord {
public:
    explicit CommandRecord(std::size_t capacity) : capacity_(capacity) {}
    // The entry to fill for the next command (the oldest one once full);
    // nullptr with a capacity of 0.
    ExecutedCommand *next();
    std::vector<ExecutedCommand> snapshot() const;
    std::size_t count(uint8_t cmd) const;
    void clear()
    {
        head_ = 0;
        size_ = 0;
    }

private:
    const ExecutedCommand &at(std::size_t i) const { return ring_[(head_ + i) % ring_.size()]; }

    std::size_t capacity_;
    std::vector<ExecutedCommand> ring_;
    std::size_t head_ = 0; // the oldest entry; 0 until the ring is full
    std::size_t size_ = 0;
};

} // namespace kyt::sim
