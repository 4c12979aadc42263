// KYT_TRACE=<file>.pcapng: the same transfers as the text trace, as packets
// of a pcapng capture with an interface per bridge.
#include "TransportFixture.hpp"

#include <gtest/gtest.h>

#include <array>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <string>
#include <unistd.h>
#include <vector>

using kyt::testing::FakeHid;

namespace {

// The process number keeps test programs that run side by side from sharing a file.
std::string tracePath()
{
    // Upper case: the extension is recognised whatever its case.
    static const std::string path = ::testing::TempDir() + "kyt_trace_" + std::to_string(::getpid()) + ".PcapNG";
    return path;
}

// Runs before the first test, so the variable is set before a bridge is opened. An old file of the
// same name is removed first, since the blocks are counted from the start of the file.
class TraceEnvironment : public ::testing::Environment {
public:
    void SetUp() override
    {
        std::remove(tracePath().c_str());
        ::setenv("KYT_TRACE", tracePath().c_str(), 1);
    }
    void TearDown() override { std::remove(tracePath().c_str()); }
};

// Registered while static objects are initialised, before the tests start. GoogleTest takes
// ownership and deletes the object.
const auto *const s_environment = ::testing::AddGlobalTestEnvironment(new TraceEnvironment);

// Reads four bytes, lowest first, without a bounds check: the caller must ensure that at + 3 is
// inside. Widening each byte first keeps the shift by 24 out of the sign bit of an int.
uint32_t le32(const std::vector<uint8_t> &b, std::size_t at)
{
    return uint32_t{b[at]} | uint32_t{b[at + 1]} << 8 | uint32_t{b[at + 2]} << 16 | uint32_t{b[at + 3]} << 24;
}

struct Block {
    uint32_t type = 0;
    std::vector<uint8_t> body; // between the length words
};

// Walks the file block by block: type, length, body, then the length again. The length counts all
// of these, so a block of 32 bytes has a body of 20.
std::vector<Block> blocks()
{
    std::ifstream in(tracePath(), std::ios::binary);
    const std::vector<uint8_t> file{std::istreambuf_iterator<char>(in), {}};
    std::vector<Block> out;
    for (std::size_t at = 0; at + 12 <= file.size();) {
        const uint32_t length = le32(file, at + 4);
        EXPECT_EQ(length % 4, 0u);
        // A length below 12 would make the body range negative, and a length of 0 would never
        // advance. The walk stops and keeps the blocks read so far.
        if (length < 12 || at + length > file.size()) {
            ADD_FAILURE() << "block at " << at << " runs past the file";
            break;
        }
        EXPECT_EQ(le32(file, at + length - 4), length);
        out.push_back({le32(file, at), {file.begin() + static_cast<std::ptrdiff_t>(at + 8),
                                        file.begin() + static_cast<std::ptrdiff_t>(at + length - 4)}});
        at += length;
    }
    return out;
}

// Record fields of a packet: kind, length, result, sent, received.
std::array<uint32_t, 5> record(const Block &epb)
{
    // The packet data starts 20 bytes into the body, after the packet block's own fields. The
    // record's kind is its byte 2, and four 32-bit words follow from its byte 4, so the
    // transferred bytes begin at its byte 20.
    const std::vector<uint8_t> &b = epb.body;
    return {b[20 + 2], le32(b, 24), le32(b, 28), le32(b, 32), le32(b, 36)};
}

class TracePcapng : public kyt::testing::TransportTest {};

TEST_F(TracePcapng, TransfersBecomePacketsOnTheirBridgesInterface)
{
    ZQ_SetDevType(ZQ_DEV_USB);
    ASSERT_EQ(UserSys_Init(24000000), 1);
    hid.inputReports = {FakeHid::countingReport(0x00)};
    const std::array<uint8_t, 3> tx{0x01, 0xAB, 0xFF};
    std::array<uint8_t, 1024> rx{};
    UserSpiDataExchange(tx.data(), rx.data(), 3);
    UsbSpiDataWrite(tx.data(), nullptr, 3);
    UserSys_Close();
    ZQ_SetDevType(ZQ_DEV_PCIE);
    ASSERT_EQ(UserSys_Init(24000000), 1);
    UserSpiDataExchange(tx.data(), rx.data(), 0); // refused

    // Read while the PCIe link is still open, so the packets must have reached the file without
    // waiting for a close.
    const std::vector<Block> b = blocks();
    ASSERT_EQ(b.size(), 6u);
    EXPECT_EQ(b[0].type, 0x0A0D0D0Au);
    EXPECT_EQ(b[1].type, 1u);
    EXPECT_EQ(std::string(b[1].body.begin() + 12, b[1].body.begin() + 15), "USB");
    EXPECT_EQ(b[1].body[0] | b[1].body[1] << 8, 147);
    EXPECT_EQ(b[4].type, 1u);
    EXPECT_EQ(std::string(b[4].body.begin() + 12, b[4].body.begin() + 16), "PCIe");

    using R = std::array<uint32_t, 5>;
    EXPECT_EQ(record(b[2]), (R{1, 3, 1024, 3, 1024}));
    // 20 bytes of block fields, 20 of record head and 3 sent bytes come first. Index 5 after them
    // is the sixth received byte, which is 5 in a report counting from 0.
    EXPECT_EQ(b[2].body[20 + 20 + 3 + 5], 5) << "received bytes follow the sent ones";
    EXPECT_EQ(record(b[3]), (R{2, 3, 0, 3, 0}));
    // A refused transfer is recorded too, without data; its result -2 is stored as the unsigned
    // word 0xFFFFFFFE.
    EXPECT_EQ(record(b[5]), (R{1, 0, static_cast<uint32_t>(-2), 0, 0}));
    EXPECT_EQ(le32(b[5].body, 0), 1u) << "second interface";

    // Time stamps are microseconds since 1970 and do not run backwards.
    const auto time = [](const Block &epb) { return uint64_t{le32(epb.body, 4)} << 32 | le32(epb.body, 8); };
    EXPECT_GT(time(b[2]), 1600000000ull * 1000000u);
    EXPECT_LE(time(b[2]), time(b[3]));
    EXPECT_LE(time(b[3]), time(b[5]));
}

} // namespace
