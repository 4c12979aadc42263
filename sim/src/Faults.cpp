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

void CommandRecord::add(ExecutedCommand entry)
{
    if (capacity_ == 0)
        return;
    if (entries_.size() == capacity_)
        entries_.pop_front();
    entries_.push_back(std::move(entry));
}

std::size_t CommandRecord::count(uint8_t cmd) const
{
    return static_cast<std::size_t>(
        std::count_if(entries_.begin(), entries_.end(), [cmd](const ExecutedCommand &e) { return e.cmd == cmd; }));
}

} // namespace kyt::sim
