/*
 * Carries the results of a live scan into the network model that the rest of the program uses.
 * GetSlvInfo comes first: it starts a fresh scan and a fresh model holding identities only.
 * GetPdoInfo then adds the PDOs of one direction per call, and NameScannedEntries last writes the
 * names over them. The three share the scan kept in the context, and they pair model and scan by
 * position. NetInfoFromScan builds a whole model in one go from slaves already scanned.
 */
#include "LiveScan.h"

#include "EsiDescriptions.h"
#include "kyt/services/SiiPdoRead.h"

namespace {

using kyt::services::ScanEntry;
using kyt::services::ScanPdo;
using kyt::services::ScanSlave;

// Creates the scan on first use and returns the same one until GetSlvInfo resets it. The log
// callback and the cycle time are taken at creation, so changing them in the context later does
// not reach a running scan.
kyt::services::LiveScan &ScanOf(LiveScanContext &ctx)
{
    if (!ctx.pScan)
        ctx.pScan = std::make_shared<kyt::services::LiveScan>(
            [log = ctx.log](const std::string &line) {
                if (log)
                    log(QString::fromStdString(line));
            },
            ctx.u32CycleTimeNs);
    return *ctx.pScan;
}

void CopyEntry(const ScanEntry &from, CEniPdoEntry &to)
{
    to.m_u16Index = from.u16Index;
    to.m_u8SubIndex = from.u8SubIndex;
    to.SetBitLen(from.u8BitLength);
    to.m_strName = QString::fromStdString(from.strName);
    to.m_strDataType = QString::fromStdString(from.strDataType);
    to.m_u32Signed = kyt::services::DataTypeSigned(from.u16DataType) ? 1 : 0;
}

// One direction of a scanned slave into its model. -11 when the model
// cannot take a PDO or an entry.
int CopyDirection(const ScanSlave &from, CEniSlave &to, int nDir)
{
    CEniProcessData &pd = to.m_ProcessData;
    // Direction 0 (outputs) belongs to SM2 and direction 1 (inputs) to SM3. This number files the
    // PDO under its direction, while m_nSm below keeps the sync manager the scan recorded.
    const int nSm = 2 + nDir;
    for (const ScanPdo &p : from.pdos[static_cast<std::size_t>(nDir)]) {
        // Stops at the first refusal; PDOs and entries added before it stay in the model.
        if (pd.AddSmPdo(nSm, p.u16Index) < 0 || pd.AddPdo(nDir) < 0)
            return -11;
        CEniPdo &pdo = *pd.CurPdo(nDir);
        pdo.m_u16Index = p.u16Index;
        pdo.m_u32Fixed = p.bFixed ? 1 : 0;
        pdo.m_nSm = p.nSyncManager;
        pdo.m_strName = QString::fromStdString(p.strName);
        for (const ScanEntry &e : p.entries) {
            if (pdo.AddEntry() < 0)
                return -11;
            CopyEntry(e, *pdo.CurEntry());
        }
    }
    return 1;
}

void CopyIdentity(const ScanSlave &from, CEniSlave &to)
{
    to.m_u32VendorId = from.u32VendorId;
    to.m_u32ProductCode = from.u32ProductCode;
    to.m_u32Revision = from.u32Revision;
    // Latin-1 turns each byte into one character, so a device name that is not valid UTF-8 still
    // converts without replacement characters.
    to.m_strName = QString::fromLatin1(from.strName.c_str());
    to.m_u16AutoIncAddr = from.u16AutoIncAddr;
    to.m_u16MbxProtocols = from.u16MailboxProtocols;
}

} // namespace

QString ChipUidLine(const std::array<uint8_t, 16> &au8Uid)
{
    return QString::fromStdString(kyt::services::chipUidLine(au8Uid));
}

std::unique_ptr<CEcatNetInfo> NetInfoFromScan(const std::vector<ScanSlave> &slaves)
{
    auto pNet = std::make_unique<CEcatNetInfo>();
    for (const ScanSlave &s : slaves) {
        // Once the model takes no more slaves the rest are left out, and the caller gets those
        // that fitted.
        if (pNet->AddSlv() < 0)
            break;
        CopyIdentity(s, *pNet->CurSlv());
        for (int nDir = 0; nDir < kEniDirCnt; ++nDir)
            CopyDirection(s, *pNet->CurSlv(), nDir);
    }
    return pNet;
}

int GetSlvInfo(std::unique_ptr<CEcatNetInfo> &pNet, uint8_t u8SlvCnt, LiveScanContext &ctx)
{
    // Dropping the old scan keeps slaves of an earlier run from mixing with this one; ScanOf then
    // builds a new scan with the context's current log and cycle time.
    ctx.pScan.reset();
    kyt::services::LiveScan &scan = ScanOf(ctx);
    const int r = scan.readSlaves(u8SlvCnt);
    pNet = std::make_unique<CEcatNetInfo>();
    // The slaves the scan holds are copied whatever r says, so the caller has to check the result
    // as well as the model.
    for (const ScanSlave &s : scan.slaves()) {
        if (pNet->AddSlv() < 0) {
            ctx.log(QString::asprintf("%d AddSlv fail", pNet->GetSlvCnt()));
            return 0;
        }
        CopyIdentity(s, *pNet->CurSlv());
    }
    return r;
}

// Call once per direction after GetSlvInfo: CopyDirection only adds, so a second call for the same
// direction would add its PDOs again.
int GetPdoInfo(CEcatNetInfo &net, uint8_t u8SlvCnt, uint16_t u16Sma, LiveScanContext &ctx)
{
    kyt::services::LiveScan &scan = ScanOf(ctx);
    const int r = scan.readPdos(u8SlvCnt, u16Sma);
    ctx.au8ChipUid = scan.chipUid();
    // On -1 the model is left untouched, though the chip UID has already been taken over.
    if (r == -1)
        return r;
    // kSmaRx gives direction 0 and the object index one above it gives direction 1; the result
    // indexes a two-element array, so no other u16Sma is valid.
    const int nDir = u16Sma - kyt::services::kSmaRx;
    const std::vector<ScanSlave> &slaves = scan.slaves();
    // Stops at the shorter of the two lists, since the model may hold fewer slaves than the scan.
    for (int i = 0; i < net.GetSlvCnt() && i < static_cast<int>(slaves.size()); ++i) {
        CEniSlave &slv = *net.GetSlvPtr(i);
        slv.m_u16MbxProtocols = slaves[static_cast<std::size_t>(i)].u16MailboxProtocols;
        if (const int c = CopyDirection(slaves[static_cast<std::size_t>(i)], slv, nDir); c < 0) {
            ctx.log(QString::asprintf("ERR: Slave%d AddPdo(0x%X)", i, u16Sma));
            return c;
        }
    }
    return r;
}

int NameScannedEntries(CEcatNetInfo &net, LiveScanContext &ctx, const kyt::services::DescriptionSource &descriptions)
{
    kyt::services::LiveScan &scan = ScanOf(ctx);
    // Naming happens inside the scan; the loops below only copy its outcome. An empty descriptions
    // argument selects the user's ESI library.
    const int nNamed = scan.nameEntries(descriptions ? descriptions : kyt::esi::userDescriptionSource());
    const std::vector<ScanSlave> &slaves = scan.slaves();
    for (int i = 0; i < net.GetSlvCnt() && i < static_cast<int>(slaves.size()); ++i) {
        const ScanSlave &from = slaves[static_cast<std::size_t>(i)];
        CEniProcessData &pd = net.GetSlvPtr(i)->m_ProcessData;
        for (int nDir = 0; nDir < kEniDirCnt; ++nDir) {
            const auto &pdos = from.pdos[static_cast<std::size_t>(nDir)];
            // PDO p here is PDO p of the scan because CopyDirection added them in that order.
            // Reordering or removing PDOs or entries between the calls would put names on the
            // wrong ones.
            for (int p = 0; p < pd.GetPdoCnt(nDir) && p < static_cast<int>(pdos.size()); ++p) {
                CEniPdo &pdo = *pd.GetPdoPtr(nDir, p);
                pdo.m_strName = QString::fromStdString(pdos[static_cast<std::size_t>(p)].strName);
                const auto &entries = pdos[static_cast<std::size_t>(p)].entries;
                for (int e = 0; e < pdo.GetEntryCnt() && e < static_cast<int>(entries.size()); ++e) {
                    CEniPdoEntry &to = *pdo.GetEntryPtr(e);
                    const ScanEntry &got = entries[static_cast<std::size_t>(e)];
                    // Overwrites whatever the model had, even with an empty name, so that the
                    // model mirrors the scan. The signed flag is worked out again along with the
                    // data type.
                    to.m_strName = QString::fromStdString(got.strName);
                    to.m_strDataType = QString::fromStdString(got.strDataType);
                    to.m_u32Signed = kyt::services::DataTypeSigned(got.u16DataType) ? 1 : 0;
                }
            }
        }
    }
    return nNamed;
}
