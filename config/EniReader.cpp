// ENI reader: the description library reads the file; its slaves, PDOs,
// entries and init commands become the model's records, and what the model
// cannot hold or explain becomes the load's warnings.
#include "EcatNetInfo.h"

#include "kyt/desc/EniFile.hpp"
#include "kyt/desc/Number.hpp"

#include <QFile>

#include <string_view>

namespace {

// Pads to four upper-case digits, so 0x1A0 is shown as "01A0".
QString PdoIndexHex(uint16_t u16Value)
{
    return QString::number(u16Value, 16).toUpper().rightJustified(4, QLatin1Char('0'));
}

} // namespace

// Reinterprets the 32-bit result as signed, so the text "4294967295" gives -1.
int32_t EniDecimal(QStringView text)
{
    return static_cast<int32_t>(kyt::desc::xmlNumberPrefix(text.toUtf8().toStdString()));
}

uint32_t EniNumber(QStringView text) { return kyt::desc::xmlNumberPrefix(text.toUtf8().toStdString()); }

// Puts the error first and then one warning per line; the text is empty when there is neither.
QString EniReport::Text() const
{
    QStringList lines;
    if (!strError.isEmpty())
        lines << strError;
    lines << astrWarnings;
    return lines.join(QLatin1Char('\n'));
}

// A file that cannot be opened returns before Load runs, so the model keeps its content. The
// report is reset first, so nothing from an earlier load remains in it.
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
    return Load(file.readAll(), pReport);
}

int CEcatNetInfo::LoadFromEniData(const QByteArray &data, EniReport *pReport) { return Load(data, pReport); }

// Copies one parsed slave into a new record at the end of the model. It takes over only what the
// file states directly; CompleteFromInitCmds later fills the gaps from the commands and Sm
// attributes stored here.
void CEcatNetInfo::AddFromEni(const kyt::desc::eni::Slave &in)
{
    if (AddSlv() < 0)
        return;
    // Counts from 0, so the warnings call the first slave "Slave 0".
    const int nSlv = GetSlvCnt() - 1;
    CEniSlave &slv = *CurSlv();
    slv.m_strName = QString::fromStdString(in.name);
    slv.m_u16AutoIncAddr = static_cast<uint16_t>(in.autoIncAddr);
    slv.m_u32VendorId = in.vendorId;
    slv.m_u32ProductCode = in.productCode;
    slv.m_u32Revision = in.revision;
    slv.m_strMbxProtocol = QString::fromStdString(in.mailboxProtocol);
    slv.m_aInitCmds = in.initCommands;

    CEniProcessData &pd = slv.m_ProcessData;
    pd.m_u8SendBitStart = static_cast<uint8_t>(in.sendBitStart);
    pd.m_u8RecvBitStart = static_cast<uint8_t>(in.recvBitStart);
    // The length is kept twice: the model gets the low 8 bits, the per-load list the full number.
    // For 300 bits the model holds 300 - 256 = 44, while WarnMissingAssignment still sees 300.
    // ProcessDataBits writes to the last slave, so this must run before another one is added.
    if (in.sendBitLength) {
        pd.m_u8SendBitLen = static_cast<uint8_t>(*in.sendBitLength);
        ProcessDataBits(0) = static_cast<int32_t>(*in.sendBitLength);
    }
    if (in.recvBitLength) {
        pd.m_u8RecvBitLen = static_cast<uint8_t>(*in.recvBitLength);
        ProcessDataBits(1) = static_cast<int32_t>(*in.recvBitLength);
    }
    for (int nDir = 0; nDir < kEniDirCnt; ++nDir) {
        const int nSm = 2 + nDir;
        for (const uint16_t u16Index : in.smPdos[nDir]) {
            // The list holds 16 indices, so a 17th is refused and reported; the first 16 stay in
            // file order.
            if (pd.AddSmPdo(nSm, u16Index) < 0) {
                m_astrWarnings << QStringLiteral("Slave %1: more than %2 PDOs assigned to SM%3, PDO 0x%4 left out")
                                      .arg(nSlv)
                                      .arg(kEniSmPdoMax)
                                      .arg(nSm)
                                      .arg(PdoIndexHex(u16Index));
            }
        }
    }
    for (int nDir = 0; nDir < kEniDirCnt; ++nDir) {
        for (const kyt::desc::eni::Pdo &filePdo : in.pdos[nDir]) {
            if (pd.AddPdo(nDir) < 0)
                continue;
            CEniPdo &pdo = *pd.CurPdo(nDir);
            // AddPdo starts a PDO as fixed, so this reset is what makes one without a Fixed
            // attribute count as changeable.
            pdo.m_u32Fixed = 0;
            // Kept because CompleteFromInitCmds may have to derive the assignment from it.
            pdo.m_nSm = filePdo.sm;
            pdo.m_u16Index = filePdo.index;
            pdo.m_strName = QString::fromStdString(filePdo.name);
            // Only the first "Fixed" attribute counts. It is an XML Schema
            // boolean: ENI generators write "1" as often as "true".
            if (filePdo.fixed) {
                if (const std::optional<bool> fixed = kyt::desc::eni::xsBoolean(*filePdo.fixed)) {
                    pdo.m_u32Fixed = *fixed ? 1 : 0;
                } else {
                    m_astrWarnings << QStringLiteral("slave %1: Fixed=\"%2\" is not a boolean (true, false, 1, 0); "
                                                     "the PDO is taken as not fixed")
                                          .arg(nSlv)
                                          .arg(QString::fromStdString(*filePdo.fixed));
                }
            }
            for (const kyt::desc::eni::PdoEntry &fileEntry : filePdo.entries) {
                // If no entry can be added, the PDO keeps the entries it has and the loop goes on
                // with the next PDO.
                if (pdo.AddEntry() < 0)
                    break;
                CEniPdoEntry &entry = *pdo.CurEntry();
                entry.m_u16Index = fileEntry.index;
                entry.m_u8SubIndex = fileEntry.subIndex;
                entry.m_strName = QString::fromStdString(fileEntry.name);
                entry.m_strComment = QString::fromStdString(fileEntry.comment);
                // Without a bit length the entry stays at 0 bits with an empty value buffer.
                if (fileEntry.bitLength)
                    entry.SetBitLen(*fileEntry.bitLength);
                if (!fileEntry.dataType.empty()) {
                    entry.m_strDataType = QString::fromStdString(fileEntry.dataType);
                    // Only the first letter decides: "UINT" gives 0, "INT" gives 1, and so does
                    // "BOOL". An entry without a data type keeps the default 0.
                    entry.m_u32Signed = fileEntry.dataType[0] == 'U' ? 0 : 1;
                }
            }
        }
    }
}

// Works in three steps: fill empty assignments, add PDOs the commands map, then add PDOs they only
// assign. The last step must follow the second, because it takes a PDO without a record to be one
// the commands did not map. What the file's ProcessData already describes is never replaced.
void CEcatNetInfo::CompleteFromInitCmds(int nSlv, CEniSlave &slv)
{
    CEniProcessData &pd = slv.m_ProcessData;
    const kyt::common::CoePdoSetup setup = kyt::common::coePdoSetup(slv.m_aInitCmds);
    for (int nDir = 0; nDir < kEniDirCnt; ++nDir) {
        const int nSm = 2 + nDir;
        // Decided per direction: outputs assigned in ProcessData do not stop the inputs from being
        // completed.
        if (pd.GetSmPdoCnt(nSm) > 0)
            continue;
        std::vector<uint16_t> au16Assigned;
        // Tests whether the commands set an assignment at all, not whether it has members. An
        // empty list from the commands therefore stands, and the Sm attributes are not consulted.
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
        // Indices from 0x1A00 up are TxPDOs, lower ones RxPDOs: 0x1A00 gives direction 1, 0x1600
        // gives 0.
        const int nDir = u16Pdo >= 0x1A00 ? 1 : 0;
        // FindPdo comes first, so a PDO that already has a record neither gets a second one nor
        // loses its entries.
        if (pd.FindPdo(nDir, u16Pdo) || pd.AddPdo(nDir) < 0)
            continue;
        CEniPdo &pdo = *pd.CurPdo(nDir);
        pdo.m_u32Fixed = 0;
        pdo.m_u16Index = u16Pdo;
        for (const uint32_t u32Value : au32Mapping) {
            if (pdo.AddEntry() < 0)
                break;
            CEniPdoEntry &entry = *pdo.CurEntry();
            // A mapping value packs index, subindex and bit length from high to low. 0x60410010
            // splits into index 0x6041, subindex 0x00 and 0x10 = 16 bits; the narrowing casts cut
            // off the higher parts.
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
        // The position refers to the command list handed to coePdoSetup, so that list must not be
        // reordered or shortened in between.
        const kyt::common::CoeInitCmd &cmd = slv.m_aInitCmds[unused.position];
        astrUnused << QStringLiteral("%1 (%2)").arg(QString::fromStdString(cmd.target()),
                                                     QString::fromStdString(unused.reason));
    }
    m_astrWarnings << QStringLiteral("slave %1: %2 CoE init command(s) not turned into PDO records: %3")
                          .arg(nSlv)
                          .arg(astrUnused.size())
                          .arg(astrUnused.join(QStringLiteral("; ")));
}

// Has to run after CompleteFromInitCmds, otherwise it would report slaves whose assignment is only
// found in the commands or Sm attributes.
void CEcatNetInfo::WarnMissingAssignment()
{
    // What the file declares to flow, but no assignment explains.
    m_anProcessDataBits.resize(static_cast<std::size_t>(GetSlvCnt()));
    // The list grows only when a slave states a bit length, so the resize above adds zeros for
    // trailing slaves without one and makes every index in this loop valid.
    for (int k = 0; k < GetSlvCnt(); ++k) {
        const CEniSlave &slv = *GetSlvPtr(k);
        const CEniProcessData &pd = slv.m_ProcessData;
        const auto &bits = m_anProcessDataBits[static_cast<std::size_t>(k)];
        QStringList astrMissing;
        // A slave that declares 16 output bits and has an empty SM2 list is reported; one that
        // declares 0 bits or none is not.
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

// Parses the text, adds all slaves, completes their process data and then checks for gaps. The
// report is built locally, so the steps run the same whether or not the caller wants one.
int CEcatNetInfo::Load(const QByteArray &data, EniReport *pReport)
{
    // These three collect over one load; without the reset, warnings and bit lengths of an earlier
    // load would be mixed into this one.
    m_nIgnoredValues = 0;
    m_astrWarnings.clear();
    m_anProcessDataBits.clear();

    kyt::desc::eni::File file;
    kyt::desc::eni::ParseError parseError;
    const bool bParsed = kyt::desc::eni::readEni(
        std::string_view(data.constData(), static_cast<std::size_t>(data.size())), file, parseError);

    EniReport report;
    // Malformed XML empties the network, including slaves it held before the call.
    if (!bParsed) {
        Clear();
        report.bParseError = true;
        report.n64Line = static_cast<qint64>(parseError.line);
        report.n64Column = static_cast<qint64>(parseError.column);
        report.strError = QStringLiteral("The ENI file is not well-formed XML (line %1, column %2): %3")
                              .arg(report.n64Line)
                              .arg(report.n64Column)
                              .arg(QString::fromStdString(parseError.message));
    } else {
        for (const kyt::desc::eni::Slave &slv : file.slaves)
            AddFromEni(slv);
        m_nIgnoredValues = static_cast<int>(file.ignoredValues);
        const QString strRoot = QString::fromStdString(file.root);
        // Picks the most specific reason for an empty result: encrypted content, then a foreign
        // root element, then a known root without slaves. An encrypted root for which no encrypted
        // content was found ends in the last case.
        if (GetSlvCnt() == 0) {
            if (strRoot == u"EncryptedEtherCATConfig" && file.encryptedContent) {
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
    if (pReport)
        *pReport = report;
    // Only a parse error gives -2. A file without slaves returns 0, so a caller that needs slaves
    // must look at strError or the slave count.
    return report.bParseError ? -2 : 0;
}
