// Datagrams the chip sends for the caller, and the ESC registers of the
// slaves that answer them.
//
// Request (0x89; the datagram and the raw request share the layout): u16
// EtherCAT command at 0, u16 data length at 2, u16 address at 4, u16
// register offset at 6, u32 at 8 and u32 at 12 (not used), data at 20
// (written by writes). Commands: 1 APRD, 2 APWR, 3 APRW (address = slave
// position on the line), 4 FPRD, 5 FPWR, 6 FPRW (address = configured
// station address), 7 BRD, 8 BWR (every slave). Each slave that answers
// adds 1 to the working counter (3 for a read-write); reads from several
// slaves are ORed, as on the wire. A datagram nobody answers completes with
// working counter 0; another command value fails the request (error bit 3).
// Get (0x8A): the data (read: what was read; write: the data sent) followed
// by the u16 working counter.
//
// Registers: 0x0000 type 0x01, 0x0001 revision 0x01, 0x0002 build 0x0001,
// 0x0004 FMMUs 8, 0x0005 sync managers 8, 0x0006 RAM 8 kB, 0x0007 ports
// 0x0F, 0x0010 configured station address (writable; the network start
// sets 0x1001 + position), 0x0012 alias 0, 0x0120 AL control (a write
// requests that AL state), 0x0130 AL status (state, 0x10 error), 0x0134 AL
// status code, 0x0140 PDI control (SII word 0 low byte), DL status 0x0110
// and the error counters 0x0300-0x0313 (Topology.hpp), 0x0008 and the
// distributed clock 0x0900-0x09FF (DistributedClocks.hpp); every other
// register reads 0 and ignores writes.
#include "NetworkState.hpp"

#include <algorithm>

namespace kyt::sim::network {

using namespace wire;

namespace {

constexpr std::size_t kHeader = 20;
enum Command : uint16_t { kAprd = 1, kApwr, kAprw, kFprd, kFpwr, kFprw, kBrd, kBwr };

uint8_t registerByte(const NetState &n, Slave &s, uint16_t address)
{
    if (const auto port = n.topology.readRegister(s.position(), address))
        return *port;
    if (const auto clock = n.dc.read(s, address))
        return *clock;
    const auto lo = [](uint16_t v) { return static_cast<uint8_t>(v); };
    const auto hi = [](uint16_t v) { return static_cast<uint8_t>(v >> 8); };
    switch (address) {
    case 0x0000:
    case 0x0001:
        return 0x01;
    case 0x0002:
        return 0x01;
    case 0x0004:
    case 0x0005:
    case 0x0006:
        return 8;
    case 0x0007:
        return 0x0F;
    case 0x0010:
        return lo(s.stationAddress);
    case 0x0011:
        return hi(s.stationAddress);
    case 0x0120:
    case 0x0130:
        return s.al().byte();
    case 0x0134:
        return lo(s.al().code);
    case 0x0135:
        return hi(s.al().code);
    case 0x0140:
        return lo(s.sii().empty() ? 0 : s.sii()[0]);
    default:
        return 0;
    }
}

void writeRegisters(NetState &n, Slave &s, uint16_t offset, std::span<const uint8_t> data)
{
    for (std::size_t i = 0; i < data.size(); ++i) {
        const auto address = static_cast<uint16_t>(offset + i);
        if (n.topology.writeRegister(s.position(), address) || n.dc.write(s, address, data[i]))
            continue;
        if (address == 0x0010)
            s.stationAddress = static_cast<uint16_t>((s.stationAddress & 0xFF00) | data[i]);
        else if (address == 0x0011)
            s.stationAddress = static_cast<uint16_t>((s.stationAddress & 0x00FF) | data[i] << 8);
        else if (address == 0x0120)
            s.requestState(data[i]);
    }
}

void datagramRequest(NetState &n, CommandContext &c)
{
    const auto p = c.request().body();
    if (p.size() < kHeader)
        return refuse(c);
    const uint16_t command = loadLe16(&p[0]);
    const uint16_t length = loadLe16(&p[2]);
    const uint16_t address = loadLe16(&p[4]);
    const uint16_t offset = loadLe16(&p[6]);
    const bool reads = command == kAprd || command == kAprw || command == kFprd || command == kFprw || command == kBrd;
    const bool writes = command == kApwr || command == kAprw || command == kFpwr || command == kFprw || command == kBwr;
    if (length + 2u > c.replyPayload().size() || (writes && p.size() < kHeader + length))
        return refuse(c);
    if (!reads && !writes) {
        n.datagramResult.clear();
        return complete(c, kConfigPolls, false);
    }

    std::vector<Slave *> targets;
    for (Slave &s : n.slaves) {
        if (!s.present())
            continue;
        const bool byPosition = command <= kAprw && s.position() == address;
        const bool byStation = command >= kFprd && command <= kFprw && s.stationAddress == address;
        if (byPosition || byStation || command >= kBrd)
            targets.push_back(&s);
    }
    std::vector<uint8_t> data(length, 0);
    const std::span<const uint8_t> sent = writes ? p.subspan(kHeader, length) : std::span<const uint8_t>{};
    for (Slave *s : targets) {
        if (reads)
            for (uint16_t i = 0; i < length; ++i)
                data[i] |= registerByte(n, *s, static_cast<uint16_t>(offset + i));
        if (writes)
            writeRegisters(n, *s, offset, sent);
    }
    // A write to 0x0900 latches the receive times as the frame passes.
    if (writes && !targets.empty() && offset <= dc::kReceiveTimes && offset + length > dc::kReceiveTimes) {
        std::vector<uint16_t> written;
        for (const Slave *s : targets)
            written.push_back(s->position());
        n.dc.latch(n.slaves, n.topology, written);
    }
    if (!reads)
        std::copy(sent.begin(), sent.end(), data.begin());
    const auto perSlave = static_cast<uint16_t>(reads && writes ? 3 : 1);
    data.resize(length + 2u);
    storeLe16(&data[length], static_cast<uint16_t>(targets.size() * perSlave));
    n.datagramResult = std::move(data);
    n.syncLayout();
    complete(c, kConfigPolls, true);
}

void datagramGet(NetState &n, CommandContext &c) { c.reply(n.datagramResult); }

} // namespace

void registerDatagrams(VirtualChip &chip, const std::shared_ptr<NetState> &state)
{
    serveOn(chip, state, 0x89, datagramRequest);
    serveOn(chip, state, 0x8A, datagramGet);
}

} // namespace kyt::sim::network
