/*
 * Hands out planned faults and keeps a bounded log of executed commands. Each take function
 * returns what is planned and removes it in the same step, so a fault strikes once per request for
 * it.
 */
#include "Faults.hpp"

#include <algorithm>
#include <utility>

namespace kyt::sim {

void FaultPlan::addReplyFault(ReplyFault fault, unsigned frames)
{
    replyFaults_.insert(replyFaults_.end(), frames, fault);
}

std::optional<ReplyFault> FaultPlan::takeReplyFault()
{
    if (replyFaults_.empty())
        return std::nullopt;
    const ReplyFault f = replyFaults_.front();
    replyFaults_.pop_front();
    return f;
}

bool FaultPlan::takeDamagedCommand()
{
    if (damagedCommands_ == 0)
        return false;
    --damagedCommands_;
    return true;
}

std::optional<unsigned> FaultPlan::takeSlowCompletion()
{
    return std::exchange(slowCompletion_, std::nullopt);
}

uint8_t FaultPlan::takeErrorBits() { return std::exchange(errorBits_, uint8_t{0}); }

ExecutedCommand *CommandRecord::next()
{
    if (capacity_ == 0)
        return nullptr;
    if (size_ < capacity_) {
        // After clear() the old entries are still in ring_, so it grows only when no stored entry
        // is left to reuse.
        if (size_ == ring_.size())
            ring_.emplace_back();
        return &ring_[size_++];
    }
    // With capacity 3, the fourth command reuses ring_[0] and head_ becomes 1, so at(0) then
    // yields the second command.
    ExecutedCommand *oldest = &ring_[head_];
    head_ = (head_ + 1) % capacity_;
    return oldest;
}

std::vector<ExecutedCommand> CommandRecord::snapshot() const
{
    std::vector<ExecutedCommand> out;
    out.reserve(size_);
    for (std::size_t i = 0; i < size_; ++i)
        out.push_back(at(i));
    return out;
}

std::size_t CommandRecord::count(uint8_t cmd) const
{
    std::size_t n = 0;
    for (std::size_t i = 0; i < size_; ++i)
        n += at(i).cmd == cmd ? 1 : 0;
    return n;
}

} // namespace kyt::sim
