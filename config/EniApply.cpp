/*
 * Compares an ENI model with the live one, writes the model's settings to the slaves and copies
 * its texts into the live model. Slaves are paired by bus position alone, so loops over both
 * models stop at the shorter one, while the comparison runs to the longer one and marks the gaps.
 * Applying goes in a fixed order: PDO records, other init commands, reconfiguration, then the size
 * readback. A failed step ends it with a reason in strError, while slaves without CoE are logged
 * and passed over.
 */
#include "EniApply.h"

#include "KytUsrDriver.h"
#include "kyt/common/ByteOrder.hpp"

#include <array>

namespace {

constexpr uint8_t kInfoMailbox = 40;
constexpr uint8_t kInfoOutBytes = 8;
constexpr uint8_t kInfoInBytes = 9;

ScanSlvIdentity identityOf(const CEniSlave &s)
{
    return {s.m_u32VendorId, s.m_u32ProductCode, s.m_u32Revision, s.m_strName, s.m_u16MbxProtocols};
}

// Asks the driver for one value of a slave and decodes the reply as little-endian. A result of
// zero or less gives nullopt, so callers can tell "no answer" from a value of 0.
std::optional<uint32_t> readInfo(uint8_t u8Slv, uint8_t u8Code)
{
    std::array<uint8_t, SPI_DATA_SIZE_MAX> buf{};
    const int32_t n = KYT_SlaveInfoGet(u8Slv, u8Code, buf.data());
    if (n <= 0)
        return std::nullopt;
    // The positive result is taken as the reply's length; the cap of 4 keeps the value within 32
    // bits, so bytes after the fourth are ignored.
    return static_cast<uint32_t>(kyt::loadLe(buf.data(), std::min<std::size_t>(static_cast<std::size_t>(n), 4)));
}

} // namespace

QString EniSlaveMatch::MatchText() const
{
    switch (kind) {
    case Kind::match: return QStringLiteral("yes");
    case Kind::revision: return QStringLiteral("revision differs");
    case Kind::other: return QStringLiteral("other device");
    case Kind::missing: return QStringLiteral("missing");
    case Kind::extra: return QStringLiteral("not in the file");
    }
    return {};
}

// Builds one row per bus position up to the longer of the two models. With three slaves in the
// file and two on the bus, row 2 has no live slave and becomes "missing".
std::vector<EniSlaveMatch> CompareEniWithNetwork(const CEcatNetInfo &eni, const CEcatNetInfo &live)
{
    std::vector<EniSlaveMatch> table;
    const int n = std::max(eni.GetSlvCnt(), live.GetSlvCnt());
    for (int i = 0; i < n; ++i) {
        EniSlaveMatch m;
        m.nPosition = i;
        const CEniSlave *e = eni.GetSlvPtr(i);
        const CEniSlave *l = live.GetSlvPtr(i);
        m.bExpected = e != nullptr;
        m.bFound = l != nullptr;
        if (e)
            m.expected = identityOf(*e);
        if (l)
            m.found = identityOf(*l);
        // The order of the tests matters: both null cases come first because the later branches
        // dereference e and l, and the vendor and product test precedes the revision test, so a
        // different product is reported as "other" even when its revision differs too. If no
        // branch applies, the row keeps its default kind, match.
        if (!l)
            m.kind = EniSlaveMatch::Kind::missing;
        else if (!e)
            m.kind = EniSlaveMatch::Kind::extra;
        else if (e->m_u32VendorId != l->m_u32VendorId || e->m_u32ProductCode != l->m_u32ProductCode)
            m.kind = EniSlaveMatch::Kind::other;
        else if (e->m_u32Revision != l->m_u32Revision)
            m.kind = EniSlaveMatch::Kind::revision;
        table.push_back(m);
    }
    return table;
}

bool AllMatch(const std::vector<EniSlaveMatch> &table)
{
    for (const EniSlaveMatch &m : table)
        if (!m.Ok())
            return false;
    // An empty table, from two models without slaves, does not count as a match.
    return !table.empty();
}

// Adds up the bits of the assigned PDOs and rounds up once, at the end. Two PDOs of 4 bits each
// give (8 + 7) / 8 = 1 byte, where rounding each PDO would give 2. An assigned index without a PDO
// record adds nothing.
uint16_t EniAssignedBytes(const CEniSlave &slv, int nDir)
{
    uint32_t bits = 0;
    const CEniProcessData &pd = slv.m_ProcessData;
    for (const uint16_t u16Pdo : pd.SmPdo(2 + nDir))
        if (const CEniPdo *p = pd.FindPdo(nDir, u16Pdo))
            for (int e = 0; e < p->GetEntryCnt(); ++e)
                bits += static_cast<uint32_t>(p->GetEntryPtr(e)->GetBitLen());
    return static_cast<uint16_t>((bits + 7) / 8);
}

namespace {

// Assignment and mapping commands are what the records carry.
bool pdoObject(uint16_t u16Index)
{
    return u16Index == 0x1C12 || u16Index == 0x1C13 || (u16Index >= 0x1600 && u16Index <= 0x17FF) ||
           (u16Index >= 0x1A00 && u16Index <= 0x1BFF);
}

// The file's other CoE writes for PREOP->SAFEOP (cycle settings, device
// parameters), in file order. false with the reason on the first failure.
bool downloadInitCmds(const CEcatNetInfo &eni, const CEcatNetInfo &live, const EniApplyLog &log, int &nDone,
                      QString &strError)
{
    constexpr uint32_t kTimeout = 2000000000;
    constexpr std::size_t kMaxWrite = SPI_DATA_SIZE_MAX - 12;
    // The smaller count keeps both models' slave pointers valid; file slaves beyond the live
    // network get no commands.
    for (int i = 0; i < std::min(eni.GetSlvCnt(), live.GetSlvCnt()); ++i) {
        const auto u8Slv = static_cast<uint8_t>(i);
        std::optional<uint32_t> mbx;
        for (const kyt::common::CoeInitCmd &c : eni.GetSlvPtr(i)->m_aInitCmds) {
            // PDO assignment and mapping writes are skipped here because ApplyEni has already
            // handled them as records.
            if (!c.writes() || !c.runsOn("PS") || pdoObject(c.index))
                continue;
            const QString what = QString::asprintf("Slave%d %s", i, c.target().c_str()) +
                                 (c.comment.empty() ? QString() : QStringLiteral(" (%1)").arg(QString::fromStdString(c.comment)));
            // Read at most once per slave, and only when it has a command to write. A failed read
            // becomes 0, which has no CoE bit, so the commands are logged as left out instead of
            // ending the run.
            if (!mbx)
                mbx = readInfo(u8Slv, kInfoMailbox).value_or(0);
            if (!(*mbx & kCoeProtocol)) {
                log(QStringLiteral("Init command : %1 left out, the slave has no CoE").arg(what));
                continue;
            }
            // Unlike missing CoE, unusable data ends the whole run. The upper limit is checked
            // before the size is narrowed to 16 bits.
            if (c.badData || c.data.empty() || c.data.size() > kMaxWrite) {
                strError = QStringLiteral("Init command : %1 has no data that can be written (%2 bytes)")
                               .arg(what)
                               .arg(c.data.size());
                return false;
            }
            // The command is const here, so the driver gets a writable copy of its bytes.
            std::vector<uint8_t> data = c.data;
            const auto u16Size = static_cast<uint16_t>(data.size());
            const int32_t r = c.completeAccess
                                  ? KYT_EcatSdoCAReq(KYT_SDO_WRITE, u8Slv, c.index, c.subindex, u16Size, kTimeout, data.data())
                                  : KYT_EcatSdoWrite(u8Slv, c.index, c.subindex, u16Size, kTimeout, data.data());
            if (r <= 0) {
                strError = QStringLiteral("Init command : %1 error (result %2)").arg(what).arg(r);
                return false;
            }
            log(QStringLiteral("Init command : %1 done").arg(what));
            ++nDone;
        }
    }
    return true;
}

// True when the record maps no entries and its PDO list equals the live assignment in both content
// and order. A record listing 0x1601, 0x1600 against a live 0x1600, 0x1601 is therefore still
// downloaded.
bool assignsOnlyWhatIsThere(const pdo_config_t &rec, const CEniSlave &live)
{
    // The cap keeps the loops below within 16 places, the most a sync manager's list in the model
    // can hold.
    const int nPdo = std::min<int>(rec.PDOCnt, 16);
    for (int i = 0; i < nPdo; ++i)
        if (rec.EntryCnt[i] != 0)
            return false;
    const auto &assigned = live.m_ProcessData.SmPdo(rec.SmaIdx == 0x1C12 ? 2 : 3);
    if (static_cast<int>(assigned.size()) != nPdo)
        return false;
    for (int i = 0; i < nPdo; ++i)
        if (assigned[static_cast<std::size_t>(i)] != rec.MapIdx[i])
            return false;
    return true;
}

} // namespace

std::optional<EniApplyResult> ApplyEni(const CEcatNetInfo &eni, const CEcatNetInfo &live, const EniApplyLog &log,
                                       QString &strError)
{
    EniApplyResult result;
    std::vector<pdo_config_t> tbl(kPdoCfgTblSize);
    EniReport report;
    const int nRecords = NetInfoToConfigPdoTbl(eni, tbl, nullptr, &report);
    for (const QString &w : report.astrWarnings)
        log(w);

    KYT_EnableFIFO(0);
    KYT_ClearFIFO(0);
    for (int r = 0; r < nRecords; ++r) {
        pdo_config_t &rec = tbl[static_cast<std::size_t>(r)];
        const CEniSlave *slv = live.GetSlvPtr(rec.SlvIdx);
        // Records for positions the live network does not have are dropped without a log line.
        if (!slv)
            continue;
        // The model's protocols are cleared for slaves with little process
        // data; ask the slave itself.
        const std::optional<uint32_t> mbx = readInfo(rec.SlvIdx, kInfoMailbox);
        // A slave that does not answer is treated like one without CoE: its record is skipped and
        // the run goes on.
        if (!mbx || !(*mbx & kCoeProtocol)) {
            log(QString::asprintf("Slave%d has no CoE: its PDO configuration (0x%X) is left as it is", rec.SlvIdx,
                                  rec.SmaIdx));
            continue;
        }
        // Slaves often keep a fixed assignment read-only: a record that only
        // assigns what the slave already has changes nothing, so leave it out.
        if (assignsOnlyWhatIsThere(rec, *slv)) {
            log(QString::asprintf("Setup PDO : Slave%d Sma(0x%X) already assigned", rec.SlvIdx, rec.SmaIdx));
            continue;
        }
        // Zero counts as failure here, as with the init commands, whereas the reconfiguration
        // below fails only on a negative result.
        if (KYT_EcatSdoSetPdoConfig(&rec) <= 0) {
            strError = QString::asprintf("Setup PDO : Slave%d Sma(0x%X) error", rec.SlvIdx, rec.SmaIdx);
            return std::nullopt;
        }
        log(QString::asprintf("Setup PDO : Slave%d Sma(0x%X) done", rec.SlvIdx, rec.SmaIdx));
        ++result.nRecords;
    }

    if (!downloadInitCmds(eni, live, log, result.nInitCmds, strError))
        return std::nullopt;

    // Must follow all downloads, so that the sizes read below are those of the new configuration.
    const int32_t r = KYT_EcatReconfig();
    if (r < 0) {
        strError = QString::asprintf("KYT_ECAT_CONFIG error : %d", r);
        return std::nullopt;
    }
    for (int i = 0; i < std::min(eni.GetSlvCnt(), live.GetSlvCnt()); ++i) {
        EniSlaveImage img;
        img.nPosition = i;
        const auto u8Slv = static_cast<uint8_t>(i);
        const std::optional<uint32_t> out = readInfo(u8Slv, kInfoOutBytes), in = readInfo(u8Slv, kInfoInBytes);
        if (!out || !in) {
            // If both reads failed, the message names the output code, as that one is tested
            // first.
            strError = QString::asprintf("ERROR : KYT_SlaveInfoGet(%d, 0x%X) fail", i, out ? kInfoInBytes : kInfoOutBytes);
            return std::nullopt;
        }
        img.u16OutBytes = static_cast<uint16_t>(*out);
        img.u16InBytes = static_cast<uint16_t>(*in);
        img.u16EniOutBytes = EniAssignedBytes(*eni.GetSlvPtr(i), 0);
        img.u16EniInBytes = EniAssignedBytes(*eni.GetSlvPtr(i), 1);
        result.aSlave.push_back(img);
    }
    return result;
}

// Finds PDOs by index in the same direction, but entries by place: an entry gets its texts only if
// the file's PDO has the same index and subindex at the same position. An entry shifted by one
// place is left as it was and not counted.
int NameProcessDataFromEni(CEcatNetInfo &live, const CEcatNetInfo &eni)
{
    int named = 0;
    for (int i = 0; i < std::min(live.GetSlvCnt(), eni.GetSlvCnt()); ++i) {
        CEniProcessData &lpd = live.GetSlvPtr(i)->m_ProcessData;
        const CEniProcessData &epd = eni.GetSlvPtr(i)->m_ProcessData;
        for (int dir = 0; dir < kEniDirCnt; ++dir)
            for (int p = 0; p < lpd.GetPdoCnt(dir); ++p) {
                CEniPdo *lp = lpd.GetPdoPtr(dir, p);
                const CEniPdo *ep = epd.FindPdo(dir, lp->m_u16Index);
                // An unnamed PDO in the file leaves the live name alone, which may come from
                // another source.
                if (ep && !ep->m_strName.isEmpty())
                    lp->m_strName = ep->m_strName;
                // ep is tested in the loop condition, so a PDO the file does not have skips the
                // entries.
                for (int e = 0; ep && e < lp->GetEntryCnt() && e < ep->GetEntryCnt(); ++e) {
                    CEniPdoEntry &le = *lp->GetEntryPtr(e);
                    const CEniPdoEntry &ee = *ep->GetEntryPtr(e);
                    if (le.m_u16Index != ee.m_u16Index || le.m_u8SubIndex != ee.m_u8SubIndex)
                        continue;
                    le.m_strName = ee.m_strName;
                    le.m_strComment = ee.m_strComment;
                    le.m_strDataType = ee.m_strDataType;
                    le.m_u32Signed = ee.m_u32Signed;
                    ++named;
                }
            }
    }
    return named;
}
