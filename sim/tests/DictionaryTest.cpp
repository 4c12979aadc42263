// Run-time dictionaries: value bytes kept inside the entry or on the heap,
// and entries reached through remembered pointers, which must follow the
// dictionary when it is copied or moved and survive writes.
#include "network/AlState.hpp"
#include "network/Dictionary.hpp"
#include "network/Sdo.hpp"
#include "network/Slave.hpp"
#include "network/ValueBytes.hpp"
#include "kyt/sim/Network.hpp"

#include <gtest/gtest.h>

#include <array>
#include <numeric>
#include <vector>

namespace {

using namespace kyt::sim::network;

std::vector<uint8_t> counting(std::size_t n, uint8_t first = 1)
{
    std::vector<uint8_t> v(n);
    std::iota(v.begin(), v.end(), first);
    return v;
}

TEST(ValueBytes, KeepsItsBytesAcrossInlineAndHeapSizes)
{
    for (const std::size_t n : {0u, 1u, 7u, 8u, 9u, 40u}) {
        SCOPED_TRACE(n);
        const std::vector<uint8_t> bytes = counting(n);
        ValueBytes v(bytes);
        EXPECT_EQ(v.vector(), bytes);

        ValueBytes copy(v);
        copy.assign(copy.size(), 0xEE); // the source must not share storage
        EXPECT_EQ(v.vector(), bytes);

        ValueBytes moved(std::move(copy));
        EXPECT_EQ(moved.vector(), std::vector<uint8_t>(n, 0xEE));
        EXPECT_TRUE(copy.empty()); // NOLINT(bugprone-use-after-move): moved-from is empty by design

        copy = v;
        EXPECT_EQ(copy, v);
        copy = std::move(moved);
        EXPECT_EQ(copy.vector(), std::vector<uint8_t>(n, 0xEE));

        // Growing across the inline size keeps the leading bytes, shrinking
        // keeps what is left.
        ValueBytes grown(v);
        grown.resize(n + 9, 0x55);
        std::vector<uint8_t> expect = bytes;
        expect.resize(n + 9, 0x55);
        EXPECT_EQ(grown.vector(), expect);
        grown.resize(n / 2);
        EXPECT_EQ(grown.vector(), std::vector<uint8_t>(bytes.begin(), bytes.begin() + static_cast<long>(n / 2)));

        // As a number: the first eight bytes at most, and nothing from
        // bytes that were cut off.
        const auto numberOf = [](const std::vector<uint8_t> &b) {
            uint64_t x = 0;
            for (std::size_t i = 0; i < std::min<std::size_t>(b.size(), 8); ++i)
                x |= uint64_t{b[i]} << (8 * i);
            return x;
        };
        EXPECT_EQ(grown.number(), numberOf(grown.vector()));
        ValueBytes numbered(v);
        numbered.setNumber(0x8877665544332211u);
        std::vector<uint8_t> expectBytes(n, 0);
        for (std::size_t i = 0; i < std::min<std::size_t>(n, 8); ++i)
            expectBytes[i] = static_cast<uint8_t>(0x11 * (i + 1));
        EXPECT_EQ(numbered.vector(), expectBytes);
        EXPECT_EQ(numbered.number(), numberOf(expectBytes));

        ValueBytes self(v);
        self.assign(self.begin(), self.end());
        EXPECT_EQ(self, v);
    }
}

TEST(Dictionary, SlotsFollowCopiesMovesAndPackingOfTheDictionary)
{
    const kyt::sim::SlaveDescription drive = kyt::sim::builtInNetwork().slaves.at(0);
    Dictionary original(drive);
    const Slot target = original.slot(0x607A, 0);
    ASSERT_TRUE(original.set(target, 111));

    Dictionary copy(original);
    EXPECT_TRUE(copy.set(target, 222));
    EXPECT_EQ(original.get(target), 111u);
    EXPECT_EQ(copy.get(target), 222u);

    Dictionary moved(std::move(copy));
    EXPECT_TRUE(moved.set(target, 333));
    EXPECT_EQ(moved.get(target), 333u);
    EXPECT_EQ(original.get(target), 111u);

    EXPECT_EQ(moved.get(target), 333u); // reached in moved's blocks, which packing replaces
    {
        std::vector<std::vector<Entry>> retired;
        moved.pack(retired, true);
        moved.pack(retired, false);
    } // the old blocks are gone
    EXPECT_TRUE(moved.set(target, 334));
    EXPECT_EQ(moved.get(0x607A, 0), 334u);

    original = moved;
    EXPECT_EQ(original.get(target), 334u);
    EXPECT_TRUE(original.set(target, 444));
    EXPECT_EQ(moved.get(target), 334u);
}

// A slave in OP, for the cyclic paths.
Slave operational(const kyt::sim::SlaveDescription &d)
{
    Slave s(d, 0);
    s.bringUp();
    EXPECT_TRUE(s.requestState(al::kSafeop));
    EXPECT_TRUE(s.requestState(al::kOp));
    return s;
}

TEST(Dictionary, CopiedSlavesMoveProcessDataOnlyThroughTheirOwnDictionary)
{
    const auto net = kyt::sim::builtInNetwork();
    Slave drive = operational(net.slaves.at(0));
    std::array<uint8_t, 8> outputs{};
    drive.applyOutputs(outputs, 0); // builds the PDO plan in the original

    Slave copy = drive;
    outputs = {0x06, 0x00, 0x44, 0x33, 0x22, 0x11, 0x01, 0x00}; // controlword, target position, mode
    copy.applyOutputs(outputs, 0);
    EXPECT_EQ(copy.od().get(0x607A, 0), 0x11223344u);
    EXPECT_EQ(drive.od().get(0x607A, 0), 0u);

    // An I/O module mirrors its outputs into its inputs every cycle.
    Slave io = operational(net.slaves.at(2));
    std::array<uint8_t, 4> dio{};
    io.applyOutputs(dio, 0);
    io.cycle();
    Slave ioCopy = io;
    dio = {0xA5, 0, 0, 0x80};
    ioCopy.applyOutputs(dio, 0);
    ioCopy.cycle();
    std::array<uint8_t, 4> in{};
    ioCopy.produceInputs(in, 0);
    EXPECT_EQ(in, dio);
    io.produceInputs(in, 0);
    EXPECT_EQ(in, (std::array<uint8_t, 4>{}));
}

TEST(Dictionary, CompleteAccessWriteChangesValuesInPlace)
{
    const kyt::sim::SlaveDescription d = kyt::sim::builtInNetwork().slaves.at(0);
    Slave drive(d, 0);
    drive.bringUp();
    const Slot first = drive.od().slot(0x1600, 1);
    const Entry *before = drive.od().at(first);

    // 0x1600 with two entries, controlword then target velocity; the count
    // takes 16 bits.
    const std::vector<uint8_t> mapping{2, 0, 0x10, 0x00, 0x40, 0x60, 0x20, 0x00, 0xFF, 0x60};
    const SdoOutcome done = sdoDownload(drive, 0x1600, 0, true, mapping);
    ASSERT_TRUE(done.answered);
    ASSERT_EQ(done.abortCode, 0u);

    EXPECT_EQ(drive.od().at(first), before);
    EXPECT_EQ(drive.od().get(first), 0x60400010u);
    EXPECT_EQ(drive.od().get(0x1600, 2), 0x60FF0020u);
    EXPECT_EQ(drive.mappedBits(Direction::outputs), 48u);
}

} // namespace
