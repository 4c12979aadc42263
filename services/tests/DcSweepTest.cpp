// The DC sweep on the virtual chip through the master library: clocks that
// settle, and the verdict for each fault a user rehearses.
#include "kyt/services/DcSweep.h"

#include "NetworkHost.hpp"

#include <gmock/gmock.h>

#include <algorithm>

namespace {

using namespace kyt::services;
using ::testing::HasSubstr;

// Nanoseconds per millisecond; the simulated clock counts nanoseconds.
constexpr uint64_t kMs = 1000000;

// The network takes its time from nowNs, which moves only through wait(). Settling and drift
// therefore depend on the waits written in a test and not on how fast the machine runs.
class DcSweepTest : public kyt::sim::testing::NetworkHost {
protected:
    void SetUp() override
    {
        NetworkHost::SetUp();
        // The clock is set before start(), so that the network already runs on the test's time
        // when it comes up.
        net.setClock([this] { return nowNs; });
        start(0x0300);
        sweep.setSlaves({"Drive 1", "Drive 2", "DIO", "IO"});
    }
    void wait(uint64_t ms) { nowNs += ms * kMs; }
    // Returns a reference, not a copy, so the tests finish with one report before they sweep
    // again.
    const DcReport &swept()
    {
        EXPECT_TRUE(sweep.sweep());
        return sweep.report();
    }
    // Goes by way of PREOP, since a slave cannot step from INIT straight to SAFEOP. A failed
    // assertion leaves this helper only, not the test that called it.
    void toSafeop()
    {
        ASSERT_EQ(KYT_StateCheck(KYT_ALL_SLAVES, KYT_AL_PREOP, 1000), 1);
        ASSERT_EQ(KYT_StateCheck(KYT_ALL_SLAVES, KYT_AL_SAFEOP, 1000), 1);
    }
    // Keeps the order of the findings, so ElementsAre in the tests checks the order as well as the
    // causes.
    static std::vector<std::string> causes(const DcReport &r, int slave)
    {
        std::vector<std::string> out;
        for (const DcFinding &f : r.findings)
            if (f.nSlave == slave)
                out.push_back(f.strCause);
        return out;
    }
    // Without a matching finding the text is empty, and the HasSubstr check fails with a readable
    // message.
    static std::string text(const DcReport &r, int slave, const std::string &cause)
    {
        for (const DcFinding &f : r.findings)
            if (f.nSlave == slave && f.strCause == cause)
                return f.strText;
        return {};
    }

    uint64_t nowNs = 5 * kMs;
    DcSweep sweep;
};

TEST_F(DcSweepTest, ClocksSettleAndTheSweepSaysSo)
{
    const DcReport &first = swept();
    EXPECT_FALSE(first.bStable);
    EXPECT_EQ(first.nReference, 0);
    ASSERT_EQ(first.slaves.size(), 4u);
    // The slaves cover the three cases: 64-bit clocks, a 32-bit clock on slave 2 and no DC on
    // slave 3.
    EXPECT_EQ(first.slaves[0].nBits, 64);
    EXPECT_EQ(first.slaves[2].nBits, 32);
    EXPECT_FALSE(first.slaves[3].bDc);
    EXPECT_TRUE(first.slaves[1].bSync0);
    EXPECT_EQ(first.slaves[1].u32CycleNs, kyt::sim::testing::kCycleNs);
    EXPECT_GT(first.slaves[2].u32DelayNs, first.slaves[1].u32DelayNs);
    EXPECT_THAT(causes(first, 1), ::testing::ElementsAre("unsettled"));
    EXPECT_THAT(causes(first, 2), ::testing::ElementsAre("unsettled")) << "settling, whatever its width";

    wait(2000);
    const DcReport &later = swept();
    EXPECT_TRUE(later.bStable);
    ASSERT_EQ(later.findings.size(), 1u);
    EXPECT_EQ(later.findings[0].strCause, "settled");
    EXPECT_THAT(later.findings[0].strText, HasSubstr("slave 0 (Drive 1)"));
    EXPECT_THAT(later.findings[0].strText, HasSubstr("the chip reports DC stable"));
    EXPECT_TRUE(causes(later, 3).empty()) << "a slave without DC between DC slaves is no finding";
    EXPECT_LT(std::abs(later.slaves[2].n64DifferenceNs), kDcThresholdNs);
    // The minimum and maximum still include the unsettled first sweep, although the clocks have
    // settled by now.
    EXPECT_GT(later.slaves[1].n64MaxDifferenceNs - later.slaves[1].n64MinDifferenceNs, 100)
        << "the range since the first sweep";
}

TEST_F(DcSweepTest, EachFaultGetsItsVerdict)
{
    // The sweep after two seconds records settled clocks, the state against which the jump then
    // stands out.
    wait(2000);
    swept();

    ASSERT_EQ(net.control("dcjump 2 30000"), "");
    // Only 2 ms pass, too short for the clock to be pulled back; the 3000 ms further down are
    // enough.
    wait(2);
    const DcReport &jumped = swept();
    EXPECT_THAT(causes(jumped, 2), ::testing::ElementsAre("jump"));
    EXPECT_THAT(text(jumped, 2, "jump"), HasSubstr("slave 2 (DIO)"));
    wait(3000);
    EXPECT_EQ(swept().findings.front().strCause, "settled") << "the jump settled again";

    ASSERT_EQ(net.control("drift 1 2000"), "");
    // After this same time undisturbed clocks were settled in the first test, so a slave that is
    // still off is drifting and not just unsettled.
    wait(2000);
    const DcReport &drifting = swept();
    EXPECT_FALSE(drifting.bStable);
    EXPECT_THAT(causes(drifting, 1), ::testing::ElementsAre("drift"));
    EXPECT_THAT(text(drifting, 1, "drift"), HasSubstr("slave 1 (Drive 2)"));
    EXPECT_TRUE(causes(drifting, 2).empty()) << "the others stay in step";
    ASSERT_EQ(net.control("drift 1 0"), "");
}

TEST_F(DcSweepTest, Sync0OffAtOpAndInOp)
{
    toSafeop();
    // SYNC0 goes off before OP is requested, so the slave refuses the step and stays in SAFEOP
    // with the error flag. The report then gives both the refusal and the reason for it.
    ASSERT_EQ(net.control("sync0 1 off"), "");
    EXPECT_EQ(KYT_EcatStateSet(1, KYT_AL_OP), -1);
    wait(2000);
    const DcReport &refused = swept();
    EXPECT_THAT(causes(refused, 1), ::testing::ElementsAre("refused", "sync0"));
    EXPECT_THAT(text(refused, 1, "refused"), HasSubstr("SAFEOP+ERR: AL status 0x0030 (Invalid DC SYNC configuration)"));

    ASSERT_EQ(net.control("sync0 1 on"), "");
    // Requesting SAFEOP with the flag 0x10 acknowledges the error. It has to come before the
    // request for OP to all slaves, which slave 1 takes part in.
    ASSERT_EQ(KYT_EcatStateSet(1, KYT_AL_SAFEOP | 0x10), 1);
    ASSERT_EQ(KYT_EcatStateSet(KYT_ALL_SLAVES, KYT_AL_OP), 1);
    // Now SYNC0 is lost while the slave is already in OP, which gives a different AL status code
    // than the refused step above.
    ASSERT_EQ(net.control("sync0 0 off"), "");
    wait(10);
    const DcReport &lost = swept();
    EXPECT_THAT(text(lost, 0, "refused"), HasSubstr("0x002D (No sync error)"));
    EXPECT_THAT(causes(lost, 0), ::testing::Contains("sync0"));

    // Turned off by the master: free run, no finding; unless its description
    // runs it on SYNC0.
    ASSERT_EQ(KYT_EcatSetDCSync(2, 0, kyt::sim::testing::kCycleNs), 1);
    EXPECT_TRUE(causes(swept(), 2).empty());
    // The flags go by slave position. Nothing changed on the network since the last sweep, so the
    // new finding comes from the expectation for slave 2 alone.
    sweep.setExpectsSync0({false, false, true, false});
    EXPECT_THAT(causes(swept(), 2), ::testing::ElementsAre("sync0"));
}

TEST_F(DcSweepTest, WithoutDcSlavesTheSweepSaysSo)
{
    sweep.setSlaves({"Drive 1", "Drive 2", "DIO", "IO"});
    // Only slave 0 drops out. It is reported as missing, and the role of reference passes on to
    // slave 1.
    net.dropSlave(0);
    const DcReport &r = swept();
    EXPECT_THAT(causes(r, 0), ::testing::ElementsAre("missing"));
    EXPECT_EQ(r.nReference, 1) << "the first DC slave that answers";
}

} // namespace
