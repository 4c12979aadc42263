// Object-dictionary browsing through the chip's list memory.
#include "NetworkState.hpp"
#include "kyt/desc/DeviceText.hpp"

#include <algorithm>
#include <cstring>

namespace kyt::sim::network {

using namespace wire;

namespace {

enum ListOp : uint8_t { kAllocate = 3, kFree = 4, kReadList = 5, kDescribeObject = 6, kDescribeEntry = 7 };
constexpr std::size_t kNameField = 41;

// The field is zeroed first so that a shorter name leaves no tail of the previous one. The length
// is cut after conversion by deviceText, and at most 40 bytes are copied, which keeps the last
// byte zero as terminator.
void putName(std::vector<uint8_t> &area, std::size_t at, const std::string &utf8)
{
    const std::string name = kyt::desc::deviceText(utf8);
    std::fill_n(area.begin() + static_cast<std::ptrdiff_t>(at), kNameField, 0);
    std::copy_n(name.begin(), std::min(name.size(), kNameField - 1), area.begin() + static_cast<std::ptrdiff_t>(at));
}

// The slave is looked up anew for each description, because it may have lost its mailbox or left
// the network since its list was read. The -1 of fresh memory means no list has been read.
const Slave *listedSlave(NetState &n)
{
    const ObjectListMemory &m = n.objectList;
    if (m.slave < 0)
        return nullptr;
    const Slave *s = n.slave(static_cast<uint8_t>(m.slave));
    return s && s->hasCoe() && s->mailboxReady() ? s : nullptr;
}

bool readList(NetState &n, uint8_t slavePlusOne)
{
    ObjectListMemory &m = n.objectList;
    // For slavePlusOne 0 this looks up position 255, but the test below rejects 0 whatever comes
    // back. A rejected read leaves the earlier list in place.
    const Slave *s = n.slave(static_cast<uint8_t>(slavePlusOne - 1));
    if (slavePlusOne == 0 || !s || !s->hasCoe() || !s->mailboxReady())
        return false;
    m.slave = slavePlusOne - 1;
    m.indices.clear();
    for (const Object &o : s->od().objects())
        if (m.indices.size() < ObjectListMemory::kMaxObjects)
            m.indices.push_back(o.index);
    std::fill(m.objects.begin(), m.objects.end(), 0);
    storeLe16(&m.objects[0], 1);
    storeLe16(&m.objects[2], static_cast<uint16_t>(m.indices.size()));
    // The cap of 1022 keeps the list clear of the object description: the last index, p = 1021,
    // fills bytes 2046 and 2047, and 0x800 is 2048.
    for (std::size_t p = 0; p < m.indices.size(); ++p)
        storeLe16(&m.objects[4 + 2 * p], m.indices[p]);
    return true;
}

bool describeObject(NetState &n, uint16_t position)
{
    ObjectListMemory &m = n.objectList;
    const Slave *s = listedSlave(n);
    if (!s || position >= m.indices.size())
        return false;
    const Object &o = *s->od().find(m.indices[position]);
    storeLe16(&m.objects[0x800], o.index);
    storeLe16(&m.objects[0x802], 0);
    storeLe16(&m.objects[0x804], o.dataType);
    m.objects[0x806] = o.objectCode;
    m.objects[0x807] = o.maxSubindex();
    putName(m.objects, 0x808, o.name);
    return true;
}

bool describeEntry(NetState &n, uint16_t position, uint8_t subindex)
{
    ObjectListMemory &m = n.objectList;
    const Slave *s = listedSlave(n);
    if (!s || position >= m.indices.size())
        return false;
    // The list position leads to an index, the index to the object and the subindex to its entry.
    // A failed lookup returns before the area is cleared, so the previous description stays
    // readable.
    const Object *o = s->od().find(m.indices[position]);
    const Entry *e = o ? o->find(subindex) : nullptr;
    if (!e)
        return false;
    std::fill(m.entry.begin(), m.entry.end(), 0);
    m.entry[0] = subindex;
    storeLe16(&m.entry[4], e->desc.dataType);
    storeLe16(&m.entry[6], e->desc.bitLength);
    storeLe16(&m.entry[8], e->desc.access);
    putName(m.entry, 10, o->nameOf(*e));
    return true;
}

void listCommand(NetState &n, CommandContext &c)
{
    const Request &r = c.request();
    ObjectListMemory &m = n.objectList;
    const auto position = static_cast<uint16_t>(r.data[0] | r.data[1] << 8);
    bool ok = true;
    switch (r.param) {
    case kAllocate:
        // Allocating again also forgets the slave and its indices, so a list must be read again
        // before anything can be described.
        m = ObjectListMemory{};
        m.allocated = true;
        break;
    case kFree:
        m = ObjectListMemory{};
        break;
    case kReadList:
        ok = m.allocated && readList(n, r.data[3]);
        break;
    case kDescribeObject:
        ok = m.allocated && describeObject(n, position);
        break;
    case kDescribeEntry:
        ok = m.allocated && describeEntry(n, position, r.data[2]);
        break;
    default:
        return refuse(c);
    }
    complete(c, kMailboxPolls, ok);
}

void fieldRead(NetState &n, CommandContext &c)
{
    const Request &r = c.request();
    const ObjectListMemory &m = n.objectList;
    const std::vector<uint8_t> *area = r.param == 0 ? &m.objects : r.param == 1 ? &m.entry : nullptr;
    const std::size_t offset = static_cast<std::size_t>(r.data[0] | r.data[1] << 8);
    const std::size_t length = r.data[2];
    // The sum is formed in size_t and cannot wrap. In the 51-byte entry area, offset 10 with
    // length 41 just fits, while length 42 is refused. The slave is not checked, so a description
    // can still be read after its slave has dropped out.
    if (!m.allocated || !area || offset + length > area->size())
        return refuse(c);
    c.reply(std::span<const uint8_t>(area->data() + offset, length));
}

} // namespace

void registerObjectList(VirtualChip &chip, const std::shared_ptr<NetState> &state)
{
    serveOn(chip, state, 0x4D, listCommand);
    serveOn(chip, state, 0x4E, fieldRead);
}

} // namespace kyt::sim::network
