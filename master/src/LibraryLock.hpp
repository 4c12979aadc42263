#pragma once

#include <mutex>

#if defined(_WIN32)
#include <windows.h>
#endif

namespace kyt::drv {

#if defined(_WIN32)
// A critical section with a spin count of 1024: a waiter spins that long
// before it sleeps, since transactions are short.
class CriticalSection {
public:
    CriticalSection() { InitializeCriticalSectionAndSpinCount(&section_, 1024); }
    ~CriticalSection() { DeleteCriticalSection(&section_); }
    CriticalSection(const CriticalSection &) = delete;
    CriticalSection &operator=(const CriticalSection &) = delete;
    void lock() { EnterCriticalSection(&section_); }
    void unlock() { LeaveCriticalSection(&section_); }

private:
    CRITICAL_SECTION section_;
};
#endif

// The process-wide re-entrant lock that every transaction holds, including
// its asynchronous wait, so that the window thread and the cyclic worker
// never interleave frames. The lock itself lives for the whole process;
// KYT_InitLibrary and KYT_CloseLibrary only mark it created or deleted, so a
// call made after a close still finds a valid lock.
class LibraryLock {
public:
#if defined(_WIN32)
    using Mutex = CriticalSection;
#else
    using Mutex = std::recursive_mutex;
#endif
    static Mutex &mutex();
    static std::unique_lock<Mutex> hold() { return std::unique_lock(mutex()); }
    static bool create();
    static void destroy();
    static bool exists();
};

} // namespace kyt::drv
