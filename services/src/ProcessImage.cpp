/*
 * Maps named entries of the slaves to bit positions in the output and input images and converts
 * between those bits and typed values. The constructor lays the entries out one after another and
 * gives them keys for lookup by name. A read goes from getBits to valueOf; a write goes from rawOf
 * to setBits, so a value that does not fit is refused before the image changes. Bits are numbered
 * from the lowest bit of the first byte, and an entry may start and end in the middle of a byte.
 */
#include "kyt/services/ProcessImage.h"

#include "kyt/services/Recorder.h"

#include <algorithm>
#include <map>
#include <cstdio>
#include <cstring>

namespace kyt::services {

namespace {

// A shift by 64 is undefined in C++, so full width is handled apart.
uint64_t MaskOf(uint32_t u32Bits) { return u32Bits >= 64 ? ~uint64_t{0} : (uint64_t{1} << u32Bits) - 1; }

std::string ImageHex(const char *pszFormat, unsigned u)
{
    std::array<char, 16> buf{};
    std::snprintf(buf.data(), buf.size(), pszFormat, u);
    return buf.data();
}

} // namespace

// Names that repeat among one slave's entries get the PDO's name in front,
// and where that does not tell them apart either, their index.
static void GiveKeys(std::vector<ImageEntry> &entries)
{
    // Counts per slave, so equal names on different slaves do not clash. Gaps and empty names are
    // left out, and the loops below need the same tests before at(), which throws for a key that
    // was not counted.
    const auto repeated = [&](const std::string ImageEntry::*pKey) {
        std::map<std::pair<int, std::string>, int> counts;
        for (const ImageEntry &e : entries)
            if (!e.isGap() && !(e.*pKey).empty())
                ++counts[{e.nSlave, e.*pKey}];
        return counts;
    };
    // At this point strKey still equals strName, which is why the counts can be looked up by name.
    const auto names = repeated(&ImageEntry::strKey);
    for (ImageEntry &e : entries)
        if (!e.isGap() && !e.strName.empty() && names.at({e.nSlave, e.strName}) > 1 && !e.strPdoName.empty())
            e.strKey = e.strPdoName + "." + e.strName;
    // Counted anew, since the PDO's name may itself repeat or be empty.
    const auto keys = repeated(&ImageEntry::strKey);
    for (ImageEntry &e : entries)
        if (!e.isGap() && !e.strKey.empty() && keys.at({e.nSlave, e.strKey}) > 1)
            e.strKey = e.strName + " " + ImageHex("0x%04X", e.u16Index) + ":" + ImageHex("%02X", e.u8SubIndex);
}

// Takes the table's type only if it is no string and exactly as wide as the entry. Otherwise the
// entry becomes an unsigned number with code 0, which Coded rejects, so its bits are handled
// without a codec.
static CoeType EntryType(uint16_t u16DataType, uint32_t u32BitLength)
{
    const auto u16Bits = static_cast<uint16_t>(u32BitLength);
    if (const auto type = coeTypeOfEntry(u16DataType, u16Bits); type && !type->isString() && type->u16Bits == u16Bits)
        return *type;
    return CoeType{0, CoeKind::unsignedInt, u16Bits};
}

std::string ImageEntry::label() const
{
    std::string text = strName.empty() ? std::string() : strName + " ";
    return text + ImageHex("0x%04X", u16Index) + ":" + ImageHex("%02X", u8SubIndex) + " of slave " + std::to_string(nSlave);
}

// Reads up to 64 bits, lowest first; bits beyond the image read as 0. For offset 6 and length 4
// over the bytes 0xC0 0x01, the word 0x01C0 shifted right by 6 gives 7.
uint64_t getBits(std::span<const uint8_t> image, uint32_t u32BitOffset, uint32_t u32BitLength)
{
    if (u32BitLength == 0)
        return 0;
    const uint32_t u32Shift = u32BitOffset % 8;
    const std::size_t nFirst = u32BitOffset / 8;
    const std::size_t nBytes = (u32Shift + std::min<uint32_t>(u32BitLength, 64) + 7) / 8; // up to 9
    if (nFirst + nBytes <= image.size()) {
        // Bytes 0..7 form the low word, a ninth byte only feeds the top bits.
        uint64_t u64Low = 0;
        for (std::size_t i = 0; i < std::min<std::size_t>(nBytes, 8); ++i)
            u64Low |= uint64_t{image[nFirst + i]} << (8 * i);
        uint64_t u64Bits = u64Low >> u32Shift;
        // Nine bytes occur only with a shift of at least 1, so the shift here stays below 64. At
        // offset 4 and length 64 the ninth byte moves up by 60 and supplies the top four bits.
        if (nBytes == 9)
            u64Bits |= uint64_t{image[nFirst + 8]} << (64 - u32Shift);
        return u64Bits & MaskOf(u32BitLength);
    }
    // Reached when the entry runs past the end of the image: bit by bit, so that the part inside
    // still counts.
    uint64_t u64Value = 0;
    for (uint32_t i = 0; i < u32BitLength && i < 64; ++i) {
        const uint64_t b = uint64_t{u32BitOffset} + i;
        if (b / 8 < image.size() && (image[b / 8] >> (b % 8)) & 1u)
            u64Value |= uint64_t{1} << i;
    }
    return u64Value;
}

// Writes the whole entry or nothing, and keeps the neighbouring bits in shared bytes. Writing 7 at
// offset 6 with length 4 puts 0xC0 under mask 0xC0 into the first byte and 0x01 under mask 0x03
// into the second.
bool setBits(std::span<uint8_t> image, uint32_t u32BitOffset, uint32_t u32BitLength, uint64_t u64Value)
{
    // The sum is taken in 64 bits, so a large offset cannot wrap round and pass the test.
    if (u32BitLength == 0 || u32BitLength > 64 || uint64_t{u32BitOffset} + u32BitLength > 8 * uint64_t{image.size()})
        return false;
    const int nShift = static_cast<int>(u32BitOffset % 8);
    const std::size_t nFirst = u32BitOffset / 8;
    const std::size_t nBytes = (static_cast<std::size_t>(nShift) + u32BitLength + 7) / 8;
    const uint64_t u64Mask = MaskOf(u32BitLength);
    const uint64_t u64Bits = u64Value & u64Mask;
    for (std::size_t i = 0; i < nBytes; ++i) {
        // Mask and value bits that fall into byte i.
        const int nBitPos = static_cast<int>(8 * i) - nShift; // entry bit at the byte's bit 0
        const uint64_t u64ByteMask = nBitPos < 0 ? u64Mask << -nBitPos : u64Mask >> nBitPos;
        const uint64_t u64ByteBits = nBitPos < 0 ? u64Bits << -nBitPos : u64Bits >> nBitPos;
        uint8_t &u8 = image[nFirst + i];
        u8 = static_cast<uint8_t>((u8 & ~static_cast<uint8_t>(u64ByteMask)) | (u64ByteBits & u64ByteMask & 0xFF));
    }
    return true;
}

namespace {

// A type the CoE table knows, whose codecs then apply.
bool Coded(const CoeType &type) { return type.u16Code != 0 && type.u16Bits > 1 && type.u16Bits <= 64; }

std::vector<uint8_t> BytesOf(uint64_t u64Raw, std::size_t n)
{
    std::vector<uint8_t> bytes(n);
    for (std::size_t i = 0; i < n; ++i)
        bytes[i] = static_cast<uint8_t>(u64Raw >> (8 * i));
    return bytes;
}

} // namespace

// A single bit becomes a bool whatever its type says. Wider entries go through the codec if their
// type is known; the rest, and decoded values of another kind, come back as the unsigned raw
// number.
EntryValue valueOf(const ImageEntry &entry, uint64_t u64Raw)
{
    const uint32_t n = entry.u32BitLength;
    u64Raw &= MaskOf(n);
    if (n == 1)
        return u64Raw != 0;
    if (Coded(entry.type)) {
        const CoeValue value = decodeValue(entry.type, BytesOf(u64Raw, entry.type.bytes()));
        if (const auto *pb = std::get_if<bool>(&value))
            return *pb;
        if (const auto *pi = std::get_if<int64_t>(&value))
            return *pi;
        if (const auto *pu = std::get_if<uint64_t>(&value))
            return *pu;
        if (const auto *pd = std::get_if<double>(&value))
            return *pd;
    }
    return u64Raw;
}

// The reverse of valueOf. On failure it returns nothing and sets strError, which is left alone on
// success.
std::optional<uint64_t> rawOf(const ImageEntry &entry, const EntryValue &value, std::string &strError)
{
    const uint32_t n = entry.u32BitLength;
    if (n == 0 || n > 64) {
        strError = entry.label() + " has " + std::to_string(n) + " bits, which no value fills";
        return std::nullopt;
    }
    const CoeValue coe = std::visit([](auto v) { return CoeValue{v}; }, value);
    if (Coded(entry.type)) {
        try {
            const std::vector<uint8_t> bytes = encodeValue(entry.type, coe);
            uint64_t u64Raw = 0;
            for (std::size_t i = 0; i < bytes.size() && i < 8; ++i)
                u64Raw |= uint64_t{bytes[i]} << (8 * i);
            return u64Raw & MaskOf(n);
        } catch (const CoeValueError &e) {
            strError = entry.label() + ": " + e.what();
            return std::nullopt;
        }
    }
    // A bit, or bits of no known type: an unsigned number of that length.
    std::optional<uint64_t> raw;
    // Negative integers and reals leave raw empty and so end in the error below. With 4 bits, 16
    // is refused as outside 0..15.
    if (const auto *pb = std::get_if<bool>(&value))
        raw = *pb ? 1u : 0u;
    else if (const auto *pu = std::get_if<uint64_t>(&value))
        raw = *pu;
    else if (const auto *pi = std::get_if<int64_t>(&value); pi && *pi >= 0)
        raw = static_cast<uint64_t>(*pi);
    if (!raw || *raw > MaskOf(n)) {
        // A bool cannot get here, since 0 and 1 fit into one bit, so what remains after the real
        // and the signed number is unsigned.
        const std::string shown = std::holds_alternative<double>(value) ? "a real"
                                  : std::holds_alternative<int64_t>(value) ? std::to_string(std::get<int64_t>(value))
                                  : std::to_string(std::get<uint64_t>(value));
        strError = entry.label() + ": " + shown + " is outside " + std::to_string(n) + " bits (0.." +
                   std::to_string(MaskOf(n)) + ")";
        return std::nullopt;
    }
    return raw;
}

RecordColumn recordColumnOf(const ImageEntry &entry)
{
    RecordColumn c;
    c.nSlave = entry.nSlave;
    c.u16Index = entry.u16Index;
    c.u8SubIndex = entry.u8SubIndex;
    c.name = entry.strName;
    // A lone bit without a known type gets a type code here, so that its column does not carry
    // code 0.
    c.type = entry.u32BitLength == 1 && entry.type.u16Code == 0 ? CoeType{0x0030, CoeKind::unsignedInt, 1} : entry.type;
    c.bOutput = entry.nDir == kDirOutputs;
    c.u32BitOffset = entry.u32BitOffset;
    c.u16BitLength = static_cast<uint16_t>(entry.u32BitLength);
    return c;
}

// Offsets run on across slaves, PDOs and entries in the order given, separately for outputs and
// inputs. Entries of 1 bit, a gap of 7 and 16 bits start at 0, 1 and 8 and make 24 bits in total.
ProcessImage::ProcessImage(const std::vector<ScanSlave> &slaves)
{
    for (int nDir = 0; nDir < 2; ++nDir) {
        uint32_t u32Bit = 0;
        for (std::size_t s = 0; s < slaves.size(); ++s)
            for (const ScanPdo &pdo : slaves[s].pdos[static_cast<std::size_t>(nDir)])
                for (const ScanEntry &e : pdo.entries) {
                    m_entries[nDir].push_back(ImageEntry{static_cast<int>(s), nDir, pdo.u16Index, e.u16Index,
                                                         e.u8SubIndex, u32Bit, e.u8BitLength,
                                                         EntryType(e.u16DataType, e.u8BitLength), e.strName,
                                                         pdo.strName, e.strName});
                    // Gaps are stored and counted too, or the entries behind them would shift.
                    u32Bit += e.u8BitLength;
                }
        m_au32Bits[nDir] = u32Bit;
        // Needs the full list of the direction, as a name can repeat in a later PDO. Keys are told
        // apart within one direction only.
        GiveKeys(m_entries[nDir]);
    }
}

// The pointers refer to this object's own entries and must not outlive it.
std::vector<const ImageEntry *> ProcessImage::slaveEntries(int nSlave, int nDir) const
{
    std::vector<const ImageEntry *> out;
    for (const ImageEntry &e : entries(nDir))
        if (e.nSlave == nSlave && !e.isGap() && e.u32BitLength > 0)
            out.push_back(&e);
    return out;
}

// A negative nDir searches both directions, outputs first. Returns null if nothing matches.
const ImageEntry *ProcessImage::find(int nSlave, uint16_t u16Index, uint8_t u8SubIndex, int nDir) const
{
    for (int d = 0; d < 2; ++d) {
        if (nDir >= 0 && d != nDir)
            continue;
        for (const ImageEntry &e : m_entries[d])
            if (e.nSlave == nSlave && !e.isGap() && e.u32BitLength > 0 && e.u16Index == u16Index &&
                e.u8SubIndex == u8SubIndex)
                return &e;
    }
    return nullptr;
}

// Keys are tried in both directions before plain names, so an input's key wins over an output that
// merely has that name. For a repeated plain name the first entry in image order is returned.
const ImageEntry *ProcessImage::find(int nSlave, std::string_view name, int nDir) const
{
    for (int d = 0; d < 2; ++d) {
        if (nDir >= 0 && d != nDir)
            continue;
        for (const ImageEntry &e : m_entries[d])
            if (e.nSlave == nSlave && !e.isGap() && e.u32BitLength > 0 && e.strKey == name)
                return &e;
    }
    for (int d = 0; d < 2; ++d) {
        if (nDir >= 0 && d != nDir)
            continue;
        for (const ImageEntry &e : m_entries[d])
            if (e.nSlave == nSlave && !e.isGap() && e.u32BitLength > 0 && e.strName == name)
                return &e;
    }
    return nullptr;
}

// An empty result means that it fits. The chip's image may be larger: 20 mapped bits fit into 3
// bytes.
std::string ProcessImage::checkFits(uint32_t u32OutBytes, uint32_t u32InBytes) const
{
    for (int nDir = 0; nDir < 2; ++nDir) {
        const uint32_t u32Have = 8 * (nDir == 0 ? u32OutBytes : u32InBytes);
        if (bitCount(nDir) > u32Have)
            return "the slaves map " + std::to_string(bitCount(nDir)) + (nDir == 0 ? " output" : " input") +
                   " bits, the chip's image has " + std::to_string(u32Have);
    }
    return {};
}

EntryValue ProcessImage::read(std::span<const uint8_t> image, const ImageEntry &entry) const
{
    return valueOf(entry, getBits(image, entry.u32BitOffset, entry.u32BitLength));
}

// Leaves the image untouched on failure, for both checks come before the first byte is changed.
bool ProcessImage::write(std::span<uint8_t> image, const ImageEntry &entry, const EntryValue &value,
                         std::string &strError) const
{
    const auto raw = rawOf(entry, value, strError);
    if (!raw)
        return false;
    if (!setBits(image, entry.u32BitOffset, entry.u32BitLength, *raw)) {
        strError = entry.label() + " lies outside the process image";
        return false;
    }
    return true;
}

} // namespace kyt::services
