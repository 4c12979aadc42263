/*
 * Checks the two ways KytUniversalCmd works. With a data buffer it makes one exchange and copies
 * the reply payload; without one it sends the command and then polls until the chip is no longer
 * busy. The last test compares the text dumps of the command and reply fields left by such a call.
 * Replies are queued on the fixture's chip before the call.
 */
#include "FrameTest.hpp"

#include <gmock/gmock.h>

#include <array>

using kyt::testing::FrameTest;
using kyt::testing::Reply;
using ::testing::Each;

namespace {

using UniversalCmd = FrameTest;

TEST_F(UniversalCmd, DataCommandCopiesTheReplyAndItsSize)
{
    Reply r;
    r.size = 4;
    // One byte more than size announces, so the zero expected at data[4] proves that the copy
    // stops at size.
    r.payload = {1, 2, 3, 4, 5};
    r.ret = 7;
    r.status = 0x48;
    chip.push(r);
    std::array<uint8_t, 8> data{};
    uint16_t size = 0;
    uint8_t ret = 0, status = 0, err = 0xEE;
    EXPECT_EQ(KytUniversalCmd(0x14, 2, 3, 4, 5, 6, &ret, &status, &err, &size, data.data()), 1);
    EXPECT_EQ(size, 4);
    EXPECT_EQ(data, (std::array<uint8_t, 8>{1, 2, 3, 4, 0, 0, 0, 0}));
    EXPECT_EQ(ret, 7);
    EXPECT_EQ(status, 0x48);
    EXPECT_EQ(err, KYT_ERR_LINK);

    const auto &f = chip.last();
    EXPECT_EQ(f[12], 0x14);
    EXPECT_EQ(f[13], 2);
    EXPECT_EQ((std::array<uint8_t, 4>{f[4], f[5], f[6], f[7]}), (std::array<uint8_t, 4>{3, 4, 5, 6}));
    EXPECT_EQ(f[14] | (f[15] << 8), 0) << "u16Size goes out as 0";
    EXPECT_EQ(chip.sent.size(), 1u) << "no completion wait with a data buffer";
}

TEST_F(UniversalCmd, DataWithoutSizeOutputIsCopiedButReportsMinus3)
{
    Reply r;
    r.size = 2;
    r.payload = {9, 8};
    chip.push(r);
    std::array<uint8_t, 2> data{};
    uint8_t ret = 0x55;
    // The missing size pointer alone gives -3; the two bytes are still copied, but ret keeps its
    // 0x55.
    EXPECT_EQ(KytUniversalCmd(0x14, 0, 0, 0, 0, 0, &ret, nullptr, nullptr, nullptr, data.data()), -3);
    EXPECT_EQ(data, (std::array<uint8_t, 2>{9, 8}));
    EXPECT_EQ(ret, 0x55) << "outputs stay untouched for a result below 1";
}

TEST_F(UniversalCmd, ReplySizeBeyondThePayloadIsNeverTrusted)
{
    Reply r;
    r.size = 0xFFFF;
    r.payload.assign(992, 0xAB);
    chip.push(r);
    // Larger than the 992 payload bytes, so that a copy running past them lands inside the array,
    // where the zero check finds it.
    std::array<uint8_t, 1408 + 16> data{};
    uint16_t size = 0;
    EXPECT_EQ(KytUniversalCmd(0x41, 3, 0, 0, 0, 0, nullptr, nullptr, nullptr, &size, data.data()), 1);
    EXPECT_EQ(size, 992);
    EXPECT_THAT(std::vector<uint8_t>(data.begin(), data.begin() + 992), Each(0xAB));
    EXPECT_THAT(std::vector<uint8_t>(data.begin() + 992, data.end()), Each(0));
}

TEST_F(UniversalCmd, WithoutDataItAwaitsCompletionAndReportsThePollReply)
{
    // Answers the command itself. The busy reply then keeps the poll going and done ends it,
    // making three frames; ret must be 3, from the last poll and not from this first reply.
    chip.push(Reply{});
    Reply busy;
    busy.status = KYT_STS_BUSY;
    chip.push(busy);
    Reply done;
    done.ret = 3;
    chip.push(done);
    uint8_t ret = 0;
    EXPECT_EQ(KytUniversalCmd(0x02, 0, 0, 0, 0, 0, &ret, nullptr, nullptr, nullptr, nullptr), 1);
    EXPECT_EQ(ret, 3);
    EXPECT_EQ(chip.sent.size(), 3u);
}

TEST_F(UniversalCmd, FieldDumpsUseTheirExactTexts)
{
    Reply r;
    // Each counter gets a different value, so two swapped fields would change the dump.
    r.crcErrCnt = 1;
    r.wkcErrCnt = 2;
    r.txFifoCnt = 3;
    r.rxFifoCnt = 4;
    r.ecState = 8;
    r.ret = 0xA;
    r.size = 5;
    chip.push(r);
    std::array<uint8_t, 8> data{};
    uint16_t size = 0;
    KytUniversalCmd(0x20, 0x1, 0x2, 0, 0, 0, nullptr, nullptr, nullptr, &size, data.data());

    startCapture();
    EXPECT_EQ(KYT_ShowCmdField(), 0);
    // The comparison is exact, spelling and spacing included. The command prints in decimal, so
    // 0x20 appears as 32.
    EXPECT_EQ(captured(), "KYT_ShowCmdFeild\nu8Idx 1\nu8Cmd 32\nu8Param 0x1\nu8Data0 0x2\nu16Size 0\n"
                          "u16Reserve 0x0\nu8Ctrl 0x0\n");
    startCapture();
    EXPECT_EQ(KYT_ShowReturnField(), 0);
    EXPECT_EQ(captured(), "KYT_ShowReturnField\nu8Idx 1\nu8Cmd 32\nu16Size 5\nu8CrcErrCnt 0x1\n"
                          "u8WkcErrCnt0x2\nu8EcState 0x8\nu8ErrorStatus 0x1\nu8Status 0x8\nu8Return 0xA\n"
                          "u8RxFifoCnt 4\nu8TxFifoCnt 3\nu16Size 5\n");
}

} // namespace
