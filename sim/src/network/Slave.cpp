/*
 * Moves one virtual slave through its AL states and its share of each process-data cycle. A state
 * request runs the description's init commands through the slave's own SDO download, then lets
 * guards judge the resulting PDO configuration. In a cycle, applyOutputs stores image bits in the
 * dictionary, cycle lets the drive or I/O module act on them, and produceInputs packs the inputs
 * back into the image. These steps work from cached entry pointers, which are rebuilt when the
 * dictionary's layout or mapping counters no longer match those noted with the cache.
 */
#include "Slave.hpp"

#include "Bits.hpp"
#include "Sdo.hpp"
#include "SiiImage.hpp"

#include <algorithm>
#include <utility>

namespace kyt::sim::network {

// An SII image in the description takes precedence; one is generated only when that is empty.
Slave::Slave(const SlaveDescription &description, uint16_t position)
    : kind_(description.kind), position_(position), od_(description),
      description_(std::make_shared<const SlaveDescription>(description)),
      sii_(description.siiImage.empty() ? siiImage(description) : description.siiImage)
{
    if (kind_ == SlaveKind::drive402)
        drive_.emplace(od_);
    // Shifts bind tighter than ^, so the position enters from bit 32 and the serial from bit 16.
    // Two slaves with equal product code and serial still get different values through their
    // positions.
    if (description.dc)
        dc.emplace(*description.dc, uint64_t{position} << 32 ^ description.productCode ^ uint64_t{description.serial} << 16);
    // Channel objects of the modular device profile: outputs 0x7nnn, inputs
    // 0x6nnn with the same subindex.
    if (kind_ == SlaveKind::ioModule) {
        const std::vector<Object> &objects = od_.objects();
        for (std::size_t o = 0; o < objects.size(); ++o) {
            const Object &out = objects[o];
            if (out.index < 0x7000 || out.index > 0x7FFF)
                continue;
            // Subindex 0 of an array or record is its entry count, not a channel, so it is
            // mirrored only for a plain variable.
            for (std::size_t k = 0; k < out.entries.size(); ++k) {
                const uint8_t sub = out.entries[k].desc.subindex;
                if (sub == 0 && out.objectCode != coe::kVar)
                    continue;
                // Output 0x7010:2 pairs with input 0x6010:2. An output without such a partner is
                // left out of the mirror.
                const Slot in = od_.slot(static_cast<uint16_t>(out.index - 0x1000), sub);
                if (in.valid())
                    mirror_.emplace_back(Slot{static_cast<uint16_t>(o), static_cast<uint16_t>(k)}, in);
            }
        }
    }
}

// The returned reference points into the cache, so a later call that finds the dictionary changed
// refills the same object.
const Slave::PdoPlan &Slave::plan(Direction d) const
{
    PdoPlan &p = plans_[d == Direction::outputs ? 0 : 1];
    // Both counters must match: the mapping counter covers changed PDO contents, the layout
    // counter covers entries that moved and would leave the stored pointers dangling.
    if (p.layout == od_.layout() && p.mappingChanges == od_.mappingChanges())
        return p;
    const std::vector<MappedEntry> mapped = mappedEntries(od_, d);
    p.entries.clear();
    p.entries.reserve(mapped.size());
    p.bits = 0;
    p.mapsMapping = false;
    // A gap has index 0 and gets no pointer, yet its bits still count: entries of 16 and 32 bits
    // around an 8-bit gap make 56 bits.
    for (const MappedEntry &e : mapped) {
        // The slave itself is never const; only this cache is filled on a
        // const path.
        auto *entry = const_cast<Entry *>(e.index != 0 ? od_.at(od_.slot(e.index, e.subindex)) : nullptr);
        p.mapsMapping = p.mapsMapping || (entry && Dictionary::isMapping(e.index));
        p.entries.push_back(PlannedEntry{entry, e.bitOffset, e.bitLength});
        p.bits += e.bitLength;
    }
    p.mappingChanges = od_.mappingChanges();
    p.layout = od_.layout();
    return p;
}

void Slave::prepareCycle()
{
    // Called only to fill the caches; the returned plans are not needed here.
    plan(Direction::outputs);
    plan(Direction::inputs);
    reachMirror();
}

bool Slave::mailboxReady() const
{
    // Bootstrap is excluded by name, so the answer does not depend on where alRank places it.
    return present_ && hasMailbox() && alRank(al_.state) >= alRank(al::kPreop) && al_.state != al::kBoot;
}

namespace {

char stateLetter(uint8_t state)
{
    switch (state) {
    case al::kInit:
        return 'I';
    case al::kPreop:
        return 'P';
    case al::kSafeop:
        return 'S';
    case al::kOp:
        return 'O';
    case al::kBoot:
        return 'B';
    default:
        return '?';
    }
}

} // namespace

// The master's init commands for a transition: those leaving a state with
// a mailbox run before the request, those out of INIT or Bootstrap once the
// mailbox is up. A refused command leaves the slave as it is, as the
// slave's own abort would; the AL guards then judge what it ended up with.
void Slave::runInitCommands(uint8_t from, uint8_t to)
{
    // Two letters, from then to: INIT to PREOP gives "IP", the form runsOn is asked about.
    const std::string transition{stateLetter(from), stateLetter(to)};
    for (const common::CoeInitCmd &cmd : description_->initCommands)
        if (cmd.writes() && !cmd.badData && cmd.runsOn(transition))
            sdoDownload(*this, cmd.index, cmd.subindex, cmd.completeAccess, cmd.data);
}

bool Slave::requestState(uint8_t request)
{
    if (!present_)
        return false;
    const uint8_t before = al_.state;
    const uint8_t target = request & 0x0F;
    // While the error flag is set, a request counts as no transition, so no init commands run for
    // it.
    const bool transition = target != before && !al_.error;
    // Leaving PREOP for SAFEOP, the "PS" commands run here, so a mapping they write is already in
    // place when the safeop guard checks it.
    if (transition && mailboxReady())
        runInitCommands(before, target);
    AlGuards guards;
    guards.bootstrap = hasFoe();
    guards.safeop = [this] { return pdoConfigError(); };
    guards.op = [this] { return dc ? dc->opError() : al::kNoError; };
    const bool done = requestAlState(al_, request, guards);
    // From INIT the mailbox was not ready above, so the "IP" commands run now, and only if the
    // slave really reached the target.
    if (done && transition && al_.state == target && (before == al::kInit || before == al::kBoot))
        runInitCommands(before, target);
    // Compares the states before and after, not the request, so a refused request that leaves the
    // slave in OP does not stop the drive.
    if (before == al::kOp && al_.state != al::kOp && drive_)
        drive_->leaveOp(od_);
    if (before == al::kBoot && al_.state == al::kInit)
        applyFirmware();
    return done;
}

// The new firmware runs from the restart that leaving Bootstrap brings.
void Slave::applyFirmware()
{
    if (!pendingVersion_)
        return;
    // The bit length follows the new string: a version of four characters makes the entry 32 bits
    // long.
    if (Entry *e = od_.entry(0x100A, 0)) {
        e->value.assign(pendingVersion_->begin(), pendingVersion_->end());
        e->desc.bitLength = static_cast<uint16_t>(8 * e->value.size());
    }
    // Cleared so that a later exit from Bootstrap without a download changes nothing.
    pendingVersion_.reset();
}

void Slave::bringUp()
{
    if (!present_)
        return;
    const uint8_t before = al_.state;
    if (al_.state == al::kOp && drive_)
        drive_->leaveOp(od_);
    // Sets PREOP directly, without the AL guards, and drops a pending error. It must precede the
    // init commands, which get no SDO answer in INIT.
    al_ = AlStatus{al::kPreop, false, al::kNoError};
    // A slave already in PREOP keeps its configuration; from any other state the "IP" commands run
    // as if it came from INIT.
    if (before != al::kPreop)
        runInitCommands(al::kInit, al::kPreop);
}

void Slave::loseSync(uint16_t alStatusCode)
{
    if (!present_ || al_.state != al::kOp)
        return;
    if (drive_)
        drive_->leaveOp(od_);
    al_ = AlStatus{al::kSafeop, true, alStatusCode};
}

void Slave::dropOut(uint16_t alStatusCode)
{
    // The drive is told before al_ is overwritten, because afterwards nothing shows that it was in
    // OP.
    if (al_.state == al::kOp && drive_)
        drive_->leaveOp(od_);
    present_ = false;
    al_ = AlStatus{al::kInit, true, alStatusCode};
}

uint32_t Slave::imageBits(Direction d) const
{
    // An override of 0 is still an override and gives an empty image part; only an unset one falls
    // back to the mapping.
    const std::optional<uint32_t> &o = d == Direction::outputs ? outOverride_ : inOverride_;
    return o ? *o : mappedBits(d);
}

uint16_t Slave::pdoConfigError() const
{
    // Outputs come first, so when both directions are wrong the output code is the one reported.
    for (const Direction d : {Direction::outputs, Direction::inputs}) {
        const std::optional<uint32_t> &o = d == Direction::outputs ? outOverride_ : inOverride_;
        // Compared as byte counts, so a difference in bits that needs the same number of bytes is
        // accepted.
        const bool sizeMismatch = o && bytesForBits(*o) != bytesForBits(mappedBits(d));
        if (sizeMismatch || !assignmentValid(od_, d) || excludedPair(d))
            return d == Direction::outputs ? al::kInvalidOutputConfig : al::kInvalidInputConfig;
    }
    return al::kNoError;
}

bool Slave::excludedPair(Direction d) const
{
    const Object *assign = od_.find(assignmentIndex(d));
    if (!assign)
        return false;
    std::vector<uint16_t> assigned;
    for (uint8_t j = 1; j <= assign->count(); ++j)
        assigned.push_back(static_cast<uint16_t>(od_.get(assign->index, j)));
    const auto has = [&](uint16_t index) {
        return std::find(assigned.begin(), assigned.end(), index) != assigned.end();
    };
    // A pair naming the same PDO twice is ignored; otherwise it would refuse every assignment
    // containing that PDO.
    for (const auto &[one, other] : description_->pdoExclusions)
        if (one != other && has(one) && has(other))
            return true;
    return false;
}

void Slave::applyOutputs(std::span<const uint8_t> image, std::size_t bitOffset)
{
    if (!present_ || al_.state != al::kOp)
        return;
    const uint32_t span = imageBits(Direction::outputs);
    const PdoPlan &p = plan(Direction::outputs);
    // An entry that does not fit the image part is skipped whole: with a span of 16 bits, one at
    // offset 8 with 16 bits ends at 24 and keeps its old value.
    for (const PlannedEntry &e : p.entries)
        if (e.entry && e.bitOffset + e.bitLength <= span)
            Dictionary::store(e.entry, getBits(image, bitOffset + e.bitOffset, e.bitLength));
    // The stores above go straight to the entries, so the dictionary has to be told that a mapping
    // object was among them, or the cached plans would stay in use.
    if (p.mapsMapping)
        od_.noteMappingWrite();
}

void Slave::produceInputs(std::span<uint8_t> image, std::size_t bitOffset) const
{
    const uint32_t span = imageBits(Direction::inputs);
    const bool live = al_.state == al::kSafeop || al_.state == al::kOp;
    // Clears the whole part first, at most 64 bits at a time (150 bits go as 64, 64 and 22), so
    // gaps, skipped entries and states below SAFEOP read zero.
    for (uint32_t b = 0; b < span; b += 64)
        setBits(image, bitOffset + b, std::min<uint32_t>(64, span - b), 0);
    if (!live)
        return;
    for (const PlannedEntry &e : plan(Direction::inputs).entries)
        if (e.entry && e.bitOffset + e.bitLength <= span)
            setBits(image, bitOffset + e.bitOffset, e.bitLength, Dictionary::valueOf(e.entry));
}

void Slave::cycle()
{
    if (!present_)
        return;
    // The drive is stepped in every AL state and told whether it is in OP.
    if (drive_)
        drive_->step(od_, al_.state == al::kOp);
    else if (kind_ == SlaveKind::ioModule)
        mirrorOutputs();
}

void Slave::afterWrite(uint16_t index)
{
    // The drive reacts to a controlword or mode write at once, without waiting for the next cycle.
    if (drive_ && (index == cia402::kControlword || index == cia402::kModes))
        drive_->evaluate(od_);
}

void Slave::reachMirror()
{
    // The pointers hold for one dictionary layout only; the slots in mirror_ are the lasting form
    // they are rebuilt from.
    if (mirrorLayout_ == od_.layout())
        return;
    mirrorReached_.clear();
    mirrorReached_.reserve(mirror_.size());
    for (const auto &[from, to] : mirror_)
        mirrorReached_.emplace_back(std::as_const(od_).at(from), od_.at(to));
    mirrorLayout_ = od_.layout();
}

void Slave::mirrorOutputs()
{
    reachMirror();
    for (const auto &[out, in] : mirrorReached_) {
        // Partners of different bit length are not mirrored, and the input keeps its value.
        if (in->desc.bitLength != out->desc.bitLength)
            continue;
        // Channels are a bit or a few bytes: moved as a number, without a
        // library call per channel.
        if (out->desc.bitLength <= 64)
            Dictionary::store(in, Dictionary::valueOf(out));
        else if (in->value.size() == out->value.size())
            std::copy(out->value.begin(), out->value.end(), in->value.begin());
    }
}

} // namespace kyt::sim::network
