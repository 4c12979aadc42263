/*
 * Checks the process data exchanges: the plain and advanced FIFO calls, the direct call and the
 * FIFO setup commands. Tests script the chip's reply, make one call, then compare the result code,
 * the copied inputs and the frame that was sent. The fill level comes from the latest reply, and
 * the advanced call also remembers its flags from one call to the next, so tests set both before
 * they rely on them.
 */
#include "FrameTest.hpp"
#include "FrameView.hpp"

#include <gmock/gmock.h>

#include <array>

using kyt::testing::CheckWord;
using kyt::testing::FrameTest;
using kyt::testing::Reply;
using kyt::testing::SentFrame;
using ::testing::Each;
using ::testing::ElementsAre;

namespace {

class Fifo : public FrameTest {
protected:
    // Plants a fill level by letting a status poll receive it, since the full check judges by the
    // last reply and does not ask the chip itself.
    void lastFillCount(uint8_t count)
    {
        Reply r;
        r.rxFifoCnt = count;
        chip.push(r);
        KYT_InfoUpdate(nullptr, nullptr, nullptr, nullptr);
    }
};

// Two places are kept free: at depth 16 a count of 14 is full and 13 is not. Depths 0 and 1 leave
// no room for that margin, so they are full even at count 0.
TEST_F(Fifo, FullAtDepthMinusTwo)
{
    lastFillCount(14);
    EXPECT_EQ(KYT_EcatPdoFifoIsFull(16), 1);
    lastFillCount(13);
    EXPECT_EQ(KYT_EcatPdoFifoIsFull(16), 0);
    lastFillCount(0);
    EXPECT_EQ(KYT_EcatPdoFifoIsFull(1), 1) << "depth 0 or 1 is always full";
    EXPECT_EQ(KYT_EcatPdoFifoIsFull(0), 1);
}

TEST_F(Fifo, PlainExchangeRefusesAFullFifoWithoutTransfer)
{
    lastFillCount(14);
    // Counted after the poll in lastFillCount, which sends a frame of its own.
    const std::size_t before = chip.sent.size();
    std::array<uint8_t, 8> out{}, in{};
    EXPECT_EQ(KYT_EcatPdoFifoDataExchange(16, out.data(), in.data(), 8, nullptr, nullptr, nullptr), -2);
    EXPECT_EQ(chip.sent.size(), before);
}

// Each row gives a reply and the result it must produce: the input length when inputs came, -4
// when they are flagged but empty, 0 for return byte 0x80, -6 for 0x00, -3 for a foreign command
// code and -1 for a bad check word.
TEST_F(Fifo, PlainExchangeResults)
{
    std::array<uint8_t, 4> out{1, 2, 3, 4};
    std::array<uint8_t, 992> in{};
    const struct {
        Reply reply;
        int32_t result;
    } cases[] = {
        {[] { Reply r; r.ret = 0x02; r.size = 3; r.payload = {7, 8, 9}; return r; }(), 3},
        {[] { Reply r; r.ret = 0x02; return r; }(), -4},
        {[] { Reply r; r.ret = 0x80; return r; }(), 0},
        {[] { Reply r; r.ret = 0x00; return r; }(), -6},
        {[] { Reply r; r.cmd = 0x06; return r; }(), -3},
        {[] { Reply r; r.check = CheckWord::corrupt; return r; }(), -1},
    };
    for (const auto &c : cases) {
        chip.push(c.reply);
        uint8_t fill = 0xEE;
        EXPECT_EQ(KYT_EcatPdoFifoDataExchange(16, out.data(), in.data(), 4, &fill, nullptr, nullptr), c.result);
        const SentFrame f{chip.last()};
        EXPECT_EQ(f.cmd(), KYT_CMD_PDO_FIFO);
        EXPECT_EQ(f.param(), 1);
        EXPECT_EQ(f.data(0), 3);
        EXPECT_THAT(f.payload(4), ElementsAre(1, 2, 3, 4));
    }
    // Still the bytes of the first row, so none of the five later replies touched the caller's
    // input buffer.
    EXPECT_THAT(std::vector<uint8_t>(in.begin(), in.begin() + 3), ElementsAre(7, 8, 9));
}

// The full success result is 7, for an evaluated reply that acknowledges the outputs and brings
// inputs. The chip reports 5 images before counting the one just pushed, so the caller gets 6.
TEST_F(Fifo, AdvancedExchangeAcknowledgedWithInputs)
{
    std::array<uint8_t, 20> out{};
    out.fill(0x11);
    std::array<uint8_t, 992> in{};
    Reply r;
    r.ret = 0x03;
    r.size = 20;
    r.payload.assign(20, 0x42);
    r.rxFifoCnt = 5;
    r.status = 0x50;
    chip.push(r);
    uint8_t fill = 0, alive = 0;
    EXPECT_EQ(KYT_EcatPdoFifoDataExchangeAdv(3, 1, out.data(), in.data(), 20, &fill, nullptr, nullptr, &alive), 7);
    EXPECT_THAT(std::vector<uint8_t>(in.begin(), in.begin() + 20), Each(0x42));
    EXPECT_EQ(fill, 6) << "the pushed image counts";
    EXPECT_EQ(alive, 1);
    const SentFrame f{chip.last()};
    EXPECT_EQ(f.size(), 20);
    EXPECT_EQ(f.param(), 1);
    EXPECT_EQ(f.data(0), 3);
    EXPECT_THAT(f.payload(20), Each(0x11));
}

// Tells the partial results apart: 6 is acknowledged without inputs, 4 is evaluated but not
// acknowledged, 0 is a reply that is not evaluated and -1 a failed exchange. The first two rows
// send the same flags and get the same reply; only the remembered flags differ, and with them the
// acknowledgement.
TEST_F(Fifo, AdvancedExchangeResultTable)
{
    std::array<uint8_t, 8> out{};
    out.fill(0x99);
    std::array<uint8_t, 992> in{};
    struct Case {
        uint8_t previousFlags, flags;
        Reply reply;
        int32_t result;
    };
    const Case cases[] = {
        {1, 2, [] { Reply r; r.ret = 0x00; return r; }(), 4},          // bit 0 differs from the last flags
        {0, 2, [] { Reply r; r.ret = 0x00; return r; }(), 6},          // acknowledged, no inputs
        {1, 3, [] { Reply r; r.ret = 0x02; return r; }(), 4},          // inputs flagged but size 0
        {1, 3, [] { Reply r; r.ret = 0x03; r.status = 0x20; r.size = 4; return r; }(), 0},
        {1, 3, [] { Reply r; r.cmd = 0x06; return r; }(), 0},
        {1, 3, [] { Reply r; r.check = CheckWord::notReady; return r; }(), -1},
    };
    for (const Case &c : cases) {
        // Set by hand for each row because every call stores its own flags here, as the check
        // after the call shows.
        kyt::drv::g_u8LastFifoFlags = c.previousFlags;
        chip.push(c.reply);
        uint8_t fill = 0xEE, crc = 0xEE;
        startCapture();
        EXPECT_EQ(KYT_EcatPdoFifoDataExchangeAdv(c.flags, 1, out.data(), in.data(), 8, &fill, &crc, nullptr,
                                                 nullptr),
                  c.result);
        captured();
        EXPECT_EQ(kyt::drv::g_u8LastFifoFlags, c.flags);
        if (c.result >= 0) {
            // The replies report a count of 0, so the value is just the pushed image: 1 when flag
            // bit 0 is set, otherwise 0.
            EXPECT_EQ(fill, (c.flags & 1) ? 1 : 0) << "written even when the reply is not evaluated";
        }
        if (c.flags == 2) {
            EXPECT_THAT(SentFrame{chip.last()}.payload(8), Each(0)) << "no outputs copied for flags 2";
        }
    }
}

// The total of count times unit must fit one payload of 992 bytes. In the first row 2 * 0x8001 is
// 65538, which cut to 16 bits would be 2 and pass, so the product has to be checked at full width.
// The last row shows that 4 * 300 = 1200 is refused even when no outputs are pushed.
TEST_F(Fifo, AdvancedExchangeRefusesImagesLargerThanOnePayload)
{
    std::array<uint8_t, SPI_DATA_SIZE_MAX> images{};
    struct Case {
        const char *name;
        uint8_t flags;
        uint8_t count;
        uint16_t unit;
        bool withOutputs;
    } cases[] = {
        {"a product that wraps at 16 bits", 3, 2, 0x8001, true},
        {"one byte too many", 3, 1, 993, true},
        {"no output bytes given", 3, 1, 993, false},
        {"outputs not pushed", 2, 4, 300, false},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        SetUp();
        EXPECT_EQ(KYT_EcatPdoFifoDataExchangeAdv(c.flags, c.count, c.withOutputs ? images.data() : nullptr, nullptr,
                                                 c.unit, nullptr, nullptr, nullptr, nullptr),
                  -1);
        EXPECT_TRUE(chip.sent.empty());
    }
    EXPECT_EQ(KYT_EcatPdoFifoDataExchangeAdv(3, 2, images.data(), nullptr, 496, nullptr, nullptr, nullptr, nullptr),
              4)
        << "exactly one payload goes";
    EXPECT_EQ(SentFrame{chip.last()}.size(), 992);
}

TEST_F(Fifo, AdvancedExchangeMessages)
{
    Reply zero;
    zero.ret = 0x02;
    zero.errorStatus = 0x01;
    chip.push(zero);
    startCapture();
    KYT_EcatPdoFifoDataExchangeAdv(2, 1, nullptr, nullptr, 8, nullptr, nullptr, nullptr, nullptr);
    EXPECT_EQ(captured(), "Zero size - check SPI idle time(0x1)\r\n");

    Reply bad;
    bad.check = CheckWord::corrupt;
    chip.push(bad);
    startCapture();
    EXPECT_EQ(KYT_EcatPdoFifoDataExchangeAdv(2, 1, nullptr, nullptr, 8, nullptr, nullptr, nullptr, nullptr), -1);
    // Only the end is compared, because the exchange underneath prints its own line about the
    // check word first.
    EXPECT_THAT(captured(), ::testing::EndsWith("CRC error\r\n"));
}

// The size argument works both ways: it goes in as the output length, 4, and comes back as the
// input length, 6. The result 6 is a fixed success code that only happens to equal that length
// here.
TEST_F(Fifo, DirectExchangeReturnsSixAndTheInputLength)
{
    Reply r;
    r.size = 6;
    r.payload = {1, 2, 3, 4, 5, 6};
    chip.push(r);
    std::array<uint8_t, 4> out{9, 9, 9, 9};
    std::array<uint8_t, 992> in{};
    uint16_t size = 4;
    EXPECT_EQ(KYT_EcatPdoDataExchange(0x5A, out.data(), in.data(), &size), 6);
    EXPECT_EQ(size, 6);
    EXPECT_EQ(in[5], 6);
    const SentFrame f{chip.last()};
    EXPECT_EQ(f.cmd(), KYT_CMD_PDO_DATA);
    EXPECT_EQ(f.data(0), 0x5A);
    EXPECT_EQ(f.size(), 4);

    Reply other;
    other.cmd = 0x05;
    chip.push(other);
    // The call may have changed size, so it is set again before each use.
    size = 4;
    EXPECT_EQ(KYT_EcatPdoDataExchange(0, out.data(), in.data(), &size), 0);
    size = 993;
    EXPECT_EQ(KYT_EcatPdoDataExchange(0, out.data(), in.data(), &size), 0) << "outputs beyond one payload";
}

TEST_F(Fifo, SetupCommandsAndImageSizes)
{
    Reply depth;
    depth.ret = 16;
    chip.push(depth);
    uint8_t d = 0;
    EXPECT_EQ(KYT_GetRxFIFOCnt(&d), 1);
    EXPECT_EQ(d, 16);
    Reply size;
    size.size = 2;
    // The image size arrives low byte first: 0x2C, 0x01 is 0x012C, or 300.
    size.payload = {0x2C, 0x01};
    chip.push(size);
    EXPECT_EQ(KYT_FifoTxPdoSizeGet(), 300);
    EXPECT_EQ(SentFrame{chip.last()}.param(), 1);
    ASSERT_EQ(KYT_ConfigFIFO(0xA, 0xB, 0xC), 1);
    // KYT_ConfigFIFO sends another frame after this command, so the command is the last but one.
    // Its first argument lands in data byte 3, and the other two in bytes 0 and 1.
    const SentFrame f{chip.sent[chip.sent.size() - 2]};
    EXPECT_EQ(f.data(3), 0xA);
    EXPECT_EQ(f.data(0), 0xB);
    EXPECT_EQ(f.data(1), 0xC);
}

} // namespace
