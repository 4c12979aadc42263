#include "LibraryLock.hpp"

#include <atomic>

namespace kyt::drv {
namespace {
std::atomic<bool> s_created{false};
}

LibraryLock::Mutex &LibraryLock::mutex()
{
    static Mutex instance;
    return instance;
}

bool LibraryLock::create()
{
    s_created = true;
    return true;
}

void LibraryLock::destroy() { s_created = false; }

bool LibraryLock::exists() { return s_created; }

} // namespace kyt::drv
