#include "kyt/common/Crc32.hpp"
#include "FrameTest.hpp"
#include "FrameView.hpp"

#include <gmock/gmock.h>

#include <algorithm>
#include <array>
#include <string>
#include <vector>

using kyt::testing::CheckWord;
using kyt::testing::FrameTest;
using kyt::testing::Reply;
using kyt::testing::SentFrame;
using ::testing::HasSubstr;

namespace {

class Startup : public FrameTest {
protected:
    // The version travels in the reply's return byte. The 20 payload bytes are a 4-byte word, low
    // byte first (04 03 02 01 reads as 0x01020304), and a 16-byte id running from 0xA0 to 0xAF.
    static Reply firmware(uint8_t version)
    {
        Reply r;
        r.ret = version;
        r.size = 20;
        r.payload = {0x04, 0x03, 0x02, 0x01};
        for (uint8_t i = 0; i < 16; ++i)
            r.payload.push_back(static_cast<uint8_t>(0xA0 + i));
        return r;
    }
};

TEST_F(Startup, UsbStartWithoutSizeOrCrcBeginsWithTheFirmwareRequest)
{
    ZQ_SetDevType(ZQ_DEV_USB);
    chip.push(firmware(0x21));
    uint16_t size = 992;
    EXPECT_EQ(KYT_InitLibrary(nullptr, 0), 0x21);
    EXPECT_EQ(SentFrame{chip.sent.front()}.cmd(), KYT_CMD_FW_VERSION);
    EXPECT_EQ(SentFrame{chip.sent.front()}.ctrl(), 0xF8) << "u8Ctrl 0 plus the exchange's bits 3-7";
    chip.push(firmware(0x21));
    EXPECT_EQ(KYT_InitLibrary(&size, 0), 0x21) << "USB negotiates no size";
    // chip.sent holds the frames of both starts, so this covers the call with a size pointer as
    // well as the one without.
    for (const auto &frame : chip.sent)
        EXPECT_NE(frame[12], KYT_CMD_SPI_SIZE_SET);
}

TEST_F(Startup, ChipErrorBitsOnTheFirmwareReplyDoNotStopTheStart)
{
    Reply r = firmware(0x30);
    // The link bit has to stay set beside the command error, because a reply without it makes the
    // start return 0xFF, as the missing-link test shows.
    r.errorStatus = KYT_ERR_LINK | KYT_ERR_CMD;
    chip.push(r);
    startCapture();
    EXPECT_EQ(KYT_InitLibrary(nullptr, 0), 0x30);
    // Ends the first capture; GoogleTest allows just one stdout capture at a time.
    captured();

    Reply lost;
    lost.check = CheckWord::corrupt;
    // The bad check word goes into the fallback so that retries meet it too. A single pushed reply
    // would be followed by a good echo.
    chip.fallback = lost;
    startCapture();
    EXPECT_EQ(KYT_InitLibrary(nullptr, 0), 0);
    EXPECT_THAT(captured(), HasSubstr("KYT_GetFirmwareVer failed\r\n"));
}

TEST_F(Startup, MissingLinkGives0xFFAndTheLibraryStaysUsable)
{
    Reply noLink;
    noLink.errorStatus = 0;
    chip.fallback = noLink;
    startCapture();
    EXPECT_EQ(KYT_InitLibrary(nullptr, 0), 0xFF);
    EXPECT_THAT(captured(), HasSubstr("Please check ethernet cable\n"));

    // A queued reply wins over the fallback, and this one carries the default link bit again.
    chip.push(firmware(0x42));
    uint8_t version = 0;
    uint32_t word = 0;
    std::array<uint8_t, 16> id{};
    EXPECT_EQ(KYT_GetFirmwareVer(&version, &word, id.data()), 1);
    EXPECT_EQ(version, 0x42);
    EXPECT_EQ(word, 0x01020304u);
    EXPECT_EQ(id[15], 0xAF);
}

TEST_F(Startup, WireOffFailsAndBusyChipIsAwaited)
{
    Reply noWire;
    noWire.status = 0;
    // The order matters: firmware request, link poll, then the status poll that finds the wire bit
    // missing.
    chip.push(firmware(1));
    chip.push(Reply{}); // link poll
    chip.push(noWire);
    startCapture();
    EXPECT_EQ(KYT_InitLibrary(nullptr, 0), 0);
    EXPECT_THAT(captured(), HasSubstr("Check wire\n"));

    Reply busy;
    busy.status = KYT_STS_WIRE | KYT_STS_BUSY;
    Reply up;
    up.status = KYT_STS_WIRE | KYT_STS_NET_UP;
    // Without these clears, the sleeps and frames of the first start would count towards the
    // checks below.
    chip.script.clear();
    chip.sent.clear();
    clock.sleptMs.clear();
    chip.push(firmware(7));
    chip.push(Reply{});
    // Each busy answer costs one 10 ms sleep, hence three entries of 10 in sleptMs.
    chip.push(busy, 3);
    chip.push(up);
    EXPECT_EQ(KYT_InitLibrary(nullptr, 0), 7);
    EXPECT_EQ(clock.sleptMs, std::vector<uint32_t>(3, 10u));
    // Net up: INIT is requested for all slaves.
    const auto last = std::find_if(chip.sent.begin(), chip.sent.end(),
                                   [](const auto &f) { return f[12] == KYT_CMD_STATE_SET; });
    // Must be an ASSERT, since the lines below dereference the iterator.
    ASSERT_NE(last, chip.sent.end());
    EXPECT_EQ(SentFrame{*last}.param(), 0xFF);
    EXPECT_EQ(SentFrame{*last}.data(0), 1);
}

TEST_F(Startup, ChipBusyForTenSecondsFailsWithTheFieldReport)
{
    Reply busy;
    busy.status = KYT_STS_WIRE | KYT_STS_BUSY;
    busy.crcErrCnt = 5;
    chip.push(firmware(7));
    // The busy reply keeps the default link bit, so the link poll passes and the start gets stuck
    // in the wait for the chip.
    chip.fallback = busy;
    startCapture();
    EXPECT_EQ(KYT_InitLibrary(nullptr, 0), 0);
    EXPECT_THAT(captured(), HasSubstr("\r\nWait ASYNC done timeout\r\nu8CrcErrCnt 0x5\nu8Status 0x88\n"
                                      "u8ErrorStatus 0x1\n"));
}

TEST_F(Startup, CrcSwitchResendsTheSameFrameUntilTheChipReportsType3)
{
    ZQ_SetDevType(ZQ_DEV_USB);
    // The chip compares this with the frames already stored, so frames 0 and 1 are answered with
    // the plain check word and frame 2 is the first answered with CRC-32.
    chip.crc32FromFrame = 2; // the chip turns CRC-32 on after the second frame
    chip.push(Reply{}, 3);
    chip.push(firmware(5));
    startCapture();
    EXPECT_EQ(KYT_InitLibrary(nullptr, SPI_CRC_TYPE_CRC32), 5);
    const std::string out = captured();
    EXPECT_THAT(out, HasSubstr("KYT_SetCrcType Begin\nCRC error 0x12345678 != 0x"));
    EXPECT_THAT(out, HasSubstr("KYT_SetCrcType CrcType : 0x0\nKYT_SetCrcType CrcType : 0x3\nKYT_SetCrcType End\n"));
    ASSERT_GE(chip.sent.size(), 4u);
    for (int i = 0; i < 3; ++i) {
        EXPECT_EQ(SentFrame{chip.sent[static_cast<std::size_t>(i)]}.cmd(), KYT_CMD_CRC_TYPE);
        EXPECT_EQ(chip.sent[static_cast<std::size_t>(i)][11], chip.sent[0][11]) << "same index";
    }
    // The check word sits 8 bytes before the end of the 1024-byte frame. The first frame still
    // goes out without a CRC; the resend carries one over bytes 0 to 1015.
    EXPECT_EQ(kyt::drv::loadLe32(&chip.sent[0][1016]), SPI_CRC_NONE);
    EXPECT_EQ(kyt::drv::loadLe32(&chip.sent[1][1016]), kyt::crc32(chip.sent[1].data(), 1016));
    EXPECT_EQ(kyt::drv::g_u8CrcType, SPI_CRC_TYPE_CRC32);
}

TEST_F(Startup, CrcSwitchThatNeverTakesFailsTheStart)
{
    Reply bad;
    bad.check = CheckWord::corrupt;
    chip.fallback = bad;
    startCapture();
    EXPECT_EQ(KYT_InitLibrary(nullptr, SPI_CRC_TYPE_CRC32), 0);
    EXPECT_THAT(captured(), HasSubstr("KYT_SetCrcType failed\r\n"));
    // The switch frame and nine attempts; the tenth hits the bad-frame limit.
    EXPECT_EQ(chip.sent.size(), 10u);
}

TEST_F(Startup, FirmwareVersionWithAShortReplyClearsOnlyTheWord)
{
    Reply r;
    r.ret = 9;
    // Two bytes cannot fill the 4-byte word. The prefilled 0xFFFF and 0x77 tell an output that was
    // cleared from one that was left alone.
    r.size = 2;
    chip.push(r);
    uint8_t version = 0;
    uint32_t word = 0xFFFF;
    std::array<uint8_t, 16> id{};
    id.fill(0x77);
    EXPECT_EQ(KYT_GetFirmwareVer(&version, &word, id.data()), 1);
    EXPECT_EQ(version, 9);
    EXPECT_EQ(word, 0u);
    EXPECT_EQ(id[0], 0x77);
}

TEST_F(Startup, SlaveAliveNeedsBothStatusBits)
{
    const struct {
        uint8_t status;
        // Alive takes both 0x10 and 0x40; 0x58 shows that an extra bit does no harm.
        int32_t alive;
    } cases[] = {{0x50, 1}, {0x10, 0}, {0x40, 0}, {0x58, 1}};
    for (const auto &c : cases) {
        Reply r;
        r.status = c.status;
        chip.push(r);
        startCapture();
        EXPECT_EQ(KYT_IsSlaveAlive(0, nullptr, nullptr, nullptr), c.alive) << int{c.status};
        const std::string out = captured();
        if (c.alive == 0) {
            EXPECT_THAT(out, HasSubstr("u8KytStatus 0x"));
        }
    }
}

TEST_F(Startup, HardwareResetDrivesTheBridgePinsAndReadsLine0)
{
    // ScriptedChip answers GPIO calls with -1, so this link records the writes instead. It also
    // remembers the data word, so that a later read returns what was last written.
    struct Pins final : kyt::platform::PcieLink {
        std::vector<std::pair<char, uint32_t>> writes;
        uint32_t data = 0;
        int32_t open(uint32_t) override { return 1; }
        void close() override {}
        int32_t exchange(const uint8_t *, uint8_t *, uint32_t) override { return 1; }
        int32_t gpioGet(kyt::platform::GpioWord, uint32_t &v) override
        {
            v = data;
            return 1;
        }
        int32_t gpioSet(kyt::platform::GpioWord w, uint32_t v) override
        {
            writes.emplace_back(w == kyt::platform::GpioWord::data ? 'D' : 'R', v);
            if (w == kyt::platform::GpioWord::data)
                data = v;
            return 1;
        }
    } pins;
    auto *previous = kyt::platform::installPcieLink(&pins);
    EXPECT_EQ(KYT_HwReset(), 1);
    // Restored before pins goes out of scope. The scripted chip is then back in place, and its -1
    // gives the closed-bridge result checked last.
    kyt::platform::installPcieLink(previous);
    // A set direction bit means input. 0xFFFFFC makes pins 0 and 1 outputs, data 1 then 3 pulses
    // pin 1 low, and 0xFFFFFD turns pin 0 back into an input for reading.
    const std::vector<std::pair<char, uint32_t>> expected{
        {'D', 3}, {'R', 0xFFFFFC}, {'D', 1}, {'D', 3}, {'R', 0xFFFFFD}};
    EXPECT_EQ(pins.writes, expected);
    EXPECT_EQ(clock.sleptMs, (std::vector<uint32_t>{100, 100, 100, 500, 500}));
    EXPECT_EQ(KYT_HwReset(), -1) << "closed bridge";
}

TEST_F(Startup, ResetIsWrittenWithoutReadingOnUsb)
{
    ZQ_SetDevType(ZQ_DEV_USB);
    EXPECT_EQ(KYT_Reset(), 1);
    EXPECT_EQ(SentFrame{chip.last()}.cmd(), KYT_CMD_RESET);
    ZQ_SetDevType(ZQ_DEV_PCIE);
    EXPECT_EQ(KYT_Reset(), 1);
    // USB and PCIe frames land in the same list, so two entries mean one frame per reset.
    EXPECT_EQ(chip.sent.size(), 2u);
}

TEST_F(Startup, LogTimeTakesAtMostFourBytes)
{
    Reply r;
    r.size = 8;
    // 10 27 00 00, low byte first, is 0x2710 = 10000. The FF bytes would show up if more than four
    // were used.
    r.payload = {0x10, 0x27, 0, 0, 0xFF, 0xFF, 0xFF, 0xFF};
    chip.push(r);
    startCapture();
    EXPECT_EQ(KYT_GetLogTime(1, 2, 3), 10000u);
    EXPECT_EQ(captured(), "nret = 1, Len = 4, Data = 10000\r\n");
    const SentFrame f{chip.last()};
    EXPECT_EQ(f.param(), 1);
    EXPECT_EQ(f.data(0), 2);
    EXPECT_EQ(f.data(1), 3);
}

TEST_F(Startup, MessagesReachAnInstalledHandlerInsteadOfStandardOutput)
{
    std::vector<std::string> messages;
    const auto collect = [](const char *pszText, void *pUser) {
        static_cast<std::vector<std::string> *>(pUser)->emplace_back(pszText);
    };
    ASSERT_EQ(KYT_SetMessageHandler(collect, &messages), 1);
    Reply r;
    r.size = 4;
    r.payload = {0x10, 0x27, 0, 0};
    chip.push(r);
    startCapture();
    EXPECT_EQ(KYT_GetLogTime(1, 2, 3), 10000u);
    EXPECT_EQ(captured(), "");
    EXPECT_EQ(messages, std::vector<std::string>{"nret = 1, Len = 4, Data = 10000\r\n"});

    // Without a handler the messages go to standard output again.
    ASSERT_EQ(KYT_SetMessageHandler(nullptr, &messages), 1);
    chip.push(r);
    startCapture();
    KYT_GetLogTime(1, 2, 3);
    EXPECT_EQ(captured(), "nret = 1, Len = 4, Data = 10000\r\n");
    EXPECT_EQ(messages.size(), 1u);
}

} // namespace
