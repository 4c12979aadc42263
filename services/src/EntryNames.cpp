#include "kyt/services/EntryNames.h"

#include "kyt/services/LiveScan.h"
#include "kyt/services/SiiPdoRead.h"


namespace kyt::services {

namespace {

const DescribedPdo *FindPdo(const std::vector<DescribedPdo> &pdos, uint16_t u16Index)
{
    for (const DescribedPdo &p : pdos)
        if (p.u16Index == u16Index)
            return &p;
    return nullptr;
}

bool SameMapping(const ScanPdo &running, const DescribedPdo &described)
{
    if (running.entries.size() != described.entries.size())
        return false;
    for (std::size_t e = 0; e < running.entries.size(); ++e) {
        const ScanEntry &r = running.entries[e];
        const DescribedEntry &d = described.entries[e];
        if (r.u8BitLength != d.u8BitLength || (r.u16Index != 0 && (r.u16Index != d.u16Index || r.u8SubIndex != d.u8SubIndex)))
            return false;
    }
    return true;
}

// Whether the description has every PDO the slave runs, as it runs it. A
// slave whose PDOs the scan made up from its byte count matches nothing.
bool Matches(const ScanSlave &slave, const DeviceDescription &d)
{
    for (std::size_t nDir = 0; nDir < slave.pdos.size(); ++nDir) {
        if (slave.source[nDir] == PdoSource::Bytes)
            return false;
        for (const ScanPdo &p : slave.pdos[nDir]) {
            const DescribedPdo *pDesc = FindPdo(d.pdos[nDir], p.u16Index);
            if (!pDesc || !SameMapping(p, *pDesc))
                return false;
        }
    }
    return true;
}

uint32_t RevisionDistance(uint32_t a, uint32_t b) { return a > b ? a - b : b - a; }

const DeviceDescription *Nearest(const std::vector<const DeviceDescription *> &from, uint32_t u32Revision)
{
    const DeviceDescription *pBest = nullptr;
    for (const DeviceDescription *p : from)
        if (!pBest || RevisionDistance(p->u32Revision, u32Revision) < RevisionDistance(pBest->u32Revision, u32Revision))
            pBest = p;
    return pBest;
}

} // namespace

const DeviceDescription *chooseDescription(const ScanSlave &slave, const std::vector<DeviceDescription> &candidates)
{
    std::vector<const DeviceDescription *> matching, all;
    for (const DeviceDescription &d : candidates) {
        all.push_back(&d);
        if (Matches(slave, d))
            matching.push_back(&d);
    }
    return Nearest(matching.empty() ? all : matching, slave.u32Revision);
}

int nameFromDescription(ScanSlave &slave, const DeviceDescription &description)
{
    int nNamed = 0;
    for (std::size_t nDir = 0; nDir < slave.pdos.size(); ++nDir)
        for (ScanPdo &pdo : slave.pdos[nDir]) {
            const DescribedPdo *pDesc = FindPdo(description.pdos[nDir], pdo.u16Index);
            if (!pDesc)
                continue;
            if (pdo.strName.empty())
                pdo.strName = pDesc->strName;
            for (ScanEntry &entry : pdo.entries) {
                if (entry.u16Index == 0 || !entry.strName.empty())
                    continue;
                for (const DescribedEntry &d : pDesc->entries) {
                    if (d.u16Index != entry.u16Index || d.u8SubIndex != entry.u8SubIndex || d.strName.empty())
                        continue;
                    entry.strName = d.strName;
                    if (entry.strDataType.empty())
                        entry.strDataType = d.strDataType;
                    if (entry.u16DataType == 0)
                        entry.u16DataType = DataTypeOfName(entry.strDataType);
                    ++nNamed;
                    break;
                }
            }
        }
    return nNamed;
}

} // namespace kyt::services
