// Device-control seam on a Linux AX99100 driver: the control codes of
// Ax99100Ioctl.h through ioctl.
#include "Ax99100Ioctl.h"
#include "Backends.hpp"
#include "Immortal.hpp"

#include <cerrno>
#include <cstddef>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/ioctl.h>
#include <unistd.h>

namespace kyt::platform {
namespace {

static_assert(sizeof(ax9_ioctl_buf) == 24);
static_assert(offsetof(ax9_ioctl_buf, out) == 8);
static_assert(offsetof(ax9_ioctl_buf, in_len) == 16);
static_assert(offsetof(ax9_ioctl_buf, out_len) == 20);

class IoctlDeviceControl final : public DeviceControl {
public:
    Handle open(const std::string &path) override
    {
        const int fd = ::open(path.c_str(), O_RDWR | O_CLOEXEC);
        if (fd < 0)
            return kInvalid;
        // Not shared: a second user of the bridge would interleave transfers.
        if (::flock(fd, LOCK_EX | LOCK_NB) != 0) {
            ::close(fd);
            return kInvalid;
        }
        return fd;
    }

    bool control(Handle h, uint32_t code, const void *in, std::size_t inLength, void *out,
                 std::size_t outLength) override
    {
        if (h == kInvalid || inLength > UINT32_MAX || outLength > UINT32_MAX)
            return false;
        ax9_ioctl_buf buf{};
        buf.in = reinterpret_cast<uintptr_t>(in);
        buf.out = reinterpret_cast<uintptr_t>(out);
        buf.in_len = static_cast<uint32_t>(inLength);
        buf.out_len = static_cast<uint32_t>(outLength);
        int rc = 0;
        do {
            rc = ::ioctl(static_cast<int>(h), static_cast<unsigned long>(code), &buf);
        } while (rc < 0 && errno == EINTR);
        return rc >= 0;
    }

    void close(Handle h) override
    {
        if (h != kInvalid)
            ::close(static_cast<int>(h));
    }
};

} // namespace

DeviceControl &ioctlDeviceControl() { return immortal<IoctlDeviceControl>(); }

} // namespace kyt::platform
