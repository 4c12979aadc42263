/*
 * Checks the SDO transfers and the PDO setup built on them. An SDO request goes out as a frame
 * with a 12-byte record, followed by completion polls; a read then fetches its result with a
 * separate command. The PDO download is a chain of such SDO writes, so its order is tested by
 * decoding the requests found in chip.sent. Scripts therefore need two replies per request, plus
 * one for each result fetched.
 */
#include "FrameTest.hpp"
#include "FrameView.hpp"

#include <gmock/gmock.h>

#include <array>

using kyt::testing::FrameTest;
using kyt::testing::Reply;
using kyt::testing::SentFrame;
using ::testing::ElementsAre;
using ::testing::HasSubstr;

namespace {

using SdoPdo = FrameTest;

// SDO requests among the frames sent (the completion polls left out).
std::vector<SentFrame> sdoRequests(const std::vector<std::vector<uint8_t>> &sent)
{
    std::vector<SentFrame> out;
    for (const auto &f : sent)
        if (f[12] == KYT_CMD_SDO_REQ)
            out.push_back(SentFrame{f});
    return out;
}

TEST_F(SdoPdo, WriteAndReadRequestLayouts)
{
    uint8_t value[4] = {0x10, 0x00, 0x41, 0x60};
    ASSERT_EQ(KYT_EcatSdoWrite(2, 0x1600, 1, 4, 2000000000u, value), 1);
    const SentFrame w{chip.sent.front()};
    EXPECT_EQ(w.size(), 16);
    // The record is direction, slave, index, subindex, complete-access flag, a spare-looking
    // zero-free order of size and timeout, then the data. Here 2000000000 is 0x77359400, stored
    // low byte first, and 12 record bytes plus 4 data bytes give the size 16.
    EXPECT_THAT(w.payload(16), ElementsAre(0, 2, 0x00, 0x16, 1, 0, 4, 0, 0x00, 0x94, 0x35, 0x77, 0x10, 0x00, 0x41,
                                           0x60));

    chip.sent.clear();
    ASSERT_EQ(KYT_EcatSdoReq(1, 2, 0x1018, 1, 4, 1000000, nullptr), 1);
    // A read carries the record alone, hence 12, while the length wanted still travels at offset
    // 6.
    EXPECT_EQ(SentFrame{chip.sent.front()}.size(), 12);
    EXPECT_EQ(SentFrame{chip.sent.front()}.payload(8)[6], 4);

    chip.sent.clear();
    ASSERT_EQ(KYT_EcatSdoReq(7, 2, 0x1018, 1, 4, 1000000, value), 1);
    EXPECT_EQ(SentFrame{chip.sent.front()}.size(), 12) << "unknown direction goes out read-sized";
    EXPECT_EQ(SentFrame{chip.sent.front()}.payload(1)[0], 7);
}

TEST_F(SdoPdo, CompleteAccessClearsControlBitsAndFlagsTheRequest)
{
    KYT_EcatStateSet(1, 2); // leaves u8Ctrl bit 0 set
    chip.sent.clear();
    ASSERT_EQ(KYT_EcatSdoCAReq(1, 3, 0x1C12, 0, 10, 1000000, nullptr), 1);
    const SentFrame f{chip.sent.front()};
    EXPECT_EQ(f.ctrl(), 0xF8);
    // Byte 5 of the record is the complete-access flag, which is 0 in the plain write above.
    EXPECT_EQ(f.payload(6)[5], 1);
}

TEST_F(SdoPdo, OversizedWriteIsRefusedWithNothingSent)
{
    // The limit is the 992-byte payload less the 12-byte record: 980 bytes pass and 981 do not.
    std::vector<uint8_t> data(981, 0x55);
    EXPECT_EQ(KYT_EcatSdoWrite(0, 0x2000, 0, 981, 1000000, data.data()), -1);
    EXPECT_TRUE(chip.sent.empty());
    EXPECT_EQ(KYT_EcatSdoWrite(0, 0x2000, 0, 980, 1000000, data.data()), 1);
}

TEST_F(SdoPdo, ReadReturnsTheFetchedLengthAndReportsFailures)
{
    chip.push(Reply{}, 2); // request and its completion poll
    Reply result;
    result.size = 2;
    result.payload = {0x57, 0x85};
    chip.push(result);
    std::array<uint8_t, 992> buffer{};
    // Four bytes are asked for but the result holds two, and the result's length is what comes
    // back.
    EXPECT_EQ(KYT_EcatSdoRead(1, 0x1018, 1, 4, 1000000, buffer.data()), 2);
    EXPECT_EQ(buffer[0], 0x57);
    EXPECT_EQ(SentFrame{chip.last()}.cmd(), KYT_CMD_SDO_GET);

    chip.push(Reply{}, 2);
    Reply empty;
    chip.push(empty);
    EXPECT_EQ(KYT_EcatSdoRead(1, 0x1018, 1, 4, 1000000, buffer.data()), 0) << "a zero-size result reads nothing";

    Reply refused;
    refused.errorStatus = KYT_ERR_ASYNC_CMD;
    chip.push(Reply{});
    // The request is accepted and its completion poll refused, which gives -1. Polls that stay
    // busy until the wait runs out give -2 further down.
    chip.push(refused);
    startCapture();
    EXPECT_EQ(KYT_EcatSdoRead(1, 0x7777, 0, 4, 1000000, buffer.data()), -1);
    EXPECT_THAT(captured(), HasSubstr("KYT_EcatSdoReq READ error\n"));

    Reply busy;
    busy.status = KYT_STS_BUSY;
    chip.push(Reply{});
    chip.fallback = busy;
    startCapture();
    EXPECT_EQ(KYT_EcatSdoReq(1, 1, 0x6041, 0, 2, 1000000, nullptr), -2);
    EXPECT_THAT(captured(), HasSubstr("WaitAsyncDone timeout CMD(10)\nGet SDO abort code\r\n"));
}

TEST_F(SdoPdo, PdoDownloadWritesAssignmentAndMappingInOrder)
{
    pdo_config_t rec{};
    rec.SlvIdx = 1;
    rec.PDOCnt = 2;
    rec.SmaIdx = 0x1C12;
    rec.MapIdx[0] = 0x1600;
    rec.MapIdx[1] = 0x1601;
    rec.EntryCnt[0] = 2;
    rec.EntryCnt[1] = 3;
    // Entry is one flat list shared by the PDOs in turn: with counts 2 and 3, the first PDO takes
    // entries 0 and 1, the second takes 2 to 4. Adding k shifted by 16 raises the object index, so
    // k = 1 gives 0x60010010.
    for (uint32_t k = 0; k < 5; ++k)
        rec.Entry[k] = KYT_PdoEntryOf(0x60000010u + (k << 16));
    startCapture();
    ASSERT_EQ(KYT_EcatSdoSetPdoConfig(&rec), 1);
    EXPECT_EQ(captured(), "(1) 0x1600\n\t(0) 0x60000010\n\t(1) 0x60010010\n"
                          "(1) 0x1601\n\t(0) 0x60020010\n\t(1) 0x60030010\n\t(2) 0x60040010\n");

    struct Write {
        uint16_t index;
        uint8_t sub;
        std::vector<uint8_t> data;
        bool operator==(const Write &) const = default;
    };
    std::vector<Write> writes;
    for (const SentFrame &f : sdoRequests(chip.sent)) {
        // Rebuilds each write from its 12-byte record: index at bytes 2 and 3, subindex at 4,
        // length at 6 and 7, data from byte 12 on.
        const auto head = f.payload(12);
        const uint16_t size = static_cast<uint16_t>(head[6] | (head[7] << 8));
        writes.push_back({static_cast<uint16_t>(head[2] | (head[3] << 8)), head[4], f.payload(size, 12)});
    }
    // The assignment count is cleared first and set last. In between, each PDO has its mapping
    // count cleared, its entries written, its count set, and only then is it entered in the
    // assignment. CANopen devices expect subindex 0 to be zero while a list is being changed.
    const std::vector<Write> expected{
        {0x1C12, 0, {0}},
        {0x1600, 0, {0}}, {0x1600, 1, {0x10, 0, 0x00, 0x60}}, {0x1600, 2, {0x10, 0, 0x01, 0x60}},
        {0x1600, 0, {2}}, {0x1C12, 1, {0x00, 0x16}},
        {0x1601, 0, {0}}, {0x1601, 1, {0x10, 0, 0x02, 0x60}}, {0x1601, 2, {0x10, 0, 0x03, 0x60}},
        {0x1601, 3, {0x10, 0, 0x04, 0x60}}, {0x1601, 0, {3}}, {0x1C12, 2, {0x01, 0x16}},
        {0x1C12, 0, {2}},
    };
    EXPECT_TRUE(writes == expected);
}

TEST_F(SdoPdo, PdoDownloadEdgeCases)
{
    pdo_config_t empty{};
    empty.SmaIdx = 0x1C13;
    ASSERT_EQ(KYT_EcatSdoSetPdoConfig(&empty), 1);
    EXPECT_EQ(sdoRequests(chip.sent).size(), 2u) << "SmaIdx:00 written twice with 0";

    pdo_config_t fixed{};
    fixed.PDOCnt = 1;
    fixed.SmaIdx = 0x1C13;
    fixed.MapIdx[0] = 0x1A00;
    chip.sent.clear();
    ASSERT_EQ(KYT_EcatSdoSetPdoConfig(&fixed), 1);
    // The three writes are the count to 0, slot 1 to 0x1A00 and the count to 1. An entry count of
    // 0 is what marks the PDO as fixed.
    EXPECT_EQ(sdoRequests(chip.sent).size(), 3u) << "a fixed PDO is assigned without touching its mapping";

    pdo_config_t broken = fixed;
    broken.PDOCnt = 17;
    chip.sent.clear();
    EXPECT_EQ(KYT_EcatSdoSetPdoConfig(&broken), -1);
    broken.PDOCnt = 2;
    // Each count fits a byte, but together they make 257 entries. The sum has to be wider than a
    // byte, where it would wrap to 1 and pass.
    broken.EntryCnt[0] = 200;
    broken.EntryCnt[1] = 57;
    EXPECT_EQ(KYT_EcatSdoSetPdoConfig(&broken), -1);
    EXPECT_TRUE(chip.sent.empty());

    // Clearing a mapping count fails: -2, and nothing after it is sent.
    pdo_config_t rec = fixed;
    rec.EntryCnt[0] = 1;
    rec.Entry[0] = KYT_PdoEntryOf(0x60410010);
    Reply refused;
    refused.errorStatus = KYT_ERR_ASYNC_CMD;
    // Two replies cover the write that clears the assignment count; the next two belong to the
    // write that clears the mapping count.
    chip.push(Reply{}, 2);
    chip.push(Reply{});
    chip.push(refused);
    startCapture();
    EXPECT_EQ(KYT_EcatSdoSetPdoConfig(&rec), -2);
    captured();
    EXPECT_EQ(sdoRequests(chip.sent).size(), 2u);
}

TEST_F(SdoPdo, ConfigSetOverwritesTheSlaveAndNeedsRoomForTheRecord)
{
    pdo_config_t rec{};
    rec.SlvIdx = 9;
    EXPECT_EQ(KYT_EcatPdoConfigSet(3, &rec), -1) << "1100 bytes do not fit 992";
    EXPECT_TRUE(chip.sent.empty());

    // The geometry sets the size globals and the call after it seals a command frame of that size.
    // With 1200 bytes the 1100-byte record fits.
    kyt::drv::applyGeometry(1200);
    KYT_InitCmdPack(1200);
    EXPECT_EQ(KYT_EcatPdoConfigSet(3, &rec), 1);
    // The slave number is written into the caller's record, replacing the 9.
    EXPECT_EQ(rec.SlvIdx, 3);
    EXPECT_EQ(SentFrame{chip.sent.front()}.size(), 1100);
    EXPECT_EQ(SentFrame{chip.sent.front()}.payload(9)[8], 3);
}

TEST_F(SdoPdo, ShowPdoConfigPrintsTheChipsRecord)
{
    pdo_config_t rec{};
    rec.PDOCnt = 1;
    rec.MapIdx[0] = 0x1600;
    rec.EntryCnt[0] = 1;
    rec.Entry[0] = KYT_PdoEntryOf(0x60410010);
    Reply record;
    record.size = 992; // the record cut to one payload still holds the used entries
    // The record is sent as its raw memory image, so the test relies on the struct having the same
    // layout as the payload.
    record.payload.assign(reinterpret_cast<uint8_t *>(&rec), reinterpret_cast<uint8_t *>(&rec) + 992);
    chip.push(Reply{}, 2); // request and completion poll
    chip.push(record);
    startCapture();
    EXPECT_EQ(KYT_ShowPDOConfig(2, 0x1C12), 1);
    // The slave and 0x1C12 in the heading come from the call's arguments, as both fields are zero
    // in the record returned.
    EXPECT_EQ(captured(), "(2) 0x1C12 : \r\nPDO0 - MapIdx(0x1600)\r\n\t0x60410010\r\n");
    const SentFrame req{chip.sent.front()};
    EXPECT_EQ(req.cmd(), KYT_CMD_PDO_CONFIG_REQ);
    EXPECT_EQ(req.size(), 1100);
    EXPECT_THAT(req.payload(4, 8), ElementsAre(2, 0, 0x12, 0x1C));
}

TEST_F(SdoPdo, SyncManagerPayload)
{
    ASSERT_EQ(KYT_EcatConfigSM(4, 2, 0x1100, 12, 0x64, 1), 1);
    const SentFrame f{chip.sent.front()};
    EXPECT_EQ(f.cmd(), KYT_CMD_CONFIG_SM);
    EXPECT_EQ(f.size(), 8);
    // The start address 0x1100 and the length 12 are 16-bit values stored low byte first; the
    // other four fields take one byte each.
    EXPECT_THAT(f.payload(8), ElementsAre(4, 2, 0x00, 0x11, 12, 0, 0x64, 1));
}

} // namespace
