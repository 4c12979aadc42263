// Distributed clocks on the virtual chip through the library:
// - BM_DcSweep: one DC sweep of 64 slaves with 64-bit clocks (two
//   datagram transactions each), its host time, and what it costs on a real
//   link: the frames it clocks and their time on a 24 MHz SPI wire
//   (wire_ms). The link clocks straight into the chip and the clock never
//   waits, so the host time is the software's alone.
// - BM_TimeToStable: the network time from the start with DC to the chip's
//   DC-stable flag on the 64-slave line of bench/data/line64.txt (the
//   vendor ESI files in bench/data/esi/), in steps of 1 ms (stable_ms).
#include "KytPlatform.h"
#include "KytPlatformSeams.hpp"
#include "KytUsrDriver.h"
#include "NoWaitClock.hpp"
#include "kyt/services/DcSweep.h"
#include "kyt/sim/EsiNetwork.hpp"
#include "kyt/sim/Network.hpp"
#include "kyt/sim/VirtualChip.hpp"

#include <benchmark/benchmark.h>

#include <string>

namespace {

constexpr double kSpiHz = 24e6;

class CountingLink final : public kyt::platform::PcieLink {
public:
    explicit CountingLink(kyt::sim::VirtualChip &chip) : chip_(chip) {}
    int32_t open(uint32_t) override { return 1; }
    void close() override {}
    int32_t exchange(const uint8_t *tx, uint8_t *rx, uint32_t length) override
    {
        chip_.transfer(tx, rx, length);
        bytes += length;
        return 1;
    }
    int32_t gpioGet(kyt::platform::GpioWord, uint32_t &) override { return -1; }
    int32_t gpioSet(kyt::platform::GpioWord, uint32_t) override { return -1; }
    uint64_t bytes = 0;

private:
    kyt::sim::VirtualChip &chip_;
};

// The library on a virtual chip with this network, its clock set by the caller.
struct Bench {
    explicit Bench(kyt::sim::NetworkDescription net) : network(std::move(net)), link(chip)
    {
        network.install(chip);
        network.setClock([this] { return nowNs; });
        prevClock = kyt::platform::installClock(&clock);
        prevLink = kyt::platform::installPcieLink(&link);
        ZQ_SetDevType(ZQ_DEV_PCIE);
        ready = UserSys_Init(24000000) >= 0 && KYT_InitLibrary(nullptr, SPI_CRC_TYPE_CRC32) != 0 &&
                KYT_EcatInit(0x0300, 1000000, 1) == 1;
    }
    ~Bench()
    {
        UserSys_Close();
        KYT_CloseLibrary();
        kyt::platform::installPcieLink(prevLink);
        kyt::platform::installClock(prevClock);
    }
    kyt::testing::NoWaitClock clock;
    kyt::sim::VirtualChip chip;
    kyt::sim::VirtualNetwork network;
    CountingLink link;
    kyt::platform::Clock *prevClock = nullptr;
    kyt::platform::PcieLink *prevLink = nullptr;
    uint64_t nowNs = 1000000;
    bool ready = false;
};

void BM_DcSweep(benchmark::State &state)
{
    const auto slaves = static_cast<std::size_t>(state.range(0));
    const kyt::sim::SlaveDescription drive = kyt::sim::builtInNetwork().slaves[0];
    Bench b(kyt::sim::NetworkDescription{std::vector<kyt::sim::SlaveDescription>(slaves, drive)});
    if (!b.ready) {
        state.SkipWithError("the virtual network did not start");
        return;
    }
    b.nowNs += 3000000000ull; // settled
    kyt::services::DcSweep sweep;
    sweep.setSlaves(std::vector<std::string>(slaves));
    sweep.sweep(); // the features byte, read once
    uint64_t bytes = 0;
    for (auto _ : state) {
        const uint64_t before = b.link.bytes;
        sweep.sweep();
        bytes += b.link.bytes - before;
    }
    const double perSweep = static_cast<double>(bytes) / static_cast<double>(state.iterations());
    state.counters["wire_bytes"] = perSweep;
    state.counters["frames"] = perSweep / static_cast<double>(g_u32SpiPackSize ? g_u32SpiPackSize : 1024);
    state.counters["wire_ms"] = perSweep * 8 / kSpiHz * 1e3;
    const auto &r = sweep.report();
    if (r.slaves.size() != slaves || r.findings.empty() || r.findings.front().strCause != "settled")
        state.SkipWithError("the sweep did not find every clock settled");
}

void BM_TimeToStable(benchmark::State &state)
{
    std::string error;
    auto net = kyt::sim::networkFromFile(KYT_BENCH_DATA "/line64.txt", nullptr, error);
    if (!net) {
        state.SkipWithError(("bench/data/line64.txt: " + error).c_str());
        return;
    }
    double stableMs = 0;
    for (auto _ : state) {
        state.PauseTiming();
        Bench b(*net);
        state.ResumeTiming();
        if (!b.ready) {
            state.SkipWithError("the virtual network did not start");
            return;
        }
        const uint64_t start = b.nowNs;
        while (KYT_CheckDCStable() != 1 && b.nowNs - start < 10000000000ull)
            b.nowNs += 1000000;
        stableMs = static_cast<double>(b.nowNs - start) / 1e6;
    }
    state.counters["stable_ms"] = stableMs;
}

BENCHMARK(BM_DcSweep)->Arg(64)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_TimeToStable)->Unit(benchmark::kMillisecond)->Iterations(3);

} // namespace

BENCHMARK_MAIN();
