// The ENI writer: a configuration made from the ESI library, from an SII
// image and from what a slave reports, written and read back by the
// workbench's reader and the virtual network's reader; its init commands,
// its process image and the rules a user's PDO choice must keep.
#include "EniWriter.h"
#include "kyt/sim/EniNetwork.hpp"

#include <gtest/gtest.h>

#include <QXmlStreamReader>

#include <map>

namespace {

// A drive with the rules the tests need: 0x1600 and 0x1601 exclude each other, 0x1A00 is
// mandatory, and 0x1A01 is fixed and names no sync manager. The entry with index 0 is eight bits
// of padding. The "&amp;" in the name checks that text is unescaped on reading and escaped again
// on writing.
const char *kEsi = R"(<EtherCATInfo><Vendor><Id>#xABC</Id></Vendor><Descriptions><Devices>
<Device><Type ProductCode="#x2402" RevisionNo="3">SV</Type><Name>Servo &amp; drive</Name>
  <Mailbox><CoE PdoAssign="true" PdoConfig="true"/><FoE/></Mailbox>
  <Sm StartAddress="#x1000" ControlByte="#x26" DefaultSize="128" Enable="1">MBoxOut</Sm>
  <Sm StartAddress="#x1080" ControlByte="#x22" DefaultSize="128" Enable="1">MBoxIn</Sm>
  <Sm StartAddress="#x1100" ControlByte="#x64" Enable="1">Outputs</Sm>
  <Sm StartAddress="#x1400" ControlByte="#x20" Enable="1">Inputs</Sm>
  <RxPdo Sm="2"><Index>#x1600</Index><Name>CSP</Name><Exclude>#x1601</Exclude>
    <Entry><Index>#x6040</Index><SubIndex>0</SubIndex><BitLen>16</BitLen><Name>Controlword</Name><DataType>UINT</DataType></Entry>
    <Entry><Index>#x607A</Index><SubIndex>0</SubIndex><BitLen>32</BitLen><Name>Target position</Name><DataType>DINT</DataType></Entry></RxPdo>
  <RxPdo><Index>#x1601</Index><Name>CSV</Name><Exclude>#x1600</Exclude>
    <Entry><Index>#x6040</Index><SubIndex>0</SubIndex><BitLen>16</BitLen><Name>Controlword</Name><DataType>UINT</DataType></Entry>
    <Entry><Index>#x60FF</Index><SubIndex>0</SubIndex><BitLen>32</BitLen><Name>Target velocity</Name><DataType>DINT</DataType></Entry></RxPdo>
  <TxPdo Sm="3" Mandatory="1"><Index>#x1A00</Index><Name>Inputs</Name>
    <Entry><Index>#x6041</Index><SubIndex>0</SubIndex><BitLen>16</BitLen><Name>Statusword</Name><DataType>UINT</DataType></Entry>
    <Entry><Index>#x0</Index><BitLen>8</BitLen></Entry>
    <Entry><Index>#x6061</Index><SubIndex>0</SubIndex><BitLen>8</BitLen><Name>Mode display</Name><DataType>SINT</DataType></Entry></TxPdo>
  <TxPdo Fixed="1"><Index>#x1A01</Index><Name>Error</Name>
    <Entry><Index>#x603F</Index><SubIndex>0</SubIndex><BitLen>16</BitLen><Name>Error code</Name><DataType>UINT</DataType></Entry></TxPdo>
</Device></Devices></Descriptions></EtherCATInfo>)";

// What a scan reports of a slave: identity, and the PDOs it runs with.
std::unique_ptr<CEcatNetInfo> liveNetwork()
{
    // Each slave is filled through CurSlv right after its AddSlv, because that call gives the
    // slave added last. The first reference isn't used any more once the second slave is added.
    auto net = std::make_unique<CEcatNetInfo>();
    net->AddSlv();
    CEniSlave &drive = *net->CurSlv();
    drive.m_strName = QStringLiteral("SV-2");
    drive.m_u32VendorId = 0xABC;
    drive.m_u32ProductCode = 0x2402;
    drive.m_u32Revision = 4; // the library has revision 3 only
    // The drive gets no PDOs here. Whatever its configuration holds later must therefore have come
    // from the library's device.
    drive.m_u16MbxProtocols = kCoeProtocol;

    net->AddSlv();
    CEniSlave &io = *net->CurSlv();
    // The angle brackets would break the XML if the writer put the name in unescaped.
    io.m_strName = QStringLiteral("IO <8>");
    io.m_u32VendorId = 0x99;
    io.m_u32ProductCode = 0x10;
    io.m_u32Revision = 1;
    io.m_u16MbxProtocols = kCoeProtocol;
    // Assignment and description are added separately and count differently: sync manager 2 goes
    // with direction 0, and sync manager 3 with direction 1. An AddPdo alone would describe a PDO
    // without assigning it.
    io.m_ProcessData.AddSmPdo(2, 0x1600);
    io.m_ProcessData.AddPdo(0);
    CEniPdo &out = *io.m_ProcessData.CurPdo(0);
    out.m_u16Index = 0x1600;
    // Two single-bit outputs and six bits of padding fill one byte: 1 + 1 + 6 = 8. The tuple is
    // spelled out in the first element only, from which the list takes its type.
    for (const auto &[index, sub, bits] : {std::tuple{0x7000, 1, 1}, {0x7000, 2, 1}, {0x0000, 0, 6}}) {
        out.AddEntry();
        out.CurEntry()->m_u16Index = static_cast<uint16_t>(index);
        out.CurEntry()->m_u8SubIndex = static_cast<uint8_t>(sub);
        out.CurEntry()->SetBitLen(static_cast<uint8_t>(bits));
    }
    io.m_ProcessData.AddSmPdo(3, 0x1A00);
    io.m_ProcessData.AddPdo(1);
    CEniPdo &in = *io.m_ProcessData.CurPdo(1);
    in.m_u16Index = 0x1A00;
    in.AddEntry();
    in.CurEntry()->m_u16Index = 0x6000;
    in.CurEntry()->m_u8SubIndex = 1;
    in.CurEntry()->SetBitLen(16);
    return net;
}

// The text of every element of the given path, in document order.
std::vector<QString> texts(const QByteArray &xml, const QString &path)
{
    // The stack holds the names of the open elements, and joining it gives the current path. The
    // path must start at the root element and match in full, so "Slave/Mailbox" finds nothing.
    std::vector<QString> out;
    QXmlStreamReader r(xml);
    QStringList stack;
    while (!r.atEnd()) {
        r.readNext();
        if (r.isStartElement()) {
            stack << r.name().toString();
            // Reading the text also consumes the element's end tag. The loop never sees that tag,
            // so the name is popped here, or every later path would carry a stale element.
            if (stack.join('/') == path)
                out.push_back(r.readElementText(QXmlStreamReader::IncludeChildElements)), stack.removeLast();
        } else if (r.isEndElement()) {
            stack.removeLast();
        }
    }
    // A parse error also ends the loop, so without this check broken XML would look like a
    // document with fewer matches.
    EXPECT_FALSE(r.hasError()) << r.errorString().toStdString();
    return out;
}

// Prepares the two inputs of a configuration, the scanned network and the library's devices. The
// scanned entries point into the live network, so that network must stay alive, with its slaves in
// place, for as long as they are used.
class EniWriterTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        m_live = liveNetwork();
        std::string error;
        // A failed assertion in SetUp keeps the test body from running, so build can rely on there
        // being a first device.
        ASSERT_TRUE(kyt::esi::readEsiText(kEsi, "sv.xml", m_devices, error)) << error;
        // The second member is the slave's SII image. Neither slave has one here, and the SII test
        // passes its own.
        m_scanned = {{m_live->GetSlvPtr(0), std::nullopt}, {m_live->GetSlvPtr(1), std::nullopt}};
    }
    // The configuration with the library standing in for the test device.
    EniNetworkCfg build(QStringList &warnings)
    {
        // The drive takes its PDOs and rules from the library's device. The other slave is given
        // no device and falls back on what it reported. Both calls add their warnings to the same
        // list, the drive's first.
        EniNetworkCfg net;
        net.aSlave.push_back(BuildSlaveCfgFromDevice(0, m_scanned[0], m_devices[0], warnings));
        net.aSlave.push_back(BuildSlaveCfg(1, m_scanned[1], nullptr, warnings));
        return net;
    }

    std::unique_ptr<CEcatNetInfo> m_live;
    std::vector<kyt::esi::Device> m_devices;
    std::vector<ScannedSlave> m_scanned;
};

} // namespace

// Writes a configuration once and gives the same bytes to both readers. The configuration is the
// reference for both, so an error they shared would still show.
TEST_F(EniWriterTest, BothReadersReadBackSlavesAssignmentMappingAndFixedPdos)
{
    QStringList warnings;
    const EniNetworkCfg cfg = build(warnings);
    // One warning per slave: the drive reports revision 4 and the library has 3, and the second
    // slave has no library device at all. The checks below rely on this order.
    ASSERT_EQ(warnings.size(), 2) << warnings.join('\n').toStdString();
    EXPECT_TRUE(warnings[0].contains("using revision 0x00000003")) << warnings[0].toStdString();
    EXPECT_TRUE(warnings[1].contains("generic slave")) << warnings[1].toStdString();
    // The default choice takes one PDO per direction, though the drive offers two each. 0x1601 is
    // excluded by 0x1600, and 0x1A01 names no sync manager.
    EXPECT_EQ(cfg.aSlave[0].aAssign[0], std::vector<uint16_t>{0x1600});
    EXPECT_EQ(cfg.aSlave[0].aAssign[1], std::vector<uint16_t>{0x1A00});
    const QByteArray eni = WriteEni(cfg);

    CEcatNetInfo wb;
    EniReport report;
    ASSERT_EQ(wb.LoadFromEniData(eni, &report), 0) << report.Text().toStdString();
    std::string error;
    const auto sim = kyt::sim::networkFromEniText(eni.toStdString(), error);
    ASSERT_TRUE(sim) << error;
    ASSERT_EQ(wb.GetSlvCnt(), 2);
    ASSERT_EQ(sim->slaves.size(), 2u);

    for (int k = 0; k < 2; ++k) {
        SCOPED_TRACE(k);
        const EniSlaveCfg &c = cfg.aSlave[static_cast<std::size_t>(k)];
        const CEniSlave &w = *wb.GetSlvPtr(k);
        const auto &s = sim->slaves[static_cast<std::size_t>(k)];
        EXPECT_EQ(w.m_strName, c.strName);
        EXPECT_EQ(s.name, c.strName.toStdString());
        EXPECT_EQ(w.m_u32VendorId, c.u32VendorId);
        EXPECT_EQ(w.m_u32ProductCode, c.u32ProductCode);
        EXPECT_EQ(w.m_u32Revision, c.u32Revision);
        EXPECT_EQ(s.revision, c.u32Revision);
        // Auto-increment addresses count down from zero: the first slave has 0 and the second
        // 0xFFFF, which is -1 in sixteen bits.
        EXPECT_EQ(w.m_u16AutoIncAddr, static_cast<uint16_t>(-k));
        for (int dir = 0; dir < 2; ++dir) {
            const auto d = static_cast<std::size_t>(dir);
            const auto assigned = w.m_ProcessData.SmPdo(2 + dir);
            EXPECT_EQ(std::vector<uint16_t>(assigned.begin(), assigned.end()), c.aAssign[d]);
            EXPECT_EQ(dir == 0 ? s.rxAssignment : s.txAssignment, c.aAssign[d]);
            const auto &simPdos = dir == 0 ? s.rxPdos : s.txPdos;
            // The file carries all PDOs that a slave offers, not just the assigned ones, so the
            // counts are checked against the full list. For the drive that is two in each
            // direction.
            ASSERT_EQ(static_cast<std::size_t>(w.m_ProcessData.GetPdoCnt(dir)), c.aPdo[d].size());
            ASSERT_EQ(simPdos.size(), c.aPdo[d].size());
            for (std::size_t i = 0; i < c.aPdo[d].size(); ++i) {
                const EniPdoCfg &cp = c.aPdo[d][i];
                const CEniPdo &wp = *w.m_ProcessData.GetPdoPtr(dir, static_cast<int>(i));
                EXPECT_EQ(wp.m_u16Index, cp.u16Index);
                EXPECT_EQ(simPdos[i].index, cp.u16Index);
                EXPECT_EQ(wp.m_u32Fixed != 0, cp.bFixed);
                EXPECT_EQ(simPdos[i].fixed, cp.bFixed);
                ASSERT_EQ(static_cast<std::size_t>(wp.GetEntryCnt()), cp.aEntry.size());
                for (std::size_t e = 0; e < cp.aEntry.size(); ++e) {
                    const CEniPdoEntry &we = *wp.GetEntryPtr(static_cast<int>(e));
                    EXPECT_EQ(we.m_u16Index, cp.aEntry[e].u16Index);
                    EXPECT_EQ(we.m_u8SubIndex, cp.aEntry[e].u8SubIndex);
                    EXPECT_EQ(we.GetBitLen(), cp.aEntry[e].u8BitLen);
                    EXPECT_EQ(simPdos[i].entries[e].bitLength, cp.aEntry[e].u8BitLen);
                    // Padding has index 0 and stands for no object, so its name and type aren't
                    // compared. Its length is, because it shifts the entries that follow.
                    if (cp.aEntry[e].u16Index != 0) {
                        EXPECT_EQ(we.m_strName, cp.aEntry[e].strName);
                        EXPECT_EQ(we.m_strDataType, cp.aEntry[e].strDataType);
                    }
                }
            }
        }
    }
    // The generic slave keeps the mapping it reported, so it is fixed.
    EXPECT_TRUE(cfg.aSlave[1].aPdo[0][0].bFixed);
    // The scan gave neither name nor type. The name is made from index and subindex, and the type
    // from the length of one bit.
    EXPECT_EQ(cfg.aSlave[1].aPdo[0][0].aEntry[0].strName, "0x7000:01");
    EXPECT_EQ(cfg.aSlave[1].aPdo[0][0].aEntry[0].strDataType, "BOOL");
}

// Checks the exact order of the CoE writes and then the layout of the process image that belongs
// to the same choice. The assignment is changed after build, so the writer must work from the
// lists as they stand when it is called.
TEST_F(EniWriterTest, InitCommandsSetAssignmentAndMappingInPreopToSafeop)
{
    QStringList warnings;
    EniNetworkCfg cfg = build(warnings);
    // The user's choice: velocity outputs, and the fixed error PDO as well.
    cfg.aSlave[0].aAssign[0] = {0x1601};
    cfg.aSlave[0].aAssign[1] = {0x1A00, 0x1A01};
    // An empty text means that the choice keeps the device's rules.
    ASSERT_EQ(cfg.aSlave[0].CheckAssignment(), "");
    const QByteArray eni = WriteEni(cfg);

    const QString cmd = QStringLiteral("EtherCATConfig/Config/Slave/Mailbox/CoE/InitCmds/InitCmd/");
    const auto index = texts(eni, cmd + "Index");
    const auto sub = texts(eni, cmd + "SubIndex");
    const auto data = texts(eni, cmd + "Data");
    const auto transition = texts(eni, cmd + "Transition");
    std::vector<std::string> seq;
    // The four lists are separate passes over the document and belong together only by position.
    // That holds while every command has each of the elements. The index is decimal in the file
    // and becomes hex here, so 7186 turns into "1c12".
    for (std::size_t i = 0; i < index.size(); ++i)
        seq.push_back(QStringLiteral("%1:%2=%3")
                          .arg(index[i].toUInt(), 4, 16, QLatin1Char('0'))
                          .arg(sub[i])
                          .arg(data[i])
                          .toStdString());
    // Only the drive has init commands (the generic slave keeps what it has);
    // the fixed PDO 0x1A01 is assigned, never remapped.
    const std::vector<std::string> expected = {
        "1c12:0=00",       "1601:0=00", "1601:1=10004060", "1601:2=2000ff60", "1601:0=02", "1c12:1=0116",
        "1c12:0=01",       "1c13:0=00", "1a00:0=00",       "1a00:1=10004160", "1a00:2=08000000",
        "1a00:3=08006160", "1a00:0=03", "1c13:1=001a",     "1c13:2=011a",     "1c13:0=02"};
    // Each count is set to 0 before its list changes and to the real length last. A PDO is
    // remapped while its assignment is empty, then assigned. Data is little-endian: 0x60FF:00 with
    // 32 bits is 0x60FF0020 and is written as "2000ff60", and PDO 0x1601 as "0116".
    EXPECT_EQ(seq, expected);
    // The assignment can be changed in PREOP only, so no command may carry another transition.
    for (const QString &t : transition)
        EXPECT_EQ(t, "PS");

    // The process image: one variable per entry (padding has none) at its bit offset.
    const QString var = QStringLiteral("EtherCATConfig/ProcessImage/Inputs/Variable/");
    const auto names = texts(eni, var + "Name");
    const auto offs = texts(eni, var + "BitOffs");
    // The three input PDOs have five entries, and one of them is padding, which leaves four
    // variables.
    ASSERT_EQ(names.size(), 4u);
    EXPECT_EQ(names[0], "Servo & drive.Inputs.Statusword");
    EXPECT_EQ(names[2], "Servo & drive.Error.Error code");
    EXPECT_EQ(names[3], "IO <8>.0x1A00.0x6000:01");
    // Statusword takes bits 0 to 15 and the padding 16 to 23, so the mode display starts at 24.
    // The error code follows at 32 and the second slave's input at 48, after the drive's 48 bits.
    EXPECT_EQ(offs, (std::vector<QString>{"0", "24", "32", "48"}));
    // Inputs are 48 bits from the drive and 16 from the second slave, which makes 64 bits or 8
    // bytes. Outputs are 48 and 8, which makes 56 bits or 7 bytes.
    EXPECT_EQ(texts(eni, "EtherCATConfig/ProcessImage/Inputs/ByteSize"), std::vector<QString>{"8"});
    EXPECT_EQ(texts(eni, "EtherCATConfig/ProcessImage/Outputs/ByteSize"), std::vector<QString>{"7"});
    // The start bits are those of the outputs: the second slave begins where the drive's 16 + 32
    // bits end.
    EXPECT_EQ(texts(eni, "EtherCATConfig/Config/Slave/ProcessData/Send/BitStart"),
              (std::vector<QString>{"0", "48"}));
}

// Feeds assignments straight into the slave, without SetAssigned, because that method would drop
// or refuse such choices before they could be checked.
TEST_F(EniWriterTest, ChoicesThatBreakTheDeviceRulesAreNamed)
{
    QStringList warnings;
    EniNetworkCfg cfg = build(warnings);
    EniSlaveCfg &s = cfg.aSlave[0];
    // Each case breaks a single rule, so the expected text doesn't depend on which rule is checked
    // first. The last one breaks none: no RxPDO of this drive is mandatory, so the outputs may be
    // empty.
    const struct {
        std::vector<uint16_t> rx, tx;
        const char *why;
    } cases[] = {
        {{0x1600, 0x1601}, {0x1A00}, "outputs: PDO 0x1600 excludes PDO 0x1601"},
        {{0x1600}, {0x1A01}, "inputs: PDO 0x1A00 is mandatory"},
        {{0x1600, 0x1600}, {0x1A00}, "outputs: PDO 0x1600 assigned twice"},
        {{0x1700}, {0x1A00}, "outputs: PDO 0x1700 is not one of the device's"},
        {{}, {0x1A00}, ""},
    };
    for (const auto &c : cases) {
        // Both directions are replaced every time, so nothing is left over from the case before.
        s.aAssign = {c.rx, c.tx};
        EXPECT_EQ(s.CheckAssignment().toStdString(), c.why);
    }
}

// Builds the same slave twice from one SII image, first with CoE and then without. Only the
// protocol bits differ, which shows that they decide whether the running assignment or the SII's
// own is used.
TEST_F(EniWriterTest, GenericSlaveFromItsSiiImage)
{
    sii::Info info;
    // String numbers start at 1: the PDO's name number 1 gives "Outputs", and the 2 in its entry
    // gives "Out 1".
    info.strings = {"Outputs", "Out 1"};
    sii::Pdo pdo;
    pdo.u16Index = 0x1600;
    pdo.u8SyncManager = 2;
    pdo.u8NameIdx = 1;
    pdo.u16Flags = 0x0010;
    pdo.entries.push_back({0x7000, 1, 2, 0x01, 1, 0});
    info.rxPdos.push_back(pdo);
    // The list holds a copy, so the same object can be changed for the second PDO, which keeps the
    // name and entry of the first.
    pdo.u16Index = 0x1601;
    pdo.u8SyncManager = 0xFF; // offered, not assigned
    info.rxPdos.push_back(pdo);
    info.syncManagers.push_back({0x0F00, 1, 0x44, 0, 1, 3});

    // A CoE slave runs the assignment and mapping in its dictionary, which
    // its SII's PDO list need not match: the file keeps the process image.
    CEniSlave &live = *m_live->GetSlvPtr(1);
    // The first half depends on this bit. If the shared network lost it, both halves would test
    // the same path.
    ASSERT_TRUE(live.m_u16MbxProtocols & kCoeProtocol);
    QStringList coeWarnings;
    const EniSlaveCfg coe = BuildSlaveCfg(3, {&live, info}, nullptr, coeWarnings);
    for (int dir = 0; dir < 2; ++dir) {
        const auto running = live.m_ProcessData.SmPdo(2 + dir);
        EXPECT_EQ(coe.aAssign[static_cast<std::size_t>(dir)], std::vector<uint16_t>(running.begin(), running.end()));
    }
    // The running slave described one output PDO only, so the second can only have come from the
    // SII.
    EXPECT_EQ(coe.aPdo[0].size(), 2u) << "the SII's PDOs stay to choose from";

    // The reference leads into the fixture's network, so the change reaches the next build through
    // the same pointer. It has to come after the CoE part.
    live.m_u16MbxProtocols = 0;
    QStringList warnings;
    const EniSlaveCfg s = BuildSlaveCfg(3, {&live, info}, nullptr, warnings);
    ASSERT_EQ(warnings.size(), 1);
    // The number is the position passed to the builder, not the slave's place in the network,
    // which is 1.
    EXPECT_TRUE(warnings[0].startsWith("slave 3 (IO <8>")) << warnings[0].toStdString();
    EXPECT_TRUE(warnings[0].contains("SII")) << warnings[0].toStdString();
    ASSERT_EQ(s.aPdo[0].size(), 2u);
    EXPECT_EQ(s.aAssign[0], std::vector<uint16_t>{0x1600});
    // The SII lists no TxPDO. The inputs the slave reported, 0x1A00, must not slip in now that the
    // SII decides.
    EXPECT_TRUE(s.aAssign[1].empty());
    EXPECT_EQ(s.aPdo[0][0].strName, "Outputs");
    EXPECT_TRUE(s.aPdo[0][0].bFixed);
    EXPECT_EQ(s.aPdo[0][0].aEntry[0].strName, "Out 1");
    EXPECT_EQ(s.aPdo[0][0].aEntry[0].strDataType, "BOOL");
    // The sync manager's address and control byte are taken from the image as they are, at the
    // same position in the list.
    EXPECT_EQ(s.aSm[0].u16Start, 0x0F00);
    EXPECT_EQ(s.aSm[0].u8Control, 0x44);
}

// Runs a series of choices on one slave, where each step starts from the result of the last.
// Moving a step changes what the later ones expect.
TEST_F(EniWriterTest, ChoosingAPdoDropsWhatItExcludesAndKeepsMandatoryOnes)
{
    QStringList warnings;
    EniNetworkCfg cfg = build(warnings);
    EniSlaveCfg &s = cfg.aSlave[0];
    QString why;
    EXPECT_TRUE(s.SetAssigned(0, 0x1601, true, &why));
    // Choosing a PDO wins over an earlier choice that it conflicts with. The call succeeds and
    // removes 0x1600, it doesn't refuse.
    EXPECT_EQ(s.aAssign[0], std::vector<uint16_t>{0x1601}); // 0x1600 excluded it
    EXPECT_TRUE(s.SetAssigned(1, 0x1A01, true));
    EXPECT_EQ(s.aAssign[1], (std::vector<uint16_t>{0x1A00, 0x1A01}));
    // A refused change leaves the assignment alone, so both inputs are still assigned when the
    // next step removes 0x1A01.
    EXPECT_FALSE(s.SetAssigned(1, 0x1A00, false, &why));
    EXPECT_EQ(why, "PDO 0x1A00 is mandatory");
    EXPECT_TRUE(s.SetAssigned(1, 0x1A01, false));
    EXPECT_EQ(s.aAssign[1], std::vector<uint16_t>{0x1A00});
    EXPECT_FALSE(s.SetAssigned(0, 0x1700, true, &why));
    // The text has no "outputs:" in front, unlike that of CheckAssignment, because the caller has
    // named the direction itself.
    EXPECT_EQ(why, "PDO 0x1700 is not one of the device's");
    // After all the accepted and refused steps the result must still keep every rule.
    EXPECT_EQ(s.CheckAssignment(), "");
}
