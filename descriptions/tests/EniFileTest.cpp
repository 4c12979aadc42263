// The ENI reader: what a Port element hides for the network model and for
// the virtual chip, the wiring, and values without their record.
#include "kyt/desc/EniFile.hpp"

#include <gtest/gtest.h>

#include <string>

namespace eni = kyt::desc::eni;

namespace {

// The Port stands between the Coupler's PhysAddr and its VendorId and has a Name and PhysAddr of
// its own, so the way it is read decides which slave gets the VendorId. The second address is in
// hexadecimal, 0x3EA or 1002.
const char *const kTwoSlaves = R"(<EtherCATConfig><Config>
  <Slave><Info><Name>Coupler</Name><PhysAddr>1001</PhysAddr>
    <Port><Name>In a port</Name><PhysAddr>7</PhysAddr></Port><VendorId>2</VendorId></Info></Slave>
  <Slave><Info><Name>Drive</Name><PhysAddr>#x3EA</PhysAddr></Info>
    <PreviousPort Selected="1"><Port>B</Port><PhysAddr>1001</PhysAddr></PreviousPort>
    <ProcessData><Send><BitLength>32</BitLength></Send>
      <RxPdo Fixed="yes" Sm="2"><Index>#x1600</Index><Name>Outputs</Name>
        <Entry><Index>#x6040</Index><SubIndex>0</SubIndex><BitLen>16</BitLen><DataType> </DataType></Entry></RxPdo>
    </ProcessData>
    <Mailbox><Protocol>CoE</Protocol><FoE/></Mailbox>
  </Slave>
</Config></EtherCATConfig>)";

} // namespace

// Reads one text in both modes. With transparent, the Port's Name begins a slave of its own, which
// then takes VendorId 2 and leaves the Coupler at 0. With skipped, the Coupler is still the
// current slave when VendorId arrives.
TEST(EniFile, PortChildrenCountForTheModelAndNotForTheChip)
{
    const struct {
        eni::PortContent ports;
        std::vector<std::string> names;
        uint32_t firstVendor; // the VendorId after the Port goes to the slave the Port's Name began, or not
    } cases[] = {
        {eni::PortContent::transparent, {"Coupler", "In a port", "Drive"}, 0},
        {eni::PortContent::skipped, {"Coupler", "Drive"}, 2},
    };
    for (const auto &c : cases) {
        // New for each mode, so no slave of the first reading can show up in the second.
        eni::File file;
        eni::ParseError error;
        ASSERT_TRUE(eni::readEni(kTwoSlaves, file, error, c.ports)) << error.message;
        std::vector<std::string> names;
        for (const eni::Slave &s : file.slaves)
            names.push_back(s.name);
        EXPECT_EQ(names, c.names);
        EXPECT_EQ(file.slaves[0].vendorId, c.firstVendor);
        EXPECT_EQ(file.slaves[0].physAddr, 1001u) << "a Port's PhysAddr is not the slave's";
        EXPECT_EQ(file.root, "EtherCATConfig");
    }
}

TEST(EniFile, WiringProcessDataAndMailbox)
{
    eni::File file;
    eni::ParseError error;
    ASSERT_TRUE(eni::readEni(kTwoSlaves, file, error, eni::PortContent::skipped)) << error.message;
    // Stops the test here on a wrong count, because the next line indexes the second slave.
    ASSERT_EQ(file.slaves.size(), 2u);
    const eni::Slave &drive = file.slaves[1];
    EXPECT_EQ(drive.physAddr, 0x3EAu);
    ASSERT_EQ(drive.previousPorts.size(), 1u);
    EXPECT_TRUE(drive.previousPorts[0].selected);
    EXPECT_EQ(drive.previousPorts[0].port, "B");
    // The address of the Coupler this drive is wired to, kept apart from the drive's own 1002.
    EXPECT_EQ(drive.previousPorts[0].physAddr, 1001u);
    EXPECT_EQ(drive.sendBitLength, 32u);
    // The fixture has a Send but no Recv, so there is no length to report.
    EXPECT_FALSE(drive.recvBitLength);
    ASSERT_EQ(drive.pdos[0].size(), 1u);
    const eni::Pdo &pdo = drive.pdos[0][0];
    EXPECT_EQ(pdo.fixed, "yes") << "kept as written; the caller says it is no boolean";
    EXPECT_EQ(pdo.sm, 2);
    EXPECT_EQ(pdo.name, "Outputs");
    ASSERT_EQ(pdo.entries.size(), 1u);
    EXPECT_EQ(pdo.entries[0].bitLength, 16u);
    EXPECT_EQ(pdo.entries[0].dataType, "") << "blank text is no value";
    EXPECT_EQ(drive.mailboxProtocol, "CoE");
    // The flags join both spellings, the text CoE in Protocol and the empty FoE element, while
    // mailboxProtocol above holds the text alone.
    EXPECT_EQ(drive.mailboxProtocols, eni::kMailboxCoE | eni::kMailboxFoE);
}

// Values that come too early are counted and the reading goes on; broken markup makes it fail with
// a position.
TEST(EniFile, ValuesWithoutTheirRecordAreCountedAndMalformedFilesSayWhere)
{
    eni::File file;
    eni::ParseError error;
    // A VendorId before any slave, an entry value before any PDO.
    ASSERT_TRUE(eni::readEni("<EtherCATConfig><Config><Slave><Info><VendorId>1</VendorId><Name>A</Name></Info>"
                        "<ProcessData><RxPdo><Entry><BitLen>8</BitLen></Entry></RxPdo></ProcessData>"
                        "</Slave></Config></EtherCATConfig>",
                        file, error));
    EXPECT_EQ(file.ignoredValues, 2u);
    ASSERT_EQ(file.slaves.size(), 1u);
    // The VendorId 1 that came before the Name is dropped, not held back for the slave that
    // follows.
    EXPECT_EQ(file.slaves[0].vendorId, 0u);

    eni::File broken;
    EXPECT_FALSE(eni::readEni("<EtherCATConfig>\n<Config>\n</Slave>", broken, error));
    // Lines and columns count from 1: the third line holds the closing Slave tag, and its name
    // starts at column 3, after the two characters that open the tag.
    EXPECT_EQ(error.line, 3u);
    EXPECT_EQ(error.column, 3u);
    EXPECT_EQ(error.message, "mismatched tag");
}
