/*
 * Carries out SDO transfers on a slave's dictionary. sdoUpload and sdoDownload first sort out
 * slaves that give no answer, then find the object and either handle one entry or pass complete
 * access on to uploadAll and downloadAll. The refusal helpers return an abort code, or 0 when the
 * access may go ahead. Downloads run all checks, including those for PDO objects, before they
 * touch the slave, then store the values and call afterWrite last.
 */
#include "Sdo.hpp"

#include "Bits.hpp"

#include <algorithm>

namespace kyt::sim::network {

namespace {

// A refusal is still an answer; a default SdoOutcome, with answered false, is what stands for
// silence.
SdoOutcome refused(uint32_t code) { return SdoOutcome{true, code, {}}; }

// Relies on the access bits for PREOP, SAFEOP and OP being neighbours in that order, so the caller
// passes the PREOP bit and it is shifted into place. Other states give 0, which matches no access
// bit and so ends in kDeviceState.
uint16_t stateBit(uint8_t state, uint16_t preop)
{
    switch (state) {
    case al::kPreop:
        return preop;
    case al::kSafeop:
        return static_cast<uint16_t>(preop << 1);
    case al::kOp:
        return static_cast<uint16_t>(preop << 2);
    default:
        return 0;
    }
}

uint32_t readRefusal(const Slave &slave, const Entry &e)
{
    // kReadOnly serves as the mask of the read bits: an entry that has none of them can't be read
    // in any state.
    if (!(e.desc.access & coe::kReadOnly))
        return sdo::kWriteOnly;
    return (e.desc.access & stateBit(slave.al().state, coe::kReadPreop)) ? 0 : sdo::kDeviceState;
}

uint32_t writeRefusal(const Slave &slave, const Entry &e)
{
    constexpr uint16_t anyWrite = coe::kWritePreop | coe::kWriteSafeop | coe::kWriteOp;
    if (!(e.desc.access & anyWrite))
        return sdo::kReadOnly;
    return (e.desc.access & stateBit(slave.al().state, coe::kWritePreop)) ? 0 : sdo::kDeviceState;
}

enum class PdoObject { none, mapping, assignment };

// Sets d only when the result is not none, so callers test the kind before they use the direction.
PdoObject pdoObject(uint16_t index, Direction &d)
{
    if (isRxPdo(index) || index == kRxAssign)
        d = Direction::outputs;
    else if (isTxPdo(index) || index == kTxAssign)
        d = Direction::inputs;
    else
        return PdoObject::none;
    return (index == kRxAssign || index == kTxAssign) ? PdoObject::assignment : PdoObject::mapping;
}

// The value a mapping or assignment entry (subindex >= 1) may hold.
uint32_t pdoEntryRefusal(const Dictionary &od, PdoObject kind, Direction d, uint64_t value)
{
    if (kind == PdoObject::mapping)
        return mappable(od, d, value) ? 0 : sdo::kNotMappable;
    const auto pdo = static_cast<uint16_t>(value);
    return isPdo(pdo, d) && od.find(pdo) ? 0 : sdo::kValueRange;
}

// The whole object as it would stand: count in range, entries in use valid.
uint32_t pdoObjectRefusal(const Dictionary &od, const Object &o, PdoObject kind, Direction d)
{
    if (o.count() > o.maxSubindex())
        return sdo::kValueTooHigh;
    // The values come from o and not from the dictionary, because o may be a changed copy that is
    // being tried out. A count of 0 passes without a look at the entries, which lets an object be
    // cleared whatever it holds.
    for (uint8_t k = 1; k <= o.count(); ++k) {
        const Entry *e = o.find(k);
        if (!e)
            return sdo::kValueRange;
        if (const uint32_t r = pdoEntryRefusal(od, kind, d, loadValue(e->value)))
            return r;
    }
    return 0;
}

// Entries complete access covers, in order.
std::vector<const Entry *> caEntries(const Object &o, uint8_t first)
{
    std::vector<const Entry *> out;
    // Subindex 0 is left out even when first is 0, since callers handle the count themselves. The
    // pointers lead into o and hold only while its entries stay in place.
    for (const Entry &e : o.entries)
        if (e.desc.subindex >= std::max<uint8_t>(first, 1) && e.desc.subindex <= o.count())
            out.push_back(&e);
    return out;
}

std::size_t caBits(const std::vector<const Entry *> &entries, bool withCount)
{
    // The count takes 16 bits with its padding: with two 16-bit entries the transfer is 48 bits,
    // or 6 bytes.
    std::size_t bits = withCount ? 16 : 0;
    for (const Entry *e : entries)
        bits += e->desc.bitLength;
    return bits;
}

SdoOutcome uploadAll(const Slave &slave, const Object &o, uint8_t first)
{
    const std::vector<const Entry *> entries = caEntries(o, first);
    SdoOutcome out{true, 0, std::vector<uint8_t>(bytesForBits(caBits(entries, first == 0)))};
    std::size_t bit = 0;
    if (first == 0) {
        if (const uint32_t r = readRefusal(slave, o.entries.front()))
            return refused(r);
        // Only 8 bits are written; the padding keeps the zeros the buffer was created with.
        setBits(out.data, 0, 8, o.count());
        bit = 16;
    }
    for (const Entry *e : entries) {
        if (const uint32_t r = readRefusal(slave, *e))
            return refused(r);
        // Values move in pieces of at most 64 bits, so a 100-bit entry goes as 64 and then 36.
        for (unsigned b = 0; b < e->desc.bitLength; b += 64) {
            const unsigned n = std::min<unsigned>(64, e->desc.bitLength - b);
            setBits(out.data, bit + b, n, getBits(e->value, b, n));
        }
        bit += e->desc.bitLength;
    }
    return out;
}

SdoOutcome downloadAll(Slave &slave, Object &o, uint8_t first, std::span<const uint8_t> data)
{
    Object next = o;
    if (first == 0) {
        if (data.empty())
            return refused(sdo::kLengthMismatch);
        if (const uint32_t r = writeRefusal(slave, o.entries.front()))
            return refused(r);
        // The new count goes into the copy before caEntries runs, because it decides which entries
        // the data must cover. Raising it from 0 to 2 makes the download carry entries 1 and 2 as
        // well.
        next.entries.front().value.assign(1, data[0]);
    }
    const std::vector<const Entry *> entries = caEntries(next, first);
    if (data.size() != bytesForBits(caBits(entries, first == 0)))
        return refused(sdo::kLengthMismatch);
    std::size_t bit = first == 0 ? 16 : 0;
    for (const Entry *c : entries) {
        if (const uint32_t r = writeRefusal(slave, *c))
            return refused(r);
        Entry &e = *next.find(c->desc.subindex);
        for (unsigned b = 0; b < e.desc.bitLength; b += 64) {
            const unsigned n = std::min<unsigned>(64, e.desc.bitLength - b);
            setBits(e.value, b, n, getBits(data, bit + b, n));
        }
        bit += e.desc.bitLength;
    }
    Direction d{};
    const PdoObject kind = pdoObject(o.index, d);
    // Judged on the finished copy, so count and entries may change together here, without the
    // zeroing of subindex 0 that single writes need.
    if (kind != PdoObject::none)
        if (const uint32_t r = pdoObjectRefusal(slave.od(), next, kind, d))
            return refused(r);
    // Values only: the entries stay where they are, so slots that reached
    // them stay good.
    for (std::size_t k = 0; k < o.entries.size(); ++k)
        o.entries[k].value = std::move(next.entries[k].value);
    slave.afterWrite(o.index);
    return SdoOutcome{true, 0, {}};
}

} // namespace

SdoOutcome sdoUpload(const Slave &slave, uint16_t index, uint8_t subindex, bool completeAccess)
{
    if (!slave.hasCoe() || !slave.mailboxReady())
        return {};
    const Object *o = slave.od().find(index);
    if (!o)
        return refused(sdo::kNoObject);
    // Complete access to a plain variable is treated as an ordinary read of the given subindex.
    if (completeAccess && o->objectCode != coe::kVar) {
        if (subindex > 1)
            return refused(sdo::kUnsupportedAccess);
        return uploadAll(slave, *o, subindex);
    }
    const Entry *e = o->find(subindex);
    if (!e)
        return refused(sdo::kNoSubindex);
    if (const uint32_t r = readRefusal(slave, *e))
        return refused(r);
    return SdoOutcome{true, 0, e->value.vector()};
}

SdoOutcome sdoDownload(Slave &slave, uint16_t index, uint8_t subindex, bool completeAccess,
                       std::span<const uint8_t> data)
{
    if (!slave.hasCoe() || !slave.mailboxReady())
        return {};
    Object *o = slave.od().find(index);
    if (!o)
        return refused(sdo::kNoObject);
    if (completeAccess && o->objectCode != coe::kVar) {
        if (subindex > 1)
            return refused(sdo::kUnsupportedAccess);
        return downloadAll(slave, *o, subindex, data);
    }
    Entry *e = o->find(subindex);
    if (!e)
        return refused(sdo::kNoSubindex);
    if (const uint32_t r = writeRefusal(slave, *e))
        return refused(r);
    if (data.size() != e->byteCount())
        return refused(data.size() > e->byteCount() ? sdo::kTooLong : sdo::kTooShort);

    Direction d{};
    const PdoObject kind = pdoObject(index, d);
    if (kind != PdoObject::none) {
        if (subindex > 0 && o->count() != 0)
            return refused(sdo::kSubindexZeroFirst);
        if (subindex > 0) {
            if (const uint32_t r = pdoEntryRefusal(slave.od(), kind, d, loadValue(data)))
                return refused(r);
        } else {
            // Writing subindex 0 puts entries into use, so the object is checked with the new
            // count in a copy: writing 3 needs entries 1 to 3 to be valid.
            Object next = *o;
            next.entries.front().value.assign(data.begin(), data.end());
            if (const uint32_t r = pdoObjectRefusal(slave.od(), next, kind, d))
                return refused(r);
        }
    }
    e->value.assign(data.begin(), data.end());
    // Called once the value is stored, so the slave reacts to the new contents.
    slave.afterWrite(index);
    return SdoOutcome{true, 0, {}};
}

} // namespace kyt::sim::network
