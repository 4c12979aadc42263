// Programming a 256 KiB firmware image through KytFWU on each virtual
// bridge. Counters:
//   wire/image   bytes clocked on the SPI wire per image byte (goal <= 1.1)
//   host_us/blk  host time per write block: the CPU time Program takes,
//                times the share of its time spent above the seam (below it
//                the virtual bridge and chip stand in for the driver and the
//                hardware). CPU time of this thread, so that other processes
//                on a busy machine do not count; the share from the steady
//                clock, which is cheap enough to read around every seam call.
//   wire_us/blk  that block's share of wire time at 24 MHz
//   host/wire_%  the two as a percentage (goal < 1)
// Polls of a running erase would sleep; the clock here does not, so only
// work is measured.
#include "FirmwareImage.hpp"
#include "KytFWU.h"
#include "KytPlatformSeams.hpp"
#include "NoWaitClock.hpp"
#include "kyt/sim/VirtualAx99100.hpp"
#include "kyt/sim/VirtualBootLoader.hpp"
#include "kyt/sim/VirtualChip.hpp"
#include "kyt/sim/VirtualHidBridge.hpp"

#include <benchmark/benchmark.h>

#include <chrono>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <memory>
#include <random>

namespace {

using Clock = std::chrono::steady_clock;

// This thread's CPU time.
struct CpuClock {
    using duration = std::chrono::nanoseconds;
    using time_point = std::chrono::time_point<CpuClock, duration>;
    static time_point now()
    {
        timespec ts{};
        clock_gettime(CLOCK_THREAD_CPUTIME_ID, &ts);
        return time_point(std::chrono::seconds(ts.tv_sec) + std::chrono::nanoseconds(ts.tv_nsec));
    }
};
using kyt::platform::DeviceControl;
using kyt::platform::HidBackend;
using kyt::sim::VirtualBootLoader;

constexpr double kSpiHz = 24e6;
constexpr std::size_t kBodySize = 256 * 1024;

// Time spent below the seam.
class SeamTimer {
public:
    template <typename F> auto operator()(F &&f)
    {
        const auto t0 = Clock::now();
        auto r = f();
        spent += Clock::now() - t0;
        return r;
    }
    Clock::duration spent{};
};

class TimedHid final : public HidBackend {
public:
    TimedHid(HidBackend &inner, SeamTimer &timer) : inner_(inner), t_(timer) {}
    bool enumerate(std::vector<kyt::platform::HidDeviceInfo> &out) override
    {
        return t_([&] { return inner_.enumerate(out); });
    }
    Handle open(const std::string &path) override { return t_([&] { return inner_.open(path); }); }
    int write(Handle h, const uint8_t *r, std::size_t n, int ms) override
    {
        return t_([&] { return inner_.write(h, r, n, ms); });
    }
    int read(Handle h, uint8_t *r, std::size_t n, int ms) override
    {
        return t_([&] { return inner_.read(h, r, n, ms); });
    }
    void close(Handle h) override
    {
        t_([&] {
            inner_.close(h);
            return 0;
        });
    }

private:
    HidBackend &inner_;
    SeamTimer &t_;
};

class TimedControl final : public DeviceControl {
public:
    TimedControl(DeviceControl &inner, SeamTimer &timer) : inner_(inner), t_(timer) {}
    Handle open(const std::string &path) override { return t_([&] { return inner_.open(path); }); }
    bool control(Handle h, unsigned long request, void *arg) override
    {
        return t_([&] { return inner_.control(h, request, arg); });
    }
    void close(Handle h) override
    {
        t_([&] {
            inner_.close(h);
            return 0;
        });
    }

private:
    DeviceControl &inner_;
    SeamTimer &t_;
};

std::wstring imageFile()
{
    std::mt19937 rng(11);
    std::vector<uint8_t> body(kBodySize);
    for (auto &b : body)
        b = static_cast<uint8_t>(rng());
    const auto image = kyt::fwu::buildImage(body, 0x00020009, 0x29);
    const auto path = std::filesystem::temp_directory_path() / "kyt_fwu_bench.bin";
    std::ofstream(path, std::ios::binary | std::ios::trunc)
        .write(reinterpret_cast<const char *>(image.data()), static_cast<std::streamsize>(image.size()));
    return path.wstring();
}

template <bool Usb> void BM_Program(benchmark::State &state)
{
    kyt::testing::NoWaitClock clock;
    kyt::sim::VirtualChip chip;
    VirtualBootLoader boot;
    kyt::sim::VirtualHidBridge hid(chip, &boot);
    kyt::sim::VirtualAx99100 ax(chip, {}, &boot);
    SeamTimer seam;
    TimedHid timedHid(hid, seam);
    TimedControl timedAx(ax, seam);
    auto *prevClock = kyt::platform::installClock(&clock);
    auto *prevHid = kyt::platform::installHidBackend(&timedHid);
    auto *prevCtl = kyt::platform::installDeviceControl(&timedAx);
    const std::wstring path = imageFile();
    const double imageBytes = static_cast<double>(std::filesystem::file_size(path));

    double hostCpuUs = 0;
    uint64_t wireBytes = 0;
    std::size_t blocks = 0;
    for (auto _ : state) {
        std::unique_ptr<kyt::fwu::Interface> fwu;
        if (Usb)
            fwu = std::make_unique<kyt::fwu::HID>();
        else
            fwu = std::make_unique<kyt::fwu::PCIE>();
        if (fwu->Open(0x16C0, 0xB007, -1) == 0) {
            state.SkipWithError("the boot loader did not open");
            break;
        }
        const uint64_t wireBefore = boot.bytesClocked();
        const std::size_t writesBefore = boot.executedCount(VirtualBootLoader::Op::write);
        const auto seamBefore = seam.spent;
        uint32_t progress = 0;
        const auto cpu0 = CpuClock::now();
        const auto t0 = Clock::now();
        const int32_t result = fwu->Program(path.c_str(), &progress);
        const auto wall = Clock::now() - t0;
        const auto cpu = CpuClock::now() - cpu0;
        const auto below = seam.spent - seamBefore;
        hostCpuUs += std::chrono::duration<double, std::micro>(cpu).count() *
                     (1.0 - std::chrono::duration<double>(below) / std::chrono::duration<double>(wall));
        wireBytes += boot.bytesClocked() - wireBefore;
        blocks += boot.executedCount(VirtualBootLoader::Op::write) - writesBefore;
        fwu->Close();
        if (result != 1) {
            state.SkipWithError("programming failed");
            break;
        }
    }

    const double runs = static_cast<double>(state.iterations());
    const double hostUs = hostCpuUs;
    const double wireUs = static_cast<double>(wireBytes) * 8.0 / kSpiHz * 1e6;
    const double perBlock = blocks ? 1.0 / static_cast<double>(blocks) : 0.0;
    state.counters["wire/image"] = static_cast<double>(wireBytes) / (imageBytes * runs);
    state.counters["host_us/blk"] = hostUs * perBlock;
    state.counters["wire_us/blk"] = wireUs * perBlock;
    state.counters["host/wire_%"] = wireUs > 0 ? 100.0 * hostUs / wireUs : 0.0;

    kyt::platform::installDeviceControl(prevCtl);
    kyt::platform::installHidBackend(prevHid);
    kyt::platform::installClock(prevClock);
}
BENCHMARK(BM_Program<true>)->Name("Program256KiB/VirtualHid")->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Program<false>)->Name("Program256KiB/VirtualAx99100")->Unit(benchmark::kMillisecond);

} // namespace

BENCHMARK_MAIN();
