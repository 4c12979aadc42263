// KYT_SIMULATOR=<ENI file>: the virtual chip's slaves are those of the file,
// so the live scan of the simulated network finds what the file describes
// (read here by the workbench's own ENI reader).
#include "LiveScan.h"

#include "KytPlatform.h"
#include "KytUsrDriver.h"

#include <gtest/gtest.h>

#include <QFile>
#include <QStringList>

#include <cstdlib>
#include <memory>

namespace {

TEST(EniSimulation, LiveScanFindsTheFilesSlavesAndPdos)
{
    const char *path = std::getenv("KYT_SIMULATOR");
    // Without the variable there is no file to compare with, so the test stops before it touches
    // the driver.
    ASSERT_NE(path, nullptr);
    CEcatNetInfo file;
    EniReport report;
    // The lambda returns the bytes, so it can use EXPECT_TRUE but not ASSERT_TRUE, whose plain
    // return does not compile in a function with a result.
    ASSERT_EQ(file.LoadFromEniData([&] {
        QFile f(QString::fromLocal8Bit(path));
        EXPECT_TRUE(f.open(QIODevice::ReadOnly));
        return f.readAll();
    }(), &report), 0) << report.Text().toStdString();

    ZQ_SetDevType(ZQ_DEV_USB);
    ASSERT_GE(UserSys_Init(24000000), 0);
    ASSERT_NE(KYT_InitLibrary(nullptr, SPI_CRC_TYPE_CRC32), 0);
    ASSERT_EQ(KYT_EcatInit(0, 2000000, 1), 1);
    const uint8_t count = KYT_EcatSlvCntGet();
    // The loop below indexes both networks with the same i, so unequal counts must end the test
    // here.
    ASSERT_EQ(count, file.GetSlvCnt());

    QStringList log;
    LiveScanContext ctx{[&](const QString &line) { log << line; }};
    std::unique_ptr<CEcatNetInfo> live;
    // Creates the network behind the pointer, which the two PDO scans then dereference; hence the
    // order.
    ASSERT_EQ(GetSlvInfo(live, count, ctx), 1) << log.join('\n').toStdString();
    // 0x1C12 and 0x1C13 are the CoE assignment objects of SM2 (outputs) and SM3 (inputs).
    ASSERT_EQ(GetPdoInfo(*live, count, 0x1C12, ctx), 1) << log.join('\n').toStdString();
    ASSERT_EQ(GetPdoInfo(*live, count, 0x1C13, ctx), 1) << log.join('\n').toStdString();

    for (int i = 0; i < count; ++i) {
        // Adds the slave number to the failure messages inside the loop.
        SCOPED_TRACE(i);
        const CEniSlave &want = *file.GetSlvPtr(i);
        const CEniSlave &got = *live->GetSlvPtr(i);
        EXPECT_EQ(got.m_strName, want.m_strName);
        EXPECT_EQ(got.m_u32VendorId, want.m_u32VendorId);
        EXPECT_EQ(got.m_u32ProductCode, want.m_u32ProductCode);
        if (!(got.m_u16MbxProtocols & kCoeProtocol))
            continue; // without CoE the scan sees bytes, not the file's PDOs
        for (int dir = 0; dir < 2; ++dir) {
            // Direction 0 pairs with SM2 and direction 1 with SM3.
            const auto wantPdos = want.m_ProcessData.SmPdo(2 + dir);
            const auto gotPdos = got.m_ProcessData.SmPdo(2 + dir);
            // Copied into vectors so that the test library can compare and print them; the order
            // of the PDOs counts as well as their indexes.
            ASSERT_EQ(std::vector<uint16_t>(gotPdos.begin(), gotPdos.end()),
                      std::vector<uint16_t>(wantPdos.begin(), wantPdos.end()));
            for (uint16_t index : wantPdos) {
                const CEniPdo *w = want.m_ProcessData.FindPdo(dir, index);
                const CEniPdo *g = got.m_ProcessData.FindPdo(dir, index);
                // Both pointers are dereferenced next, so a PDO that is assigned but not described
                // ends the test.
                ASSERT_TRUE(w && g);
                // Equal counts keep e valid on both sides.
                ASSERT_EQ(g->GetEntryCnt(), w->GetEntryCnt());
                for (int e = 0; e < w->GetEntryCnt(); ++e) {
                    EXPECT_EQ(g->GetEntryPtr(e)->m_u16Index, w->GetEntryPtr(e)->m_u16Index);
                    EXPECT_EQ(g->GetEntryPtr(e)->GetBitLen(), w->GetEntryPtr(e)->GetBitLen());
                }
            }
        }
    }
    UserSys_Close();
    KYT_CloseLibrary();
}

} // namespace
