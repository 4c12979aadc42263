// The two virtual bridges, driven through their seams as the transports do.
#include "ChipHost.hpp"
#include "kyt/sim/VirtualAx99100.hpp"
#include "kyt/sim/Simulator.hpp"
#include "kyt/sim/VirtualHidBridge.hpp"

#include <gmock/gmock.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>
#include <thread>

#include <unistd.h>

using namespace kyt::sim;
using namespace kyt::sim::testing;
using Hid = kyt::sim::VirtualHidBridge;
using Ax = kyt::sim::VirtualAx99100;

namespace {

// Puts report ID 0 in front of the frame and pads the rest with 0xCC, so an empty frame gives one
// zero and 1024 filler bytes. The frame must fit in kReportSize - 1 bytes, because the copy has no
// bound of its own.
std::vector<uint8_t> report(const std::vector<uint8_t> &frame)
{
    std::vector<uint8_t> r(Hid::kReportSize, 0xCC);
    r[0] = 0;
    std::copy(frame.begin(), frame.end(), r.begin() + 1);
    return r;
}

// The chip is declared before the bridge because members are built in that order and the bridge
// takes a reference to it. Each test gets a fresh pair, so handles and transfer counts start anew.
class HidBridge : public ::testing::Test {
protected:
    VirtualChip chip;
    Hid bridge{chip};
};

TEST_F(HidBridge, ListsAndOpensOnlyTheBridge)
{
    // The stale entry shows that enumerate replaces the caller's list: appending would leave two
    // entries.
    std::vector<kyt::platform::HidDeviceInfo> list{{"stale", 1, 2}};
    ASSERT_TRUE(bridge.enumerate(list));
    ASSERT_EQ(list.size(), 1u);
    EXPECT_EQ(list[0].path, "sim:hid0");
    EXPECT_EQ(list[0].vendorId, 0x16C0);
    EXPECT_EQ(list[0].productId, 0x2020);
    EXPECT_EQ(bridge.open("sim:hid1"), Hid::kInvalid);
    const auto a = bridge.open("sim:hid0");
    const auto b = bridge.open("sim:hid0");
    EXPECT_NE(a, Hid::kInvalid);
    EXPECT_NE(a, b) << "read and write handles of one device";

    bridge.setPlugged(false);
    ASSERT_TRUE(bridge.enumerate(list));
    EXPECT_TRUE(list.empty());
    EXPECT_EQ(bridge.open("sim:hid0"), Hid::kInvalid);
    // A handle opened before the unplugging stays a number the caller holds, but writes on it now
    // fail.
    EXPECT_EQ(bridge.write(a, report({}).data(), Hid::kReportSize, 100), -1);
}

TEST_F(HidBridge, OutputReportClocksOneFrameAndTheInputReportCarriesTheAnswer)
{
    const auto writer = bridge.open(Hid::kPath);
    const auto reader = bridge.open(Hid::kPath);
    std::vector<uint8_t> in(Hid::kReportSize, 0x77);
    EXPECT_EQ(bridge.read(reader, in.data(), in.size(), 100), 0) << "nothing pending: times out at once";

    const auto out = report(buildFrame(fwVersion(1), 1024, Check::none));
    // A frame's answer leaves the chip during the next transfer, so the same frame is written
    // twice. The first input report predates the command; the second, left in the buffer after the
    // loop, carries index 1.
    for (int attempt = 0; attempt < 2; ++attempt) {
        EXPECT_EQ(bridge.write(writer, out.data(), out.size(), 100), 1025);
        EXPECT_EQ(bridge.read(reader, in.data(), in.size(), 100), 1025);
    }
    EXPECT_EQ(in[0], 0);
    // Drops the report ID, so that the Reply offsets count from the sync word.
    const Reply r{std::vector<uint8_t>(in.begin() + 1, in.end())};
    EXPECT_TRUE(r.good(false));
    EXPECT_EQ(r.idx(), 1);
    EXPECT_EQ(r.cmd(), w::kCmdFwVersion);
    EXPECT_EQ(bridge.read(reader, in.data(), in.size(), 100), 0) << "each input report is read once";
    EXPECT_EQ(chip.executedCount(w::kCmdFwVersion), 1u);
    EXPECT_EQ(chip.transferCount(), 2u);

    // A short buffer takes the first bytes.
    bridge.write(writer, out.data(), out.size(), 100);
    // Sixteen bytes are the report ID and the first 15 frame bytes, which puts the sync word at
    // offset 1.
    std::vector<uint8_t> small(16);
    EXPECT_EQ(bridge.read(reader, small.data(), small.size(), 100), 16);
    EXPECT_EQ(w::loadLe32(small.data() + 1), w::kSync);
}

TEST_F(HidBridge, OnlyTheNewestInputReportIsKept)
{
    const auto h = bridge.open(Hid::kPath);
    // Two writes with no read between them. The first report would carry index 0, having no
    // earlier command to answer, so index 1 below proves that the second replaced it, and the
    // empty read after it that nothing was queued.
    bridge.write(h, report(buildFrame(fwVersion(1), 1024, Check::none)).data(), Hid::kReportSize, 100);
    bridge.write(h, report(buildFrame(fwVersion(1), 1024, Check::none)).data(), Hid::kReportSize, 100);
    std::vector<uint8_t> in(Hid::kReportSize);
    ASSERT_EQ(bridge.read(h, in.data(), in.size(), 100), 1025);
    EXPECT_EQ(in[1 + w::ret::kIdx], 1) << "the answer to the second write";
    EXPECT_EQ(bridge.read(h, in.data(), in.size(), 100), 0);
}

TEST_F(HidBridge, RefusesBadHandlesAndReportLengths)
{
    const auto h = bridge.open(Hid::kPath);
    const auto r = report({});
    // 1024 is the bare frame without its report ID, one byte short of a full report.
    EXPECT_EQ(bridge.write(h, r.data(), 1024, 100), -1);
    EXPECT_EQ(bridge.write(h, r.data(), 64, 100), -1);
    EXPECT_EQ(bridge.write(h + 100, r.data(), r.size(), 100), -1);
    std::vector<uint8_t> in(Hid::kReportSize);
    EXPECT_EQ(bridge.read(h + 100, in.data(), in.size(), 100), -1);
    // Refused writes must not clock the chip, or the host and the chip would disagree on how many
    // frames have passed.
    EXPECT_EQ(chip.transferCount(), 0u);
    bridge.close(h);
    EXPECT_EQ(bridge.write(h, r.data(), r.size(), 100), -1);
    bridge.close(Hid::kInvalid);
}

// The control calls of one transfer, in the transport's order; counts the
// reads each poll needed.
struct Polls {
    // Reads of register 0x14 that still gave 0; the read that ends the poll is not counted.
    int doneReads = 0;
    // Reads of register 0x13 that still had bit 3 set, again without the last one.
    int busyReads = 0;
};

// Opens the device before each test and wraps its control calls. A failed open in SetUp is fatal,
// so the test body is then skipped.
class Ax99100 : public ::testing::Test {
protected:
    void SetUp() override
    {
        h = dev.open(Ax::kPath);
        ASSERT_NE(h, Ax::kInvalid);
    }
    bool setReg(uint8_t reg, uint8_t value)
    {
        ax9_io_register r{reg, value};
        return dev.control(h, IOCTL_IO_SET_REGISTER, &r);
    }
    uint8_t getReg(uint8_t reg)
    {
        // The 0xEE preset makes a call that reports success without storing a value stand out from
        // a register that reads 0.
        ax9_io_register r{reg, 0xEE};
        EXPECT_TRUE(dev.control(h, IOCTL_IO_READ_REGISTER, &r));
        return r.Value;
    }
    bool setMem(int bar, unsigned long offset, unsigned long value)
    {
        ax9_mem_register r{bar, offset, value};
        return dev.control(h, IOCTL_MEM_SET_REGISTER, &r);
    }
    uint32_t getMem(int bar, unsigned long offset)
    {
        ax9_mem_register r{bar, offset, 0};
        EXPECT_TRUE(dev.control(h, IOCTL_MEM_READ_REGISTER, &r));
        return static_cast<uint32_t>(r.Value);
    }
    bool setLength(unsigned long request, unsigned long length) { return dev.control(h, request, &length); }
    // Runs one full-duplex transfer: load the transmit block, set both lengths, start, wait for
    // done, acknowledge it, wait for the busy bit to clear, then fetch the received bytes. The
    // received block is read last because it belongs to the transfer just finished.
    Polls transfer(const uint8_t *tx, uint8_t *rx, uint32_t length)
    {
        Polls p;
        txBlock->Length = length;
        std::copy_n(tx, length, txBlock->Buffer);
        EXPECT_TRUE(dev.control(h, IOCTL_TX_DMA_WRITE, txBlock.get()));
        EXPECT_TRUE(setLength(IOCTL_SET_TX_DMA_REG, length));
        EXPECT_TRUE(setLength(IOCTL_SET_RX_DMA_REG, length));
        // 0x0B has bit 3 set, the bit the second poll below waits on.
        EXPECT_TRUE(setReg(0x13, 0x0B));
        uint8_t done = 0;
        // The limit of 1000 turns a transfer that does not finish into a failed count instead of a
        // hanging test.
        while ((done = getReg(0x14)) == 0 && p.doneReads < 1000)
            ++p.doneReads;
        // Writing back the value just read acknowledges it, after which the register reads 0
        // again.
        EXPECT_TRUE(setReg(0x14, done));
        while ((getReg(0x13) & 0x08) && p.busyReads < 1000)
            ++p.busyReads;
        rxBlock->Length = length;
        EXPECT_TRUE(dev.control(h, IOCTL_RX_DMA_READ, rxBlock.get()));
        std::copy_n(rxBlock->Buffer, length, rx);
        return p;
    }
    // The returned bytes answer the command clocked in by the previous call, so a test sends a
    // command twice to see its own answer.
    Reply frame(const Command &c)
    {
        const auto tx = buildFrame(c, 1024, Check::none);
        Reply r{std::vector<uint8_t>(1024)};
        transfer(tx.data(), r.bytes.data(), 1024);
        return r;
    }

    VirtualChip chip;
    Ax dev{chip};
    Ax::Handle h = Ax::kInvalid;
    std::unique_ptr<ax9_dma_buffer> txBlock = std::make_unique<ax9_dma_buffer>();
    std::unique_ptr<ax9_dma_buffer> rxBlock = std::make_unique<ax9_dma_buffer>();
};

TEST_F(Ax99100, OpensOnlyItsPathAndOnlyOnce)
{
    EXPECT_EQ(dev.open(Ax::kPath), Ax::kInvalid) << "not shared";
    EXPECT_EQ(dev.open("/dev/spi1"), Ax::kInvalid);
    ax9_io_register r{0x13, 0};
    // Only h has been handed out, so h + 1 stands for a handle that is not open.
    EXPECT_FALSE(dev.control(h + 1, IOCTL_IO_READ_REGISTER, &r));
    dev.close(h);
    EXPECT_FALSE(setReg(0x13, 0));
    h = dev.open(Ax::kPath);
    EXPECT_NE(h, Ax::kInvalid);
}

TEST_F(Ax99100, TransferSequenceMovesFramesThroughThePipeline)
{
    // No command came before this one, so the first reply carries index 0.
    EXPECT_EQ(frame(fwVersion(1)).idx(), 0);
    const Reply own = frame(fwVersion(1));
    EXPECT_EQ(own.idx(), 1);
    EXPECT_EQ(own.size(), 20);
    EXPECT_EQ(chip.executedCount(w::kCmdFwVersion), 1u);
    EXPECT_EQ(dev.transfersStarted(), 2u);
    EXPECT_EQ(getReg(0x14), 0) << "acknowledged";
}

TEST_F(Ax99100, StatusRegistersHonourTheTiming)
{
    // The timings cover no delay, each delay alone and both together with unequal counts, so
    // mixing up the two counters would show.
    struct Case {
        Ax99100Timing timing;
    } cases[] = {{{0, 0}}, {{3, 0}}, {{0, 4}}, {{2, 7}}};
    const auto tx = buildFrame({}, 1024, Check::none);
    std::vector<uint8_t> rx(1024);
    for (const Case &c : cases) {
        dev.setTiming(c.timing);
        const Polls p = transfer(tx.data(), rx.data(), 1024);
        EXPECT_EQ(p.doneReads, static_cast<int>(c.timing.doneAfterReads));
        EXPECT_EQ(p.busyReads, static_cast<int>(c.timing.busyBitReads));
        // 0x0B without 0x08 leaves 0x03.
        EXPECT_EQ(getReg(0x13), 0x03) << "start value with bit 3 clear";
    }
}

TEST_F(Ax99100, SingleByteTransfersMeasureThePackSize)
{
    std::array<uint8_t, 8> last{};
    std::vector<std::size_t> boundaries;
    // 0xA4 is the first sync byte on the wire. Repeated alone it cannot form a whole sync word, so
    // the chip sees no command.
    const uint8_t tx = 0xA4;
    for (std::size_t i = 0; i < 3000 && boundaries.size() < 2; ++i) {
        uint8_t rx = 0;
        transfer(&tx, &rx, 1);
        // Shifts the window left by one: the oldest byte moves to the end, where the new one
        // overwrites it.
        std::rotate(last.begin(), last.begin() + 1, last.end());
        last[7] = rx;
        // The last four bytes of one frame followed by the first four of the next. If the clocking
        // begins at a frame start, this matches at i = 1027 and i = 2051, within the limit of
        // 3000, and the difference is the pack size.
        if (last == std::array<uint8_t, 8>{0x59, 0x58, 0x57, 0x56, 0xA4, 0xA3, 0xA2, 0xA1})
            boundaries.push_back(i);
    }
    ASSERT_EQ(boundaries.size(), 2u);
    EXPECT_EQ(boundaries[1] - boundaries[0], 1024u);
    EXPECT_EQ(chip.record().size(), 0u) << "byte clocking is no command";
}

TEST_F(Ax99100, RefusesLengthsBeyondTheDmaBuffersAndUnknownRequests)
{
    // 65535 is the largest length accepted and 65536 the first refused, for the length registers
    // and the block copies alike.
    EXPECT_FALSE(setLength(IOCTL_SET_TX_DMA_REG, 65536));
    EXPECT_TRUE(setLength(IOCTL_SET_RX_DMA_REG, 65535));
    txBlock->Length = 65536;
    EXPECT_FALSE(dev.control(h, IOCTL_TX_DMA_WRITE, txBlock.get()));
    rxBlock->Length = 65536;
    EXPECT_FALSE(dev.control(h, IOCTL_RX_DMA_READ, rxBlock.get()));
    unsigned long word = 0;
    EXPECT_FALSE(dev.control(h, _IOW(0xD0, 19, int), &word));
    EXPECT_FALSE(dev.control(h, IOCTL_IO_SET_REGISTER, nullptr));
}

TEST_F(Ax99100, DmaReadFillsOnlyTheAskedLength)
{
    const auto tx = buildFrame(fwVersion(1), 1024, Check::none);
    std::vector<uint8_t> rx(1024);
    transfer(tx.data(), rx.data(), 1024);
    // The marker overwrites what the transfer fetched, so the bytes compared below must come from
    // the second read. That read returns the same data from its start, with no new transfer.
    std::fill_n(rxBlock->Buffer, 64, 0xCC);
    rxBlock->Length = 16;
    ASSERT_TRUE(dev.control(h, IOCTL_RX_DMA_READ, rxBlock.get()));
    EXPECT_TRUE(std::equal(rxBlock->Buffer, rxBlock->Buffer + 16, rx.begin()));
    EXPECT_EQ(rxBlock->Buffer[16], 0xCC) << "nothing past Length";
}

TEST_F(Ax99100, ConfigurationIsKeptAsWritten)
{
    EXPECT_TRUE(setMem(AX9_BAR1, 0x238, 1));
    EXPECT_EQ(getMem(AX9_BAR1, 0x238), 1u);
    EXPECT_EQ(getMem(AX9_BAR5, 0x238), 0u) << "the two BARs are apart";
    EXPECT_TRUE(setReg(0x04, 4));
    EXPECT_TRUE(setReg(0x00, 0xB0));
    EXPECT_EQ(getReg(0x04), 4);
    EXPECT_EQ(getReg(0x00), 0xB0);
    // Plain configuration writes must not be taken for the start of a transfer.
    EXPECT_EQ(dev.transfersStarted(), 0u);
}

TEST_F(Ax99100, GpioWordsAndTheResetLine)
{
    EXPECT_EQ(getMem(AX9_BAR5, 0x3C4), 0xFFFFFFFFu) << "all lines inputs after power-on";
    EXPECT_EQ(getMem(AX9_BAR5, 0x3C0), 0x2u) << "reset pull-up reads high, configuration pin low (normal mode)";

    // Make the chip's state differ from power-on, to see the restart.
    Command crc;
    crc.idx = 1;
    crc.cmd = w::kCmdCrcType;
    crc.param = w::kCrcType32;
    frame(crc);
    ASSERT_TRUE(chip.crc32());

    // The hardware reset sequence of the host.
    EXPECT_TRUE(setMem(AX9_BAR5, 0x3C0, 3));
    EXPECT_FALSE(chip.silent()) << "lines still inputs";
    EXPECT_TRUE(setMem(AX9_BAR5, 0x3C4, 0xFFFFFC));
    EXPECT_FALSE(chip.silent());
    EXPECT_TRUE(setMem(AX9_BAR5, 0x3C0, 1));
    EXPECT_TRUE(chip.silent()) << "line 1 driven low";
    EXPECT_EQ(getMem(AX9_BAR5, 0x3C0) & 0x3u, 0x1u);
    // A chip held in reset drives no data, so the whole frame reads as zeros.
    EXPECT_EQ(frame({}).bytes, std::vector<uint8_t>(1024, 0x00));
    EXPECT_TRUE(setMem(AX9_BAR5, 0x3C0, 3));
    EXPECT_FALSE(chip.silent());
    EXPECT_FALSE(chip.crc32()) << "restarted with power-on defaults";
    EXPECT_TRUE(setMem(AX9_BAR5, 0x3C4, 0xFFFFFD));
    EXPECT_EQ(getMem(AX9_BAR5, 0x3C4), 0xFFFFFDu);
    EXPECT_EQ(getMem(AX9_BAR5, 0x3C0) & 1u, 0u) << "configuration pin reads low: normal mode";
    EXPECT_TRUE(frame({}).good(false));

    // Driving the configuration pin reads back the driven level; other
    // outputs read back as written, other inputs read 0.
    EXPECT_TRUE(setMem(AX9_BAR5, 0x3C4, 0xFFFFF0));
    EXPECT_TRUE(setMem(AX9_BAR5, 0x3C0, 0x0000000E));
    EXPECT_EQ(getMem(AX9_BAR5, 0x3C0), 0x0000000Eu);
    EXPECT_FALSE(chip.silent());
    // Turning a low reset output into an input releases the chip too.
    EXPECT_TRUE(setMem(AX9_BAR5, 0x3C0, 0));
    EXPECT_TRUE(chip.silent());
    EXPECT_TRUE(setMem(AX9_BAR5, 0x3C4, 0xFFFFFFFF));
    EXPECT_FALSE(chip.silent());
}

} // namespace

namespace {

// The process-wide bridges are shared by whatever runs in this process, so the test compares the
// transfer count with an earlier reading instead of a fixed number.
TEST(ProcessBridges, ShareOneChip)
{
    auto &hid = kyt::sim::processHidBridge();
    auto &ax = kyt::sim::processAx99100();
    EXPECT_EQ(&kyt::sim::processHidBridge(), &hid);
    std::vector<kyt::platform::HidDeviceInfo> list;
    ASSERT_TRUE(hid.enumerate(list));
    ASSERT_EQ(list.size(), 2u) << "the SPI bridge, then its boot interface";
    EXPECT_EQ(list[0].productId, 0x2020);
    EXPECT_EQ(list[1].productId, 0xB007);

    const uint64_t before = kyt::sim::processChip().transferCount();
    const auto h = hid.open(list[0].path);
    const auto out = report(buildFrame({}, 1024, Check::none));
    EXPECT_EQ(hid.write(h, out.data(), out.size(), 100), 1025);
    hid.close(h);

    const auto d = ax.open(Ax::kPath);
    ASSERT_NE(d, Ax::kInvalid);
    // Writing the start value alone, with no block loaded, still counts as a transfer. Together
    // with the HID write that makes the two expected below.
    ax9_io_register start{0x13, 0x0B};
    EXPECT_TRUE(ax.control(d, IOCTL_IO_SET_REGISTER, &start));
    ax.close(d);
    EXPECT_EQ(kyt::sim::processChip().transferCount(), before + 2);
}

} // namespace

// KYT_SIM_CONTROL: "silent" in the file pulls both bridges' cable, "ok" (or
// no file) puts it back; the file is read again at most every 100 ms.
TEST(SimControlFile, SilencesAndRestoresBothBridges)
{
    // Of this process alone: test runs of other builds may run beside it.
    const std::string path = ::testing::TempDir() + "kyt_sim_control_test_" + std::to_string(::getpid());
    // Opening with "w" empties the file first, so each text replaces the last. The ASSERT leaves
    // just this lambda, not the test.
    auto say = [&path](const char *text) {
        std::FILE *f = std::fopen(path.c_str(), "w");
        ASSERT_NE(f, nullptr);
        std::fputs(text, f);
        std::fclose(f);
    };
    // Sleeps 20 ms longer than the read interval, so the next call on a bridge reads the file
    // again.
    auto next = [] { std::this_thread::sleep_for(SimControl::kReadInterval + std::chrono::milliseconds(20)); };
    std::remove(path.c_str());
    ::setenv("KYT_SIM_CONTROL", path.c_str(), 1);
    // The bridges must be built while the variable is set. They go on following the file after it
    // is unset, which keeps the setting away from later tests.
    VirtualChip chip;
    Hid hid{chip};
    Ax ax{chip};
    ::unsetenv("KYT_SIM_CONTROL");

    const auto h = hid.open(Hid::kPath);
    const auto a = ax.open(Ax::kPath);
    ASSERT_NE(h, Hid::kInvalid);
    ASSERT_NE(a, Ax::kInvalid);
    const std::vector<uint8_t> out = report(buildFrame(fwVersion(1), 1024, Check::none));
    ax9_io_register reg{Ax::kRegDone, 0};
    // Tries both bridges every time and records a failure if they disagree, so silence on one
    // alone cannot pass as silence on both.
    auto answering = [&] {
        const bool hidOk = hid.write(h, out.data(), out.size(), 100) == static_cast<int>(Hid::kReportSize);
        const bool axOk = ax.control(a, IOCTL_IO_READ_REGISTER, &reg);
        EXPECT_EQ(hidOk, axOk);
        return hidOk && axOk;
    };
    EXPECT_TRUE(answering()); // no file

    // The first word decides: leading blanks, a line end and further words make no difference. The
    // handles opened above work again after "ok" without being reopened.
    for (const char *text : {"  silent\n", "silent", "silent ok"}) {
        say(text);
        next();
        EXPECT_FALSE(answering()) << text;
        std::vector<kyt::platform::HidDeviceInfo> list;
        EXPECT_TRUE(hid.enumerate(list));
        EXPECT_TRUE(list.empty());
        say("ok\n");
        next();
        EXPECT_TRUE(answering()) << text;
    }
    // The word must match whole and in lower case; other text, or an empty file, leaves the
    // bridges answering.
    for (const char *text : {"silently\n", "", "Silent"}) {
        say(text);
        next();
        EXPECT_TRUE(answering()) << '"' << text << '"';
    }
    // Silenced first, so that removing the file has a visible effect.
    say("silent\n");
    next();
    EXPECT_FALSE(answering());
    std::remove(path.c_str());
    next();
    EXPECT_TRUE(answering());
}
