// ENI reader: element paths are looked up in a fixed key table and the text
// of a matching element is stored into the current slave, PDO or entry.
#include "EcatNetInfo.h"

#include "kyt/desc/Number.hpp"

#include <QFile>
#include <QHash>
#include <QXmlStreamReader>

#include <optional>


namespace {

// Key codes of the element paths whose text the reader keeps; 0 is any other path.
enum EniKey : int {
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
    // CoE init commands: not among the model's fixed keys, kept per slave.
    kInitCmd = 29,
    kInitCmdTransition = 30,
    kInitCmdCcs = 31,
    kInitCmdIndex = 32,
    kInitCmdSubIndex = 33,
    kInitCmdData = 34,
    kInitCmdComment = 35,
};

#define KYT_INIT_CMD_PATH "EtherCATConfigConfigSlaveMailboxCoEInitCmdsInitCmd"

const QHash<QString, int> &KeyTable()
{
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
        {QStringLiteral(KYT_INIT_CMD_PATH), kInitCmd},
        {QStringLiteral(KYT_INIT_CMD_PATH "Transition"), kInitCmdTransition},
        {QStringLiteral(KYT_INIT_CMD_PATH "Ccs"), kInitCmdCcs},
        {QStringLiteral(KYT_INIT_CMD_PATH "Index"), kInitCmdIndex},
        {QStringLiteral(KYT_INIT_CMD_PATH "SubIndex"), kInitCmdSubIndex},
        {QStringLiteral(KYT_INIT_CMD_PATH "Data"), kInitCmdData},
        {QStringLiteral(KYT_INIT_CMD_PATH "Comment"), kInitCmdComment},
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
    default:
        return 0;
    }
}

// An XML Schema boolean; nullopt for anything else.
std::optional<bool> XsBoolean(QStringView value)
{
    value = value.trimmed();
    if (value == u"true" || value == u"1")
        return true;
    if (value == u"false" || value == u"0")
        return false;
    return std::nullopt;
}

bool IsBlank(const QString &str)
{
    for (QChar c : str) {
        if (!c.isSpace())
            return false;
    }
    return true;
}

} // namespace

int32_t EniDecimal(QStringView text)
{
    return static_cast<int32_t>(kyt::desc::xmlNumberPrefix(text.toUtf8().toStdString()));
}

uint32_t EniNumber(QStringView text) { return kyt::desc::xmlNumberPrefix(text.toUtf8().toStdString()); }

QString EniReport::Text() const
{
    QStringList lines;
    if (!strError.isEmpty())
        lines << strError;
    lines << astrWarnings;
    return lines.join(QLatin1Char('\n'));
}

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
    QXmlStreamReader reader(&file);
    return Load(reader, pReport);
}

int CEcatNetInfo::LoadFromEniData(const QByteArray &data, EniReport *pReport)
{
    QXmlStreamReader reader(data);
    return Load(reader, pReport);
}

void CEcatNetInfo::StartElement(int nKey, QXmlStreamReader &reader)
{
    if (nKey == kSlvName) {
        AddSlv();
        return;
    }
    if (nKey == kInitCmd) {
        CEniSlave *pSlv = CurSlv();
        if (!pSlv) {
            Ignore();
            return;
        }
        kyt::common::CoeInitCmd &cmd = pSlv->m_aInitCmds.emplace_back();
        for (const QXmlStreamAttribute &attr : reader.attributes())
            if (attr.qualifiedName() == u"CompleteAccess")
                cmd.completeAccess = XsBoolean(attr.value()).value_or(false);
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
    if (pd.AddPdo(nDir) < 0)
        return;
    CEniPdo *pPdo = pd.CurPdo(nDir);
    pPdo->m_u32Fixed = 0;
    for (const QXmlStreamAttribute &attr : reader.attributes()) {
        if (attr.qualifiedName() == u"Sm") {
            pPdo->m_nSm = EniDecimal(attr.value());
            break;
        }
    }
    // Only the first "Fixed" attribute counts. It is an XML Schema boolean:
    // ENI generators write "1" as often as "true".
    for (const QXmlStreamAttribute &attr : reader.attributes()) {
        if (attr.qualifiedName() == u"Fixed") {
            const std::optional<bool> fixed = XsBoolean(attr.value());
            if (fixed) {
                pPdo->m_u32Fixed = *fixed ? 1 : 0;
            } else {
                m_astrWarnings << QStringLiteral("slave %1: Fixed=\"%2\" is not a boolean (true, false, 1, 0); "
                                                 "the PDO is taken as not fixed")
                                      .arg(GetSlvCnt() - 1)
                                      .arg(attr.value());
            }
            break;
        }
    }
}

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
    case kInitCmdTransition:
    case kInitCmdCcs:
    case kInitCmdIndex:
    case kInitCmdSubIndex:
    case kInitCmdData:
    case kInitCmdComment:
        StoreInitCmdValue(nKey, strText);
        return;
    default:
        break;
    }

    CEniPdo *pPdo = pd.CurPdo(KeyDir(nKey));
    if (!pPdo) {
        Ignore();
        return;
    }
    if (nKey == kRxPdoIndex || nKey == kTxPdoIndex) {
        pPdo->m_u16Index = static_cast<uint16_t>(EniNumber(strText));
        return;
    }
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
        pEntry->m_u32Signed = strText.startsWith(QLatin1Char('U')) ? 0 : 1;
        break;
    default:
        break;
    }
}

void CEcatNetInfo::StoreInitCmdValue(int nKey, const QString &strText)
{
    CEniSlave *pSlv = CurSlv();
    if (!pSlv || pSlv->m_aInitCmds.empty()) {
        Ignore();
        return;
    }
    kyt::common::CoeInitCmd &cmd = pSlv->m_aInitCmds.back();
    switch (nKey) {
    case kInitCmdTransition:
        cmd.transitions.push_back(strText.trimmed().toStdString());
        break;
    case kInitCmdCcs:
        cmd.ccs = static_cast<uint8_t>(EniDecimal(strText));
        break;
    case kInitCmdIndex:
        cmd.index = static_cast<uint16_t>(EniNumber(strText));
        break;
    case kInitCmdSubIndex:
        cmd.subindex = static_cast<uint8_t>(EniNumber(strText));
        break;
    case kInitCmdData: {
        const auto data = kyt::common::hexBinary(strText.toStdString());
        cmd.data = data.value_or(std::vector<uint8_t>{});
        cmd.badData = !data;
        break;
    }
    case kInitCmdComment:
        cmd.comment = strText.toStdString();
        break;
    default:
        break;
    }
}

void CEcatNetInfo::CompleteFromInitCmds(int nSlv, CEniSlave &slv)
{
    CEniProcessData &pd = slv.m_ProcessData;
    const kyt::common::CoePdoSetup setup = kyt::common::coePdoSetup(slv.m_aInitCmds);
    for (int nDir = 0; nDir < kEniDirCnt; ++nDir) {
        const int nSm = 2 + nDir;
        if (pd.GetSmPdoCnt(nSm) > 0)
            continue;
        std::vector<uint16_t> au16Assigned;
        if (const auto &fromCmds = setup.assignment[static_cast<std::size_t>(nDir)]) {
            au16Assigned = *fromCmds;
        } else {
            for (int i = 0; i < pd.GetPdoCnt(nDir); ++i)
                if (pd.GetPdoPtr(nDir, i)->m_nSm >= 0) // SM0/SM1 on slaves without a mailbox
                    au16Assigned.push_back(pd.GetPdoPtr(nDir, i)->m_u16Index);
        }
        for (const uint16_t u16Pdo : au16Assigned) {
            if (pd.AddSmPdo(nSm, u16Pdo) < 0) {
                m_astrWarnings << QStringLiteral("Slave %1: more than %2 PDOs assigned to SM%3, PDO 0x%4 left out")
                                      .arg(nSlv)
                                      .arg(kEniSmPdoMax)
                                      .arg(nSm)
                                      .arg(QString::number(u16Pdo, 16).toUpper().rightJustified(4, QLatin1Char('0')));
            }
        }
    }
    // PDOs that the commands map and ProcessData does not describe.
    for (const auto &[u16Pdo, au32Mapping] : setup.mapping) {
        const int nDir = u16Pdo >= 0x1A00 ? 1 : 0;
        if (pd.FindPdo(nDir, u16Pdo) || pd.AddPdo(nDir) < 0)
            continue;
        CEniPdo &pdo = *pd.CurPdo(nDir);
        pdo.m_u32Fixed = 0;
        pdo.m_u16Index = u16Pdo;
        for (const uint32_t u32Value : au32Mapping) {
            if (pdo.AddEntry() < 0)
                break;
            CEniPdoEntry &entry = *pdo.CurEntry();
            entry.m_u16Index = static_cast<uint16_t>(u32Value >> 16);
            entry.m_u8SubIndex = static_cast<uint8_t>(u32Value >> 8);
            entry.SetBitLen(static_cast<uint8_t>(u32Value));
        }
    }
    // PDOs the commands assign without mapping them: the slave's own
    // mapping stays, as with a fixed PDO.
    for (int nDir = 0; nDir < kEniDirCnt; ++nDir) {
        const auto &assigned = setup.assignment[static_cast<std::size_t>(nDir)];
        if (!assigned)
            continue;
        for (const uint16_t u16Pdo : *assigned) {
            if (pd.FindPdo(nDir, u16Pdo) || pd.AddPdo(nDir) < 0)
                continue;
            CEniPdo &pdo = *pd.CurPdo(nDir);
            pdo.m_u32Fixed = 1;
            pdo.m_u16Index = u16Pdo;
        }
    }
    if (setup.unused.empty())
        return;
    QStringList astrUnused;
    for (const auto &unused : setup.unused) {
        const kyt::common::CoeInitCmd &cmd = slv.m_aInitCmds[unused.position];
        astrUnused << QStringLiteral("%1 (%2)").arg(QString::fromStdString(cmd.target()),
                                                     QString::fromStdString(unused.reason));
    }
    m_astrWarnings << QStringLiteral("slave %1: %2 CoE init command(s) not turned into PDO records: %3")
                          .arg(nSlv)
                          .arg(astrUnused.size())
                          .arg(astrUnused.join(QStringLiteral("; ")));
}

void CEcatNetInfo::WarnMissingAssignment()
{
    // What the file declares to flow, but no assignment explains.
    m_anProcessDataBits.resize(static_cast<std::size_t>(GetSlvCnt()));
    for (int k = 0; k < GetSlvCnt(); ++k) {
        const CEniSlave &slv = *GetSlvPtr(k);
        const CEniProcessData &pd = slv.m_ProcessData;
        const auto &bits = m_anProcessDataBits[static_cast<std::size_t>(k)];
        QStringList astrMissing;
        if (bits[0] > 0 && pd.GetSmPdoCnt(2) == 0)
            astrMissing << QStringLiteral("%1 output bits but no PDO assigned to SM2").arg(bits[0]);
        if (bits[1] > 0 && pd.GetSmPdoCnt(3) == 0)
            astrMissing << QStringLiteral("%1 input bits but no PDO assigned to SM3").arg(bits[1]);
        if (!astrMissing.isEmpty()) {
            m_astrWarnings << QStringLiteral("slave %1: process data of %2, neither in ProcessData nor in "
                                             "CoE init commands")
                                  .arg(k)
                                  .arg(astrMissing.join(QStringLiteral(" and ")));
        }
    }
}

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
    bool bCdata = false;
    QString strRoot;
    // Encrypted content: an element of the XML encryption vocabulary, or
    // text where Config should hold elements.
    bool bEncryptedContent = false;

    // Text of one element may arrive in pieces (entities, CDATA sections);
    // it is stored once, when the element's content ends.
    auto flushText = [&] {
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
            if (name.contains(u"Cipher") || name.contains(u"EncryptedData"))
                bEncryptedContent = true;
            if (strRoot.isNull()) {
                strRoot = name.toString();
                // A signed file keeps a plain Config under this root: read
                // it as any other.
                if (name == u"EncryptedEtherCATConfig")
                    name = u"EtherCATConfig";
            }
            // "Port" elements are transparent: never part of the path.
            if (name == u"Port") {
                nKey = kKeyNone;
                break;
            }
            m_strElementPath.append(name);
            nKey = keys.value(m_strElementPath, kKeyNone);
            StartElement(nKey, reader);
            break;
        }
        case QXmlStreamReader::Characters:
            if (m_strElementPath == u"EtherCATConfigConfig" && !reader.isWhitespace())
                bEncryptedContent = true;
            if (nKey != kKeyNone) {
                strText.append(reader.text());
                bCdata = bCdata || reader.isCDATA();
            }
            break;
        case QXmlStreamReader::EndElement: {
            flushText();
            nKey = kKeyNone;
            QStringView name = reader.qualifiedName();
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
        Clear();
        report.bParseError = true;
        report.n64Line = reader.lineNumber();
        report.n64Column = reader.columnNumber();
        report.strError = QStringLiteral("The ENI file is not well-formed XML (line %1, column %2): %3")
                              .arg(report.n64Line)
                              .arg(report.n64Column)
                              .arg(reader.errorString());
    } else {
        if (GetSlvCnt() == 0) {
            if (strRoot == u"EncryptedEtherCATConfig" && bEncryptedContent) {
                report.strError = QStringLiteral("encrypted ENI files are not supported: the configuration in "
                                                 "this file is encrypted, not plain XML");
            } else if (strRoot != u"EtherCATConfig" && strRoot != u"EncryptedEtherCATConfig") {
                report.strError = QStringLiteral("The root element is <%1>, not <EtherCATConfig>: not an ENI file")
                                      .arg(strRoot);
            } else {
                report.strError =
                    QStringLiteral("No slave found: the file has no EtherCATConfig/Config/Slave/Info/Name element");
            }
        }
        for (int k = 0; k < GetSlvCnt(); ++k)
            CompleteFromInitCmds(k, *GetSlvPtr(k));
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
