// A slave's configuration from what the scan found: the ESI library's
// device when there is one, else what the slave describes itself (its SII
// image's PDO categories, or the PDOs it reported over CoE).
#include "EniWriter.h"

#include <algorithm>
#include <span>

namespace {

QString qs(const std::string &s)
{
    return QString::fromStdString(s);
}

// toUpper() also turns the prefix into "0X", hence the replace that puts "0x" back: 0x1a00 gives
// "0x1A00", and 0x2 is padded to "0x0002".
QString hex4(uint32_t v)
{
    return QStringLiteral("0x%1").arg(v, 4, 16, QLatin1Char('0')).toUpper().replace(QLatin1String("0X"),
                                                                                    QLatin1String("0x"));
}

// ENI data type of an entry known only by its length.
QString typeOfBits(uint8_t bits)
{
    switch (bits) {
    case 1: return QStringLiteral("BOOL");
    case 8: return QStringLiteral("USINT");
    case 16: return QStringLiteral("UINT");
    case 32: return QStringLiteral("UDINT");
    case 64: return QStringLiteral("ULINT");
    // Lengths without a named type here become a bit string of that size, so 12 bits give "BIT12".
    default: return QStringLiteral("BIT%1").arg(bits);
    }
}

// CoE basic data types as SII PDO entries give them.
QString typeOfCode(uint8_t code, uint8_t bits)
{
    switch (code) {
    case 0x01: return QStringLiteral("BOOL");
    case 0x02: return QStringLiteral("SINT");
    case 0x03: return QStringLiteral("INT");
    case 0x04: return QStringLiteral("DINT");
    case 0x05: return QStringLiteral("USINT");
    case 0x06: return QStringLiteral("UINT");
    case 0x07: return QStringLiteral("UDINT");
    case 0x08: return QStringLiteral("REAL");
    case 0x11: return QStringLiteral("LREAL");
    case 0x15: return QStringLiteral("LINT");
    case 0x1B: return QStringLiteral("ULINT");
    // A code outside this list falls back to the length, which loses the sign: an unlisted code
    // with 8 bits becomes "USINT".
    default: return typeOfBits(bits);
    }
}

QString entryName(uint16_t index, uint8_t sub)
{
    return QStringLiteral("%1:%2").arg(hex4(index)).arg(sub, 2, 16, QLatin1Char('0'));
}

// Name and data type are filled in when the ESI leaves them empty: the PDO and its entries then go
// by their index, and the type follows from the bit length.
EniPdoCfg fromEsi(const kyt::esi::Pdo &p)
{
    EniPdoCfg pdo;
    pdo.u16Index = p.index;
    pdo.strName = p.name.empty() ? hex4(p.index) : qs(p.name);
    pdo.bFixed = p.fixed;
    pdo.bMandatory = p.mandatory;
    pdo.au16Exclude = p.excludes;
    for (const kyt::esi::PdoEntry &e : p.entries)
        pdo.aEntry.push_back({e.index, e.subIndex, e.bitLength,
                              e.name.empty() ? entryName(e.index, e.subIndex) : qs(e.name),
                              e.dataType.empty() ? typeOfBits(e.bitLength) : qs(e.dataType)});
    return pdo;
}

// Overwrites the name, the mailbox protocols and those sync managers the device describes; sync
// managers it lacks keep what liveBase() set. PDOs and assignments are appended, so s must come in
// with both lists empty.
void fromDevice(EniSlaveCfg &s, const kyt::esi::Device &d)
{
    s.strName = qs(d.name);
    s.u16MbxProtocols = d.mailboxProtocols;
    // Assignment and mapping are written through CoE objects, so both flags are dropped for a
    // device without CoE, whatever its description says.
    s.bPdoAssign = (d.mailboxProtocols & kyt::esi::kMbxCoE) && d.pdoAssign;
    s.bPdoConfig = (d.mailboxProtocols & kyt::esi::kMbxCoE) && d.pdoConfig;
    for (const kyt::esi::SyncManager &sm : d.syncManagers) {
        const EniSmCfg cfg{sm.startAddress, sm.defaultSize, sm.controlByte, sm.enable};
        // Sync managers of another type are skipped, and if a type occurs twice the later one
        // wins.
        if (sm.type == "MBoxOut")
            s.mbxOut = cfg;
        else if (sm.type == "MBoxIn")
            s.mbxIn = cfg;
        else if (sm.type == "Outputs")
            s.aSm[0] = cfg;
        else if (sm.type == "Inputs")
            s.aSm[1] = cfg;
    }
    // Direction 0 is outputs (RxPDOs), 1 is inputs (TxPDOs), the same order as in aSm.
    for (int dir = 0; dir < 2; ++dir) {
        const std::vector<kyt::esi::Pdo> &pdos = dir == 0 ? d.rxPdos : d.txPdos;
        for (const kyt::esi::Pdo &p : pdos)
            s.aPdo[static_cast<std::size_t>(dir)].push_back(fromEsi(p));
        // aPdo holds all the PDOs on offer, aAssign just the indexes picked to run by default.
        for (const kyt::esi::Pdo *p : kyt::esi::defaultAssignment(pdos))
            s.aAssign[static_cast<std::size_t>(dir)].push_back(p->index);
    }
}

// The SII image's PDO categories: assigned at power-on (flag 0x0002) or
// given a sync manager, fixed where flag 0x0010 says so.
bool fromSii(EniSlaveCfg &s, const sii::Info &info)
{
    // Leaves before s is touched, so BuildSlaveCfg() can go on to fromLive() with the same s.
    if (info.rxPdos.empty() && info.txPdos.empty())
        return false;
    for (int dir = 0; dir < 2; ++dir) {
        const std::vector<sii::Pdo> &pdos = dir == 0 ? info.rxPdos : info.txPdos;
        for (const sii::Pdo &p : pdos) {
            EniPdoCfg pdo;
            pdo.u16Index = p.u16Index;
            const std::string name = info.String(p.u8NameIdx);
            pdo.strName = name.empty() ? hex4(p.u16Index) : qs(name);
            pdo.bFixed = (p.u16Flags & 0x0010) != 0;
            pdo.bMandatory = (p.u16Flags & 0x0001) != 0;
            for (const sii::PdoEntry &e : p.entries) {
                const std::string entry = info.String(e.u8NameIdx);
                pdo.aEntry.push_back({e.u16Index, e.u8SubIndex, e.u8BitLength,
                                      entry.empty() ? entryName(e.u16Index, e.u8SubIndex) : qs(entry),
                                      typeOfCode(e.u8DataType, e.u8BitLength)});
            }
            s.aPdo[static_cast<std::size_t>(dir)].push_back(pdo);
            // 0xFF stands for no sync manager: such a PDO stays in aPdo to choose from but is not
            // assigned. Any other number assigns it to the sync manager of its direction; the
            // number itself is not kept.
            if (p.u8SyncManager != 0xFF)
                s.aAssign[static_cast<std::size_t>(dir)].push_back(p.u16Index);
        }
    }
    // SII sync manager types: 1 and 2 are mailbox out and in, 3 and 4 process data outputs and
    // inputs. Others are skipped.
    for (const sii::SyncManager &sm : info.syncManagers) {
        const EniSmCfg cfg{sm.u16StartAddress, sm.u16Length, sm.u8Control, sm.u8Enable != 0};
        if (sm.u8Type == 1)
            s.mbxOut = cfg;
        else if (sm.u8Type == 2)
            s.mbxIn = cfg;
        else if (sm.u8Type == 3)
            s.aSm[0] = cfg;
        else if (sm.u8Type == 4)
            s.aSm[1] = cfg;
    }
    return true;
}

EniPdoCfg livePdo(int dir, uint16_t u16Pdo, const CEniPdo &p)
{
    EniPdoCfg pdo;
    pdo.u16Index = u16Pdo;
    // Index 0 is no real PDO index, so such a PDO is named after its direction instead of
    // "0x0000".
    pdo.strName = u16Pdo == 0 ? (dir == 0 ? QStringLiteral("Outputs") : QStringLiteral("Inputs")) : hex4(u16Pdo);
    // Marks the mapping as not to be rewritten: the entries describe what the slave already has.
    pdo.bFixed = true;
    for (int e = 0; e < p.GetEntryCnt(); ++e) {
        const CEniPdoEntry &entry = *p.GetEntryPtr(e);
        const auto bits = static_cast<uint8_t>(entry.GetBitLen());
        pdo.aEntry.push_back({entry.m_u16Index, entry.m_u8SubIndex, bits,
                              entry.m_strName.isEmpty() ? entryName(entry.m_u16Index, entry.m_u8SubIndex)
                                                        : entry.m_strName,
                              entry.m_strDataType.isEmpty() ? typeOfBits(bits) : entry.m_strDataType});
    }
    return pdo;
}

// The PDOs the slave reported (over CoE, or its process-data sizes): what
// it runs with now. Their mapping is kept as it is (fixed).
void fromLive(EniSlaveCfg &s, const CEniSlave &live)
{
    // SM2 carries outputs and SM3 inputs, hence 2 + dir.
    for (int dir = 0; dir < 2; ++dir) {
        const CEniProcessData &pd = live.m_ProcessData;
        for (const uint16_t u16Pdo : pd.SmPdo(2 + dir)) {
            const CEniPdo *p = pd.FindPdo(dir, u16Pdo);
            // A PDO without a description is left out of both lists, so each index added to
            // aAssign here has its PDO in aPdo.
            if (!p)
                continue;
            s.aPdo[static_cast<std::size_t>(dir)].push_back(livePdo(dir, u16Pdo, *p));
            s.aAssign[static_cast<std::size_t>(dir)].push_back(u16Pdo);
        }
    }
}

// A CoE slave runs the assignment and mapping it holds in its dictionary,
// which the SII's PDO list (every PDO it offers, each with a sync manager)
// need not match: the file keeps the SII's PDOs to choose from, but assigns
// and maps what the slave runs, so applying it keeps the process image.
void takeLiveAssignment(EniSlaveCfg &s, const CEniSlave &live)
{
    const CEniProcessData &pd = live.m_ProcessData;
    if (pd.SmPdo(2).empty() && pd.SmPdo(3).empty())
        return; // nothing read: the SII's assignment stays
    for (int dir = 0; dir < 2; ++dir) {
        // The two directions are decided separately: one that is skipped here keeps the SII's
        // assignment while the other can still take the slave's.
        const std::span<const uint16_t> assigned = pd.SmPdo(2 + dir);
        // Index 0 is the byte model of a slave whose dictionary was not read.
        if (std::any_of(assigned.begin(), assigned.end(), [](uint16_t u16) { return u16 == 0; }))
            continue;
        auto &pdos = s.aPdo[static_cast<std::size_t>(dir)];
        for (const uint16_t u16Pdo : assigned) {
            const CEniPdo *p = pd.FindPdo(dir, u16Pdo);
            // The assignment is replaced after this loop, so on this exit the current direction
            // and any later one keep the SII's.
            if (!p)
                return;
            EniPdoCfg pdo = livePdo(dir, u16Pdo, *p);
            // known points into pdos and would be invalidated by push_back(), which is why the
            // branch that appends goes straight to the next PDO.
            const auto known = std::find_if(pdos.begin(), pdos.end(),
                                            [u16Pdo](const EniPdoCfg &x) { return x.u16Index == u16Pdo; });
            if (known == pdos.end()) {
                pdos.push_back(pdo);
                continue;
            }
            // The slave's dictionary gives the layout, the SII the better names. A name is carried
            // over where both have the same index and sub-index at the same place k: with
            // 0x6000:01 first in both, the SII's name stays; an entry that moved keeps the name
            // from livePdo().
            for (std::size_t k = 0; k < pdo.aEntry.size() && k < known->aEntry.size(); ++k)
                if (known->aEntry[k].u16Index == pdo.aEntry[k].u16Index &&
                    known->aEntry[k].u8SubIndex == pdo.aEntry[k].u8SubIndex)
                    pdo.aEntry[k].strName = known->aEntry[k].strName;
            // Replaces the entries alone: the PDO's own name and its fixed and mandatory flags
            // remain the SII's. Data types now come from livePdo(), so a 16-bit entry for which
            // the live model has no type becomes UINT even if the SII said INT.
            known->aEntry = pdo.aEntry;
        }
        // An empty list counts too: if the slave reports PDOs on SM2 and none on SM3, the SII's
        // input assignment is cleared.
        s.aAssign[static_cast<std::size_t>(dir)].assign(assigned.begin(), assigned.end());
    }
}

} // namespace

namespace {

// Common start of each way to build a slave: identity from the network, plus process-data sync
// managers of length 0 that stay in force where the description used afterwards gives none.
EniSlaveCfg liveBase(const CEniSlave &live)
{
    EniSlaveCfg s;
    s.strName = live.m_strName;
    s.u32VendorId = live.m_u32VendorId;
    s.u32ProductCode = live.m_u32ProductCode;
    s.u32Revision = live.m_u32Revision;
    s.u16MbxProtocols = live.m_u16MbxProtocols;
    s.aSm[0] = {0x1100, 0, 0x64, true};
    s.aSm[1] = {0x1400, 0, 0x20, true};
    return s;
}

QString who(int nPosition, const CEniSlave &live)
{
    return QStringLiteral("slave %1 (%2, vendor 0x%3, product 0x%4, revision 0x%5)")
        .arg(nPosition)
        .arg(live.m_strName)
        .arg(live.m_u32VendorId, 8, 16, QLatin1Char('0'))
        .arg(live.m_u32ProductCode, 8, 16, QLatin1Char('0'))
        .arg(live.m_u32Revision, 8, 16, QLatin1Char('0'));
}

} // namespace

// scanned.pLive must be set, as it is dereferenced unchecked. fromDevice() has to follow
// liveBase(), whose name, protocols and sync managers it overrides.
EniSlaveCfg BuildSlaveCfgFromDevice(int nPosition, const ScannedSlave &scanned, const kyt::esi::Device &d,
                                    QStringList &astrWarnings)
{
    const CEniSlave &live = *scanned.pLive;
    EniSlaveCfg s = liveBase(live);
    fromDevice(s, d);
    // fromDevice() has replaced the live name, possibly with an empty one.
    if (s.strName.isEmpty())
        s.strName = live.m_strName;
    s.strSource = qs(d.file);
    // A different revision is used with a warning, but the configuration keeps the identity found
    // on the network: with revision 0x00120000 live and 0x00110000 in the library, u32Revision
    // stays 0x00120000.
    if (d.revision != live.m_u32Revision)
        astrWarnings << QStringLiteral("%1: no ESI device with this revision; using revision 0x%2 of %3")
                            .arg(who(nPosition, live))
                            .arg(d.revision, 8, 16, QLatin1Char('0'))
                            .arg(qs(d.file));
    for (const std::string &note : d.notes)
        astrWarnings << QStringLiteral("%1: %2").arg(who(nPosition, live), qs(note));
    return s;
}

// Tries the sources in order: ESI library, SII image, then the PDOs in the live model. The two
// fallbacks each add a warning, so the user learns that the slave is generic. scanned.pLive must
// be set.
EniSlaveCfg BuildSlaveCfg(int nPosition, const ScannedSlave &scanned, const kyt::esi::Library *pLibrary,
                          QStringList &astrWarnings)
{
    const CEniSlave &live = *scanned.pLive;
    if (pLibrary)
        if (const auto match = pLibrary->find(live.m_u32VendorId, live.m_u32ProductCode, live.m_u32Revision))
            return BuildSlaveCfgFromDevice(nPosition, scanned, *match->device, astrWarnings);
    EniSlaveCfg s = liveBase(live);
    // fromSii() returns false for an image without PDOs; that slave takes the same path as one
    // without an image.
    if (scanned.sii && fromSii(s, *scanned.sii)) {
        // Has to come after fromSii(), whose PDO list and assignment it corrects.
        if (live.m_u16MbxProtocols & kCoeProtocol)
            takeLiveAssignment(s, live);
        s.strSource = QStringLiteral("SII");
        astrWarnings << QStringLiteral("%1: not in the ESI library; generic slave from its SII image")
                            .arg(who(nPosition, live));
    } else {
        fromLive(s, live);
        s.strSource = QStringLiteral("slave");
        astrWarnings << QStringLiteral("%1: not in the ESI library; generic slave with the PDOs it reports")
                            .arg(who(nPosition, live));
    }
    // Applies to both fallbacks, since an image without PDOs can still name the protocols. Zero
    // does not erase what the live slave gave.
    if (scanned.sii && scanned.sii->mailbox.u16Protocols)
        s.u16MbxProtocols = scanned.sii->mailbox.u16Protocols;
    // The standard mailbox layout where the SII gave none.
    if (s.u16MbxProtocols != 0 && (!s.mbxOut || !s.mbxIn)) {
        s.mbxOut = EniSmCfg{0x1000, 128, 0x26, true};
        s.mbxIn = EniSmCfg{0x1080, 128, 0x22, true};
    }
    return s;
}

// A slave's position is its index in aScanned. None is skipped, so aSlave[i] belongs to
// aScanned[i], and an empty scan gives an empty network.
EniNetworkCfg BuildNetworkCfg(const std::vector<ScannedSlave> &aScanned, const kyt::esi::Library *pLibrary,
                              QStringList &astrWarnings)
{
    EniNetworkCfg net;
    for (std::size_t i = 0; i < aScanned.size(); ++i)
        net.aSlave.push_back(BuildSlaveCfg(static_cast<int>(i), aScanned[i], pLibrary, astrWarnings));
    return net;
}
