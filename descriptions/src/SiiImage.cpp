/*
 * Decodes the EEPROM image of an EtherCAT device into an Info structure and renders that structure
 * as text. Decode reads the fixed words first, then walks the category list and hands each
 * category's bytes to a decoder that adds to the shared Info. Damaged or short input does not
 * abort decoding: what is present is kept and a note records the problem. Describe works from Info
 * alone, so string indices are resolved there, after the whole image has been read. The checksum
 * functions work on the raw image and can be used without decoding.
 */
#include "kyt/desc/SiiImage.hpp"

#include <array>
#include <cstdio>

namespace sii {

namespace {

// Little-endian reader over one span; reads past the end give nothing.
class Reader {
public:
    // Keeps a view and copies nothing, so the underlying buffer must outlive the reader.
    explicit Reader(std::span<const uint8_t> bytes) : m_bytes(bytes) {}

    std::size_t Size() const { return m_bytes.size(); }
    // Compares n with the remaining bytes instead of computing at + n, which could wrap. The first
    // test keeps the subtraction from going below zero.
    bool Has(std::size_t at, std::size_t n) const { return at <= m_bytes.size() && n <= m_bytes.size() - at; }
    uint8_t U8(std::size_t at) const { return Has(at, 1) ? m_bytes[at] : 0; }
    // Each byte is checked separately, so a value straddling the end keeps its present low part: a
    // lone last byte 0x34 reads as 0x0034.
    uint16_t U16(std::size_t at) const { return static_cast<uint16_t>(U8(at) | U8(at + 1) << 8); }
    uint32_t U32(std::size_t at) const { return U16(at) | static_cast<uint32_t>(U16(at + 2)) << 16; }
    // Takes a word index, whereas the other accessors take byte offsets.
    uint16_t Word(std::size_t w) const { return U16(2 * w); }
    // Does no range check of its own; callers must first make sure that at + n lies within the
    // span.
    std::span<const uint8_t> Sub(std::size_t at, std::size_t n) const { return m_bytes.subspan(at, n); }

private:
    std::span<const uint8_t> m_bytes;
};

constexpr uint16_t kPdoAssigned = 0x0002;
constexpr uint16_t kPdoFixed = 0x0010;
constexpr std::size_t kSmBytes = 8;
constexpr std::size_t kPdoHeadBytes = 8;
constexpr std::size_t kPdoEntryBytes = 8;
constexpr std::size_t kDcOpModeBytes = 24;

// The arguments go through C varargs, so they must match the conversion specifiers and strings
// must be passed as c_str(). The result holds at most 159 characters; snprintf cuts longer text
// and still terminates it.
std::string Format(const char *pszFormat, auto... args)
{
    std::array<char, 160> buf{};
    std::snprintf(buf.data(), buf.size(), pszFormat, args...);
    return buf.data();
}

std::string Hex(std::size_t n) { return Format("0x%zX", n); }

// The first byte is the string count, followed by strings that each carry a length byte. The bytes
// 02 02 'A' 'B' 01 'C' give "AB" and "C". Empty data reads as a count of 0 and adds nothing.
void DecodeStrings(const Reader &data, Info &info)
{
    const std::size_t count = data.U8(0);
    std::size_t at = 1;
    for (std::size_t i = 0; i < count; ++i) {
        if (!data.Has(at, 1)) {
            info.notes.push_back(Format("strings: %zu of %zu strings present", i, count));
            return;
        }
        const std::size_t len = data.U8(at++);
        // Has was checked before at advanced, so at is at most Size() and the subtraction cannot
        // wrap.
        const std::size_t have = data.Has(at, len) ? len : data.Size() - at;
        const auto chars = data.Sub(at, have);
        // Empty and shortened strings are stored too, because other records refer to strings by
        // position and dropping one would shift the later indices.
        info.strings.emplace_back(chars.begin(), chars.end());
        if (have < len) {
            info.notes.push_back(Format("strings: string %zu cut short", i + 1));
            return;
        }
        at += len;
    }
}

// Short data still produces a General, with the absent fields as 0 and a note. A second category
// of this type replaces the result of the first.
void DecodeGeneral(const Reader &data, Info &info)
{
    General g;
    g.u8GroupIdx = data.U8(0);
    g.u8ImageIdx = data.U8(1);
    g.u8OrderIdx = data.U8(2);
    g.u8NameIdx = data.U8(3);
    g.u8CoeDetails = data.U8(5);
    g.u8FoeDetails = data.U8(6);
    g.u8EoeDetails = data.U8(7);
    g.u8SoeChannels = data.U8(8);
    g.u8Ds402Channels = data.U8(9);
    g.u8SysmanClass = data.U8(10);
    g.u8Flags = data.U8(11);
    // Reinterpreted as signed, so 0xFF38 becomes -200 mA.
    g.n16CurrentOnEbusMa = static_cast<int16_t>(data.U16(12));
    g.u16PhysicalPorts = data.U16(16);
    // 18 bytes reach to the end of the last field read, the word at offset 16.
    if (!data.Has(0, 18))
        info.notes.push_back(Format("general: %zu bytes, fields beyond them read as 0", data.Size()));
    info.general = g;
}

// One byte per entry, with the position as the FMMU number. Category lengths count words, so a
// padding byte also becomes an entry.
void DecodeFmmu(const Reader &data, Info &info)
{
    for (std::size_t i = 0; i < data.Size(); ++i)
        info.fmmuUsage.push_back(data.U8(i));
}

// Records are 8 bytes long, and their order matters: Describe numbers the sync managers by their
// position in the vector.
void DecodeSyncManagers(const Reader &data, Info &info)
{
    for (std::size_t at = 0; data.Has(at, kSmBytes); at += kSmBytes) {
        SyncManager sm;
        sm.u16StartAddress = data.U16(at);
        sm.u16Length = data.U16(at + 2);
        sm.u8Control = data.U8(at + 4);
        sm.u8Status = data.U8(at + 5);
        sm.u8Enable = data.U8(at + 6);
        sm.u8Type = data.U8(at + 7);
        info.syncManagers.push_back(sm);
    }
    if (data.Size() % kSmBytes)
        info.notes.push_back("sync managers: trailing bytes ignored");
}

// Reads PDO headers, each followed by its own entries. A header declaring 2 entries takes 8 + 16
// bytes, so the next header starts 24 bytes further on. The pdos argument is one of the vectors
// inside info, and info itself is passed for the notes.
void DecodePdos(const Reader &data, std::vector<Pdo> &pdos, const char *pszWhat, Info &info)
{
    std::size_t at = 0;
    while (data.Has(at, kPdoHeadBytes)) {
        Pdo pdo;
        pdo.u16Index = data.U16(at);
        pdo.u8DeclaredEntries = data.U8(at + 2);
        pdo.u8SyncManager = data.U8(at + 3);
        pdo.u8DcSync = data.U8(at + 4);
        pdo.u8NameIdx = data.U8(at + 5);
        pdo.u16Flags = data.U16(at + 6);
        at += kPdoHeadBytes;
        // Stops at the declared count or at the end of the data, whichever comes first. If the
        // data runs out here, fewer than 8 bytes remain, so the outer loop ends as well.
        for (std::size_t e = 0; e < pdo.u8DeclaredEntries && data.Has(at, kPdoEntryBytes); ++e) {
            PdoEntry entry;
            entry.u16Index = data.U16(at);
            entry.u8SubIndex = data.U8(at + 2);
            entry.u8NameIdx = data.U8(at + 3);
            entry.u8DataType = data.U8(at + 4);
            entry.u8BitLength = data.U8(at + 5);
            entry.u16Flags = data.U16(at + 6);
            pdo.entries.push_back(entry);
            at += kPdoEntryBytes;
        }
        // Must come before the move below, which hands over the entries counted here.
        if (pdo.entries.size() < pdo.u8DeclaredEntries)
            info.notes.push_back(Format("%s 0x%04X: %zu of %u entries present", pszWhat, pdo.u16Index,
                                        pdo.entries.size(), static_cast<unsigned>(pdo.u8DeclaredEntries)));
        pdos.push_back(std::move(pdo));
    }
    // Category data is padded to whole words; more than the padding is odd.
    if (data.Size() - at > 1)
        info.notes.push_back(Format("%s: %zu trailing bytes ignored", pszWhat, data.Size() - at));
}

// Each record spans 24 bytes, of which the first 20 are decoded. The stored order is not grouped
// by sync signal: the shift time for sync1 precedes both cycle factors, and the sync1 factor
// precedes the sync0 one.
void DecodeDc(const Reader &data, Info &info)
{
    for (std::size_t at = 0; data.Has(at, kDcOpModeBytes); at += kDcOpModeBytes) {
        DcOpMode m;
        m.u32CycleTime0Ns = data.U32(at);
        m.u32ShiftTime0Ns = data.U32(at + 4);
        m.u32ShiftTime1Ns = data.U32(at + 8);
        m.n16Sync1CycleFactor = static_cast<int16_t>(data.U16(at + 12));
        m.u16AssignActivate = data.U16(at + 14);
        m.n16Sync0CycleFactor = static_cast<int16_t>(data.U16(at + 16));
        m.u8NameIdx = data.U8(at + 18);
        m.u8DescIdx = data.U8(at + 19);
        info.dcOpModes.push_back(m);
    }
    if (data.Size() % kDcOpModeBytes)
        info.notes.push_back("DC: trailing bytes ignored");
}

// Returns whether the type has a decoder, not whether its data was complete; shortfalls go into
// info.notes. CategoryName knows more types than this switch, so a named category can still be
// reported as skipped.
bool DecodeCategory(uint16_t type, const Reader &data, Info &info)
{
    switch (type) {
    case kCatStrings:
        DecodeStrings(data, info);
        return true;
    case kCatGeneral:
        DecodeGeneral(data, info);
        return true;
    case kCatFmmu:
        DecodeFmmu(data, info);
        return true;
    case kCatSyncManager:
        DecodeSyncManagers(data, info);
        return true;
    case kCatTxPdo:
        DecodePdos(data, info.txPdos, "TxPDO", info);
        return true;
    case kCatRxPdo:
        DecodePdos(data, info.rxPdos, "RxPDO", info);
        return true;
    case kCatDc:
        DecodeDc(data, info);
        return true;
    default:
        return false;
    }
}

// Replaces control characters with dots so that a string from the image cannot break the line
// layout or end a C string early. The cast matters where char is signed: bytes from 0x80 up would
// otherwise compare as negative and be replaced too.
std::string Printable(const std::string &s)
{
    std::string out;
    for (const char c : s)
        out += (static_cast<unsigned char>(c) < 0x20 || c == 0x7F) ? '.' : c;
    return out;
}

// Index 0 means no string and yields nothing. Other results start with a space so callers can
// append them directly.
std::string Named(const Info &info, std::size_t idx)
{
    if (idx == 0)
        return {};
    const std::string s = info.String(idx);
    // Separates an empty string that exists, shown as "", from an index past the table: with two
    // strings, index 3 gives " (string 3 missing)".
    return s.empty() && idx > info.strings.size() ? Format(" (string %zu missing)", idx)
                                                  : " \"" + Printable(s) + "\"";
}

const char *SmType(uint8_t type)
{
    switch (type) {
    case 0: return "unused";
    case 1: return "mailbox out";
    case 2: return "mailbox in";
    case 3: return "outputs";
    case 4: return "inputs";
    default: return "unknown";
    }
}

const char *FmmuUsage(uint8_t usage)
{
    switch (usage) {
    case 0: return "unused";
    case 1: return "outputs";
    case 2: return "inputs";
    case 3: return "SM status";
    case 0xFF: return "none";
    default: return "unknown";
    }
}

// Bit n selects the nth name counting from 0, so 0x000C gives "CoE FoE". Bits above the table are
// ignored, and a value with no known bit gives "none".
std::string Protocols(uint16_t u16Protocols)
{
    static const char *const kNames[] = {"AoE", "EoE", "CoE", "FoE", "SoE", "VoE"};
    std::string out;
    for (std::size_t bit = 0; bit < std::size(kNames); ++bit)
        if (u16Protocols & (1u << bit))
            out += out.empty() ? kNames[bit] : std::string(" ") + kNames[bit];
    return out.empty() ? "none" : out;
}

void DescribePdos(const Info &info, const std::vector<Pdo> &pdos, const char *pszWhat, std::string &out)
{
    for (const Pdo &p : pdos) {
        std::string flags;
        if (p.u16Flags & kPdoAssigned)
            flags += ", assigned";
        if (p.u16Flags & kPdoFixed)
            flags += ", fixed";
        // The raw flags are printed beside the decoded words, so bits without a name here stay
        // visible.
        out += Format("%s 0x%04X%s, SM%u, flags 0x%04X%s\n", pszWhat, p.u16Index, Named(info, p.u8NameIdx).c_str(),
                      static_cast<unsigned>(p.u8SyncManager), static_cast<unsigned>(p.u16Flags), flags.c_str());
        for (const PdoEntry &e : p.entries)
            out += Format("    0x%04X:%02X %u bit, type 0x%02X%s\n", e.u16Index, static_cast<unsigned>(e.u8SubIndex),
                          static_cast<unsigned>(e.u8BitLength), static_cast<unsigned>(e.u8DataType),
                          Named(info, e.u8NameIdx).c_str());
    }
}

} // namespace

// Computes a CRC-8 with polynomial 0x07 and start value 0xFF, highest bit first, with no final
// inversion. For the single byte 0xFE the register becomes 0x01, reaches 0x80 after seven shifts
// and ends as 0x07. An empty span returns 0xFF.
uint8_t Crc8(std::span<const uint8_t> bytes)
{
    uint8_t crc = 0xFF;
    for (const uint8_t byte : bytes) {
        crc ^= byte;
        for (int bit = 0; bit < 8; ++bit)
            crc = static_cast<uint8_t>((crc & 0x80) ? (crc << 1) ^ 0x07 : crc << 1);
    }
    return crc;
}

std::optional<uint8_t> HeaderChecksum(std::span<const uint8_t> image)
{
    // The CRC covers the bytes before the checksum word, yet the length test also demands the
    // checksum byte itself. HeaderChecksum and StoredChecksum therefore have a value for exactly
    // the same images.
    if (image.size() < 2 * kChecksumWord + 1)
        return std::nullopt;
    return Crc8(image.first(2 * kChecksumWord));
}

std::optional<uint8_t> StoredChecksum(std::span<const uint8_t> image)
{
    if (image.size() < 2 * kChecksumWord + 1)
        return std::nullopt;
    // The checksum is the low byte of its word; the high byte is not looked at.
    return image[2 * kChecksumWord];
}

bool ChecksumOk(std::span<const uint8_t> image)
{
    const auto computed = HeaderChecksum(image);
    // Testing computed first is essential: two empty optionals compare equal, so an image that is
    // too short would otherwise pass.
    return computed && computed == StoredChecksum(image);
}

// Returns true when the image was changed. False covers both a checksum that already matches and
// an image too short to hold one.
bool FixChecksum(std::span<uint8_t> image)
{
    const auto computed = HeaderChecksum(image);
    // A computed value implies that the checksum byte exists, so the order of these tests keeps
    // the index in range.
    if (!computed || image[2 * kChecksumWord] == *computed)
        return false;
    image[2 * kChecksumWord] = *computed;
    return true;
}

// Looks at each word in turn without following category lengths, so the first 0xFFFF from the
// starting word on is reported wherever it lies. The result is a word index; double it for a byte
// offset.
std::optional<std::size_t> EndMarkerWord(std::span<const uint8_t> image)
{
    const Reader r(image);
    for (std::size_t w = kEndMarkerFirstWord; r.Has(2 * w, 2); ++w)
        if (r.Word(w) == 0xFFFF)
            return w;
    return std::nullopt;
}

// Numbering starts at 1, so string n sits at n - 1. Index 0 and indices past the table give an
// empty string.
std::string Info::String(std::size_t n) const
{
    return n >= 1 && n <= strings.size() ? strings[n - 1] : std::string();
}

Info Decode(std::span<const uint8_t> image)
{
    const Reader r(image);
    Info info;
    info.byteCount = image.size();
    // Decoding goes on after this note, because the reader supplies 0 for words beyond the end.
    if (!r.Has(0, 2 * kFirstCategoryWord))
        info.notes.push_back(Format("image of %zu bytes is shorter than the fixed area (128 bytes)", image.size()));
    info.u16PdiControl = r.Word(0);
    info.u16PdiConfig = r.Word(1);
    info.u16SyncImpulseLen = r.Word(2);
    info.u16PdiConfig2 = r.Word(3);
    info.u16StationAlias = r.Word(4);
    info.au16Reserved = {r.Word(5), r.Word(6)};
    info.storedChecksum = StoredChecksum(image);
    info.computedChecksum = HeaderChecksum(image);
    // U32 expects byte offsets, hence the doubling: word 0x08 is byte 16.
    info.identity = {r.U32(0x08 * 2), r.U32(0x0A * 2), r.U32(0x0C * 2), r.U32(0x0E * 2)};
    Mailbox &m = info.mailbox;
    m.u16BootRecvOffset = r.Word(0x14);
    m.u16BootRecvSize = r.Word(0x15);
    m.u16BootSendOffset = r.Word(0x16);
    m.u16BootSendSize = r.Word(0x17);
    m.u16StdRecvOffset = r.Word(0x18);
    m.u16StdRecvSize = r.Word(0x19);
    m.u16StdSendOffset = r.Word(0x1A);
    m.u16StdSendSize = r.Word(0x1B);
    m.u16Protocols = r.Word(0x1C);
    info.u16SizeWord = r.Word(0x3E);
    info.u16Version = r.Word(0x3F);

    // Each step moves at least two words on, so the walk ends.
    std::size_t w = kFirstCategoryWord;
    while (r.Has(2 * w, 2)) {
        const uint16_t type = r.Word(w);
        // Tested before the length word is required, because the end marker may be the last word
        // of the image.
        if (type == kCatEnd) {
            info.bEndFound = true;
            break;
        }
        if (!r.Has(2 * w, 4)) {
            info.notes.push_back(Format("category at word %s has no length word", Hex(w).c_str()));
            break;
        }
        Category cat;
        cat.u16Type = type;
        cat.wordOffset = w;
        cat.u16WordLength = r.Word(w + 1);
        const std::size_t dataAt = 2 * (w + 2);
        const std::size_t dataBytes = 2 * std::size_t{cat.u16WordLength};
        // The header check above ensures that dataAt does not exceed the image size. A category at
        // word 64 with length 10 has 20 data bytes from byte 132; in a 140-byte image 8 of them
        // are present and it is marked truncated.
        const std::size_t have = r.Has(dataAt, dataBytes) ? dataBytes : r.Size() - dataAt;
        cat.bTruncated = have < dataBytes;
        if (cat.bTruncated)
            info.notes.push_back(Format("%s category at word %s runs past the end of the image", CategoryName(type),
                                        Hex(w).c_str()));
        // Truncated data is decoded as well, so complete records before the cut still reach info.
        cat.bKnown = DecodeCategory(type, Reader(r.Sub(dataAt, have)), info);
        if (!cat.bKnown && type != kCatNop)
            info.notes.push_back(Format("category type %u at word %s skipped", static_cast<unsigned>(type),
                                        Hex(w).c_str()));
        info.categories.push_back(cat);
        // Moves on by the declared length, not by what was present: from word 64 with length 10 to
        // word 76. After a truncated category this lands past the image, which ends the loop
        // without an end marker and adds the note below.
        w += 2 + std::size_t{cat.u16WordLength};
    }
    if (!info.bEndFound)
        info.notes.push_back("no end of the category list (type 0xFFFF)");
    return info;
}

const char *CategoryName(uint16_t u16Type)
{
    switch (u16Type) {
    case kCatNop: return "NOP";
    case kCatStrings: return "STRINGS";
    case kCatDataTypes: return "DATATYPES";
    case kCatGeneral: return "GENERAL";
    case kCatFmmu: return "FMMU";
    case kCatSyncManager: return "SYNCM";
    case kCatTxPdo: return "TXPDO";
    case kCatRxPdo: return "RXPDO";
    case kCatDc: return "DC";
    case kCatEnd: return "END";
    default: return "unknown";
    }
}

// Writes the sections in a fixed order, with the notes last. Optional parts are printed when
// present, and string indices are resolved through Named as each line is built.
std::string Describe(const Info &info)
{
    std::string out;
    // Decode fills both checksums or neither, so testing the computed one also covers the stored
    // one dereferenced below.
    if (info.computedChecksum)
        out += info.ChecksumOk()
                   ? Format("Checksum 0x%02X: correct\n", static_cast<unsigned>(*info.computedChecksum))
                   : Format("Checksum 0x%02X: wrong, should be 0x%02X\n", static_cast<unsigned>(*info.storedChecksum),
                            static_cast<unsigned>(*info.computedChecksum));
    else
        out += "Checksum: image too short\n";
    const Identity &id = info.identity;
    out += Format("Vendor id 0x%08X\nProduct code 0x%08X\nRevision 0x%08X\nSerial number 0x%08X\n",
                  static_cast<unsigned>(id.u32VendorId), static_cast<unsigned>(id.u32ProductCode),
                  static_cast<unsigned>(id.u32Revision), static_cast<unsigned>(id.u32Serial));
    out += Format("PDI control 0x%04X, station alias %u\n", static_cast<unsigned>(info.u16PdiControl),
                  static_cast<unsigned>(info.u16StationAlias));
    const Mailbox &m = info.mailbox;
    out += Format("Mailbox protocols: %s\n", Protocols(m.u16Protocols).c_str());
    out += Format("Standard mailbox: out 0x%04X (%u bytes), in 0x%04X (%u bytes)\n",
                  static_cast<unsigned>(m.u16StdRecvOffset), static_cast<unsigned>(m.u16StdRecvSize),
                  static_cast<unsigned>(m.u16StdSendOffset), static_cast<unsigned>(m.u16StdSendSize));
    out += Format("Bootstrap mailbox: out 0x%04X (%u bytes), in 0x%04X (%u bytes)\n",
                  static_cast<unsigned>(m.u16BootRecvOffset), static_cast<unsigned>(m.u16BootRecvSize),
                  static_cast<unsigned>(m.u16BootSendOffset), static_cast<unsigned>(m.u16BootSendSize));
    // The size word holds the size in kbit minus one: 15 is shown as 16 kbit. The addition is done
    // in unsigned int, so 0xFFFF gives 65536 instead of wrapping to 0.
    out += Format("EEPROM size %u kbit, version %u\n", info.u16SizeWord + 1u, static_cast<unsigned>(info.u16Version));

    out += "Categories:\n";
    for (const Category &c : info.categories)
        out += Format("    %s (%u) at word 0x%zX, %u words%s\n", CategoryName(c.u16Type),
                      static_cast<unsigned>(c.u16Type), c.wordOffset, static_cast<unsigned>(c.u16WordLength),
                      c.bTruncated ? ", cut short" : "");
    // Printed from 1 upwards to match the indices used by the other records.
    for (std::size_t i = 0; i < info.strings.size(); ++i)
        out += Format("String %zu: \"%s\"\n", i + 1, Printable(info.strings[i]).c_str());
    if (info.general) {
        const General &g = *info.general;
        out += "General:" + Named(info, g.u8NameIdx) + ", group" + Named(info, g.u8GroupIdx) + ", order" +
               Named(info, g.u8OrderIdx) + "\n";
        out += Format("    CoE 0x%02X, FoE 0x%02X, EoE 0x%02X, SoE channels %u, DS402 channels %u, E-bus %d mA\n",
                      static_cast<unsigned>(g.u8CoeDetails), static_cast<unsigned>(g.u8FoeDetails),
                      static_cast<unsigned>(g.u8EoeDetails), static_cast<unsigned>(g.u8SoeChannels),
                      static_cast<unsigned>(g.u8Ds402Channels), static_cast<int>(g.n16CurrentOnEbusMa));
    }
    for (std::size_t i = 0; i < info.fmmuUsage.size(); ++i)
        out += Format("FMMU%zu: %s\n", i, FmmuUsage(info.fmmuUsage[i]));
    for (std::size_t i = 0; i < info.syncManagers.size(); ++i) {
        const SyncManager &sm = info.syncManagers[i];
        out += Format("SM%zu: 0x%04X, %u bytes, control 0x%02X, enable %u, %s\n", i,
                      static_cast<unsigned>(sm.u16StartAddress), static_cast<unsigned>(sm.u16Length),
                      static_cast<unsigned>(sm.u8Control), static_cast<unsigned>(sm.u8Enable), SmType(sm.u8Type));
    }
    DescribePdos(info, info.txPdos, "TxPDO", out);
    DescribePdos(info, info.rxPdos, "RxPDO", out);
    // The two %s take the name and description, which bring their own leading space or are empty.
    // The arguments follow the wording of the line, not the order of the fields in the image.
    for (const DcOpMode &dc : info.dcOpModes)
        out += Format("DC mode%s%s: assign activate 0x%04X, sync0 cycle %u ns (factor %d), shift %u ns, sync1 "
                      "factor %d, shift %u ns\n",
                      Named(info, dc.u8NameIdx).c_str(), Named(info, dc.u8DescIdx).c_str(),
                      static_cast<unsigned>(dc.u16AssignActivate), static_cast<unsigned>(dc.u32CycleTime0Ns),
                      static_cast<int>(dc.n16Sync0CycleFactor), static_cast<unsigned>(dc.u32ShiftTime0Ns),
                      static_cast<int>(dc.n16Sync1CycleFactor), static_cast<unsigned>(dc.u32ShiftTime1Ns));
    for (const std::string &note : info.notes)
        out += "Note: " + note + "\n";
    return out;
}

} // namespace sii
