// The ESI library's cache file: every file's size, time, reason or devices,
// written in one piece (temporary file, then rename) so that a reader never
// sees half of it. The file is outside input: anything that does not read
// back exactly is ignored and the folders are read again.
#include "EsiLibrary.h"

#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <unistd.h>

namespace kyt::esi {

namespace {

// 05: the shared ESI reader trims names and takes a PDO's English name, so
// an index an older reader wrote is built again once.
constexpr char kMagic[8] = {'K', 'Y', 'T', 'E', 'S', 'I', '0', '5'};

// Collects the cache contents in memory. Numbers go out as their bytes lie in memory, so the
// format depends on the byte order of the machine; strings are a 32-bit length followed by their
// bytes.
class Out {
public:
    void u8(uint8_t v) { m_bytes.push_back(static_cast<char>(v)); }
    void u16(uint16_t v) { raw(&v, sizeof v); }
    void u32(uint32_t v) { raw(&v, sizeof v); }
    void i64(int64_t v) { raw(&v, sizeof v); }
    void str(const std::string &s)
    {
        u32(static_cast<uint32_t>(s.size()));
        m_bytes.append(s);
    }
    void raw(const void *p, std::size_t n) { m_bytes.append(static_cast<const char *>(p), n); }
    const std::string &bytes() const { return m_bytes; }

private:
    std::string m_bytes;
};

// Reads back what Out wrote, in the same order. The first failure sticks: it empties the view, so
// each later read gives zero or an empty string, and callers need to ask ok() only once at the
// end. The bytes are not copied and must outlive the reader.
class In {
public:
    explicit In(std::string_view bytes) : m_bytes(bytes) {}
    bool ok() const { return m_ok; }
    bool atEnd() const { return m_bytes.empty(); }
    uint8_t u8() { return get<uint8_t>(); }
    uint16_t u16() { return get<uint16_t>(); }
    uint32_t u32() { return get<uint32_t>(); }
    int64_t i64() { return get<int64_t>(); }
    std::string str()
    {
        const uint32_t n = u32();
        // The length comes from the file, so it is held against what is left before anything is
        // copied.
        if (!m_ok || n > m_bytes.size())
            return fail(), std::string();
        std::string s(m_bytes.substr(0, n));
        m_bytes.remove_prefix(n);
        return s;
    }
    // A count that the rest of the file can hold (each item at least minBytes).
    uint32_t count(std::size_t minBytes)
    {
        const uint32_t n = u32();
        // Keeps a damaged count from causing a huge resize() in the caller. Dividing instead of
        // multiplying avoids an overflow: with 100 bytes left and items of at least 15, at most 6
        // are accepted.
        if (m_ok && n > m_bytes.size() / minBytes)
            fail();
        return m_ok ? n : 0;
    }

private:
    template <typename T> T get()
    {
        T v{};
        if (m_bytes.size() < sizeof v)
            return fail(), v;
        // Copied rather than cast, because a value can start at any byte after a string of any
        // length.
        std::memcpy(&v, m_bytes.data(), sizeof v);
        m_bytes.remove_prefix(sizeof v);
        return v;
    }
    void fail()
    {
        m_ok = false;
        // With nothing left to read, the loops of the callers run out without touching the data
        // again.
        m_bytes = {};
    }
    std::string_view m_bytes;
    bool m_ok = true;
};

// Fields have no tags, so readPdos must take them in exactly this order and width. A change on
// either side needs a new kMagic, or older caches would be misread.
void writePdos(Out &o, const std::vector<Pdo> &pdos)
{
    o.u32(static_cast<uint32_t>(pdos.size()));
    for (const Pdo &p : pdos) {
        o.u16(p.index);
        o.str(p.name);
        // A PDO without a sync manager has sm -1; it is stored as 0xFFFFFFFF and becomes -1 again
        // in the cast on reading.
        o.u32(static_cast<uint32_t>(p.sm));
        // Bit 0 is fixed, bit 1 mandatory: a PDO that is both gives 3.
        o.u8(static_cast<uint8_t>((p.fixed ? 1 : 0) | (p.mandatory ? 2 : 0)));
        o.u32(static_cast<uint32_t>(p.excludes.size()));
        for (const uint16_t x : p.excludes)
            o.u16(x);
        o.u32(static_cast<uint32_t>(p.entries.size()));
        for (const PdoEntry &e : p.entries) {
            o.u16(e.index);
            o.u8(e.subIndex);
            o.u8(e.bitLength);
            o.str(e.name);
            o.str(e.dataType);
        }
    }
}

void readPdos(In &in, std::vector<Pdo> &pdos)
{
    // An empty PDO takes 19 bytes (2 + 4 + 4 + 1 + 4 + 4), so a lower bound of 15 turns no genuine
    // count away.
    pdos.resize(in.count(15));
    for (Pdo &p : pdos) {
        p.index = in.u16();
        p.name = in.str();
        p.sm = static_cast<int>(in.u32());
        const uint8_t flags = in.u8();
        p.fixed = flags & 1;
        p.mandatory = flags & 2;
        p.excludes.resize(in.count(2));
        for (uint16_t &x : p.excludes)
            x = in.u16();
        // 12 is an entry with both strings empty: 2 + 1 + 1 + 4 + 4.
        p.entries.resize(in.count(12));
        for (PdoEntry &e : p.entries) {
            e.index = in.u16();
            e.subIndex = in.u8();
            e.bitLength = in.u8();
            e.name = in.str();
            e.dataType = in.str();
        }
    }
}

// The device's file is not written, as it equals the path of the FileState that holds it;
// readDevice gets it from there.
void writeDevice(Out &o, const Device &d)
{
    o.u32(d.vendorId);
    o.u32(d.productCode);
    o.u32(d.revision);
    o.str(d.name);
    o.str(d.typeName);
    o.u16(d.mailboxProtocols);
    o.u8(static_cast<uint8_t>((d.pdoAssign ? 1 : 0) | (d.pdoConfig ? 2 : 0)));
    o.u32(static_cast<uint32_t>(d.syncManagers.size()));
    for (const SyncManager &sm : d.syncManagers) {
        o.str(sm.type);
        o.u16(sm.startAddress);
        o.u16(sm.defaultSize);
        o.u8(sm.controlByte);
        o.u8(sm.enable ? 1 : 0);
    }
    writePdos(o, d.rxPdos);
    writePdos(o, d.txPdos);
    o.u32(static_cast<uint32_t>(d.notes.size()));
    for (const std::string &n : d.notes)
        o.str(n);
}

void readDevice(In &in, Device &d, const std::string &file)
{
    d.file = file;
    d.vendorId = in.u32();
    d.productCode = in.u32();
    d.revision = in.u32();
    d.name = in.str();
    d.typeName = in.str();
    d.mailboxProtocols = in.u16();
    const uint8_t coe = in.u8();
    d.pdoAssign = coe & 1;
    d.pdoConfig = coe & 2;
    // 10 is a sync manager with an empty type: 4 + 2 + 2 + 1 + 1.
    d.syncManagers.resize(in.count(10));
    for (SyncManager &sm : d.syncManagers) {
        sm.type = in.str();
        sm.startAddress = in.u16();
        sm.defaultSize = in.u16();
        sm.controlByte = in.u8();
        sm.enable = in.u8() != 0;
    }
    readPdos(in, d.rxPdos);
    readPdos(in, d.txPdos);
    d.notes.resize(in.count(4));
    for (std::string &n : d.notes)
        n = in.str();
}

} // namespace

// cached is replaced only when the whole file has been read well. Each false means the same to the
// caller: no usable cache.
bool Library::loadCache(std::vector<FileState> &cached) const
{
    std::ifstream file(m_cachePath, std::ios::binary);
    if (!file)
        return false;
    // Has to stay alive until the end of the function, because the reader only looks into it.
    const std::string bytes((std::istreambuf_iterator<char>(file)), std::istreambuf_iterator<char>());
    // The size is compared first so that memcmp stays inside a file shorter than the magic.
    if (bytes.size() < sizeof kMagic || std::memcmp(bytes.data(), kMagic, sizeof kMagic) != 0)
        return false;
    In in(std::string_view(bytes).substr(sizeof kMagic));
    // A file entry takes at least 32 bytes, so 24 is a lower bound.
    std::vector<FileState> files(in.count(24));
    for (FileState &f : files) {
        f.path = in.str();
        f.size = in.i64();
        f.mtimeNs = in.i64();
        f.error = in.str();
        f.skipped.resize(in.count(4));
        for (std::string &s : f.skipped)
            s = in.str();
        f.devices.resize(in.count(40));
        for (Device &d : f.devices)
            readDevice(in, d, f.path);
    }
    // Both tests are needed: a failed read also empties the view, so atEnd() alone would hold
    // after a failure, while ok() alone would let surplus bytes pass.
    if (!in.ok() || !in.atEnd())
        return false;
    cached = std::move(files);
    return true;
}

bool Library::saveCache() const
{
    Out o;
    o.raw(kMagic, sizeof kMagic);
    o.u32(static_cast<uint32_t>(m_files.size()));
    for (const FileState &f : m_files) {
        o.str(f.path);
        o.i64(f.size);
        o.i64(f.mtimeNs);
        o.str(f.error);
        o.u32(static_cast<uint32_t>(f.skipped.size()));
        for (const std::string &s : f.skipped)
            o.str(s);
        o.u32(static_cast<uint32_t>(f.devices.size()));
        for (const Device &d : f.devices)
            writeDevice(o, d);
    }
    std::error_code ec;
    const std::filesystem::path target(m_cachePath);
    // An error here is not looked at; if the folder is missing, opening the temporary file fails
    // and is caught below.
    if (target.has_parent_path())
        std::filesystem::create_directories(target.parent_path(), ec);
    // The process number keeps two running programs from writing the same temporary file. It lies
    // beside the target because a rename works only within one file system.
    const std::string temp = m_cachePath + ".tmp" + std::to_string(::getpid());
    {
        // The inner block closes the stream before the file is renamed.
        std::ofstream out(temp, std::ios::binary | std::ios::trunc);
        out.write(o.bytes().data(), static_cast<std::streamsize>(o.bytes().size()));
        // Catches a failed open as well as a failed write, since a stream that did not open stays
        // in its error state.
        if (!out.flush()) {
            std::filesystem::remove(temp, ec);
            return false;
        }
    }
    std::filesystem::rename(temp, target, ec);
    if (ec)
        std::filesystem::remove(temp, ec);
    return !ec;
}

} // namespace kyt::esi
