// The network model built from the live scan, on a line of slaves made from
// vendor ESI files: a terminal without CoE keeps its SII's entries (names,
// 1-bit channels, padding kept as gaps) in the model and the PDO table,
// and the ESI library names what the scan leaves unnamed.
#include "EsiDescriptions.h"
#include "LiveScan.h"
#include "PdoConfTbl.h"

#include "KytPlatform.h"
#include "KytUsrDriver.h"

#include <gtest/gtest.h>

#include <QStringList>

#include <cstdlib>
#include <memory>

namespace {

class LiveScanSii : public ::testing::Test {
protected:
    static void SetUpTestSuite()
    {
        ASSERT_NE(std::getenv("KYT_SIMULATOR"), nullptr) << "runs on the virtual ESI line";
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

    std::unique_ptr<CEcatNetInfo> Scan()
    {
        std::unique_ptr<CEcatNetInfo> net;
        const uint8_t count = KYT_EcatSlvCntGet();
        EXPECT_EQ(GetSlvInfo(net, count, ctx), 1) << log.join('\n').toStdString();
        EXPECT_EQ(GetPdoInfo(*net, count, 0x1C12, ctx), 1) << log.join('\n').toStdString();
        EXPECT_EQ(GetPdoInfo(*net, count, 0x1C13, ctx), 1) << log.join('\n').toStdString();
        return net;
    }

    LiveScanContext ctx{[this](const QString &line) { log << line; }};
    QStringList log;
};

struct WantEntry {
    uint16_t index;
    uint8_t sub;
    int bits;
    const char *name;
};

void ExpectPdo(const CEniSlave &slv, int nDir, uint16_t u16Pdo, const std::vector<WantEntry> &want)
{
    SCOPED_TRACE(testing::Message() << "PDO 0x" << std::hex << u16Pdo);
    const CEniPdo *pdo = slv.m_ProcessData.FindPdo(nDir, u16Pdo);
    ASSERT_NE(pdo, nullptr);
    ASSERT_EQ(pdo->GetEntryCnt(), static_cast<int>(want.size()));
    for (int e = 0; e < pdo->GetEntryCnt(); ++e) {
        const CEniPdoEntry &got = *pdo->GetEntryPtr(e);
        const WantEntry &w = want[static_cast<std::size_t>(e)];
        EXPECT_EQ(got.m_u16Index, w.index) << e;
        EXPECT_EQ(got.m_u8SubIndex, w.sub) << e;
        EXPECT_EQ(got.GetBitLen(), w.bits) << e;
        EXPECT_EQ(got.m_strName.toStdString(), w.name) << e;
    }
}

TEST_F(LiveScanSii, TerminalWithoutCoeIsDescribedByItsSii)
{
    const std::unique_ptr<CEcatNetInfo> net = Scan();
    ASSERT_GE(net->GetSlvCnt(), 2);
    const CEniSlave &io = *net->GetSlvPtr(1);
    ASSERT_EQ(io.m_u16MbxProtocols & kCoeProtocol, 0);
    ASSERT_EQ(std::vector<uint16_t>(io.m_ProcessData.SmPdo(2).begin(), io.m_ProcessData.SmPdo(2).end()),
              std::vector<uint16_t>{0x1600});
    ASSERT_EQ(std::vector<uint16_t>(io.m_ProcessData.SmPdo(3).begin(), io.m_ProcessData.SmPdo(3).end()),
              (std::vector<uint16_t>{0x1A00, 0x1A01}));
    ExpectPdo(io, 0, 0x1600,
              {{0x7000, 1, 1, "Output 1"}, {0x7000, 2, 1, "Output 2"}, {0x7000, 3, 1, "Output 3"},
               {0x7000, 4, 1, "Output 4"}, {0, 0, 4, ""}});
    ExpectPdo(io, 1, 0x1A00,
              {{0x6000, 1, 1, "Input 1"}, {0x6000, 2, 1, "Input 2"}, {0x6000, 3, 1, "Input 3"},
               {0x6000, 4, 1, "Input 4"}, {0, 0, 4, ""}});
    ExpectPdo(io, 1, 0x1A01, {{0x6010, 0, 16, "Counter value"}});
    EXPECT_EQ(io.m_ProcessData.FindPdo(1, 0x1A01)->GetEntryPtr(0)->m_strDataType, QStringLiteral("UINT"));

    // The PDO table and the code generator see the same entries, the gap
    // included, so their bit offsets follow the process image.
    std::vector<pdo_config_t> tbl(kPdoCfgTblSize);
    SlvNameTbl names;
    ASSERT_GE(UpdatePdoCfgTbl(*net, tbl, names), 4);
    const pdo_config_t &tx = tbl[3];
    EXPECT_EQ(tx.PDOCnt, 2);
    EXPECT_EQ(tx.EntryCnt[0], 5);
    EXPECT_EQ(KYT_PdoEntryValue(tx.Entry[4]), 4u); // index 0, sub-index 0, 4 bits
    EXPECT_EQ(KYT_PdoEntryValue(tx.Entry[5]), 0x60100010u);
}

TEST_F(LiveScanSii, EsiLibraryNamesTheModelsEntries)
{
    const std::unique_ptr<CEcatNetInfo> net = Scan();
    ASSERT_EQ(net->GetSlvCnt(), 3);
    // The drive's dictionary is read over CoE; the analog terminal has CoE
    // without SDO information, so the scan has no names for it.
    CEniSlave &ai = *net->GetSlvPtr(2);
    const CEniPdo *pdo = ai.m_ProcessData.FindPdo(1, 0x1A00);
    ASSERT_NE(pdo, nullptr);
    ASSERT_TRUE(pdo->GetEntryPtr(0)->m_strName.isEmpty());

    kyt::esi::Library library({KYT_SIM_ESI_DIR}, "");
    library.refresh();
    EXPECT_GT(NameScannedEntries(*net, ctx, kyt::esi::descriptionSource(library)), 0);
    EXPECT_EQ(pdo->GetEntryPtr(0)->m_strName, QStringLiteral("Value 1"));
    EXPECT_EQ(pdo->GetEntryPtr(1)->m_strName, QStringLiteral("Value 2"));
    EXPECT_EQ(pdo->m_strName, QStringLiteral("AI Inputs"));
    EXPECT_EQ(pdo->m_strName, QStringLiteral("AI Inputs"));
    // A name the scan found stays as it is.
    EXPECT_EQ(net->GetSlvPtr(1)->m_ProcessData.FindPdo(1, 0x1A01)->GetEntryPtr(0)->m_strName,
              QStringLiteral("Counter value"));
}

} // namespace
