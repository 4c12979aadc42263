// Writing a network configuration as an ENI file, laid out as configuration
// tools write them: numbers as the readers of such files expect them
// (identities decimal, PDO and object indices "#x"), the PDO assignment both
// in ProcessData and as CoE init commands, so that a master that reads only
// one of the two gets the same process data.
#include "EniWriter.h"

#include <QXmlStreamWriter>

#include <algorithm>

namespace {

// Pads to at least four digits and never cuts longer values: 0x1A gives "001A", 0x12345 gives
// "12345". The prefix is left to the callers because toUpper() would also turn the x of "#x" or
// "0x" into a capital.
QString hexDigits(uint32_t v)
{
    return QStringLiteral("%1").arg(v, 4, 16, QLatin1Char('0')).toUpper();
}

QString hex(uint32_t v)
{
    return QStringLiteral("#x") + hexDigits(v);
}

// Takes int64_t so that one function covers the full uint32_t range as well as the negative
// auto-increment addresses.
QString dec(int64_t v)
{
    return QString::number(v);
}

// Two digits per byte in the order the bytes are sent, without separators: {0x00, 0x1A} gives
// "001a".
QString hexBytes(const std::vector<uint8_t> &bytes)
{
    QString s;
    for (const uint8_t b : bytes)
        s += QStringLiteral("%1").arg(b, 2, 16, QLatin1Char('0'));
    return s;
}

// The low n bytes of v, lowest first, as CoE transfers numbers: le(0x1A00, 2) gives {0x00, 0x1A}.
// n must not exceed 4, since a shift by 32 bits or more is undefined for a uint32_t.
std::vector<uint8_t> le(uint32_t v, int n)
{
    std::vector<uint8_t> bytes;
    for (int i = 0; i < n; ++i)
        bytes.push_back(static_cast<uint8_t>(v >> (8 * i)));
    return bytes;
}

// One SDO download in PREOP->SAFEOP.
void initCmd(QXmlStreamWriter &w, const QString &comment, uint16_t index, uint8_t sub, const std::vector<uint8_t> &data)
{
    w.writeStartElement(QStringLiteral("InitCmd"));
    w.writeAttribute(QStringLiteral("Fixed"), QStringLiteral("true"));
    // PS stands for the step from PREOP to SAFEOP, where the mailbox already works but process
    // data does not run yet.
    w.writeTextElement(QStringLiteral("Transition"), QStringLiteral("PS"));
    w.writeTextElement(QStringLiteral("Comment"), comment);
    w.writeTextElement(QStringLiteral("Timeout"), QStringLiteral("0"));
    // Command specifier 1 is the SDO download request, a write from the master to the slave.
    w.writeTextElement(QStringLiteral("Ccs"), QStringLiteral("1"));
    w.writeTextElement(QStringLiteral("Index"), dec(index));
    w.writeTextElement(QStringLiteral("SubIndex"), dec(sub));
    w.writeTextElement(QStringLiteral("Data"), hexBytes(data));
    w.writeEndElement();
}

// The order of the commands matters: a CoE slave accepts a new PDO list or mapping only while the
// count in sub-index 0 is zero. So each direction clears the assignment, rebuilds the mapping of
// its PDOs, then fills in the assignment and writes its count last. The caller writes these only
// for slaves that support CoE.
void writeInitCmds(QXmlStreamWriter &w, const EniSlaveCfg &s)
{
    for (int dir = 0; dir < 2; ++dir) {
        // 0x1C12 is the assignment object of sync manager 2 (outputs), 0x1C13 that of sync manager
        // 3 (inputs).
        const uint16_t sma = dir == 0 ? 0x1C12 : 0x1C13;
        const QString smaText = QStringLiteral("0x") + hexDigits(sma);
        // Emptying the assignment first also releases the PDOs, so that their mappings can be
        // rewritten below.
        if (s.bPdoAssign)
            initCmd(w, QStringLiteral("clear sm pdos (%1)").arg(smaText), sma, 0, {0});
        // Goes through the assigned PDOs only; the mapping of a PDO that is offered but not
        // assigned is left as the device has it.
        if (s.bPdoConfig)
            for (const uint16_t u16Pdo : s.aAssign[dir]) {
                const EniPdoCfg *pdo = s.FindPdo(dir, u16Pdo);
                // A fixed PDO, or one without a description, gets no mapping commands, but its
                // index still goes into the assignment below.
                if (!pdo || pdo->bFixed)
                    continue;
                const QString pdoText = QStringLiteral("0x") + hexDigits(u16Pdo);
                // The mapping object follows the same pattern as the assignment: count to zero,
                // entries, then the real count.
                initCmd(w, QStringLiteral("clear pdo %1 entries").arg(pdoText), u16Pdo, 0, {0});
                for (std::size_t e = 0; e < pdo->aEntry.size(); ++e) {
                    const EniEntryCfg &entry = pdo->aEntry[e];
                    // A mapping entry packs the object index into the upper 16 bits, the sub-index
                    // into the next 8 and the bit length into the lowest 8. Object 0x6000:01 with
                    // 16 bits gives 0x60000110, sent as 10 01 00 60. A padding entry has index 0,
                    // so 8 bits of padding with sub-index 0 give 0x00000008.
                    const uint32_t value = (static_cast<uint32_t>(entry.u16Index) << 16) |
                                           (static_cast<uint32_t>(entry.u8SubIndex) << 8) | entry.u8BitLen;
                    // Entries start at sub-index 1 because sub-index 0 holds their count.
                    initCmd(w, QStringLiteral("download pdo %1 entry").arg(pdoText), u16Pdo,
                            static_cast<uint8_t>(e + 1), le(value, 4));
                }
                // Written after the entries, since this count is what puts the new mapping into
                // force.
                initCmd(w, QStringLiteral("download pdo %1 entry count").arg(pdoText), u16Pdo, 0,
                        {static_cast<uint8_t>(pdo->aEntry.size())});
            }
        // The two flags are independent: a slave can have its mapping written while its assignment
        // stays untouched.
        if (!s.bPdoAssign)
            continue;
        for (std::size_t k = 0; k < s.aAssign[dir].size(); ++k)
            initCmd(w, QStringLiteral("download pdo %1 index").arg(smaText), sma, static_cast<uint8_t>(k + 1),
                    le(s.aAssign[dir][k], 2));
        // With no PDO assigned the loop above writes nothing and this count is 0, which leaves the
        // sync manager without process data.
        initCmd(w, QStringLiteral("download pdo %1 count").arg(smaText), sma, 0,
                {static_cast<uint8_t>(s.aAssign[dir].size())});
    }
}

// The element names take the slave's point of view: direction 0, the master's outputs, is what the
// slave receives and so becomes RxPdo.
void writePdo(QXmlStreamWriter &w, const EniPdoCfg &pdo, int nDir, bool bAssigned)
{
    w.writeStartElement(nDir == 0 ? QStringLiteral("RxPdo") : QStringLiteral("TxPdo"));
    w.writeAttribute(QStringLiteral("Fixed"), pdo.bFixed ? QStringLiteral("true") : QStringLiteral("false"));
    if (pdo.bMandatory)
        w.writeAttribute(QStringLiteral("Mandatory"), QStringLiteral("true"));
    // Only assigned PDOs carry Sm, which tells them apart from those merely offered. Direction 0
    // gives "2", direction 1 gives "3".
    if (bAssigned)
        w.writeAttribute(QStringLiteral("Sm"), dec(2 + nDir));
    w.writeTextElement(QStringLiteral("Index"), hex(pdo.u16Index));
    w.writeTextElement(QStringLiteral("Name"), pdo.strName);
    for (const uint16_t x : pdo.au16Exclude)
        w.writeTextElement(QStringLiteral("Exclude"), hex(x));
    for (const EniEntryCfg &e : pdo.aEntry) {
        w.writeStartElement(QStringLiteral("Entry"));
        w.writeTextElement(QStringLiteral("Index"), hex(e.u16Index));
        w.writeTextElement(QStringLiteral("SubIndex"), dec(e.u8SubIndex));
        w.writeTextElement(QStringLiteral("BitLen"), dec(e.u8BitLen));
        // Index 0 marks padding, which has a length but no object behind it, so neither name nor
        // data type is written.
        if (e.u16Index != 0) {
            w.writeTextElement(QStringLiteral("Name"), e.strName);
            w.writeTextElement(QStringLiteral("DataType"), e.strDataType);
        }
        w.writeEndElement();
    }
    w.writeEndElement();
}

// One mapped entry as it appears in the process image. The offset counts bits from the start of
// the image of its direction, not from the start of the slave.
struct Variable {
    QString strName, strDataType;
    uint32_t u32Bits = 0, u32Offset = 0;
};

// offset holds, per direction, the bits taken by the slaves before this one. It is only read here;
// WriteEni advances it afterwards.
void writeProcessData(QXmlStreamWriter &w, const EniSlaveCfg &s, const std::array<uint32_t, 2> &offset)
{
    w.writeStartElement(QStringLiteral("ProcessData"));
    for (int dir = 0; dir < 2; ++dir) {
        const uint32_t bits = s.BitLen(dir);
        // A direction without assigned bits gets no Send or Recv, though its sync manager can
        // still be written below.
        if (bits == 0)
            continue;
        // Here the names take the master's point of view: outputs are sent, inputs received.
        w.writeStartElement(dir == 0 ? QStringLiteral("Send") : QStringLiteral("Recv"));
        w.writeTextElement(QStringLiteral("BitStart"), dec(offset[static_cast<std::size_t>(dir)]));
        w.writeTextElement(QStringLiteral("BitLength"), dec(bits));
        w.writeEndElement();
    }
    for (int dir = 0; dir < 2; ++dir) {
        // Asks for PDOs offered, not assigned. A device whose PDOs are all switched off still gets
        // its sync manager, with size 0 and Enable false.
        if (s.aPdo[static_cast<std::size_t>(dir)].empty())
            continue;
        const EniSmCfg &sm = s.aSm[static_cast<std::size_t>(dir)];
        w.writeStartElement(dir == 0 ? QStringLiteral("Sm2") : QStringLiteral("Sm3"));
        w.writeTextElement(QStringLiteral("Type"), dir == 0 ? QStringLiteral("Outputs") : QStringLiteral("Inputs"));
        // Bits are rounded up to whole bytes: 12 bits give (12 + 7) / 8 = 2.
        w.writeTextElement(QStringLiteral("DefaultSize"), dec((s.BitLen(dir) + 7) / 8));
        w.writeTextElement(QStringLiteral("StartAddress"), dec(sm.u16Start));
        w.writeTextElement(QStringLiteral("ControlByte"), dec(sm.u8Control));
        w.writeTextElement(QStringLiteral("Enable"), s.BitLen(dir) > 0 ? QStringLiteral("true") : QStringLiteral("false"));
        for (const uint16_t u16Pdo : s.aAssign[static_cast<std::size_t>(dir)])
            w.writeTextElement(QStringLiteral("Pdo"), dec(u16Pdo));
        w.writeEndElement();
    }
    // Writes every PDO of the device, assigned or not, so that a reader of the file can still see
    // the alternatives and their exclusions.
    for (int dir = 0; dir < 2; ++dir) {
        const auto &assign = s.aAssign[static_cast<std::size_t>(dir)];
        for (const EniPdoCfg &pdo : s.aPdo[static_cast<std::size_t>(dir)])
            writePdo(w, pdo, dir, std::find(assign.begin(), assign.end(), pdo.u16Index) != assign.end());
    }
    w.writeEndElement();
}

// A mailbox needs both directions. If either sync manager is missing, the whole element is left
// out, and the CoE init commands with it.
void writeMailbox(QXmlStreamWriter &w, const EniSlaveCfg &s)
{
    if (!s.mbxOut || !s.mbxIn)
        return;
    w.writeStartElement(QStringLiteral("Mailbox"));
    w.writeAttribute(QStringLiteral("DataLinkLayer"), QStringLiteral("true"));
    w.writeStartElement(QStringLiteral("Send"));
    w.writeTextElement(QStringLiteral("Start"), dec(s.mbxOut->u16Start));
    w.writeTextElement(QStringLiteral("Length"), dec(s.mbxOut->u16Length));
    w.writeEndElement();
    w.writeStartElement(QStringLiteral("Recv"));
    w.writeTextElement(QStringLiteral("Start"), dec(s.mbxIn->u16Start));
    w.writeTextElement(QStringLiteral("Length"), dec(s.mbxIn->u16Length));
    w.writeTextElement(QStringLiteral("PollTime"), QStringLiteral("10"));
    w.writeEndElement();
    // The table order is the order in which the Protocol elements are written, whatever the order
    // of the bits.
    static const std::pair<uint16_t, const char *> kProtocols[] = {
        {kyt::esi::kMbxAoE, "AoE"}, {kyt::esi::kMbxEoE, "EoE"}, {kyt::esi::kMbxCoE, "CoE"},
        {kyt::esi::kMbxFoE, "FoE"}, {kyt::esi::kMbxSoE, "SoE"}, {kyt::esi::kMbxVoE, "VoE"}};
    for (const auto &[bit, name] : kProtocols)
        if (s.u16MbxProtocols & bit)
            w.writeTextElement(QStringLiteral("Protocol"), QLatin1String(name));
    // The init commands are SDO downloads and need CoE. For a slave without it, the assignment
    // stands in ProcessData alone.
    if (s.u16MbxProtocols & kyt::esi::kMbxCoE) {
        w.writeStartElement(QStringLiteral("CoE"));
        w.writeStartElement(QStringLiteral("InitCmds"));
        writeInitCmds(w, s);
        w.writeEndElement();
        w.writeEndElement();
    }
    w.writeEndElement();
}

// bits is the running total of the direction, padding included, so ByteSize can be larger than the
// sum of the variables listed.
void writeImage(QXmlStreamWriter &w, const QString &what, uint32_t bits, const std::vector<Variable> &vars)
{
    w.writeStartElement(what);
    w.writeTextElement(QStringLiteral("ByteSize"), dec((bits + 7) / 8));
    for (const Variable &v : vars) {
        w.writeStartElement(QStringLiteral("Variable"));
        w.writeTextElement(QStringLiteral("Name"), v.strName);
        w.writeTextElement(QStringLiteral("DataType"), v.strDataType);
        w.writeTextElement(QStringLiteral("BitSize"), dec(v.u32Bits));
        w.writeTextElement(QStringLiteral("BitOffs"), dec(v.u32Offset));
        w.writeEndElement();
    }
    w.writeEndElement();
}

} // namespace

// Padding entries count too, because they take up room in the telegram.
uint32_t EniPdoCfg::BitLen() const
{
    uint32_t bits = 0;
    for (const EniEntryCfg &e : aEntry)
        bits += e.u8BitLen;
    return bits;
}

// nDir must be 0 (outputs) or 1 (inputs), as it indexes the array directly. The pointer leads into
// aPdo and holds only until that vector changes; nullptr when the direction has no such PDO.
const EniPdoCfg *EniSlaveCfg::FindPdo(int nDir, uint16_t u16Index) const
{
    for (const EniPdoCfg &p : aPdo[static_cast<std::size_t>(nDir)])
        if (p.u16Index == u16Index)
            return &p;
    return nullptr;
}

// An assigned index without a description adds nothing. WriteEni skips such a PDO in the same way,
// so BitLength and the offsets of the following slaves agree.
uint32_t EniSlaveCfg::BitLen(int nDir) const
{
    uint32_t bits = 0;
    for (const uint16_t u16Pdo : aAssign[static_cast<std::size_t>(nDir)])
        if (const EniPdoCfg *p = FindPdo(nDir, u16Pdo))
            bits += p->BitLen();
    return bits;
}

// Reports only the first broken rule, outputs before inputs, and within a direction the number of
// PDOs, then duplicates, then the device's own rules.
QString EniSlaveCfg::CheckAssignment() const
{
    for (int dir = 0; dir < 2; ++dir) {
        const auto &assign = aAssign[static_cast<std::size_t>(dir)];
        const QString sm = dir == 0 ? QStringLiteral("outputs") : QStringLiteral("inputs");
        if (assign.size() > kEniSmPdoMax)
            return QStringLiteral("%1: more than %2 PDOs assigned").arg(sm).arg(kEniSmPdoMax);
        // Searches only the elements before i, so a hit is an earlier copy. For {0x1A00, 0x1A01,
        // 0x1A00} the search at i = 2 stops at element 0 instead of the end of its range, and
        // 0x1A00 is reported.
        for (std::size_t i = 0; i < assign.size(); ++i)
            if (std::find(assign.begin(), assign.begin() + static_cast<std::ptrdiff_t>(i), assign[i]) !=
                assign.begin() + static_cast<std::ptrdiff_t>(i))
                return QStringLiteral("%1: PDO 0x%2 assigned twice").arg(sm, hexDigits(assign[i]));
        // Copies just the fields that kyt::esi::checkAssignment reads, so that the rules on
        // mandatory and excluded PDOs stay in one place.
        std::vector<kyt::esi::Pdo> rules;
        for (const EniPdoCfg &p : aPdo[static_cast<std::size_t>(dir)]) {
            kyt::esi::Pdo r;
            r.index = p.u16Index;
            r.mandatory = p.bMandatory;
            r.excludes = p.au16Exclude;
            rules.push_back(r);
        }
        const std::string why = kyt::esi::checkAssignment(rules, assign);
        if (!why.empty())
            return sm + QStringLiteral(": ") + QString::fromStdString(why);
    }
    return {};
}

// Builds the new list aside and stores it only once every check has passed, so a refused choice
// leaves the assignment as it was.
bool EniSlaveCfg::SetAssigned(int nDir, uint16_t u16Pdo, bool bOn, QString *pstrWhy)
{
    const auto d = static_cast<std::size_t>(nDir);
    const EniPdoCfg *pdo = FindPdo(nDir, u16Pdo);
    const auto refuse = [pstrWhy](const QString &why) {
        if (pstrWhy)
            *pstrWhy = why;
        return false;
    };
    if (!pdo)
        return refuse(QStringLiteral("PDO 0x%1 is not one of the device's").arg(hexDigits(u16Pdo)));
    std::vector<uint16_t> &assign = aAssign[d];
    const bool bWas = std::find(assign.begin(), assign.end(), u16Pdo) != assign.end();
    if (!bOn) {
        // Refused whether or not the PDO is assigned at the moment.
        if (pdo->bMandatory)
            return refuse(QStringLiteral("PDO 0x%1 is mandatory").arg(hexDigits(u16Pdo)));
        // Erasing an index that is not in the list does nothing, so switching a PDO off twice
        // succeeds both times.
        std::erase(assign, u16Pdo);
        return true;
    }
    // Returns before exclusions are looked at: choosing a PDO that is already assigned does not
    // drop others that clash with it.
    if (bWas)
        return true;
    std::vector<uint16_t> next;
    // Walking the device's PDOs instead of the current assignment is what keeps the device's
    // order. With 0x1A00, 0x1A01, 0x1A02 offered and {0x1A02} assigned, choosing 0x1A00 gives
    // {0x1A00, 0x1A02}. An assigned index the device does not offer falls out on the way.
    for (const EniPdoCfg &p : aPdo[d]) {
        const bool bChosen = p.u16Index == u16Pdo || std::find(assign.begin(), assign.end(), p.u16Index) != assign.end();
        if (!bChosen)
            continue;
        // An exclusion counts whichever of the two PDOs lists it, since a description may name it
        // on one side only. The chosen PDO is never compared with itself.
        const bool bClash =
            p.u16Index != u16Pdo &&
            (std::find(pdo->au16Exclude.begin(), pdo->au16Exclude.end(), p.u16Index) != pdo->au16Exclude.end() ||
             std::find(p.au16Exclude.begin(), p.au16Exclude.end(), u16Pdo) != p.au16Exclude.end());
        if (bClash && p.bMandatory)
            return refuse(QStringLiteral("PDO 0x%1 excludes the mandatory PDO 0x%2")
                              .arg(hexDigits(u16Pdo), hexDigits(p.u16Index)));
        if (!bClash)
            next.push_back(p.u16Index);
    }
    // Checked after the clashing PDOs are gone, so a swap still works at the limit: with 16
    // assigned, a new PDO that excludes one of them leaves 16.
    if (next.size() > kEniSmPdoMax)
        return refuse(QStringLiteral("at most %1 PDOs per sync manager").arg(kEniSmPdoMax));
    assign = std::move(next);
    return true;
}

// Writes the slaves first and gathers the process image variables on the way, because the image
// sizes are known only after the last slave.
QByteArray WriteEni(const EniNetworkCfg &net)
{
    QByteArray out;
    QXmlStreamWriter w(&out);
    w.setAutoFormatting(true);
    w.setAutoFormattingIndent(1);
    w.writeStartDocument();
    w.writeStartElement(QStringLiteral("EtherCATConfig"));
    // Declared before the attribute that uses it; otherwise the XML writer would make up a prefix
    // of its own instead of xsi.
    w.writeNamespace(QStringLiteral("http://www.w3.org/2001/XMLSchema-instance"), QStringLiteral("xsi"));
    w.writeAttribute(QStringLiteral("http://www.w3.org/2001/XMLSchema-instance"),
                     QStringLiteral("noNamespaceSchemaLocation"), QStringLiteral("EtherCATConfig.xsd"));
    w.writeAttribute(QStringLiteral("Version"), QStringLiteral("1.3"));
    w.writeStartElement(QStringLiteral("Config"));

    w.writeStartElement(QStringLiteral("Master"));
    w.writeStartElement(QStringLiteral("Info"));
    w.writeTextElement(QStringLiteral("Name"), net.strMasterName);
    w.writeTextElement(QStringLiteral("Destination"), QStringLiteral("FFFFFFFFFFFF"));
    w.writeTextElement(QStringLiteral("Source"), QStringLiteral("000000000000"));
    // The EtherCAT EtherType 0x88A4 with its two bytes swapped.
    w.writeTextElement(QStringLiteral("EtherType"), QStringLiteral("A488"));
    w.writeEndElement();
    w.writeEndElement();

    // Bits used so far, index 0 for outputs and 1 for inputs. Nothing is rounded between slaves:
    // after a first slave with 12 output bits the next one starts at bit 12.
    std::array<uint32_t, 2> offset{};
    std::array<std::vector<Variable>, 2> vars;
    for (std::size_t i = 0; i < net.aSlave.size(); ++i) {
        const EniSlaveCfg &s = net.aSlave[i];
        w.writeStartElement(QStringLiteral("Slave"));
        w.writeStartElement(QStringLiteral("Info"));
        w.writeTextElement(QStringLiteral("Name"), s.strName);
        // Station addresses count up from 1001 along the network, so the slave at position 2 gets
        // 1003.
        w.writeTextElement(QStringLiteral("PhysAddr"), dec(1001 + static_cast<int64_t>(i)));
        // Each slave adds one to this address as the frame passes, and the one that receives it as
        // 0 is meant. The slave at position 2 therefore needs -2.
        w.writeTextElement(QStringLiteral("AutoIncAddr"), dec(-static_cast<int64_t>(i)));
        w.writeTextElement(QStringLiteral("Physics"), QStringLiteral("YY"));
        w.writeTextElement(QStringLiteral("VendorId"), dec(s.u32VendorId));
        w.writeTextElement(QStringLiteral("ProductCode"), dec(s.u32ProductCode));
        w.writeTextElement(QStringLiteral("RevisionNo"), dec(s.u32Revision));
        w.writeTextElement(QStringLiteral("SerialNo"), QStringLiteral("0"));
        w.writeEndElement();
        // Must come before the loop below moves offset on, or BitStart would point behind this
        // slave's data.
        writeProcessData(w, s, offset);
        writeMailbox(w, s);
        w.writeEndElement();

        for (int dir = 0; dir < 2; ++dir) {
            const auto d = static_cast<std::size_t>(dir);
            // Follows the order of the assignment, which is the order in which the PDOs lie in the
            // sync manager's data.
            for (const uint16_t u16Pdo : s.aAssign[d]) {
                const EniPdoCfg *pdo = s.FindPdo(dir, u16Pdo);
                // A PDO without a description yields an empty list, so pdo is not dereferenced in
                // the body when it is null.
                for (const EniEntryCfg &e : pdo ? pdo->aEntry : std::vector<EniEntryCfg>{}) {
                    // Padding gets no variable but still moves the offset. Entries of 1 bit, 7
                    // bits of padding and 16 bits give variables at offsets 0 and 8.
                    if (e.u16Index != 0)
                        vars[d].push_back({s.strName + QLatin1Char('.') + pdo->strName + QLatin1Char('.') + e.strName,
                                           e.strDataType, e.u8BitLen, offset[d]});
                    offset[d] += e.u8BitLen;
                }
            }
        }
    }
    w.writeEndElement(); // Config

    w.writeStartElement(QStringLiteral("ProcessImage"));
    writeImage(w, QStringLiteral("Inputs"), offset[1], vars[1]);
    writeImage(w, QStringLiteral("Outputs"), offset[0], vars[0]);
    w.writeEndElement();
    w.writeEndElement();
    w.writeEndDocument();
    return out;
}
