/*
 * Feeds EtherCAT network configurations in XML to the simulator's reader and checks the slaves
 * that come out, or the reason given when none do. Text goes through networkFromEniText and
 * fixture files through networkFromEniFile; both return a result that tests as false on failure
 * and explain it in the error string. The checks follow the data from identity and mailbox through
 * PDOs and their assignment to the object dictionary derived from them, and end with the cabling
 * between slaves. The tests share only constant input, so they can run in any order.
 */
#include "kyt/sim/EniNetwork.hpp"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <optional>
#include <string>
#include <vector>

using kyt::sim::NetworkDescription;
using kyt::sim::SlaveKind;
using ::testing::ElementsAre;
using ::testing::HasSubstr;

namespace {

// The first slave is a drive with a mailbox, the second a plain input module without one. The text
// mixes forms the reader must accept: CDATA, hexadecimal with #x beside decimal, assignment by Sm2
// and Sm3 lists or by an Sm attribute, entries without a name or type, and a gap entry with index
// 0.
const char *const kTwoSlaves = R"(<?xml version="1.0"?>
<EtherCATConfig><Config>
  <Slave>
    <Info><Name><![CDATA[Axis 1]]></Name><Port><Name>ignored</Name></Port>
      <VendorId>#x78557</VendorId><ProductCode>86896</ProductCode><RevisionNo>2</RevisionNo></Info>
    <ProcessData>
      <Sm2><Pdo>#x1600</Pdo></Sm2><Sm3><Pdo>#x1A00</Pdo></Sm3>
      <RxPdo Fixed="false"><Index>#x1600</Index><Name>Outputs</Name>
        <Entry><Index>#x6040</Index><SubIndex>0</SubIndex><BitLen>16</BitLen><Name>Controlword</Name><DataType>UINT</DataType></Entry>
        <Entry><Index>#x607A</Index><SubIndex>0</SubIndex><BitLen>32</BitLen><Name>Target position</Name><DataType>DINT</DataType></Entry>
      </RxPdo>
      <RxPdo Fixed="true"><Index>#x1601</Index><Entry><Index>#x6040</Index><SubIndex>0</SubIndex><BitLen>16</BitLen></Entry></RxPdo>
      <TxPdo><Index>#x1A00</Index>
        <Entry><Index>#x6041</Index><SubIndex>0</SubIndex><BitLen>16</BitLen><DataType>UINT</DataType></Entry>
        <Entry><Index>#x0</Index><SubIndex>0</SubIndex><BitLen>8</BitLen></Entry>
        <Entry><Index>#x6064</Index><SubIndex>0</SubIndex><BitLen>32</BitLen><DataType>DINT</DataType></Entry>
      </TxPdo>
    </ProcessData>
    <Mailbox><Protocol>CoE</Protocol><FoE/></Mailbox>
  </Slave>
  <Slave>
    <Info><Name>Inputs 8</Name><VendorId>2</VendorId><ProductCode>7</ProductCode></Info>
    <ProcessData>
      <TxPdo Fixed="true" Sm="3"><Index>#x1A00</Index>
        <Entry><Index>#x6000</Index><SubIndex>1</SubIndex><BitLen>1</BitLen><Name>Input 1</Name><DataType>BOOL</DataType></Entry>
        <Entry><Index>#x6000</Index><SubIndex>2</SubIndex><BitLen>1</BitLen><Name>Input 2</Name><DataType>BOOL</DataType></Entry>
      </TxPdo>
      <TxPdo Fixed="true"><Index>#x1A01</Index></TxPdo>
    </ProcessData>
  </Slave>
</Config></EtherCATConfig>)";

TEST(EniNetwork, SlavesTheirPdosAndAssignment)
{
    std::string error;
    const auto net = kyt::sim::networkFromEniText(kTwoSlaves, error);
    // The result is dereferenced from here on, so a failed parse has to end the test, and the
    // reader's own reason is printed.
    ASSERT_TRUE(net) << error;
    ASSERT_EQ(net->slaves.size(), 2u);

    const auto &drive = net->slaves[0];
    EXPECT_EQ(drive.name, "Axis 1") << "a Port's Name is not the slave's";
    EXPECT_EQ(drive.vendorId, 0x78557u);
    EXPECT_EQ(drive.productCode, 86896u);
    EXPECT_EQ(drive.revision, 2u);
    EXPECT_EQ(drive.kind, SlaveKind::drive402);
    // The two protocols are written differently, CoE as the text of a Protocol element and FoE as
    // an empty element of its own. Each has to set its bit.
    EXPECT_EQ(drive.mailboxProtocols, kyt::sim::kMailboxCoE | kyt::sim::kMailboxFoE);
    ASSERT_EQ(drive.rxPdos.size(), 2u);
    EXPECT_FALSE(drive.rxPdos[0].fixed);
    EXPECT_TRUE(drive.rxPdos[1].fixed);
    // Sm2 lists only 0x1600, so 0x1601 is described among the PDOs but not assigned.
    EXPECT_THAT(drive.rxAssignment, ElementsAre(0x1600));
    EXPECT_THAT(drive.txAssignment, ElementsAre(0x1A00));
    ASSERT_EQ(drive.txPdos[0].entries.size(), 3u);
    EXPECT_EQ(drive.txPdos[0].entries[1].index, 0) << "a gap stays a gap";
    EXPECT_EQ(drive.rxPdos[0].entries[1].dataType, kyt::sim::coe::kInteger32);

    // The file has no object list here: the objects are derived from the PDO entries and take
    // their names from them.
    const auto target = std::find_if(drive.objects.begin(), drive.objects.end(),
                                     [](const auto &o) { return o.index == 0x607A; });
    ASSERT_NE(target, drive.objects.end());
    EXPECT_EQ(target->name, "Target position");
    // An object mapped only at subindex 0 is a single variable. The input module's 0x6000, mapped
    // at subindexes 1 and 2, becomes a record instead.
    EXPECT_EQ(target->objectCode, kyt::sim::coe::kVar);

    const auto &io = net->slaves[1];
    EXPECT_EQ(io.kind, SlaveKind::passive);
    EXPECT_EQ(io.mailboxProtocols, 0) << "no mailbox: process data only";
    EXPECT_THAT(io.txAssignment, ElementsAre(0x1A00)) << "only the PDO marked for a sync manager";
    const auto inputs = std::find_if(io.objects.begin(), io.objects.end(),
                                     [](const auto &o) { return o.index == 0x6000; });
    ASSERT_NE(inputs, io.objects.end());
    EXPECT_EQ(inputs->objectCode, kyt::sim::coe::kRecord);
    // Two mapped subindexes give three entries, because subindex 0 is added to hold the count. The
    // position in the list therefore equals the subindex.
    ASSERT_EQ(inputs->entries.size(), 3u);
    EXPECT_EQ(inputs->entries[0].value, std::vector<uint8_t>{2}) << "subindex 0 counts the entries";
    EXPECT_EQ(inputs->entries[2].name, "Input 2");
}

TEST(EniNetwork, RealisticFileOfTheWorkbenchTests)
{
    std::string error;
    // The path is joined by literal concatenation, so KYT_ENI_FIXTURES must be defined as a quoted
    // string without a trailing slash.
    const auto net = kyt::sim::networkFromEniFile(KYT_ENI_FIXTURES "/network.xml", error);
    ASSERT_TRUE(net) << error;
    ASSERT_GE(net->slaves.size(), 3u);
    EXPECT_EQ(net->slaves[0].name, "Drive 1");
    // The same vendor as in the text above, there written in hexadecimal: 0x78557 is 492887.
    EXPECT_EQ(net->slaves[0].vendorId, 492887u);
    EXPECT_EQ(net->slaves[0].kind, SlaveKind::drive402);
    EXPECT_THAT(net->slaves[0].rxAssignment, ElementsAre(0x1600));
}

TEST(EniNetwork, FailuresSayWhy)
{
    const struct {
        const char *xml;
        const char *reason;
    } cases[] = {
        {"<EtherCATConfig><Config><Slave><Info><Name>x</Name></Info>\n</Slave>", "line 2"},
        {"<Other><Config/></Other>", "root element"},
        {"<EtherCATConfig><Config/></EtherCATConfig>", "no slave"},
        {"<EncryptedEtherCATConfig><EncryptedData>AA==</EncryptedData></EncryptedEtherCATConfig>",
         "encrypted ENI files are not supported"},
    };
    for (const auto &c : cases) {
        std::string error;
        EXPECT_FALSE(kyt::sim::networkFromEniText(c.xml, error)) << c.xml;
        EXPECT_THAT(error, HasSubstr(c.reason));
    }
    std::string error;
    EXPECT_FALSE(kyt::sim::networkFromEniFile("/nonexistent/network.xml", error));
    EXPECT_THAT(error, HasSubstr("cannot open"));
}

TEST(EniNetwork, ObjectsMappedTwiceFollowTheAssignedPdo)
{
    std::string error;
    const auto net = kyt::sim::networkFromEniFile(KYT_ENI_FIXTURES "/same_object_two_lengths.xml", error);
    ASSERT_TRUE(net) << error;
    const auto &drive = net->slaves[0];
    // Two PDOs map the same objects with different lengths. The assigned one, 0x1601, decides the
    // lengths checked below.
    EXPECT_THAT(drive.rxAssignment, ElementsAre(0x1601));
    // Looks up the length of an object's first entry. An object that is absent gives 0, which
    // matches neither expected length, so the check fails without dereferencing the end iterator.
    const auto bits = [&](uint16_t index) {
        const auto o = std::find_if(drive.objects.begin(), drive.objects.end(),
                                    [&](const auto &x) { return x.index == index; });
        return o == drive.objects.end() ? 0 : o->entries.at(0).bitLength;
    };
    EXPECT_EQ(bits(0x2001), 16);
    EXPECT_EQ(bits(0x2000), 32);
}

} // namespace

// Slaves that name the port they hang on: <PreviousPort> under the slave or
// its Info, by the other slave's station address.
TEST(EniNetwork, PreviousPortGivesTheTree)
{
    // Builds one slave per wiring string, with station addresses counting up from 1001, so slave 2
    // is 1003. A string starting with "info:" loses those five characters and goes inside Info;
    // any other goes directly under the slave.
    const auto eni = [](const std::vector<std::string> &wiring) {
        std::string xml = "<EtherCATConfig><Config>";
        for (std::size_t i = 0; i < wiring.size(); ++i)
            xml += "<Slave><Info><Name>s" + std::to_string(i) + "</Name><PhysAddr>" + std::to_string(1001 + i) +
                   "</PhysAddr>" + (wiring[i].rfind("info:", 0) == 0 ? wiring[i].substr(5) : "") + "</Info>" +
                   (wiring[i].rfind("info:", 0) == 0 ? "" : wiring[i]) + "</Slave>";
        return xml + "</Config></EtherCATConfig>";
    };
    const auto prev = [](const char *port, int physAddr, const char *attrs = "") {
        return std::string("<PreviousPort") + attrs + "><Port>" + port + "</Port><PhysAddr>" +
               std::to_string(physAddr) + "</PhysAddr></PreviousPort>";
    };
    using Up = std::optional<std::pair<int, int>>; // position, port
    // A row with an error text must be refused, and one with null must parse. Frames leave a slave
    // by D, then B, then C, so a branch on D is listed before one on B. The last row breaks this:
    // slave 2 hangs on port C of slave 0, yet slave 3 still belongs to the branch behind B, which
    // frames visit first.
    const struct {
        const char *name;
        std::vector<std::string> wiring;
        std::vector<Up> upstream; // of slaves 1 on
        const char *error;
    } cases[] = {
        {"none: a line", {"", "", ""}, {std::nullopt, std::nullopt}, nullptr},
        {"junction's port D, then B",
         {"", prev("B", 1001), prev("D", 1002), prev("B", 1002)},
         {Up{{0, 1}}, Up{{1, 3}}, Up{{1, 1}}},
         nullptr},
        {"under Info, lower case", {"", "", "info:" + prev("c", 1001)}, {std::nullopt, Up{{0, 2}}}, nullptr},
        {"the selected one of two",
         {"", prev("B", 1001), prev("B", 1002) + prev("C", 1001, " Selected=\"true\"")},
         {Up{{0, 1}}, Up{{0, 2}}},
         nullptr},
        {"first slave's ignored", {prev("B", 1002), ""}, {std::nullopt}, nullptr},
        {"no such port", {"", prev("E", 1001)}, {}, "'E' is no port"},
        {"unknown station address", {"", prev("B", 1009)}, {}, "PhysAddr 1009, which no slave before it has"},
        {"port taken twice", {"", prev("B", 1001), prev("B", 1001)}, {}, "already has a cable"},
        {"listed out of frame order", {"", prev("B", 1001), prev("C", 1001), prev("B", 1002)}, {}, "order frames visit"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        std::string error;
        const auto net = kyt::sim::networkFromEniText(eni(c.wiring), error);
        if (c.error) {
            EXPECT_FALSE(net);
            EXPECT_THAT(error, HasSubstr(c.error));
            // A refused row has no network, so the checks below, which dereference it, must be
            // skipped.
            continue;
        }
        ASSERT_TRUE(net) << error;
        // The expected list leaves out the first slave, which has nothing before it to hang on. It
        // is therefore one shorter, and entry i belongs to slave i + 1.
        ASSERT_EQ(net->slaves.size(), c.upstream.size() + 1);
        for (std::size_t i = 0; i < c.upstream.size(); ++i) {
            const auto &up = net->slaves[i + 1].upstream;
            // Stopping on a mismatch guarantees that both sides hold a value before they are
            // dereferenced below.
            ASSERT_EQ(up.has_value(), c.upstream[i].has_value()) << i + 1;
            if (up) {
                EXPECT_EQ(up->position, c.upstream[i]->first) << i + 1;
                EXPECT_EQ(up->port, c.upstream[i]->second) << i + 1;
            }
        }
    }
}
