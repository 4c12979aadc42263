// The live scan against the virtual chip of this process (KYT_SIMULATOR=1):
// what it finds must be the network the chip really has, named.
#include "kyt/services/LiveScan.h"
#include "kyt/services/ProcessImage.h"

#include "KytPlatform.h"
#include "KytUsrDriver.h"
#include "kyt/sim/NetworkDescription.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

namespace {

using namespace kyt::services;

// One chip start serves the suite; each test has its own scan and log. The expected values come
// from builtInNetwork(), so the fixture insists on KYT_SIMULATOR being "1" and not merely set.
class LiveScanNet : public ::testing::Test {
protected:
    static void SetUpTestSuite()
    {
        // ASSERT_STREQ also copes with an unset variable: the null pointer fails the comparison
        // and setup stops before the driver starts.
        ASSERT_STREQ(std::getenv("KYT_SIMULATOR"), "1") << "runs on the built-in virtual network";
        ZQ_SetDevType(ZQ_DEV_PCIE);
        ASSERT_GE(UserSys_Init(24000000), 0);
        uint16_t dataSize = SPI_DATA_SIZE_DEF;
        const uint8_t version = KYT_InitLibrary(&dataSize, SPI_CRC_TYPE_CRC32);
        ASSERT_NE(version, 0);
        ASSERT_NE(version, 0xFF);
        ASSERT_EQ(KYT_EcatInit(0, 2000000, 1), 1);
    }
    static void TearDownTestSuite()
    {
        UserSys_Close();
        KYT_CloseLibrary();
    }

    // Compares whole lines, so a line with extra text before or after does not count.
    bool Logged(const std::string &line) const { return std::find(log.begin(), log.end(), line) != log.end(); }
    std::string Log() const
    {
        std::string text;
        for (const std::string &line : log)
            text += line + "\n";
        return text;
    }

    std::vector<std::string> log;
    // Must follow log, which the callback appends to while the scan runs.
    LiveScan scan{[this](const std::string &line) { log.push_back(line); }};
};

TEST_F(LiveScanNet, FindsTheVirtualNetworkWithNamedEntries)
{
    const kyt::sim::NetworkDescription expected = kyt::sim::builtInNetwork();
    const uint8_t count = KYT_EcatSlvCntGet();
    // The equal counts here and in the scanned list below make it safe to index both lists with i.
    ASSERT_EQ(count, expected.slaves.size());
    ASSERT_EQ(scan.scan(count), "") << Log();
    ASSERT_EQ(scan.slaves().size(), count);

    for (std::size_t i = 0; i < count; ++i) {
        SCOPED_TRACE(i);
        const auto &want = expected.slaves[i];
        const ScanSlave &slv = scan.slaves()[i];
        EXPECT_EQ(slv.u32VendorId, want.vendorId);
        EXPECT_EQ(slv.u32ProductCode, want.productCode);
        EXPECT_EQ(slv.u32Revision, want.revision);
        EXPECT_EQ(slv.strName, want.name);
        // Auto-increment addresses count down from zero in 16 bits: slave 0 has 0, slave 1 has
        // 0x10000 - 1 = 0xFFFF, slave 2 has 0xFFFE.
        EXPECT_EQ(slv.u16AutoIncAddr, i == 0 ? 0 : 0x10000 - i);
        for (std::size_t dir = 0; dir < 2; ++dir) {
            // Over CoE or, for a slave without it, from its SII: either way
            // the network's own assignment and mapping.
            const auto &assignment = dir == 0 ? want.rxAssignment : want.txAssignment;
            const auto &pdos = dir == 0 ? want.rxPdos : want.txPdos;
            const std::vector<ScanPdo> &got = slv.pdos[dir];
            // The assignment decides how many PDOs are expected, not the list of PDOs the slave
            // describes, which may also hold unassigned ones.
            ASSERT_EQ(got.size(), assignment.size());
            for (std::size_t k = 0; k < assignment.size(); ++k) {
                EXPECT_EQ(got[k].u16Index, assignment[k]);
                // The assignment holds only indexes, so the description with that index is looked
                // up for its entries. The order of got follows the assignment, not the description
                // list.
                const auto desc = std::find_if(pdos.begin(), pdos.end(),
                                               [&](const auto &p) { return p.index == assignment[k]; });
                ASSERT_NE(desc, pdos.end());
                ASSERT_EQ(got[k].entries.size(), desc->entries.size());
                for (std::size_t e = 0; e < got[k].entries.size(); ++e) {
                    const auto &we = desc->entries[e];
                    const ScanEntry &ge = got[k].entries[e];
                    EXPECT_EQ(ge.u16Index, we.index);
                    EXPECT_EQ(ge.u8SubIndex, we.subindex);
                    EXPECT_EQ(ge.u8BitLength, we.bitLength);
                    // A slave with CoE is named by its dictionary (the simple
                    // I/O slave's SII has no strings to name it by).
                    if (we.index != 0 && slv.hasCoe()) {
                        // Gaps have index 0 and carry no name, so they are left out of this check.
                        EXPECT_FALSE(ge.strName.empty()) << std::hex << we.index << ":" << int{we.subindex};
                    }
                }
            }
        }
    }
    EXPECT_TRUE(Logged(chipUidLine(scan.chipUid())));
    // Two protocol values are accepted, but the line has to match one of them in full.
    EXPECT_TRUE(Logged("Slave0 is a CoE device(0xC)") || Logged("Slave0 is a CoE device(0x4)")) << Log();

    // The drives' entries carry their dictionary names and types, so the
    // process image finds them by name.
    const ProcessImage image(scan.slaves());
    const ImageEntry *pStatus = image.find(0, "Statusword", kDirInputs);
    ASSERT_NE(pStatus, nullptr);
    EXPECT_EQ(pStatus->u16Index, 0x6041);
    // Comparing pointers shows that lookup by name and by index:subindex lead to the same entry,
    // not to two equal ones.
    EXPECT_EQ(image.find(0, 0x6041, 0), pStatus);
    // The receive size stands for the outputs and the transmit size for the inputs, both in bytes.
    // An empty text means that the mapped bits fit.
    EXPECT_EQ(image.checkFits(KYT_FifoRxPdoSizeGet(), KYT_FifoTxPdoSizeGet()), "");
}

TEST_F(LiveScanNet, WrongSyncManagerIndexIsRefused)
{
    // 0x1C14 is neither kSmaRx (0x1C12) nor kSmaTx (0x1C13). No slaves have been read in this
    // test, so the refusal does not depend on a scan before it.
    EXPECT_EQ(scan.readPdos(1, 0x1C14), -1);
    EXPECT_EQ(log.back(), "SmaIdx incorrect(0x1C14)");
}

} // namespace
