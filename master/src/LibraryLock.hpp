#pragma once

#include <mutex>

namespace kyt::drv {

// The process-wide re-entrant lock that every transaction holds, including
// its asynchronous wait, so that the window thread and the cyclic worker
// never interleave frames. The mutex itself lives for the whole process;
// KYT_InitLibrary and KYT_CloseLibrary only mark it created or deleted, so a
// call made after a close still finds a valid lock.
class LibraryLock {
public:
    static std::recursive_mutex &mutex();
    static std::unique_lock<std::recursive_mutex> hold() { return std::unique_lock(mutex()); }
    static bool create();
    static void destroy();
    static bool exists();
};

} // namespace kyt::drv
