// ENI reader: element paths are looked up in a fixed key table and the text
// of a matching element is stored into the current slave, PDO or entry.
#include "EcatNetInfo.h"

#include <QFile>
#include <QHash>
#include <QXmlStreamReader>

#include <limits>

namespace {

// Key codes of the element paths whose text the reader keeps; 0 is any other path.
enum EniKey : int {
    // Load uses this value as the default of its table lookup and tests it before it collects
    // characters, so text under an unlisted path is never buffered.
    kKeyNone = 0,
    kSlvName = 1,
    kRxEntryName = 2,
    kTxEntryName = 3,
    kAutoIncAddr = 4,
    kVendorId = 5,
    kProductCode = 6,
    kRevisionNo = 7,
    kSendBitStart = 8,
    kRecvBitStart = 9,
    kSendBitLength = 10,
    kRecvBitLength = 11,
    kSm2Pdo = 12,
    kSm3Pdo = 13,
    kRxPdoIndex = 14,
    kTxPdoIndex = 15,
    kRxEntryIndex = 16,
    kTxEntryIndex = 17,
    kRxEntrySubIndex = 18,
    kTxEntrySubIndex = 19,
    kRxEntryBitLen = 20,
    kTxEntryBitLen = 21,
    kRxEntryComment = 22,
    kTxEntryComment = 23,
    kRxEntryDataType = 24,
    kTxEntryDataType = 25,
    kMbxProtocol = 26,
    kRxPdo = 27,
    kTxPdo = 28,
};

// Each key is the chain of element names from the root, joined without a separator:
// EtherCATConfig, Config, Slave, Info and Name give "EtherCATConfigConfigSlaveInfoName". Load
// builds its path in the same way, so a new entry must spell the complete chain, leaving out
// "Port".
const QHash<QString, int> &KeyTable()
{
    // Built on the first call and shared by later loads; the returned reference stays valid
    // because the table is static.
    static const QHash<QString, int> table = {
        {QStringLiteral("EtherCATConfigConfigSlaveInfoName"), kSlvName},
        {QStringLiteral("EtherCATConfigConfigSlaveProcessDataRxPdoEntryName"), kRxEntryName},
        {QStringLiteral("EtherCATConfigConfigSlaveProcessDataTxPdoEntryName"), kTxEntryName},
        {QStringLiteral("EtherCATConfigConfigSlaveInfoAutoIncAddr"), kAutoIncAddr},
        {QStringLiteral("EtherCATConfigConfigSlaveInfoVendorId"), kVendorId},
        {QStringLiteral("EtherCATConfigConfigSlaveInfoProductCode"), kProductCode},
        {QStringLiteral("EtherCATConfigConfigSlaveInfoRevisionNo"), kRevisionNo},
        {QStringLiteral("EtherCATConfigConfigSlaveProcessDataSendBitStart"), kSendBitStart},
        {QStringLiteral("EtherCATConfigConfigSlaveProcessDataRecvBitStart"), kRecvBitStart},
        {QStringLiteral("EtherCATConfigConfigSlaveProcessDataSendBitLength"), kSendBitLength},
        {QStringLiteral("EtherCATConfigConfigSlaveProcessDataRecvBitLength"), kRecvBitLength},
        {QStringLiteral("EtherCATConfigConfigSlaveProcessDataSm2Pdo"), kSm2Pdo},
        {QStringLiteral("EtherCATConfigConfigSlaveProcessDataSm3Pdo"), kSm3Pdo},
        {QStringLiteral("EtherCATConfigConfigSlaveProcessDataRxPdo"), kRxPdo},
        {QStringLiteral("EtherCATConfigConfigSlaveProcessDataTxPdo"), kTxPdo},
        {QStringLiteral("EtherCATConfigConfigSlaveProcessDataRxPdoIndex"), kRxPdoIndex},
        {QStringLiteral("EtherCATConfigConfigSlaveProcessDataTxPdoIndex"), kTxPdoIndex},
        {QStringLiteral("EtherCATConfigConfigSlaveProcessDataRxPdoEntryIndex"), kRxEntryIndex},
        {QStringLiteral("EtherCATConfigConfigSlaveProcessDataTxPdoEntryIndex"), kTxEntryIndex},
        {QStringLiteral("EtherCATConfigConfigSlaveProcessDataRxPdoEntrySubIndex"), kRxEntrySubIndex},
        {QStringLiteral("EtherCATConfigConfigSlaveProcessDataTxPdoEntrySubIndex"), kTxEntrySubIndex},
        {QStringLiteral("EtherCATConfigConfigSlaveProcessDataRxPdoEntryBitLen"), kRxEntryBitLen},
        {QStringLiteral("EtherCATConfigConfigSlaveProcessDataTxPdoEntryBitLen"), kTxEntryBitLen},
        {QStringLiteral("EtherCATConfigConfigSlaveProcessDataRxPdoEntryComment"), kRxEntryComment},
        {QStringLiteral("EtherCATConfigConfigSlaveProcessDataTxPdoEntryComment"), kTxEntryComment},
        {QStringLiteral("EtherCATConfigConfigSlaveProcessDataRxPdoEntryDataType"), kRxEntryDataType},
        {QStringLiteral("EtherCATConfigConfigSlaveProcessDataTxPdoEntryDataType"), kTxEntryDataType},
        {QStringLiteral("EtherCATConfigConfigSlaveMailboxProtocol"), kMbxProtocol},
    };
    return table;
}

// Direction of a PDO or entry key: 0 for the Rx keys, 1 for the Tx keys.
int KeyDir(int nKey)
{
    switch (nKey) {
    case kTxEntryName:
    case kTxPdoIndex:
    case kTxEntryIndex:
    case kTxEntrySubIndex:
    case kTxEntryBitLen:
    case kTxEntryComment:
    case kTxEntryDataType:
    case kTxPdo:
        return 1;
    // Slave-level keys would land here too, so StartElement and StoreValue deal with those before
    // they ask for a direction.
    default:
        return 0;
    }
}

// True for an empty string as well; the loop ends at the first character that is not white space.
bool IsBlank(const QString &str)
{
    for (QChar c : str) {
        if (!c.isSpace())
            return false;
    }
    return true;
}

// Gives 0 to 15, or -1 for anything else. The comparison is on ASCII ranges, so digits of other
// scripts, which QChar::isDigit would accept, end a number here.
int HexDigit(QChar c)
{
    char16_t u = c.unicode();
    if (u >= u'0' && u <= u'9')
        return u - u'0';
    if (u >= u'a' && u <= u'f')
        return u - u'a' + 10;
    if (u >= u'A' && u <= u'F')
        return u - u'A' + 10;
    return -1;
}

} // namespace

// Reads an optional sign and then digits up to the first other character: "12ab" gives 12, and
// text without leading digits gives 0. The result is the low 32 bits, so "4294967295" comes back
// as -1 and a caller's cast to uint32_t restores 0xFFFFFFFF.
int32_t EniDecimal(QStringView text)
{
    text = text.trimmed();
    qsizetype i = 0;
    bool bNegative = false;
    if (i < text.size() && (text[i] == u'-' || text[i] == u'+')) {
        bNegative = text[i] == u'-';
        ++i;
    }
    // Saturate at the 64-bit limits like the C library does, then keep the
    // low 32 bits.
    uint64_t u64Value = 0;
    // The magnitude is kept unsigned, and a negative number may be one larger than a positive one,
    // so that -2^63 is still represented exactly.
    const uint64_t u64Limit = static_cast<uint64_t>(std::numeric_limits<int64_t>::max()) + (bNegative ? 1 : 0);
    for (; i < text.size() && text[i] >= u'0' && text[i] <= u'9'; ++i) {
        auto digit = static_cast<uint64_t>(text[i].unicode() - u'0');
        // The test comes before the multiplication, so the product cannot wrap. With
        // 922337203685477580 read so far, a further 7 gives exactly the positive limit, while an 8
        // saturates. Once at the limit, the value stays there whatever digits follow.
        u64Value = (u64Value > (u64Limit - digit) / 10) ? u64Limit : u64Value * 10 + digit;
    }
    // Two's complement negation in unsigned arithmetic, which has no signed overflow: 1 becomes
    // all ones, hence -1. After saturation the low 32 bits are all ones for a positive number and
    // zero for a negative one.
    uint64_t u64Bits = bNegative ? (~u64Value + 1) : u64Value;
    return static_cast<int32_t>(static_cast<uint32_t>(u64Bits));
}

// Accepts both notations used for indexes: "#x1A00" and "6656" give the same number. The prefix
// must be a lower-case "#x" after trimming; everything else is read by EniDecimal.
uint32_t EniNumber(QStringView text)
{
    text = text.trimmed();
    if (!text.startsWith(u"#x"))
        return static_cast<uint32_t>(EniDecimal(text));
    uint64_t u64Value = 0;
    for (qsizetype i = 2; i < text.size(); ++i) {
        // The first character that is not a hex digit ends the number, and "#x" alone gives 0.
        int digit = HexDigit(text[i]);
        if (digit < 0)
            break;
        // A set top nibble would be lost by the next shift, so the value becomes all ones instead
        // and remains so for the remaining digits. The caller then gets 0xFFFFFFFF.
        u64Value = (u64Value >> 60) ? std::numeric_limits<uint64_t>::max()
                                    : (u64Value << 4) | static_cast<uint64_t>(digit);
    }
    return static_cast<uint32_t>(u64Value);
}

// The error comes first, then the warnings, one per line. The text is empty when there is nothing
// to tell, so callers can test it for that.
QString EniReport::Text() const
{
    QStringList lines;
    if (!strError.isEmpty())
        lines << strError;
    lines << astrWarnings;
    return lines.join(QLatin1Char('\n'));
}

// Returns -1 when the file cannot be opened, in which case the slaves already held are untouched;
// otherwise the result is that of Load, 0 or -2. The report may be null.
int CEcatNetInfo::LoadFromENI(EniReport *pReport)
{
    QFile file(m_strFileName);
    if (!file.open(QIODevice::ReadOnly)) {
        if (pReport) {
            *pReport = {};
            pReport->strError = QStringLiteral("Cannot open %1: %2").arg(m_strFileName, file.errorString());
        }
        return -1;
    }
    // The reader pulls from the file while Load runs, so the file must be declared first and
    // outlive it.
    QXmlStreamReader reader(&file);
    return Load(reader, pReport);
}

// The same parse from memory; with no file to open, only the 0 and -2 of Load can come back.
int CEcatNetInfo::LoadFromEniData(const QByteArray &data, EniReport *pReport)
{
    QXmlStreamReader reader(data);
    return Load(reader, pReport);
}

// Creates the containers as opening tags arrive, while StoreValue fills them once the text is
// complete. A slave starts at its Info/Name and an entry at its Index, not at the Slave or Entry
// tag, so values depend on those elements coming first.
void CEcatNetInfo::StartElement(int nKey, QXmlStreamReader &reader)
{
    // Done at the opening tag, so that a slave with an empty name still exists: blank text never
    // reaches StoreValue.
    if (nKey == kSlvName) {
        AddSlv();
        return;
    }
    if (nKey != kRxPdo && nKey != kTxPdo && nKey != kRxEntryIndex && nKey != kTxEntryIndex)
        return;
    CEniSlave *pSlv = CurSlv();
    if (!pSlv) {
        Ignore();
        return;
    }
    int nDir = KeyDir(nKey);
    CEniProcessData &pd = pSlv->m_ProcessData;
    if (nKey == kRxEntryIndex || nKey == kTxEntryIndex) {
        if (CEniPdo *pPdo = pd.CurPdo(nDir))
            pPdo->AddEntry();
        else
            Ignore();
        return;
    }
    // A negative result leaves no new PDO to mark, so the attributes are skipped.
    if (pd.AddPdo(nDir) < 0)
        return;
    CEniPdo *pPdo = pd.CurPdo(nDir);
    // The default for a PDO without the attribute; an unreadable value leaves it at 0 too.
    pPdo->m_u32Fixed = 0;
    // Only the first "Fixed" attribute counts. It is an XML Schema boolean:
    // ENI generators write "1" as often as "true".
    for (const QXmlStreamAttribute &attr : reader.attributes()) {
        if (attr.qualifiedName() == u"Fixed") {
            const QStringView value = attr.value().trimmed();
            // The comparison is case-sensitive after trimming: " 1 " is fixed, while "True" leads
            // to the warning below.
            if (value == u"true" || value == u"1") {
                pPdo->m_u32Fixed = 1;
            } else if (value != u"false" && value != u"0") {
                m_astrWarnings << QStringLiteral("slave %1: Fixed=\"%2\" is not a boolean (true, false, 1, 0); "
                                                 "the PDO is taken as not fixed")
                                      .arg(GetSlvCnt() - 1)
                                      .arg(attr.value());
            }
            break;
        }
    }
}

// Takes the complete text of one element. Slave-level keys are settled in the first switch; PDO
// and entry keys fall through to the current PDO of their direction and then to its current entry.
// A value whose container does not exist yet goes to Ignore instead of being stored elsewhere.
void CEcatNetInfo::StoreValue(int nKey, const QString &strText)
{
    CEniSlave *pSlv = CurSlv();
    if (!pSlv) {
        Ignore();
        return;
    }
    CEniProcessData &pd = pSlv->m_ProcessData;
    switch (nKey) {
    case kSlvName:
        pSlv->m_strName = strText;
        return;
    case kAutoIncAddr:
        // Narrowing keeps the low 16 bits, so "-1" and "65535" both give 0xFFFF.
        pSlv->m_u16AutoIncAddr = static_cast<uint16_t>(EniDecimal(strText));
        return;
    case kVendorId:
        pSlv->m_u32VendorId = static_cast<uint32_t>(EniDecimal(strText));
        return;
    case kProductCode:
        pSlv->m_u32ProductCode = static_cast<uint32_t>(EniDecimal(strText));
        return;
    case kRevisionNo:
        pSlv->m_u32Revision = static_cast<uint32_t>(EniDecimal(strText));
        return;
    case kSendBitStart:
        pd.m_u8SendBitStart = static_cast<uint8_t>(EniDecimal(strText));
        return;
    case kRecvBitStart:
        pd.m_u8RecvBitStart = static_cast<uint8_t>(EniDecimal(strText));
        return;
    case kSendBitLength:
        pd.m_u8SendBitLen = static_cast<uint8_t>(EniDecimal(strText));
        // The byte field above keeps only the low 8 bits, so 256 would be stored there as 0. The
        // full length is kept separately for WarnMissingAssignment, which has to tell 256 bits
        // from none.
        ProcessDataBits(0) = EniDecimal(strText);
        return;
    case kRecvBitLength:
        pd.m_u8RecvBitLen = static_cast<uint8_t>(EniDecimal(strText));
        ProcessDataBits(1) = EniDecimal(strText);
        return;
    case kSm2Pdo:
    case kSm3Pdo: {
        int nSm = nKey == kSm2Pdo ? 2 : 3;
        auto u16Index = static_cast<uint16_t>(EniDecimal(strText));
        // A full sync manager list costs only this one PDO: the refusal becomes a warning and the
        // load goes on.
        if (pd.AddSmPdo(nSm, u16Index) < 0) {
            m_astrWarnings << QStringLiteral("Slave %1: more than %2 PDOs assigned to SM%3, PDO 0x%4 left out")
                                  .arg(GetSlvCnt() - 1)
                                  .arg(kEniSmPdoMax)
                                  .arg(nSm)
                                  .arg(QString::number(u16Index, 16).toUpper().rightJustified(4, QLatin1Char('0')));
        }
        return;
    }
    case kMbxProtocol:
        pSlv->m_strMbxProtocol = strText;
        return;
    default:
        break;
    }

    // Rx and Tx each have their own current PDO, so the direction in the key decides which one
    // receives the value.
    CEniPdo *pPdo = pd.CurPdo(KeyDir(nKey));
    if (!pPdo) {
        Ignore();
        return;
    }
    if (nKey == kRxPdoIndex || nKey == kTxPdoIndex) {
        // PDO and entry indexes may be hexadecimal or decimal, hence EniNumber; the assignments
        // under Sm2 and Sm3 are read as decimal.
        pPdo->m_u16Index = static_cast<uint16_t>(EniNumber(strText));
        return;
    }
    // Null while the PDO has no entry, for example when an entry's Name precedes the first Index.
    CEniPdoEntry *pEntry = pPdo->CurEntry();
    if (!pEntry) {
        Ignore();
        return;
    }
    switch (nKey) {
    case kRxEntryName:
    case kTxEntryName:
        pEntry->m_strName = strText;
        break;
    case kRxEntryIndex:
    case kTxEntryIndex:
        pEntry->m_u16Index = static_cast<uint16_t>(EniNumber(strText));
        break;
    case kRxEntrySubIndex:
    case kTxEntrySubIndex:
        pEntry->m_u8SubIndex = static_cast<uint8_t>(EniNumber(strText));
        break;
    case kRxEntryBitLen:
    case kTxEntryBitLen:
        pEntry->SetBitLen(static_cast<uint8_t>(EniDecimal(strText)));
        break;
    case kRxEntryComment:
    case kTxEntryComment:
        pEntry->m_strComment = strText;
        break;
    case kRxEntryDataType:
    case kTxEntryDataType:
        pEntry->m_strDataType = strText;
        // Signedness comes from the first letter alone: "UINT" gives 0 and "INT" gives 1. Any
        // other type name, such as "BOOL", also gives 1.
        pEntry->m_u32Signed = strText.startsWith(QLatin1Char('U')) ? 0 : 1;
        break;
    default:
        break;
    }
}

// Compares the announced process data lengths with the PDO assignments once all slaves are read,
// since either may come first in the file. It only adds warnings and changes no slave.
void CEcatNetInfo::WarnMissingAssignment()
{
    // Some tools write the PDO assignment only as CoE init commands (SDO
    // writes of 0x1C12/0x1C13), which this reader does not interpret.
    m_anProcessDataBits.resize(static_cast<std::size_t>(GetSlvCnt()));
    for (int k = 0; k < GetSlvCnt(); ++k) {
        const CEniSlave &slv = *GetSlvPtr(k);
        const CEniProcessData &pd = slv.m_ProcessData;
        const auto &bits = m_anProcessDataBits[static_cast<std::size_t>(k)];
        QStringList astrMissing;
        // A slave with a SendBitLength of 16 and no Sm2 PDO yields "16 output bits but no PDO
        // assigned to SM2". A length of 0 needs no assignment and stays silent.
        if (bits[0] > 0 && pd.GetSmPdoCnt(2) == 0)
            astrMissing << QStringLiteral("%1 output bits but no PDO assigned to SM2").arg(bits[0]);
        if (bits[1] > 0 && pd.GetSmPdoCnt(3) == 0)
            astrMissing << QStringLiteral("%1 input bits but no PDO assigned to SM3").arg(bits[1]);
        if (!astrMissing.isEmpty()) {
            m_astrWarnings << QStringLiteral("slave %1: process data of %2; the file may assign its PDOs only "
                                             "in CoE init commands, which are not read")
                                  .arg(k)
                                  .arg(astrMissing.join(QStringLiteral(" and ")));
        }
    }
}

// Drives the whole parse: opening tags extend the path and create containers, characters are
// collected, and the next tag stores them. Returns -2 for malformed XML and 0 otherwise, even when
// no slave was found; that case shows only in the report's strError.
int CEcatNetInfo::Load(QXmlStreamReader &reader, EniReport *pReport)
{
    // A plain pull reader: prefixes are part of the element names.
    reader.setNamespaceProcessing(false);
    m_strElementPath.clear();
    m_nIgnoredValues = 0;
    m_astrWarnings.clear();
    m_anProcessDataBits.clear();

    const QHash<QString, int> &keys = KeyTable();
    int nKey = kKeyNone;
    QString strText;
    // Marks text that came at least partly from CDATA. Blank text there is deliberate and kept,
    // whereas blank text between tags is mere indentation and dropped.
    bool bCdata = false;
    QString strRoot;

    // Text of one element may arrive in pieces (entities, CDATA sections);
    // it is stored once, when the element's content ends.
    auto flushText = [&] {
        // Uses the key of the element that was open while the text came in, so both callers must
        // flush before they change nKey.
        if (nKey != kKeyNone && !strText.isEmpty() && (bCdata || !IsBlank(strText)))
            StoreValue(nKey, strText);
        strText.clear();
        bCdata = false;
    };

    while (!reader.atEnd()) {
        switch (reader.readNext()) {
        case QXmlStreamReader::StartElement: {
            flushText();
            QStringView name = reader.qualifiedName();
            // A null string means no element was seen yet, so only the root's name is kept for the
            // messages at the end.
            if (strRoot.isNull())
                strRoot = name.toString();
            // "Port" elements are transparent: never part of the path.
            if (name == u"Port") {
                nKey = kKeyNone;
                break;
            }
            m_strElementPath.append(name);
            // The path has to include the new name before the lookup, and StartElement must run
            // before the text arrives so that StoreValue finds its container.
            nKey = keys.value(m_strElementPath, kKeyNone);
            StartElement(nKey, reader);
            break;
        }
        case QXmlStreamReader::Characters:
            if (nKey != kKeyNone) {
                strText.append(reader.text());
                bCdata = bCdata || reader.isCDATA();
            }
            break;
        case QXmlStreamReader::EndElement: {
            flushText();
            // What follows a child's end tag belongs to no key, even if the parent's path has one.
            nKey = kKeyNone;
            QStringView name = reader.qualifiedName();
            // Removes just the element's own name, taking "EtherCATConfigConfigSlave" back to
            // "EtherCATConfigConfig". "Port" was never appended and must not be removed.
            if (name != u"Port" && m_strElementPath.endsWith(name))
                m_strElementPath.chop(name.size());
            break;
        }
        default:
            break;
        }
    }

    EniReport report;
    if (reader.hasError()) {
        // Slaves read before the error are dropped, so the caller never works with half a network.
        Clear();
        report.bParseError = true;
        report.n64Line = reader.lineNumber();
        report.n64Column = reader.columnNumber();
        report.strError = QStringLiteral("The ENI file is not well-formed XML (line %1, column %2): %3")
                              .arg(report.n64Line)
                              .arg(report.n64Column)
                              .arg(reader.errorString());
    } else {
        // A well-formed file without slaves is no parse error. The root name tells an encrypted
        // file and a foreign document from an ENI file that has no slave names.
        if (GetSlvCnt() == 0) {
            if (strRoot == u"EncryptedEtherCATConfig") {
                report.strError = QStringLiteral("encrypted ENI files are not supported");
            } else if (strRoot != u"EtherCATConfig") {
                report.strError = QStringLiteral("The root element is <%1>, not <EtherCATConfig>: not an ENI file")
                                      .arg(strRoot);
            } else {
                report.strError =
                    QStringLiteral("No slave found: the file has no EtherCATConfig/Config/Slave/Info/Name element");
            }
        }
        // Must run before the warnings are copied into the report, or its own would be lost.
        WarnMissingAssignment();
        report.astrWarnings = m_astrWarnings;
        if (m_nIgnoredValues > 0) {
            report.astrWarnings << QStringLiteral("%1 value(s) before their slave, PDO or entry were ignored")
                                       .arg(m_nIgnoredValues);
        }
    }
    m_strElementPath.clear();
    if (pReport)
        *pReport = report;
    return report.bParseError ? -2 : 0;
}
