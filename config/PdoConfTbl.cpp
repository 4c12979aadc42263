// PDO configuration tables from the network model.
#include "PdoConfTbl.h"

#include <algorithm>
#include <vector>

// GenHeadFile takes its slave names from here when the caller passes no table of its own. The
// functions below write to it only when it is handed to them as the names argument.
SlvNameTbl SlvName;

namespace {

using PlaceFn = int (*)(pdo_config_t *, uint8_t, uint8_t, uint16_t, uint8_t, uint8_t);

// Pads to four digits, so 0x1A prints as 0x001A. The prefix stays outside the upper-casing, which
// keeps its x in lower case.
QString Hex4(uint16_t u16Value)
{
    return QStringLiteral("0x") + QString::number(u16Value, 16).toUpper().rightJustified(4, QLatin1Char('0'));
}

// Fills one record from slave k's PDOs of direction dir. Assigned PDOs that
// cannot be written are left out and counted off PDOCnt; entries of one PDO
// are never split, so a record holds whole PDOs only.
// pFixed, when given, keeps fixed PDOs as assignment-only slots (EntryCnt 0:
// assigned without touching their mapping) and collects their indices.
void FillRecord(const CEniSlave &slv, int nSlv, int nDir, std::vector<uint16_t> *pFixed, PlaceFn place,
                pdo_config_t &rec, QStringList *pastrWarnings)
{
    auto warn = [&](const QString &strText) {
        if (pastrWarnings)
            *pastrWarnings << QStringLiteral("Slave %1: %2").arg(nSlv).arg(strText);
    };
    // Starts from an empty record so that nothing of an earlier fill survives. A direction without
    // PDOs still gets the slave's identity, and its PDOCnt of 0 tells callers there is nothing to
    // configure.
    rec = pdo_config_t{};
    rec.VendorId = slv.m_u32VendorId;
    rec.ProductId = slv.m_u32ProductCode;
    rec.SlvIdx = static_cast<uint8_t>(nSlv);
    rec.SmaIdx = static_cast<uint16_t>(kSmaRx + nDir);

    const CEniProcessData &pd = slv.m_ProcessData;
    // nSlot counts the PDOs kept and nUsed the entries they occupy. nSlot moves on only once a PDO
    // is accepted, so one that is left out gives its slot and positions to the next.
    int nSlot = 0;
    int nUsed = 0;
    // An assignment-only slot before a PDO is no gap in its entries: they go
    // straight behind the ones in use.
    bool bAfterAssignOnly = false;
    for (uint16_t u16PdoIdx : pd.SmPdo(2 + nDir)) {
        const CEniPdo *pPdo = pd.FindPdo(nDir, u16PdoIdx);
        if (!pPdo) {
            warn(QStringLiteral("PDO %1 assigned to SM%2 has no PDO record, left out").arg(Hex4(u16PdoIdx)).arg(2 + nDir));
            continue;
        }
        // Without pFixed a fixed PDO is treated like any other and its entries are copied into the
        // record. With it the slot takes no entry positions, so nUsed stays put.
        if (pFixed && pPdo->m_u32Fixed) {
            pFixed->push_back(u16PdoIdx);
            rec.MapIdx[nSlot] = u16PdoIdx;
            rec.EntryCnt[nSlot] = 0;
            ++nSlot;
            bAfterAssignOnly = true;
            continue;
        }
        int nEntries = pPdo->GetEntryCnt();
        // Tested for the whole PDO before its first entry is written. With 250 entries in use, a
        // PDO of 10 would need 260 of the 256 places, so the loop ends and the slots filled so far
        // stand.
        if (nUsed + nEntries > kPdoCfgMaxEntry) {
            warn(QStringLiteral("the mapping of PDO %1 passes %2 entries; it and the PDOs after it are left out")
                     .arg(Hex4(u16PdoIdx))
                     .arg(kPdoCfgMaxEntry));
            break;
        }
        int nPlaced = 0;
        for (; nPlaced < nEntries; ++nPlaced) {
            const CEniPdoEntry *pEntry = pPdo->GetEntryPtr(nPlaced);
            // place() adds up the counts of the earlier slots and refuses when one is 0, as it is
            // for an assignment-only slot. The position is therefore worked out here: with a fixed
            // PDO in slot 0, two entries of slot 1 go to positions 0 and 1.
            if (bAfterAssignOnly) {
                SetPdoEntryAt(rec, nUsed + nPlaced,
                              PdoEntryValue(pEntry->m_u16Index, pEntry->m_u8SubIndex,
                                            static_cast<uint8_t>(pEntry->GetBitLen())));
                continue;
            }
            if (place(&rec, static_cast<uint8_t>(nSlot), static_cast<uint8_t>(nPlaced), pEntry->m_u16Index,
                      pEntry->m_u8SubIndex, static_cast<uint8_t>(pEntry->GetBitLen())) != 1)
                break;
        }
        if (nPlaced < nEntries) {
            // Wipes what was written for this PDO, because its positions lie past nUsed and a
            // shorter PDO or none may follow.
            for (int e = 0; e < nPlaced; ++e)
                SetPdoEntryAt(rec, nUsed + e, 0);
            warn(QStringLiteral("PDO %1 follows a PDO without entries, left out").arg(Hex4(u16PdoIdx)));
            continue;
        }
        rec.MapIdx[nSlot] = u16PdoIdx;
        // This count must be set before the next PDO is placed, since place() derives the start
        // position from it. A PDO without entries also gets here and keeps its slot with a count
        // of 0, which makes place() refuse entries for later slots.
        rec.EntryCnt[nSlot] = static_cast<uint16_t>(nEntries);
        nUsed += nEntries;
        ++nSlot;
    }
    rec.PDOCnt = static_cast<uint8_t>(nSlot);
}

// A fixed PDO's mapping cannot be written: its record slot only assigns it,
// and the slave keeps its own mapping; the user should know.
QString FixedPdoNote(int nSlv, const std::vector<uint16_t> &au16Fixed)
{
    QStringList astrIdx;
    for (uint16_t u16Idx : au16Fixed)
        astrIdx << Hex4(u16Idx);
    // The caller passes a list with at least one index, so any size other than 1 means several.
    return au16Fixed.size() == 1
               ? QStringLiteral("slave %1: assigned PDO %2 is fixed: assigned only, the slave's own mapping is used")
                     .arg(nSlv)
                     .arg(astrIdx.front())
               : QStringLiteral("slave %1: assigned PDOs %2 are fixed: assigned only, the slave's own mapping is used")
                     .arg(nSlv)
                     .arg(astrIdx.join(QStringLiteral(", ")));
}

void SetEntries(pdo_config_t &rec, std::span<const uint32_t> au32Entry)
{
    for (std::size_t e = 0; e < au32Entry.size(); ++e)
        SetPdoEntryAt(rec, static_cast<int>(e), au32Entry[e]);
    // The entries start at position 0 and are all counted on slot 0, so this suits only a record
    // with a single PDO.
    rec.EntryCnt[0] = static_cast<uint16_t>(au32Entry.size());
}

} // namespace

// Writes one entry into the shared entry list, where the PDOs lie one behind the other. The start
// is the sum of the counts before the slot: with counts 3 and 2, entry 1 of slot 2 lands at
// position 6. Returns 1 when stored, -1 when an earlier slot has a count of 0, and -2 when the
// slot or position is out of range. EntryCnt and PDOCnt are left to the caller, so slots must be
// completed in ascending order.
int SetPdoConfTbl(pdo_config_t *pTbl, uint8_t u8PdoNo, uint8_t u8EntryNo, uint16_t u16Index, uint8_t u8SubIndex,
                  uint8_t u8BitLen)
{
    if (u8PdoNo >= kPdoCfgMaxPdo)
        return -2;
    int nStart = 0;
    for (int j = 0; j < u8PdoNo; ++j) {
        if (pTbl->EntryCnt[j] == 0)
            return -1;
        nStart += pTbl->EntryCnt[j];
    }
    int nPos = nStart + u8EntryNo;
    if (nPos >= kPdoCfgMaxEntry)
        return -2;
    SetPdoEntryAt(*pTbl, nPos, PdoEntryValue(u16Index, u8SubIndex, u8BitLen));
    return 1;
}

// Same placement and return codes as SetPdoConfTbl, so a change there reaches both kinds of table.
int CombiPdoConfTbl(pdo_config_t *pTbl, uint8_t u8PdoNo, uint8_t u8EntryNo, uint16_t u16Index, uint8_t u8SubIndex,
                    uint8_t u8BitLen)
{
    return SetPdoConfTbl(pTbl, u8PdoNo, u8EntryNo, u16Index, u8SubIndex, u8BitLen);
}

int UpdatePdoCfgTbl(const CEcatNetInfo &net, std::span<pdo_config_t> tbl, SlvNameTbl &astrNames,
                    QStringList *pastrWarnings)
{
    // Each slave takes two records, so a span of 7 serves 3 slaves and its last record is not
    // touched.
    int nTblSlv = static_cast<int>(std::min<std::size_t>(tbl.size(), kPdoCfgTblSize) / 2);
    int nSlvCnt = std::min(net.GetSlvCnt(), nTblSlv);
    if (pastrWarnings && net.GetSlvCnt() > nSlvCnt) {
        *pastrWarnings << QStringLiteral("The table holds %1 slaves; slaves from position %1 on are left out")
                              .arg(nTblSlv);
    }
    for (int k = 0; k < nSlvCnt; ++k) {
        const CEniSlave &slv = *net.GetSlvPtr(k);
        for (int nDir = 0; nDir < kEniDirCnt; ++nDir) {
            // The place is fixed, 2k for RxPDOs and 2k + 1 for TxPDOs, even when a direction has
            // no PDOs; GenHeadFile relies on this pairing. Passing no list for fixed PDOs keeps
            // their entries, from which the structure members are made.
            auto r = static_cast<std::size_t>(2 * k + nDir);
            FillRecord(slv, k, nDir, nullptr, SetPdoConfTbl, tbl[r], pastrWarnings);
            astrNames[r] = slv.m_strName;
        }
    }
    // Marks the unused pairs with kNoSlave, so that a reader can tell them from slave 0.
    // GenHeadFile stops at the first pair whose SlvIdx is above 127.
    for (auto r = static_cast<std::size_t>(2 * nSlvCnt); r < 2 * static_cast<std::size_t>(nTblSlv); ++r) {
        tbl[r] = pdo_config_t{};
        tbl[r].SlvIdx = kNoSlave;
        astrNames[r].clear();
    }
    return 2 * nSlvCnt;
}

// Builds a dense table: only records with PDOs are kept, so a slave takes zero, one or two of them
// and must be found by SlvIdx, not by position. Returns the number of records.
int NetInfoToConfigPdoTbl(const CEcatNetInfo &net, std::span<pdo_config_t> tbl, SlvNameTbl *pNames,
                          EniReport *pReport)
{
    QStringList astrWarnings;
    std::size_t r = 0;
    int nSlvCnt = net.GetSlvCnt();
    // SlvIdx is 8 bits and 0xFF marks a record without a slave.
    constexpr int kMaxSlv = kNoSlave;
    for (int k = 0; k < nSlvCnt; ++k) {
        if (k >= kMaxSlv) {
            astrWarnings << QStringLiteral("Slaves from position %1 on cannot be addressed and are left out").arg(kMaxSlv);
            break;
        }
        const CEniSlave &slv = *net.GetSlvPtr(k);
        bool bFull = false;
        // Shared by both directions, so a slave gets one note however its fixed PDOs are spread.
        std::vector<uint16_t> au16Fixed;
        for (int nDir = 0; nDir < kEniDirCnt; ++nDir) {
            // Tested before each fill, because FillRecord writes to the record even if it turns
            // out to have no PDOs.
            if (r >= tbl.size()) {
                bFull = true;
                break;
            }
            FillRecord(slv, k, nDir, &au16Fixed, CombiPdoConfTbl, tbl[r], &astrWarnings);
            if (pNames && r < pNames->size())
                (*pNames)[r] = slv.m_strName;
            // A record without PDOs is not counted, and the next fill overwrites it.
            if (tbl[r].PDOCnt > 0)
                ++r;
        }
        if (!au16Fixed.empty())
            astrWarnings << FixedPdoNote(k, au16Fixed);
        if (bFull) {
            astrWarnings << QStringLiteral("The table is full after %1 records; slaves from position %2 on are left out")
                                .arg(tbl.size())
                                .arg(k);
            break;
        }
    }
    // The last attempt may have left a record without PDOs behind the count.
    if (r < tbl.size())
        tbl[r] = pdo_config_t{};

    if (pReport) {
        pReport->astrWarnings << astrWarnings;
        // The return value is just 0 in this case, so the text tells the user why. An error
        // already reported is kept.
        if (r == 0 && nSlvCnt > 0 && pReport->strError.isEmpty()) {
            pReport->strError = QStringLiteral("%1 slave(s) found, but none has process data to configure: "
                                               "no PDO assigned to SM2/SM3")
                                    .arg(nSlvCnt);
        }
    }
    return static_cast<int>(r);
}

// Loads the file into a temporary model and converts that. The result is -1 when loading returns
// -1, 0 for other load failures or a file without slaves, and otherwise the record count.
// GenConfigCode reports a negative count as an unreadable ENI file. The table is not written
// unless loading succeeds.
int LoadEniToConfigTbl(const QString &strPath, std::span<pdo_config_t> tbl, EniReport *pReport, SlvNameTbl *pNames)
{
    CEcatNetInfo net;
    net.m_strFileName = strPath;
    EniReport report;
    int nRet = net.LoadFromENI(&report);
    int nRecords = nRet == -1 ? -1 : 0;
    if (nRet == 0 && net.GetSlvCnt() > 0)
        nRecords = NetInfoToConfigPdoTbl(net, tbl, pNames, &report);
    if (pReport)
        *pReport = report;
    return nRecords;
}

// A built-in drive record with its one PDO; the caller adds the entries.
static pdo_config_t DriveRecord(uint8_t u8Slv, uint16_t u16Sma, uint16_t u16Pdo)
{
    pdo_config_t rec{};
    rec.VendorId = kStdDriveVendorId;
    rec.ProductId = kStdDriveProductId;
    rec.SlvIdx = u8Slv;
    rec.PDOCnt = 1;
    rec.SmaIdx = u16Sma;
    rec.MapIdx[0] = u16Pdo;
    return rec;
}

// The six entries add up to 112 bits, a 14-byte output image. Their order is the order in the
// image, so moving one shifts the offsets of those behind it.
pdo_config_t DriveRxPdoCfg(uint8_t u8Slv)
{
    pdo_config_t rec = DriveRecord(u8Slv, kSmaRx, 0x1600);
    const uint32_t au32Entry[] = {
        PdoEntryValue(0x607A, 0, 32), // target position
        PdoEntryValue(0x60FF, 0, 32), // target velocity
        PdoEntryValue(0x6071, 0, 16), // target torque
        PdoEntryValue(0x6040, 0, 16), // controlword
        PdoEntryValue(0x6060, 0, 8),  // modes of operation
        PdoEntryValue(0x2001, 0, 8),
    };
    SetEntries(rec, au32Entry);
    return rec;
}

// The seven entries add up to 128 bits, a 16-byte input image.
pdo_config_t DriveTxPdoCfg(uint8_t u8Slv)
{
    pdo_config_t rec = DriveRecord(u8Slv, kSmaTx, 0x1A00);
    const uint32_t au32Entry[] = {
        PdoEntryValue(0x6064, 0, 32), // position actual value
        PdoEntryValue(0x606C, 0, 32), // velocity actual value
        PdoEntryValue(0x6077, 0, 16), // torque actual value
        PdoEntryValue(0x6041, 0, 16), // statusword
        PdoEntryValue(0x603F, 0, 16), // error code
        PdoEntryValue(0x6061, 0, 8),  // modes of operation display
        PdoEntryValue(0x2000, 0, 8),
    };
    SetEntries(rec, au32Entry);
    return rec;
}

// Fills records 0 to 13 as Rx/Tx pairs for slaves 0 to 6. The span must hold at least 14 records;
// later ones are left alone.
void FillDefaultDrivePdoCfg(std::span<pdo_config_t> tbl)
{
    constexpr uint8_t kDriveCnt = 7;
    for (uint8_t k = 0; k < kDriveCnt; ++k) {
        tbl[2u * k] = DriveRxPdoCfg(k);
        tbl[2u * k + 1] = DriveTxPdoCfg(k);
    }
}

int AddScannedSlv(CEcatNetInfo &net, int nPos, const ScanSlvIdentity &identity)
{
    int nCnt = net.AddSlv();
    if (nCnt < 0)
        return -1;
    // CurSlv() is used as the slave just added, so nothing may be added between the two calls.
    // nPos only sets the auto-increment address.
    CEniSlave &slv = *net.CurSlv();
    slv.m_strName = identity.strName;
    slv.m_u32VendorId = identity.u32VendorId;
    slv.m_u32ProductCode = identity.u32ProductCode;
    slv.m_u32Revision = identity.u32Revision;
    slv.m_u16MbxProtocols = identity.u16MbxProtocols;
    slv.m_u16AutoIncAddr = AutoIncAddrOf(nPos);
    return nCnt;
}

// Adds a PDO read from a slave, both to its direction's list and to the sync manager's assignment.
// Returns the result of AddPdo, -1 for a bad direction or a failed add, and -2 when the sync
// manager can take no more PDOs.
int AddScannedPdo(CEniSlave &slv, int nDir, uint16_t u16PdoIndex, std::span<const uint32_t> au32Mapping)
{
    CEniProcessData &pd = slv.m_ProcessData;
    if (nDir < 0 || nDir >= kEniDirCnt)
        return -1;
    // Comes before AddPdo so that a full assignment list leaves the model unchanged.
    if (pd.GetSmPdoCnt(2 + nDir) >= kEniSmPdoMax)
        return -2;
    int nCnt = pd.AddPdo(nDir);
    if (nCnt < 0)
        return -1;
    pd.AddSmPdo(2 + nDir, u16PdoIndex);
    CEniPdo &pdo = *pd.CurPdo(nDir);
    pdo.m_u16Index = u16PdoIndex;
    for (uint32_t u32Value : au32Mapping) {
        if (pdo.AddEntry() < 0)
            return -1;
        CEniPdoEntry &entry = *pdo.CurEntry();
        // A mapping value holds the index in the upper 16 bits, then the sub-index and the bit
        // length in one byte each: 0x60400010 is object 0x6040, sub-index 0, 16 bits.
        entry.m_u16Index = static_cast<uint16_t>(u32Value >> 16);
        entry.m_u8SubIndex = static_cast<uint8_t>(u32Value >> 8);
        entry.SetBitLen(static_cast<uint8_t>(u32Value));
    }
    return nCnt;
}
