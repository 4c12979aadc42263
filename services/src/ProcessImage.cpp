#include "kyt/services/ProcessImage.h"

#include "kyt/services/SiiPdoRead.h"

#include <bit>
#include <cstdio>
#include <cstring>

namespace kyt::services {

namespace {

constexpr uint16_t kCoeReal = 0x0008;
constexpr uint16_t kCoeLreal = 0x0011;

uint64_t MaskOf(uint32_t u32Bits) { return u32Bits >= 64 ? ~uint64_t{0} : (uint64_t{1} << u32Bits) - 1; }

std::string Hex(const char *pszFormat, unsigned u)
{
    std::array<char, 16> buf{};
    std::snprintf(buf.data(), buf.size(), pszFormat, u);
    return buf.data();
}

} // namespace

bool ImageEntry::isSigned() const { return DataTypeSigned(u16DataType); }

bool ImageEntry::isReal() const
{
    return (u16DataType == kCoeReal && u32BitLength == 32) || (u16DataType == kCoeLreal && u32BitLength == 64);
}

std::string ImageEntry::label() const
{
    std::string text = strName.empty() ? std::string() : strName + " ";
    return text + Hex("0x%04X", u16Index) + ":" + Hex("%02X", u8SubIndex) + " of slave " + std::to_string(nSlave);
}

uint64_t getBits(std::span<const uint8_t> image, uint32_t u32BitOffset, uint32_t u32BitLength)
{
    uint64_t u64Value = 0;
    for (uint32_t i = 0; i < u32BitLength && i < 64; ++i) {
        const uint64_t b = uint64_t{u32BitOffset} + i;
        if (b / 8 < image.size() && (image[b / 8] >> (b % 8)) & 1u)
            u64Value |= uint64_t{1} << i;
    }
    return u64Value;
}

bool setBits(std::span<uint8_t> image, uint32_t u32BitOffset, uint32_t u32BitLength, uint64_t u64Value)
{
    if (u32BitLength == 0 || u32BitLength > 64 || uint64_t{u32BitOffset} + u32BitLength > 8 * uint64_t{image.size()})
        return false;
    for (uint32_t i = 0; i < u32BitLength; ++i) {
        const uint32_t b = u32BitOffset + i;
        const auto mask = static_cast<uint8_t>(1u << (b % 8));
        image[b / 8] = static_cast<uint8_t>((u64Value >> i) & 1u ? image[b / 8] | mask : image[b / 8] & ~mask);
    }
    return true;
}

EntryValue valueOf(const ImageEntry &entry, uint64_t u64Raw)
{
    const uint32_t n = entry.u32BitLength;
    u64Raw &= MaskOf(n);
    if (n == 1)
        return u64Raw != 0;
    if (entry.isReal()) {
        if (n == 32)
            return static_cast<double>(std::bit_cast<float>(static_cast<uint32_t>(u64Raw)));
        return std::bit_cast<double>(u64Raw);
    }
    if (entry.isSigned() && n > 0) {
        if (n >= 64)
            return static_cast<int64_t>(u64Raw);
        const uint64_t u64Sign = uint64_t{1} << (n - 1);
        return static_cast<int64_t>((u64Raw ^ u64Sign) - u64Sign);
    }
    return u64Raw;
}

std::optional<uint64_t> rawOf(const ImageEntry &entry, const EntryValue &value, std::string &strError)
{
    const uint32_t n = entry.u32BitLength;
    if (n == 0 || n > 64) {
        strError = entry.label() + " has " + std::to_string(n) + " bits, which no value fills";
        return std::nullopt;
    }
    if (entry.isReal()) {
        double d = 0;
        if (const auto *p = std::get_if<double>(&value))
            d = *p;
        else if (const auto *pi = std::get_if<int64_t>(&value))
            d = static_cast<double>(*pi);
        else if (const auto *pu = std::get_if<uint64_t>(&value))
            d = static_cast<double>(*pu);
        else
            d = std::get<bool>(value) ? 1.0 : 0.0;
        if (n == 32)
            return std::bit_cast<uint32_t>(static_cast<float>(d));
        return std::bit_cast<uint64_t>(d);
    }
    if (std::holds_alternative<double>(value)) {
        strError = entry.label() + " takes an integer or a bool, not a real";
        return std::nullopt;
    }
    const bool bSigned = entry.isSigned();
    // Bounds of the entry; a negative number only fits a signed one.
    const int64_t n64Low = bSigned ? (n >= 64 ? INT64_MIN : -(int64_t{1} << (n - 1))) : 0;
    const uint64_t u64High = bSigned ? MaskOf(n - 1) : MaskOf(n);
    const auto outOfRange = [&](const std::string &shown) {
        strError = shown + " does not fit " + entry.label() + " (" + std::to_string(n64Low) + ".." +
                   std::to_string(u64High) + ")";
        return std::nullopt;
    };
    if (const auto *pb = std::get_if<bool>(&value))
        return uint64_t{*pb ? 1u : 0u};
    if (const auto *pu = std::get_if<uint64_t>(&value)) {
        if (*pu > u64High)
            return outOfRange(std::to_string(*pu));
        return *pu;
    }
    const int64_t n64 = std::get<int64_t>(value);
    if (n64 < n64Low || (n64 > 0 && static_cast<uint64_t>(n64) > u64High))
        return outOfRange(std::to_string(n64));
    return static_cast<uint64_t>(n64) & MaskOf(n);
}

ProcessImage::ProcessImage(const std::vector<ScanSlave> &slaves)
{
    for (int nDir = 0; nDir < 2; ++nDir) {
        uint32_t u32Bit = 0;
        for (std::size_t s = 0; s < slaves.size(); ++s)
            for (const ScanPdo &pdo : slaves[s].pdos[static_cast<std::size_t>(nDir)])
                for (const ScanEntry &e : pdo.entries) {
                    m_entries[nDir].push_back(ImageEntry{static_cast<int>(s), nDir, pdo.u16Index, e.u16Index,
                                                         e.u8SubIndex, u32Bit, e.u8BitLength, e.u16DataType,
                                                         e.strName});
                    u32Bit += e.u8BitLength;
                }
        m_au32Bits[nDir] = u32Bit;
    }
}

std::vector<const ImageEntry *> ProcessImage::slaveEntries(int nSlave, int nDir) const
{
    std::vector<const ImageEntry *> out;
    for (const ImageEntry &e : entries(nDir))
        if (e.nSlave == nSlave && !e.isGap() && e.u32BitLength > 0)
            out.push_back(&e);
    return out;
}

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

const ImageEntry *ProcessImage::find(int nSlave, std::string_view name, int nDir) const
{
    for (int d = 0; d < 2; ++d) {
        if (nDir >= 0 && d != nDir)
            continue;
        for (const ImageEntry &e : m_entries[d])
            if (e.nSlave == nSlave && !e.isGap() && e.u32BitLength > 0 && e.strName == name)
                return &e;
    }
    return nullptr;
}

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
