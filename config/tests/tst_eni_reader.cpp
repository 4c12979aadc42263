// Network model operations and the ENI reader, one fixture per reading rule.
#include "EcatNetInfo.h"
#include "TestData.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

// Keeps one load's network, return code and report together, so a test can check all three.
// References taken into net stay valid only while the owning unique_ptr is alive, which is why
// each test holds it in a local.
struct Loaded {
    CEcatNetInfo net;
    int nRet = 0;
    EniReport report;
};

// Returns the bundle whether the load worked or not and asserts nothing itself. The caller has to
// check nRet or the slave count before it follows GetSlvPtr(0), which is null for an empty
// network.
std::unique_ptr<Loaded> Load(const char *pszName)
{
    auto p = std::make_unique<Loaded>();
    p->net.m_strFileName = DataPath(QString::fromLatin1(pszName));
    p->nRet = p->net.LoadFromENI(&p->report);
    return p;
}

// Lists the PDO indices of one direction, 0 for RxPdo and 1 for TxPdo, in model order. Duplicates
// and PDOs without an index (0) stay in the list, so a test can compare the exact sequence.
std::vector<uint16_t> PdoIndices(const CEniSlave &slv, int nDir)
{
    std::vector<uint16_t> out;
    for (int i = 0; i < slv.m_ProcessData.GetPdoCnt(nDir); ++i)
        out.push_back(slv.m_ProcessData.GetPdoPtr(nDir, i)->m_u16Index);
    return out;
}

std::vector<uint16_t> SmList(const CEniSlave &slv, int nSm)
{
    // The copy into a vector lets a test compare the whole assignment, order included, with a
    // literal list. The tests use sync manager 2 for outputs and 3 for inputs.
    auto list = slv.m_ProcessData.SmPdo(nSm);
    return {list.begin(), list.end()};
}

} // namespace

TEST(EniModel, AddOperationsAndLimits)
{
    CEcatNetInfo net;
    EXPECT_EQ(net.GetSlvPtr(0), nullptr);
    // AddSlv returns the new count, not an index: the first call gives 1 and that slave sits at
    // index 0. CurSlv is the slave added last.
    EXPECT_EQ(net.AddSlv(), 1);
    EXPECT_EQ(net.AddSlv(), 2);
    EXPECT_EQ(net.CurSlv(), net.GetSlvPtr(1));
    EXPECT_EQ(net.GetSlvPtr(-1), nullptr);
    EXPECT_EQ(net.GetSlvPtr(2), nullptr);

    CEniProcessData &pd = net.GetSlvPtr(0)->m_ProcessData;
    // The two error codes differ: -1 is a sync manager number out of range, -2 further down is a
    // list that is already full.
    EXPECT_EQ(pd.AddSmPdo(8, 0x1600), -1);
    EXPECT_EQ(pd.AddSmPdo(-1, 0x1600), -1);
    // Fills the list to its limit with 0x1600 to 0x160F, each call returning the new count from 1
    // to 16. The seventeenth, 0x1700, must be refused without pushing out an element, so the count
    // stays 16 and the last one stays 0x160F.
    for (int i = 0; i < 16; ++i)
        EXPECT_EQ(pd.AddSmPdo(2, static_cast<uint16_t>(0x1600 + i)), i + 1);
    EXPECT_EQ(pd.AddSmPdo(2, 0x1700), -2);
    ASSERT_EQ(pd.GetSmPdoCnt(2), 16);
    EXPECT_EQ(pd.SmPdo(2).back(), 0x160F);
    EXPECT_EQ(pd.GetSmPdoCnt(7), 0);

    // Only directions 0 and 1 exist, so 2 is refused. On success the return value is again the new
    // count in that direction.
    EXPECT_EQ(pd.AddPdo(2), -1);
    EXPECT_EQ(pd.AddPdo(1), 1);
    EXPECT_EQ(pd.AddPdo(1), 2);
    // A PDO the live scan creates keeps its mapping fixed.
    EXPECT_EQ(pd.CurPdo(1)->m_u32Fixed, 1u);
    // Gives both PDOs the same index to show that FindPdo returns the first match and searches one
    // direction only: direction 0 holds no PDO here, so the same index gives null.
    pd.GetPdoPtr(1, 0)->m_u16Index = 0x1A00;
    pd.GetPdoPtr(1, 1)->m_u16Index = 0x1A00;
    EXPECT_EQ(pd.FindPdo(1, 0x1A00), pd.GetPdoPtr(1, 0));
    EXPECT_EQ(pd.FindPdo(0, 0x1A00), nullptr);
    EXPECT_EQ(pd.CurPdo(1)->AddEntry(), 1);
    // A new entry has no value buffer yet. The sizes expected once a bit length has been read are
    // in the BitLengths test.
    EXPECT_EQ(pd.CurPdo(1)->CurEntry()->Value().size(), 0u);
}

TEST(EniReader, PortElementsStayOutOfThePath)
{
    auto p = Load("port_in_info.xml");
    ASSERT_EQ(p->nRet, 0);
    ASSERT_EQ(p->net.GetSlvCnt(), 1);
    const CEniSlave &slv = *p->net.GetSlvPtr(0);
    EXPECT_EQ(slv.m_strName, "Coupler");
    EXPECT_EQ(slv.m_u32VendorId, 1234u);
    EXPECT_EQ(slv.m_u32ProductCode, 5678u);
    EXPECT_EQ(slv.m_u32Revision, 9u);
    // Checked besides nRet, because a load can return 0 and still leave an error text, as
    // EmptyResultsSayWhy shows.
    EXPECT_TRUE(p->report.strError.isEmpty());
}

TEST(EniReader, FixedAttribute)
{
    auto p = Load("fixed_attr.xml");
    ASSERT_EQ(p->net.GetSlvCnt(), 1);
    const CEniProcessData &pd = p->net.GetSlvPtr(0)->m_ProcessData;
    // true, false, absent, true after other attributes, "TRUE" (not a
    // boolean), "1", "0", " true " (white space collapses)
    const uint32_t au32RxFixed[] = {1, 0, 0, 1, 0, 1, 0, 1};
    // The array is matched by position, so the order of the RxPdo elements in the fixture and the
    // order of these values must change together.
    ASSERT_EQ(pd.GetPdoCnt(0), 8);
    for (int i = 0; i < 8; ++i)
        EXPECT_EQ(pd.GetPdoPtr(0, i)->m_u32Fixed, au32RxFixed[i]) << "RxPdo " << i;
    // Exactly one warning for eight PDOs: an absent attribute counts as not fixed without a word,
    // and only the unreadable value at position 4 is reported.
    ASSERT_EQ(p->report.astrWarnings.size(), 1);
    EXPECT_EQ(p->report.astrWarnings[0],
              "slave 0: Fixed=\"TRUE\" is not a boolean (true, false, 1, 0); the PDO is taken as not fixed");
    // "fixed" is another attribute name
    ASSERT_EQ(pd.GetPdoCnt(1), 2);
    EXPECT_EQ(pd.GetPdoPtr(1, 0)->m_u32Fixed, 1u);
    EXPECT_EQ(pd.GetPdoPtr(1, 1)->m_u32Fixed, 0u);
}

TEST(EniReader, PdoNames)
{
    auto p = Load("generator_style.xml");
    ASSERT_GE(p->net.GetSlvCnt(), 1);
    const CEniProcessData &pd = p->net.GetSlvPtr(0)->m_ProcessData;
    // Looked up by index rather than position, so the order of PDOs in the fixture does not matter
    // here.
    ASSERT_NE(pd.FindPdo(0, 0x1600), nullptr);
    EXPECT_EQ(pd.FindPdo(0, 0x1600)->m_strName, "Outputs");
    EXPECT_EQ(pd.FindPdo(1, 0x1A00)->m_strName, "Inputs");
}

TEST(EniReader, IndexForms)
{
    auto p = Load("index_forms.xml");
    ASSERT_EQ(p->net.GetSlvCnt(), 1);
    const CEniSlave &slv = *p->net.GetSlvPtr(0);
    // All three notations must give the same number. The PDOs are not merged although their
    // indices are equal, so the loop below has to go by position; FindPdo would return the first
    // one each time.
    EXPECT_EQ(PdoIndices(slv, 1), (std::vector<uint16_t>{0x1A00, 0x1A00, 0x1A00}));
    const uint16_t au16EntryIdx[] = {0x6000, 0x6000, 0x6000};
    const uint8_t au8Sub[] = {0x11, 0x11, 0x11};
    for (int i = 0; i < 3; ++i) {
        const CEniPdoEntry *pEntry = slv.m_ProcessData.GetPdoPtr(1, i)->GetEntryPtr(0);
        ASSERT_NE(pEntry, nullptr);
        EXPECT_EQ(pEntry->m_u16Index, au16EntryIdx[i]) << "PDO " << i;
        EXPECT_EQ(pEntry->m_u8SubIndex, au8Sub[i]) << "PDO " << i;
    }
}

TEST(EniReader, NumberConversions)
{
    // Both expected values are the same 32 bits, read once as signed and once as unsigned: "-5" is
    // -5 and 0xFFFFFFFB. A new row has to keep that relation.
    struct Case {
        const char *pszText;
        int32_t n32Decimal;
        uint32_t u32Number;
    };
    // Reading stops at the first character that does not fit, so "12abc" gives 12 and "#x12G4"
    // gives 0x12; with no digit at all the result is 0. The two oversized rows match a value
    // clamped to signed 64 bits and then cut to its low 32: the largest, 0x7FFFFFFFFFFFFFFF,
    // leaves 0xFFFFFFFF, and the smallest, 0x8000000000000000, leaves 0.
    const Case cases[] = {
        {"6656", 6656, 6656},
        {"#x1A00", 0x1A00, 0x1A00},
        {"#x1a00", 0x1A00, 0x1A00},
        {"0x1A00", 0x1A00, 0x1A00},
        {"#X10", 0x10, 0x10},
        {"-5", -5, 0xFFFFFFFB},
        {"+7", 7, 7},
        {" 42\n", 42, 42},
        {"12abc", 12, 12},
        {"abc", 0, 0},
        {"", 0, 0},
        {"#x", 0, 0},
        {"#xFFFFFFFF", -1, 0xFFFFFFFF},
        {"#x12G4", 0x12, 0x12},
        {"4294967295", -1, 0xFFFFFFFF},
        {"99999999999999999999", -1, 0xFFFFFFFF},
        {"-99999999999999999999", 0, 0},
    };
    for (const Case &c : cases) {
        QString text = QString::fromLatin1(c.pszText);
        EXPECT_EQ(EniDecimal(text), c.n32Decimal) << c.pszText;
        EXPECT_EQ(EniNumber(text), c.u32Number) << c.pszText;
    }
}

// Signed is what a type gets unless it is recognised as unsigned. USINT and UDINT clear the flag,
// while BOOL keeps it, and so does "uint", because the comparison is case-sensitive.
TEST(EniReader, DataTypeSign)
{
    auto p = Load("data_types.xml");
    ASSERT_EQ(p->net.GetSlvCnt(), 1);
    const CEniPdo &pdo = *p->net.GetSlvPtr(0)->m_ProcessData.GetPdoPtr(0, 0);
    // USINT, UDINT, INT, DINT, BOOL, "uint"
    const uint32_t au32Signed[] = {0, 0, 1, 1, 1, 1};
    ASSERT_EQ(pdo.GetEntryCnt(), 6);
    for (int i = 0; i < 6; ++i)
        EXPECT_EQ(pdo.GetEntryPtr(i)->m_u32Signed, au32Signed[i]) << pdo.GetEntryPtr(i)->m_strDataType.toStdString();
    EXPECT_EQ(pdo.GetEntryPtr(1)->m_strDataType, "UDINT");
}

TEST(EniReader, BitLengths)
{
    auto p = Load("bit_lengths.xml");
    ASSERT_EQ(p->net.GetSlvCnt(), 1);
    const CEniPdo &pdo = *p->net.GetSlvPtr(0)->m_ProcessData.GetPdoPtr(1, 0);
    // nBytes counts whole bytes, rounded down, so 1 bit gives 0 and 12 bits give 1. The buffer is
    // rounded up to 1, 2, 4 or 8 bytes so that the value fits: 12 bits take 2 bytes and 24 bits
    // take 4. The two numbers must not be used for one another.
    struct Expect {
        int nBits, nBytes;
        std::size_t bufferSize;
    };
    // 1, 12, 64, 24, and 264 kept in 8 bits
    const Expect expect[] = {{1, 0, 1}, {12, 1, 2}, {64, 8, 8}, {24, 3, 4}, {8, 1, 1}};
    // The fifth length overflows its 8-bit field: 264 - 256 = 8, so the entry then behaves as an
    // ordinary 8-bit one.
    ASSERT_EQ(pdo.GetEntryCnt(), 5);
    for (int i = 0; i < 5; ++i) {
        const CEniPdoEntry &entry = *pdo.GetEntryPtr(i);
        EXPECT_EQ(entry.GetBitLen(), expect[i].nBits) << "entry " << i;
        EXPECT_EQ(entry.GetByteLen(), expect[i].nBytes) << "entry " << i;
        EXPECT_EQ(entry.Value().size(), expect[i].bufferSize) << "entry " << i;
    }
}

TEST(EniReader, SelfClosingElementsOpenAndClose)
{
    auto p = Load("self_closing.xml");
    ASSERT_EQ(p->net.GetSlvCnt(), 1);
    const CEniSlave &slv = *p->net.GetSlvPtr(0);
    EXPECT_EQ(slv.m_u32VendorId, 77u);
    EXPECT_EQ(SmList(slv, 2), (std::vector<uint16_t>{0x1600}));
    // <RxPdo Fixed="true"/> is a PDO of its own
    ASSERT_EQ(PdoIndices(slv, 0), (std::vector<uint16_t>{0, 0x1600}));
    // The empty element never gets an index, so it is reached by position, with index 0. Its Fixed
    // flag must stay there and not pass to 0x1600, the PDO after it.
    EXPECT_EQ(slv.m_ProcessData.GetPdoPtr(0, 0)->m_u32Fixed, 1u);
    const CEniPdoEntry *pEntry = slv.m_ProcessData.GetPdoPtr(0, 1)->GetEntryPtr(0);
    ASSERT_NE(pEntry, nullptr);
    EXPECT_EQ(pEntry->m_strName, "Out");
    EXPECT_EQ(pEntry->GetBitLen(), 8);
}

TEST(EniReader, CdataAndEntities)
{
    auto p = Load("cdata.xml");
    ASSERT_EQ(p->net.GetSlvCnt(), 1);
    const CEniSlave &slv = *p->net.GetSlvPtr(0);
    // The expected text holds the decoded characters. A reader that kept the raw entities or
    // skipped CDATA sections would fail on the names or on the numbers below.
    EXPECT_EQ(slv.m_strName, "Drive <A> & \"B\"");
    EXPECT_EQ(slv.m_u32VendorId, 0x78557u);
    EXPECT_EQ(SmList(slv, 3), (std::vector<uint16_t>{0x1A00}));
    ASSERT_EQ(PdoIndices(slv, 1), (std::vector<uint16_t>{0x1A00}));
    const CEniPdoEntry &entry = *slv.m_ProcessData.GetPdoPtr(1, 0)->GetEntryPtr(0);
    EXPECT_EQ(entry.m_u16Index, 0x6041);
    EXPECT_EQ(entry.m_strName, "Status & word");
    EXPECT_EQ(entry.m_strComment, "part two");
}

TEST(EniReader, MalformedFileIsDiscardedWithPosition)
{
    auto p = Load("malformed.xml");
    EXPECT_EQ(p->nRet, -2);
    EXPECT_EQ(p->net.GetSlvCnt(), 0); // the complete first slave goes too
    EXPECT_TRUE(p->report.bParseError);
    EXPECT_EQ(p->report.n64Line, 8);
    // Only the line is pinned exactly; the column just has to be set.
    EXPECT_GT(p->report.n64Column, 0);
    EXPECT_TRUE(p->report.strError.contains("line 8")) << p->report.strError.toStdString();

    CEcatNetInfo net;
    EniReport report;
    // The text ends with Info, Slave, Config and the root still open. The name has been read
    // completely by then, yet the network must come back empty.
    EXPECT_EQ(net.LoadFromEniData("<EtherCATConfig><Config><Slave><Info><Name>x</Name>", &report), -2);
    EXPECT_EQ(net.GetSlvCnt(), 0);
    EXPECT_TRUE(report.bParseError);
}

TEST(EniReader, EmptyResultsSayWhy)
{
    auto pForeign = Load("not_eni.xml");
    // A return of 0 means the XML was read, not that slaves were found. A file that cannot be
    // opened gives -1 and a parse error -2, so strError has to explain an empty network.
    EXPECT_EQ(pForeign->nRet, 0);
    EXPECT_EQ(pForeign->net.GetSlvCnt(), 0);
    EXPECT_TRUE(pForeign->report.strError.contains("<EtherCATInfo>")) << pForeign->report.strError.toStdString();

    CEcatNetInfo net;
    EniReport report;
    EXPECT_EQ(net.LoadFromEniData("<EtherCATConfig><Config><Master/></Config></EtherCATConfig>", &report), 0);
    EXPECT_TRUE(report.strError.contains("No slave found")) << report.strError.toStdString();

    auto pMissing = Load("does_not_exist.xml");
    EXPECT_EQ(pMissing->nRet, -1);
    EXPECT_TRUE(pMissing->report.strError.contains("does_not_exist.xml"));
}

TEST(EniReader, EncryptedRefusedSignedRead)
{
    auto pEncrypted = Load("encrypted.xml");
    // The refusal is not a parse error: nRet stays 0, and the reason is given in strError.
    EXPECT_EQ(pEncrypted->nRet, 0);
    EXPECT_EQ(pEncrypted->net.GetSlvCnt(), 0);
    EXPECT_EQ(pEncrypted->report.strError,
              "encrypted ENI files are not supported: the configuration in this file is encrypted, not plain XML");

    // Only signed: the plain Config under the same root reads as usual.
    auto pSigned = Load("signed_plain.xml");
    EXPECT_TRUE(pSigned->report.strError.isEmpty()) << pSigned->report.strError.toStdString();
    ASSERT_EQ(pSigned->net.GetSlvCnt(), 1);
    const CEniSlave &slv = *pSigned->net.GetSlvPtr(0);
    EXPECT_EQ(slv.m_strName, "Signed IO");
    EXPECT_EQ(slv.m_u32VendorId, 2u);
    EXPECT_EQ(slv.m_u32ProductCode, 0x03F03052u);
    EXPECT_EQ(SmList(slv, 2), std::vector<uint16_t>{0x1600});
    EXPECT_EQ(slv.m_ProcessData.GetPdoPtr(1, 0)->GetEntryPtr(0)->m_u16Index, 0x6000);

    // An encrypted root with neither slaves nor encrypted content is empty.
    CEcatNetInfo net;
    EniReport report;
    EXPECT_EQ(net.LoadFromEniData("<EncryptedEtherCATConfig><Config/></EncryptedEtherCATConfig>", &report), 0);
    EXPECT_TRUE(report.strError.contains("No slave found")) << report.strError.toStdString();
}

TEST(EniReader, InitCommandsKeptAndTheirAssignmentUsed)
{
    auto p = Load("init_cmd_assign.xml");
    ASSERT_EQ(p->net.GetSlvCnt(), 1);
    const CEniSlave &slv = *p->net.GetSlvPtr(0);
    const auto &cmds = slv.m_aInitCmds;
    ASSERT_EQ(cmds.size(), 8u);
    EXPECT_EQ(cmds[0].comment, "download pdo 0x1602 entries");
    EXPECT_EQ(cmds[0].transitions, std::vector<std::string>{"PS"});
    EXPECT_EQ(cmds[1].index, 0x1602);
    EXPECT_EQ(cmds[1].subindex, 1);
    // The data is the mapping value in little-endian order: 08 00 60 60 is 0x60600008, which means
    // index 0x6060, sub-index 0, 8 bits. The entry checked further down for PDO 0x1602 is made
    // from exactly these fields.
    EXPECT_EQ(cmds[1].data, (std::vector<uint8_t>{0x08, 0x00, 0x60, 0x60}));
    EXPECT_TRUE(cmds[3].completeAccess);
    EXPECT_FALSE(cmds[4].completeAccess);
    EXPECT_EQ(cmds[3].index, 0x1C12);
    EXPECT_EQ(cmds[5].index, 0x1C13) << "#x form";
    // Client command 1 is an SDO download, a write to the slave.
    EXPECT_EQ(cmds[7].ccs, 1);

    // ProcessData assigns nothing: the init commands' assignment, and a
    // record for the PDO only they map.
    EXPECT_EQ(SmList(slv, 2), (std::vector<uint16_t>{0x1600, 0x1602}));
    EXPECT_EQ(SmList(slv, 3), std::vector<uint16_t>{0x1A00});
    // The declared PDOs come first and the one made from the init commands is appended. 0x1601
    // stays in the model although it is in neither assignment.
    EXPECT_EQ(PdoIndices(slv, 0), (std::vector<uint16_t>{0x1600, 0x1601, 0x1602}));
    const CEniPdo &made = *slv.m_ProcessData.FindPdo(0, 0x1602);
    // Differs from a PDO made by a plain AddPdo, which AddOperationsAndLimits expects to be fixed.
    EXPECT_EQ(made.m_u32Fixed, 0u);
    ASSERT_EQ(made.GetEntryCnt(), 1);
    EXPECT_EQ(made.GetEntryPtr(0)->m_u16Index, 0x6060);
    EXPECT_EQ(made.GetEntryPtr(0)->GetBitLen(), 8);
    // "neither" occurs in the warning about unassigned process data, spelled out below. It must
    // not appear when the init commands supply the assignment.
    EXPECT_FALSE(p->report.Text().contains("neither")) << p->report.Text().toStdString();

    // Without an assignment anywhere the declared bits are named; bit
    // lengths above 255 still count, an assigned direction says nothing.
    CEcatNetInfo net;
    EniReport report;
    // 256 is chosen because it would become 0 in an 8-bit length, and the warning would then be
    // lost. The 16 input bits raise nothing since Sm3 assigns 6656 (0x1A00), and slave B raises
    // nothing since it declares 0 bits.
    ASSERT_EQ(net.LoadFromEniData("<EtherCATConfig><Config><Slave><Info><Name>A</Name></Info><ProcessData>"
                                  "<Send><BitLength>256</BitLength></Send><Recv><BitLength>16</BitLength></Recv>"
                                  "<Sm3><Pdo>6656</Pdo></Sm3></ProcessData></Slave>"
                                  "<Slave><Info><Name>B</Name></Info><ProcessData><Send><BitLength>0</BitLength>"
                                  "</Send></ProcessData></Slave></Config></EtherCATConfig>",
                                  &report),
              0);
    EXPECT_EQ(report.astrWarnings,
              QStringList{"slave 0: process data of 256 output bits but no PDO assigned to SM2, neither in "
                          "ProcessData nor in CoE init commands"});
}

TEST(EniReader, SmAttributeAssignsWhereNothingElseDoes)
{
    CEcatNetInfo net;
    // SM3 has no list, so the PDOs with Sm="3" form it in file order, and 0x1A01 is left out for
    // want of the attribute. SM2 has a list, so the attribute on 0x1600 is ignored. The report
    // argument is optional and is omitted here.
    ASSERT_EQ(net.LoadFromEniData("<EtherCATConfig><Config><Slave><Info><Name>A</Name></Info><ProcessData>"
                                  "<TxPdo Sm=\"3\"><Index>#x1A00</Index></TxPdo><TxPdo><Index>#x1A01</Index></TxPdo>"
                                  "<TxPdo Sm=\"3\"><Index>#x1A02</Index></TxPdo>"
                                  "<RxPdo Sm=\"2\"><Index>#x1600</Index></RxPdo><Sm2><Pdo>#x1601</Pdo></Sm2>"
                                  "</ProcessData></Slave></Config></EtherCATConfig>"),
              0);
    const CEniSlave &slv = *net.GetSlvPtr(0);
    EXPECT_EQ(SmList(slv, 3), (std::vector<uint16_t>{0x1A00, 0x1A02}));
    EXPECT_EQ(SmList(slv, 2), std::vector<uint16_t>{0x1601}) << "the list wins";
}

TEST(EniReader, AssignmentListKeepsSixteen)
{
    // Writes seventeen indices in decimal, 6656 to 6672, that is 0x1A00 to 0x1A10. Sixteen fit, so
    // 0x1A10 is the one dropped; the report must name it, while the load itself still returns 0.
    QByteArray eni = "<EtherCATConfig><Config><Slave><Info><Name>Many</Name></Info><ProcessData><Sm3>";
    for (int i = 0; i < 17; ++i)
        eni += "<Pdo>" + QByteArray::number(0x1A00 + i) + "</Pdo>";
    eni += "</Sm3></ProcessData></Slave></Config></EtherCATConfig>";
    CEcatNetInfo net;
    EniReport report;
    ASSERT_EQ(net.LoadFromEniData(eni, &report), 0);
    EXPECT_EQ(net.GetSlvPtr(0)->m_ProcessData.GetSmPdoCnt(3), 16);
    EXPECT_TRUE(report.Text().contains("0x1A10")) << report.Text().toStdString();
}

TEST(EniReader, ValuesWithoutOwnerAreIgnored)
{
    auto p = Load("orphan_values.xml");
    ASSERT_EQ(p->nRet, 0);
    ASSERT_EQ(p->net.GetSlvCnt(), 1);
    const CEniSlave &slv = *p->net.GetSlvPtr(0);
    EXPECT_EQ(slv.m_strName, "First");
    // The next slave has no Info/Name, so its values go to this one.
    EXPECT_EQ(slv.m_u32VendorId, 42u);
    EXPECT_EQ(slv.m_ProcessData.GetSmPdoCnt(2), 0);
    ASSERT_EQ(PdoIndices(slv, 0), (std::vector<uint16_t>{0x1601}));
    const CEniPdoEntry &entry = *slv.m_ProcessData.GetPdoPtr(0, 0)->GetEntryPtr(0);
    EXPECT_EQ(entry.m_u16Index, 0x7000);
    EXPECT_TRUE(entry.m_strName.isEmpty());
    // The TxPdo itself is kept even though no entry could be attached to it.
    EXPECT_EQ(slv.m_ProcessData.GetPdoPtr(1, 0)->GetEntryCnt(), 0);
    // Ignored values do not fail the load, but their number has to reach the report.
    EXPECT_TRUE(p->report.Text().contains("5 value(s)")) << p->report.Text().toStdString();
}

TEST(EniReader, RealisticNetwork)
{
    auto p = Load("network.xml");
    ASSERT_EQ(p->nRet, 0);
    ASSERT_EQ(p->net.GetSlvCnt(), 6);
    const char *apszName[] = {"Drive 1", "Drive 2", "Bus coupler", "DI 8ch", "DO 8ch", "AI 2ch"};
    // Auto-increment addresses count down from 0 in 16 bits: the slave at position i has 0 - i, so
    // position 1 is 0xFFFF and position 5 is 0xFFFB.
    const uint16_t au16AutoInc[] = {0, 0xFFFF, 0xFFFE, 0xFFFD, 0xFFFC, 0xFFFB};
    for (int i = 0; i < 6; ++i) {
        EXPECT_EQ(p->net.GetSlvPtr(i)->m_strName, apszName[i]);
        EXPECT_EQ(p->net.GetSlvPtr(i)->m_u16AutoIncAddr, au16AutoInc[i]) << apszName[i];
    }
    const CEniSlave &drive = *p->net.GetSlvPtr(1);
    EXPECT_EQ(drive.m_u32VendorId, 0x78557u);
    EXPECT_EQ(drive.m_u32ProductCode, 0x15370u);
    EXPECT_EQ(drive.m_u32Revision, 0x10000u);
    EXPECT_EQ(drive.m_strMbxProtocol, "CoE");
    // Start and lengths are in bits. The lengths agree with the packed structs for Drive 2 in
    // header_network.h: 2+4+4+1+1 = 12 bytes or 96 bits out, and 2 bytes more, 14 bytes or 112
    // bits, in.
    EXPECT_EQ(drive.m_ProcessData.m_u8SendBitStart, 208);
    EXPECT_EQ(drive.m_ProcessData.m_u8SendBitLen, 96);
    EXPECT_EQ(drive.m_ProcessData.m_u8RecvBitLen, 112);
    EXPECT_EQ(SmList(drive, 2), (std::vector<uint16_t>{0x1600}));
    EXPECT_EQ(SmList(drive, 3), (std::vector<uint16_t>{0x1A00}));
    // 0x1601 is declared but not assigned to SM2 above, so the list of PDOs and the assignment
    // must not be taken as the same thing.
    EXPECT_EQ(PdoIndices(drive, 0), (std::vector<uint16_t>{0x1600, 0x1601}));
    EXPECT_EQ(drive.m_ProcessData.FindPdo(0, 0x1601)->m_u32Fixed, 1u);
    const CEniPdo &tx = *drive.m_ProcessData.FindPdo(1, 0x1A00);
    EXPECT_EQ(tx.m_u32Fixed, 0u);
    ASSERT_EQ(tx.GetEntryCnt(), 6);
    EXPECT_EQ(tx.GetEntryPtr(1)->m_strName, "Position actual value");
    EXPECT_EQ(tx.GetEntryPtr(1)->m_u32Signed, 1u);
    // Index 0 marks padding, which has to stay in the list to keep later offsets right. By the
    // struct in header_network.h the entries before it take 16+32+32+8 = 88 bits, so with 8 bits
    // of padding the last entry starts at bit 96.
    EXPECT_EQ(tx.GetEntryPtr(4)->m_u16Index, 0);
    EXPECT_EQ(tx.GetEntryPtr(5)->m_strComment, "last fault, 0 when none");

    // Counts cannot be negative, so a sum of 0 proves both directions empty. The coupler still
    // keeps its place in the model, and the slaves after it keep their positions.
    EXPECT_EQ(p->net.GetSlvPtr(2)->m_ProcessData.GetPdoCnt(0) + p->net.GetSlvPtr(2)->m_ProcessData.GetPdoCnt(1), 0);
    EXPECT_EQ(p->net.GetSlvPtr(3)->m_ProcessData.GetPdoCnt(1), 8);
    EXPECT_EQ(SmList(*p->net.GetSlvPtr(5), 3), (std::vector<uint16_t>{0x1A00, 0x1A02}));
}
