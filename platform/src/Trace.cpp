#include "Trace.hpp"

#include "Ax99100Ioctl.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <optional>
#include <span>

namespace kyt::platform::trace {
namespace {

constexpr uint32_t kUsbReportData = 1024;

std::FILE *traceFile()
{
    static std::FILE *const file = [] {
        const char *path = std::getenv("KYT_TRACE");
        if (!path || !*path)
            return static_cast<std::FILE *>(nullptr);
        std::FILE *f = std::fopen(path, "ae");
        if (!f)
            std::fprintf(stderr, "KYTPLATFORM: cannot open trace file %s\n", path);
        return f;
    }();
    return file;
}

void writeHex(std::FILE *f, std::span<const uint8_t> bytes)
{
    static constexpr char kDigits[] = "0123456789abcdef";
    char chunk[512];
    std::size_t used = 0;
    for (const uint8_t b : bytes) {
        chunk[used++] = kDigits[b >> 4];
        chunk[used++] = kDigits[b & 0x0F];
        if (used == sizeof chunk) {
            std::fwrite(chunk, 1, used, f);
            used = 0;
        }
    }
    std::fwrite(chunk, 1, used, f);
}

void writeLine(const char *bridge, uint32_t length, int32_t result, std::span<const uint8_t> tx,
               std::optional<std::span<const uint8_t>> rx)
{
    std::FILE *const f = traceFile();
    timespec now{};
    clock_gettime(CLOCK_REALTIME, &now);
    tm local{};
    localtime_r(&now.tv_sec, &local);
    char stamp[32];
    std::strftime(stamp, sizeof stamp, "%Y-%m-%d %H:%M:%S", &local);

    std::fprintf(f, "%s.%06ld %s len=%u result=%d tx=", stamp, now.tv_nsec / 1000, bridge, length, result);
    writeHex(f, tx);
    if (rx) {
        std::fputs(" rx=", f);
        writeHex(f, *rx);
    }
    std::fputc('\n', f);
    std::fflush(f);
}

std::span<const uint8_t> bytes(const uint8_t *p, uint32_t count)
{
    return p ? std::span<const uint8_t>(p, count) : std::span<const uint8_t>();
}

} // namespace

bool enabled() { return traceFile() != nullptr; }

void exchange(Bridge bridge, const uint8_t *tx, const uint8_t *rx, uint32_t length, int32_t result)
{
    if (!enabled())
        return;
    const bool usb = bridge == Bridge::usb;
    // A negative result means the transport refused the call and sent nothing.
    const uint32_t sent = result < 0 ? 0 : std::min(length, usb ? kUsbReportData : AX9_BLOCK_DATA_MAX);
    std::optional<std::span<const uint8_t>> received;
    if (result > 0 && rx)
        received = bytes(rx, usb ? static_cast<uint32_t>(result) : length);
    writeLine(usb ? "USB" : "PCIe", length, result, bytes(tx, sent), received);
}

void writeOnly(const uint8_t *tx, uint32_t length, int32_t result)
{
    if (!enabled())
        return;
    writeLine("USB", length, result, bytes(tx, std::min(length, kUsbReportData)), std::nullopt);
}

} // namespace kyt::platform::trace
