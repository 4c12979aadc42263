// Process-wide objects that are never destroyed. The transports hand their
// handles back to whatever backend issued them (the virtual bridge, a test
// fake), which static destruction may already have taken down; so transports
// and backends stay alive to the end and the system closes the handles.
#pragma once

#include <new>

namespace kyt::platform {

template <typename T> T &immortal()
{
    alignas(T) static unsigned char storage[sizeof(T)];
    static T *const instance = ::new (storage) T();
    return *instance;
}

} // namespace kyt::platform
