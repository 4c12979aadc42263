// The generated C compiles with the system C compiler: each structure is as
// large as the bits of its entries, and the configuration function hands
// over exactly the records of "CngTbl.bin" that have PDOs.
#include "CodeGenTables.h"
#include "PdoCodeGen.h"

#include <QProcess>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <map>

namespace {

// Generates C code from PDO tables, builds it with the system compiler and runs the program, so
// the checks rest on what a real compiler makes of the output. Each case gets a fresh temporary
// directory: the generator and WriteAll put the sources there, CompileAndRun builds and starts
// "prog", and what it prints is compared with values worked out from the table alone. A RunResult
// carries the output of the last step that ran, so a failed case can show either the compiler's
// messages or the program's text.
struct RunResult {
    bool bOk = false;
    QString strOutput;
};

// Success needs all three conditions: the process ends within 60 seconds, does not crash and exits
// with code 0.
RunResult Run(const QString &strProgram, const QStringList &args, const QString &strDir)
{
    QProcess proc;
    proc.setWorkingDirectory(strDir);
    // Compiler messages go to stderr; merging puts them into the same string as the normal output,
    // in the one readAll below.
    proc.setProcessChannelMode(QProcess::MergedChannels);
    proc.start(strProgram, args);
    RunResult result;
    result.bOk = proc.waitForFinished(60000) && proc.exitStatus() == QProcess::NormalExit && proc.exitCode() == 0;
    result.strOutput = QString::fromLocal8Bit(proc.readAll());
    return result;
}

RunResult CompileAndRun(const QTemporaryDir &dir, const QStringList &sources)
{
    // Records without PDOs leave their entry list out of the initialiser:
    // valid C that -Wextra would still flag.
    QStringList args = {"-std=c11", "-Wall", "-Wextra", "-Wno-missing-field-initializers", "-Werror",
                        "-I", dir.path(), "-I", KYT_MASTER_INCLUDE};
    args << sources << "-o" << "prog";
    // Source names are relative, which works because the compiler runs inside the directory.
    // -Werror turns a warning in the generated code into a failed build.
    RunResult build = Run(KYT_C_COMPILER, args, dir.path());
    // A failed build ends here with the compiler's output, so "prog" is not started.
    if (!build.bOk)
        return build;
    // The full path keeps a bare "prog" from being looked up in PATH.
    return Run(dir.filePath("prog"), {}, dir.path());
}

// "NAME SIZE" lines printed by the test program.
std::map<std::string, int> ParseSizes(const QString &strOutput)
{
    std::map<std::string, int> sizes;
    for (const QString &strLine : strOutput.split('\n', Qt::SkipEmptyParts)) {
        QStringList parts = strLine.split(' ');
        // Lines that do not split into exactly two parts are skipped. "KYT_RXPDO_DEF_T 12" becomes
        // that name with 12; a repeated name keeps its last size.
        if (parts.size() == 2)
            sizes[parts[0].toStdString()] = parts[1].toInt();
    }
    return sizes;
}

// The table initialiser writes each mapping entry as {bit length, sub-index,
// index}; that needs an aggregate entry type in KytUsrDriver.h. Returns the
// compiler's complaint when the header's type cannot take it.
QString EntryInitialiserProblem()
{
    QTemporaryDir dir;
    WriteAll(dir.filePath("probe.c"), "#include \"KytUsrDriver.h\"\n"
                                      "PDO_CONFIG_HEAD stProbe = {1,2,0,1,0x1C12,{0x1600,0,0,0},{1,0,0,0},"
                                      "{{16,1,0x6040}}};\n");
    // -c stops before linking, so the probe needs no main function. Its one mapping entry is
    // {16,1,0x6040}: 16 bits, sub-index 1, index 0x6040.
    RunResult result = Run(KYT_C_COMPILER, {"-std=c11", "-Wall", "-Wextra", "-Werror", "-I", KYT_MASTER_INCLUDE, "-c",
                                            "probe.c", "-o", "probe.o"},
                           dir.path());
    // A successful compile gives the empty string that the caller tests for.
    return result.bOk ? QString() : result.strOutput;
}

} // namespace

TEST(CodeGenCompile, StructuresHaveTheSizeOfTheirEntries)
{
    SlvNameTbl networkNames;
    struct Case {
        const char *pszWhat;
        std::vector<pdo_config_t> tbl;
        SlvNameTbl names;
    };
    // Braced initialisers are evaluated left to right, so networkNames is copied into its case
    // after NetworkLiveTable has had it.
    Case cases[] = {
        {"edge", EdgeHeaderTable(), EdgeHeaderNames()},
        {"no RxPDOs", NoRxHeaderTable(), {}},
        {"network", NetworkLiveTable(networkNames), networkNames},
    };
    for (Case &c : cases) {
        SCOPED_TRACE(c.pszWhat);
        QTemporaryDir dir;
        // Two records stand for one slave, first RXPDO and then TXPDO, so 12 records make 6
        // slaves. The r % 2 below relies on the same order.
        int nSlv = static_cast<int>(c.tbl.size() / 2);
        ASSERT_EQ(GenHeadFile(dir.filePath("KytPdoDefine.h"), c.tbl.data(), nSlv, c.names), nSlv);

        // Expected sizes from the table alone: the bits of every entry / 8.
        std::map<std::string, int> expected;
        QByteArray main = "#include <stdio.h>\n#include \"KytPdoDefine.h\"\nint main(void)\n{\n";
        const char *apszDir[] = {"RXPDO", "TXPDO"};
        int anTotal[2] = {0, 0};
        for (std::size_t r = 0; r < c.tbl.size(); ++r) {
            const pdo_config_t &rec = c.tbl[r];
            // A record without PDOs gets no structure, so its type must be neither printed nor
            // expected.
            if (rec.PDOCnt == 0)
                continue;
            int nBits = 0;
            int nEntries = 0;
            // The entries of all PDOs in a record lie one after another, so the counts are summed
            // first: counts of 2 and 1 give entries 0 to 2.
            for (int j = 0; j < rec.PDOCnt; ++j)
                nEntries += rec.EntryCnt[j];
            // The cast keeps the low byte of the entry, its bit length: 0x60400110 adds 0x10, that
            // is 16 bits.
            for (int e = 0; e < nEntries; ++e)
                nBits += static_cast<uint8_t>(PdoEntryAt(rec, e));
            // Only whole bytes can be compared with sizeof; 96 bits give 12.
            ASSERT_EQ(nBits % 8, 0);
            QByteArray type = "SLV" + QByteArray::number(rec.SlvIdx) + "_" + apszDir[r % 2] + "_DEF_T";
            expected[type.toStdString()] = nBits / 8;
            anTotal[r % 2] += nBits / 8;
            main += "\tprintf(\"" + type + " %zu\\n\", sizeof(" + type + "));\n";
        }
        // The overall structures must be exactly the sum of the slave structures, without padding.
        // A direction without PDOs is still expected, with size 0.
        expected["KYT_RXPDO_DEF_T"] = anTotal[0];
        expected["KYT_TXPDO_DEF_T"] = anTotal[1];
        main += "\tprintf(\"KYT_RXPDO_DEF_T %zu\\n\", sizeof(KYT_RXPDO_DEF_T));\n";
        main += "\tprintf(\"KYT_TXPDO_DEF_T %zu\\n\", sizeof(KYT_TXPDO_DEF_T));\n";
        main += "\treturn 0;\n}\n";
        ASSERT_TRUE(WriteAll(dir.filePath("main.c"), main));

        RunResult result = CompileAndRun(dir, {"main.c"});
        ASSERT_TRUE(result.bOk) << result.strOutput.toStdString();
        // Comparing whole maps also catches a type that is missing or extra, not just a wrong
        // size.
        EXPECT_EQ(ParseSizes(result.strOutput), expected) << result.strOutput.toStdString();
    }
}

TEST(CodeGenCompile, ConfigurationFunctionDownloadsTheTable)
{
    struct Case {
        const char *pszWhat;
        std::vector<pdo_config_t> tbl;
    };
    const Case cases[] = {
        {"empty", {}},
        {"network", NetworkEniTable()},
        {"edge", EdgeConfigTable()},
        // Fixed PDOs as assignment-only records, and tables made from CoE
        // init commands.
        {"fixed", NetworkEniTable("generator_style.xml")},
        {"init commands", NetworkEniTable("init_cmd_assign.xml")},
        {"init commands only", NetworkEniTable("init_cmd_only.xml")},
        {"drives", NetworkEniTable("twincat_drives.xml")},
    };
    // Checked once before the cases, so an unsuitable header gives one clear message instead of a
    // build failure in the first case.
    const QString strProblem = EntryInitialiserProblem();
    ASSERT_TRUE(strProblem.isEmpty()) << "KytUsrDriver.h cannot take the {bit length, sub-index, index} entry "
                                         "initialiser:\n"
                                      << strProblem.toStdString();
    for (const Case &c : cases) {
        SCOPED_TRACE(c.pszWhat);
        QTemporaryDir dir;
        // data() of an empty vector may be null, so the empty case passes this record together
        // with a count of 0.
        pdo_config_t dummy{};
        int nCnt = static_cast<int>(c.tbl.size());
        ASSERT_EQ(GenConfigCode(dir.filePath("KytPdoConfig.c"), c.tbl.empty() ? &dummy : c.tbl.data(), nCnt), nCnt);

        // A recording download function stands in for the library; slave 1 fails.
        ASSERT_TRUE(WriteAll(dir.filePath("recorder.c"),
                             "#include <stdio.h>\n"
                             "int KYT_EcatSdoSetPdoConfig(void *pCfg);\n"
                             "int KYT_EcatSdoSetPdoConfig(void *pCfg)\n{\n"
                             "\tFILE *pFile = fopen(\"seen.bin\", \"ab\");\n"
                             "\tfwrite(pCfg, 1, 1100, pFile);\n"
                             "\tfclose(pFile);\n"
                             "\treturn ((unsigned char *)pCfg)[8] == 1 ? -1 : 1;\n}\n"));
        ASSERT_TRUE(WriteAll(dir.filePath("main.c"), "#include <stdio.h>\n"
                                                     "int KYT_ConfigPDO_CodeCen(void);\n"
                                                     "int main(void)\n{\n"
                                                     "\tprintf(\"%d\\n\", KYT_ConfigPDO_CodeCen());\n"
                                                     "\treturn 0;\n}\n"));
        RunResult result = CompileAndRun(dir, {"KytPdoConfig.c", "recorder.c", "main.c"});
        ASSERT_TRUE(result.bOk) << result.strOutput.toStdString();

        // The recorder appends 1100 bytes per call, so seen.bin holds the records end to end in
        // call order. The comparison needs sizeof rec to be 1100 too.
        QByteArray expectedSeen;
        int nExpectedDone = 0;
        for (const pdo_config_t &rec : c.tbl) {
            if (rec.PDOCnt == 0)
                continue;
            expectedSeen += QByteArray(reinterpret_cast<const char *>(&rec), sizeof rec);
            // The recorder returns -1 when byte 8 of a record is 1. Such a record is still handed
            // over and expected in seen.bin, but not counted: four records, two of them for slave
            // 1, give 2.
            nExpectedDone += rec.SlvIdx == 1 ? 0 : 1;
        }
        EXPECT_EQ(result.strOutput.trimmed().toInt(), nExpectedDone);
        // Without a download the recorder creates no file, so the empty case relies on ReadAll
        // giving empty bytes for a missing one.
        EXPECT_EQ(ReadAll(dir.filePath("seen.bin")), expectedSeen);
    }
}
