// PDO configuration tables: entry placement, the ENI and live conversions,
// the built-in drive records and the live-scan helpers.
#include "PdoConfTbl.h"
#include "TestData.h"

#include <gtest/gtest.h>

#include <cstring>
#include <vector>

namespace {

// Lists the used entry slots of a record. The PDOs share one entry list without gaps, so the sum
// of the first PDOCnt counts is also the number of slots to read: counts {6, 6} give slots 0 to
// 11.
std::vector<uint32_t> Entries(const pdo_config_t &rec)
{
    int nTotal = 0;
    for (int j = 0; j < rec.PDOCnt; ++j)
        nTotal += rec.EntryCnt[j];
    std::vector<uint32_t> out;
    for (int e = 0; e < nTotal; ++e)
        out.push_back(PdoEntryAt(rec, e));
    return out;
}

// A slave with the given PDOs (index, fixed, entry count) in direction dir,
// each assigned to SM 2 + dir.
struct PdoSpec {
    uint16_t u16Index;
    // A fixed PDO still gets its entries in the model; it is the conversion to the packed table
    // that writes a count of 0 for it.
    bool bFixed;
    int nEntries;
};

// Direction 0 is outputs on SM 2 and direction 1 is inputs on SM 3. PDOs are assigned in list
// order, which is the order the tests expect in MapIdx.
void AddPdos(CEniSlave &slv, int nDir, std::initializer_list<PdoSpec> pdos, bool bAssign = true)
{
    for (const PdoSpec &spec : pdos) {
        CEniProcessData &pd = slv.m_ProcessData;
        // AddPdo makes the new PDO the current one, so CurPdo has to be fetched after it; AddEntry
        // and CurEntry pair up the same way below.
        pd.AddPdo(nDir);
        CEniPdo &pdo = *pd.CurPdo(nDir);
        pdo.m_u16Index = spec.u16Index;
        pdo.m_u32Fixed = spec.bFixed ? 1 : 0;
        for (int e = 0; e < spec.nEntries; ++e) {
            pdo.AddEntry();
            // The subindex keeps its default of 0, so entry e packs to index 0x6000 + e with 8
            // bits: the third one is 0x60020008.
            pdo.CurEntry()->m_u16Index = static_cast<uint16_t>(0x6000 + e);
            pdo.CurEntry()->SetBitLen(8);
        }
        if (bAssign)
            pd.AddSmPdo(2 + nDir, spec.u16Index);
    }
}

// Compares every byte, unused PDO and entry slots included, so a stray write behind the counts
// also makes two records differ. Both sides must therefore start out zeroed.
bool SameRecord(const pdo_config_t &a, const pdo_config_t &b)
{
    return std::memcmp(&a, &b, sizeof a) == 0;
}

} // namespace

TEST(PdoTable, EntryPlacement)
{
    pdo_config_t rec{};
    // PDO 1 while PDO 0 has no entries yet: refused, nothing written.
    EXPECT_EQ(SetPdoConfTbl(&rec, 1, 0, 0x6041, 0, 16), -1);
    EXPECT_TRUE(SameRecord(rec, pdo_config_t{}));

    // Placing an entry returns 1 but does not raise EntryCnt; the caller sets the count once the
    // PDO's entries are in.
    EXPECT_EQ(SetPdoConfTbl(&rec, 0, 0, 0x6040, 0, 16), 1);
    EXPECT_EQ(SetPdoConfTbl(&rec, 0, 1, 0x607A, 0, 32), 1);
    // Must be set before PDO 1 is filled: its first slot is the sum of the counts before it, so
    // with 2 here its three entries land in slots 2, 3 and 4.
    rec.EntryCnt[0] = 2;
    for (uint8_t e = 0; e < 3; ++e)
        EXPECT_EQ(CombiPdoConfTbl(&rec, 1, e, 0x6000, static_cast<uint8_t>(e + 1), 8), 1);
    rec.EntryCnt[1] = 3;
    // An entry packs as index << 16 | subindex << 8 | bit length: 0x6040, 0 and 16 give
    // 0x60400010.
    EXPECT_EQ(PdoEntryAt(rec, 0), 0x60400010u);
    EXPECT_EQ(PdoEntryAt(rec, 1), 0x607A0020u);
    EXPECT_EQ(PdoEntryAt(rec, 2), 0x60000108u);
    EXPECT_EQ(PdoEntryAt(rec, 4), 0x60000308u);

    // Bounds of the record: 16 PDO slots, 256 entry slots.
    EXPECT_EQ(SetPdoConfTbl(&rec, 16, 0, 0x6000, 0, 8), -2);
    // Moves the start of PDO 2 to slot 2 + 250 = 252. Its entry 3 then takes slot 255, the last
    // one, and entry 4 would need slot 256 and is refused.
    rec.EntryCnt[1] = 250;
    EXPECT_EQ(SetPdoConfTbl(&rec, 2, 3, 0x6000, 0, 8), 1);
    EXPECT_EQ(SetPdoConfTbl(&rec, 2, 4, 0x6000, 0, 8), -2);
}

TEST(PdoTable, EniFileToPackedTable)
{
    std::vector<pdo_config_t> tbl(kPdoCfgTblSize);
    SlvNameTbl names;
    EniReport report;
    ASSERT_EQ(LoadEniToConfigTbl(DataPath("network.xml"), tbl, &report, &names), 7);
    EXPECT_TRUE(report.strError.isEmpty());

    // Drives give one record per direction; the coupler none; the DI and DO
    // terminals' fixed PDOs are assigned only; the AI terminal's inputs come
    // last.
    struct Expect {
        uint8_t u8Slv;
        uint16_t u16Sma;
        std::vector<uint16_t> mapIdx;
        // Zero for a PDO that is assigned only, whatever number of entries the ENI file lists for
        // it.
        std::vector<uint16_t> entryCnt;
        const char *pszName;
    };
    // Rows are packed: slave by slave, outputs before inputs, and no row for a direction without
    // PDOs. That is why the slave number jumps from 1 to 3 and the inputs of slave 3 sit in row 4.
    const Expect expect[] = {
        {0, kSmaRx, {0x1600}, {5}, "Drive 1"}, {0, kSmaTx, {0x1A00}, {6}, "Drive 1"},
        {1, kSmaRx, {0x1600}, {5}, "Drive 2"}, {1, kSmaTx, {0x1A00}, {6}, "Drive 2"},
        {3, kSmaTx, {0x1A00, 0x1A01, 0x1A02, 0x1A03, 0x1A04, 0x1A05, 0x1A06, 0x1A07}, std::vector<uint16_t>(8, 0), "DI 8ch"},
        {4, kSmaRx, {0x1600, 0x1601, 0x1602, 0x1603, 0x1604, 0x1605, 0x1606, 0x1607}, std::vector<uint16_t>(8, 0), "DO 8ch"},
        {5, kSmaTx, {0x1A00, 0x1A02}, {6, 6}, "AI 2ch"},
    };
    for (std::size_t r = 0; r < std::size(expect); ++r) {
        const pdo_config_t &rec = tbl[r];
        SCOPED_TRACE(r);
        EXPECT_EQ(rec.SlvIdx, expect[r].u8Slv);
        EXPECT_EQ(rec.SmaIdx, expect[r].u16Sma);
        // Has to stop the test on a mismatch, since the loop below indexes MapIdx and EntryCnt by
        // the expected size.
        ASSERT_EQ(rec.PDOCnt, expect[r].mapIdx.size());
        for (std::size_t j = 0; j < expect[r].mapIdx.size(); ++j) {
            EXPECT_EQ(rec.MapIdx[j], expect[r].mapIdx[j]);
            EXPECT_EQ(rec.EntryCnt[j], expect[r].entryCnt[j]);
        }
        EXPECT_EQ(names[r], expect[r].pszName);
    }
    EXPECT_EQ(tbl[0].VendorId, kStdDriveVendorId);
    EXPECT_EQ(tbl[0].ProductId, kStdDriveProductId);
    // The last entry has index 0, which is padding: it names no object but still takes its 8 bits,
    // and it counts as an entry. The five add up to 16 + 32 + 32 + 8 + 8 = 96 bits, or 12 bytes.
    EXPECT_EQ(Entries(tbl[0]), (std::vector<uint32_t>{0x60400010, 0x607A0020, 0x60FF0020, 0x60600008, 0x00000008}));
    EXPECT_TRUE(Entries(tbl[4]).empty());
    // Two PDOs with 6 entries each share the list, so slot 5 is the last entry of 0x1A00: object
    // 0x6000:11 with 16 bits.
    EXPECT_EQ(Entries(tbl[6]).size(), 12u);
    EXPECT_EQ(Entries(tbl[6])[5], 0x60001110u);
    EXPECT_TRUE(SameRecord(tbl[7], pdo_config_t{}));
}

TEST(PdoTable, FixedAsOneOrTrueAndTheFixedPdosNamedPerSlave)
{
    // The same file with Fixed="1"/"0" and with Fixed="true"/"false".
    const QByteArray numeric = ReadAll(DataPath("generator_style.xml"));
    // Without this check a file that spells the attribute differently would leave both variants
    // identical, and the comparison would prove nothing.
    ASSERT_TRUE(numeric.contains("Fixed=\"1\""));
    QByteArray words = numeric;
    words.replace("Fixed=\"1\"", "Fixed=\"true\"").replace("Fixed=\"0\"", "Fixed=\"false\"");

    // One note per slave, naming its output PDOs before its input PDOs. Slave 0 has no fixed PDO
    // and so gets no note. The lists are compared whole, so an additional warning also fails the
    // test.
    const QStringList expectedNotes = {
        "slave 1: assigned PDOs 0x1600, 0x1A00 are fixed: assigned only, the slave's own mapping is used",
        "slave 2: assigned PDOs 0x160A, 0x1A0A are fixed: assigned only, the slave's own mapping is used",
    };
    std::vector<pdo_config_t> tables[2];
    for (int v = 0; v < 2; ++v) {
        SCOPED_TRACE(v == 0 ? "Fixed=\"1\"" : "Fixed=\"true\"");
        CEcatNetInfo net;
        EniReport report;
        ASSERT_EQ(net.LoadFromEniData(v == 0 ? numeric : words, &report), 0);
        ASSERT_EQ(net.GetSlvCnt(), 3);
        EXPECT_EQ(net.GetSlvPtr(1)->m_ProcessData.FindPdo(0, 0x1600)->m_u32Fixed, 1u);
        EXPECT_EQ(net.GetSlvPtr(0)->m_ProcessData.FindPdo(0, 0x1600)->m_u32Fixed, 0u);
        // The table starts empty for each variant, so resize fills it with zeroed records; the
        // byte comparison after the loop depends on that.
        tables[v].resize(kPdoCfgTblSize);
        EXPECT_EQ(NetInfoToConfigPdoTbl(net, tables[v], nullptr, &report), 6);
        EXPECT_EQ(report.astrWarnings, expectedNotes);
        EXPECT_EQ(tables[v][0].MapIdx[0], 0x1600);
        EXPECT_EQ(tables[v][0].EntryCnt[0], 2);
        EXPECT_EQ(tables[v][1].MapIdx[0], 0x1A00);
        // Fixed PDOs stay as records that assign without touching the mapping.
        const struct {
            std::size_t r;
            uint8_t u8Slv;
            uint16_t u16Sma;
            uint16_t u16Pdo;
        } fixedRecords[] = {
            {2, 1, kSmaRx, 0x1600}, {3, 1, kSmaTx, 0x1A00}, {4, 2, kSmaRx, 0x160A}, {5, 2, kSmaTx, 0x1A0A}};
        for (const auto &f : fixedRecords) {
            const pdo_config_t &rec = tables[v][f.r];
            EXPECT_EQ(rec.SlvIdx, f.u8Slv) << f.r;
            EXPECT_EQ(rec.SmaIdx, f.u16Sma) << f.r;
            EXPECT_EQ(rec.PDOCnt, 1) << f.r;
            EXPECT_EQ(rec.MapIdx[0], f.u16Pdo) << f.r;
            EXPECT_EQ(rec.EntryCnt[0], 0) << f.r;
            EXPECT_TRUE(Entries(rec).empty()) << f.r;
        }
    }
    // Rows 2 to 5 were checked field by field for both spellings; the configurable records of
    // slave 0 are compared byte for byte, entries included.
    EXPECT_TRUE(SameRecord(tables[0][0], tables[1][0]));
    EXPECT_TRUE(SameRecord(tables[0][1], tables[1][1]));

    // One fixed PDO reads in the singular.
    CEcatNetInfo net;
    net.AddSlv();
    AddPdos(*net.CurSlv(), 1, {{0x1A00, true, 1}});
    AddPdos(*net.CurSlv(), 0, {{0x1600, false, 1}});
    EniReport report;
    // Writes over tables[0], so this part has to stay behind the comparisons above.
    EXPECT_EQ(NetInfoToConfigPdoTbl(net, tables[0], nullptr, &report), 2);
    EXPECT_EQ(report.astrWarnings,
              QStringList{"slave 0: assigned PDO 0x1A00 is fixed: assigned only, the slave's own mapping is used"});
}

TEST(PdoTable, EniFilesWithoutRecords)
{
    std::vector<pdo_config_t> tbl(kPdoCfgTblSize);
    struct Case {
        const char *pszFile;
        // 0 when the file could be opened but gives no records, -1 when it could not be opened at
        // all.
        int nResult;
        const char *pszWhy;
    };
    const Case cases[] = {
        {"no_process_data.xml", 0, "none has process data"},
        {"not_eni.xml", 0, "not an ENI file"},
        {"malformed.xml", 0, "line 8"},
        {"encrypted.xml", 0, "encrypted ENI files are not supported"},
        {"missing.xml", -1, "Cannot open"},
    };
    for (const Case &c : cases) {
        // A new report per file, so that an error text left from the previous case cannot satisfy
        // the check.
        EniReport report;
        EXPECT_EQ(LoadEniToConfigTbl(DataPath(c.pszFile), tbl, &report), c.nResult) << c.pszFile;
        EXPECT_TRUE(report.strError.contains(c.pszWhy)) << c.pszFile << ": " << report.strError.toStdString();
    }
}

TEST(PdoTable, FixedPdoBeforeConfigurableOne)
{
    // The configurable PDO's entries go first in the entry list: the fixed
    // PDO before it takes no entries.
    CEcatNetInfo net;
    net.AddSlv();
    AddPdos(*net.CurSlv(), 1, {{0x1A00, true, 2}, {0x1A01, false, 3}, {0x1A02, true, 1}});
    std::vector<pdo_config_t> tbl(2);
    // The name table and the report are both optional and may be null.
    ASSERT_EQ(NetInfoToConfigPdoTbl(net, tbl, nullptr, nullptr), 1);
    EXPECT_EQ(tbl[0].PDOCnt, 3);
    EXPECT_EQ(tbl[0].MapIdx[0], 0x1A00);
    EXPECT_EQ(tbl[0].MapIdx[1], 0x1A01);
    EXPECT_EQ(tbl[0].MapIdx[2], 0x1A02);
    EXPECT_EQ(tbl[0].EntryCnt[0], 0);
    EXPECT_EQ(tbl[0].EntryCnt[1], 3);
    EXPECT_EQ(tbl[0].EntryCnt[2], 0);
    // All three entries belong to 0x1A01 and start at slot 0. Had the two entries of the fixed
    // 0x1A00 been counted, they would start at slot 2.
    EXPECT_EQ(Entries(tbl[0]), (std::vector<uint32_t>{0x60000008, 0x60010008, 0x60020008}));
}

TEST(PdoTable, AssignmentAndMappingFromInitCommands)
{
    std::vector<pdo_config_t> tbl(kPdoCfgTblSize);
    EniReport report;
    ASSERT_EQ(LoadEniToConfigTbl(DataPath("init_cmd_assign.xml"), tbl, &report), 2) << report.Text().toStdString();
    EXPECT_TRUE(report.strError.isEmpty());
    // 0x1602 only the init commands map.
    EXPECT_EQ(tbl[0].SmaIdx, kSmaRx);
    EXPECT_EQ(tbl[0].PDOCnt, 2);
    EXPECT_EQ(tbl[0].MapIdx[0], 0x1600);
    EXPECT_EQ(tbl[0].MapIdx[1], 0x1602);
    // One list for both PDOs; how the three entries are divided between 0x1600 and 0x1602 is not
    // checked here.
    EXPECT_EQ(Entries(tbl[0]), (std::vector<uint32_t>{0x60400010, 0x607A0020, 0x60600008}));
    EXPECT_EQ(tbl[1].SmaIdx, kSmaTx);
    EXPECT_EQ(tbl[1].PDOCnt, 1);
    EXPECT_EQ(tbl[1].MapIdx[0], 0x1A00);
    // The write of 0x6060 is named, not silently dropped.
    EXPECT_EQ(report.astrWarnings,
              QStringList{"slave 0: 1 CoE init command(s) not turned into PDO records: 0x6060:00 (not a PDO "
                          "assignment or mapping object)"});

    // Assigned by init commands that leave the mapping alone: assignment-only
    // records, as with fixed PDOs.
    ASSERT_EQ(LoadEniToConfigTbl(DataPath("init_cmd_only.xml"), tbl, &report), 2) << report.Text().toStdString();
    // Slave 0 has only inputs assigned and slave 1 only outputs, so each gives a single record and
    // slave 1 follows directly in row 1.
    EXPECT_EQ(tbl[0].SlvIdx, 0);
    EXPECT_EQ(tbl[0].SmaIdx, kSmaTx);
    EXPECT_EQ(tbl[0].VendorId, 7u);
    EXPECT_EQ(tbl[0].ProductId, 0x4321u);
    EXPECT_EQ(tbl[0].PDOCnt, 2);
    EXPECT_EQ(tbl[0].MapIdx[0], 0x1A01);
    EXPECT_EQ(tbl[0].MapIdx[1], 0x1A03);
    // The previous file left three entries in this row, so a sum of zero also shows that loading
    // into a used table drops the old counts.
    EXPECT_EQ(tbl[0].EntryCnt[0] + tbl[0].EntryCnt[1], 0);
    EXPECT_EQ(tbl[1].SlvIdx, 1);
    EXPECT_EQ(tbl[1].SmaIdx, kSmaRx);
    EXPECT_EQ(tbl[1].PDOCnt, 2);
    EXPECT_EQ(tbl[1].MapIdx[0], 0x1602);
    EXPECT_EQ(tbl[1].MapIdx[1], 0x1605);
}

TEST(PdoTable, ConversionSkipsWhatCannotBeWritten)
{
    CEcatNetInfo net;
    net.AddSlv();
    CEniSlave &slv = *net.CurSlv();
    // 0x1601 is assigned but has no record; 0x1603 is fixed: assigned only.
    AddPdos(slv, 0, {{0x1600, false, 2}, {0x1602, false, 3}, {0x1603, true, 1}});
    // Assigned last, with no PDO record to take a mapping from. The conversion leaves it out with
    // a warning and keeps the rest of the record.
    slv.m_ProcessData.AddSmPdo(2, 0x1601);
    // Inputs: 100 + 100 entries fit, the third PDO would pass 256.
    AddPdos(slv, 1, {{0x1A00, false, 100}, {0x1A01, false, 100}, {0x1A02, false, 100}});

    std::vector<pdo_config_t> tbl(4);
    EniReport report;
    ASSERT_EQ(NetInfoToConfigPdoTbl(net, tbl, nullptr, &report), 2);
    EXPECT_EQ(tbl[0].PDOCnt, 3);
    EXPECT_EQ(tbl[0].MapIdx[0], 0x1600);
    EXPECT_EQ(tbl[0].MapIdx[1], 0x1602);
    EXPECT_EQ(tbl[0].EntryCnt[1], 3);
    EXPECT_EQ(tbl[0].MapIdx[2], 0x1603);
    EXPECT_EQ(tbl[0].EntryCnt[2], 0);
    EXPECT_EQ(tbl[1].PDOCnt, 2);
    // The first two PDOs fill slots 0 to 199. The third would end at 300, past the 256 slots, so
    // it is left out whole: slot 200 is still zero.
    EXPECT_EQ(Entries(tbl[1]).size(), 200u);
    EXPECT_EQ(PdoEntryAt(tbl[1], 200), 0u);
    QString strWarnings = report.astrWarnings.join('\n');
    EXPECT_TRUE(strWarnings.contains("0x1601")) << strWarnings.toStdString();
    EXPECT_TRUE(strWarnings.contains("0x1A02")) << strWarnings.toStdString();

    // The live table keeps fixed PDOs but obeys the same bounds.
    std::vector<pdo_config_t> live(kPdoCfgTblSize);
    SlvNameTbl names;
    ASSERT_EQ(UpdatePdoCfgTbl(net, live, names), 2);
    EXPECT_EQ(live[0].PDOCnt, 3);
    EXPECT_EQ(live[0].MapIdx[2], 0x1603);
    EXPECT_EQ(live[1].PDOCnt, 2);
}

TEST(PdoTable, EmptyPdoBeforeOthers)
{
    CEcatNetInfo net;
    net.AddSlv();
    // A PDO without entries blocks the entries of the PDOs after it.
    AddPdos(*net.CurSlv(), 1, {{0x1A00, false, 1}, {0x1A01, false, 0}, {0x1A02, false, 2}, {0x1A03, false, 0}});
    std::vector<pdo_config_t> tbl(2);
    EniReport report;
    ASSERT_EQ(NetInfoToConfigPdoTbl(net, tbl, nullptr, &report), 1);
    // 0x1A02 is dropped because its entries cannot be placed behind the empty 0x1A01. 0x1A03 needs
    // no slot, so it is still listed and moves up to position 2.
    EXPECT_EQ(tbl[0].PDOCnt, 3);
    EXPECT_EQ(tbl[0].MapIdx[1], 0x1A01);
    EXPECT_EQ(tbl[0].MapIdx[2], 0x1A03);
    EXPECT_EQ(Entries(tbl[0]).size(), 1u);
    EXPECT_EQ(PdoEntryAt(tbl[0], 1), 0u);
    EXPECT_TRUE(report.astrWarnings.join('\n').contains("0x1A02"));
}

// The file needs seven rows but gets three: both directions of the first drive and the outputs of
// the second. The result is the number of rows written, not the number needed.
TEST(PdoTable, PackedTableStopsWhenFull)
{
    CEcatNetInfo net;
    // LoadFromENI takes the path from this member, so it must be set before the call.
    net.m_strFileName = DataPath("network.xml");
    ASSERT_EQ(net.LoadFromENI(), 0);
    std::vector<pdo_config_t> tbl(3);
    SlvNameTbl names;
    EniReport report;
    EXPECT_EQ(NetInfoToConfigPdoTbl(net, tbl, &names, &report), 3);
    EXPECT_EQ(tbl[2].SlvIdx, 1);
    EXPECT_TRUE(report.astrWarnings.join('\n').contains("full")) << report.Text().toStdString();
}

TEST(PdoTable, LiveTableFromModel)
{
    CEcatNetInfo net;
    net.m_strFileName = DataPath("network.xml");
    ASSERT_EQ(net.LoadFromENI(), 0);
    std::vector<pdo_config_t> tbl(kPdoCfgTblSize);
    // Fills the table with junk, and the names with "stale" below, so that a row or name the
    // update fails to reset shows up.
    std::memset(tbl.data(), 0xAB, tbl.size() * sizeof(pdo_config_t));
    SlvNameTbl names;
    names.fill("stale");

    // Unlike the packed table, the live one gives every slave two rows, used or not: 6 slaves make
    // 12 rows. Row 2 * slave + direction can therefore be found without a search.
    ASSERT_EQ(UpdatePdoCfgTbl(net, tbl, names), 12);
    for (int k = 0; k < 6; ++k) {
        for (int nDir = 0; nDir < 2; ++nDir) {
            const pdo_config_t &rec = tbl[static_cast<std::size_t>(2 * k + nDir)];
            EXPECT_EQ(rec.SlvIdx, k);
            EXPECT_EQ(rec.SmaIdx, kSmaRx + nDir);
            EXPECT_EQ(names[static_cast<std::size_t>(2 * k + nDir)], net.GetSlvPtr(k)->m_strName);
        }
    }
    // Assigned PDOs only, fixed ones included.
    EXPECT_EQ(tbl[0].PDOCnt, 1);
    EXPECT_EQ(tbl[0].MapIdx[0], 0x1600);
    // Row 4 is the outputs of slave 2, the coupler: the row exists although nothing is assigned.
    EXPECT_EQ(tbl[4].PDOCnt, 0);
    EXPECT_EQ(tbl[7].PDOCnt, 8);
    // Row 7 is the inputs of slave 3. The packed table gives these fixed PDOs no entries; here
    // each shows its own, and the last is 0x6070:01 with 1 bit.
    EXPECT_EQ(Entries(tbl[7]).size(), 8u);
    EXPECT_EQ(PdoEntryAt(tbl[7], 7), 0x60700101u);
    EXPECT_EQ(tbl[8].PDOCnt, 8);
    for (std::size_t r = 12; r < kPdoCfgTblSize; ++r) {
        // Unused rows need a marker of their own, because a zeroed SlvIdx would read as slave 0.
        EXPECT_EQ(tbl[r].SlvIdx, kNoSlave) << r;
        EXPECT_EQ(tbl[r].PDOCnt, 0) << r;
        EXPECT_TRUE(names[r].isEmpty()) << r;
    }
}

TEST(PdoTable, BuiltInDriveConfiguration)
{
    std::vector<pdo_config_t> tbl(kPdoCfgTblSize);
    FillDefaultDrivePdoCfg(tbl);
    for (uint8_t k = 0; k < 7; ++k) {
        // Outputs sit in the even rows and inputs in the odd ones, so seven drives fill rows 0 to
        // 13.
        const pdo_config_t &rx = tbl[2u * k];
        const pdo_config_t &tx = tbl[2u * k + 1];
        EXPECT_EQ(rx.SlvIdx, k);
        EXPECT_EQ(tx.SlvIdx, k);
        EXPECT_EQ(rx.VendorId, 0x78557u);
        EXPECT_EQ(tx.ProductId, 0x15370u);
        EXPECT_EQ(rx.PDOCnt, 1);
        EXPECT_EQ(rx.SmaIdx, 0x1C12);
        EXPECT_EQ(rx.MapIdx[0], 0x1600);
        EXPECT_EQ(tx.SmaIdx, 0x1C13);
        EXPECT_EQ(tx.MapIdx[0], 0x1A00);
    }
    EXPECT_EQ(Entries(tbl[0]),
              (std::vector<uint32_t>{0x607A0020, 0x60FF0020, 0x60710010, 0x60400010, 0x60600008, 0x20010008}));
    // Row 13 is the inputs of the last drive: 32 + 32 + 16 + 16 + 16 + 8 + 8 = 128 bits, or 16
    // bytes. The outputs above add up to 112 bits, or 14 bytes.
    EXPECT_EQ(Entries(tbl[13]), (std::vector<uint32_t>{0x60640020, 0x606C0020, 0x60770010, 0x60410010, 0x603F0010,
                                                        0x60610008, 0x20000008}));
    EXPECT_TRUE(SameRecord(tbl[14], pdo_config_t{}));
}

TEST(PdoTable, LiveScanHelpersRoundTrip)
{
    // The address is the negated position in 16 bits: the first slave has 0, and position 5 has
    // 0x10000 - 5 = 0xFFFB.
    EXPECT_EQ(AutoIncAddrOf(0), 0);
    EXPECT_EQ(AutoIncAddrOf(5), 0xFFFB);

    CEcatNetInfo net;
    for (int nPos = 0; nPos < 2; ++nPos) {
        ASSERT_EQ(AddScannedSlv(net, nPos, {kStdDriveVendorId, kStdDriveProductId, 1, "Drive", kCoeProtocol}),
                  nPos + 1);
        CEniSlave &slv = *net.CurSlv();
        for (int nDir = 0; nDir < 2; ++nDir) {
            // Only the PDO index and the entries are taken from the reference record, so the one
            // for slave 0 serves both scanned drives.
            pdo_config_t ref = nDir == 0 ? DriveRxPdoCfg(0) : DriveTxPdoCfg(0);
            auto mapping = Entries(ref);
            // Returns how many PDOs the direction now holds, here the first one.
            EXPECT_EQ(AddScannedPdo(slv, nDir, ref.MapIdx[0], mapping), 1);
        }
    }
    // A slave without CoE: one 8-bit entry per process-data byte, PDO index 0.
    ASSERT_EQ(AddScannedSlv(net, 2, {2, 3, 0, "IO", 0}), 3);
    const uint32_t au32Bytes[] = {0x00000008, 0x00010008, 0x00020008};
    EXPECT_EQ(AddScannedPdo(*net.CurSlv(), 1, 0, au32Bytes), 1);
    EXPECT_EQ(net.CurSlv()->m_u16AutoIncAddr, 0xFFFE);
    // Scanned PDOs are marked fixed, yet the live table below still shows their entries.
    EXPECT_EQ(net.GetSlvPtr(0)->m_ProcessData.GetPdoPtr(0, 0)->m_u32Fixed, 1u);

    std::vector<pdo_config_t> tbl(kPdoCfgTblSize);
    SlvNameTbl names;
    ASSERT_EQ(UpdatePdoCfgTbl(net, tbl, names), 6);
    // Two scanned drives come back byte for byte equal to the built-in records. Row 3 is the
    // inputs of slave 1, and row 5 below is the inputs of the slave without CoE.
    EXPECT_TRUE(SameRecord(tbl[0], DriveRxPdoCfg(0)));
    EXPECT_TRUE(SameRecord(tbl[3], DriveTxPdoCfg(1)));
    EXPECT_EQ(tbl[5].MapIdx[0], 0);
    EXPECT_EQ(Entries(tbl[5]), std::vector<uint32_t>(std::begin(au32Bytes), std::end(au32Bytes)));

    // The assignment list takes 16 PDOs; the 17th adds nothing.
    CEniSlave &slv = *net.GetSlvPtr(2);
    // Starts at 1 because the byte-wise PDO already takes the first place; the last round returns
    // 16.
    for (int i = 1; i < 16; ++i)
        EXPECT_EQ(AddScannedPdo(slv, 1, static_cast<uint16_t>(0x1A00 + i), {}), i + 1);
    EXPECT_EQ(AddScannedPdo(slv, 1, 0x1B00, {}), -2);
    // The refused PDO must not stay behind in the model either, so the count is still 16.
    EXPECT_EQ(slv.m_ProcessData.GetPdoCnt(1), 16);
    EXPECT_EQ(AddScannedPdo(slv, 2, 0x1B00, {}), -1);
}
