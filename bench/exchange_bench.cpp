// Host-side cost of one frame exchange with CRC-32 on, at the default
// 1024-byte pack, against an in-memory loopback that answers with a ready
// reply (no sleep, no chip work). The ratio compares it with the wire time
// of one frame at 24 MHz SPI.
#include "kyt/common/Crc32.hpp"
#include "Frames.hpp"
#include "KytPlatform.h"
#include "KytPlatformSeams.hpp"

#include <benchmark/benchmark.h>

#include <array>
#include <cstring>

namespace {

class LoopbackUsb final : public kyt::platform::UsbLink {
public:
    std::array<uint8_t, 1024> reply{};
    int32_t open(uint32_t) override { return 1; }
    void close() override {}
    int32_t exchange(const uint8_t *tx, uint8_t *rx, uint32_t) override
    {
        reply[11] = tx[11]; // index echo
        reply[12] = tx[12];
        std::memcpy(rx, reply.data(), reply.size());
        return 1024;
    }
    int32_t writeOnly(const uint8_t *, uint32_t) override { return 0; }
};

void BM_SpiDataExchangeCrc32(benchmark::State &state)
{
    LoopbackUsb link;
    auto *previous = kyt::platform::installUsbLink(&link);
    ZQ_SetDevType(ZQ_DEV_USB); // no per-frame pause
    KYT_InitCmdPack(SPI_DATA_SIZE_DEF);
    kyt::drv::g_u8CrcType = SPI_CRC_TYPE_CRC32;

    // One valid reply; its check word covers the index and code bytes, so
    // the loopback answers every frame with index 0 and code 0.
    kyt::drv::storeLe32(link.reply.data(), SPI_PACK_SYNC);
    link.reply[10] = SPI_CRC_TYPE_CRC32;
    kyt::drv::storeLe32(link.reply.data() + 1020, SPI_PACK_TAIL);
    kyt::drv::CmdFrame::idx() = 0;
    kyt::drv::storeLe32(link.reply.data() + 1016, kyt::crc32(link.reply.data(), 1016));

    int64_t good = 0;
    for (auto _ : state) {
        kyt::drv::CmdFrame::idx() = 0;
        good += SpiDataExchange(nullptr, nullptr);
    }
    if (good != state.iterations())
        state.SkipWithError("a loopback reply failed its check");

    // Time per exchange as a share of the wire time of one frame (341 us):
    // the inverted rate of iterations x wire seconds / 100 is that percentage.
    constexpr double wireSeconds = 1024.0 * 8 / 24e6;
    state.counters["pct_of_wire"] = benchmark::Counter(static_cast<double>(state.iterations()) * wireSeconds / 100,
                                                       benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
    kyt::drv::g_u8CrcType = 0;
    ZQ_SetDevType(ZQ_DEV_PCIE);
    kyt::platform::installUsbLink(previous);
}
BENCHMARK(BM_SpiDataExchangeCrc32);

} // namespace

BENCHMARK_MAIN();
