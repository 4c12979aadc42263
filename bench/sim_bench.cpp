// Frame transfers per second through each virtual bridge's seam, one
// 1024-byte frame each way per transfer, every frame a new status poll the
// chip executes. Run: ./build/sim/bench_sim
#include "kyt/sim/VirtualAx99100.hpp"
#include "kyt/sim/VirtualChip.hpp"
#include "kyt/sim/VirtualHidBridge.hpp"
#include "kyt/sim/Wire.hpp"

#include <benchmark/benchmark.h>

#include <vector>

namespace {

namespace w = kyt::sim::wire;
using kyt::sim::VirtualAx99100;
using kyt::sim::VirtualHidBridge;

constexpr std::size_t kPack = 1024;

// A status poll with the plain check word.
void writePoll(uint8_t *frame, uint8_t idx)
{
    w::storeLe32(frame, w::kSync);
    frame[w::cmd::kIdx] = idx;
    frame[w::cmd::kCode] = w::kCmdInfo;
    w::storeLe32(frame + kPack - 8, w::kCheckNone);
    w::storeLe32(frame + kPack - 4, w::kTail);
}

kyt::sim::ChipConfig quietConfig()
{
    kyt::sim::ChipConfig c;
    c.recordCapacity = 1024;
    return c;
}

void hidTransfer(benchmark::State &state)
{
    kyt::sim::VirtualChip chip(quietConfig());
    VirtualHidBridge bridge(chip);
    const auto h = bridge.open(VirtualHidBridge::kPath);
    std::vector<uint8_t> out(VirtualHidBridge::kReportSize, 0);
    std::vector<uint8_t> in(VirtualHidBridge::kReportSize);
    writePoll(out.data() + 1, 0);
    uint8_t idx = 0;
    for (auto _ : state) {
        out[1 + w::cmd::kIdx] = ++idx;
        bridge.write(h, out.data(), out.size(), 100);
        benchmark::DoNotOptimize(bridge.read(h, in.data(), in.size(), 100));
    }
    state.SetItemsProcessed(static_cast<int64_t>(state.iterations()));
}
BENCHMARK(hidTransfer);

class Ax99100Driver {
public:
    explicit Ax99100Driver(VirtualAx99100 &dev) : dev_(dev), h_(dev.open(VirtualAx99100::kPath)) {}

    // The transport's sequence for one transfer.
    void transfer(uint32_t length)
    {
        w::storeLe32(tx.data(), length);
        dev_.control(h_, VirtualAx99100::kTxLoad, tx.data(), tx.size(), nullptr, 0);
        uint8_t len[4];
        w::storeLe32(len, length);
        dev_.control(h_, VirtualAx99100::kLengthA, len, 4, nullptr, 0);
        dev_.control(h_, VirtualAx99100::kLengthB, len, 4, nullptr, 0);
        const uint8_t start[2] = {0x13, 0x0B};
        dev_.control(h_, VirtualAx99100::kSpiRegSet, start, 2, nullptr, 0);
        uint8_t reg = 0x14, value = 0;
        do
            dev_.control(h_, VirtualAx99100::kSpiRegGet, &reg, 1, &value, 1);
        while (value == 0);
        const uint8_t ack[2] = {0x14, value};
        dev_.control(h_, VirtualAx99100::kSpiRegSet, ack, 2, nullptr, 0);
        reg = 0x13;
        do
            dev_.control(h_, VirtualAx99100::kSpiRegGet, &reg, 1, &value, 1);
        while (value & 0x08);
        dev_.control(h_, VirtualAx99100::kRxFetch, len, 4, rx.data(), rx.size());
    }

    std::vector<uint8_t> tx = std::vector<uint8_t>(VirtualAx99100::kBlockSize);
    std::vector<uint8_t> rx = std::vector<uint8_t>(VirtualAx99100::kBlockSize);

private:
    VirtualAx99100 &dev_;
    VirtualAx99100::Handle h_;
};

void ax99100Transfer(benchmark::State &state)
{
    kyt::sim::VirtualChip chip(quietConfig());
    VirtualAx99100 dev(chip);
    Ax99100Driver driver(dev);
    writePoll(driver.tx.data() + 4, 0);
    uint8_t idx = 0;
    for (auto _ : state) {
        driver.tx[4 + w::cmd::kIdx] = ++idx;
        driver.transfer(kPack);
        benchmark::DoNotOptimize(driver.rx[4]);
    }
    state.SetItemsProcessed(static_cast<int64_t>(state.iterations()));
}
BENCHMARK(ax99100Transfer);

// The pack-size measurement's single-byte transfers.
void ax99100ByteTransfer(benchmark::State &state)
{
    kyt::sim::VirtualChip chip(quietConfig());
    VirtualAx99100 dev(chip);
    Ax99100Driver driver(dev);
    for (auto _ : state) {
        driver.transfer(1);
        benchmark::DoNotOptimize(driver.rx[4]);
    }
    state.SetItemsProcessed(static_cast<int64_t>(state.iterations()));
}
BENCHMARK(ax99100ByteTransfer);

} // namespace

BENCHMARK_MAIN();
