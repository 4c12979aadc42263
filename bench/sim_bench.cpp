// Frame transfers per second through each virtual bridge's seam, one
// 1024-byte frame each way per transfer, every frame a new status poll the
// chip executes. Run: ./build/sim/bench_sim
#include "kyt/sim/VirtualAx99100.hpp"
#include "kyt/sim/VirtualChip.hpp"
#include "kyt/sim/VirtualHidBridge.hpp"
#include "kyt/sim/Wire.hpp"

#include <benchmark/benchmark.h>

#include <memory>
#include <vector>

namespace {

namespace w = kyt::sim::wire;
using kyt::sim::VirtualAx99100;
using kyt::sim::VirtualHidBridge;

constexpr std::size_t kPack = 1024;

// A status poll with the plain check word.
void writePoll(uint8_t *frame, uint8_t idx)
{
    // The sync word opens the frame, and the check word and tail close it at offsets 1016 and
    // 1020. Other bytes are left as they are, so the caller must supply a buffer of at least kPack
    // bytes.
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
    // Byte 0 of a HID report is the report ID, here 0, so the frame starts at byte 1 and each
    // frame offset below is shifted by one.
    std::vector<uint8_t> out(VirtualHidBridge::kReportSize, 0);
    std::vector<uint8_t> in(VirtualHidBridge::kReportSize);
    writePoll(out.data() + 1, 0);
    uint8_t idx = 0;
    for (auto _ : state) {
        // Changing the index makes each frame a new command. It starts at 1 and wraps from 255 to
        // 0, so neighbouring frames always differ.
        out[1 + w::cmd::kIdx] = ++idx;
        bridge.write(h, out.data(), out.size(), 100);
        benchmark::DoNotOptimize(bridge.read(h, in.data(), in.size(), 100));
    }
    state.SetItemsProcessed(static_cast<int64_t>(state.iterations()));
}
BENCHMARK(hidTransfer);

// Keeps a reference to the device, which must therefore outlive the driver. The buffers are public
// so that a benchmark can fill tx once and change single bytes between transfers.
class Ax99100Driver {
public:
    explicit Ax99100Driver(VirtualAx99100 &dev) : dev_(dev), h_(dev.open(VirtualAx99100::kPath)) {}

    // The transport's sequence for one transfer.
    void transfer(uint32_t length)
    {
        tx->Length = length;
        dev_.control(h_, IOCTL_TX_DMA_WRITE, tx.get());
        unsigned long dmaLength = length;
        // Both directions get the same length, since every byte sent also clocks one in.
        dev_.control(h_, IOCTL_SET_TX_DMA_REG, &dmaLength);
        dev_.control(h_, IOCTL_SET_RX_DMA_REG, &dmaLength);
        // The value written includes bit 0x08, which the last loop below waits to see cleared.
        ax9_io_register reg{0x13, 0x0B};
        dev_.control(h_, IOCTL_IO_SET_REGISTER, &reg);
        reg = {0x14, 0};
        do
            dev_.control(h_, IOCTL_IO_READ_REGISTER, &reg);
        while (reg.Value == 0);
        // reg still holds address 0x14 and the non-zero value that ended the loop, so exactly the
        // bits just read are written back.
        dev_.control(h_, IOCTL_IO_SET_REGISTER, &reg);
        reg = {0x13, 0};
        do
            dev_.control(h_, IOCTL_IO_READ_REGISTER, &reg);
        while (reg.Value & 0x08);
        // The received data is fetched only after both waits have ended; reading earlier could
        // return an unfinished transfer.
        rx->Length = length;
        dev_.control(h_, IOCTL_RX_DMA_READ, rx.get());
    }

    std::unique_ptr<ax9_dma_buffer> tx = std::make_unique<ax9_dma_buffer>();
    std::unique_ptr<ax9_dma_buffer> rx = std::make_unique<ax9_dma_buffer>();

private:
    VirtualAx99100 &dev_;
    VirtualAx99100::Handle h_;
};

void ax99100Transfer(benchmark::State &state)
{
    kyt::sim::VirtualChip chip(quietConfig());
    VirtualAx99100 dev(chip);
    Ax99100Driver driver(dev);
    writePoll(driver.tx->Buffer, 0);
    uint8_t idx = 0;
    for (auto _ : state) {
        driver.tx->Buffer[w::cmd::kIdx] = ++idx;
        driver.transfer(kPack);
        benchmark::DoNotOptimize(driver.rx->Buffer[0]);
    }
    state.SetItemsProcessed(static_cast<int64_t>(state.iterations()));
}
BENCHMARK(ax99100Transfer);

// The pack-size measurement's single-byte transfers.
void ax99100ByteTransfer(benchmark::State &state)
{
    // No poll is written, as one byte cannot hold a frame. What remains is the fixed cost of the
    // control sequence.
    kyt::sim::VirtualChip chip(quietConfig());
    VirtualAx99100 dev(chip);
    Ax99100Driver driver(dev);
    for (auto _ : state) {
        driver.transfer(1);
        benchmark::DoNotOptimize(driver.rx->Buffer[0]);
    }
    state.SetItemsProcessed(static_cast<int64_t>(state.iterations()));
}
BENCHMARK(ax99100ByteTransfer);

} // namespace

BENCHMARK_MAIN();
