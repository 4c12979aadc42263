// The live scan against the virtual chip of this process (KYT_SIMULATOR=1):
// the model it builds must be the network the chip really has.
#include "LiveScan.h"
#include "PdoConfTbl.h"

#include "KytPlatform.h"
#include "KytUsrDriver.h"
#include "kyt/sim/NetworkDescription.hpp"

#include <gtest/gtest.h>

#include <QStringList>

#include <algorithm>
#include <cstdlib>
#include <memory>

namespace {

// Starts the simulated chip once for the suite, scans it and compares the resulting model with the
// description the simulator was built from. The scan has a fixed order: GetSlvInfo creates the
// model and its slaves, then GetPdoInfo adds the PDOs, once for 0x1C12 and once for 0x1C13. Both
// report through the context, whose lines collect in a log that is printed when a step fails and
// is itself checked at the end.
class LiveScan : public ::testing::Test {
protected:
    static void SetUpTestSuite()
    {
        // ASSERT_STREQ copes with a null pointer, so an unset variable fails here, and the return
        // keeps the driver from being opened.
        ASSERT_STREQ(std::getenv("KYT_SIMULATOR"), "1") << "runs on the built-in virtual network";
        ZQ_SetDevType(ZQ_DEV_PCIE);
        ASSERT_GE(UserSys_Init(24000000), 0);
        uint16_t dataSize = SPI_DATA_SIZE_DEF;
        const uint8_t version = KYT_InitLibrary(&dataSize, SPI_CRC_TYPE_CRC32);
        // Both 0 and 0xFF count as a failed start, so the network is initialised only after a
        // version between them.
        ASSERT_NE(version, 0);
        ASSERT_NE(version, 0xFF);
        ASSERT_EQ(KYT_EcatInit(0, 2000000, 1), 1);
    }
    static void TearDownTestSuite()
    {
        UserSys_Close();
        KYT_CloseLibrary();
    }

    // The lambda reaches the log through this, which is why it can be declared before the log:
    // nothing may be logged until the fixture is fully constructed.
    LiveScanContext ctx{[this](const QString &line) { log << line; }};
    QStringList log;
};

TEST_F(LiveScan, ModelMatchesTheVirtualNetwork)
{
    const kyt::sim::NetworkDescription expected = kyt::sim::builtInNetwork();
    const uint8_t count = KYT_EcatSlvCntGet();
    // Must stop the test on a mismatch, because count later bounds the index into expected.slaves.
    ASSERT_EQ(count, expected.slaves.size());

    std::unique_ptr<CEcatNetInfo> net;
    ASSERT_EQ(GetSlvInfo(net, count, ctx), 1) << log.join('\n').toStdString();
    ASSERT_EQ(GetPdoInfo(*net, count, 0x1C12, ctx), 1) << log.join('\n').toStdString();
    ASSERT_EQ(GetPdoInfo(*net, count, 0x1C13, ctx), 1) << log.join('\n').toStdString();
    ASSERT_EQ(net->GetSlvCnt(), count);

    for (int i = 0; i < count; ++i) {
        SCOPED_TRACE(i);
        const auto &want = expected.slaves[static_cast<std::size_t>(i)];
        const CEniSlave &slv = *net->GetSlvPtr(i);
        EXPECT_EQ(slv.m_u32VendorId, want.vendorId);
        EXPECT_EQ(slv.m_u32ProductCode, want.productCode);
        EXPECT_EQ(slv.m_u32Revision, want.revision);
        EXPECT_EQ(slv.m_strName.toStdString(), want.name);
        EXPECT_EQ(slv.m_u16AutoIncAddr, AutoIncAddrOf(i));
        // Direction 0 is outputs (0x1C12, sync manager 2, RxPDOs) and direction 1 is inputs
        // (0x1C13, sync manager 3, TxPDOs), so 2 + dir selects the sync manager.
        for (int dir = 0; dir < 2; ++dir) {
            // Over CoE or, for a slave without it, from its SII: either way
            // the network's own assignment and mapping.
            const auto &assignment = dir == 0 ? want.rxAssignment : want.txAssignment;
            const auto &pdos = dir == 0 ? want.rxPdos : want.txPdos;
            const std::span<const uint16_t> got = slv.m_ProcessData.SmPdo(2 + dir);
            ASSERT_EQ(got.size(), assignment.size());
            for (std::size_t k = 0; k < assignment.size(); ++k) {
                EXPECT_EQ(got[k], assignment[k]);
                const CEniPdo *pdo = slv.m_ProcessData.FindPdo(dir, assignment[k]);
                ASSERT_NE(pdo, nullptr);
                // Looked up by index, since the position in the assignment need not be the
                // position in the PDO list.
                const auto desc = std::find_if(pdos.begin(), pdos.end(),
                                               [&](const auto &p) { return p.index == assignment[k]; });
                ASSERT_NE(desc, pdos.end());
                ASSERT_EQ(pdo->GetEntryCnt(), static_cast<int>(desc->entries.size()));
                for (int e = 0; e < pdo->GetEntryCnt(); ++e) {
                    const auto &we = desc->entries[static_cast<std::size_t>(e)];
                    EXPECT_EQ(pdo->GetEntryPtr(e)->m_u16Index, we.index);
                    EXPECT_EQ(pdo->GetEntryPtr(e)->m_u8SubIndex, we.subindex);
                    EXPECT_EQ(pdo->GetEntryPtr(e)->GetBitLen(), we.bitLength);
                }
            }
        }
    }
    EXPECT_TRUE(log.contains(ChipUidLine(ctx.au8ChipUid)));
    // Both values contain the CoE bit 0x4; 0xC only adds another mailbox protocol.
    EXPECT_TRUE(log.contains(QStringLiteral("Slave0 is a CoE device(0xC)")) ||
                log.contains(QStringLiteral("Slave0 is a CoE device(0x4)")))
        << log.join('\n').toStdString();
}

TEST_F(LiveScan, WrongSyncManagerIndexIsRefused)
{
    std::unique_ptr<CEcatNetInfo> net = std::make_unique<CEcatNetInfo>();
    // No slave was added to this model although the count says 1, so the call has to refuse the
    // index itself.
    EXPECT_EQ(GetPdoInfo(*net, 1, 0x1C14, ctx), -1);
    EXPECT_EQ(log.last(), QStringLiteral("SmaIdx incorrect(0x1C14)"));
}

} // namespace
