/*
 * Reads a slave's PDO assignment and mapping out of its object dictionary. mappedEntries follows
 * the assignment object to each assigned PDO and flattens their mappings into one list with
 * running bit offsets, which mappedBits sums. mappable judges one mapping value, and
 * assignmentValid applies it, through mappingValid, to the entries in use of the assigned PDOs.
 * Nothing is cached, so a call sees the dictionary as it stands.
 */
#include "Pdo.hpp"

namespace kyt::sim::network {

namespace {

bool mappingValid(const Dictionary &od, Direction d, const Object &pdo)
{
    if (pdo.count() > pdo.maxSubindex())
        return false;
    for (uint8_t k = 1; k <= pdo.count(); ++k)
        if (!mappable(od, d, od.get(pdo.index, k)))
            return false;
    return true;
}

} // namespace

std::vector<MappedEntry> mappedEntries(const Dictionary &od, Direction d)
{
    std::vector<MappedEntry> out;
    const Object *assign = od.find(assignmentIndex(d));
    if (!assign)
        return out;
    uint32_t offset = 0;
    for (uint8_t j = 1; j <= assign->count(); ++j) {
        const Object *pdo = od.find(static_cast<uint16_t>(od.get(assign->index, j)));
        // An assigned index without an object takes no bits, so the PDOs after it move up.
        if (!pdo)
            continue;
        for (uint8_t k = 1; k <= pdo->count(); ++k) {
            const MappingValue m = decodeMapping(od.get(pdo->index, k));
            out.push_back(MappedEntry{m.index, m.subindex, m.bitLength, offset});
            // Gaps advance the offset too: entries of 16, 8 and 16 bits land at 0, 16 and 24.
            offset += m.bitLength;
        }
    }
    return out;
}

uint32_t mappedBits(const Dictionary &od, Direction d)
{
    uint32_t bits = 0;
    for (const MappedEntry &e : mappedEntries(od, d))
        bits += e.bitLength;
    return bits;
}

bool mappable(const Dictionary &od, Direction d, uint64_t value)
{
    const MappingValue m = decodeMapping(value);
    if (m.bitLength == 0)
        return false;
    if (m.index == 0)
        return true;
    if (od.declaresMapping(d == Direction::outputs, static_cast<uint32_t>(value)))
        return true;
    const Entry *e = od.entry(m.index, m.subindex);
    const uint16_t flag = d == Direction::outputs ? coe::kRxPdoMappable : coe::kTxPdoMappable;
    // The length must match exactly: 0x60400010 names 0x6040:0 with 16 bits and fails if that
    // entry is 8 bits long.
    return e && (e->desc.access & flag) && e->desc.bitLength == m.bitLength;
}

bool assignmentValid(const Dictionary &od, Direction d)
{
    const Object *assign = od.find(assignmentIndex(d));
    if (!assign)
        return true;
    if (assign->count() > assign->maxSubindex())
        return false;
    for (uint8_t j = 1; j <= assign->count(); ++j) {
        const auto index = static_cast<uint16_t>(od.get(assign->index, j));
        const Object *pdo = od.find(index);
        if (!pdo || !(isPdo(index, d) || od.declaresPdo(d == Direction::outputs, index)) ||
            !mappingValid(od, d, *pdo))
            return false;
    }
    return true;
}

} // namespace kyt::sim::network
