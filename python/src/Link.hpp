// What every call of the module shares: the one device a process drives,
// the lock that keeps each call's transactions together, and the failures
// that become kytzq's exceptions.
#pragma once

#include <cstdint>
#include <mutex>
#include <stdexcept>
#include <string>

namespace kyt::python {

// Names the kytzq exception class a failure becomes ("Error", "Timeout",
// "DeviceClosed").
class Failure : public std::runtime_error {
public:
    Failure(const char *kind, const std::string &message) : std::runtime_error(message), m_kind(kind) {}
    const char *kind() const { return m_kind; }

private:
    const char *m_kind;
};

// Held by the calls made of several transactions. The library's own lock covers one
// transaction; an SDO read, a dictionary walk or an FoE transfer is several,
// and another thread's call in between would replace the chip's pending
// result.
std::recursive_mutex &callLock();

// DeviceClosed unless a device is open.
void requireOpen();
bool isOpen();
void markOpen(bool bOpen);

} // namespace kyt::python
