// A full diagnostics sweep (DL status and every port counter of each slave,
// one datagram per slave) of 64 virtual slaves through the library, and
// what it costs on a real link: the frames the sweep clocks, and their time
// on a 24 MHz SPI wire (wire_ms). The link clocks straight into the chip
// and the clock never waits, so the host time is the software's alone.
#include "KytPlatform.h"
#include "KytPlatformSeams.hpp"
#include "KytUsrDriver.h"
#include "kyt/services/NetDiag.h"
#include "NoWaitClock.hpp"
#include "kyt/sim/Network.hpp"
#include "kyt/sim/VirtualChip.hpp"

#include <benchmark/benchmark.h>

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

void BM_DiagSweep(benchmark::State &state)
{
    const auto slaves = static_cast<std::size_t>(state.range(0));
    const auto unit = kyt::sim::builtInNetwork();
    kyt::sim::NetworkDescription net;
    while (net.slaves.size() < slaves)
        net.slaves.push_back(unit.slaves[net.slaves.size() % unit.slaves.size()]);
    kyt::testing::NoWaitClock clock;
    kyt::sim::VirtualChip chip;
    kyt::sim::VirtualNetwork network(std::move(net));
    network.install(chip);
    CountingLink link(chip);
    auto *prevClock = kyt::platform::installClock(&clock);
    auto *prevLink = kyt::platform::installPcieLink(&link);
    ZQ_SetDevType(ZQ_DEV_PCIE);
    const bool ready = UserSys_Init(24000000) >= 0 && KYT_InitLibrary(nullptr, SPI_CRC_TYPE_CRC32) != 0 &&
                       KYT_EcatInit(0, 1000000, 1) == 1;
    if (!ready) {
        state.SkipWithError("the virtual network did not start");
    } else {
        kyt::services::NetDiag diag;
        diag.setSlaves(std::vector<std::string>(slaves));
        uint64_t bytes = 0;
        for (auto _ : state) {
            const uint64_t before = link.bytes;
            diag.sweep();
            bytes += link.bytes - before;
        }
        const double perSweep = static_cast<double>(bytes) / static_cast<double>(state.iterations());
        state.counters["wire_bytes"] = perSweep;
        state.counters["frames"] = perSweep / static_cast<double>(g_u32SpiPackSize ? g_u32SpiPackSize : 1024);
        state.counters["wire_ms"] = perSweep * 8 / kSpiHz * 1e3;
        if (diag.findings().size() != 0 || diag.slaves().size() != slaves)
            state.SkipWithError("the sweep did not read every slave");
    }
    UserSys_Close();
    KYT_CloseLibrary();
    kyt::platform::installPcieLink(prevLink);
    kyt::platform::installClock(prevClock);
}

BENCHMARK(BM_DiagSweep)->Arg(64)->Unit(benchmark::kMillisecond);

} // namespace

BENCHMARK_MAIN();
