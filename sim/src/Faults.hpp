// Faults a test has asked for, consumed one by one by the frame engine.
#pragma once

#include "kyt/sim/VirtualChip.hpp"

#include <cstdint>
#include <deque>
#include <optional>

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

// The last executed commands, oldest first, up to a capacity.
class CommandRecord {
public:
    explicit CommandRecord(std::size_t capacity) : capacity_(capacity) {}
    void add(ExecutedCommand entry);
    std::vector<ExecutedCommand> snapshot() const { return {entries_.begin(), entries_.end()}; }
    std::size_t count(uint8_t cmd) const;
    void clear() { entries_.clear(); }

private:
    std::size_t capacity_;
    std::deque<ExecutedCommand> entries_;
};

} // namespace kyt::sim
