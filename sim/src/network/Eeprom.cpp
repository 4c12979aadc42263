// SII EEPROM access, one word per request. Request (0x26, 12 bytes): u16
// operation (0 read, 1 write), u16 slave, u16 word address, u16 data, u32
// time limit (not used). A read keeps the word and the next (0xFFFF beyond
// the image) for the get (0x27, 4 bytes); a write stores the word and keeps
// it, as written, with the next. Every word of the image may be written
// (as through a real ESC, the configuration area's checksum is the
// writer's business); an address beyond the image, or a slave that does
// not answer, fails the request (error bit 3).
#include "NetworkState.hpp"
#include "SiiImage.hpp"

namespace kyt::sim::network {

using namespace wire;

namespace {

enum EepromOp : uint16_t { kRead = 0, kWrite = 1 };

void eepromRequest(NetState &n, CommandContext &c)
{
    const auto p = c.request().body();
    if (p.size() < 12)
        return refuse(c);
    const uint16_t op = loadLe16(&p[0]);
    Slave *s = n.slave(static_cast<uint8_t>(loadLe16(&p[2])));
    const uint16_t address = loadLe16(&p[4]);
    if (!s || loadLe16(&p[2]) > 0xFF || op > kWrite)
        return refuse(c);
    std::vector<uint16_t> &words = s->sii();
    const bool ok = s->present() && address < words.size();
    if (ok) {
        if (op == kWrite)
            words[address] = loadLe16(&p[6]);
        const uint16_t next = address + 1u < words.size() ? words[address + 1u] : 0xFFFF;
        n.eepromResult.assign(4, 0);
        storeLe16(&n.eepromResult[0], words[address]);
        storeLe16(&n.eepromResult[2], next);
    } else {
        n.eepromResult.clear();
    }
    complete(c, kMailboxPolls, ok);
}

void eepromGet(NetState &n, CommandContext &c) { c.reply(n.eepromResult); }

} // namespace

void registerEeprom(VirtualChip &chip, const std::shared_ptr<NetState> &state)
{
    serveOn(chip, state, 0x26, eepromRequest);
    serveOn(chip, state, 0x27, eepromGet);
}

} // namespace kyt::sim::network
