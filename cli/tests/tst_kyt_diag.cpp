// kyt diag and kyt topology as a user runs them: faults given to the
// virtual chip through its control file before kyt starts, the verdict
// read back as JSON, and the Graphviz output read by dot where it is
// installed.
#include <gtest/gtest.h>

#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QStandardPaths>
#include <QTemporaryDir>

#include <initializer_list>
#include <utility>

namespace {

// The code stays -1 when kyt crashes, a value that cannot be taken for the 0 the tests ask for.
struct DiagRun {
    int code = -1;
    QByteArray out, err;
};

DiagRun kytWithFaults(const QStringList &args, const QByteArray &faults)
{
    // The folder is removed when this function returns. By then kyt has finished, so the control
    // file is there for the whole run.
    QTemporaryDir dir;
    const QString control = dir.filePath("control");
    QFile f(control);
    EXPECT_TRUE(f.open(QIODevice::WriteOnly));
    f.write(faults);
    // Closing flushes the faults to disk before kyt starts. Without it the virtual chip could read
    // an empty file.
    f.close();
    QProcess p;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    // A setting inherited from the developer's shell must not choose the simulation here; the
    // --simulate argument does.
    env.remove("KYT_SIMULATOR");
    env.insert("KYT_SIM_CONTROL", control);
    p.setProcessEnvironment(env);
    p.start(QStringLiteral(KYT_EXE), QStringList{"--simulate"} + args);
    EXPECT_TRUE(p.waitForFinished(60000));
    return DiagRun{p.exitStatus() == QProcess::NormalExit ? p.exitCode() : -1, p.readAllStandardOutput(),
               p.readAllStandardError()};
}

TEST(KytDiag, VerdictOfEachFaultInJson)
{
    // [cause, slave] pairs in order. A list of one array is spelled out:
    // compilers differ on whether {QJsonArray{...}} copies the inner array.
    const auto pairs = [](std::initializer_list<std::pair<const char *, int>> list) {
        QJsonArray array;
        for (const auto &[cause, slave] : list)
            array.append(QJsonArray{cause, slave});
        return array;
    };
    struct Case {
        // One run's input and expected verdict. The text is looked for in the first finding, so
        // the cause listed first has to be the one it describes.
        const char *faults;
        QJsonArray causes;
        const char *text;
    } const cases[] = {
        {"", {}, ""},
        {"crc 2 A 5\n", pairs({{"errors", 2}}), "check the cable from slave 1 port B to slave 2 port A"},
        {"link 1 B down\n", pairs({{"link", 1}, {"missing", 2}, {"missing", 3}}),
         "the link at slave 1 port B was lost 1 time(s)"},
        {"power 3 off\npower 3 on\n", pairs({{"power", 3}}), "slave 3 lost its power"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.faults);
        const DiagRun r = kytWithFaults({"--json", "diag"}, c.faults);
        ASSERT_EQ(r.code, 0) << r.err.toStdString();
        const QJsonObject j = QJsonDocument::fromJson(r.out).object();
        // The slave list keeps its four entries even with the link at slave 1 down, where slaves 2
        // and 3 are reported as missing.
        EXPECT_EQ(j["slaves"].toArray().size(), 4);
        QJsonArray causes;
        for (const auto &f : j["findings"].toArray())
            causes.append(QJsonArray{f.toObject()["cause"], f.toObject()["slave"]});
        // The arrays are compared whole and in order, so an extra finding fails as a lacking one
        // does. The empty fault text expects no finding.
        EXPECT_EQ(causes, c.causes) << r.out.toStdString();
        if (!causes.isEmpty()) {
            EXPECT_TRUE(j["findings"][0]["text"].toString().contains(QLatin1String(c.text)));
        }
    }
}

TEST(KytDiag, ClearStartsFromZeroAndBadLinesAreNamed)
{
    const DiagRun r = kytWithFaults({"diag", "--clear"}, "crc 2 A 5\ncrc 9 Z\n");
    ASSERT_EQ(r.code, 0) << r.err.toStdString();
    EXPECT_TRUE(r.out.contains("no errors found")) << r.out.toStdString();
    EXPECT_TRUE(r.err.contains(":2: expected crc SLAVE PORT COUNT")) << r.err.toStdString();
}

TEST(KytDiag, TopologyAsGraphviz)
{
    const DiagRun r = kytWithFaults({"topology", "--dot"}, "crc 1 A 1\n");
    ASSERT_EQ(r.code, 0) << r.err.toStdString();
    // An error at port A of slave 1 colours the connection that ends there, the one from port B of
    // slave 0.
    EXPECT_TRUE(r.out.contains("s0 -- s1 [taillabel=\"B\", headlabel=\"A\", color=red")) << r.out.toStdString();
    const QString dot = QStandardPaths::findExecutable("dot");
    if (dot.isEmpty())
        GTEST_SKIP() << "Graphviz is not installed: the parse is left out";
    QProcess p;
    p.start(dot, {"-Tsvg"});
    p.write(r.out);
    // Without a pattern file dot reads standard input to its end. If the channel stayed open, it
    // would wait for more until the timeout.
    p.closeWriteChannel();
    ASSERT_TRUE(p.waitForFinished(30000));
    EXPECT_EQ(p.exitCode(), 0) << p.readAllStandardError().toStdString();
    EXPECT_TRUE(p.readAllStandardOutput().contains("<svg"));
}

} // namespace
