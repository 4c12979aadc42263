# Cross build for 64-bit Windows with Debian's mingw-w64 (the posix thread
# model: std::thread and std::mutex need it). Programs built with it run
# under wine64.
set(CMAKE_SYSTEM_NAME Windows)
set(CMAKE_SYSTEM_PROCESSOR x86_64)
set(KYT_MINGW_PREFIX x86_64-w64-mingw32)

set(CMAKE_C_COMPILER ${KYT_MINGW_PREFIX}-gcc-posix)
set(CMAKE_CXX_COMPILER ${KYT_MINGW_PREFIX}-g++-posix)
set(CMAKE_RC_COMPILER ${KYT_MINGW_PREFIX}-windres)
set(CMAKE_AR ${KYT_MINGW_PREFIX}-gcc-ar-posix CACHE FILEPATH "")
set(CMAKE_RANLIB ${KYT_MINGW_PREFIX}-gcc-ranlib-posix CACHE FILEPATH "")

# KYT_WINDOWS_DEPS: a prefix with libraries built for Windows by hand (Google
# Benchmark for the benchmark build, see scripts/bench-windows).
set(CMAKE_FIND_ROOT_PATH /usr/${KYT_MINGW_PREFIX} ${KYT_WINDOWS_DEPS})
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)

# Tests and tools run through Wine.
find_program(KYT_WINE NAMES wine64 wine PATHS /usr/lib/wine NO_CMAKE_FIND_ROOT_PATH)
set(CMAKE_CROSSCOMPILING_EMULATOR ${KYT_WINE})
