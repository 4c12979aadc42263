#include "RunRecord.h"

#include "Console.h"
#include "Dictionary.h"

#include "EcatNetInfo.h"

namespace kyt::cli {

namespace {

services::RecordColumn columnOf(int nSlave, int nDir, const CEniPdoEntry &e, uint32_t u32Bit)
{
    services::RecordColumn c;
    c.nSlave = nSlave;
    c.u16Index = e.m_u16Index;
    c.u8SubIndex = e.m_u8SubIndex;
    c.name = e.m_strName.toStdString();
    c.bOutput = nDir == 0;
    c.u32BitOffset = u32Bit;
    c.u16BitLength = static_cast<uint16_t>(e.GetBitLen());
    std::string strType = e.m_strDataType.toStdString();
    bool bSigned = e.m_u32Signed != 0;
    if (strType.empty() && c.u16BitLength > 1) {
        // No description names the type: the slave's dictionary may.
        const EntryLookup l = lookupEntry(static_cast<uint8_t>(nSlave), c.u16Index, c.u8SubIndex);
        if (l.bEntryFound) {
            if (const auto t = services::coeTypeOfEntry(l.entry.u16DataType, c.u16BitLength)) {
                c.type = *t;
                if (c.name.empty())
                    c.name = l.entry.strName;
                return c;
            }
        }
    }
    c.type = services::entryType(strType, c.u16BitLength, bSigned);
    return c;
}

// Calls f(slave, dir, entry, bitOffset) for every mapped entry, outputs first.
template <typename F> void walk(const CEcatNetInfo &net, F &&f)
{
    for (int nDir : {0, 1}) {
        uint32_t u32Bit = 0;
        for (int s = 0; s < net.GetSlvCnt(); ++s) {
            const CEniProcessData &pd = net.GetSlvPtr(s)->m_ProcessData;
            for (const uint16_t u16Pdo : pd.SmPdo(2 + nDir)) {
                const CEniPdo *pdo = pd.FindPdo(nDir, u16Pdo);
                for (int e = 0; pdo && e < pdo->GetEntryCnt(); ++e) {
                    const CEniPdoEntry &entry = *pdo->GetEntryPtr(e);
                    if (entry.m_u16Index != 0 && entry.GetBitLen() > 0)
                        f(s, nDir, entry, u32Bit);
                    u32Bit += static_cast<uint32_t>(entry.GetBitLen());
                }
            }
        }
    }
}

services::RecordColumn columnAt(const CEcatNetInfo &net, const ObjectAddress &a)
{
    std::optional<services::RecordColumn> found;
    walk(net, [&](int s, int nDir, const CEniPdoEntry &e, uint32_t u32Bit) {
        if (!found && s == a.u8Slave && e.m_u16Index == a.u16Index && e.m_u8SubIndex == a.u8SubIndex)
            found = columnOf(s, nDir, e, u32Bit);
    });
    if (!found)
        throw Failure(format("%s is not mapped into the process data", a.Text().c_str()));
    return *found;
}

} // namespace

std::vector<services::RecordColumn> recordColumns(const CEcatNetInfo &net, const std::vector<ObjectAddress> &addresses)
{
    std::vector<services::RecordColumn> columns;
    if (addresses.empty()) {
        walk(net, [&](int s, int nDir, const CEniPdoEntry &e, uint32_t u32Bit) {
            if (e.GetBitLen() <= 64)
                columns.push_back(columnOf(s, nDir, e, u32Bit));
        });
        if (columns.empty())
            throw Failure("nothing to record: the slaves map no process data");
        return columns;
    }
    for (const ObjectAddress &a : addresses)
        columns.push_back(columnAt(net, a));
    return columns;
}

services::RecordTrigger recordTrigger(const CEcatNetInfo &net, std::vector<services::RecordColumn> &columns,
                                      const services::TriggerText &t, double dPreS, double dPostS, bool bRearm)
{
    services::RecordTrigger trig;
    trig.condition = t.condition;
    trig.dThreshold = t.dThreshold;
    trig.dPreS = dPreS;
    trig.dPostS = dPostS;
    trig.bRearm = bRearm;
    for (std::size_t c = 0; c < columns.size(); ++c)
        if (columns[c].nSlave == t.nSlave && columns[c].u16Index == t.u16Index && columns[c].u8SubIndex == t.u8SubIndex) {
            trig.nColumn = c;
            return trig;
        }
    if (t.nSlave > 255)
        throw Failure(format("--trigger: slave %d does not exist", t.nSlave));
    columns.push_back(columnAt(net, ObjectAddress{static_cast<uint8_t>(t.nSlave), t.u16Index, t.u8SubIndex}));
    trig.nColumn = columns.size() - 1;
    return trig;
}

} // namespace kyt::cli
