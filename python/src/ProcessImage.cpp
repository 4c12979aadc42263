// The output and input images, the direct exchange and the cyclic thread
// that repeats it while a script reads and writes the images.
#include "Link.hpp"
#include "Services.hpp"

#include "KytUsrDriver.h"
#include "kyt/services/LiveScan.h"
#include "kyt/services/ProcessImage.h"
#ifdef KYT_PYTHON_ESI
#include "EsiDescriptions.h"
#endif

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <thread>

namespace kyt::python {

namespace {

// A reply answers the frame before it: after another command the first
// exchange brings that command's reply, the next one the inputs.
constexpr int kExchangeAttempts = 3;
// The cyclic thread gives up after this many periods without inputs.
constexpr int kCyclicFailuresMax = 50;

// The mutex guards both byte arrays and the entry layout from the last scan. Both arrays are empty
// until imageSizes gives them a size.
struct Images {
    std::mutex mutex; // held only while bytes are copied
    Bytes out, in;
};

Images &images()
{
    static Images i;
    return i;
}

// The mutex covers the thread handle, bStop and failure. bRunning and u64Count are atomic, so
// cyclicRunning and cyclicCount can read them without waiting for it.
struct Cyclic {
    std::mutex mutex;
    std::condition_variable wake;
    std::thread thread;
    bool bStop = false;
    std::optional<std::string> failure;
    std::atomic<bool> bRunning{false};
    std::atomic<uint64_t> u64Count{0};

    // A script that ends inside its cyclic block still ends cleanly.
    ~Cyclic()
    {
        {
            // Set under the mutex so that the change cannot slip in between the thread's check of
            // bStop and its sleep, where the notification would be lost.
            std::lock_guard lock(mutex);
            bStop = true;
        }
        wake.notify_all();
        // Destroying a std::thread that is still joinable terminates the process.
        if (thread.joinable())
            thread.join();
    }
};

Cyclic &cyclic()
{
    static Cyclic c;
    return c;
}

// What an exchange sent and brought, for the recorder.
struct Exchanged {
    int32_t nResult = 0;
    Bytes out, in;
};

// One exchange of the images; the reason when no inputs came back.
std::optional<std::string> exchangeOnce(Exchanged *pSeen = nullptr)
{
    if (pSeen) {
        pSeen->nResult = 0;
        pSeen->in.clear();
    }
    if (!isOpen())
        return "the device is closed";
    Images &im = images();
    Bytes out, in(SPI_DATA_SIZE_MAX);
    {
        std::lock_guard lock(im.mutex);
        // The exchange works on a copy, so a script can go on reading and writing while the chip
        // is busy, and one frame carries one consistent state of the outputs.
        out = im.out;
    }
    if (out.size() > g_u32SpiDataSize)
        return "the output image is larger than one frame";
    for (int attempt = 0; attempt < kExchangeAttempts; ++attempt) {
        // Set anew for each attempt because the call receives a pointer to it and the size is read
        // back afterwards.
        auto u16Size = static_cast<uint16_t>(out.size());
        const uint8_t u8Result = KYT_EcatPdoDataExchange(0, out.data(), in.data(), &u16Size);
        if (u8Result == 6) {
            std::lock_guard lock(im.mutex);
            // Copies no more than the input image holds. With 4 bytes received and an image of 6,
            // bytes 0 to 3 are replaced and bytes 4 and 5 keep their earlier values.
            std::copy_n(in.begin(), std::min<std::size_t>(u16Size, im.in.size()), im.in.begin());
            if (pSeen) {
                pSeen->nResult = u8Result;
                pSeen->out = std::move(out);
                pSeen->in.assign(im.in.begin(), im.in.end());
            }
            return std::nullopt;
        }
    }
    if (pSeen) {
        pSeen->nResult = 0;
        pSeen->out = std::move(out);
        pSeen->in.clear();
    }
    return "no input image came back from the chip in " + std::to_string(kExchangeAttempts) + " exchanges";
}

// Runs with the mutex held except during the exchange and its recording, so cyclicStop and
// cyclicFailure need not wait for the chip. Failures count only in an unbroken row, and one
// success sets them back to zero. A closed device ends the loop at the first failure.
void runCyclic(std::chrono::nanoseconds period)
{
    Cyclic &c = cyclic();
    int nFailures = 0;
    auto next = std::chrono::steady_clock::now();
    std::unique_lock lock(c.mutex);
    uint64_t u64Exchange = 0;
    Exchanged seen;
    while (!c.bStop) {
        lock.unlock();
        const auto failure = exchangeOnce(&seen);
        const auto [u8Crc, u8Wkc] = services::lastReplyErrorCounters();
        // This number also advances on failed exchanges, unlike u64Count: after success, failure,
        // success the records are numbered 0, 1, 2 and the count is 2.
        recordExchange({u64Exchange++, std::chrono::steady_clock::now(), seen.nResult, u8Crc, u8Wkc, seen.out, seen.in});
        lock.lock();
        if (failure) {
            if (++nFailures >= kCyclicFailuresMax || !isOpen()) {
                c.failure = "the cyclic exchange stopped: " + *failure;
                break;
            }
        } else {
            nFailures = 0;
            c.u64Count.fetch_add(1);
        }
        // Adding to the planned time rather than to the current one keeps the exchange's own
        // duration from lengthening the period. With 1 ms and an exchange of 0.3 ms, the wait is
        // about 0.7 ms.
        next += period;
        // A period missed is not made up with a burst of exchanges.
        const auto now = std::chrono::steady_clock::now();
        if (next < now)
            next = now;
        // Releases the mutex while waiting; the predicate ends the wait early on a stop and
        // ignores spurious wakeups.
        c.wake.wait_until(lock, next, [&] { return c.bStop; });
    }
    c.bRunning = false;
}

void checkDirection(int nDir)
{
    if (nDir != 0 && nDir != 1)
        throw Failure("Error", "direction 0 (outputs) or 1 (inputs)");
}

} // namespace

std::pair<uint16_t, uint16_t> imageSizes()
{
    requireOpen();
    const uint16_t u16Out = KYT_FifoRxPdoSizeGet();
    const uint16_t u16In = KYT_FifoTxPdoSizeGet();
    if (u16Out > g_u32SpiDataSize || u16In > g_u32SpiDataSize)
        throw Failure("Error", "the process image is larger than one frame");
    Images &im = images();
    std::lock_guard lock(im.mutex);
    // Bytes that still fit keep their values and added ones start at zero, so outputs set earlier
    // survive a repeated call.
    im.out.resize(u16Out, 0);
    im.in.resize(u16In, 0);
    return {u16Out, u16In};
}

void exchange()
{
    requireOpen();
    if (const auto failure = exchangeOnce())
        throw Failure("Error", "process data exchange failed: " + *failure);
}

namespace {

// Where each entry lies, from the last scan; empty until one ran.
std::optional<services::ProcessImage> &layout()
{
    // Read and replaced under the mutex of the images.
    static std::optional<services::ProcessImage> l;
    return l;
}

// The caller holds the images' mutex for as long as it uses the reference, since a new scan
// replaces the layout it points into.
const services::ImageEntry &entryAt(int nDir, std::size_t k)
{
    checkDirection(nDir);
    if (!layout() || k >= layout()->entries(nDir).size())
        throw Failure("Error", "the process data layout has not been read (or was read again)");
    return layout()->entries(nDir)[k];
}

} // namespace

std::vector<LayoutRow> scanLayout()
{
    std::lock_guard lock(callLock());
    const auto [u16Out, u16In] = imageSizes();
    services::LiveScan scan(nullptr);
#ifdef KYT_PYTHON_ESI
    const services::DescriptionSource descriptions = kyt::esi::userDescriptionSource();
#else
    const services::DescriptionSource descriptions;
#endif
    const std::string failure = scan.scan(KYT_EcatSlvCntGet(), descriptions);
    if (!failure.empty())
        throw Failure("Error", "the process data layout could not be read: " + failure);
    services::ProcessImage image(scan.slaves());
    if (const std::string fit = image.checkFits(u16Out, u16In); !fit.empty())
        throw Failure("Error", fit);
    std::vector<LayoutRow> rows;
    for (int nDir = 0; nDir < 2; ++nDir) {
        const std::vector<services::ImageEntry> &entries = image.entries(nDir);
        for (std::size_t k = 0; k < entries.size(); ++k) {
            // k counts gaps too, because entryAt indexes the full list: for an entry, a gap and an
            // entry, the rows carry k 0 and 2.
            const services::ImageEntry &e = entries[k];
            if (!e.isGap() && e.u32BitLength > 0)
                rows.push_back({nDir, e.nSlave, k, e.u16Index, e.u8SubIndex, e.strName, e.strKey, e.u32BitOffset,
                                e.u32BitLength, e.type.name()});
        }
    }
    std::lock_guard imageLock(images().mutex);
    // Replaced only after every check has passed, so a failed scan leaves the previous layout in
    // use.
    layout() = std::move(image);
    return rows;
}

services::EntryValue entryRead(int nDir, std::size_t k)
{
    Images &im = images();
    std::lock_guard lock(im.mutex);
    const services::ImageEntry &e = entryAt(nDir, k);
    const Bytes &image = nDir == 0 ? im.out : im.in;
    // Computed in 64 bits so that the sum cannot wrap. An entry of 8 bits at offset 12 ends at bit
    // 20 and is refused in an image of 2 bytes, which has 16.
    if (uint64_t{e.u32BitOffset} + e.u32BitLength > 8 * uint64_t{image.size()})
        throw Failure("Error", e.label() + " lies outside the process image");
    return layout()->read(image, e);
}

void entryWrite(std::size_t k, const services::EntryValue &value)
{
    Images &im = images();
    // Held across the conversion and the write, so an exchange copies the entry either wholly old
    // or wholly new.
    std::lock_guard lock(im.mutex);
    const services::ImageEntry &e = entryAt(0, k);
    std::string error;
    const std::optional<uint64_t> raw = services::rawOf(e, value, error);
    if (!raw)
        throw std::invalid_argument(error);
    if (!services::setBits(im.out, e.u32BitOffset, e.u32BitLength, *raw))
        throw Failure("Error", e.label() + " lies outside the process image");
}

Bytes imageBytes(int nDir)
{
    checkDirection(nDir);
    Images &im = images();
    std::lock_guard lock(im.mutex);
    return nDir == 0 ? im.out : im.in;
}

void cyclicStart(double dPeriodS)
{
    requireOpen();
    // Written as a negated range so that NaN, for which both comparisons are false, is refused as
    // well.
    if (!(dPeriodS >= 1e-4 && dPeriodS <= 60.0))
        throw Failure("Error", "the cyclic period is 0.0001 to 60 seconds");
    Cyclic &c = cyclic();
    std::lock_guard lock(c.mutex);
    // A thread that gave up by itself stays joinable, so cyclicStop must be called before the next
    // start even when cyclicRunning is already false.
    if (c.thread.joinable())
        throw Failure("Error", "a cyclic exchange is already running");
    c.bStop = false;
    c.failure.reset();
    c.u64Count = 0;
    c.bRunning = true;
    const auto period = std::chrono::duration_cast<std::chrono::nanoseconds>(std::chrono::duration<double>(dPeriodS));
    c.thread = std::thread(runCyclic, period);
}

std::optional<std::string> cyclicStop()
{
    Cyclic &c = cyclic();
    std::thread thread;
    {
        std::lock_guard lock(c.mutex);
        c.bStop = true;
        // Taken out under the mutex but joined without it: the thread needs the mutex to leave its
        // loop, so joining while holding it would deadlock. A second call finds nothing to join
        // and returns the same failure, which is kept until the next start.
        thread = std::move(c.thread);
    }
    c.wake.notify_all();
    if (thread.joinable())
        thread.join();
    std::lock_guard lock(c.mutex);
    return c.failure;
}

bool cyclicRunning() { return cyclic().bRunning; }

std::optional<std::string> cyclicFailure()
{
    Cyclic &c = cyclic();
    std::lock_guard lock(c.mutex);
    return c.failure;
}

uint64_t cyclicCount() { return cyclic().u64Count; }

} // namespace kyt::python
