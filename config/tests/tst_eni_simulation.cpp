// KYT_SIMULATOR=<ENI file>: the virtual chip's slaves are those of the file,
// so the live scan of the simulated network finds what the file describes
// (read here by the workbench's own ENI reader), and an ENI applied to it
// downloads its CoE init commands for PREOP->SAFEOP.
#include "EniApply.h"
#include "LiveScan.h"

#include "KytPlatform.h"
#include "KytUsrDriver.h"

#include <gtest/gtest.h>

#include <QFile>
#include <QStringList>

#include <cstdlib>
#include <memory>

namespace {

// Reads the file directly, scans the simulated chip through the driver, and compares the two slave
// by slave. The scan knows nothing of the file object, so agreement shows that the description
// survived the way through the virtual slaves.
TEST(EniSimulation, LiveScanFindsTheFilesSlavesAndPdos)
{
    const char *path = std::getenv("KYT_SIMULATOR");
    ASSERT_NE(path, nullptr);
    CEcatNetInfo file;
    EniReport report;
    // The lambda is called on the spot to supply the file's bytes. It returns a value, so it can
    // only use EXPECT_TRUE: the ASSERT macros return void. If the open fails, the loader gets an
    // empty array.
    ASSERT_EQ(file.LoadFromEniData([&] {
        QFile f(QString::fromLocal8Bit(path));
        EXPECT_TRUE(f.open(QIODevice::ReadOnly));
        return f.readAll();
    }(), &report), 0) << report.Text().toStdString();

    // The bring-up runs in this order: device type, user system, library, EtherCAT master, and
    // only then the slave count. The success values differ: not negative, not zero, and exactly 1.
    ZQ_SetDevType(ZQ_DEV_USB);
    ASSERT_GE(UserSys_Init(24000000), 0);
    ASSERT_NE(KYT_InitLibrary(nullptr, SPI_CRC_TYPE_CRC32), 0);
    ASSERT_EQ(KYT_EcatInit(0, 2000000, 1), 1);
    const uint8_t count = KYT_EcatSlvCntGet();
    ASSERT_EQ(count, file.GetSlvCnt());

    QStringList log;
    // The callback keeps a reference to the log, so the log has to be declared first and outlive
    // the context. Its lines are printed only when a scan step fails.
    LiveScanContext ctx{[&](const QString &line) { log << line; }};
    std::unique_ptr<CEcatNetInfo> live;
    // This call fills the pointer that both PDO scans dereference, so it must come first and must
    // succeed. 0x1C12 lists the PDOs assigned to the outputs and 0x1C13 those assigned to the
    // inputs.
    ASSERT_EQ(GetSlvInfo(live, count, ctx), 1) << log.join('\n').toStdString();
    ASSERT_EQ(GetPdoInfo(*live, count, 0x1C12, ctx), 1) << log.join('\n').toStdString();
    ASSERT_EQ(GetPdoInfo(*live, count, 0x1C13, ctx), 1) << log.join('\n').toStdString();

    for (int i = 0; i < count; ++i) {
        SCOPED_TRACE(i);
        const CEniSlave &want = *file.GetSlvPtr(i);
        const CEniSlave &got = *live->GetSlvPtr(i);
        EXPECT_EQ(got.m_strName, want.m_strName);
        EXPECT_EQ(got.m_u32VendorId, want.m_u32VendorId);
        EXPECT_EQ(got.m_u32ProductCode, want.m_u32ProductCode);
        if (!(got.m_u16MbxProtocols & kCoeProtocol))
            continue; // without CoE the scan sees bytes, not the file's PDOs
        for (int dir = 0; dir < 2; ++dir) {
            const auto wantPdos = want.m_ProcessData.SmPdo(2 + dir);
            const auto gotPdos = got.m_ProcessData.SmPdo(2 + dir);
            // Both lists are copied into vectors of one type for the comparison. The order counts,
            // because it sets where each PDO lies in the process data.
            ASSERT_EQ(std::vector<uint16_t>(gotPdos.begin(), gotPdos.end()),
                      std::vector<uint16_t>(wantPdos.begin(), wantPdos.end()));
            for (uint16_t index : wantPdos) {
                const CEniPdo *w = want.m_ProcessData.FindPdo(dir, index);
                const CEniPdo *g = got.m_ProcessData.FindPdo(dir, index);
                // Assigned indexes come from a separate list, so a PDO may be assigned without
                // having a description. The check stops the test before a null pointer is used.
                ASSERT_TRUE(w && g);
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

// Reads the variable and the file again on each call, so a caller may change its copy freely. A
// file that can't be opened is reported, and the caller then gets an empty array.
QByteArray simulatedEni()
{
    QFile f(QString::fromLocal8Bit(std::getenv("KYT_SIMULATOR")));
    EXPECT_TRUE(f.open(QIODevice::ReadOnly));
    return f.readAll();
}

// The simulated file with the first slave's empty init commands replaced.
std::unique_ptr<CEcatNetInfo> eniWithInitCmds(const QByteArray &cmds)
{
    // The search is for exact bytes, so the simulated file must hold this element without any
    // spaces inside it. Only the first match is replaced, and the commands thus go to the first
    // slave that has an empty list.
    QByteArray text = simulatedEni();
    const QByteArray empty = "<CoE><InitCmds/></CoE>";
    EXPECT_TRUE(text.contains(empty));
    text.replace(text.indexOf(empty), empty.size(), "<CoE><InitCmds>" + cmds + "</InitCmds></CoE>");
    auto eni = std::make_unique<CEcatNetInfo>();
    EniReport report;
    // A failed load is reported but the object is still returned, since a function with a return
    // value can't use ASSERT_EQ.
    EXPECT_EQ(eni->LoadFromEniData(text, &report), 0) << report.Text().toStdString();
    return eni;
}

// Builds one init command as XML. The numbers are written in decimal, so 0x6060 becomes 24672,
// while the data is passed on as hex text. Empty data leaves out the Data element altogether,
// which is how the upload command below is made.
QByteArray initCmd(const char *transition, int ccs, int index, int sub, const char *data, bool ca = false)
{
    return QStringLiteral("<InitCmd%1><Transition>%2</Transition><Timeout>0</Timeout><Ccs>%3</Ccs>"
                          "<Index>%4</Index><SubIndex>%5</SubIndex>%6</InitCmd>")
        .arg(ca ? QStringLiteral(" CompleteAccess=\"1\"") : QString())
        .arg(transition)
        .arg(ccs)
        .arg(index)
        .arg(sub)
        .arg(*data ? QStringLiteral("<Data>%1</Data>").arg(data) : QString())
        .toUtf8();
}

// Reads subindex 0 and takes the first byte as signed, so 0xFF gives -1. The buffer starts at
// zero, so a read that fails without touching it returns 0 after the failure is reported.
int64_t readSigned8(uint8_t slave, uint16_t index)
{
    uint8_t b[4] = {};
    EXPECT_GT(KYT_EcatSdoRead(slave, index, 0, 1, 2000000000u, b), 0);
    return static_cast<int8_t>(b[0]);
}

// Applies two configurations to one live network: the first must change the drive's object, the
// second must be refused. The scan comes first because the applier is given the live network next
// to the wanted one.
TEST(EniSimulation, ApplyDownloadsTheInitCommandsForSafeop)
{
    ZQ_SetDevType(ZQ_DEV_USB);
    ASSERT_GE(UserSys_Init(24000000), 0);
    ASSERT_NE(KYT_InitLibrary(nullptr, SPI_CRC_TYPE_CRC32), 0);
    ASSERT_EQ(KYT_EcatInit(0, 2000000, 1), 1);
    const uint8_t count = KYT_EcatSlvCntGet();
    QStringList log;
    LiveScanContext ctx{[&](const QString &line) { log << line; }};
    std::unique_ptr<CEcatNetInfo> live;
    ASSERT_EQ(GetSlvInfo(live, count, ctx), 1);
    ASSERT_EQ(GetPdoInfo(*live, count, 0x1C12, ctx), 1);
    ASSERT_EQ(GetPdoInfo(*live, count, 0x1C13, ctx), 1);
    // If the object already held 6, the read after the apply would prove nothing.
    ASSERT_NE(readSigned8(0, 0x6060), 6);

    // Only the PS write of 0x6060 is the applier's to send: the IP one ran
    // before PREOP, the assignment is the records' and an upload writes
    // nothing.
    const auto eni = eniWithInitCmds(initCmd("IP", 1, 0x6060, 0, "03") + initCmd("PS", 1, 0x6060, 0, "06") +
                                             initCmd("PS", 1, 0x1C12, 0, "01000016", true) +
                                             initCmd("PS", 2, 0x6061, 0, ""));
    QStringList applyLog;
    QString error;
    const auto result = ApplyEni(*eni, *live, [&](const QString &line) { applyLog << line; }, error);
    ASSERT_TRUE(result) << error.toStdString();
    // Four commands were put in and one may be counted. The count catches a skipped command that
    // was sent, even where its effect on the slave wouldn't show.
    EXPECT_EQ(result->nInitCmds, 1) << applyLog.join('\n').toStdString();
    EXPECT_TRUE(applyLog.contains("Init command : Slave0 0x6060:00 done")) << applyLog.join('\n').toStdString();
    // The value is read back from the slave, not from the log. The IP command carries 3 and the PS
    // one 6, so a 3 here would mean that the wrong one had the last word.
    EXPECT_EQ(readSigned8(0, 0x6060), 6);

    // A command the slave refuses stops the apply and is named.
    const auto refused = eniWithInitCmds(initCmd("PS", 1, 0x2FFF, 0, "01"));
    // The live network and the running master are used again without a new scan. The error text
    // then has to name the slave and object of this second apply.
    EXPECT_FALSE(ApplyEni(*refused, *live, [](const QString &) {}, error));
    EXPECT_TRUE(error.startsWith("Init command : Slave0 0x2FFF:00 error")) << error.toStdString();
    UserSys_Close();
    KYT_CloseLibrary();
}

} // namespace
