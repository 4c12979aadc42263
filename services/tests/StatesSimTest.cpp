// States and the session's close on the virtual chip: the ladder for one
// slave and for all, every slave that did not follow named, the window's
// request with its steps in order, and the close that leaves no slave in OP.
#include "kyt/services/Session.h"
#include "kyt/services/States.h"

#include "NetworkHost.hpp"

#include <string>

namespace {

using namespace kyt::services;

class StatesSim : public kyt::sim::testing::NetworkHost {
protected:
    // The base class has to set up the virtual network before start() can run on it. Each test
    // then begins with all slaves in INIT, so the ladder has its full height to climb.
    void SetUp() override
    {
        NetworkHost::SetUp();
        start();
        // The network starts in PREOP; the tests start lower.
        ASSERT_EQ(KYT_StateCheck(kAllSlaves, kStateInit, 1000), 1);
    }
    // Has to match the number of slaves in the simulated network; the session test compares it
    // with the count found there.
    static constexpr int kSlaves = 4;
};

TEST_F(StatesSim, LadderTakesAllSlavesUpStepByStepAndOneSlaveDown)
{
    std::vector<std::pair<int, uint8_t>> steps;
    const LadderHooks hooks{[&](int nSlave, uint8_t u8Step) { steps.emplace_back(nSlave, u8Step); }};
    // Slave -1 stands for all of them. From INIT the way to OP goes through PREOP and SAFEOP, and
    // the hook is called once per step for the whole group, not once per slave.
    const LadderResult up = climbTo(kSlaves, -1, kStateOp, 2000, hooks);
    ASSERT_TRUE(up.bReached);
    EXPECT_EQ(steps, (std::vector<std::pair<int, uint8_t>>{{-1, 0x02}, {-1, 0x04}, {-1, 0x08}}));
    for (uint16_t i = 0; i < kSlaves; ++i)
        EXPECT_EQ(net.alState(i), kStateOp) << i;

    steps.clear();
    // Going down needs no steps in between: slave 1 goes from OP straight to PREOP with a single
    // request, while the others stay in OP.
    ASSERT_TRUE(climbTo(kSlaves, 1, kStatePreop, 2000, hooks).bReached);
    EXPECT_EQ(steps, (std::vector<std::pair<int, uint8_t>>{{1, 0x02}}));
    EXPECT_EQ(net.alState(1), kStatePreop);
    EXPECT_EQ(net.alState(0), kStateOp);
    const std::vector<SlaveStateReport> states = slaveStates(kSlaves, -1);
    ASSERT_EQ(states.size(), 4u);
    EXPECT_EQ(states[1].state, kStatePreop);
    EXPECT_EQ(states[1].alCode, 0);
}

TEST_F(StatesSim, AFailedStepNamesEverySlaveThatDidNotFollow)
{
    net.dropSlave(1);
    net.dropSlave(3);
    // Two slaves are gone, so the first step already fails. The result must list both and not end
    // at the first one found.
    const LadderResult r = climbTo(kSlaves, -1, kStatePreop, 300);
    ASSERT_FALSE(r.bReached);
    EXPECT_EQ(r.u8Step, kStatePreop);
    std::vector<int> failing;
    for (const SlaveStateReport &s : r.failing)
        failing.push_back(s.nSlave);
    EXPECT_EQ(failing, (std::vector<int>{1, 3}));

    // Only slave 3 is asked for, so slave 1 is not listed although it is missing as well.
    const LadderResult one = climbTo(kSlaves, 3, kStatePreop, 300);
    ASSERT_FALSE(one.bReached);
    ASSERT_EQ(one.failing.size(), 1u);
    EXPECT_EQ(one.failing[0].nSlave, 3);
}

TEST_F(StatesSim, WindowRequestRefusesTwoStepsAndAcknowledgesAnError)
{
    std::vector<std::string> trace;
    StateHooks hooks;
    hooks.refused = [&](uint8_t, uint8_t, uint8_t) { trace.push_back("refused"); };
    hooks.requesting = [&](uint8_t, uint8_t u8Request) { trace.push_back("requesting " + std::to_string(u8Request)); };
    hooks.checked = [&](uint8_t, std::optional<uint8_t> s) { trace.push_back("checked " + std::to_string(s.value_or(0))); };
    hooks.requested = [&](uint8_t, uint8_t u8Request, int32_t r) {
        trace.push_back("requested " + std::to_string(u8Request) + " " + std::to_string(r));
    };
    hooks.read = [&](uint8_t, const StateRead &read) { trace.push_back("read " + std::to_string(read.u8Raw)); };
    hooks.notReached = [&](uint8_t, uint8_t) { trace.push_back("not reached"); };
    hooks.alStatus = [&](int nSlave, uint16_t) { trace.push_back("al " + std::to_string(nSlave)); };

    // INIT to SAFEOP would skip PREOP. The refusal comes before anything is sent, so no other hook
    // is called.
    EXPECT_TRUE(changeState(kAllSlaves, kStateInit, kStateSafeop, kSlaves, hooks).bRefused);
    EXPECT_EQ(trace, std::vector<std::string>{"refused"});

    trace.clear();
    const StateChange up = changeState(kAllSlaves, kStateInit, kStatePreop, kSlaves, hooks);
    EXPECT_TRUE(up.bReached);
    // The current state is checked before the request goes out, and read again after it.
    EXPECT_EQ(trace, (std::vector<std::string>{"requesting 2", "checked 1", "requested 2 1", "read 2"}));

    // A slave that dropped out and came back is in INIT with the flag: the
    // request becomes that state, which clears it.
    net.dropSlave(2);
    net.restoreSlave(2);
    trace.clear();
    // The check finds 17, which is INIT (1) plus the error flag (0x10), so 17 is requested in
    // place of SAFEOP (4). The slave then reads 1, without the flag. SAFEOP itself was not
    // reached, so the AL status of all four slaves is reported, though only slave 2 was addressed.
    const StateChange ack = changeState(2, kStatePreop, kStateSafeop, kSlaves, hooks);
    EXPECT_EQ(ack.u8Request, 0x11);
    EXPECT_TRUE(ack.bReached);
    EXPECT_EQ(ack.shown.u8Raw, kStateInit);
    EXPECT_EQ(trace, (std::vector<std::string>{"requesting 4", "checked 17", "requested 17 1", "read 1", "not reached",
                                               "al 0", "al 1", "al 2", "al 3"}));
}

TEST_F(StatesSim, CloseTakesEverySlaveOutOfOpEvenWhenOneIsLower)
{
    ASSERT_TRUE(climbTo(kSlaves, -1, kStateOp, 2000).bReached);
    // With slave 2 in SAFEOP the slaves no longer share one state. The close must still take the
    // other three out of OP, and it ends with all four in PREOP.
    ASSERT_TRUE(climbTo(kSlaves, 2, kStateSafeop, 2000).bReached);
    int nFailures = 0;
    closeDevice(true, {[&](int32_t) { ++nFailures; }});
    EXPECT_EQ(nFailures, 0);
    for (uint16_t i = 0; i < kSlaves; ++i)
        EXPECT_EQ(net.alState(i), kStatePreop) << i;
}

TEST_F(StatesSim, SessionOpensInTheWorkbenchOrderAndListsTheSlaves)
{
    Session session;
    ASSERT_EQ(session.open(Bridge::pcie), std::nullopt);
    EXPECT_EQ(session.chip().u8FirmwareVersion, 0x21);
    NetworkOptions options;
    options.u16DcActivation = kDcActivation;
    // The chip's version can be read once open() has succeeded; the slaves are known only after
    // the network has started.
    ASSERT_EQ(session.startNetwork(options), std::nullopt);
    ASSERT_EQ(session.slaveCount(), kSlaves);
    const std::vector<SlaveIdentity> slaves = session.slaves();
    ASSERT_EQ(slaves.size(), 4u);
    EXPECT_EQ(slaves[0].strName, "SD402 Servo Drive");
    EXPECT_EQ(slaves[2].u32ProductCode, 0x00022020u);
    // Puts the slaves into OP first, so that PREOP after close() can only come from the close
    // itself.
    ASSERT_TRUE(climbTo(kSlaves, -1, kStateOp, 2000).bReached);
    session.close();
    EXPECT_FALSE(session.isOpen());
    EXPECT_EQ(net.alState(0), kStatePreop) << "the one close takes the slaves out of OP";
}

TEST_F(StatesSim, CloseWithoutTheNetworkLeavesTheStates)
{
    ASSERT_TRUE(climbTo(kSlaves, -1, kStateOp, 2000).bReached);
    // With false the close requests no state, so a slave in OP stays there.
    closeDevice(false);
    EXPECT_EQ(net.alState(0), kStateOp);
}

} // namespace
