// The few C library calls that differ between Linux and Windows.
#pragma once

#include <chrono>
#include <cstdlib>
#include <ctime>
#include <time.h>

namespace kyt::platform {

// An environment variable that names something to load, open or write: a
// set-user-ID program (Linux) does not take it from whoever started it.
inline const char *trustedEnv(const char *name)
{
#if defined(_WIN32)
    return std::getenv(name);
#else
    return secure_getenv(name);
#endif
}

inline void localTime(std::time_t t, std::tm &out)
{
#if defined(_WIN32)
    localtime_s(&out, &t);
#else
    localtime_r(&t, &out);
#endif
}

// Wall-clock time, seconds and nanoseconds.
inline timespec wallClock()
{
    const auto now = std::chrono::system_clock::now().time_since_epoch();
    const auto ns = std::chrono::duration_cast<std::chrono::nanoseconds>(now).count();
    timespec t{};
    t.tv_sec = static_cast<std::time_t>(ns / 1'000'000'000);
    t.tv_nsec = static_cast<long>(ns % 1'000'000'000);
    return t;
}

// fopen modes: the handle is not inherited by programs started meanwhile.
#if defined(_WIN32)
inline constexpr const char *kAppendText = "aN";
inline constexpr const char *kAppendBinary = "abN";
#else
inline constexpr const char *kAppendText = "ae";
inline constexpr const char *kAppendBinary = "abe";
#endif

} // namespace kyt::platform
