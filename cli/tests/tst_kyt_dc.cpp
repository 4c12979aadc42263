// kyt dc as a user runs it: faults given to the virtual chip through its
// control file before kyt starts, the verdict read back as JSON.
#include <gtest/gtest.h>

#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QTemporaryDir>

#include <initializer_list>
#include <utility>

namespace {

QJsonObject kytDc(const QStringList &args, const QByteArray &faults)
{
    QTemporaryDir dir;
    const QString control = dir.filePath("control");
    QFile f(control);
    EXPECT_TRUE(f.open(QIODevice::WriteOnly));
    f.write(faults);
    f.close();
    QProcess p;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.remove("KYT_SIMULATOR");
    env.insert("KYT_SIM_CONTROL", control);
    p.setProcessEnvironment(env);
    p.start(QStringLiteral(KYT_EXE), QStringList{"--simulate", "--json"} + args + QStringList{"dc"});
    EXPECT_TRUE(p.waitForFinished(60000));
    EXPECT_EQ(p.exitCode(), 0) << p.readAllStandardError().toStdString();
    return QJsonDocument::fromJson(p.readAllStandardOutput()).object();
}

TEST(KytDc, EveryClockSettlesOrTheSlaveIsNamed)
{
    // [cause, slave] pairs in order; slave null for the network. A list of
    // one array is spelled out: compilers differ on whether
    // {QJsonArray{...}} copies the inner array.
    const auto pairs = [](std::initializer_list<std::pair<const char *, QJsonValue>> list) {
        QJsonArray array;
        for (const auto &[cause, slave] : list)
            array.append(QJsonArray{cause, slave});
        return array;
    };
    struct Case {
        QStringList args;
        const char *faults;
        bool stable;
        QJsonArray causes;
    } const cases[] = {
        {{}, "", true, pairs({{"settled", QJsonValue()}})},
        {{}, "drift 1 3000\n", false, pairs({{"drift", 1}})},
        {{}, "sync0 2 off\n", true, pairs({{"settled", QJsonValue()}, {"sync0", 2}})},
        {{"--no-dc"}, "", false, pairs({{"off", QJsonValue()}})},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.faults);
        const QJsonObject j = kytDc(c.args, c.faults);
        EXPECT_EQ(j["stable"].toBool(), c.stable);
        QJsonArray causes;
        for (const QJsonValue f : j["findings"].toArray())
            causes.append(QJsonArray{f["cause"], f["slave"]});
        EXPECT_EQ(causes, c.causes) << QJsonDocument(j).toJson().toStdString();
        const QJsonArray slaves = j["slaves"].toArray();
        ASSERT_EQ(slaves.size(), 4);
        for (const char *key : {"position", "name", "dc", "bits", "reference", "delay_ns", "offset_ns",
                                "difference_ns", "sync0", "cycle_ns"})
            EXPECT_TRUE(slaves[1].toObject().contains(key)) << key;
        EXPECT_TRUE(slaves[0]["reference"].toBool());
        EXPECT_EQ(slaves[2]["bits"].toInt(), 32);
        EXPECT_FALSE(slaves[3]["dc"].toBool());
    }
}

} // namespace
