// Frame exchanges per second of KytUniversalCmd through the real transports
// and each virtual bridge, with the 150 us pause after each PCIe frame left
// out (a clock that does not wait), so the host stack and the virtual chip
// are measured, not the pause. frames/s counts every transfer: the command,
// its pipeline resend and the completion poll.
#include "KytPlatform.h"
#include "KytPlatformSeams.hpp"
#include "NoWaitClock.hpp"
#include "KytUsrDriver.h"
#include "kyt/sim/VirtualAx99100.hpp"
#include "kyt/sim/VirtualChip.hpp"
#include "kyt/sim/VirtualHidBridge.hpp"

#include <benchmark/benchmark.h>

namespace {

using kyt::testing::NoWaitClock;

template <int DevType> void BM_UniversalCmd(benchmark::State &state)
{
    NoWaitClock clock;
    kyt::sim::VirtualChip chip;
    kyt::sim::VirtualHidBridge hid(chip);
    kyt::sim::VirtualAx99100 ax(chip);
    auto *prevClock = kyt::platform::installClock(&clock);
    auto *prevHid = kyt::platform::installHidBackend(&hid);
    auto *prevCtl = kyt::platform::installDeviceControl(&ax);
    ZQ_SetDevType(DevType);
    if (UserSys_Init(24000000) < 0) {
        state.SkipWithError("bridge did not open");
        return;
    }
    KYT_InitCmdPack(static_cast<uint16_t>(g_u32SpiDataSize));

    const uint64_t before = chip.transferCount();
    int64_t good = 0;
    for (auto _ : state) {
        uint8_t ret = 0;
        good += KytUniversalCmd(KYT_CMD_INFO, 0, 0, 0, 0, 0, &ret, nullptr, nullptr, nullptr, nullptr) == 1;
    }
    if (good != state.iterations())
        state.SkipWithError("a command failed");
    const auto frames = static_cast<double>(chip.transferCount() - before);
    state.counters["frames/s"] = benchmark::Counter(frames, benchmark::Counter::kIsRate);
    state.counters["cmds/s"] = benchmark::Counter(static_cast<double>(state.iterations()), benchmark::Counter::kIsRate);

    UserSys_Close();
    ZQ_SetDevType(ZQ_DEV_PCIE);
    kyt::platform::installDeviceControl(prevCtl);
    kyt::platform::installHidBackend(prevHid);
    kyt::platform::installClock(prevClock);
}
BENCHMARK(BM_UniversalCmd<ZQ_DEV_USB>)->Name("UniversalCmd/VirtualHid");
BENCHMARK(BM_UniversalCmd<ZQ_DEV_PCIE>)->Name("UniversalCmd/VirtualAx99100");

} // namespace

BENCHMARK_MAIN();
