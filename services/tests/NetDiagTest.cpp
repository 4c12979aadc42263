// Network diagnostics on the virtual chip through the master library: each
// fault the virtual slaves can be given, and the verdict the sweep must
// reach from the registers alone; counters that clear by group and stop at
// 0xFF.
#include "kyt/services/NetDiag.h"

#include "NetworkHost.hpp"
#include "kyt/sim/EniNetwork.hpp"

#include <algorithm>

namespace {

using kyt::services::DiagPlace;
using kyt::services::NetDiag;
using kyt::sim::NetworkDescription;
using kyt::sim::UpstreamPort;

// Seven slaves: 0-1-2 a line, 2 a junction with a branch on port D (3, 4)
// and one on port C (6); 5 continues the line on port B after the D branch.
NetworkDescription junctionNetwork()
{
    // The seven slaves are copies of one built-in slave, so they differ only in where they are
    // plugged in.
    const NetworkDescription builtIn = kyt::sim::builtInNetwork();
    NetworkDescription d;
    for (int i = 0; i < 7; ++i)
        d.slaves.push_back(builtIn.slaves[3]);
    // Only slaves that do not simply follow the one before need an upstream port. Slave 4 has none
    // set here and so hangs behind slave 3 on the D branch.
    d.slaves[3].upstream = UpstreamPort{2, kyt::sim::kPortD};
    d.slaves[5].upstream = UpstreamPort{2, kyt::sim::kPortB};
    d.slaves[6].upstream = UpstreamPort{2, kyt::sim::kPortC};
    return d;
}

// Starts the tests on a healthy network that has been swept once. Later sweeps are judged against
// that tree and those counters, so a fault must be set after SetUp().
class NetDiagTest : public kyt::sim::testing::NetworkHost {
protected:
    NetDiagTest() : NetworkHost(junctionNetwork()) {}
    void SetUp() override
    {
        NetworkHost::SetUp();
        start();
        // The length of the list tells the sweep how many slaves to expect; with fewer answering,
        // the rest can be reported as missing.
        diag.setSlaves(std::vector<std::string>(7));
        diag.sweep(); // a tree seen with every slave
    }
    // control() returns the reason for a refusal, so an empty text means that the fault was
    // accepted.
    void fault(const std::string &line) { ASSERT_EQ(net.control(line), "") << line; }
    // Reduces the findings to cause and slave but keeps their order, which the verdict test
    // compares too.
    std::vector<std::pair<std::string, int>> causes() const
    {
        std::vector<std::pair<std::string, int>> out;
        for (const auto &f : diag.findings())
            out.emplace_back(f.strCause, f.nSlave);
        return out;
    }
    NetDiag diag;
};

TEST_F(NetDiagTest, TreeByPortsFromTheLinkBits)
{
    EXPECT_TRUE(diag.findings().empty());
    // One pair per slave: its parent and the parent's port, with A to D as 0 to 3. Slave 3 is {2,
    // 3}, port D of slave 2; slave 5 is {2, 1}, back on port B.
    const std::vector<std::pair<int, int>> want{{DiagPlace::kMaster, 0}, {0, 1}, {1, 1}, {2, 3},
                                                {3, 1},                  {2, 1}, {2, 2}};
    ASSERT_EQ(diag.places().size(), want.size());
    for (std::size_t i = 0; i < want.size(); ++i) {
        EXPECT_EQ(diag.places()[i].nParent, want[i].first) << i;
        EXPECT_EQ(diag.places()[i].nPort, want[i].second) << i;
    }
    // The last slave of each line and branch closes its loop.
    for (const int end : {4, 5, 6})
        EXPECT_TRUE(diag.slaves()[static_cast<std::size_t>(end)].ports[1].bLoopClosed) << end;
    // The junction's port D stays open because the branch with slaves 3 and 4 hangs on it.
    EXPECT_FALSE(diag.slaves()[2].ports[3].bLoopClosed);
}

// One row of the verdict test. The faults are all applied before a single sweep, and firstText
// needs to match only part of the first finding.
struct Case {
    const char *name;
    std::vector<std::string> faults;
    std::vector<std::pair<const char *, int>> causes; // cause, slave, in order
    const char *firstText;                            // part of the first finding
};

TEST_F(NetDiagTest, EachFaultGetsItsVerdict)
{
    // An error is charged to the port that receives the damaged frame. On the way back slave 2
    // receives at port B from slave 5, so "crc 2 B" blames the cable from slave 5 port A to slave
    // 2 port B.
    const Case cases[] = {
        {"damaged cable in the line", {"crc 1 A 7"}, {{"errors", 1}}, "check the cable from slave 0 port B to slave 1 port A"},
        {"damaged cable on the way back", {"crc 2 B 3"}, {{"errors", 2}}, "check the cable from slave 5 port A to slave 2 port B"},
        {"damaged cable of a branch", {"crc 4 A 2"}, {{"errors", 4}}, "from slave 3 port B to slave 4 port A"},
        {"damaged cable at the junction's port C", {"crc 6 A 1"}, {{"errors", 6}}, "from slave 2 port C to slave 6 port A"},
        {"cable pulled at the junction", {"link 2 D down"}, {{"link", 2}, {"missing", 3}, {"missing", 4}},
         "the link at slave 2 port D was lost 1 time(s)"},
        {"cable pulled and plugged again", {"link 0 B down", "link 0 B up"}, {{"link", 0}},
         "check the cable from slave 1 port A to slave 0 port B"},
        {"power lost", {"power 5 off"}, {{"link", 2}, {"missing", 5}}, "slave 2 port B"},
        {"power lost and back", {"power 5 off", "power 5 on"}, {{"power", 5}}, "slave 5 lost its power and restarted"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        // Each case gets a reset network and a healthy sweep first. diag is shared by the cases,
        // so without that sweep the tree and counters of the case before would be the baseline.
        net.reset();
        start();
        diag.sweep();
        for (const std::string &f : c.faults)
            fault(f);
        // For "down" followed by "up" this sweep finds all slaves answering again, so the verdict
        // has to come from what the counters kept.
        diag.sweep();
        std::vector<std::pair<std::string, int>> want;
        for (const auto &[cause, slave] : c.causes)
            want.emplace_back(cause, slave);
        EXPECT_EQ(causes(), want);
        // Ends the test before findings()[0] would read from an empty list.
        ASSERT_FALSE(diag.findings().empty());
        EXPECT_NE(diag.findings()[0].strText.find(c.firstText), std::string::npos) << diag.findings()[0].strText;
    }
}

TEST_F(NetDiagTest, MissingSlavesNamedWithoutAnEarlierTree)
{
    fault("link 2 B down");
    // Its first sweep already meets the broken line, so it can know slave 5 only from the expected
    // count of seven.
    NetDiag fresh; // a new process that never saw slave 5
    fresh.setSlaves(std::vector<std::string>(7));
    fresh.sweep();
    // The missing slave is the second finding, which is why index 1 is read below.
    ASSERT_EQ(fresh.findings().size(), 2u);
    EXPECT_EQ(fresh.findings()[1].strCause, "missing");
    EXPECT_EQ(fresh.findings()[1].nSlave, 5);
    EXPECT_NE(fresh.findings()[1].strText.find("breaks at slave 2 port B"), std::string::npos)
        << fresh.findings()[1].strText;
    // Slaves 3 and 4 hang on port D and still answer.
    EXPECT_TRUE(fresh.slaves()[4].bAnswered);
}

TEST_F(NetDiagTest, ErrorsEnterOnceAndAreForwardedAfter)
{
    fault("crc 3 A 4");
    diag.sweep();
    const auto &s = diag.slaves();
    // Four damaged frames raise both counters of the port where they enter. Ports reached later
    // count the same four as forwarded only.
    EXPECT_EQ(s[3].ports[0].u8InvalidFrames, 4);
    EXPECT_EQ(s[3].ports[0].u8RxErrors, 4);
    // After slave 3 the frame passes 4, back into 3 and 2 at D, then 5, 2 at B, 6, 2 at C, 1 and 0 at B.
    for (const auto &[slave, port] : std::vector<std::pair<int, int>>{{4, 0}, {3, 1}, {2, 3}, {5, 0}, {2, 1}, {6, 0}, {2, 2}, {1, 1}, {0, 1}})
        EXPECT_EQ(s[static_cast<std::size_t>(slave)].ports[static_cast<std::size_t>(port)].u8ForwardedErrors, 4)
            << slave << " " << port;
    // Frames reach slave 2 port A before slave 3, where the damage happens, so nothing is
    // forwarded there yet.
    EXPECT_EQ(s[2].ports[0].u8ForwardedErrors, 0) << "before the damage";
    // Slave 4 is next after the damage, yet its invalid frames stay 0: that is how the place of
    // the damage is told from the ports behind it.
    EXPECT_EQ(s[4].ports[0].u8InvalidFrames, 0);
    // Rises since the sweep before.
    EXPECT_NE(std::find(diag.rises().begin(), diag.rises().end(), std::string("slave 3 port A: invalid frames +4")),
              diag.rises().end());
}

TEST_F(NetDiagTest, CountersSaturateAndClearByGroup)
{
    // Twice 200 makes 400, beyond the one-byte counter, which must stop at 0xFF and not wrap to
    // 144.
    fault("crc 1 A 200");
    fault("crc 1 A 200");
    // Down and up again leaves the line whole but one lost link counted, in a different group from
    // the frame errors.
    fault("link 1 B down");
    fault("link 1 B up");
    diag.sweep();
    EXPECT_EQ(diag.slaves()[1].ports[0].u8InvalidFrames, 0xFF);
    EXPECT_EQ(diag.slaves()[0].ports[1].u8ForwardedErrors, 0xFF);
    EXPECT_EQ(diag.slaves()[1].ports[1].u8LostLinks, 1);

    // A write anywhere in a group clears that group only.
    const auto write = [](uint16_t address) {
        const uint8_t zero = 0;
        std::array<uint8_t, 8> out{};
        // The request and the get after it make one exchange, a single zero byte written to the
        // given register address.
        EXPECT_EQ(KYT_EcatDatagramReq(2, 1, address, 0, 1, 0, &zero), 1);
        EXPECT_EQ(KYT_EcatDatagramGet(out.data()), 1);
    };
    write(0x030B);
    // slaves() holds what the last sweep read, so a cleared register shows only after another
    // sweep.
    diag.sweep();
    EXPECT_EQ(diag.slaves()[1].ports[0].u8InvalidFrames, 0);
    EXPECT_EQ(diag.slaves()[1].ports[0].u8RxErrors, 0);
    EXPECT_EQ(diag.slaves()[1].ports[1].u8LostLinks, 1) << "lost links are their own group";
    write(0x0312);
    diag.sweep();
    EXPECT_EQ(diag.slaves()[1].ports[1].u8LostLinks, 0);

    fault("crc 1 A 3");
    // Errors entering at slave 1 also raise forwarded counters elsewhere, as at slave 0 port B, so
    // every slave is cleared and not just the damaged one.
    for (int i = 0; i < diag.slaveCount(); ++i)
        ASSERT_TRUE(diag.clearCounters(i)) << i;
    diag.sweep();
    EXPECT_EQ(diag.slaves()[1].ports[0].u8InvalidFrames, 0);
    EXPECT_EQ(diag.slaves()[0].ports[1].u8ForwardedErrors, 0);
    // Counters that fell since the sweep before must not be taken for a fault.
    EXPECT_TRUE(diag.findings().empty());
}

TEST_F(NetDiagTest, FaultsThatCannotHappenAreRefused)
{
    // The slaves are numbered 0 to 6, so 9 does not exist. The lines below fail for a port without
    // a link, a port letter beyond D and a power state other than on or off.
    EXPECT_NE(net.control("crc 9 A 1"), "");
    EXPECT_NE(net.control("crc 4 C 1"), "") << "no link on that port";
    EXPECT_NE(net.control("link 4 B down"), "") << "no cable there";
    EXPECT_NE(net.control("crc 1 E 1"), "");
    EXPECT_NE(net.control("power 1 dim"), "");
    EXPECT_EQ(net.control("silent"), "") << "a word of the bridges";
}

// The same tree from an ENI file whose slaves name their PreviousPort.
NetworkDescription eniJunctionNetwork()
{
    std::string error;
    auto net = kyt::sim::networkFromEniFile(KYT_SIM_TEST_DATA "/junction_eni.xml", error);
    // ADD_FAILURE() is used because ASSERT macros cannot stand in a function that returns a value.
    // The test is marked failed and an empty network is returned in place of a missing one.
    if (!net)
        ADD_FAILURE() << error;
    return net.value_or(NetworkDescription{});
}

// Has no SetUp() of its own, so the test itself calls start() and makes the first sweep.
class NetDiagEniTest : public kyt::sim::testing::NetworkHost {
protected:
    NetDiagEniTest() : NetworkHost(eniJunctionNetwork()) {}
};

TEST_F(NetDiagEniTest, JunctionBranchesFromPreviousPort)
{
    start();
    NetDiag diag;
    diag.setSlaves(std::vector<std::string>(7));
    diag.sweep();
    EXPECT_TRUE(diag.findings().empty());
    // The same pairs as for the network built in code: PreviousPort has to lead to the same
    // parents and ports.
    const std::vector<std::pair<int, int>> want{{DiagPlace::kMaster, 0}, {0, 1}, {1, 1}, {2, 3},
                                                {3, 1},                  {2, 1}, {2, 2}};
    ASSERT_EQ(diag.places().size(), want.size());
    for (std::size_t i = 0; i < want.size(); ++i) {
        EXPECT_EQ(diag.places()[i].nParent, want[i].first) << i;
        EXPECT_EQ(diag.places()[i].nPort, want[i].second) << i;
    }
    // Set after a healthy sweep; the damage at the end of the port C branch shows that a verdict
    // also names the ports taken from the file.
    ASSERT_EQ(net.control("crc 6 A 3"), "");
    diag.sweep();
    ASSERT_EQ(diag.findings().size(), 1u);
    EXPECT_NE(diag.findings()[0].strText.find("check the cable from slave 2 port C to slave 6 port A"), std::string::npos)
        << diag.findings()[0].strText;
}

} // namespace
