/*
 * Chooses which process image entries a recording holds and which of them fires its trigger.
 * recordColumns builds the column list first; recordTrigger then searches it and may extend it, so
 * the caller must use the list as it stands afterwards. Both resolve explicit addresses through
 * columnAt, which throws Failure for an unmapped entry.
 */
#include "RunRecord.h"

#include "Console.h"

namespace kyt::cli {

namespace {

services::RecordColumn columnAt(const services::ProcessImage &image, const ObjectAddress &a)
{
    const services::ImageEntry *pEntry = image.find(a.u8Slave, a.u16Index, a.u8SubIndex);
    if (!pEntry)
        throw Failure(format("%s is not mapped into the process data", a.Text().c_str()));
    return services::recordColumnOf(*pEntry);
}

} // namespace

std::vector<services::RecordColumn> recordColumns(const services::ProcessImage &image,
                                                  const std::vector<ObjectAddress> &addresses)
{
    std::vector<services::RecordColumn> columns;
    if (addresses.empty()) {
        // Without addresses, outputs come before inputs, leaving out gaps and entries that are
        // empty or wider than 64 bits.
        for (const int nDir : {services::kDirOutputs, services::kDirInputs})
            for (const services::ImageEntry &e : image.entries(nDir))
                if (!e.isGap() && e.u32BitLength > 0 && e.u32BitLength <= 64)
                    columns.push_back(services::recordColumnOf(e));
        if (columns.empty())
            throw Failure("nothing to record: the slaves map no process data");
        return columns;
    }
    // Columns keep the order of the addresses, and a repeated address gives a repeated column.
    for (const ObjectAddress &a : addresses)
        columns.push_back(columnAt(image, a));
    return columns;
}

services::RecordTrigger recordTrigger(const services::ProcessImage &image, std::vector<services::RecordColumn> &columns,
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
            // nColumn is an index into columns, so reordering or removing columns later would
            // point the trigger at another entry.
            trig.nColumn = c;
            return trig;
        }
    // Checked before the cast below, where slave 256 would wrap to 0 and trigger on the wrong
    // slave.
    if (t.nSlave > 255)
        throw Failure(format("--trigger: slave %d does not exist", t.nSlave));
    // A trigger entry that was not selected is recorded as well: with two columns chosen, it
    // becomes the third and nColumn is 2.
    columns.push_back(columnAt(image, ObjectAddress{static_cast<uint8_t>(t.nSlave), t.u16Index, t.u8SubIndex}));
    trig.nColumn = columns.size() - 1;
    return trig;
}

} // namespace kyt::cli
