// Frame layouts and results of the dictionary, FoE, EEPROM, datagram,
// MDIO, CiA 402, peripheral and RTA services.
#include "FrameTest.hpp"
#include "FakeLinks.hpp"
#include "FrameView.hpp"

#include <gmock/gmock.h>

#include <array>
#include <functional>
#include <string>

using kyt::testing::FrameTest;
using kyt::testing::Reply;
using kyt::testing::SentFrame;
using ::testing::Each;
using ::testing::ElementsAre;
using ::testing::HasSubstr;

namespace {

using Services = FrameTest;

// Short commands carry their arguments in the header, in the param byte and the four data bytes,
// so one list is enough to compare them.
std::vector<uint8_t> args(const SentFrame &f) { return {f.param(), f.data(0), f.data(1), f.data(2), f.data(3)}; }

TEST_F(Services, ObjectListCommandsCarryTheirArguments)
{
    ASSERT_EQ(KYT_ReadODList(0), 1);
    EXPECT_EQ(SentFrame{chip.sent.front()}.data(3), 1);
    chip.sent.clear();
    ASSERT_EQ(KYT_ReadODList(255), 1);
    // The last data byte is the argument plus one, kept in a byte: 0 gives 1, and 255 wraps to 0.
    EXPECT_EQ(SentFrame{chip.sent.front()}.data(3), 0);
    chip.sent.clear();
    ASSERT_EQ(KYT_ReadOE(0x0203, 7), 1);
    EXPECT_THAT(args(SentFrame{chip.sent.front()}), ElementsAre(7, 0x03, 0x02, 7, 0));
    EXPECT_EQ(SentFrame{chip.sent.front()}.cmd(), KYT_CMD_OD_LIST);
}

TEST_F(Services, FieldReadOffsets)
{
    uint16_t index = 0;
    Reply r;
    r.size = 2;
    r.payload = {0x18, 0x10};
    chip.push(r);
    ASSERT_EQ(KYT_GetODIndex(&index, 0), 1);
    EXPECT_EQ(index, 0x1018);
    // The field reads send a param byte, 0 for the object and 1 for the entry, then a byte offset
    // and a length. The index table starts at offset 4.
    EXPECT_THAT(args(SentFrame{chip.last()}), ElementsAre(0, 0x04, 0x00, 2, 0));

    ASSERT_EQ(KYT_GetODIndex(&index, 300), 1);
    // Two bytes per index: 4 + 2 * 300 is 604, or 0x025C.
    EXPECT_THAT(args(SentFrame{chip.last()}), ElementsAre(0, 0x5C, 0x02, 2, 0));

    const std::size_t before = chip.sent.size();
    // Index 1022 would start at 4 + 2044 = 2048. The call refuses it before a frame is sent.
    EXPECT_EQ(KYT_GetODIndex(&index, 1022), -1) << "beyond the index table";
    EXPECT_EQ(chip.sent.size(), before);

    uint8_t maxSub = 0;
    KYT_GetODMaxSub(&maxSub);
    EXPECT_THAT(args(SentFrame{chip.last()}), ElementsAre(0, 0x07, 0x08, 1, 0));
    uint16_t access = 0;
    KYT_GetOEObjAccess(&access);
    EXPECT_THAT(args(SentFrame{chip.last()}), ElementsAre(1, 8, 0, 2, 0));
}

TEST_F(Services, NamesAreExactly41Bytes)
{
    Reply r;
    r.size = 50;
    r.payload.assign(50, 'x');
    chip.push(r);
    std::array<char, 48> name{};
    // The marker fill shows where the copy ends. A name that fills its field arrives without a
    // terminating zero, so the caller needs room for 41 bytes and must not count on a terminator.
    name.fill('#');
    ASSERT_EQ(KYT_GetOEName(name.data()), 1);
    EXPECT_EQ(std::string(name.data(), 41), std::string(41, 'x'));
    EXPECT_EQ(name[41], '#');
    EXPECT_THAT(args(SentFrame{chip.last()}), ElementsAre(1, 10, 0, 41, 0));
}

TEST_F(Services, FixedLengthCopiesStopAtTheEndOfThePayload)
{
    // A tiny data size: the fields run past the payload into the check word.
    kyt::drv::applyGeometry(16);
    // The geometry comes first, then the frame is sealed to match it. The name field is 41 bytes
    // long, so with a 16-byte payload 16 are copied and the other 25 are zeroed.
    KYT_InitCmdPack(16);
    Reply r;
    r.size = 16;
    r.payload.assign(16, 'x');
    chip.fallback = r;

    std::array<char, 41> name{};
    name.fill('#');
    ASSERT_EQ(KYT_GetODName(name.data()), 1);
    EXPECT_EQ(std::string(name.data(), 16), std::string(16, 'x'));
    EXPECT_THAT(std::vector<char>(name.begin() + 16, name.end()), Each('\0'));

    std::array<uint8_t, 40> rta{};
    rta.fill(0xEE);
    ASSERT_EQ(KYT_RtaGetBuf(0, 40, rta.data(), nullptr), 1);
    EXPECT_EQ(rta[15], 'x');
    EXPECT_THAT(std::vector<uint8_t>(rta.begin() + 16, rta.end()), Each(0));

    // The reply still claims 16 bytes while the payload is now 8. The word takes the first four
    // and the identifier starts at offset 4, which leaves four real bytes and twelve zeros.
    kyt::drv::applyGeometry(8);
    KYT_InitCmdPack(8);
    uint8_t version = 0;
    uint32_t word = 0;
    std::array<uint8_t, 16> id{};
    id.fill(0xEE);
    ASSERT_EQ(KYT_GetFirmwareVer(&version, &word, id.data()), 1);
    EXPECT_EQ(word, 0x78787878u);
    EXPECT_THAT(std::vector<uint8_t>(id.begin(), id.begin() + 4), Each('x'));
    EXPECT_THAT(std::vector<uint8_t>(id.begin() + 4, id.end()), Each(0));
}

// A hostile or confused chip: u16Size says fewer bytes than the field, and
// the payload behind them still holds an older reply's bytes.
TEST_F(Services, CopiesDeliverOnlyWhatTheReplyCarries)
{
    struct Case {
        const char *what;
        uint16_t replySize;
        std::size_t real; // bytes of the field the reply carries
        // Two of the readers capture local variables, which a plain function pointer cannot hold.
        std::function<int32_t(uint8_t *)> read;
        std::size_t fieldLength;
        std::size_t payloadOffset; // where the field starts in the reply
    };
    uint32_t word = 0;
    uint8_t version = 0;
    // The real count is what remains of the reply behind the field's offset, up to the field's
    // length: a reply of 10 gives the identifier 10 - 4 = 6 bytes, and one of 20 gives 16. An
    // empty reply still succeeds and yields a zeroed name.
    const Case cases[] = {
        {"object name", 5, 5, [](uint8_t *b) { return KYT_GetODName(reinterpret_cast<char *>(b)); }, 41, 0},
        {"entry name", 0, 0, [](uint8_t *b) { return KYT_GetOEName(reinterpret_cast<char *>(b)); }, 41, 0},
        {"RTA buffer", 3, 3, [](uint8_t *b) { return KYT_RtaGetBuf(1, 40, b, nullptr); }, 40, 0},
        {"identifier", 10, 6, [&](uint8_t *b) { return KYT_GetFirmwareVer(&version, &word, b); }, 16, 4},
        {"whole identifier", 20, 16, [&](uint8_t *b) { return KYT_GetFirmwareVer(&version, &word, b); }, 16, 4},
    };
    for (const Case &c : cases) {
        Reply r;
        r.size = c.replySize;
        // The 60 bytes go out whatever size the reply claims. Each has its own value, so a byte
        // copied from behind the claimed size would be recognised.
        for (uint8_t i = 0; i < 60; ++i)
            r.payload.push_back(static_cast<uint8_t>(0x80 + i));
        chip.fallback = r;
        std::array<uint8_t, 64> out{};
        out.fill(0xEE);
        ASSERT_EQ(c.read(out.data()), 1) << c.what;
        // Expected values count on from the field's offset: the identifier begins with 0x80 + 4 =
        // 0x84. Past the real bytes the field must be zero, not the old marker.
        for (std::size_t i = 0; i < c.fieldLength; ++i)
            EXPECT_EQ(out[i], i < c.real ? 0x80 + c.payloadOffset + i : 0) << c.what << " byte " << i;
        EXPECT_EQ(out[c.fieldLength], 0xEE) << c.what << ": nothing past the field";
    }
    // The first four payload bytes, 0x80 to 0x83, read low byte first.
    EXPECT_EQ(word, 0x83828180u);
}

TEST_F(Services, FoeDataWriteSendsAtMost256Bytes)
{
    std::vector<uint8_t> data(300, 0x3C);
    ASSERT_EQ(KYT_EcatFoEDataWrite(64, 300, data.data()), 1);
    const SentFrame f{chip.sent.front()};
    EXPECT_EQ(f.cmd(), KYT_CMD_FOE_REQ);
    // The 20-byte FoE record plus the capped 256 bytes. The call still returns 1 for 300, so the
    // caller has to send the remaining 44 itself.
    EXPECT_EQ(f.size(), 276);
    EXPECT_THAT(f.payload(2, 2), ElementsAre(4, 0)); // data write
    // The piece length at offset 8 is the capped 256, not the 300 passed in. The first argument,
    // 64, travels at offset 16.
    EXPECT_THAT(f.payload(4, 8), ElementsAre(0, 1, 0, 0));
    EXPECT_THAT(f.payload(4, 16), ElementsAre(64, 0, 0, 0));
    EXPECT_THAT(f.payload(256, 20), Each(0x3C));
}

TEST_F(Services, FoeDataWriteKeepsTheDownloadsSlaveAndPassword)
{
    ASSERT_EQ(KYT_EcatFoEDownload(3, "app.bin", 0x11223344, 1024, 0, 10000000), 1);
    const SentFrame d{chip.sent.front()};
    // Slave, operation 2, password, size 1024 and timeout 10000000 (0x00989680), stored low byte
    // first, with a last word of zero.
    EXPECT_THAT(d.payload(20), ElementsAre(3, 0, 2, 0, 0x44, 0x33, 0x22, 0x11, 0, 4, 0, 0, 0x80, 0x96, 0x98, 0,
                                           0, 0, 0, 0));
    // The name follows the record: 24 header bytes plus 20 record bytes put it at frame byte 44.
    EXPECT_EQ(std::string(reinterpret_cast<const char *>(&d.f[44])), "app.bin");

    chip.sent.clear();
    uint8_t piece[4] = {1, 2, 3, 4};
    KYT_EcatFoEDataWrite(0, 4, piece);
    const SentFrame w{chip.sent.front()};
    // The data write has no arguments for slave or password. It reuses those of the download
    // before it and changes the operation from 2 to 4, so the download has to be called first.
    EXPECT_THAT(w.payload(8), ElementsAre(3, 0, 4, 0, 0x44, 0x33, 0x22, 0x11));
}

TEST_F(Services, FoeNamesMustFitTheirArea)
{
    // The name area is 256 bytes including the terminating zero, so 255 characters is the longest
    // name accepted. Its zero lands at payload offset 20 + 255 = 275.
    const std::string longest(255, 'n');
    ASSERT_EQ(KYT_EcatFoEDownload(0, longest.c_str(), 0, 0, 0, 0), 1);
    const SentFrame f{chip.sent.front()};
    EXPECT_THAT(f.payload(255, 20), Each('n'));
    EXPECT_EQ(f.payload(1, 275)[0], 0);

    chip.sent.clear();
    const std::string tooLong(256, 'n');
    uint32_t size = 0;
    EXPECT_EQ(KYT_EcatFoEDownload(0, tooLong.c_str(), 0, 0, 0, 0), -1);
    EXPECT_EQ(KYT_EcatFoEUpload(0, tooLong.c_str(), 0, &size, 0, 0), -1);
    EXPECT_TRUE(chip.sent.empty());
}

TEST_F(Services, FoeUploadReadsTheSizeBack)
{
    chip.push(Reply{}, 2); // request and completion poll
    Reply size;
    size.size = 4;
    size.payload = {0x00, 0x10, 0, 0};
    // The third frame fetches the size, after the request and its poll.
    chip.push(size);
    uint32_t fileSize = 0;
    ASSERT_EQ(KYT_EcatFoEUpload(1, "log.txt", 0, &fileSize, 0, 0), 1);
    EXPECT_EQ(fileSize, 4096u);

    chip.push(Reply{}, 2);
    chip.push(Reply{}); // no data
    startCapture();
    // A non-zero start value shows that a missing size is written back as 0 and does not leave the
    // caller's old number in place.
    fileSize = 77;
    KYT_EcatFoEUpload(1, "log.txt", 0, &fileSize, 0, 0);
    EXPECT_THAT(captured(), HasSubstr("FoE Upload file size return error\n"));
    EXPECT_EQ(fileSize, 0u);
}

TEST_F(Services, FoeDataGetLeavesTheBufferWhenNothingCame)
{
    std::array<uint8_t, 256> buffer{};
    buffer.fill(0xEE);
    // The default reply carries no data. The result 0 is the sign of this, as the buffer keeps its
    // old contents.
    EXPECT_EQ(KYT_EcatFoEDataGet(buffer.data()), 0);
    EXPECT_THAT(buffer, Each(0xEE));
    Reply big;
    big.size = 400; // more than the 256-byte area: only the area is copied
    big.payload.assign(400, 0x01);
    chip.push(big);
    std::array<uint8_t, 300> large{};
    EXPECT_EQ(KYT_EcatFoEDataGet(large.data()), 256);
    EXPECT_EQ(large[256], 0);
}

TEST_F(Services, ReadsCopyNoMoreThanTheCallerAskedFor)
{
    struct Case {
        const char *name;
        uint16_t replySize;
        uint32_t asked;
        uint32_t delivered;
        // The length goes in as the number of bytes asked for and comes out as the number
        // delivered, which lets both read calls share one table.
        int32_t (*read)(uint32_t &length, uint8_t *buffer);
    };
    const auto sdoRead = [](uint32_t &length, uint8_t *buffer) {
        const int32_t n = KYT_EcatSdoRead(1, 0x1018, 1, static_cast<uint16_t>(length), 1000000, buffer);
        // KYT_EcatSdoRead returns its length, so the wrapper stores it here, and a failure counts
        // as zero bytes.
        length = n > 0 ? static_cast<uint32_t>(n) : 0;
        return n;
    };
    const auto foeRead = [](uint32_t &length, uint8_t *buffer) {
        return KYT_EcatFoEDataRead(0, &length, buffer);
    };
    // Delivered is the smallest of the amount asked for, the reply's size and, for FoE, the
    // 256-byte piece.
    const Case cases[] = {
        {"SDO read, longer answer", 16, 4, 4, sdoRead},
        {"SDO read, shorter answer", 2, 4, 2, sdoRead},
        {"FoE data read, longer answer", 256, 8, 8, foeRead},
        {"FoE data read, shorter answer", 3, 8, 3, foeRead},
        {"FoE data read, more asked than a piece", 256, 300, 256, foeRead},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        // Runs the fixture's set-up again for each case, since they share one test body.
        SetUp();
        chip.push(Reply{}, 2); // request and its completion poll
        Reply data;
        data.size = c.replySize;
        data.payload.assign(c.replySize, 0x11);
        chip.push(data);
        std::array<uint8_t, 400> buffer{};
        buffer.fill(0xEE);
        uint32_t length = c.asked;
        EXPECT_GT(c.read(length, buffer.data()), 0);
        EXPECT_EQ(length, c.delivered);
        // Two bytes pin down the length: the last one delivered must be new and the one after it
        // must still hold the marker.
        EXPECT_EQ(buffer[c.delivered - 1], 0x11);
        EXPECT_EQ(buffer[c.delivered], 0xEE) << "nothing past what was asked for or delivered";
    }
}

TEST_F(Services, EepromRequestBoundsItsPollsByTheTimeLimit)
{
    Reply busy;
    busy.status = KYT_STS_BUSY;
    chip.push(Reply{});
    chip.fallback = busy;
    startCapture();
    // With both last arguments at zero the wait is not cut to nothing: 100 polls are made before
    // it gives up with -2.
    EXPECT_EQ(KYT_EcatEepromReq(0, 1, 8, 0, 0), -2);
    EXPECT_EQ(captured(), "WaitAsyncDone timeout CMD(38)\n");
    EXPECT_EQ(chip.sent.size(), 101u) << "the request and 100 polls";
    // The arguments sit in fields of different widths: the 1 at offset 2 and the 8 at offset 4.
    EXPECT_THAT(SentFrame{chip.sent.front()}.payload(12), ElementsAre(0, 0, 1, 0, 8, 0, 0, 0, 0, 0, 0, 0));
}

TEST_F(Services, EepromGetCopiesAtMostEightBytes)
{
    Reply word;
    word.size = 12;
    word.payload = {0x57, 0x85, 0x07, 0x00, 1, 2, 3, 4, 5, 6, 7, 8};
    chip.push(word);
    std::array<uint8_t, 12> value{};
    // The result is a plain success flag, not a length. The caller's buffer needs eight bytes; the
    // last four here keep their initial zeros.
    EXPECT_EQ(KYT_EcatEepromGet(value.data()), 1);
    EXPECT_THAT(value, ElementsAre(0x57, 0x85, 0x07, 0x00, 1, 2, 3, 4, 0, 0, 0, 0));
}

TEST_F(Services, DatagramSizes)
{
    ASSERT_EQ(KYT_EcatDatagramReq(1, 2, 3, 4, 0, 6, nullptr), 1);
    const SentFrame f{chip.sent.front()};
    // A datagram has 20 bytes in front of its data, so even an empty one reports 20. That leaves
    // 992 - 20 = 972 bytes of data, which is why 973 is refused.
    EXPECT_EQ(f.size(), 20);
    EXPECT_THAT(f.payload(16), ElementsAre(1, 0, 0, 0, 2, 0, 3, 0, 4, 0, 0, 0, 6, 0, 0, 0));

    std::vector<uint8_t> data(973, 1);
    chip.sent.clear();
    EXPECT_EQ(KYT_EcatDatagramReq(1, 2, 3, 4, 973, 6, data.data()), -1);
    EXPECT_TRUE(chip.sent.empty());
    EXPECT_EQ(KYT_EcatDatagramReq(1, 2, 3, 4, 972, 6, data.data()), 1);

    chip.sent.clear();
    KYT_EcatRawCmdReq(9, 9, 9, 9, 9, 9, nullptr);
    // The raw request reports the fixed sum 20 + 256, although a length of 9 was passed.
    EXPECT_EQ(SentFrame{chip.sent.front()}.size(), 276);
}

TEST_F(Services, RawReadStopsWhenTheRequestIsRefused)
{
    Reply refused;
    refused.errorStatus = KYT_ERR_CMD;
    chip.push(refused);
    startCapture();
    std::array<uint8_t, 992> buffer{};
    EXPECT_EQ(KYT_EcatRawCmdRead(1, 2, 3, 4, 5, 6, buffer.data()), 0);
    EXPECT_THAT(captured(), HasSubstr("KYT_EcatRawCmdRead REQ error\n"));
    for (const auto &frame : chip.sent)
        EXPECT_NE(frame[12], KYT_CMD_DATAGRAM_GET);
}

TEST_F(Services, MdioMasksAddressAndRegister)
{
    ASSERT_EQ(KYT_MDIOWrite(33, 40, 0x1234), 1);
    // Both numbers are cut to five bits: 33 becomes 1 and 40 becomes 8. The param byte is 0 for a
    // write and 1 for a read.
    EXPECT_THAT(args(SentFrame{chip.last()}), ElementsAre(0, 1, 8, 0x34, 0x12));
    Reply id;
    id.size = 2;
    id.payload = {0x22, 0x01};
    chip.push(id);
    uint16_t value = 0;
    ASSERT_EQ(KYT_MDIORead(1, 2, &value), 1);
    EXPECT_EQ(value, 0x0122);
    EXPECT_EQ(SentFrame{chip.last()}.param(), 1);
}

TEST_F(Services, Drive402EnableAndDisableDifferOnlyInTheTag)
{
    KYT_Drv402SM_Enable(3, 1);
    const std::vector<uint8_t> enable = args(SentFrame{chip.last()});
    KYT_Drv402SM_Disable(3, 1);
    const std::vector<uint8_t> disable = args(SentFrame{chip.last()});
    // The tag is the word 0xA590 for enabling and 0xA500 for disabling, low byte first. The byte
    // after it is the slave number plus one, 3 + 1 = 4, so slave 255 wraps to 0 below.
    EXPECT_THAT(enable, ElementsAre(3, 0x90, 0xA5, 4, 1));
    EXPECT_THAT(disable, ElementsAre(3, 0x00, 0xA5, 4, 1));
    KYT_Drv402SM_Enable(255, 7);
    EXPECT_EQ(SentFrame{chip.last()}.data(2), 0);
}

TEST_F(Services, Drive402CheckComparesUnderTheMask)
{
    const struct {
        uint8_t state;
        int32_t result;
    } cases[] = {{0x27, 1}, {0x37, 1}, {0xA7, 1}, {0x07, 0}};
    for (const auto &c : cases) {
        // The first reply answers the request and the second brings the state in its ret byte.
        chip.push(Reply{});
        Reply state;
        state.ret = c.state;
        chip.push(state);
        startCapture();
        EXPECT_EQ(KYT_Drv402SM_StateCheck(2, 0x27), c.result) << int{c.state};
        const std::string out = captured();
        if (c.result == 0) {
            EXPECT_EQ(out, "(2) 0x7 0x27\r\n");
        }
    }
    // A request without a matching reply still reads and compares.
    kyt::testing::Reply lagging;
    lagging.idxLag = 1;
    // Each of these replies carries an index one behind, so the request uses them up without a
    // match. The next frame is the read, which finds 0x27, and the check still returns 1.
    chip.push(lagging, 1000);
    Reply reached;
    reached.ret = 0x27;
    chip.push(reached);
    EXPECT_EQ(KYT_Drv402SM_StateCheck(2, 0x27), 1);
}

TEST_F(Services, GpioPinMasks)
{
    ASSERT_EQ(KYT_GpioSetMode(3, 1, 2), 1);
    // The pin becomes a bit in a 16-bit mask sent low byte first: pin 3 gives 0x0008 and pin 10
    // gives 0x0400, seen as 0x00, 0x04.
    EXPECT_THAT(args(SentFrame{chip.last()}), ElementsAre(0, 0x08, 0, 1, 2));
    ASSERT_EQ(KYT_GpioSetMode(10, 5, 0), 1);
    // The second argument is reduced to zero or one, so 5 goes out as 1.
    EXPECT_THAT(args(SentFrame{chip.last()}), ElementsAre(0, 0, 0x04, 1, 0));
    ASSERT_EQ(KYT_GpioSetMode(17, 0, 0), 1);
    // Pins from 16 on use another param value and count from zero again: 17 - 16 = 1 gives the
    // mask 0x02.
    EXPECT_THAT(args(SentFrame{chip.last()}), ElementsAre(8, 0x02, 0, 0, 0));

    const uint8_t idxBefore = kyt::drv::CmdFrame::idx();
    const std::size_t sentBefore = chip.sent.size();
    EXPECT_EQ(KYT_GpioSetMode(20, 0, 0), -1);
    // A refused pin leaves the index alone here, in contrast to KYT_GpioIntClear just below, so
    // the index alone does not tell how many frames were sent.
    EXPECT_EQ(kyt::drv::CmdFrame::idx(), idxBefore);
    EXPECT_EQ(KYT_GpioIntClear(20), -1);
    EXPECT_EQ(kyt::drv::CmdFrame::idx(), static_cast<uint8_t>(idxBefore + 1)) << "the index moves before the check";
    EXPECT_EQ(chip.sent.size(), sentBefore);

    ASSERT_EQ(KYT_GpioIntClear(18), 1);
    // The two pin groups again have their own param values, and the upper group's mask moves to
    // data byte 2: pin 18 gives 1 << 2.
    EXPECT_EQ(SentFrame{chip.last()}.param(), 6);
    EXPECT_EQ(SentFrame{chip.last()}.data(2), 0x04);
    ASSERT_EQ(KYT_GpioIntClear(5), 1);
    EXPECT_EQ(SentFrame{chip.last()}.param(), 4);
    EXPECT_EQ(SentFrame{chip.last()}.data(0), 0x20);
    ASSERT_EQ(KYT_GpioSetDebounceClock(3, 0x1F), 1);
    EXPECT_EQ(SentFrame{chip.last()}.data(0), 0x1F);
}

TEST_F(Services, PeripheralReadsAndArgumentChecks)
{
    Reply ext;
    ext.size = 3;
    ext.payload = {0x01, 0x02, 0x0F};
    chip.push(ext);
    uint32_t value = 0;
    ASSERT_EQ(KYT_GpioExtGetValue(&value), 1);
    // Three bytes, low byte first, make a 24-bit value with a zero top byte.
    EXPECT_EQ(value, 0x0F0201u);

    const std::size_t before = chip.sent.size();
    EXPECT_EQ(KYT_AdcOpen(2), -1);
    EXPECT_EQ(KYT_EncOpen(4), -1);
    EXPECT_EQ(KYT_EncGetCount(nullptr), -1);
    // Bad arguments are turned down before a frame goes out.
    EXPECT_EQ(chip.sent.size(), before);

    ASSERT_EQ(KYT_AdcOpen(1), 1);
    EXPECT_EQ(SentFrame{chip.last()}.size(), 4);
    EXPECT_THAT(SentFrame{chip.last()}.payload(4), ElementsAre(0, 1, 0, 0));
    ASSERT_EQ(KYT_AdcConfigSampleModule(5), 1);
    // Three 32-bit words, with the argument 5 in the middle between two fixed values of 12.
    EXPECT_THAT(SentFrame{chip.last()}.payload(12), ElementsAre(12, 0, 0, 0, 5, 0, 0, 0, 12, 0, 0, 0));
}

TEST_F(Services, PeripheralsIgnoreErrorBitsAndCodeEcho)
{
    Reply odd;
    odd.errorStatus = 0xF9;
    odd.cmd = 0x77;
    chip.push(odd);
    // The error bits and the wrong command code do not matter to this call; the reply counts as an
    // answer because its index matches.
    EXPECT_EQ(KYT_DacSetData(100), 1);
    kyt::testing::Reply lagging;
    lagging.idxLag = 1;
    chip.fallback = lagging;
    EXPECT_EQ(KYT_DacStartConv(), 0);
    // One frame belongs to KYT_DacSetData above and 100 to the tries of KYT_DacStartConv. Running
    // out of tries gives 0 here, not a negative code.
    EXPECT_EQ(chip.sent.size(), 101u);
}

TEST_F(Services, RtaRuleLengthsWrapAtAByte)
{
    std::vector<uint8_t> rules(16 * 16, 0x5A);
    KYT_RtaSetRule(0, 2, rules.data());
    EXPECT_EQ(SentFrame{chip.last()}.size(), 32);
    KYT_RtaSetRule(0, 15, rules.data());
    // A rule takes 16 bytes and the total is kept in a byte: 15 rules give 240, while 16 give 256,
    // which wraps to 0. The rule count in data byte 1 still says 16.
    EXPECT_EQ(SentFrame{chip.last()}.size(), 240);
    KYT_RtaSetRule(0, 16, rules.data());
    EXPECT_EQ(SentFrame{chip.last()}.size(), 0);
    EXPECT_EQ(SentFrame{chip.last()}.data(1), 16);

    KYT_RtaSetBuf(1, 0, rules.data());
    EXPECT_EQ(SentFrame{chip.last()}.size(), 0);
    EXPECT_EQ(SentFrame{chip.last()}.data(1), 0);

    Reply buf;
    buf.size = 8;
    buf.ret = 0x33;
    buf.payload = {1, 2, 3, 4, 5, 6, 7, 8};
    chip.push(buf);
    std::array<uint8_t, 8> out{};
    uint8_t code = 0;
    ASSERT_EQ(KYT_RtaGetBuf(2, 4, out.data(), &code), 1);
    // Four bytes were asked for and the reply holds eight, so the rest of the array stays as it
    // was. The code comes from the reply's ret byte.
    EXPECT_THAT(out, ElementsAre(1, 2, 3, 4, 0, 0, 0, 0));
    EXPECT_EQ(code, 0x33);

    // A null output pointer is accepted and the call still succeeds.
    EXPECT_EQ(KYT_RtaGetRunFlag(nullptr), 1);
}

TEST_F(Services, BridgePinsNeedTheOpenPcieBridge)
{
    kyt::testing::CountingPcieLink closed; // replaces the scripted chip's PCIe side
    // Before UserSys_Init the setter answers 0 and the getter -1, so the two report the closed
    // bridge differently.
    EXPECT_EQ(AX9_SetResetPin(1), 0);
    int32_t level = 0;
    EXPECT_EQ(AX9_GetConfigPin(&level), -1);
    ASSERT_EQ(UserSys_Init(24000000), 1);
    EXPECT_EQ(AX9_SetResetPin(1), 1);
    EXPECT_EQ(AX9_SetConfigPin(1), 1);
    // Both pins share one output word. The second call keeps the bit set by the first, which
    // leaves 0x1 | 0x2 = 0x3.
    EXPECT_EQ(closed.data, 0x3u);
    EXPECT_EQ(AX9_GetConfigPin(&level), 1);
    EXPECT_EQ(level, 1);
    // Closed while the local link object still exists, as it is destroyed when the test body ends.
    UserSys_Close();
}

} // namespace
