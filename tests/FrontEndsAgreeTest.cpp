// kyt (as a process), kytzq (Python, as a process) and the configuration
// library (in this process, over the application library) asked the same
// questions on the same virtual network, a line of vendor devices: the
// slaves and their states, the entry names of a drive and of a terminal
// without CoE, the abort of an SDO upload of an object the drive lacks,
// and a step to BOOT that two slaves refuse. Each answer is brought to one
// shape; the three must be equal.
#include "LiveScan.h"

#include "KytPlatform.h"
#include "KytUsrDriver.h"
#include "kyt/services/AlState.h"
#include "kyt/services/LibraryMessages.h"
#include "kyt/services/Sdo.h"
#include "kyt/services/States.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QRegularExpression>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <memory>

namespace {

namespace svc = kyt::services;

const QString kNetwork = QStringLiteral(KYT_AGREE_NETWORK);

struct Run {
    int code = -1;
    QByteArray out, err;
    QString text() const { return QString::fromUtf8(out + err); }
};

// A process on its own virtual chip with the test's network, in an empty
// home (no ESI library, no settings of the user's).
Run run(const QString &program, const QStringList &args, const QString &home)
{
    QProcess p;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert("KYT_SIMULATOR", kNetwork);
    env.insert("HOME", home);
    env.insert("XDG_DATA_HOME", home + "/data");
    env.insert("XDG_CACHE_HOME", home + "/cache");
    env.insert("PYTHONPATH", QStringLiteral(KYT_AGREE_PYTHONPATH));
    env.insert("PYTHONDONTWRITEBYTECODE", "1");
    p.setProcessEnvironment(env);
    p.start(program, args);
    Run r;
    if (!p.waitForFinished(120000)) {
        p.kill();
        p.waitForFinished();
        r.err = "did not end in time";
        return r;
    }
    r.code = p.exitStatus() == QProcess::NormalExit ? p.exitCode() : -1;
    r.out = p.readAllStandardOutput();
    r.err = p.readAllStandardError();
    return r;
}

QJsonObject json(const Run &r) { return QJsonDocument::fromJson(r.out).object(); }

QString entryText(int nIndex, int nSub, const QString &name)
{
    return QString::asprintf("0x%04X:%02X ", nIndex, nSub) + name;
}

// ---- kyt -------------------------------------------------------------------

QJsonObject askKyt(const QString &home)
{
    const QString kyt = QStringLiteral(KYT_AGREE_KYT);
    const QString sim = "--simulate=" + kNetwork;
    QJsonObject answers;

    const Run slaves = run(kyt, {sim, "--json", "slaves"}, home);
    QJsonArray list;
    for (const QJsonValue &v : json(slaves)["slaves"].toArray()) {
        const QJsonObject s = v.toObject();
        list.append(QJsonObject{{"position", s["position"]},
                                {"name", s["name"]},
                                {"vendor_id", s["vendor_id"]},
                                {"product_code", s["product_code"]},
                                {"state", s["state"]}});
    }
    answers["slaves"] = list;

    QJsonObject entries;
    for (const int nSlave : {0, 1}) {
        const Run pdos = run(kyt, {sim, "--json", "pdos", "-p", QString::number(nSlave)}, home);
        const QJsonObject slave = json(pdos)["slaves"].toArray().at(0).toObject();
        QJsonObject dirs;
        for (const char *dir : {"inputs", "outputs"}) {
            QJsonArray names;
            for (const QJsonValue &pdo : slave[dir].toArray())
                for (const QJsonValue &e : pdo.toObject()["entries"].toArray())
                    if (e.toObject()["index"].toInt() != 0) // padding is no entry
                        names.append(entryText(e.toObject()["index"].toInt(), e.toObject()["subindex"].toInt(),
                                               e.toObject()["name"].toString()));
            dirs[dir] = names;
        }
        entries[QString::number(nSlave)] = dirs;
    }
    answers["entries"] = entries;

    // The abort as kyt states it, in its message or its JSON.
    const Run upload = run(kyt, {sim, "--json", "upload", "-p", "0", "0x7FFF", "0"}, home);
    const QRegularExpressionMatch abort =
        QRegularExpression("0x0[0-9A-Fa-f]{7}").match(QString::fromUtf8(upload.out + upload.err));
    answers["sdo_abort"] = upload.code == 0 ? QStringLiteral("none")
                           : abort.hasMatch() ? abort.captured(0).toUpper().replace("0X", "0x")
                                              : QStringLiteral("unknown");

    const Run boot = run(kyt, {sim, "--json", "states", "BOOT"}, home);
    QJsonArray failed, states;
    for (const QJsonValue &v : json(boot)["slaves"].toArray()) {
        const QJsonObject s = v.toObject();
        if (s["state"].toString() != "BOOT")
            failed.append(s["position"]);
        states.append(QJsonObject{
            {"position", s["position"]}, {"state", s["state"]}, {"al_status", s["al_status_code"]}});
    }
    answers["boot"] = QJsonObject{{"failed", failed}, {"slaves", states}};
    answers["boot_exit"] = boot.code;
    return answers;
}

// ---- kytzq -----------------------------------------------------------------

QJsonObject askKytzq(const QString &home)
{
    const Run r = run(QStringLiteral(KYT_AGREE_PYTHON), {QStringLiteral(KYT_AGREE_SCRIPT), kNetwork}, home);
    EXPECT_EQ(r.code, 0) << r.text().toStdString();
    return json(r);
}

// ---- the configuration library ----------------------------------------------

// In this process, with the test's empty home: no ESI library names what
// the others do not see either.
QJsonObject askLibrary(const QString &home)
{
    qputenv("HOME", home.toUtf8());
    qputenv("XDG_DATA_HOME", (home + "/data").toUtf8());
    qputenv("XDG_CACHE_HOME", (home + "/cache").toUtf8());
    QJsonObject answers;
    // The libraries' messages join the scan's log, shown when the scan fails.
    QStringList log;
    svc::routeLibraryMessages(
        [&log](std::string_view text) { log << QString::fromUtf8(text.data(), static_cast<qsizetype>(text.size())); });
    struct Unroute {
        ~Unroute() { svc::routeLibraryMessages({}); }
    } unroute;
    ZQ_SetDevType(ZQ_DEV_PCIE);
    if (UserSys_Init(24000000) < 0)
        return answers;
    uint16_t u16DataSize = SPI_DATA_SIZE_DEF;
    const uint8_t u8Version = KYT_InitLibrary(&u16DataSize, SPI_CRC_TYPE_CRC32);
    if (u8Version == 0 || u8Version == 0xFF || KYT_EcatInit(0, 2000000, 1) != 1)
        return answers;
    const uint8_t u8Count = KYT_EcatSlvCntGet();

    LiveScanContext ctx{[&log](const QString &line) { log << line; }};
    std::unique_ptr<CEcatNetInfo> net;
    const bool bScanned = GetSlvInfo(net, u8Count, ctx) == 1 && GetPdoInfo(*net, u8Count, 0x1C12, ctx) == 1 &&
                          GetPdoInfo(*net, u8Count, 0x1C13, ctx) == 1;
    if (bScanned)
        NameScannedEntries(*net, ctx);
    EXPECT_TRUE(bScanned) << log.join('\n').toStdString();

    const std::vector<std::optional<uint8_t>> states = svc::readStates(u8Count);
    QJsonArray slaves;
    for (int i = 0; net && i < net->GetSlvCnt(); ++i) {
        const CEniSlave &s = *net->GetSlvPtr(i);
        slaves.append(QJsonObject{{"position", i},
                                  {"name", s.m_strName},
                                  {"vendor_id", static_cast<double>(s.m_u32VendorId)},
                                  {"product_code", static_cast<double>(s.m_u32ProductCode)},
                                  {"state", QString::fromStdString(svc::stateText(states.at(static_cast<std::size_t>(i)).value_or(0)))}});
    }
    answers["slaves"] = slaves;

    QJsonObject entries;
    for (const int nSlave : {0, 1}) {
        QJsonObject dirs;
        for (const int nDir : {1, 0}) { // inputs (TxPDO), then outputs
            QJsonArray names;
            const CEniProcessData &pd = net->GetSlvPtr(nSlave)->m_ProcessData;
            for (int p = 0; p < pd.GetPdoCnt(nDir); ++p)
                for (int e = 0; e < pd.GetPdoPtr(nDir, p)->GetEntryCnt(); ++e) {
                    const CEniPdoEntry &entry = *pd.GetPdoPtr(nDir, p)->GetEntryPtr(e);
                    if (entry.m_u16Index != 0)
                        names.append(entryText(entry.m_u16Index, entry.m_u8SubIndex, entry.m_strName));
                }
            dirs[nDir == 1 ? "inputs" : "outputs"] = names;
        }
        entries[QString::number(nSlave)] = dirs;
    }
    answers["entries"] = entries;

    const svc::SdoResult sdo = svc::sdoUpload(0, 0x7FFF, 0);
    answers["sdo_abort"] = sdo.ok()           ? QStringLiteral("none")
                           : sdo.u32Abort != 0 ? QString::asprintf("0x%08X", sdo.u32Abort)
                                               : QStringLiteral("unknown");

    // The ladder kyt and kytzq climb: BOOT from INIT, every slave that did not follow named.
    const svc::LadderResult boot = svc::climbTo(u8Count, -1, svc::kStateBoot, 5000);
    QJsonArray failed, after;
    for (const svc::SlaveStateReport &f : boot.failing)
        failed.append(f.nSlave);
    for (const svc::SlaveStateReport &r : svc::slaveStates(u8Count, -1))
        after.append(QJsonObject{{"position", r.nSlave},
                                 {"state", r.state ? QString::fromStdString(svc::stateText(*r.state)) : QString()},
                                 {"al_status", r.alCode ? int{*r.alCode} : -1}});
    answers["boot"] = QJsonObject{{"failed", failed}, {"slaves", after}};
    answers["boot_exit"] = boot.bReached ? 0 : 1;
    UserSys_Close();
    KYT_CloseLibrary();
    return answers;
}

// The answers of each front end to one question; the library's first.
void expectSame(const QJsonObject &kyt, const QJsonObject &kytzq, const QJsonObject &library, const char *key)
{
    SCOPED_TRACE(key);
    const auto text = [key](const QJsonObject &o) {
        return QJsonDocument(QJsonObject{{key, o[key]}}).toJson(QJsonDocument::Compact).toStdString();
    };
    EXPECT_FALSE(library[key].isUndefined()) << "the library gave no answer";
    EXPECT_EQ(text(kyt), text(library)) << "kyt against the library";
    EXPECT_EQ(text(kytzq), text(library)) << "kytzq against the library";
}

// One test: each front end starts its network once for all questions.
TEST(FrontEndsAgree, SlavesEntryNamesSdoAbortAndAFailedStep)
{
    QTemporaryDir home;
    ASSERT_TRUE(home.isValid());
    const QJsonObject kyt = askKyt(home.path());
    const QJsonObject kytzq = askKytzq(home.path());
    const QJsonObject library = askLibrary(home.path());

    expectSame(kyt, kytzq, library, "slaves");

    expectSame(kyt, kytzq, library, "entries");
    // Named at all: the drive from its dictionary, the terminal from its SII.
    const QJsonObject entries = library["entries"].toObject();
    EXPECT_TRUE(entries["0"].toObject()["inputs"].toArray().contains("0x6041:00 Statusword"));
    EXPECT_TRUE(entries["1"].toObject()["outputs"].toArray().contains("0x7000:01 Output 1"));

    expectSame(kyt, kytzq, library, "sdo_abort");
    EXPECT_EQ(library["sdo_abort"].toString(), "0x06020000");

    expectSame(kyt, kytzq, library, "boot");
    expectSame(kyt, kytzq, library, "boot_exit");
    EXPECT_EQ(library["boot"].toObject()["failed"].toArray(), (QJsonArray{1, 2}));
}

} // namespace
