// FoE: the chip's file buffer, staged and read back in pieces of up to 256
// bytes, and the file reads and writes it carries out with a slave.
//
// Request (0x8B): u16 slave, u16 operation, u32 password, u32 size, u32
// forwarded value, u32 offset, 256 bytes of name or data. Data write (4)
// puts `size` (at most 256) bytes at `offset` into the buffer (up to
// kFoeBufferSize); data read (3) makes up to `size` (at most 256) buffer
// bytes from `offset` the answer of 0x8C. Download (2) writes the first
// `size` buffer bytes as the named file into the slave's file store;
// upload (1) brings the named file into the buffer and makes its size
// (u32) the answer of 0x8C (nothing when it failed). The forwarded value is
// not used. A download or upload needs a slave with FoE that answers in
// PREOP, SAFEOP, OP or Bootstrap, the slave's password and a name with its
// zero; an upload needs the file to exist. A file downloaded in Bootstrap
// is firmware: when the slave next goes from Bootstrap to INIT, 0x100A
// shows its version, taken from the name: the digits and dots that follow
// the last 'v' or 'V' directly followed by a digit ("app_v2.3.bin" gives
// "2.3"), else the first run of digits and dots ("fw-10.2.1.bin" gives
// "10.2.1"), a trailing dot dropped; a name without digits leaves the
// version as it was.
#include "NetworkState.hpp"

#include <algorithm>
#include <cctype>

namespace kyt::sim::network {

using namespace wire;

namespace {

enum FoeOp : uint16_t { kUpload = 1, kDownload = 2, kDataRead = 3, kDataWrite = 4 };
constexpr std::size_t kRequestSize = 276;
constexpr std::size_t kDataArea = 20;
constexpr std::size_t kPiece = 256;
constexpr std::size_t kFoeBufferSize = 1u << 20;

std::string digitsFrom(const std::string &name, std::size_t at)
{
    std::size_t end = at;
    while (end < name.size() && (std::isdigit(static_cast<unsigned char>(name[end])) || name[end] == '.'))
        ++end;
    std::string v = name.substr(at, end - at);
    if (!v.empty() && v.back() == '.')
        v.pop_back();
    return v;
}

bool isDigit(char c) { return std::isdigit(static_cast<unsigned char>(c)) != 0; }

std::string versionOf(const std::string &name)
{
    for (std::size_t i = name.size(); i-- > 1;)
        if ((name[i - 1] == 'v' || name[i - 1] == 'V') && isDigit(name[i]))
            return digitsFrom(name, i);
    const auto first = std::find_if(name.begin(), name.end(), isDigit);
    return first == name.end() ? std::string{} : digitsFrom(name, static_cast<std::size_t>(first - name.begin()));
}

Slave *fileSlave(NetState &n, std::span<const uint8_t> p)
{
    Slave *s = n.slave(static_cast<uint8_t>(loadLe16(&p[0])));
    if (!s || !s->hasFoe() || !s->present() || (!s->mailboxReady() && s->al().state != al::kBoot))
        return nullptr;
    return loadLe32(&p[4]) == s->description().foePassword ? s : nullptr;
}

bool fileName(std::span<const uint8_t> p, std::string &name)
{
    const auto area = p.subspan(kDataArea, kPiece);
    const auto zero = std::find(area.begin(), area.end(), uint8_t{0});
    if (zero == area.end() || zero == area.begin())
        return false;
    name.assign(area.begin(), zero);
    return true;
}

bool download(NetState &n, std::span<const uint8_t> p)
{
    Slave *s = fileSlave(n, p);
    std::string name;
    const uint32_t size = loadLe32(&p[8]);
    if (!s || !fileName(p, name) || size > n.foeBuffer.size())
        return false;
    s->files()[name].assign(n.foeBuffer.begin(), n.foeBuffer.begin() + size);
    if (s->al().state == al::kBoot) {
        const std::string version = versionOf(name);
        if (!version.empty())
            s->firmwareDownloaded(version);
    }
    return true;
}

bool upload(NetState &n, std::span<const uint8_t> p)
{
    Slave *s = fileSlave(n, p);
    std::string name;
    if (!s || !fileName(p, name))
        return false;
    const auto file = s->files().find(name);
    if (file == s->files().end())
        return false;
    n.foeBuffer = file->second;
    n.foeReply.assign(4, 0);
    storeLe32(n.foeReply.data(), static_cast<uint32_t>(file->second.size()));
    return true;
}

bool dataWrite(NetState &n, std::span<const uint8_t> p)
{
    const uint32_t length = loadLe32(&p[8]);
    const uint32_t offset = loadLe32(&p[16]);
    if (length > kPiece || std::size_t{offset} + length > kFoeBufferSize)
        return false;
    if (n.foeBuffer.size() < offset + length)
        n.foeBuffer.resize(offset + length, 0);
    std::copy_n(p.begin() + kDataArea, length, n.foeBuffer.begin() + offset);
    return true;
}

void dataRead(NetState &n, std::span<const uint8_t> p)
{
    const std::size_t length = std::min<std::size_t>(loadLe32(&p[8]), kPiece);
    const std::size_t offset = loadLe32(&p[16]);
    const std::size_t from = std::min(offset, n.foeBuffer.size());
    const std::size_t to = std::min(from + length, n.foeBuffer.size());
    n.foeReply.assign(n.foeBuffer.begin() + static_cast<std::ptrdiff_t>(from),
                      n.foeBuffer.begin() + static_cast<std::ptrdiff_t>(to));
}

void foeRequest(NetState &n, CommandContext &c)
{
    const auto p = c.request().body();
    if (p.size() < kRequestSize)
        return refuse(c);
    n.foeReply.clear();
    bool ok = true;
    switch (loadLe16(&p[2])) {
    case kUpload:
        ok = upload(n, p);
        break;
    case kDownload:
        ok = download(n, p);
        break;
    case kDataRead:
        dataRead(n, p);
        break;
    case kDataWrite:
        ok = dataWrite(n, p);
        break;
    default:
        return refuse(c);
    }
    complete(c, kMailboxPolls, ok);
}

void foeGet(NetState &n, CommandContext &c) { c.reply(n.foeReply); }

} // namespace

void registerFoe(VirtualChip &chip, const std::shared_ptr<NetState> &state)
{
    serveOn(chip, state, 0x8B, foeRequest);
    serveOn(chip, state, 0x8C, foeGet);
}

} // namespace kyt::sim::network
