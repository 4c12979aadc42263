// Networks from ENI files brought up through the master library: every
// slave reaches OP with the process image its ProcessData declares, and
// the CoE init commands are carried out at their transitions.
#include "NetworkHost.hpp"
#include "kyt/sim/EniNetwork.hpp"

#include <fstream>
#include <regex>
#include <sstream>
#include <string>
#include <vector>

namespace kyt::sim::testing {
namespace {

// Brings up networks read from ENI fixtures and compares the running slaves with the same files.
// The expected image sizes come from a separate text scan of the XML in declaredBits(), so they do
// not depend on the loader being tested. EniFileInOp repeats one check per fixture, while
// EniInitCommands first changes the PDO setup in PREOP and then follows the transition to SAFEOP.
std::string fixture(const std::string &name) { return std::string(KYT_ENI_FIXTURES) + "/" + name; }

NetworkDescription fromEniFile(const std::string &path)
{
    std::string error;
    // A load failure is recorded with its message and an empty description is returned, because
    // this runs while the fixture is constructed and a fatal ASSERT needs a void function.
    auto net = networkFromEniFile(path, error);
    EXPECT_TRUE(net) << error;
    return net ? *net : NetworkDescription{};
}

// Output and input bits each slave's ProcessData declares (Send, Recv), -1
// where the file gives none.
std::vector<std::pair<int, int>> declaredBits(const std::string &path)
{
    std::ifstream in(path);
    std::stringstream text;
    text << in.rdbuf();
    const std::string xml = text.str();
    std::vector<std::pair<int, int>> out;
    // The lazy [\s\S]*? ends each match at the nearest closing tag and, unlike a dot, runs across
    // line breaks.
    const std::regex slave(R"(<Slave>([\s\S]*?)</Slave>)");
    const std::regex send(R"(<Send>\s*<BitStart>\d+</BitStart>\s*<BitLength>(\d+)</BitLength>)");
    const std::regex recv(R"(<Recv>\s*<BitStart>\d+</BitStart>\s*<BitLength>(\d+)</BitLength>)");
    for (std::sregex_iterator it(xml.begin(), xml.end(), slave), end; it != end; ++it) {
        const std::string body = (*it)[1];
        std::smatch m;
        // m points into body, so body has to live as long as m is read. The first Send counts; -1
        // stays distinct from a declared length of 0, which is checked as 0 bytes.
        const int out0 = std::regex_search(body, m, send) ? std::stoi(m[1]) : -1;
        const int in0 = std::regex_search(body, m, recv) ? std::stoi(m[1]) : -1;
        out.emplace_back(out0, in0);
    }
    return out;
}

class EniFileInOp : public NetworkHost, public ::testing::WithParamInterface<const char *> {
protected:
    EniFileInOp() : NetworkHost(fromEniFile(fixture(GetParam()))) {}
};

TEST_P(EniFileInOp, EverySlaveInOpWithTheDeclaredImage)
{
    const auto bits = declaredBits(fixture(GetParam()));
    startInState(KYT_AL_OP);
    ASSERT_EQ(KYT_EcatSlvCntGet(), bits.size());
    for (uint8_t s = 0; s < bits.size(); ++s) {
        SCOPED_TRACE("slave " + std::to_string(s));
        EXPECT_EQ(stateOf(s), KYT_AL_OP);
        EXPECT_EQ(info(s, 7, 2), 0u) << "AL status code";
        if (bits[s].first >= 0) {
            // Bits round up to whole bytes: 12 bits give (12 + 7) / 8 = 2.
            EXPECT_EQ(info(s, 8, 2), static_cast<uint32_t>((bits[s].first + 7) / 8)) << "output bytes";
        }
        if (bits[s].second >= 0) {
            EXPECT_EQ(info(s, 9, 2), static_cast<uint32_t>((bits[s].second + 7) / 8)) << "input bytes";
        }
    }
}

INSTANTIATE_TEST_SUITE_P(Fixtures, EniFileInOp,
                         ::testing::Values("network.xml", "generator_style.xml", "init_cmd_assign.xml",
                                           "init_cmd_only.xml", "assigned_shape.xml", "signed_plain.xml",
                                           "same_object_two_lengths.xml", "twincat_drives.xml",
                                           "vendor_tool_assign_only.xml"));

class EniInitCommands : public NetworkHost {
protected:
    EniInitCommands() : NetworkHost(fromEniFile(fixture("init_cmd_assign.xml"))) {}
};

TEST_F(EniInitCommands, CarriedOutOnTheWayToSafeop)
{
    start();
    // Whatever the master configured in PREOP, PS brings the file's setup.
    ASSERT_EQ(sdoWrite(0, 0x1C12, 0, 0, 1), 1);
    // The entry is written while subindex 0 is 0 and the count goes up afterwards, the usual CoE
    // order for a PDO assignment.
    ASSERT_EQ(sdoWrite(0, 0x1C12, 1, 0x1601, 2), 1);
    ASSERT_EQ(sdoWrite(0, 0x1C12, 0, 1, 1), 1);
    ASSERT_EQ(sdoWrite(0, 0x1602, 0, 0, 1), 1);
    ASSERT_EQ(KYT_StateCheck(KYT_ALL_SLAVES, KYT_AL_SAFEOP, 1000), 1);
    EXPECT_EQ(sdoValue(0, 0x1C12, 0), 2u);
    EXPECT_EQ(sdoValue(0, 0x1C12, 1), 0x1600u);
    EXPECT_EQ(sdoValue(0, 0x1C12, 2), 0x1602u);
    EXPECT_EQ(sdoValue(0, 0x1602, 0), 1u);
    EXPECT_EQ(sdoValue(0, 0x1602, 1), 0x60600008u);
    EXPECT_EQ(sdoValue(0, 0x1C13, 1), 0x1A00u);
    // The three objects take 2, 4 and 1 bytes.
    EXPECT_EQ(info(0, 8, 2), 7u) << "0x6040, 0x607A and 0x6060";
}

} // namespace
} // namespace kyt::sim::testing
