// Network start, AL states, slave information and the configuration
// commands that the chip only records.
#include "Bits.hpp"
#include "kyt/desc/DeviceText.hpp"
#include "NetworkState.hpp"

#include <algorithm>

namespace kyt::sim::network {

using namespace wire;

namespace {

constexpr uint8_t kAutomaticMapping = 0x01; // init mode bit: the chip maps from the PDOs
constexpr uint8_t kDefaultInitMode = 0x31;

// Reads bytes 0 to 15 with no length check of its own, so the caller has to supply at least 16.
DcRecord dcRecord(std::span<const uint8_t> p)
{
    return DcRecord{p[0], p[1], loadLe16(&p[2]), loadLe32(&p[4]), loadLe32(&p[8]), loadLe32(&p[12])};
}

void replyU16(CommandContext &c, uint16_t value)
{
    std::array<uint8_t, 2> b{};
    storeLe16(b.data(), value);
    c.reply(b);
}

void replyU32(CommandContext &c, uint32_t value)
{
    std::array<uint8_t, 4> b{};
    storeLe32(b.data(), value);
    c.reply(b);
}

void start(NetState &n, CommandContext &c)
{
    // The length is checked before anything is logged or reset, so a refused start leaves the
    // network as it was.
    const auto body = c.request().body();
    if (body.size() < 16)
        return refuse(c);
    const DcRecord record = dcRecord(body);
    ++n.log.networkStarts;
    n.log.initMode = c.request().param;
    n.log.initReserve = c.request().reserve;
    n.log.initDc = record;
    n.started = true;
    for (Slave &s : n.slaves) {
        // Sizes set by syncManager() or directAssign() do not outlive a start. They go before
        // bringUp(), so the slave comes up without them.
        s.sizeOverride(Direction::outputs).reset();
        s.sizeOverride(Direction::inputs).reset();
        s.bringUp();
        if (s.present())
            s.stationAddress = static_cast<uint16_t>(0x1001 + s.position());
    }
    // The clock is set up after the slaves have been brought up. An activation of 0 stops it,
    // which also ends a clock left over from an earlier start.
    if (record.activation != 0)
        n.dc.start(n.slaves, n.topology, record.activation, record.cycleNs);
    else
        n.dc.stop(n.slaves);
    n.fifo.running = false;
    n.fifo.clear();
    // Comes last because the size overrides and the slaves' states have just changed.
    n.syncLayout();
    complete(c, kStartPolls, true);
}

void reconfigure(NetState &n, CommandContext &c)
{
    ++n.log.reconfigurations;
    // Before any start there is no init mode, so 0x31 applies; its bit 0x01 is set and the
    // overrides are dropped. With a recorded mode of 0x30 they would stay and go into the new
    // layout.
    if (n.log.initMode.value_or(kDefaultInitMode) & kAutomaticMapping)
        for (Slave &s : n.slaves) {
            s.sizeOverride(Direction::outputs).reset();
            s.sizeOverride(Direction::inputs).reset();
        }
    n.syncLayout();
    complete(c, kStartPolls, n.started);
}

// DC for the network started without it: SYNC0 as the start's record
// would have set it, 0x0300 and its cycle where that record has none.
void startDc(NetState &n)
{
    const DcRecord start = n.log.initDc.value_or(DcRecord{});
    // The cycle comes from the start's record, else from the last cycleTime() command, else it is
    // 1000000 ns, which is 1 ms.
    const uint32_t cycleNs = start.cycleNs ? start.cycleNs : n.log.cycleTime.value_or(1000000);
    n.dc.start(n.slaves, n.topology, start.activation ? start.activation : 0x0300, cycleNs);
}

void dcOperation(NetState &n, CommandContext &c)
{
    ++n.log.dcOperations;
    // A clock that already runs keeps its settings. Without a started network nothing is switched
    // on and the command completes as failed.
    if (n.started && !n.dc.running())
        startDc(n);
    complete(c, kConfigPolls, n.started);
}

// The record is read from the payload whatever u16Size says.
void dcSync(NetState &n, CommandContext &c)
{
    const DcRecord record = dcRecord(c.request().payload);
    if (record.slave != al::kAllSlaves && !n.slave(record.slave))
        return refuse(c);
    // Logged after the slave check, so the log holds no record for a slave that was not found.
    n.log.dcSync.push_back(record);
    // The clock is started before the per-slave values are handed to it below. Before the network
    // start the record is logged and the command completes well, but no slave is touched.
    if (record.activation != 0 && n.started && !n.dc.running())
        startDc(n);
    for (Slave &s : n.slaves)
        if (n.started && (record.slave == al::kAllSlaves || s.position() == record.slave))
            n.dc.sync(s, record.activation, record.cycleNs, record.shiftNs);
    complete(c, kConfigPolls, true);
}

void alStateSet(NetState &n, CommandContext &c)
{
    const uint8_t target = c.request().param;
    const uint8_t request = c.request().data[0];
    bool ok = true;
    if (target == al::kAllSlaves && n.started) {
        // The request stands left of && so that each slave is asked even after an earlier one
        // refused; swapped round, the first refusal would stop the rest.
        for (Slave &s : n.slaves)
            ok = s.requestState(request) && ok;
    } else if (Slave *s = n.slave(target)) {
        ok = s->requestState(request);
    } else {
        return refuse(c);
    }
    // Runs after a refusal too, since in a broadcast some slaves may have changed state while
    // others did not.
    n.syncLayout();
    complete(c, kStatePolls, ok);
}

void alStateGet(NetState &n, CommandContext &c)
{
    const uint8_t target = c.request().param;
    // A broadcast answers with one value for the whole line, a single slave with its own status
    // byte including the 0x10 error flag.
    if (target == al::kAllSlaves && n.started)
        return c.setReturn(n.lowestState());
    const Slave *s = n.slave(target);
    if (!s)
        return refuse(c);
    c.setReturn(s->al().byte());
}

void slaveInfo(NetState &n, CommandContext &c)
{
    const Slave *s = n.slave(c.request().param);
    if (!s)
        return refuse(c);
    const SlaveDescription &d = s->description();
    const auto position = s->position();
    switch (c.request().data[0]) {
    case 0:
        return replyU32(c, d.vendorId);
    case 1:
        return replyU32(c, d.productCode);
    case 2:
        return replyU32(c, d.revision);
    case 3: {
        const std::string text = kyt::desc::deviceText(d.name);
        std::vector<uint8_t> name(text.begin(), text.end());
        // The text is sent with a terminating zero, so the reply is one byte longer than the name.
        name.push_back(0);
        return c.reply(name);
    }
    case 4:
        // The auto-increment address counts down from 0: position 0 gives 0x0000, position 1 gives
        // 0xFFFF and position 2 gives 0xFFFE.
        return replyU16(c, static_cast<uint16_t>(0 - position));
    case 5:
        return replyU16(c, s->stationAddress);
    case 6:
        return replyU16(c, s->al().byte());
    case 7:
        return replyU16(c, s->al().code);
    case 8:
        // Sizes go out in whole bytes, rounded up: 56 bits give 7, and a single bit gives 1.
        return replyU16(c, static_cast<uint16_t>(bytesForBits(s->imageBits(Direction::outputs))));
    case 9:
        return replyU16(c, static_cast<uint16_t>(bytesForBits(s->imageBits(Direction::inputs))));
    case 40:
        return replyU16(c, d.mailboxProtocols);
    default:
        return refuse(c);
    }
}

void slaveCount(NetState &n, CommandContext &c)
{
    // The return value is one byte, so a longer line is reported as 255 instead of wrapping, where
    // 256 slaves would read as 0.
    c.setReturn(static_cast<uint8_t>(n.started ? std::min<std::size_t>(n.slaves.size(), 0xFF) : 0));
}

void cycleTime(NetState &n, CommandContext &c)
{
    const auto body = c.request().body();
    if (body.size() < 4)
        return refuse(c);
    // Takes no effect on a running clock here; startDc() uses the value later if the start's
    // record has no cycle.
    n.log.cycleTime = loadLe32(body.data());
}

void interruptSet(NetState &n, CommandContext &c)
{
    const auto body = c.request().body();
    if (body.size() < 6)
        return refuse(c);
    // The mode is the low two bits of the parameter, so 0x07 is stored as 3. interruptGet() hands
    // the same mode back as its return value.
    n.log.interrupts =
        InterruptEnable{loadLe32(body.data()), body[4], body[5], static_cast<uint8_t>(c.request().param & 3)};
}

void interruptGet(NetState &n, CommandContext &c)
{
    const InterruptEnable e = n.log.interrupts.value_or(InterruptEnable{});
    std::array<uint8_t, 6> b{};
    storeLe32(b.data(), e.mask);
    b[4] = e.valueA;
    b[5] = e.valueB;
    c.reply(b);
    c.setReturn(e.mode);
}

void syncManager(NetState &n, CommandContext &c)
{
    const auto p = c.request().body();
    if (p.size() < 8)
        return refuse(c);
    Slave *s = n.slave(p[0]);
    if (!s)
        return refuse(c);
    const SyncManagerConfig sm{p[0], p[1], loadLe16(&p[2]), loadLe16(&p[4]), p[6], p[7]};
    n.log.syncManagers.push_back(sm);
    // Sync managers 2 and 3 carry the process data, outputs and inputs; the others are logged
    // without changing a size.
    if (sm.syncManager == 2 || sm.syncManager == 3) {
        const Direction d = sm.syncManager == 2 ? Direction::outputs : Direction::inputs;
        // The length is in bytes and the override in bits, so 7 becomes 56. A disabled sync
        // manager sets an override of 0 bits, which differs from having no override.
        s->sizeOverride(d) = sm.enable ? uint32_t{sm.length} * 8 : 0;
    }
    n.syncLayout();
    complete(c, kConfigPolls, true);
}

void fmmu(NetState &n, CommandContext &c)
{
    const auto p = c.request().body();
    if (p.size() < 5 || !n.slave(p[0]))
        return refuse(c);
    // Only logged: the layout does not depend on this record, so syncLayout() is not called.
    n.log.fmmus.push_back(FmmuConfig{p[0], {p[1], p[2], p[3], p[4]}});
    complete(c, kConfigPolls, true);
}

void buildMap(NetState &n, CommandContext &c)
{
    ++n.log.mapBuilds;
    n.syncLayout();
    complete(c, kConfigPolls, n.started);
}

// Step 0 announces a size, step 1 applies (value != 0) or drops (0) the
// sizes announced last for that slave.
void directAssign(NetState &n, CommandContext &c)
{
    const Request &r = c.request();
    Slave *s = n.slave(r.data[0]);
    // The selector (0 outputs, 1 inputs) is checked for step 0 alone, because in step 1 the same
    // byte is the apply or drop value.
    if (!s || r.param > 1 || (r.param == 0 && r.data[1] > 1))
        return refuse(c);
    const auto bits = static_cast<uint16_t>(r.data[2] | r.data[3] << 8);
    n.log.directAssign.push_back(DirectAssignStep{r.param, r.data[0], r.data[1], bits});
    // An announcement changes no size yet; it waits in the log for a step 1.
    if (r.param == 0)
        return;
    for (const Direction d : {Direction::outputs, Direction::inputs}) {
        const uint8_t selector = d == Direction::outputs ? 0 : 1;
        std::optional<uint32_t> announced;
        // Searches from the newest entry back, so after announcing 56 and then 64 bits the 64
        // wins. The step 1 just logged is passed over because its param is 1. Announcements stay
        // in the log, so a later step 1 can apply them again.
        for (auto it = n.log.directAssign.rbegin(); it != n.log.directAssign.rend() && !announced; ++it)
            if (it->param == 0 && it->slave == r.data[0] && it->selector == selector)
                announced = it->bits;
        // A direction that was never announced yields no value, so applying clears its override
        // just as dropping does.
        s->sizeOverride(d) = r.data[1] != 0 ? announced : std::nullopt;
    }
    n.syncLayout();
}

void wkcLimitGet(NetState &n, CommandContext &c)
{
    // A limit that was never set reads as 0, the same as one set to 0.
    c.setReturn(n.log.wkcLimit.value_or(0));
    complete(c, kConfigPolls, true);
}

void wkcLimitSet(NetState &n, CommandContext &c)
{
    n.log.wkcLimit = c.request().param;
    complete(c, kConfigPolls, true);
}

void lrw(NetState &n, CommandContext &c) { n.log.lrw = c.request().param != 0; }

void stateUpdate(NetState &, CommandContext &c) { complete(c, kConfigPolls, true); }

} // namespace

// Binds each command byte to its handler. The handlers get the same NetState, which is how a size
// or cycle time taken by one command reaches a later one.
void registerBringUp(VirtualChip &chip, const std::shared_ptr<NetState> &state)
{
    serveOn(chip, state, 0x01, start);
    serveOn(chip, state, 0x02, reconfigure);
    serveOn(chip, state, 0x03, dcOperation);
    serveOn(chip, state, 0x0C, alStateSet);
    serveOn(chip, state, 0x0D, alStateGet);
    serveOn(chip, state, 0x0E, cycleTime);
    serveOn(chip, state, 0x0F, slaveInfo);
    serveOn(chip, state, 0x10, slaveCount);
    serveOn(chip, state, 0x32, dcSync);
    serveOn(chip, state, 0x39, stateUpdate);
    serveOn(chip, state, 0x3A, interruptSet);
    serveOn(chip, state, 0x3B, interruptGet);
    serveOn(chip, state, 0x47, syncManager);
    serveOn(chip, state, 0x48, fmmu);
    serveOn(chip, state, 0x49, buildMap);
    serveOn(chip, state, 0x52, directAssign);
    serveOn(chip, state, 0x83, wkcLimitGet);
    serveOn(chip, state, 0x84, wkcLimitSet);
    serveOn(chip, state, 0x8E, lrw);
}

} // namespace kyt::sim::network
