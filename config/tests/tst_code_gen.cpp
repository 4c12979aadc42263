// Generated files against golden copies, and the generators' failures.
// KYT_UPDATE_GOLDEN=1 rewrites the golden files (review the diff!).
#include "CodeGenTables.h"
#include "PdoCodeGen.h"

#include <QDir>
#include <QFileInfo>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <cstring>

namespace {

// The ASSERT macros leave only this helper, so a calling loop goes on to its next case after a
// failure.
void ExpectGolden(const QString &strGenerated, const char *pszGolden)
{
    QByteArray actual = ReadAll(strGenerated);
    QString strGolden = DataPath(QStringLiteral("golden/") + QLatin1String(pszGolden));
    // In update mode the golden file is rewritten first and then compared with itself, so the test
    // passes unless the write fails or the output is empty.
    if (qEnvironmentVariableIntValue("KYT_UPDATE_GOLDEN") == 1) {
        ASSERT_TRUE(WriteAll(strGolden, actual));
    }
    QByteArray expected = ReadAll(strGolden);
    ASSERT_FALSE(expected.isEmpty()) << "missing golden file " << pszGolden;
    EXPECT_EQ(actual.toStdString(), expected.toStdString()) << pszGolden;
}

// Checks both directions: no line feed without a carriage return before it, and no carriage return
// without a line feed after it. Empty text passes.
bool OnlyCrLf(const QByteArray &text)
{
    for (qsizetype i = 0; i < text.size(); ++i) {
        if (text[i] == '\n' && (i == 0 || text[i - 1] != '\r'))
            return false;
        if (text[i] == '\r' && (i + 1 == text.size() || text[i + 1] != '\n'))
            return false;
    }
    return true;
}

// Each test gets its own temporary directory, but the cases inside one test share it and overwrite
// each other's output.
class CodeGen : public ::testing::Test {
protected:
    QString Path(const char *pszName) const { return m_dir.filePath(QLatin1String(pszName)); }
    QTemporaryDir m_dir;
};

} // namespace

TEST_F(CodeGen, ConfigurationSourceGolden)
{
    struct Case {
        const char *pszGolden;
        std::vector<pdo_config_t> tbl;
    };
    const Case cases[] = {
        {"config_empty.c", {}},
        {"config_network.c", NetworkEniTable()},
        {"config_edge.c", EdgeConfigTable()},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.pszGolden);
        pdo_config_t dummy{};
        // data() of an empty vector may be null, and the generator rejects a null table in another
        // test, so the empty case passes a real record with count 0.
        const pdo_config_t *pTbl = c.tbl.empty() ? &dummy : c.tbl.data();
        int nCnt = static_cast<int>(c.tbl.size());
        ASSERT_EQ(GenConfigCode(Path("KytPdoConfig.c"), pTbl, nCnt), nCnt);
        ExpectGolden(Path("KytPdoConfig.c"), c.pszGolden);
        EXPECT_TRUE(OnlyCrLf(ReadAll(Path("KytPdoConfig.c"))));
        QByteArray bin = ReadAll(Path("CngTbl.bin"));
        // ReadAll returns empty bytes for a missing file, which would satisfy the size check of
        // the empty table; hence the separate existence check.
        ASSERT_TRUE(QFileInfo::exists(Path("CngTbl.bin")));
        // The binary file is the table's raw memory at 1100 bytes a record, so the four records of
        // the edge table give 4400 bytes.
        ASSERT_EQ(bin.size(), nCnt * 1100);
        EXPECT_TRUE(c.tbl.empty() || std::memcmp(bin.constData(), c.tbl.data(), bin.size()) == 0);
    }
}

TEST_F(CodeGen, StructureHeaderGolden)
{
    SlvNameTbl networkNames;
    struct Case {
        const char *pszGolden;
        std::vector<pdo_config_t> tbl;
        SlvNameTbl names;
    };
    // The array is not const because the generator renumbers padding entries in the table. In the
    // network case the braces are evaluated left to right, so networkNames is filled by the table
    // call before it is copied.
    Case cases[] = {
        {"header_edge.h", EdgeHeaderTable(), EdgeHeaderNames()},
        {"header_no_rx.h", NoRxHeaderTable(), {}},
        {"header_network.h", NetworkLiveTable(networkNames), networkNames},
    };
    for (Case &c : cases) {
        SCOPED_TRACE(c.pszGolden);
        // Records come in pairs, outputs then inputs, so the slave count is half the record count.
        int nSlv = static_cast<int>(c.tbl.size() / 2);
        QString strError;
        ASSERT_EQ(GenHeadFile(Path("KytPdoDefine.h"), c.tbl.data(), nSlv, c.names, &strError), nSlv)
            << strError.toStdString();
        ExpectGolden(Path("KytPdoDefine.h"), c.pszGolden);
        EXPECT_TRUE(OnlyCrLf(ReadAll(Path("KytPdoDefine.h"))));
    }
}

// Padding entries (index 0) get a running sub-index across all slaves, which keeps the member
// names distinct: obj0000, obj0000_01, obj0000_02.
TEST_F(CodeGen, HeaderRenumbersPaddingInTheTable)
{
    auto tbl = EdgeHeaderTable();
    ASSERT_EQ(GenHeadFile(Path("KytPdoDefine.h"), tbl.data(), 3, EdgeHeaderNames()), 3);
    EXPECT_EQ(PdoEntryAt(tbl[1], 1), E(0, 0, 7));
    // The first PDO of this record holds three entries, so the padding, second in the next PDO,
    // sits at position 3 + 1 = 4.
    EXPECT_EQ(PdoEntryAt(tbl[3], 4), E(0, 1, 8));
    EXPECT_EQ(PdoEntryAt(tbl[5], 0), E(0, 2, 16));
    // A second run numbers them the same way.
    ASSERT_EQ(GenHeadFile(Path("KytPdoDefine.h"), tbl.data(), 3, EdgeHeaderNames()), 3);
    // The table already carries numbers here, so this shows that counting restarts instead of
    // going on from 2.
    EXPECT_EQ(PdoEntryAt(tbl[5], 0), E(0, 2, 16));
}

TEST_F(CodeGen, HeaderFailuresChangeNothing)
{
    pdo_config_t tooMany = MakeRecord(1, 1, 0, kSmaTx, {{0x1A00, {E(0x6000, 0, 8)}}});
    // One more than the 16 PDO slots a record has.
    tooMany.PDOCnt = 17;
    struct Case {
        const char *pszWhat;
        int nResult;
        std::vector<pdo_config_t> tbl;
    };
    // Each table holds whole pairs, with an empty record filling the unused direction. The 64-bit
    // case adds 4 + 64 = 68 bits in one group; the open groups stop at 4 bits, short of any full
    // member.
    const Case cases[] = {
        {"24-bit entry", -1, {MakeRecord(1, 1, 0, kSmaRx, {{0x1600, {E(0x7000, 0, 24)}}}), {}}},
        {"group passes 64 bits", -1, {MakeRecord(1, 1, 0, kSmaRx, {{0x1600, {E(0x7000, 1, 4), E(0x7000, 2, 64)}}}), {}}},
        {"group open at the end of a slave", -2,
         {MakeRecord(1, 1, 0, kSmaRx, {{0x1600, {E(0x7000, 1, 8)}}}), MakeRecord(1, 1, 0, kSmaTx, {{0x1A00, {E(0x6000, 1, 4)}}})}},
        {"group open at the end of the RxPDO structure", -2,
         {MakeRecord(1, 1, 0, kSmaRx, {{0x1600, {E(0x7000, 1, 4)}}}), MakeRecord(1, 1, 0, kSmaTx, {{0x1A00, {E(0x6000, 1, 4)}}})}},
        {"PDO after a PDO without entries", -3,
         {MakeRecord(1, 1, 0, kSmaRx, {{0x1600, {}}, {0x1601, {E(0x7000, 0, 8)}}}), {}}},
        {"more than 16 PDOs", -1, {pdo_config_t{}, tooMany}},
        {"slave position twice", -1,
         {MakeRecord(1, 1, 0, kSmaRx, {{0x1600, {E(0x7000, 0, 8)}}}), {},
          MakeRecord(1, 1, 0, kSmaRx, {{0x1600, {E(0x7000, 0, 8)}}}), {}}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.pszWhat);
        // Known old contents make it visible if a failing run touches the file.
        ASSERT_TRUE(WriteAll(Path("KytPdoDefine.h"), "previous header"));
        auto tbl = c.tbl;
        SetPdoEntryAt(tbl.back(), 200, E(0, 7, 8)); // a padding value that must stay as it is
        // Copied after the marker at entry 200 is set, so the byte comparison below covers the
        // marker too, though it lies beyond the entries the record counts.
        auto before = tbl;
        QString strError;
        EXPECT_EQ(GenHeadFile(Path("KytPdoDefine.h"), tbl.data(), static_cast<int>(tbl.size() / 2), SlvName, &strError),
                  c.nResult);
        EXPECT_FALSE(strError.isEmpty());
        EXPECT_EQ(ReadAll(Path("KytPdoDefine.h")), "previous header");
        EXPECT_EQ(std::memcmp(tbl.data(), before.data(), tbl.size() * sizeof(pdo_config_t)), 0);
    }
    EXPECT_EQ(GenHeadFile(Path("KytPdoDefine.h"), nullptr, 1), -1);
    pdo_config_t rec{};
    EXPECT_EQ(GenHeadFile(Path("KytPdoDefine.h"), &rec, -1), -1);
    // With count 0 the table cannot be the cause, so the missing directory alone must give -1.
    EXPECT_EQ(GenHeadFile(Path("no_such_dir/KytPdoDefine.h"), &rec, 0), -1);
}

TEST_F(CodeGen, ConfigurationFailuresWriteNothing)
{
    pdo_config_t rec = MakeRecord(1, 1, 0, kSmaRx, {{0x1600, {E(0x7000, 0, 8)}}});
    QString strError;
    EXPECT_EQ(GenConfigCode(Path("KytPdoConfig.c"), nullptr, 1, &strError), -1);
    // The ENI loader's -1 must not become a table of negative size.
    EXPECT_EQ(GenConfigCode(Path("KytPdoConfig.c"), &rec, -1, &strError), -1);
    EXPECT_FALSE(strError.isEmpty());
    pdo_config_t bad = rec;
    // One more than the 256 entry slots of a record.
    bad.EntryCnt[0] = 257;
    EXPECT_EQ(GenConfigCode(Path("KytPdoConfig.c"), &bad, 1, &strError), -1);
    EXPECT_EQ(GenConfigCode(Path("no_such_dir/KytPdoConfig.c"), &rec, 1, &strError), -1);
    EXPECT_TRUE(strError.contains("no_such_dir")) << strError.toStdString();
    // Must stay last: every call above has to fail, so neither the source nor the binary table may
    // be left in the directory.
    EXPECT_TRUE(QDir(m_dir.path()).entryList(QDir::Files).isEmpty());
}
