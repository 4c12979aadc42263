#include "kyt/services/EntryNames.h"

#include "kyt/services/LiveScan.h"
#include "kyt/services/SiiPdoRead.h"

#include "KytUsrDriver.h"

#include <cstring>
#include <map>
#include <optional>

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

namespace {

constexpr std::size_t kNameBytes = 41;
using NameBuf = std::array<char, kNameBytes + 7>;

std::string NameOf(const NameBuf &buf) { return std::string(buf.data(), strnlen(buf.data(), kNameBytes)); }

// Frees the chip's list memory on every way out.
class ListMemory {
public:
    ListMemory() { KYT_AllocODOEList(); }
    ~ListMemory() { KYT_FreeODOEList(); }
    ListMemory(const ListMemory &) = delete;
    ListMemory &operator=(const ListMemory &) = delete;
};

std::optional<std::map<uint16_t, uint16_t>> ObjectPositions(uint8_t u8Slave)
{
    uint16_t u16Count = 0;
    if (KYT_ReadODList(u8Slave) != 1 || KYT_GetODEntries(&u16Count) != 1)
        return std::nullopt;
    std::map<uint16_t, uint16_t> positions;
    for (uint16_t p = 0; p < u16Count; ++p) {
        uint16_t u16Index = 0;
        if (KYT_GetODIndex(&u16Index, p) == 1)
            positions.emplace(u16Index, p);
    }
    return positions;
}

} // namespace

std::vector<DictionaryName> dictionaryNames(uint8_t u8Slave, const std::vector<std::pair<uint16_t, uint8_t>> &entries)
{
    std::vector<DictionaryName> names(entries.size());
    if (entries.empty())
        return names;
    ListMemory memory;
    const auto positions = ObjectPositions(u8Slave);
    if (!positions)
        return names;
    // Entries of one object follow each other in a mapping: its description is read once.
    uint16_t u16Object = 0;
    uint8_t u8MaxSub = 0;
    std::string strObjectName;
    bool bObjectRead = false;
    for (std::size_t k = 0; k < entries.size(); ++k) {
        const auto [u16Index, u8Sub] = entries[k];
        const auto it = positions->find(u16Index);
        if (it == positions->end())
            continue;
        if (!bObjectRead || u16Object != u16Index) {
            NameBuf name{};
            bObjectRead = KYT_ReadODDesc(it->second) == 1 && KYT_GetODMaxSub(&u8MaxSub) == 1 &&
                          KYT_GetODName(name.data()) == 1;
            u16Object = u16Index;
            strObjectName = NameOf(name);
        }
        if (!bObjectRead || u8Sub > u8MaxSub || KYT_ReadOE(it->second, u8Sub) != 1)
            continue;
        NameBuf name{};
        uint16_t u16DataType = 0;
        if (KYT_GetOEName(name.data()) != 1 || KYT_GetOEDataType(&u16DataType) != 1)
            continue;
        names[k].strName = u8MaxSub == 0 ? strObjectName : NameOf(name);
        names[k].u16DataType = u16DataType;
    }
    return names;
}

} // namespace kyt::services
