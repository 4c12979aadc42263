// kyt run --record as a user runs it against the virtual chip: a drive's
// motion in the file as kyt printed it, a trigger's window, the end by
// signal and with the cable pulled, and files that cannot be written.
#include "kyt/services/Recording.h"

#include <gtest/gtest.h>

#include <QFile>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QTemporaryDir>

#include <thread>

using kyt::services::Recording;
using kyt::services::readRecording;

namespace {

// Starts the kyt executable as a child process on its simulator and checks the exit code, the
// printed text and the recording file, which readRecording loads again. Kyt runs the program to
// its end and returns a KytRun, whose code stays -1 after a crash. The cable test handles its own
// QProcess instead, because it has to act while the program is still running. RecColumn looks
// columns up by object address, so the checks do not depend on their order in the file.
struct KytRun {
    int code = -1;
    QByteArray out, err;
    std::string text() const { return (out + err).toStdString(); }
};

QProcessEnvironment RecEnv(const QString &control = {})
{
    // Starts from the caller's environment, so that paths and library settings still reach the
    // child, but values of these two variables set in the shell do not.
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.remove("KYT_SIMULATOR");
    env.remove("KYT_TRACE");
    if (!control.isEmpty())
        env.insert("KYT_SIM_CONTROL", control);
    return env;
}

// Puts --simulate before the caller's arguments, so args holds any further global options, then
// the command and its own options. Blocks until the program ends; both output streams are read
// only after that.
KytRun Kyt(const QStringList &args)
{
    QProcess p;
    p.setProcessEnvironment(RecEnv());
    p.start(QStringLiteral(KYT_EXE), QStringList{"--simulate"} + args);
    // EXPECT rather than ASSERT: GoogleTest's ASSERT macros return without a value, which a
    // function returning KytRun cannot do.
    EXPECT_TRUE(p.waitForFinished(120000));
    return KytRun{p.exitStatus() == QProcess::NormalExit ? p.exitCode() : -1, p.readAllStandardOutput(),
               p.readAllStandardError()};
}

std::size_t RecColumn(const Recording &r, int nSlave, uint16_t u16Index, uint8_t u8Sub)
{
    for (std::size_t c = 0; c < r.columns.size(); ++c)
        if (r.columns[c].nSlave == nSlave && r.columns[c].u16Index == u16Index && r.columns[c].u8SubIndex == u8Sub)
            return c;
    // The cast makes the subindex print as a number; a uint8_t would be streamed as a character.
    // The index appears in decimal, 0x6064 as 24676. The 0 returned afterwards only completes the
    // call, as the test has already failed.
    ADD_FAILURE() << "no column " << nSlave << ":" << u16Index << ":" << int(u8Sub);
    return 0;
}

// CiA 402 objects of slave 0: mode of operation 8 (cyclic synchronous position), target position
// 100000, and the controlword sequence shutdown (6), switch on (7), enable operation (15).
const QStringList kDriveMoves = {"--set", "0:0x6060:0=8", "--set", "0:0x607A:0=100000", "--set", "0:0x6040:0=6,7,15"};

} // namespace

// The drive enabled step by step follows its target: every period kyt
// printed is a row of the file with the same values.
TEST(KytRecord, DriveMotionReadBackAsItWasWatched)
{
    QTemporaryDir dir;
    // The same run and the same checks for both file names: readRecording must give equal content
    // whether or not the name ends in .gz.
    for (const char *name : {"drive.csv", "drive.csv.gz"}) {
        SCOPED_TRACE(name);
        const QString path = dir.filePath(name);
        const KytRun r = Kyt(QStringList{"--json", "run", "-t", "5", "-n", "60"} + kDriveMoves +
                          QStringList{"--watch", "0:0x6064:0", "--watch", "0:0x6041:0", "--watch", "0:0x6060:0",
                                      "--watch", "2:0x6000:1", "--record", path});
        ASSERT_EQ(r.code, 0) << r.text();
        const Recording rec = readRecording(path.toStdString());
        // trimmed() drops the last newline, which would otherwise give split an empty 61st item.
        const QList<QByteArray> lines = r.out.trimmed().split('\n');
        ASSERT_EQ(lines.size(), 60);
        ASSERT_EQ(rec.rows(), 60u);
        EXPECT_EQ(rec.strEnd, "60 periods done");
        EXPECT_FALSE(rec.bTruncated);
        ASSERT_EQ(rec.columns.size(), 4u);
        EXPECT_EQ(rec.columns[RecColumn(rec, 0, 0x6064, 0)].typeName, "INTEGER32");
        EXPECT_EQ(rec.columns[RecColumn(rec, 0, 0x6060, 0)].typeName, "INTEGER8");
        EXPECT_EQ(rec.columns[RecColumn(rec, 2, 0x6000, 1)].typeName, "BOOLEAN");
        for (std::size_t i = 0; i < 60; ++i) {
            const QJsonObject o = QJsonDocument::fromJson(lines[static_cast<qsizetype>(i)]).object();
            // The printed period number equals the exchange number of the row, so a lost, doubled
            // or shifted row shows up here before any values are compared.
            ASSERT_EQ(rec.exchanges[i], static_cast<uint64_t>(o["period"].toInt()));
            ASSERT_EQ(rec.results[i], 6);
            const QJsonObject v = o["values"].toObject();
            for (const auto &[key, slave, index, sub] :
                 {std::tuple{"0:0x6064:00", 0, 0x6064, 0}, {"0:0x6041:00", 0, 0x6041, 0}, {"0:0x6060:00", 0, 0x6060, 0},
                  {"2:0x6000:01", 2, 0x6000, 1}})
                ASSERT_EQ(rec.columns[RecColumn(rec, slave, static_cast<uint16_t>(index), static_cast<uint8_t>(sub))].value(i),
                          v[QLatin1String(key)].toDouble())
                    << key << " period " << i;
        }
        const std::size_t pos = RecColumn(rec, 0, 0x6064, 0);
        EXPECT_GT(rec.columns[pos].value(59), rec.columns[pos].value(10));
        // 60 rows span 59 periods of 5 ms, so 0.295 s is expected, with 50 ms allowed for
        // scheduling.
        EXPECT_NEAR(rec.times[59] - rec.times[0], 59 * 0.005, 0.05);
    }
}

// Without --watch every mapped entry is recorded; with a trigger only the
// rows around the moment the position passes 20000.
TEST(KytRecord, TriggerWindowAroundThePositionPassingAValue)
{
    QTemporaryDir dir;
    const QString path = dir.filePath("trigger.csv");
    // 400 periods of 2 ms are an upper bound of 0.8 s. The captured window covers about 0.15 s of
    // that, and the end reason checked last shows that the trigger, not the period count, closed
    // the file.
    const KytRun r = Kyt(QStringList{"run", "-t", "2", "-n", "400"} + kDriveMoves +
                      QStringList{"--record", path, "--trigger", "0:0x6064:0>20000", "--pre", "0.05", "--post", "0.1"});
    ASSERT_EQ(r.code, 0) << r.text();
    const Recording rec = readRecording(path.toStdString());
    EXPECT_GT(rec.columns.size(), 20u); // every entry of the built-in network
    const std::size_t pos = RecColumn(rec, 0, 0x6064, 0);
    const auto note = std::find_if(rec.notes.begin(), rec.notes.end(),
                                   [](const auto &n) { return n.text.rfind("trigger 1: 0:0x6064:00", 0) == 0; });
    ASSERT_NE(note, rec.notes.end());
    // Row nFired - 1 is read below; with 0 the unsigned subtraction would wrap around.
    ASSERT_GT(note->nRow, 0u);
    const std::size_t nFired = note->nRow;
    ASSERT_LT(nFired, rec.rows());
    // Two neighbouring rows pin the event down: the position is still at most 20000 in the row
    // before the note and above it in the note's own row.
    EXPECT_LE(rec.columns[pos].value(nFired - 1), 20000);
    EXPECT_GT(rec.columns[pos].value(nFired), 20000);
    const double dEvent = rec.times[nFired];
    // The 1e-6 absorbs rounding in the stored times.
    EXPECT_GE(rec.times.front(), dEvent - 0.05 - 1e-6);
    EXPECT_LE(rec.times.back(), dEvent + 0.1 + 1e-6);
    EXPECT_GT(rec.times.back(), dEvent + 0.1 - 0.01); // the post-trigger time is there
    for (std::size_t i = 1; i < rec.rows(); ++i)
        ASSERT_EQ(rec.exchanges[i], rec.exchanges[i - 1] + 1); // one window, no gap
    EXPECT_EQ(rec.strEnd, "trigger 1 captured");
}

// Ctrl-C and a pulled cable: the file ends with whole rows and the reason;
// the rows while the cable is out say the exchange failed.
TEST(KytRecord, SignalAndPulledCableLeaveACompleteFile)
{
    QTemporaryDir dir;
    const QString path = dir.filePath("cable.csv");
    const QString control = dir.filePath("cable");
    QProcess p;
    p.setProcessEnvironment(RecEnv(control));
    p.start(QStringLiteral(KYT_EXE), QStringList{"--simulate", "--json", "run", "-t", "5", "--watch", "2:0x6000:1",
                                                  "--record", path});
    ASSERT_TRUE(p.waitForStarted());
    QByteArray out;
    // With --json each period is one line, so newlines count periods. n is a total since the
    // start, not a number of further lines, because out keeps growing across calls. The loop also
    // ends when the process exits or prints nothing for 60 s, so it cannot hang.
    const auto waitLines = [&](int n) {
        while (out.count('\n') < n && p.waitForReadyRead(60000))
            out += p.readAllStandardOutput();
    };
    waitLines(20);
    {
        // The enclosing block closes the file and so flushes the text before the wait for further
        // lines begins.
        QFile f(control);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write("silent\n");
    }
    const int nBefore = static_cast<int>(out.count('\n'));
    // 80 lines at 5 ms are about 400 ms, well beyond those 100 ms, so the last rows are written
    // with the cable out.
    waitLines(nBefore + 80); // the bridge is read again within 100 ms
    // On Unix this sends SIGTERM, not SIGINT, yet the same end reason is expected as for Ctrl-C.
    p.terminate();
    ASSERT_TRUE(p.waitForFinished(120000));
    const Recording rec = readRecording(path.toStdString());
    EXPECT_FALSE(rec.bTruncated);
    EXPECT_EQ(rec.strEnd, "interrupted (Ctrl-C)");
    ASSERT_GT(rec.rows(), 80u);
    EXPECT_EQ(rec.results.front(), 6);
    EXPECT_EQ(rec.results.back(), 0); // the cable is out
}

TEST(KytRecord, UnwritableFilesAndBadTriggersAreRefusedBeforeTheRun)
{
    // /dev/full can be opened but fails on writing, so it covers a different error from the
    // missing folder. The last case has a well-formed trigger whose object is not in the process
    // data.
    const struct {
        QStringList args;
        const char *message;
    } cases[] = {
        {{"run", "-n", "3", "--record", "/no/such/folder/x.csv"},
         "cannot write /no/such/folder/x.csv: No such file or directory"},
        {{"run", "-n", "3", "--record", "/dev/full"}, "cannot write /dev/full: No space left on device"},
        {{"run", "-n", "3", "--record", "/tmp/x.csv", "--trigger", "0:0x6064:0 jumps"}, "--trigger: trigger '0:0x6064:0 jumps'"},
        {{"run", "-n", "3", "--trigger", "0:0x6064:0 rises"}, "--trigger needs --record FILE"},
        {{"run", "-n", "3", "--record", "/tmp/x.csv", "--trigger", "0:0x1234:0 rises"},
         "0:0x1234:00 is not mapped into the process data"},
    };
    for (const auto &c : cases) {
        const KytRun r = Kyt(c.args);
        EXPECT_NE(r.code, 0) << c.args.join(' ').toStdString();
        EXPECT_TRUE(r.err.contains(c.message)) << r.text();
        EXPECT_FALSE(r.err.contains("back to PREOP")) << r.text(); // nothing ran
    }
}
