/*
 * Fills gaps in a network model's names from the ESI device that matches each slave. The work runs
 * slave by slave, direction by direction, pairing PDOs by index and entries by index and subindex,
 * and writes only where a name is empty. The variant that opens the user's library first checks
 * whether the model has a gap at all.
 */
#include "EsiEntryNames.h"

namespace {

const kyt::esi::Pdo *FindPdo(const std::vector<kyt::esi::Pdo> &pdos, uint16_t u16Pdo)
{
    for (const kyt::esi::Pdo &p : pdos)
        if (p.index == u16Pdo)
            return &p;
    return nullptr;
}

// Accepts a null pPdo, so the caller can pass on a failed FindPdo unchecked; its entries then
// simply stay unnamed.
const kyt::esi::PdoEntry *FindEntry(const kyt::esi::Pdo *pPdo, uint16_t u16Index, uint8_t u8Sub)
{
    if (pPdo)
        for (const kyt::esi::PdoEntry &e : pPdo->entries)
            if (e.index == u16Index && e.subIndex == u8Sub)
                return &e;
    return nullptr;
}

// Index 0 marks padding, which has no name to find; counting it would load the library for
// nothing.
bool AnyUnnamed(const CEcatNetInfo &net)
{
    for (int s = 0; s < net.GetSlvCnt(); ++s)
        for (int nDir = 0; nDir < kEniDirCnt; ++nDir) {
            const CEniProcessData &pd = net.GetSlvPtr(s)->m_ProcessData;
            for (int p = 0; p < pd.GetPdoCnt(nDir); ++p) {
                const CEniPdo &pdo = *pd.GetPdoPtr(nDir, p);
                if (pdo.m_u16Index != 0 && pdo.m_strName.isEmpty())
                    return true;
                for (int e = 0; e < pdo.GetEntryCnt(); ++e)
                    if (pdo.GetEntryPtr(e)->m_u16Index != 0 && pdo.GetEntryPtr(e)->m_strName.isEmpty())
                        return true;
            }
        }
    return false;
}

} // namespace

int NameEntriesFromEsi(CEcatNetInfo &net, const kyt::esi::Library &library)
{
    int nNamed = 0;
    for (int s = 0; s < net.GetSlvCnt(); ++s) {
        CEniSlave &slv = *net.GetSlvPtr(s);
        // Without the exact revision this yields the nearest one, so a PDO or entry may be absent
        // from the description and keeps its empty name.
        const auto match = library.find(slv.m_u32VendorId, slv.m_u32ProductCode, slv.m_u32Revision);
        if (!match)
            continue;
        const kyt::esi::Device &dev = *match->device;
        for (int nDir = 0; nDir < kEniDirCnt; ++nDir) {
            const std::vector<kyt::esi::Pdo> &pdos = nDir == 0 ? dev.rxPdos : dev.txPdos;
            for (int p = 0; p < slv.m_ProcessData.GetPdoCnt(nDir); ++p) {
                CEniPdo &pdo = *slv.m_ProcessData.GetPdoPtr(nDir, p);
                const kyt::esi::Pdo *pEsiPdo = FindPdo(pdos, pdo.m_u16Index);
                if (pEsiPdo && pdo.m_u16Index != 0 && pdo.m_strName.isEmpty())
                    pdo.m_strName = QString::fromStdString(pEsiPdo->name);
                // Entries are visited even when the PDO already had a name, since the two are
                // filled independently.
                for (int e = 0; e < pdo.GetEntryCnt(); ++e) {
                    CEniPdoEntry &entry = *pdo.GetEntryPtr(e);
                    if (entry.m_u16Index == 0 || !entry.m_strName.isEmpty())
                        continue;
                    const kyt::esi::PdoEntry *pEsi = FindEntry(pEsiPdo, entry.m_u16Index, entry.m_u8SubIndex);
                    if (!pEsi || pEsi->name.empty())
                        continue;
                    entry.m_strName = QString::fromStdString(pEsi->name);
                    // A data type already in the model stays, even when the name beside it is new.
                    if (entry.m_strDataType.isEmpty())
                        entry.m_strDataType = QString::fromStdString(pEsi->dataType);
                    ++nNamed;
                }
            }
        }
    }
    return nNamed;
}

int NameEntriesFromEsiLibrary(CEcatNetInfo &net)
{
    if (!AnyUnnamed(net))
        return 0;
    // The library can go when this function returns, because the names are copied into the model
    // as QStrings.
    kyt::esi::Library library(kyt::esi::defaultFolders(), kyt::esi::defaultCachePath());
    library.refresh();
    return NameEntriesFromEsi(net, library);
}
