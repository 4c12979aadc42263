// Process-data exchange, direct and through the FIFOs, the FIFO set-up and
// the PDO configuration records.
#include "NetworkState.hpp"
#include "Sdo.hpp"

#include <algorithm>

namespace kyt::sim::network {

using namespace wire;

namespace {

// u8Data0 of the FIFO exchange.
constexpr uint8_t kPushOutputs = 0x01;
constexpr uint8_t kWantInputs = 0x02;
constexpr uint8_t kOutputsSupplied = 0x04;
// u8Return of the FIFO exchange.
constexpr uint8_t kPushTaken = 0x01;
constexpr uint8_t kInputsPresent = 0x02;
constexpr uint8_t kNoInputs = 0x80;

// The record's PDO indices start at byte 12, their entry counts at 44 and the mapping values at
// 76: 12 + 2 * 16 = 44, 44 + 2 * 16 = 76, and 76 + 4 * 256 = 1100.
constexpr std::size_t kRecordSize = 1100;
constexpr std::size_t kMaxPdos = 16;
constexpr std::size_t kMaxEntries = 256;

void direct(NetState &n, CommandContext &c)
{
    n.syncLayout();
    const auto body = c.request().body();
    // A short body changes only the start of the output image and the rest keeps its earlier
    // values; bytes beyond the image are ignored.
    std::copy_n(body.begin(), std::min(body.size(), n.outputs.size()), n.outputs.begin());
    n.cycle();
    c.reply(n.inputs);
}

void fifoExchange(NetState &n, CommandContext &c)
{
    n.syncLayout();
    // Without a started network and a running FIFO no cycle takes place and the request's outputs
    // are dropped.
    if (!n.started || !n.fifo.running) {
        c.setReturn(kNoInputs);
        return;
    }
    const uint8_t flags = c.request().data[0];
    const uint8_t count = c.request().param;
    const std::size_t unit = n.outputs.size();
    uint8_t ret = 0;
    bool fifoError = false;

    if (flags & (kPushOutputs | kOutputsSupplied)) {
        const auto body = c.request().body();
        // The body must hold exactly count images: with a 10-byte output image and count 3 that is
        // 30 bytes. A mismatch is noted as a FIFO error, but the cycle below still runs and inputs
        // can still be returned.
        if (body.size() != count * unit || count == 0) {
            fifoError = true;
        } else if (flags & kPushOutputs) {
            std::vector<Fifo::Image> images;
            for (std::size_t i = 0; i < count; ++i)
                images.emplace_back(body.begin() + static_cast<std::ptrdiff_t>(i * unit),
                                    body.begin() + static_cast<std::ptrdiff_t>((i + 1) * unit));
            if (n.fifo.pushOutputs(std::move(images)))
                ret |= kPushTaken;
            else
                fifoError = true;
        } else {
            // Supplied outputs bypass the FIFO, so only the newest image matters: of three 10-byte
            // images, bytes 20 to 29 are used. When both flags are set, the push above wins.
            std::copy(body.end() - static_cast<std::ptrdiff_t>(unit), body.end(), n.outputs.begin());
        }
    }

    const std::size_t inputsBefore = n.fifo.inputs.size();
    n.chipCycle();
    // The cycle is expected to add an input image, so a queue that did not grow counts as an
    // error. This has to be tested before the reply below takes images out.
    fifoError = fifoError || n.fifo.inputs.size() <= inputsBefore;

    if (flags & kWantInputs) {
        const std::size_t size = n.inputs.size();
        const std::size_t room = size ? c.replyPayload().size() / size : 0;
        // At least one image is asked for even with count 0, limited by what is queued and what
        // fits whole. With count 5, four images queued, a 100-byte payload and 30-byte images,
        // three are taken. An empty input image gives room 0, which also avoids dividing by zero.
        const std::size_t take = std::min({std::size_t{std::max<uint8_t>(count, 1)}, n.fifo.inputs.size(), room});
        std::vector<uint8_t> images;
        for (std::size_t i = 0; i < take; ++i) {
            images.insert(images.end(), n.fifo.inputs.front().begin(), n.fifo.inputs.front().end());
            n.fifo.inputs.pop_front();
        }
        if (!images.empty()) {
            c.reply(images);
            ret |= kInputsPresent;
        }
    }
    if (!(ret & kInputsPresent))
        ret |= kNoInputs;
    c.setReturn(ret);
    if (fifoError)
        c.fail(kErrFifo);
}

void imageSize(NetState &n, CommandContext &c)
{
    const ImageLayout &l = n.syncLayout();
    if (c.request().param > 1)
        return refuse(c);
    std::array<uint8_t, 2> b{};
    storeLe16(b.data(), c.request().param == 0 ? l.outBytes() : l.inBytes());
    c.reply(b);
}

void depthSet(NetState &n, CommandContext &c)
{
    const uint8_t depth = c.request().param;
    if (depth == 0 || depth > VirtualNetwork::kMaxFifoDepth)
        return refuse(c);
    // Serves 0x34 for inputs and 0x36 for outputs. A new depth discards the images queued in that
    // direction and leaves the other one alone.
    if (c.request().cmd == 0x34) {
        n.fifo.inputDepth = depth;
        n.fifo.inputs.clear();
    } else {
        n.fifo.outputDepth = depth;
        n.fifo.outputs.clear();
    }
}

void depthGet(NetState &n, CommandContext &c)
{
    c.setReturn(c.request().cmd == 0x35 ? n.fifo.inputDepth : n.fifo.outputDepth);
}

void fifoEnable(NetState &n, CommandContext &c)
{
    if (c.request().param > 1)
        return refuse(c);
    // Only the running flag changes here; images already queued stay until they are cleared or
    // used.
    n.fifo.running = c.request().param == 1;
    complete(c, kConfigPolls, true);
}

void fifoClear(NetState &n, CommandContext &c)
{
    switch (c.request().param) {
    case 0:
        n.fifo.clear();
        break;
    case 1:
        n.fifo.outputs.clear();
        break;
    case 2:
        n.fifo.inputs.clear();
        break;
    default:
        return refuse(c);
    }
    complete(c, kConfigPolls, true);
}

void fifoInit(NetState &n, CommandContext &c)
{
    n.syncLayout();
    n.fifo.clear();
    // Set after the clear, so the FIFO ends up empty and running whatever its state was before.
    n.fifo.running = true;
    complete(c, kConfigPolls, true);
}

void fifoConfig(NetState &n, CommandContext &c)
{
    const auto &d = c.request().data;
    n.log.fifoConfig = std::array<uint8_t, 3>{d[3], d[0], d[1]};
    complete(c, kConfigPolls, true);
}

// The SDO downloads of a PDO download, on a copy that replaces the slave
// only when all of them went through.
bool applyRecord(NetState &n, Slave &slave, std::span<const uint8_t> r)
{
    const uint8_t pdoCount = r[9];
    const uint16_t sma = loadLe16(&r[10]);
    Slave next = slave;
    const auto write = [&](uint16_t index, uint8_t sub, uint32_t value, std::size_t bytes) {
        std::array<uint8_t, 4> b{};
        storeLe32(b.data(), value);
        const SdoOutcome o = sdoDownload(next, index, sub, false, std::span<const uint8_t>(b.data(), bytes));
        // Each write overwrites the abort code, so after a failure it is that of the write that
        // stopped the sequence, and after full success it is 0.
        n.sdoAbort = o.abortCode;
        return o.ok();
    };
    // sdoDownload refuses a PDO object's higher subindices while its subindex 0 is not 0, so the
    // count is zeroed first, the entries follow and the count is written back last. That last
    // write also checks the entries it brings into use. Each mapping below goes through the same
    // steps.
    if (!write(sma, 0, 0, 1))
        return false;
    std::size_t first = 0;
    for (std::size_t j = 0; j < pdoCount; ++j) {
        const uint16_t map = loadLe16(&r[12 + 2 * j]);
        const uint16_t count = loadLe16(&r[44 + 2 * j]);
        // A PDO listed with no entries keeps the mapping it has and is only assigned.
        if (count > 0 && !write(map, 0, 0, 1))
            return false;
        for (uint16_t k = 0; k < count; ++k)
            if (!write(map, static_cast<uint8_t>(k + 1), loadLe32(&r[76 + 4 * (first + k)]), 4))
                return false;
        if (count > 0 && !write(map, 0, count & 0xFFu, 1))
            return false;
        if (!write(sma, static_cast<uint8_t>(j + 1), map, 2))
            return false;
        // Mapping values of all PDOs are packed without padding: if the first PDO has 3, those of
        // the second start at byte 76 + 4 * 3 = 88.
        first += count;
    }
    if (!write(sma, 0, pdoCount, 1))
        return false;
    slave = std::move(next);
    return true;
}

void pdoConfigSet(NetState &n, CommandContext &c)
{
    const auto r = c.request().body();
    if (r.size() < kRecordSize)
        return refuse(c);
    Slave *s = n.slave(r[8]);
    const uint16_t sma = loadLe16(&r[10]);
    std::size_t entries = 0;
    // The PDO count is not checked until below, so it is capped here to keep the reads inside the
    // table of 16. The sum is needed to make sure applyRecord stays within the 256 mapping values.
    for (std::size_t j = 0; j < std::min<std::size_t>(r[9], kMaxPdos); ++j)
        entries += loadLe16(&r[44 + 2 * j]);
    if (!s || (sma != kRxAssign && sma != kTxAssign) || r[9] > kMaxPdos || entries > kMaxEntries)
        return refuse(c);
    // A slave without CoE is not a malformed request: the command is accepted and completes as
    // failed, as it does when a download is refused.
    const bool ok = s->hasCoe() && applyRecord(n, *s, r);
    // A new mapping can change the slave's share of the image and move the slaves behind it.
    n.syncLayout();
    complete(c, kMailboxPolls, ok);
}

// The record of the slave's current assignment and mapping.
void pdoConfigRequest(NetState &n, CommandContext &c)
{
    const auto r = c.request().body();
    // Only the slave number and the assignment index are read from the request, so 12 bytes are
    // enough.
    if (r.size() < 12)
        return refuse(c);
    const Slave *s = n.slave(r[8]);
    const uint16_t sma = loadLe16(&r[10]);
    if (!s || (sma != kRxAssign && sma != kTxAssign))
        return refuse(c);
    const Dictionary &od = s->od();
    std::vector<uint8_t> rec(kRecordSize, 0);
    storeLe32(&rec[0], s->description().vendorId);
    storeLe32(&rec[4], s->description().productCode);
    rec[8] = r[8];
    storeLe16(&rec[10], sma);
    const Object *assign = od.find(sma);
    std::size_t pdos = 0;
    std::size_t next = 0;
    for (uint8_t j = 1; assign && j <= assign->count() && pdos < kMaxPdos; ++j) {
        const auto index = static_cast<uint16_t>(od.get(sma, j));
        const Object *pdo = od.find(index);
        // An assigned index without an object is still reported, with 0 entries.
        const uint8_t count = pdo ? pdo->count() : 0;
        storeLe16(&rec[12 + 2 * pdos], index);
        storeLe16(&rec[44 + 2 * pdos], count);
        for (uint8_t k = 1; k <= count && next < kMaxEntries; ++k)
            storeLe32(&rec[76 + 4 * next++], static_cast<uint32_t>(od.get(index, k)));
        ++pdos;
    }
    rec[9] = static_cast<uint8_t>(pdos);
    // The record is kept in the state because it is fetched by a separate command, 0x09.
    n.pdoRecord = std::move(rec);
    complete(c, kMailboxPolls, true);
}

// Reads nothing from the slave: a mapping changed after the record was built shows up only once a
// new one is requested.
void pdoConfigGet(NetState &n, CommandContext &c) { c.reply(n.pdoRecord); }

} // namespace

void registerProcessData(VirtualChip &chip, const std::shared_ptr<NetState> &state)
{
    serveOn(chip, state, 0x05, fifoExchange);
    serveOn(chip, state, 0x06, direct);
    serveOn(chip, state, 0x07, pdoConfigSet);
    serveOn(chip, state, 0x08, pdoConfigRequest);
    serveOn(chip, state, 0x09, pdoConfigGet);
    serveOn(chip, state, 0x11, fifoConfig);
    serveOn(chip, state, 0x12, fifoEnable);
    serveOn(chip, state, 0x13, imageSize);
    serveOn(chip, state, 0x33, fifoClear);
    // The depth handlers serve two commands each and tell inputs from outputs by the command code,
    // so a new code here needs a matching case there.
    serveOn(chip, state, 0x34, depthSet);
    serveOn(chip, state, 0x35, depthGet);
    serveOn(chip, state, 0x36, depthSet);
    serveOn(chip, state, 0x37, depthGet);
    serveOn(chip, state, 0x42, fifoInit);
}

} // namespace kyt::sim::network
