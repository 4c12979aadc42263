// kyt as a user runs it: the built program as a process against the
// virtual chip (built-in network and a network from an ENI file), checked
// by exit status, stdout, stderr and JSON read back.
#include "EcatNetInfo.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QTemporaryDir>

namespace {

// What a finished kyt left behind. The code is -1 after a crash, so a crash matches none of the
// exit codes 0, 1 and 2 that the tests expect.
struct Outcome {
    int code = -1;
    QByteArray out, err;
    // Parses stdout anew at each call. Output that is not JSON is recorded as a failure with its
    // text, and the result is then an empty object, whose lookups give 0, false or empty strings
    // instead of stopping the test.
    QJsonObject json() const
    {
        QJsonParseError e{};
        const QJsonDocument doc = QJsonDocument::fromJson(out, &e);
        EXPECT_EQ(e.error, QJsonParseError::NoError) << out.toStdString();
        return doc.object();
    }
    // Joins both streams for failure messages, so that a failed check shows kyt's reason whichever
    // stream it went to.
    std::string text() const { return (out + err).toStdString(); }
};

// Runs kyt to its end and collects both streams. The simulator and trace variables are taken out
// of the inherited environment first, so the arguments and tracePath decide what happens. An empty
// tracePath records no trace.
Outcome runKyt(const QStringList &args, const QString &tracePath = {})
{
    QProcess p;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.remove("KYT_SIMULATOR");
    env.remove("KYT_TRACE");
    if (!tracePath.isEmpty())
        env.insert("KYT_TRACE", tracePath);
    p.setProcessEnvironment(env);
    p.start(QStringLiteral(KYT_EXE), args);
    // A timeout is recorded as a failure but does not end the calling test, since a function that
    // returns a value cannot use the ASSERT macros.
    EXPECT_TRUE(p.waitForFinished(120000)) << args.join(' ').toStdString();
    return Outcome{p.exitStatus() == QProcess::NormalExit ? p.exitCode() : -1, p.readAllStandardOutput(),
               p.readAllStandardError()};
}

const QStringList kSim = {"--simulate"};
const QString kEni = QStringLiteral(KYT_CLI_TEST_ENI);

} // namespace

TEST(KytProcess, SlavesOfTheBuiltInNetworkWithAbbreviation)
{
    // The prefix "sl" is enough to select slaves, whereas "s" alone is turned down as ambiguous in
    // UsageErrorsExitWithTwo.
    const Outcome text = runKyt(kSim + QStringList{"sl"});
    ASSERT_EQ(text.code, 0) << text.text();
    // Trimming removes the final line break, which would otherwise make split return a fifth,
    // empty line.
    const QList<QByteArray> lines = text.out.trimmed().split('\n');
    ASSERT_EQ(lines.size(), 4) << text.text();
    EXPECT_TRUE(lines[0].startsWith("0   PREOP     0x00078557 0x00015370")) << lines[0].toStdString();
    EXPECT_TRUE(lines[0].endsWith("SD402 Servo Drive"));
    EXPECT_TRUE(text.err.isEmpty()) << text.text();

    // The -v is needed for output_bytes below: the plain listing leaves the process-data sizes
    // out.
    const Outcome json = runKyt(kSim + QStringList{"--json", "slaves", "-v"});
    ASSERT_EQ(json.code, 0) << json.text();
    const QJsonArray slaves = json.json()["slaves"].toArray();
    ASSERT_EQ(slaves.size(), 4);
    const QJsonObject drive = slaves[0].toObject();
    EXPECT_EQ(drive["position"].toInt(), 0);
    EXPECT_EQ(drive["state"].toString(), "PREOP");
    EXPECT_EQ(drive["vendor_id"].toInt(), 0x78557);
    EXPECT_EQ(drive["product_code"].toInt(), 0x15370);
    // The extra parentheses keep the comma between the braces from being read as a separator of
    // macro arguments.
    EXPECT_EQ(drive["mailbox_protocols"].toArray(), (QJsonArray{"CoE", "FoE"}));
    EXPECT_EQ(drive["output_bytes"].toInt(), 7);
    EXPECT_EQ(drive["al_status_code"].toInt(), 0);
    EXPECT_EQ(slaves[3].toObject()["mailbox_protocols"].toArray(), QJsonArray{});
}

TEST(KytProcess, SlavesOfAnEniNetworkMatchTheFile)
{
    // The test loads the same ENI file itself and takes the expected values from it, so the file
    // can be changed without editing numbers here.
    CEcatNetInfo net;
    net.m_strFileName = kEni;
    ASSERT_EQ(net.LoadFromENI(), 0);
    const Outcome r = runKyt({"--simulate=" + kEni, "--json", "slaves"});
    ASSERT_EQ(r.code, 0) << r.text();
    const QJsonArray slaves = r.json()["slaves"].toArray();
    // This has to stop the test on a mismatch, because the loop indexes both lists with the same
    // i.
    ASSERT_EQ(slaves.size(), net.GetSlvCnt());
    for (int i = 0; i < net.GetSlvCnt(); ++i) {
        const QJsonObject s = slaves[i].toObject();
        EXPECT_EQ(s["name"].toString(), net.GetSlvPtr(i)->m_strName) << i;
        // Ids are unsigned 32-bit values, and toInt gives 0 for a number beyond the int range,
        // such as 0x80000001. A double holds each 32-bit value exactly.
        EXPECT_EQ(static_cast<uint32_t>(s["vendor_id"].toDouble()), net.GetSlvPtr(i)->m_u32VendorId) << i;
        EXPECT_EQ(static_cast<uint32_t>(s["product_code"].toDouble()), net.GetSlvPtr(i)->m_u32ProductCode) << i;
    }
}

TEST(KytProcess, UnreadableSimulationFileNamedByKind)
{
    // The file name's ending decides the wording: .xml is reported as an ENI file, .txt as a
    // network file. Neither path exists, so the kind cannot come from the content.
    const struct {
        const char *file;
        const char *says;
    } cases[] = {
        {"/nonexistent/network.xml", "cannot read ENI file /nonexistent/network.xml"},
        {"/nonexistent/missing.txt", "cannot read network file /nonexistent/missing.txt"},
    };
    for (const auto &c : cases) {
        const Outcome r = runKyt({QStringLiteral("--simulate=") + c.file, "slaves"});
        // A simulation file that cannot be read counts as a usage error, hence 2. A network file
        // that can be read but not built gives 1, see NetworksFromFilesTheUserGives.
        EXPECT_EQ(r.code, 2) << r.text();
        EXPECT_TRUE(r.err.contains(c.says)) << r.text();
    }
}

TEST(KytProcess, UsageErrorsExitWithTwo)
{
    // Each row is wrong in one way. The value 70000 is above 65535, the largest an UNSIGNED16
    // holds; no --type is given, so the type has to come from the object itself.
    const QStringList cases[] = {
        {},                                         // no command
        {"--simulate", "bogus"},                    // unknown command
        {"--simulate", "s"},                        // ambiguous prefix
        {"--simulate", "upload", "0x6041", "0"},    // -p missing
        {"--simulate", "states", "RUNNING"},        // no such state
        {"--usb", "--pcie", "version"},             // contradicting bridges
        {"--simulate", "slaves", "--frobnicate"},   // unknown option
        {"--simulate", "download", "-p", "0", "0x6040", "0", "70000"}, // does not fit UNSIGNED16
        {"--simulate", "run", "--watch", "0:0x6041"},                 // not SLAVE:INDEX:SUB
        {"--simulate=/nonexistent/network.xml", "slaves"},
    };
    for (const QStringList &args : cases) {
        const Outcome r = runKyt(args);
        EXPECT_EQ(r.code, 2) << args.join(' ').toStdString() << "\n" << r.text();
        EXPECT_TRUE(r.err.startsWith("kyt: ")) << args.join(' ').toStdString() << "\n" << r.text();
        // Errors go to stderr alone, so a script that reads stdout gets nothing it could mistake
        // for a result.
        EXPECT_TRUE(r.out.isEmpty()) << r.text();
    }
    // Help that was asked for is a success and goes to stdout, unlike the message for a wrong
    // call.
    const Outcome help = runKyt({"upload", "--help"});
    EXPECT_EQ(help.code, 0);
    EXPECT_TRUE(help.out.contains("--type")) << help.text();
}

TEST(KytProcess, FailedOperationsExitWithOneAndSayWhy)
{
    // These command lines are well formed and fail while they are carried out, which gives exit
    // code 1 instead of 2. The expected texts are fragments; some stop in the middle of a
    // parenthesis, so the wording after that point is free to change.
    const struct {
        QStringList args;
        const char *says;
    } cases[] = {
        {{"--simulate", "slaves", "-p", "9"}, "no slave 9: the network has slaves 0..3"},
        {{"--simulate", "run", "-n", "2", "--set", "0:Statusword=1"},
         "slave 0 maps no output entry named 'Statusword'; it has Controlword, Target position"},
        {{"--simulate", "upload", "-p", "0", "0x6099", "0", "--type", "uint8"}, "0x06020000 (Object does not exist"},
        {{"--simulate", "download", "-p", "0", "0x1018", "1", "5"}, "0x06010002 (Attempt to write a read-only object)"},
        // Tried without a type: the dictionary that lacks the object names the abort.
        {{"--simulate", "upload", "-p", "0", "0x6099", "0"}, "0x06020000 (Object does not exist"},
        {{"--simulate", "download", "-p", "0", "0x6099", "0", "1"}, "nothing sent; the object is not in"},
        {{"--simulate", "foe_read", "-p", "0", "missing.bin"}, "does the file exist"},
        {{"--simulate", "sdos", "-p", "3"}, "object list of slave 3 could not be read"},
        {{"--simulate", "reg_read", "-p", "7", "0x0130", "2"}, "no slave 7"},
        {{"trace", "/nonexistent/trace.txt"}, "cannot open"},
    };
    for (const auto &c : cases) {
        const Outcome r = runKyt(c.args);
        EXPECT_EQ(r.code, 1) << c.args.join(' ').toStdString() << "\n" << r.text();
        EXPECT_TRUE(r.err.startsWith("kyt: ")) << r.text();
        EXPECT_TRUE(r.err.contains(c.says)) << c.args.join(' ').toStdString() << "\n" << r.text();
    }
}

TEST(KytProcess, StatesReachedAndReported)
{
    const Outcome all = runKyt(kSim + QStringList{"--json", "states", "OP"});
    ASSERT_EQ(all.code, 0) << all.text();
    const QJsonObject doc = all.json();
    EXPECT_EQ(doc["requested"].toString(), "OP");
    EXPECT_TRUE(doc["reached"].toBool());
    // The loop checks the state each slave reports, beside the overall "reached" flag above. One
    // slave left behind would show here with its own state.
    for (const QJsonValue &s : doc["slaves"].toArray())
        EXPECT_EQ(s.toObject()["state"].toString(), "OP");

    // A slave without a mailbox has no bootstrap: the state is not reached,
    // and the AL status code says why.
    const Outcome boot = runKyt(kSim + QStringList{"states", "boot", "-p", "3"});
    // The slave's row is still printed to stdout when the state is not reached; the exit code and
    // stderr carry the failure. The lower-case "boot" is accepted and reported as BOOT.
    EXPECT_EQ(boot.code, 1) << boot.text();
    EXPECT_TRUE(boot.out.startsWith("3   ")) << boot.text();
    EXPECT_TRUE(boot.out.contains("AL status code 0x")) << boot.text();
    EXPECT_TRUE(boot.err.contains("BOOT not reached by slave 3")) << boot.text();
}

TEST(KytProcess, SdoUploadDownloadAndDictionary)
{
    const Outcome vendor = runKyt(kSim + QStringList{"--json", "upload", "-p", "1", "0x1018", "1"});
    ASSERT_EQ(vendor.code, 0) << vendor.text();
    const QJsonObject v = vendor.json();
    EXPECT_EQ(v["type"].toString(), "UNSIGNED32"); // from the slave's dictionary
    EXPECT_EQ(v["value"].toInt(), 0x78557);
    // The hex text shows the bytes as transferred, low byte first: 0x00078557 becomes 57 85 07 00.
    // The "value" above is the same data as a number.
    EXPECT_EQ(v["hex"].toString(), "57850700");

    const Outcome name = runKyt(kSim + QStringList{"up", "-p", "0", "0x1008", "0"});
    ASSERT_EQ(name.code, 0) << name.text();
    // Compared whole: in plain output the value stands alone with one line break, without a label
    // or quotes, so a script can take it as it is.
    EXPECT_EQ(name.out, "SD402 Servo Drive\n");

    // --type overrides the dictionary.
    const Outcome octets = runKyt(kSim + QStringList{"upload", "-p", "0", "0x1008", "0", "--type", "octets"});
    // The first three bytes of the name as hex: S is 53, D is 44 and 4 is 34. Each takes two
    // digits, and two spaces between them make the eight characters compared.
    EXPECT_EQ(octets.out.left(8), "53 44 34") << octets.text();

    // The value -8 must be taken as a number although it begins like an option. As an INTEGER8 it
    // is one byte in two's complement: 256 - 8 = 248, which is f8.
    const Outcome write = runKyt(kSim + QStringList{"--json", "download", "-p", "0", "0x6060", "0", "-8"});
    ASSERT_EQ(write.code, 0) << write.text();
    EXPECT_EQ(write.json()["type"].toString(), "INTEGER8");
    EXPECT_EQ(write.json()["hex"].toString(), "f8");

    const Outcome od = runKyt(kSim + QStringList{"--json", "sdos", "-p", "0"});
    ASSERT_EQ(od.code, 0) << od.text();
    const QJsonArray entries = od.json()["entries"].toArray();
    // The checks in the loop run only for entries that are found. These flags make the test fail
    // when either object is absent from the list, where the loop alone would pass without a check.
    bool bStatusword = false, bIdentityVendor = false;
    for (const QJsonValue &e : entries) {
        const QJsonObject o = e.toObject();
        if (o["index"].toInt() == 0x6041) {
            bStatusword = true;
            EXPECT_EQ(o["type"].toString(), "UNSIGNED16");
            EXPECT_EQ(o["bit_length"].toInt(), 16);
        }
        if (o["index"].toInt() == 0x1018 && o["subindex"].toInt() == 1) {
            bIdentityVendor = true;
            EXPECT_EQ(o["access"].toString(), "R_R_R_");
            EXPECT_TRUE(o["name"].toString().contains("    (1) ")) << o["name"].toString().toStdString();
        }
    }
    EXPECT_TRUE(bStatusword && bIdentityVendor);

    // 0x1C32 leaves out subindex 10 and 14..31: the listing steps over the
    // gaps and goes on to the objects after it.
    const Outcome gaps = runKyt(kSim + QStringList{"sdos", "-p", "0"});
    ASSERT_EQ(gaps.code, 0) << gaps.text();
    // Subindexes are printed in hexadecimal. 0B is 11, the first after the gap at 10, and 20 is
    // 32, the first after the gap 14..31. The line for 0x6041 shows that the listing did not end
    // at a gap.
    for (const char *line : {"0x1C32:09 ", "0x1C32:0B ", "0x1C32:20 ", "0x6041:00 "})
        EXPECT_TRUE(gaps.out.contains(line)) << line << "\n" << gaps.text();
    EXPECT_FALSE(gaps.out.contains("0x1C32:0A ")) << gaps.text();
}

TEST(KytProcess, SiiReadWriteWithChecksum)
{
    QTemporaryDir dir;
    const QString image = dir.filePath("slave1.bin");
    // One call both saves the raw image and decodes it, so the file and the JSON below describe
    // the same read.
    const Outcome read = runKyt(kSim + QStringList{"--json", "sii_read", "-p", "1", "-o", image, "--decode"});
    ASSERT_EQ(read.code, 0) << read.text();
    const QJsonObject doc = read.json();
    EXPECT_TRUE(doc["checksum"].toObject()["ok"].toBool());
    EXPECT_TRUE(doc["end_marker"].toBool());
    EXPECT_EQ(doc["decoded"].toObject()["vendor_id"].toInt(), 0x78557);
    QFile file(image);
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    QByteArray bytes = file.readAll();
    file.close();
    // The SII is counted in 16-bit words, so the file holds two bytes for each word reported.
    EXPECT_EQ(bytes.size(), 2 * doc["words"].toInt());
    // The explicit length makes this a comparison of two raw bytes. The image is cut at its end
    // marker, not padded to the size of the memory.
    EXPECT_EQ(bytes.right(2), QByteArray("\xFF\xFF", 2)); // ends with its end marker

    // A changed station alias without a new checksum is refused; fixed, it
    // is written and reads back.
    bytes[8] = static_cast<char>(0x34);
    const QString changed = dir.filePath("changed.bin");
    QFile out(changed);
    ASSERT_TRUE(out.open(QIODevice::WriteOnly));
    out.write(bytes);
    out.close();
    // The refusal is tried before the repair, with the same file, so the option alone makes the
    // difference between the two results.
    const Outcome refused = runKyt(kSim + QStringList{"sii_write", "-p", "1", changed});
    EXPECT_EQ(refused.code, 1) << refused.text();
    EXPECT_TRUE(refused.err.contains("header checksum wrong")) << refused.text();
    const Outcome fixed = runKyt(kSim + QStringList{"--json", "sii_write", "-p", "1", changed, "--fix-checksum"});
    ASSERT_EQ(fixed.code, 0) << fixed.text();
    EXPECT_TRUE(fixed.json()["checksum_fixed"].toBool());
    // kyt reads the image back and compares it itself; "verified" reports that result. The word
    // count below shows that the repair left the length as it was.
    EXPECT_TRUE(fixed.json()["verified"].toBool());
    EXPECT_EQ(fixed.json()["words"].toInt(), doc["words"].toInt());
}

TEST(KytProcess, SiiDecodeOfAFileMatchesTheReadDecode)
{
    QTemporaryDir dir;
    const QString image = dir.filePath("slave0.bin");
    const Outcome read = runKyt(kSim + QStringList{"--json", "sii_read", "-p", "0", "-o", image, "--decode"});
    ASSERT_EQ(read.code, 0) << read.text();
    // No --simulate here: decoding a saved image needs no chip and no network.
    const Outcome decoded = runKyt({"--json", "sii_decode", image});
    ASSERT_EQ(decoded.code, 0) << decoded.text();
    const QJsonObject doc = decoded.json();
    // The decoded content, checksum and word count must be the same from the file as from the
    // slave, whatever their values are, so this check follows a change of the virtual slave's
    // image.
    EXPECT_EQ(doc["decoded"], read.json()["decoded"]);
    EXPECT_EQ(doc["checksum"], read.json()["checksum"]);
    EXPECT_EQ(doc["words"], read.json()["words"]);
    EXPECT_TRUE(doc["end_marker"].toBool());

    const Outcome text = runKyt({"sii_dec", image});
    ASSERT_EQ(text.code, 0) << text.text();
    EXPECT_TRUE(text.out.contains("header checksum 0x")) << text.text();
    EXPECT_TRUE(text.out.contains("Vendor id 0x00078557")) << text.text();

    // A damaged checksum is reported, still decoded; no file, no image.
    QFile file(image);
    // ReadWrite keeps the content, so one byte is replaced in place. WriteOnly would empty the
    // file and leave nothing to decode.
    ASSERT_TRUE(file.open(QIODevice::ReadWrite));
    file.seek(8);
    file.write("\x34", 1);
    file.close();
    const Outcome wrong = runKyt({"sii_decode", image});
    // A wrong checksum is a warning when decoding, with exit code 0, while sii_write refuses the
    // same kind of image with 1. Looking at a damaged image has to stay possible.
    EXPECT_EQ(wrong.code, 0) << wrong.text();
    EXPECT_TRUE(wrong.err.contains("header checksum wrong")) << wrong.text();
    EXPECT_EQ(runKyt({"sii_decode", dir.filePath("none.bin")}).code, 1);
    // The temporary QFile creates the file and closes it at the end of the statement, which leaves
    // a file of zero bytes.
    QFile(dir.filePath("empty.bin")).open(QIODevice::WriteOnly);
    const Outcome empty = runKyt({"sii_decode", dir.filePath("empty.bin")});
    EXPECT_EQ(empty.code, 1);
    // Zero bytes is just below the accepted range. The upper end is 65536 words of two bytes,
    // 131072 bytes.
    EXPECT_TRUE(empty.err.contains("1 to 131072 bytes")) << empty.text();
}

TEST(KytProcess, NetworksFromFilesTheUserGives)
{
    QTemporaryDir dir;
    // Writes a file into the test's folder and returns its path, so the call can stand inside an
    // argument list. The QFile is closed when the lambda returns, which is before kyt starts and
    // reads it.
    const auto write = [&](const QString &name, const QByteArray &text) {
        QFile f(dir.filePath(name));
        EXPECT_TRUE(f.open(QIODevice::WriteOnly));
        f.write(text);
        return dir.filePath(name);
    };
    // A network that cannot be built is a failure, with the reason.
    const Outcome broken = runKyt({"--simulate=" + write("line.txt", "missing.xml 0x1\n"), "slaves"});
    EXPECT_EQ(broken.code, 1) << broken.text();
    EXPECT_TRUE(broken.err.contains("missing.xml: cannot open the file")) << broken.text();
    EXPECT_TRUE(broken.err.contains("could not be built")) << broken.text();

    // A line break in a name stays in its table row; the slave holds the
    // name in single bytes, which come back as the characters they were.
    QFile eni(kEni);
    ASSERT_TRUE(eni.open(QIODevice::ReadOnly));
    QByteArray text = eni.readAll();
    // The replacement below does nothing when the text is not found. This check turns a changed
    // ENI file into a clear failure here.
    ASSERT_TRUE(text.contains("<Name>Drive 1</Name>"));
    // The reference &#10; is a line break to an XML reader. The micro sign exists in Latin-1 and
    // survives as one byte; the euro sign does not and is expected back as a question mark.
    text.replace("<Name>Drive 1</Name>", "<Name>Drive&#10;1\tA 1\u00B5s \u20AC</Name>");
    const Outcome names = runKyt({"--simulate=" + write("eni.xml", text), "slaves"});
    ASSERT_EQ(names.code, 0) << names.text();
    CEcatNetInfo net;
    net.m_strFileName = kEni;
    ASSERT_EQ(net.LoadFromENI(), 0);
    // An unescaped line break would add a row, so the number of lines has to equal the number of
    // slaves in the file.
    EXPECT_EQ(names.out.trimmed().split('\n').size(), net.GetSlvCnt()) << names.text();
    // The doubled backslashes look for the two characters \n and \t as printed text, not for a
    // real line break or tab.
    EXPECT_TRUE(names.out.contains("Drive\\n1\\tA 1\u00B5s ?")) << names.text();
}

TEST(KytProcess, FoeFirmwareDownloadInBootstrap)
{
    QTemporaryDir dir;
    const QString path = dir.filePath("drive_v2.3.bin");
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write(QByteArray(1000, 'x')); // four pieces, the last one short
    file.close();
    const Outcome r = runKyt(kSim + QStringList{"--json", "foe_write", "-p", "1", path, "--boot"});
    ASSERT_EQ(r.code, 0) << r.text();
    const QJsonObject doc = r.json();
    // The name sent to the slave is the file name without its folder.
    EXPECT_EQ(doc["name"].toString(), "drive_v2.3.bin");
    EXPECT_EQ(doc["size"].toInt(), 1000);
    // The content is nothing but the letter x, so the version can only come from the file name:
    // drive_v2.3.bin gives 2.3.
    EXPECT_EQ(doc["software_version"].toString(), "2.3");
}

TEST(KytProcess, PdosAndGenerators)
{
    const Outcome pdos = runKyt(kSim + QStringList{"--json", "pdos", "-p", "0"});
    ASSERT_EQ(pdos.code, 0) << pdos.text();
    const QJsonObject drive = pdos.json()["slaves"].toArray()[0].toObject();
    // Directions are seen from the master: the PDO 0x1600, which the slave receives, is listed
    // under outputs, and 0x1A00 under inputs.
    const QJsonObject rx = drive["outputs"].toArray()[0].toObject();
    EXPECT_EQ(rx["index"].toInt(), 0x1600);
    EXPECT_EQ(rx["entries"].toArray()[0].toObject()["index"].toInt(), 0x6040);
    EXPECT_EQ(drive["inputs"].toArray()[0].toObject()["index"].toInt(), 0x1A00);
    EXPECT_EQ(drive["source"].toString(), "coe");
    // The drive is named by its dictionary, as kytzq and KytOxa name it.
    EXPECT_EQ(rx["entries"].toArray()[0].toObject()["name"].toString(), "Controlword");

    // The plain I/O slave has no mailbox: its PDOs are the SII image's,
    // nothing made up.
    const Outcome plain = runKyt(kSim + QStringList{"pdos", "-p", "3"});
    ASSERT_EQ(plain.code, 0) << plain.text();
    // The expected text runs over several lines, so indentation, sync manager and the order of
    // entries are checked together. These entries have no name, and the line ends after the bit
    // length.
    EXPECT_TRUE(plain.out.contains("outputs (SII RxPDO):\n    PDO 0x1600 (SM2)  Outputs\n      0x7010:01  8 bit\n"))
        << plain.text();
    EXPECT_TRUE(plain.out.contains("    PDO 0x1A00 (SM3)  Inputs\n      0x6010:01  8 bit\n      0x6010:02  8 bit\n"))
        << plain.text();
    EXPECT_FALSE(plain.out.contains("0x0000")) << plain.text();

    QTemporaryDir dir;
    // With -o cstruct is given a folder, not a file; the header's name is fixed and is opened
    // below.
    const Outcome header = runKyt(kSim + QStringList{"cstruct", "-o", dir.path()});
    ASSERT_EQ(header.code, 0) << header.text();
    QFile h(dir.filePath("KytPdoDefine.h"));
    ASSERT_TRUE(h.open(QIODevice::ReadOnly));
    const QByteArray text = h.readAll();
    EXPECT_TRUE(text.contains("typedef struct KYT_PACK slv0_rxpdo_def_t {"));
    // The 16-bit object 0x6040 becomes a short named after its index. The tabs belong to the
    // expected text, so a change of the generator's layout fails here.
    EXPECT_TRUE(text.contains("\tshort\tobj6040;"));

    // The configuration source needs no device.
    const Outcome config = runKyt({"--json", "config", kEni, "-o", dir.path()});
    ASSERT_EQ(config.code, 0) << config.text();
    EXPECT_GT(config.json()["records"].toInt(), 0);
    EXPECT_TRUE(QFile::exists(dir.filePath("KytPdoConfig.c")));
    EXPECT_TRUE(QFile::exists(dir.filePath("CngTbl.bin")));
    // An output folder that does not exist is not created: the command fails with 1.
    EXPECT_EQ(runKyt({"config", kEni, "-o", dir.filePath("missing")}).code, 1);
}

TEST(KytProcess, RegistersThroughDatagrams)
{
    // The network start gives slave n the station address 0x1001 + n.
    const Outcome rd = runKyt(kSim + QStringList{"--json", "reg_read", "-p", "2", "0x0010", "2"});
    ASSERT_EQ(rd.code, 0) << rd.text();
    // Slave 2 has the address 0x1001 + 2 = 0x1003, and the register's low byte comes first: 03,
    // then 10.
    EXPECT_EQ(rd.json()["data"].toString(), "0310");
    // The working counter is 1 because one slave answered the read. A value of 0 would mean that
    // the datagram passed without being handled.
    EXPECT_EQ(rd.json()["wkc"].toInt(), 1);
    const Outcome text = runKyt(kSim + QStringList{"reg_r", "-p", "0", "0x0130", "2"});
    EXPECT_EQ(text.out, "0x0130: 02 00\n") << text.text(); // AL status: PREOP

    // The data is given as hex bytes in register order, so 3412 writes 0x1234. The length reported
    // below counts the two bytes, not the four digits.
    const Outcome wr = runKyt(kSim + QStringList{"--json", "reg_write", "-p", "0", "0x0010", "3412"});
    ASSERT_EQ(wr.code, 0) << wr.text();
    EXPECT_EQ(wr.json()["length"].toInt(), 2);
}

TEST(KytProcess, RunMovesADriveWhileItsValuesAreWatched)
{
    // Cyclic synchronous position: enable the drive step by step, then it
    // follows the target position.
    // Entries by index and by the names kyt pdos shows.
    const Outcome r = runKyt(kSim + QStringList{"--json", "run", "-t", "20", "-n", "10",  "--set", "0:0x6060:0=8",
                                         "--set", "0:Target position=100000", "--set", "0:Controlword=6,7,15",
                                         "--watch", "0:0x6064:0", "--watch", "0:0x6041:0",
                                         "--watch", "0:Position actual value"});
    ASSERT_EQ(r.code, 0) << r.text();
    const QList<QByteArray> lines = r.out.trimmed().split('\n');
    // With --json, run prints one object per line, one for each of the 10 periods asked for with
    // -n. The output as a whole is therefore not one JSON document, and each line is parsed by
    // itself.
    ASSERT_EQ(lines.size(), 10) << r.text();
    std::vector<double> positions;
    for (const QByteArray &line : lines) {
        const QJsonObject o = QJsonDocument::fromJson(line).object();
        ASSERT_TRUE(o.contains("values")) << line.toStdString();
        // The key is kyt's own spelling of the watched entry: the subindex given as 0 comes back
        // as two digits, 00.
        positions.push_back(o["values"].toObject()["0:0x6064:00"].toDouble());
        // The same object is watched by index and by name, so both must give the same value in the
        // same period.
        EXPECT_EQ(o["values"].toObject()["0:Position actual value"].toDouble(), positions.back());
    }
    // The drive is not enabled yet in the first period and must not have moved.
    EXPECT_EQ(positions.front(), 0);
    EXPECT_GT(positions.back(), 0);
    // is_sorted accepts equal neighbours, so periods in which the drive stands still are fine; a
    // step backwards fails.
    EXPECT_TRUE(std::is_sorted(positions.begin(), positions.end()));
    const QJsonObject last = QJsonDocument::fromJson(lines.back()).object();
    // The mask 0x6F keeps the statusword bits that tell the drive's state and drops the others,
    // such as bit 4. For example 0x0637 & 0x6F is 0x27, operation enabled.
    EXPECT_EQ(static_cast<int>(last["values"].toObject()["0:0x6041:00"].toDouble()) & 0x6F, 0x27); // enabled
}

TEST(KytProcess, RunStoppedBySignalGoesBackToPreop)
{
    // Started here and not through runKyt, which waits for the end: without -n this run goes on
    // until it is stopped.
    QProcess p;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.remove("KYT_SIMULATOR");
    p.setProcessEnvironment(env);
    p.start(QStringLiteral(KYT_EXE), kSim + QStringList{"-v", "--json", "run", "-t", "20", "--watch", "2:0x6000:1"});
    ASSERT_TRUE(p.waitForStarted());
    QByteArray out;
    // Collects output until the first whole line is there. The wait returns false on a timeout or
    // when the process ends, so the loop ends in either case and the check below reports what
    // came.
    while (!out.contains('\n') && p.waitForReadyRead(60000))
        out += p.readAllStandardOutput();
    // The first period must be seen before the signal is sent; otherwise it could arrive during
    // the start and test something else. The stderr text is read only if this fails, so it is
    // still complete for the checks further down.
    ASSERT_TRUE(out.contains("\"period\":0")) << out.toStdString() << p.readAllStandardError().toStdString();
    p.terminate(); // SIGTERM, handled as Ctrl-C is
    ASSERT_TRUE(p.waitForFinished(60000));
    const QByteArray err = p.readAllStandardError();
    // A process killed by an unhandled SIGTERM would be reported as a crash. A normal exit with 0
    // shows that the signal was handled and the shutdown carried through.
    EXPECT_EQ(p.exitStatus(), QProcess::NormalExit);
    EXPECT_EQ(p.exitCode(), 0) << err.toStdString();
    EXPECT_TRUE(err.contains("back to PREOP")) << err.toStdString();
    EXPECT_TRUE(err.contains("requesting PREOP for all slaves")) << err.toStdString();
}

TEST(KytProcess, TraceOfARecordedSession)
{
    QTemporaryDir dir;
    const QString path = dir.filePath("kyt.trace");
    // The path is passed to kyt as KYT_TRACE, so an ordinary command records its transfers as a
    // side effect.
    const Outcome recorded = runKyt(kSim + QStringList{"slaves", "-p", "0"}, path);
    ASSERT_EQ(recorded.code, 0) << recorded.text();

    const Outcome json = runKyt({"--json", "trace", path});
    ASSERT_EQ(json.code, 0) << json.text();
    const QJsonArray frames = json.json()["frames"].toArray();
    ASSERT_GT(frames.size(), 10);
    bool bCountAnswered = false;
    for (const QJsonValue &f : frames) {
        const QJsonObject o = f.toObject();
        // A reply belongs to a command when both the name and the idx agree. The flag is set again
        // at each such pair, so the last slave count in the trace decides; it must be 4, the size
        // of the built-in network.
        if (o["command"].toObject()["cmd_name"].toString() == "SLAVE_COUNT" &&
            o["reply"].toObject()["cmd_name"].toString() == "SLAVE_COUNT" &&
            o["reply"].toObject()["idx"] == o["command"].toObject()["idx"])
            bCountAnswered = o["reply"].toObject()["return"].toInt() == 4;
    }
    EXPECT_TRUE(bCountAnswered);

    const Outcome text = runKyt({"tr", path});
    ASSERT_EQ(text.code, 0) << text.text();
    // The plain listing has one line per frame and no heading, so its line breaks match the number
    // of frames in the JSON.
    EXPECT_EQ(text.out.count('\n'), frames.size());
    EXPECT_TRUE(text.out.contains(" SLAVE_INFO ")) << text.text();

    // The same transfers as a capture for Wireshark, one packet per line.
    const QString capture = dir.filePath("kyt.pcapng");
    const Outcome converted = runKyt({"--json", "trace", "--pcapng", capture, path});
    ASSERT_EQ(converted.code, 0) << converted.text();
    QFile traceFile(path), captureFile(capture);
    ASSERT_TRUE(traceFile.open(QIODevice::ReadOnly) && captureFile.open(QIODevice::ReadOnly));
    // The packets are counted against the lines of the trace file, not against the frames, since a
    // frame joins a command with its reply.
    EXPECT_EQ(converted.json()["packets"].toInt(), traceFile.readAll().count('\n'));
    // These four bytes are the block type that opens each pcapng file. They read the same in both
    // byte orders, so the check does not depend on the machine.
    EXPECT_EQ(captureFile.read(4).toHex(), "0a0d0d0a");
    const Outcome unwritable = runKyt({"trace", "--pcapng", dir.filePath("no/such/dir.pcapng"), path});
    EXPECT_EQ(unwritable.code, 1);
    EXPECT_TRUE(unwritable.err.contains("cannot write")) << unwritable.text();

    QFile file(path);
    // The bad line is appended after the good ones, so the file is valid up to its end. This comes
    // last in the test because the steps above need the trace unharmed.
    ASSERT_TRUE(file.open(QIODevice::Append));
    file.write("this is not a trace line\n");
    file.close();
    const Outcome bad = runKyt({"trace", path});
    EXPECT_EQ(bad.code, 1);
    EXPECT_TRUE(bad.err.contains("not a trace line")) << bad.text();
    // The conversion has to turn down the same line as the listing does, and not leave it out in
    // silence.
    const Outcome badConverted = runKyt({"trace", "--pcapng", capture, path});
    EXPECT_EQ(badConverted.code, 1);
    EXPECT_TRUE(badConverted.err.contains("not a trace line")) << badConverted.text();
}

#if defined(KYT_FWIMAGE_EXE)
TEST(KytProcess, FirmwareUpdateThroughTheBootLoader)
{
    QTemporaryDir dir;
    QFile body(dir.filePath("body.bin"));
    ASSERT_TRUE(body.open(QIODevice::WriteOnly));
    // The bytes change from one to the next and repeat after 256, since 7 shares no factor with
    // 256. A block written to the wrong place is then easier to notice than with a constant
    // filling.
    for (int i = 0; i < 5000; ++i)
        body.putChar(static_cast<char>(i * 7));
    body.close();
    const QString image = dir.filePath("image.bin");
    // The image tool wraps the raw body and gives it the two versions that are read back below. It
    // runs to its end here, and body.bin was closed before so that it finds all 5000 bytes.
    ASSERT_EQ(QProcess::execute(QStringLiteral(KYT_FWIMAGE_EXE), {"--version-word", "0x00020002", "--version-byte",
                                                                  "0x22", body.fileName(), image}),
              0);

    const Outcome r = runKyt(kSim + QStringList{"--json", "firmware", image});
    ASSERT_EQ(r.code, 0) << r.text();
    const QJsonObject fw = r.json()["firmware"].toObject();
    EXPECT_EQ(fw["version"].toInt(), 0x22); // the restarted chip runs the new firmware
    EXPECT_EQ(fw["word"].toInt(), 0x00020002);

    // The same update over the other bridge. Naming --usb beside --simulate changes the bridge
    // that the virtual chip is reached through.
    const Outcome usb = runKyt({"--simulate", "--usb", "--json", "firmware", image});
    ASSERT_EQ(usb.code, 0) << usb.text();
    EXPECT_EQ(usb.json()["bridge"].toString(), "USB");

    // The raw body without the tool's wrapping is no image. It has to be refused, and the message
    // must tell the user that the chip still has its old firmware.
    const Outcome bad = runKyt(kSim + QStringList{"firmware", body.fileName()});
    EXPECT_EQ(bad.code, 1) << bad.text();
    EXPECT_TRUE(bad.err.contains("no valid firmware image")) << bad.text();
    EXPECT_TRUE(bad.err.contains("old firmware stays active")) << bad.text();
}
#endif

TEST(KytProcess, VersionAndResetOnTheVirtualChip)
{
    const Outcome r = runKyt(kSim + QStringList{"--json", "version"});
    ASSERT_EQ(r.code, 0) << r.text();
    const QJsonObject doc = r.json();
    EXPECT_FALSE(doc["kyt"].toString().isEmpty());
    // The built-in firmware version is not fixed here, so raising it does not break the test; it
    // only has to be above 0.
    EXPECT_GT(doc["firmware"].toObject()["version"].toInt(), 0);
    EXPECT_EQ(doc["firmware"].toObject()["uid"].toString().size(), 32);

    const Outcome reset = runKyt(kSim + QStringList{"--json", "reset"});
    ASSERT_EQ(reset.code, 0) << reset.text();
    // Without --hard the chip is reset by a command, and the result names that way.
    EXPECT_EQ(reset.json()["reset"].toString(), "command");
    // The reset line leaves the configuration pin high: normal start.
    const Outcome hard = runKyt(kSim + QStringList{"--json", "--pcie", "reset", "--hard"});
    ASSERT_EQ(hard.code, 0) << hard.text();
    EXPECT_FALSE(hard.json()["firmware_upgrade_mode"].toBool());
    // A hard reset needs a reset line, which the USB bridge does not have. The request fails with
    // 1 and is not replaced by a command reset.
    const Outcome usb = runKyt(kSim + QStringList{"--usb", "reset", "--hard"});
    EXPECT_EQ(usb.code, 1);
    EXPECT_TRUE(usb.err.contains("the USB bridge has none")) << usb.text();
}

// ---- ESI library, scan to ENI, apply ----------------------------------

namespace {

// kyt with its ESI library and cache in a folder of the test's own, so that
// the user's library does not take part.
Outcome kytIn(const QTemporaryDir &home, const QStringList &args)
{
    QProcess p;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    for (const char *name : {"KYT_SIMULATOR", "KYT_TRACE", "KYT_ESI_PATH", "KYT_SIM_ESI"})
        env.remove(name);
    env.insert("XDG_DATA_HOME", home.filePath("data"));
    env.insert("XDG_CACHE_HOME", home.filePath("cache"));
    p.setProcessEnvironment(env);
    p.start(QStringLiteral(KYT_EXE), args);
    EXPECT_TRUE(p.waitForFinished(120000)) << args.join(' ').toStdString();
    return Outcome{p.exitStatus() == QProcess::NormalExit ? p.exitCode() : -1, p.readAllStandardOutput(),
                   p.readAllStandardError()};
}

// The macro has to expand to a string literal, because the folder name is joined to it as an
// adjacent literal.
const QString kEsiDir = QStringLiteral(KYT_SIM_TEST_DATA "/esi");
const QString kEsiLine = QStringLiteral(KYT_SIM_TEST_DATA "/esi_line.txt");

// Position, state, output and input bytes of each slave.
std::vector<std::tuple<int, QString, int, int>> processData(const Outcome &slaves)
{
    std::vector<std::tuple<int, QString, int, int>> rows;
    for (const QJsonValue &v : slaves.json()["slaves"].toArray()) {
        const QJsonObject s = v.toObject();
        rows.emplace_back(s["position"].toInt(), s["state"].toString(), s["output_bytes"].toInt(),
                          s["input_bytes"].toInt());
    }
    return rows;
}

// The ENI, taken to OP on the virtual chip, has the process data of the
// network it was made from; its PDO configuration becomes C that compiles.
void expectRunsLike(const QTemporaryDir &home, const QString &eni, const QStringList &original)
{
    // -v: the process-data sizes are only listed verbosely.
    const Outcome before = kytIn(home, original + QStringList{"--json", "slaves", "-v"});
    ASSERT_EQ(before.code, 0) << before.text();
    const Outcome op = kytIn(home, {"--simulate=" + eni, "--json", "states", "OP"});
    ASSERT_EQ(op.code, 0) << op.text();
    EXPECT_TRUE(op.json()["reached"].toBool()) << op.text();
    // This is a new process with a network built afresh, so the slaves are expected in PREOP
    // although the run before took them to OP.
    const Outcome after = kytIn(home, {"--simulate=" + eni, "--json", "slaves", "-v"});
    ASSERT_EQ(after.code, 0) << after.text();
    auto expected = processData(before), found = processData(after);
    ASSERT_FALSE(expected.empty());
    // Guards the comparison below: if the sizes were missing from both listings, zeros would equal
    // zeros and prove nothing.
    EXPECT_GT(std::get<2>(expected.front()) + std::get<3>(expected.front()), 0) << "sizes listed";
    // The state the original network reports plays no part in the comparison. The network from the
    // ENI has to start in PREOP in any case.
    for (auto &row : expected)
        std::get<1>(row) = "PREOP";
    EXPECT_EQ(found, expected);

    const Outcome config = kytIn(home, {"config", eni, "-o", home.path()});
    ASSERT_EQ(config.code, 0) << config.text();
    QProcess cc;
    // The compiler checks the generated file without producing an object, and -Werror makes a
    // warning a failure too. The include folder supplies the headers that the generated source
    // uses.
    cc.start(QStringLiteral(KYT_C_COMPILER), {"-fsyntax-only", "-Wall", "-Werror", "-I", KYT_MASTER_INCLUDE,
                                              home.filePath("KytPdoConfig.c")});
    ASSERT_TRUE(cc.waitForFinished(60000));
    EXPECT_EQ(cc.exitCode(), 0) << cc.readAllStandardError().toStdString();
}

} // namespace

// pdos names every entry: a terminal without CoE from its SII strings, a
// device whose dictionary cannot be read from the user's ESI library.
TEST(KytProcess, PdosNameEntriesFromSiiAndEsiLibrary)
{
    QTemporaryDir home;
    // The parent folder has to exist before the link can be made in it. The link makes the test
    // data the user's library, so the commands below find it without --esi.
    ASSERT_TRUE(QDir().mkpath(home.filePath("data/KytOxa")));
    ASSERT_TRUE(QFile::link(kEsiDir, home.filePath("data/KytOxa/esi")));

    const Outcome io = kytIn(home, {"--simulate=" + kEsiLine, "pdos", "-p", "1"});
    ASSERT_EQ(io.code, 0) << io.text();
    // This slave's names come out of its own SII image. The entry, its length and its name are
    // matched together with the PDO line above them.
    EXPECT_TRUE(io.out.contains("    PDO 0x1600 (SM0)  Outputs\n      0x7000:01  1 bit  Output 1\n")) << io.text();
    EXPECT_TRUE(io.out.contains("      0x6010:00 16 bit  Counter value\n")) << io.text();

    const Outcome all = kytIn(home, {"--simulate=" + kEsiLine, "--json", "pdos"});
    ASSERT_EQ(all.code, 0) << all.text();
    const QJsonArray slaves = all.json()["slaves"].toArray();
    ASSERT_EQ(slaves.size(), 3);
    const QJsonObject ai = slaves[2].toObject();
    // The source tells where the PDO layout came from, not the names: here the layout is read over
    // CoE, while the name "Value 1" comes from the library.
    EXPECT_EQ(ai["source"].toString(), "coe");
    const QJsonArray entries = ai["inputs"].toArray()[0].toObject()["entries"].toArray();
    ASSERT_GE(entries.size(), 2);
    EXPECT_EQ(entries[0].toObject()["name"].toString(), "Value 1");
    // The entry at position 3 is the fourth, hence "Output 4"; a name shifted by one place would
    // show here.
    EXPECT_EQ(slaves[1].toObject()["outputs"].toArray()[0].toObject()["entries"].toArray()[3].toObject()["name"]
                  .toString(),
              "Output 4");
}

TEST(KytProcess, EsiLibraryIndexedOnceListedAndShown)
{
    QTemporaryDir home;
    const QString broken = home.filePath("more/broken.xml");
    QDir().mkpath(home.filePath("more"));
    QFile f(broken);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    // Neither element is closed, so the XML parser has to fail inside the first line, which is the
    // position the reason must give.
    f.write("<EtherCATInfo><Vendor>");
    f.close();
    const QStringList folders = {"--esi", kEsiDir, "--esi", home.filePath("more")};

    const Outcome cold = kytIn(home, QStringList{"--json", "esi", "index"} + folders);
    ASSERT_EQ(cold.code, 0) << cold.text(); // an unreadable file is listed, not fatal
    // Files and devices are counted apart: the six files read give two complaints, one about a
    // whole file and one about a single device in a file that is otherwise used.
    EXPECT_EQ(cold.json()["files_read"].toInt(), 6);
    // The broken file, and the device of the family file with a bad entry.
    QStringList reasons;
    for (const QJsonValue &v : cold.json()["unreadable"].toArray())
        reasons << v.toObject()["reason"].toString();
    ASSERT_EQ(reasons.size(), 2) << reasons.join('\n').toStdString();
    EXPECT_TRUE(reasons.join('\n').contains("broken.xml:1:")) << reasons.join('\n').toStdString();
    EXPECT_TRUE(reasons.join('\n').contains("(device AI-1 left out)")) << reasons.join('\n').toStdString();
    // The same home and folders again: the six files now come from the cache and none is read. A
    // fresh home would make this a cold run.
    const Outcome warm = kytIn(home, QStringList{"--json", "esi", "index"} + folders);
    EXPECT_EQ(warm.json()["files_read"].toInt(), 0);
    EXPECT_EQ(warm.json()["files_cached"].toInt(), 6);

    const Outcome list = kytIn(home, QStringList{"esi", "list"} + folders);
    ASSERT_EQ(list.code, 0) << list.text();
    // Ids are printed with eight digits, so the 0xabc typed by a user appears as 0x00000ABC.
    EXPECT_TRUE(list.out.contains("0x00000ABC 0x00002402 0x00000003")) << list.text();
    EXPECT_TRUE(list.err.contains("broken.xml")) << list.text();

    const Outcome show = kytIn(home, QStringList{"--json", "esi", "show", "0xabc", "0x2402"} + folders);
    ASSERT_EQ(show.code, 0) << show.text();
    const QJsonObject drive = show.json()["devices"].toArray()[0].toObject();
    const QJsonArray rx = drive["rx_pdos"].toArray();
    ASSERT_EQ(rx.size(), 2);
    // The exclusion of 0x1601 is what later makes the choice of both output PDOs fail in the test
    // of the ESI network.
    EXPECT_EQ(rx[0].toObject()["excludes"].toArray(), QJsonArray{0x1601});
    EXPECT_TRUE(drive["tx_pdos"].toArray()[0].toObject()["mandatory"].toBool());

    const Outcome none = kytIn(home, QStringList{"esi", "show", "0xabc", "0x9999"} + folders);
    EXPECT_EQ(none.code, 1);
    EXPECT_TRUE(none.err.contains("no device 0x00000ABC 0x00009999")) << none.text();
    // Leaving out the product code is a usage error and gives 2; a complete request for an unknown
    // device gives 1.
    EXPECT_EQ(kytIn(home, {"esi", "show", "0xabc"}).code, 2);
}

TEST(KytProcess, EniOfTheBuiltInNetworkRoundTrips)
{
    QTemporaryDir home;
    const QString eni = home.filePath("builtin.xml");
    // The home has no ESI library, so the slaves cannot be described from device files. kyt still
    // writes an ENI and says on stderr that it used a generic slave.
    const Outcome made = kytIn(home, {"--simulate", "eni", "-o", eni});
    ASSERT_EQ(made.code, 0) << made.text();
    EXPECT_TRUE(made.err.contains("generic slave")) << made.text();

    const Outcome slaves = kytIn(home, {"--simulate", "--json", "slaves"});
    CEcatNetInfo net;
    net.m_strFileName = eni;
    // The written file is read with the ENI loader, independent of kyt's own listing, and then
    // compared with the slaves as they are found live.
    ASSERT_EQ(net.LoadFromENI(), 0);
    const QJsonArray live = slaves.json()["slaves"].toArray();
    ASSERT_EQ(net.GetSlvCnt(), live.size());
    for (int i = 0; i < net.GetSlvCnt(); ++i) {
        EXPECT_EQ(net.GetSlvPtr(i)->m_u32VendorId, static_cast<uint32_t>(live[i].toObject()["vendor_id"].toInt()));
        EXPECT_EQ(net.GetSlvPtr(i)->m_u32ProductCode,
                  static_cast<uint32_t>(live[i].toObject()["product_code"].toInt()));
    }
    expectRunsLike(home, eni, {"--simulate"});

    // Standard output without -o.
    const Outcome out = kytIn(home, {"--simulate", "eni"});
    ASSERT_EQ(out.code, 0) << out.text();
    EXPECT_TRUE(out.out.startsWith("<?xml")) << out.text();
}

TEST(KytProcess, EniOfAnEsiNetworkRoundTripsAndAnotherAssignmentIsApplied)
{
    QTemporaryDir home;
    const QString eni = home.filePath("line.xml");
    const Outcome made = kytIn(home, {"--simulate=" + kEsiLine, "eni", "--esi", kEsiDir, "-o", eni});
    ASSERT_EQ(made.code, 0) << made.text();
    // With the ESI folder each slave is found in a device file; the generic description seen in
    // the test before would mean that a lookup failed.
    EXPECT_FALSE(made.err.contains("generic slave")) << made.text();
    expectRunsLike(home, eni, {"--simulate=" + kEsiLine});

    // Velocity outputs in place of position outputs: another mapping.
    const QString other = home.filePath("other.xml");
    // The option is written as SLAVE=PDO, so this gives slave 0 the output PDO 0x1601. Nothing is
    // said about its inputs, which keep 0x1A00, as the applied assignment below shows.
    const Outcome chosen = kytIn(home, {"--simulate=" + kEsiLine, "eni", "--esi", kEsiDir, "--pdos",
                                        "0=0x1601", "-o", other});
    ASSERT_EQ(chosen.code, 0) << chosen.text();
    // The device's rules hold.
    const Outcome excluded = kytIn(home, {"--simulate=" + kEsiLine, "eni", "--esi", kEsiDir, "--pdos",
                                          "0=0x1600,0x1601"});
    EXPECT_EQ(excluded.code, 2);
    EXPECT_TRUE(excluded.err.contains("PDO 0x1600 excludes PDO 0x1601")) << excluded.text();

    const Outcome applied = kytIn(home, {"--simulate=" + kEsiLine, "--json", "apply", other});
    ASSERT_EQ(applied.code, 0) << applied.text();
    const QJsonObject doc = applied.json();
    EXPECT_TRUE(doc["applied"].toBool());
    const QJsonObject drive = doc["process_image"].toArray()[0].toObject();
    // The outer array has one list for outputs and one for inputs. The live slave must now report
    // 0x1601 in place of its former output PDO.
    EXPECT_EQ(drive["assigned"].toArray(), (QJsonArray{QJsonArray{0x1601}, QJsonArray{0x1A00}}));
    // The sizes the slave reports after the change are held against those in the ENI; a difference
    // would shift the process data of the slaves behind it.
    EXPECT_EQ(drive["input_bytes"].toInt(), drive["eni_input_bytes"].toInt());
    EXPECT_EQ(drive["output_bytes"].toInt(), drive["eni_output_bytes"].toInt());

    // The built-in network is another one: refused, nothing changed.
    const Outcome refused = kytIn(home, {"--simulate", "apply", other});
    // The ENI is compared with the network before it is applied. The reason goes to stderr, and
    // the slave-by-slave comparison is still printed on stdout.
    EXPECT_EQ(refused.code, 1);
    EXPECT_TRUE(refused.err.contains("does not match")) << refused.text();
    EXPECT_TRUE(refused.out.contains("other device")) << refused.text();
}
