// Cyclic process-data exchange of a virtual network through the library,
// the PCIe transport and the virtual AX99100 (the 150 us pause after each
// frame left out by a clock that does not wait): cycles per second and host
// time per cycle, and how that cost grows with the number of slaves
// (per_slave: time per cycle divided by the slaves). The largest data size
// is used throughout, so 256 slaves' images fit one frame.
#include "KytPlatform.h"
#include "KytPlatformSeams.hpp"
#include "NoWaitClock.hpp"
#include "KytUsrDriver.h"
#include "kyt/sim/Network.hpp"
#include "kyt/sim/VirtualAx99100.hpp"
#include "kyt/sim/VirtualChip.hpp"

#include <benchmark/benchmark.h>

#include <array>

namespace {

using kyt::testing::NoWaitClock;

// The built-in line repeated until it has `count` slaves.
kyt::sim::NetworkDescription lineOf(std::size_t count)
{
    const auto unit = kyt::sim::builtInNetwork();
    kyt::sim::NetworkDescription net;
    while (net.slaves.size() < count)
        net.slaves.push_back(unit.slaves[net.slaves.size() % unit.slaves.size()]);
    return net;
}

void BM_CyclicExchange(benchmark::State &state)
{
    NoWaitClock clock;
    kyt::sim::VirtualChip chip;
    kyt::sim::VirtualNetwork network(lineOf(static_cast<std::size_t>(state.range(0))));
    network.install(chip);
    kyt::sim::VirtualAx99100 ax(chip);
    auto *prevClock = kyt::platform::installClock(&clock);
    auto *prevCtl = kyt::platform::installDeviceControl(&ax);
    ZQ_SetDevType(ZQ_DEV_PCIE);
    const bool ready = UserSys_Init(24000000) >= 0 && KYT_SetSpiDataSize(SPI_DATA_SIZE_MAX) == 1 &&
                       KYT_InitLibrary(nullptr, SPI_CRC_TYPE_CRC32) != 0 && KYT_EcatInit(0, 1000000, 1) == 1 && KYT_StateCheck(0xFF, KYT_AL_SAFEOP, 1000) == 1 &&
                       KYT_StateCheck(0xFF, KYT_AL_OP, 1000) == 1;
    const uint16_t outBytes = KYT_FifoRxPdoSizeGet();
    if (!ready || outBytes == 0) {
        state.SkipWithError("the network did not reach OP");
    } else {
        std::array<uint8_t, SPI_DATA_SIZE_MAX> out{}, in{};
        int64_t good = 0;
        for (auto _ : state) {
            uint16_t size = outBytes;
            good += KYT_EcatPdoDataExchange(0, out.data(), in.data(), &size) == 6;
        }
        state.counters["cycles/s"] = benchmark::Counter(static_cast<double>(good), benchmark::Counter::kIsRate);
        state.counters["per_slave"] = benchmark::Counter(static_cast<double>(state.range(0)),
                                                         benchmark::Counter::kIsIterationInvariantRate |
                                                             benchmark::Counter::kInvert);
        state.counters["image_bytes"] = outBytes;
    }
    KYT_SetSpiDataSize(SPI_DATA_SIZE_DEF);
    UserSys_Close();
    KYT_CloseLibrary();
    kyt::platform::installDeviceControl(prevCtl);
    kyt::platform::installClock(prevClock);
}
BENCHMARK(BM_CyclicExchange)->RangeMultiplier(2)->Range(4, 256)->Unit(benchmark::kMicrosecond);

} // namespace

BENCHMARK_MAIN();
