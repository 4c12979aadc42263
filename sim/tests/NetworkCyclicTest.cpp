// Cyclic process data: drives moved through the FIFO exchange as the
// workbench runs it, the drive modes, and the FIFO rules.
#include "NetworkHost.hpp"

#include <gmock/gmock.h>

using namespace kyt::sim;
using namespace kyt::sim::testing;

namespace {

// Moves two simulated drives through the library's cyclic exchange and checks positions,
// statuswords and FIFO fill counts. The fixture keeps one output and one input image as shared
// state: drive() derives the next controlword from the last statusword received, and adv() or
// direct() sends it and refreshes the inputs. A reply answers the command before it, so the tests
// drop a first result or exchange once more before they check. rescanToOp() sets the layout that
// the drive offsets assume.
uint32_t getField(const uint8_t *image, unsigned byte, unsigned bytes)
{
    // Zeroed first, because a field shorter than 4 bytes leaves the upper bytes of v untouched.
    // The copy keeps the host's byte order, so on a little-endian host the bytes 37 02 read as
    // 0x0237.
    uint32_t v = 0;
    std::memcpy(&v, image + byte, bytes);
    return v;
}

void putField(uint8_t *image, unsigned byte, unsigned bytes, uint32_t value) { std::memcpy(image + byte, &value, bytes); }

// Byte offsets of one drive's objects under the built-in records.
struct DrivePlace {
    unsigned out, in;
    // Offsets follow the entry order of driveRecord(). The outputs take 4 + 4 + 2 + 2 + 1 + 1 = 14
    // bytes per drive and the inputs 16, which gives kDrive1 its start.
    static constexpr unsigned kTargetPosition = 0, kTargetVelocity = 4, kTargetTorque = 8, kControlword = 10,
                              kMode = 12;
    static constexpr unsigned kPosition = 0, kVelocity = 4, kTorque = 8, kStatusword = 10, kErrorCode = 12,
                              kModeDisplay = 14;
};
constexpr DrivePlace kDrive0{0, 0}, kDrive1{14, 16};

// The controlword that leads from a statusword towards operation enabled.
uint16_t towardsEnabled(uint16_t sw)
{
    // Fault: bit 7 of the controlword asks for the reset. Mask 0x4F leaves out bit 5, which
    // carries no meaning in this state or in switch on disabled.
    if ((sw & 0x4F) == 0x08)
        return 0x80;
    if ((sw & 0x4F) == 0x40)
        return 0x06;
    if ((sw & 0x6F) == 0x21)
        return 0x07;
    // Covers switched on (0x23) and holds operation enabled (0x27). An input image that is still
    // all zero lands here too.
    return 0x0F;
}

class Cyclic : public NetworkHost {
protected:
    // The workbench's ReScan with the built-in records, then OP.
    void rescanToOp()
    {
        start();
        ASSERT_EQ(KYT_EnableFIFO(0), 1);
        ASSERT_EQ(KYT_ClearFIFO(0), 1);
        for (uint8_t s = 0; s < 2; ++s)
            for (const bool outputs : {true, false}) {
                pdo_config_t rec = driveRecord(s, outputs);
                ASSERT_EQ(KYT_EcatSdoSetPdoConfig(&rec), 1);
            }
        ASSERT_EQ(KYT_EcatReconfig(), 1);
        // Read after the reconfiguration, as the size follows the new mapping; adv() and direct()
        // pass it as the image length.
        outSize = KYT_FifoRxPdoSizeGet();
        ASSERT_EQ(outSize, 34);
        ASSERT_EQ(KYT_SetTxFIFOCnt(16), 1);
        ASSERT_EQ(KYT_SetRxFIFOCnt(16), 1);
        ASSERT_EQ(KYT_InitFIFO(), 1);
        ASSERT_EQ(KYT_EnableFIFO(1), 1);
        ASSERT_EQ(KYT_StateCheck(KYT_ALL_SLAVES, KYT_AL_SAFEOP, 1000), 1);
        ASSERT_EQ(KYT_StateCheck(KYT_ALL_SLAVES, KYT_AL_OP, 1000), 1);
    }
    // Bit 0 of flags pushes count output images, bit 1 asks for count input images. The result
    // code describes the previous command; fill, crc, wkc and alive land in the fixture for the
    // test to read.
    int32_t adv(uint8_t flags = 3, uint8_t count = 1)
    {
        return KYT_EcatPdoFifoDataExchangeAdv(flags, count, out.data(), in.data(), outSize, &fill, &crc, &wkc,
                                              &alive);
    }
    int32_t direct()
    {
        // 6 done, 0 the reply answered another command
        uint16_t size = outSize;
        return KYT_EcatPdoDataExchange(0, out.data(), in.data(), &size);
    }
    void drive(const DrivePlace &d, int8_t mode)
    {
        // Touches mode and controlword alone, so targets written once stay in the image. One call
        // per exchange leads one transition further: from 0x40 the drive needs 0x06, 0x07 and
        // 0x0F.
        putField(out.data(), d.out + DrivePlace::kMode, 1, static_cast<uint8_t>(mode));
        putField(out.data(), d.out + DrivePlace::kControlword, 2,
                 towardsEnabled(static_cast<uint16_t>(getField(in.data(), d.in + DrivePlace::kStatusword, 2))));
    }
    uint16_t statusword(const DrivePlace &d) const
    {
        return static_cast<uint16_t>(getField(in.data(), d.in + DrivePlace::kStatusword, 2));
    }
    int32_t actual(const DrivePlace &d, unsigned field, unsigned bytes = 4) const
    {
        const uint32_t raw = getField(in.data(), d.in + field, bytes);
        // Two-byte fields need their own sign extension: 0xFFFF is -1 as int16_t but would be
        // 65535 from the zero-filled 32 bits.
        return bytes == 2 ? static_cast<int16_t>(raw) : static_cast<int32_t>(raw);
    }

    uint16_t outSize = 0;
    std::vector<uint8_t> out = std::vector<uint8_t>(SPI_DATA_SIZE_MAX);
    std::vector<uint8_t> in = std::vector<uint8_t>(SPI_DATA_SIZE_MAX);
    uint8_t fill = 0, crc = 0, wkc = 0, alive = 0;
};

TEST_F(Cyclic, DrivesReachTheirTargetsThroughTheFifoExchange)
{
    rescanToOp();
    putField(out.data(), kDrive0.out + DrivePlace::kTargetPosition, 4, 5000);
    putField(out.data(), kDrive1.out + DrivePlace::kTargetPosition, 4, static_cast<uint32_t>(-3000));
    std::vector<int32_t> results;
    for (int i = 0; i < 20; ++i) {
        drive(kDrive0, 8);
        drive(kDrive1, 8);
        results.push_back(adv());
    }
    EXPECT_EQ(results[0], 0) << "the first reply answers the command before";
    EXPECT_THAT(std::vector<int32_t>(results.begin() + 1, results.end()), ::testing::Each(7))
        << "inputs delivered and the push acknowledged";
    EXPECT_EQ(fill, 1) << "nothing waits but the image just pushed";
    EXPECT_EQ(alive, 1);
    EXPECT_EQ(wkc, 0);
    EXPECT_EQ(statusword(kDrive0) & 0x6F, 0x27);
    EXPECT_EQ(statusword(kDrive0) & 0x0400, 0x0400) << "target reached";
    EXPECT_EQ(actual(kDrive0, DrivePlace::kPosition), 5000);
    EXPECT_EQ(actual(kDrive1, DrivePlace::kPosition), -3000);
    EXPECT_EQ(sdoValue(0, 0x6064, 0), 5000u) << "the dictionary agrees";
}

TEST_F(Cyclic, DriveModesAndFaults)
{
    rescanToOp();
    // Eight cycles cover three transitions and the one-command lag of the reply. For a drive that
    // is already enabled it keeps sending 0x0F and just changes the mode.
    const auto enable = [&](int8_t mode) {
        for (int i = 0; i < 8; ++i) {
            drive(kDrive0, mode);
            const int32_t r = direct();
            if (i > 0) { // the first reply may answer another command
                ASSERT_EQ(r, 6);
            }
        }
        ASSERT_EQ(statusword(kDrive0) & 0x6F, 0x27);
    };

    // Cyclic synchronous position moves at most 0x6081 per cycle.
    ASSERT_EQ(sdoWrite(0, 0x6081, 0, 250, 4), 1);
    // kDrive0 starts at offset 0, so the bare DrivePlace offsets address it. 100000 lies far
    // beyond what a few cycles of 250 can cover, so the drive is still moving when its step is
    // measured.
    putField(out.data(), DrivePlace::kTargetPosition, 4, 100000);
    enable(8);
    const int32_t before = actual(kDrive0, DrivePlace::kPosition);
    direct();
    EXPECT_EQ(actual(kDrive0, DrivePlace::kPosition) - before, 250);
    EXPECT_EQ(actual(kDrive0, DrivePlace::kVelocity), 250);

    // Cyclic synchronous velocity integrates the target velocity.
    putField(out.data(), DrivePlace::kTargetVelocity, 4, static_cast<uint32_t>(-40));
    enable(9);
    const int32_t start = actual(kDrive0, DrivePlace::kPosition);
    for (int i = 0; i < 5; ++i)
        direct();
    EXPECT_EQ(actual(kDrive0, DrivePlace::kPosition) - start, -200);
    EXPECT_EQ(actual(kDrive0, DrivePlace::kVelocity), -40);
    EXPECT_EQ(getField(in.data(), DrivePlace::kModeDisplay, 1), 9u);

    // Cyclic synchronous torque shows the target torque.
    putField(out.data(), DrivePlace::kTargetTorque, 2, 321);
    enable(10);
    EXPECT_EQ(actual(kDrive0, DrivePlace::kTorque, 2), 321);

    // Quick stop ends in switch on disabled.
    putField(out.data(), DrivePlace::kControlword, 2, 0x02);
    // The controlword was written by hand, since drive() would answer 0x07 with 0x0F. The first
    // reply belongs to the earlier command, the second shows the stop and the third the disabled
    // state.
    direct();
    direct();
    EXPECT_EQ(statusword(kDrive0) & 0x6F, 0x07) << "quick stop active";
    direct();
    EXPECT_EQ(statusword(kDrive0) & 0x4F, 0x40);

    // A fault shows in the statusword and 0x603F until it is reset.
    ASSERT_TRUE(net.injectDriveFault(0, 0x7500));
    EXPECT_FALSE(net.injectDriveFault(2, 0x7500)) << "no drive";
    direct();
    direct();
    EXPECT_EQ(statusword(kDrive0) & 0x4F, 0x08);
    EXPECT_EQ(getField(in.data(), DrivePlace::kErrorCode, 2), 0x7500u);
    // CiA 402 resets a fault on the rising edge of bit 7; the 0x02 sent until now provided the low
    // level.
    putField(out.data(), DrivePlace::kControlword, 2, 0x80);
    direct();
    direct();
    EXPECT_EQ(statusword(kDrive0) & 0x4F, 0x40);
    EXPECT_EQ(getField(in.data(), DrivePlace::kErrorCode, 2), 0u);

    // Leaving OP disables the drive.
    enable(8);
    ASSERT_EQ(KYT_EcatStateSet(0, KYT_AL_SAFEOP), 1);
    // Read by SDO, because no exchange follows the state change and the input image still holds
    // the old statusword.
    EXPECT_EQ(sdoValue(0, 0x6041, 0) & 0x4F, 0x40u);
}

TEST_F(Cyclic, ProfilePositionTakesSetPointsOnTheHandshake)
{
    rescanToOp();
    putField(out.data(), DrivePlace::kTargetPosition, 4, 1500);
    for (int i = 0; i < 8; ++i) {
        drive(kDrive0, 1);
        direct();
    }
    ASSERT_EQ(statusword(kDrive0) & 0x6F, 0x27);
    direct();
    EXPECT_EQ(actual(kDrive0, DrivePlace::kPosition), 0) << "no set-point yet";
    putField(out.data(), DrivePlace::kControlword, 2, 0x1F); // new set-point
    direct();
    direct();
    EXPECT_EQ(statusword(kDrive0) & 0x1000, 0x1000) << "set-point acknowledged";
    EXPECT_EQ(actual(kDrive0, DrivePlace::kPosition), 1000) << "one step of 0x6081 (1000)";
    putField(out.data(), DrivePlace::kControlword, 2, 0x0F);
    // The remaining 500 is less than a step, so 1000 + 500 ends on the target. Mask 0x1400 looks
    // at bit 12, which must be clear again, and bit 10, which must be set.
    direct();
    direct();
    EXPECT_EQ(statusword(kDrive0) & 0x1400, 0x0400) << "reached, acknowledge withdrawn";
    EXPECT_EQ(actual(kDrive0, DrivePlace::kPosition), 1500);
}

TEST_F(Cyclic, FifoImagesWaitTheirCycle)
{
    startInState(KYT_AL_OP);
    outSize = KYT_FifoRxPdoSizeGet();
    EXPECT_EQ(KYT_SetRxFIFOCnt(0), -1);
    EXPECT_EQ(KYT_SetRxFIFOCnt(VirtualNetwork::kMaxFifoDepth + 1), -1);
    ASSERT_EQ(KYT_SetRxFIFOCnt(16), 1);
    uint8_t depth = 0;
    ASSERT_EQ(KYT_GetRxFIFOCnt(&depth), 1);
    EXPECT_EQ(depth, 16);
    adv();
    EXPECT_EQ(adv(), 0) << "FIFOs not started";
    ASSERT_EQ(KYT_InitFIFO(), 1);
    EXPECT_TRUE(net.fifo().running);

    // Three images pushed per exchange, one taken per cycle, inputs left waiting.
    const uint64_t cycles = net.cycles();
    // Seven exchanges push 21 images and their seven cycles take 7, leaving 14; each cycle also
    // adds one input image. The reply lags one frame, hence 18 - 6 = 12 in fill.
    for (int i = 0; i < 7; ++i)
        adv(1, 3);
    EXPECT_EQ(net.cycles() - cycles, 7u);
    EXPECT_EQ(net.fifo().outputsWaiting, 14);
    EXPECT_EQ(net.fifo().inputsWaiting, 7);
    EXPECT_EQ(fill, 12 + 3) << "the fill count of the frame before plus the images just pushed";
    EXPECT_EQ(KYT_EcatPdoFifoIsFull(16), 0) << "the last reply still showed 12";
    // 14 waiting plus 3 would be 17, over the depth of 16. This exchange and the next still run a
    // cycle each, which brings 14 down to the 12 checked below.
    adv(1, 3); // does not fit: refused
    EXPECT_EQ(KYT_EcatPdoFifoIsFull(16), 1);
    EXPECT_EQ(adv(2, 3), 4) << "the refused push: no inputs asked, no acknowledge";
    uint8_t errors = 0;
    KYT_GetRetErrStatus(&errors);
    EXPECT_EQ(errors & KYT_ERR_FIFO, KYT_ERR_FIFO);
    EXPECT_EQ(net.fifo().outputsWaiting, 12);
    EXPECT_EQ(adv(2, 3), 7) << "three input images delivered; nothing pushed, nothing to acknowledge";
    EXPECT_EQ(KYT_EcatPdoFifoDataExchange(14, out.data(), in.data(), outSize, nullptr, nullptr, nullptr), -2)
        << "12 waiting is full for a depth of 14: nothing sent";

    ASSERT_EQ(KYT_ClearFIFO(1), 1);
    EXPECT_EQ(net.fifo().outputsWaiting, 0);
    EXPECT_GT(net.fifo().inputsWaiting, 0);
    EXPECT_EQ(KYT_ClearFIFO(3), -1);
    ASSERT_EQ(KYT_ClearFIFO(0), 1);
    EXPECT_EQ(net.fifo().inputsWaiting, 0);
    ASSERT_EQ(KYT_EnableFIFO(0), 1);
    adv();
    EXPECT_EQ(adv(), 0);
}

} // namespace
