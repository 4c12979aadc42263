// Distributed clocks of the virtual network, read as a master reads them:
// the ESC registers by datagram and the chip's DC-stable status, on a
// network clock the test moves itself.
#include "NetworkHost.hpp"
#include "kyt/sim/EniNetwork.hpp"

#include <gmock/gmock.h>

#include <cmath>
#include <cstdlib>

using namespace kyt::sim;
using namespace kyt::sim::testing;

namespace {

// EtherCAT command numbers: a read from one slave by position, a write to one slave by position,
// and a write to all slaves.
constexpr uint16_t kAprd = 1, kApwr = 2, kBwr = 8;
constexpr uint64_t kMs = 1000000;

// Puts the network on a clock of its own, so that offsets, drifts and the settling loop move on
// when wait() is called and not with real time. The helpers read the ESC registers through the
// master library.
class Dc : public NetworkHost {
protected:
    explicit Dc(NetworkDescription d = builtInNetwork()) : NetworkHost(std::move(d)) {}

    void SetUp() override
    {
        NetworkHost::SetUp();
        // The clock reads nowNs at each call through the captured fixture, so a later wait() takes
        // effect at once. The fixture must outlive any use of it.
        net.setClock([this] { return nowNs; });
    }
    void wait(uint64_t ms) { nowNs += ms * kMs; }

    std::vector<uint8_t> datagram(uint16_t command, uint16_t address, uint16_t offset, uint16_t length,
                                  std::vector<uint8_t> data = {})
    {
        // Fills up with zeros to the full length, so a read needs no data and a write without data
        // sends zeros.
        data.resize(length);
        EXPECT_EQ(KYT_EcatDatagramReq(command, address, offset, 0, length, 0, data.data()), 1);
        std::vector<uint8_t> out(SPI_DATA_SIZE_MAX);
        // The answer belongs to the request just made, so the two calls must stay paired. It is
        // fetched into a buffer of the largest size and then cut to the length asked for.
        EXPECT_EQ(KYT_EcatDatagramGet(out.data()), 1);
        out.resize(length);
        return out;
    }
    uint64_t reg(uint16_t slave, uint16_t address, uint16_t length)
    {
        const std::vector<uint8_t> b = datagram(kAprd, slave, address, length);
        uint64_t v = 0;
        // Registers are little-endian, so the bytes are joined from the last to the first: 0x50,
        // 0xC3 gives 0xC350.
        for (std::size_t i = b.size(); i-- > 0;)
            v = v << 8 | b[i];
        return v;
    }
    // 0x092C as a signed number.
    int64_t difference(uint16_t slave)
    {
        // The register holds a sign bit and a magnitude, not two's complement: 0x8000C350 is
        // -50000. A plain cast to a signed type would give a wrong number.
        const auto raw = static_cast<uint32_t>(reg(slave, 0x092C, 4));
        const int64_t magnitude = raw & 0x7FFFFFFF;
        return (raw & 0x80000000u) ? -magnitude : magnitude;
    }
    std::string control(const std::string &line) { return net.control(line); }

    uint64_t nowNs = 5 * kMs;
};

TEST_F(Dc, DifferencesSettleBelowTheThresholdThenTheChipSaysStable)
{
    start(0x0300);
    // Of the two bits masked, 0x04 tells that there is a DC unit and 0x08 that its clock has 64
    // bits.
    EXPECT_EQ(reg(0, 0x0008, 1) & 0x0C, 0x0Cu) << "drive: DC, 64 bits";
    EXPECT_EQ(reg(2, 0x0008, 1) & 0x0C, 0x04u) << "DIO module: DC, 32 bits";
    EXPECT_EQ(reg(3, 0x0008, 1) & 0x0C, 0x00u) << "plain I/O: no DC";
    EXPECT_TRUE(net.dc(0).reference);
    EXPECT_EQ(reg(0, 0x0928, 4), 0u) << "the reference clock has no delay";
    // Read before any wait(), while the clocks still have their first offsets.
    const int64_t first = difference(1);
    EXPECT_GT(std::abs(first), 500) << "the offsets leave a few microseconds";
    EXPECT_EQ(KYT_CheckDCStable(), 0);
    EXPECT_GT(reg(1, 0x0928, 4), 0u) << "propagation delay written";
    EXPECT_GT(reg(2, 0x0928, 4), reg(1, 0x0928, 4)) << "further from the reference, longer delay";
    EXPECT_EQ(reg(1, 0x0981, 1), 0x03u) << "cyclic unit and SYNC0 on";
    EXPECT_EQ(reg(1, 0x09A0, 4), kCycleNs);

    wait(1500);
    for (const uint16_t s : {uint16_t{1}, uint16_t{2}})
        EXPECT_LT(std::abs(difference(s)), 100) << "slave " << s;
    EXPECT_EQ(KYT_CheckDCStable(), 1);
    wait(60000);
    for (const uint16_t s : {uint16_t{1}, uint16_t{2}})
        EXPECT_LT(std::abs(difference(s)), 20) << "a minute later: a few ns of noise, slave " << s;
    EXPECT_EQ(KYT_CheckDCStable(), 1);
    // By now over 61 seconds have passed, more than the 4.29 seconds of nanoseconds that 32 bits
    // can hold, so a 64-bit clock must show something in its upper half.
    EXPECT_EQ(reg(2, 0x0914, 4), 0u) << "a 32-bit clock has no upper half";
    EXPECT_NE(reg(1, 0x0914, 4), 0u);
}

TEST_F(Dc, WithoutDcNothingSettlesAndNoSync0)
{
    start(0);
    // Twice the time that is enough to settle with DC on, so the 0 below does not just mean too
    // early.
    wait(3000);
    EXPECT_EQ(KYT_CheckDCStable(), 0);
    EXPECT_EQ(reg(1, 0x0981, 1), 0u);
    EXPECT_EQ(reg(1, 0x092C, 4), 0u) << "no time control without the chip's DC";
    ASSERT_EQ(KYT_StateCheck(KYT_ALL_SLAVES, KYT_AL_PREOP, 1000), 1);
    ASSERT_EQ(KYT_StateCheck(KYT_ALL_SLAVES, KYT_AL_SAFEOP, 1000), 1);
    EXPECT_EQ(KYT_StateCheck(KYT_ALL_SLAVES, KYT_AL_OP, 1000), 1) << "free run needs no SYNC0";
}

TEST_F(Dc, AWriteTo0x0900LatchesEachPortsReceiveTime)
{
    start(0x0300);
    // The write itself is the trigger, whatever its data. Sent to all slaves, it latches the same
    // frame everywhere, which makes the times comparable.
    datagram(kBwr, 0, 0x0900, 4);
    const uint64_t a0 = reg(0, 0x0900, 4), b0 = reg(0, 0x0904, 4);
    const uint64_t a1 = reg(1, 0x0900, 4), b1 = reg(1, 0x0904, 4);
    EXPECT_GT(b0, a0) << "the frame comes back through port B after the slaves behind it";
    EXPECT_GT(b1, a1);
    // The stretch behind slave 1 is part of the stretch behind slave 0, so its round trip must be
    // the shorter one.
    EXPECT_GT(b0 - a0, b1 - a1) << "the loop behind slave 0 holds slave 1's";
    EXPECT_EQ(reg(3, 0x0900, 4), 0u) << "no DC unit, no latch";
    const uint64_t pu = reg(1, 0x0918, 8);
    EXPECT_EQ(pu & 0xFFFFFFFF, (a1 + (pu - a1) % 0x100000000ull) & 0xFFFFFFFF);
    // The port times have 32 bits and this one has 64, so the difference is cut to 32 bits. That
    // also holds when the low half wraps between the two.
    EXPECT_GT((pu - a1) & 0xFFFFFFFF, 0u) << "the processing unit sees the frame after port A";

    wait(10);
    datagram(kApwr, 1, 0x0900, 4);
    EXPECT_GT(reg(1, 0x0900, 4), a1) << "latched again, later";
    EXPECT_EQ(reg(0, 0x0900, 4), a0) << "a write to slave 1 alone leaves slave 0's";
}

TEST_F(Dc, TheDifferenceCarriesItsSignInBit31)
{
    start(0x0300);
    // Settles first, so that the reading after the jump is the jump itself and not the start
    // offset.
    wait(2000);
    ASSERT_EQ(control("dcjump 1 -50000"), "");
    // Long enough for a new reading, yet too short for the loop to take back more than the 1000 ns
    // allowed below.
    wait(1);
    const auto behind = static_cast<uint32_t>(reg(1, 0x092C, 4));
    EXPECT_NE(behind & 0x80000000u, 0u) << "the local copy is behind the reference";
    EXPECT_NEAR(static_cast<double>(behind & 0x7FFFFFFF), 50000, 1000);
    // The first jump has to be worked off before the next, or its rest would be taken from the
    // 70000.
    wait(5000);
    ASSERT_EQ(control("dcjump 1 70000"), "");
    wait(1);
    const auto ahead = static_cast<uint32_t>(reg(1, 0x092C, 4));
    EXPECT_EQ(ahead & 0x80000000u, 0u);
    EXPECT_NEAR(static_cast<double>(ahead), 70000, 1000);
}

// Each fault as a user rehearses it, and what the network shows for it.
TEST_F(Dc, FaultsShowAsTheyWouldOnALine)
{
    startInState(KYT_AL_PREOP);
    // Starts again to switch DC on with activation 0x0300.
    ASSERT_EQ(KYT_EcatInit(0x0300, kCycleNs, 1), 1);
    wait(2000);
    ASSERT_EQ(KYT_CheckDCStable(), 1);

    // A jump: seen, then settled again.
    ASSERT_EQ(control("dcjump 2 20000"), "");
    wait(5);
    EXPECT_EQ(KYT_CheckDCStable(), 0);
    EXPECT_GT(std::abs(difference(2)), 10000);
    wait(3000);
    EXPECT_EQ(KYT_CheckDCStable(), 1) << "the loop pulls it back";

    // A drift the loop follows, and one beyond its range.
    ASSERT_EQ(control("drift 1 200"), "");
    wait(3000);
    EXPECT_EQ(KYT_CheckDCStable(), 1);
    ASSERT_EQ(control("drift 1 900"), "");
    // Without the loop, 900 ppm over 3 seconds would add up to 2,700,000 ns. The loop takes off a
    // part, so the limit below is set far lower.
    wait(3000);
    EXPECT_EQ(KYT_CheckDCStable(), 0);
    const int64_t later = difference(1);
    EXPECT_GT(std::abs(later), 100000) << "it runs away";
    // Unlike the difference at 0x092C, this one is a 16-bit two's complement number, so a cast
    // gives the sign. The end of the range is 4096 - 127 = 3969 either way.
    const auto speedDiff = static_cast<int16_t>(reg(1, 0x0932, 2));
    EXPECT_EQ(std::abs(speedDiff), 0x1000 - 0x7F) << "the loop at the end of its range";
    EXPECT_LT(std::abs(difference(2)), 100) << "the others stay in step";
    ASSERT_EQ(control("drift 1 0"), "");
    // More time than after the jump, since a far larger difference has built up.
    wait(8000);
    EXPECT_EQ(KYT_CheckDCStable(), 1);

    // Slave 3 has no DC unit and is refused for that; the next command fails on its number and is
    // answered with the usage.
    EXPECT_THAT(control("drift 3 50"), ::testing::HasSubstr("no distributed clock"));
    EXPECT_THAT(control("drift 1 many"), ::testing::HasSubstr("drift SLAVE PPM"));
}

TEST_F(Dc, Sync0OffKeepsASlaveOutOfOpAndDropsOneInOp)
{
    start(0x0300);
    ASSERT_EQ(KYT_StateCheck(KYT_ALL_SLAVES, KYT_AL_PREOP, 1000), 1);
    ASSERT_EQ(KYT_StateCheck(KYT_ALL_SLAVES, KYT_AL_SAFEOP, 1000), 1);
    ASSERT_EQ(control("sync0 1 off"), "");
    EXPECT_EQ(reg(1, 0x0981, 1) & 0x02, 0u);
    EXPECT_EQ(reg(1, 0x098E, 1) & 0x01, 0u);
    // Without SYNC0 the slave stays in SAFEOP with the error flag and code 0x0030.
    EXPECT_EQ(KYT_EcatStateSet(1, KYT_AL_OP), -1);
    EXPECT_EQ(stateOf(1), KYT_AL_SAFEOP | 0x10);
    EXPECT_EQ(net.alStatusCode(1), 0x0030);

    ASSERT_EQ(control("sync0 1 on"), "");
    // SYNC0 must be back and the flag acknowledged before OP is asked for again.
    ASSERT_EQ(KYT_EcatStateSet(1, KYT_AL_SAFEOP | 0x10), 1);
    ASSERT_EQ(KYT_EcatStateSet(KYT_ALL_SLAVES, KYT_AL_OP), 1);
    ASSERT_EQ(control("sync0 0 off"), "");
    // The loss is noticed as the clock moves on. A slave already in OP falls back with 0x002D, not
    // with the 0x0030 of a refused request.
    wait(2);
    EXPECT_EQ(stateOf(0), KYT_AL_SAFEOP | 0x10) << "the reference clock's own SYNC0 too";
    EXPECT_EQ(net.alStatusCode(0), 0x002D);
    EXPECT_EQ(stateOf(1), KYT_AL_OP);

    // A clock that runs away loses the sync altogether.
    ASSERT_EQ(control("drift 1 5000"), "");
    wait(1000);
    EXPECT_EQ(stateOf(1), KYT_AL_SAFEOP | 0x10);
    EXPECT_EQ(net.alStatusCode(1), 0x002C);
}

TEST_F(Dc, ACycleTheSlaveDoesNotSupportIsRefusedAtOp)
{
    // The start and the way to SAFEOP accept the short cycle; it is checked at the request for OP.
    ASSERT_EQ(KYT_EcatInit(0x0300, 50000, 1), 1); // 50 us
    ASSERT_EQ(KYT_StateCheck(KYT_ALL_SLAVES, KYT_AL_PREOP, 1000), 1);
    ASSERT_EQ(KYT_StateCheck(KYT_ALL_SLAVES, KYT_AL_SAFEOP, 1000), 1);
    EXPECT_EQ(KYT_EcatStateSet(0, KYT_AL_OP), -1);
    EXPECT_EQ(net.alStatusCode(0), 0x0030);
    EXPECT_EQ(KYT_EcatSetDCSync(0, 0x0300, 1000000), 1) << "the cycle the chip gives it now";
    EXPECT_EQ(KYT_EcatStateSet(0, KYT_AL_SAFEOP | 0x10), 1);
    EXPECT_EQ(KYT_EcatStateSet(0, KYT_AL_OP), 1);
    // With activation 0 the slave no longer depends on SYNC0, so the cycle it does not support no
    // longer matters.
    EXPECT_EQ(KYT_EcatSetDCSync(1, 0, 1000000), 1) << "SYNC0 off: slave 1 runs free";
    EXPECT_EQ(KYT_EcatStateSet(1, KYT_AL_SAFEOP | 0x10), 1);
    EXPECT_EQ(KYT_EcatStateSet(1, KYT_AL_OP), 1);
}

const char *const kDcEni = R"(<?xml version="1.0"?>
<EtherCATConfig><Config>
  <Slave><Info><Name>Coupler</Name><VendorId>2</VendorId><ProductCode>1</ProductCode></Info></Slave>
  <Slave><Info><Name>Axis 1</Name><VendorId>2</VendorId><ProductCode>5</ProductCode></Info>
    <DC><PotentialReferenceClock>true</PotentialReferenceClock><CycleTime0>500000</CycleTime0></DC></Slave>
  <Slave><Info><Name>Axis 2</Name><VendorId>2</VendorId><ProductCode>5</ProductCode></Info>
    <DC><PotentialReferenceClock>true</PotentialReferenceClock><ReferenceClock>true</ReferenceClock>
      <CycleTime0>500000</CycleTime0><ShiftTime>0</ShiftTime></DC></Slave>
</Config></EtherCATConfig>)";

NetworkDescription dcEni()
{
    std::string error;
    auto d = networkFromEniText(kDcEni, error);
    EXPECT_TRUE(d) << error;
    return d ? *d : NetworkDescription{};
}

// Runs the clock tests on the file's network: 0 is a coupler without DC, 1 and 2 are axes that
// could both be the reference.
class DcEni : public Dc {
protected:
    DcEni() : Dc(dcEni()) {}
};

TEST_F(DcEni, TheNamedReferenceClockAndTheFilesCycle)
{
    start(0x0300);
    EXPECT_EQ(reg(0, 0x0008, 1) & 0x04, 0u) << "no DC element, no DC unit";
    // Slave 1 comes first in line and may be the reference too, but the file names slave 2, and
    // that decides.
    EXPECT_TRUE(net.dc(2).reference);
    EXPECT_FALSE(net.dc(1).reference);
    EXPECT_EQ(reg(1, 0x09A0, 4), 500000u) << "the file's cycle, not the chip's";
    EXPECT_EQ(reg(2, 0x0928, 4), 0u) << "the reference clock has no delay";
    wait(2000);
    EXPECT_EQ(KYT_CheckDCStable(), 1);
}

TEST_F(DcEni, SlavesTheFileRunsOnSync0RefuseOpWithoutDc)
{
    start(0);
    ASSERT_EQ(KYT_StateCheck(KYT_ALL_SLAVES, KYT_AL_PREOP, 1000), 1);
    ASSERT_EQ(KYT_StateCheck(KYT_ALL_SLAVES, KYT_AL_SAFEOP, 1000), 1);
    // The coupler has no DC in the file and goes to OP. The axes have a SYNC0 cycle there, so
    // unlike the built-in slaves they do not fall back to free run.
    EXPECT_EQ(KYT_EcatStateSet(0, KYT_AL_OP), 1);
    EXPECT_EQ(KYT_EcatStateSet(1, KYT_AL_OP), -1);
    EXPECT_EQ(net.alStatusCode(1), 0x0030);
}

} // namespace
