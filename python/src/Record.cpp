// The recorder beside the cyclic thread: started before the thread, fed by
// it after each exchange, stopped after it.
#include "Link.hpp"
#include "Services.hpp"

#include <memory>
#include <mutex>

namespace kyt::python {

namespace {

struct Held {
    std::mutex mutex; // held only while the pointer is copied or replaced
    std::shared_ptr<services::Recorder> pRecorder;
};

Held &held()
{
    static Held h;
    return h;
}

std::shared_ptr<services::Recorder> current()
{
    Held &h = held();
    const std::lock_guard lock(h.mutex);
    return h.pRecorder;
}

} // namespace

void recordStart(services::Recorder::Options options)
{
    if (current())
        throw Failure("Error", "a recording is already running");
    std::shared_ptr<services::Recorder> pRecorder;
    try {
        pRecorder = std::make_shared<services::Recorder>(std::move(options));
    } catch (const services::RecordError &e) {
        throw Failure("Error", e.what());
    }
    Held &h = held();
    const std::lock_guard lock(h.mutex);
    h.pRecorder = std::move(pRecorder);
}

void recordExchange(const services::ExchangeRecord &exchange)
{
    if (const auto pRecorder = current())
        pRecorder->record(exchange);
}

std::optional<services::RecordStatus> recordStop(const std::string &strReason)
{
    std::shared_ptr<services::Recorder> pRecorder;
    {
        Held &h = held();
        const std::lock_guard lock(h.mutex);
        pRecorder = std::move(h.pRecorder);
    }
    if (!pRecorder)
        return std::nullopt;
    return pRecorder->stop(strReason);
}

std::optional<services::RecordStatus> recordStatus()
{
    if (const auto pRecorder = current())
        return pRecorder->status();
    return std::nullopt;
}

} // namespace kyt::python
