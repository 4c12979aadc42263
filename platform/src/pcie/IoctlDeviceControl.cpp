// The device-control seam on a Linux character device: open, ioctl, close.
// Serves the AX99100x driver's nodes and the kernel's spidev nodes.
#include "Backends.hpp"
#include "Immortal.hpp"

#include <cerrno>
#include <cstdio>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/ioctl.h>
#include <unistd.h>

namespace kyt::platform {
namespace {

constexpr const char *kSpidevBufsizFile = "/sys/module/spidev/parameters/bufsiz";
constexpr uint32_t kSpidevDefaultBufsiz = 4096;

class IoctlDeviceControl : public SpidevControl {
public:
    Handle open(const std::string &path) override
    {
        int fd = -1;
        do {
            fd = ::open(path.c_str(), O_RDWR | O_CLOEXEC);
        } while (fd < 0 && errno == EINTR);
        if (fd < 0)
            return kInvalid;
        // Not shared: a second program on the same bridge would interleave
        // transfers. Only a lock held elsewhere refuses the node; a file
        // system without locks does not.
        if (::flock(fd, LOCK_EX | LOCK_NB) != 0 && errno == EWOULDBLOCK) {
            ::close(fd);
            errno = EBUSY;
            return kInvalid;
        }
        return fd;
    }

    bool control(Handle h, unsigned long request, void *arg) override
    {
        if (h == kInvalid)
            return false;
        int rc = 0;
        do {
            rc = ::ioctl(static_cast<int>(h), request, arg);
        } while (rc < 0 && errno == EINTR);
        return rc >= 0;
    }

    void close(Handle h) override
    {
        if (h != kInvalid)
            ::close(static_cast<int>(h));
    }

    uint32_t bufferSize() override
    {
        std::FILE *f = std::fopen(kSpidevBufsizFile, "re");
        if (!f)
            return kSpidevDefaultBufsiz;
        unsigned long value = 0;
        const bool read = std::fscanf(f, "%lu", &value) == 1;
        std::fclose(f);
        return read && value > 0 && value <= UINT32_MAX ? static_cast<uint32_t>(value) : kSpidevDefaultBufsiz;
    }
};

} // namespace

DeviceControl &ioctlDeviceControl() { return immortal<IoctlDeviceControl>(); }
SpidevControl &spidevDeviceControl() { return immortal<IoctlDeviceControl>(); }

} // namespace kyt::platform
