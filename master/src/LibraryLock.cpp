/*
 * Builds one mutex on first use for the whole process; create and destroy only flip an atomic flag
 * beside it.
 */
#include "LibraryLock.hpp"

#include <atomic>

namespace kyt::drv {
namespace {
std::atomic<bool> s_created{false};
}

std::recursive_mutex &LibraryLock::mutex()
{
    static std::recursive_mutex instance;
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
