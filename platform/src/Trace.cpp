/*
 * Appends a record of each reported bridge transfer to the file named in the environment, as a
 * text line or a pcapng packet. The two public recording functions work out which bytes the bridge
 * took and which came back, then hand them to write(), which adds the time and picks the form. The
 * file is opened on first use and that outcome holds for the whole process. The writing helpers do
 * not check the file handle, so they may only be reached after enabled() has returned true.
 */
#include "Trace.hpp"

#include "Portable.hpp"
#if !defined(_WIN32)
#include "Ax99100Ioctl.h"
#endif
#include "kyt/common/SpiCapture.hpp"

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <mutex>
#include <optional>
#include <span>
#include <string_view>
#include <vector>

namespace kyt::platform::trace {
namespace {

constexpr uint32_t kUsbReportData = 1024;
// The most a PCIe transfer moves: the staging blocks of the Windows driver,
// the DMA buffers of the Linux one.
#if defined(_WIN32)
constexpr uint32_t kPcieMax = 131072;
#else
constexpr uint32_t kPcieMax = AX9_DMA_MAX;
#endif

struct TraceFile {
    std::FILE *file = nullptr;
    bool pcapng = false;
};

// Ignores case in the path, so "run.PcapNg" matches. The size check must come first: stepping back
// seven characters from the end of a shorter path would leave the string.
bool endsWithPcapng(std::string_view path)
{
    constexpr std::string_view kExtension = ".pcapng";
    if (path.size() < kExtension.size())
        return false;
    return std::equal(kExtension.begin(), kExtension.end(), path.end() - static_cast<std::ptrdiff_t>(kExtension.size()),
                      [](char a, char b) { return a == std::tolower(static_cast<unsigned char>(b)); });
}

const TraceFile &traceFile()
{
    // Runs once even when threads race for it. A failed open is therefore reported once and leaves
    // tracing off, with no later retry.
    static const TraceFile trace = [] {
        TraceFile t;
        // A set-user-ID program must not write where its caller points it.
        const char *path = trustedEnv("KYT_TRACE");
        if (!path || !*path)
            return t;
        t.pcapng = endsWithPcapng(path);
        // Both forms append: a pcapng file then holds one section per run.
        t.file = std::fopen(path, t.pcapng ? kAppendBinary : kAppendText);
        if (!t.file)
            std::fprintf(stderr, "KYTPLATFORM: cannot open trace file %s\n", path);
        return t;
    }();
    return trace;
}

// Two digits per byte, high half first: 0xA5 becomes "a5". The chunk size must stay even, because
// the full check tests for equality; 256 bytes fill the 512 characters exactly.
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

void writeLine(std::FILE *f, const timespec &now, capture::Bridge bridge, uint32_t length, int32_t result,
               std::span<const uint8_t> tx, std::optional<std::span<const uint8_t>> rx)
{
    tm local{};
    localTime(now.tv_sec, local);
    char stamp[32];
    std::strftime(stamp, sizeof stamp, "%Y-%m-%d %H:%M:%S", &local);

    std::fprintf(f, "%s.%06ld %s len=%u result=%d tx=", stamp, now.tv_nsec / 1000,
                 capture::bridgeName(bridge).data(), length, result);
    writeHex(f, tx);
    // An absent rx leaves the field out altogether, while an empty one would print "rx=" with
    // nothing after it.
    if (rx) {
        std::fputs(" rx=", f);
        writeHex(f, *rx);
    }
    std::fputc('\n', f);
    // Flushed per record, so what was written survives a crash of the program.
    std::fflush(f);
}

// Callers serialise transfers, but a trace must not tear even if two
// threads of a program ever transfer at once.
void writePacket(std::FILE *f, const timespec &now, const capture::SpiTransfer &transfer)
{
    // The writer and the block buffer are shared by all calls and used only under the lock. The
    // writer persists so that later packets continue the section it began.
    static std::mutex lock;
    static capture::PcapngWriter writer("KYTPLATFORM");
    static std::vector<uint8_t> blocks;
    const std::lock_guard guard(lock);
    capture::SpiTransfer t = transfer;
    // Microseconds since the epoch, widened to 64 bits before multiplying: 2 s and 5,000,000 ns
    // give 2,005,000.
    t.timeUs = static_cast<uint64_t>(now.tv_sec) * 1000000u + static_cast<uint64_t>(now.tv_nsec / 1000);
    blocks.clear();
    writer.add(t, blocks);
    std::fwrite(blocks.data(), 1, blocks.size(), f);
    std::fflush(f);
}

void write(capture::Bridge bridge, capture::Transfer kind, uint32_t length, int32_t result,
           std::span<const uint8_t> tx, std::optional<std::span<const uint8_t>> rx)
{
    const TraceFile &trace = traceFile();
    const timespec now = wallClock();
    if (trace.pcapng)
        writePacket(trace.file, now, {bridge, kind, 0, length, result, tx, rx.value_or(std::span<const uint8_t>())});
    else
        writeLine(trace.file, now, bridge, length, result, tx, rx);
}

// A null pointer gives an empty span whatever the count, so nothing is read through it.
std::span<const uint8_t> bytes(const uint8_t *p, uint32_t count)
{
    return p ? std::span<const uint8_t>(p, count) : std::span<const uint8_t>();
}

} // namespace

bool enabled() { return traceFile().file != nullptr; }

void exchange(Bridge bridge, const uint8_t *tx, const uint8_t *rx, uint32_t length, int32_t result)
{
    if (!enabled())
        return;
    const bool usb = bridge == Bridge::usb;
    // A negative result means the transport refused the call and sent nothing.
    const uint32_t sent = result < 0 ? 0 : std::min(length, usb ? kUsbReportData : kPcieMax);
    std::optional<std::span<const uint8_t>> received;
    if (result > 0 && rx)
        received = bytes(rx, usb ? static_cast<uint32_t>(result) : length);
    write(usb ? capture::Bridge::usb : capture::Bridge::pcie, capture::Transfer::exchange, length, result,
          bytes(tx, sent), received);
}

void writeOnly(const uint8_t *tx, uint32_t length, int32_t result)
{
    if (!enabled())
        return;
    write(capture::Bridge::usb, capture::Transfer::writeOnly, length, result,
          bytes(tx, std::min(length, kUsbReportData)), std::nullopt);
}

} // namespace kyt::platform::trace
