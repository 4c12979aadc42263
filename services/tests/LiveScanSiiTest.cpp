// The live scan on a line of slaves made from vendor ESI files: a digital
// terminal without CoE is read from its SII image (entry names, 1-bit
// channels, padding kept as gaps), and descriptions passed in name what
// the scan leaves unnamed.
#include "kyt/services/LiveScan.h"
#include "kyt/services/ProcessImage.h"

#include "KytPlatform.h"
#include "KytUsrDriver.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <string>
#include <vector>

namespace {

using namespace kyt::services;

// The chip is brought up once for the suite, since both tests only read the line. Log and scan are
// new for each test, so no names carry over from one test to the next.
class LiveScanSii : public ::testing::Test {
protected:
    static void SetUpTestSuite()
    {
        // Only the presence of the variable is checked, not its value. A fatal failure returns
        // from here at once, so the driver is not started without the simulator.
        ASSERT_NE(std::getenv("KYT_SIMULATOR"), nullptr) << "runs on the virtual ESI line";
        ZQ_SetDevType(ZQ_DEV_PCIE);
        ASSERT_GE(UserSys_Init(24000000), 0);
        uint16_t dataSize = SPI_DATA_SIZE_DEF;
        const uint8_t version = KYT_InitLibrary(&dataSize, SPI_CRC_TYPE_CRC32);
        // Both 0 and 0xFF count as a failed library start; EtherCAT is initialised only after a
        // version outside these two.
        ASSERT_NE(version, 0);
        ASSERT_NE(version, 0xFF);
        ASSERT_EQ(KYT_EcatInit(0, 2000000, 1), 1);
    }
    static void TearDownTestSuite()
    {
        UserSys_Close();
        KYT_CloseLibrary();
    }

    std::string Log() const
    {
        std::string text;
        for (const std::string &line : log)
            text += line + "\n";
        return text;
    }

    std::vector<std::string> log;
    // The callback writes to log, so log must stay declared before scan.
    LiveScan scan{[this](const std::string &line) { log.push_back(line); }};
};

struct WantEntry {
    uint16_t index;
    uint8_t sub;
    int bits;
    const char *name;
};

// Compares one scanned PDO with its expected entries in mapping order. A size mismatch ends the
// helper before the loop, so the indexing stays in range; the calling test still continues.
void ExpectPdo(const ScanPdo &pdo, uint16_t u16Pdo, const std::vector<WantEntry> &want)
{
    // The trace names the PDO, because the messages in the loop give only the entry number.
    SCOPED_TRACE(testing::Message() << "PDO 0x" << std::hex << u16Pdo);
    EXPECT_EQ(pdo.u16Index, u16Pdo);
    ASSERT_EQ(pdo.entries.size(), want.size());
    for (std::size_t e = 0; e < want.size(); ++e) {
        EXPECT_EQ(pdo.entries[e].u16Index, want[e].index) << e;
        EXPECT_EQ(pdo.entries[e].u8SubIndex, want[e].sub) << e;
        EXPECT_EQ(pdo.entries[e].u8BitLength, want[e].bits) << e;
        EXPECT_EQ(pdo.entries[e].strName, want[e].name) << e;
    }
}

TEST_F(LiveScanSii, TerminalWithoutCoeIsDescribedByItsSii)
{
    // scan() returns an error text, so the empty string is success. On failure the collected log
    // is printed with it.
    ASSERT_EQ(scan.scan(KYT_EcatSlvCntGet()), "") << Log();
    ASSERT_GE(scan.slaves().size(), 2u);
    const ScanSlave &io = scan.slaves()[1];
    ASSERT_FALSE(io.hasCoe());
    EXPECT_EQ(io.source[0], PdoSource::Sii);
    ASSERT_EQ(io.pdos[0].size(), 1u);
    ASSERT_EQ(io.pdos[1].size(), 2u);
    // Four 1-bit channels and a 4-bit gap make a full byte. The gap appears as an entry with index
    // 0, subindex 0 and no name, and must not be dropped.
    ExpectPdo(io.pdos[0][0], 0x1600,
              {{0x7000, 1, 1, "Output 1"}, {0x7000, 2, 1, "Output 2"}, {0x7000, 3, 1, "Output 3"},
               {0x7000, 4, 1, "Output 4"}, {0, 0, 4, ""}});
    ExpectPdo(io.pdos[1][0], 0x1A00,
              {{0x6000, 1, 1, "Input 1"}, {0x6000, 2, 1, "Input 2"}, {0x6000, 3, 1, "Input 3"},
               {0x6000, 4, 1, "Input 4"}, {0, 0, 4, ""}});
    ExpectPdo(io.pdos[1][1], 0x1A01, {{0x6010, 0, 16, "Counter value"}});
    EXPECT_EQ(io.pdos[0][0].strName, "Outputs");
    EXPECT_EQ(io.pdos[1][1].entries[0].strDataType, "UINT");

    // The gap keeps the bit offsets of the entries after it; 1-bit
    // channels are bools.
    const ProcessImage image(scan.slaves());
    const ImageEntry *pCounter = image.find(1, "Counter value", kDirInputs);
    const ImageEntry *pInput2 = image.find(1, "Input 2", kDirInputs);
    ASSERT_NE(pCounter, nullptr);
    ASSERT_NE(pInput2, nullptr);
    // "Input 2" is bit 1 of its PDO and the counter starts at bit 8, after four channels and four
    // gap bits: 8 - 1 = 7. Without the gap the distance would be 4 - 1 = 3.
    EXPECT_EQ(pCounter->u32BitOffset - pInput2->u32BitOffset, 7u);
    std::vector<uint8_t> in(image.byteCount(kDirInputs), 0);
    // Sets the one bit of "Input 2" in an image of zeros: the offset divided by 8 gives the byte,
    // the remainder the bit within it, counted from the lowest.
    in[pInput2->u32BitOffset / 8] = static_cast<uint8_t>(1u << (pInput2->u32BitOffset % 8));
    EXPECT_EQ(image.read(in, *pInput2), EntryValue{true});
}

TEST_F(LiveScanSii, DescriptionsNameWhatTheScanLeftUnnamed)
{
    // The analog terminal has CoE without SDO information: its dictionary
    // names nothing. Of its two descriptions, the one whose PDOs are those
    // it runs names it, whatever the revisions say.
    const uint8_t count = KYT_EcatSlvCntGet();
    // Slaves are read before their PDOs, and the steps run singly so that the entries can be
    // checked as unnamed before descriptions are applied.
    ASSERT_EQ(scan.readSlaves(count), 1);
    ASSERT_EQ(scan.readPdos(count, kSmaRx), 1);
    ASSERT_EQ(scan.readPdos(count, kSmaTx), 1);
    ASSERT_EQ(scan.slaves().size(), 3u);
    // A copy on purpose: nameEntries() changes the scan's own slaves, while the descriptions below
    // and the reference running need the state before that.
    const ScanSlave ai = scan.slaves()[2];
    ASSERT_FALSE(ai.pdos[1].empty());
    const ScanPdo &running = ai.pdos[1][0];
    ASSERT_GE(running.entries.size(), 2u);
    // Guards the premise of the test: a name already present here would be kept, and the
    // descriptions would have nothing to fill in.
    ASSERT_TRUE(running.entries[0].strName.empty());

    // Has exactly the slave's revision and the right PDO index, but a single entry of 99 bits, so
    // its mapping is not the one running. If the revision decided, the entry would be called
    // "Wrong".
    DeviceDescription other{ai.u32Revision, "other.xml", {}};
    other.pdos[1].push_back(DescribedPdo{running.u16Index, "Other", {DescribedEntry{running.entries[0].u16Index,
                                                                           running.entries[0].u8SubIndex, 99,
                                                                           "Wrong", "UINT"}}});
    // The revision is off by 5, but every input PDO and entry is copied from the running slave, so
    // the mapping agrees. This is the description that must win.
    DeviceDescription matching{ai.u32Revision + 5, "matching.xml", {}};
    for (const ScanPdo &p : ai.pdos[1]) {
        DescribedPdo d{p.u16Index, "AI Inputs", {}};
        for (const ScanEntry &e : p.entries)
            d.entries.push_back(DescribedEntry{e.u16Index, e.u8SubIndex, e.u8BitLength,
                                               "Value " + std::to_string(d.entries.size() + 1), "INT"});
        matching.pdos[1].push_back(d);
    }
    std::vector<std::pair<uint32_t, uint32_t>> asked;
    // Called with vendor id and product code. Other slaves get an empty list, so the names checked
    // below can come only from the two descriptions of this terminal.
    const DescriptionSource source = [&](uint32_t v, uint32_t p) {
        asked.emplace_back(v, p);
        return v == ai.u32VendorId && p == ai.u32ProductCode ? std::vector<DeviceDescription>{other, matching}
                                                             : std::vector<DeviceDescription>{};
    };
    EXPECT_GT(scan.nameEntries(source), 0);
    const ScanEntry &named = scan.slaves()[2].pdos[1][0].entries[0];
    EXPECT_EQ(named.strName, "Value 1");
    EXPECT_EQ(named.u16DataType, 0x0003); // INT, from the description's type name
    EXPECT_EQ(scan.slaves()[2].pdos[1][0].entries[1].strName, "Value 2");
    EXPECT_EQ(scan.slaves()[2].pdos[1][0].strName, "AI Inputs");
    // A name the scan found stays as it is.
    EXPECT_EQ(scan.slaves()[1].pdos[1][1].entries[0].strName, "Counter value");
}

} // namespace
