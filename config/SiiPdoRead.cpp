/*
 * Walks a slave's EEPROM category list through a caller-supplied word reader and rebuilds it as a
 * byte image in which each word keeps its original position. Type and length words are always
 * copied, data only for the wanted categories, so the image can be decoded like a full one while
 * far fewer words are read. Separate helpers then pick the PDOs in use at power-on and translate
 * data type codes.
 */
#include "SiiPdoRead.h"

#include <algorithm>
#include <cstdio>

namespace sii {

namespace {

constexpr uint32_t kLastWordAddress = 0xFFFF;
constexpr uint16_t kNoSyncManager = 0xFF;
constexpr uint16_t kPdoDefault = 0x0002;

bool Wanted(uint16_t u16Type)
{
    return u16Type == kCatStrings || u16Type == kCatTxPdo || u16Type == kCatRxPdo;
}

// Stores word w low byte first and grows the image with zeros as needed: word 0x40 lands in bytes
// 128 and 129.
void PutWord(std::vector<uint8_t> &image, std::size_t w, uint16_t u16Word)
{
    if (image.size() < 2 * (w + 1))
        image.resize(2 * (w + 1), 0);
    image[2 * w] = static_cast<uint8_t>(u16Word);
    image[2 * w + 1] = static_cast<uint8_t>(u16Word >> 8);
}

std::string Hex(uint32_t u32)
{
    char buf[16];
    std::snprintf(buf, sizeof buf, "0x%04X", u32);
    return buf;
}

} // namespace

std::optional<std::vector<uint8_t>> ReadPdoCategories(const WordReader &readWord, std::string &strError)
{
    std::vector<uint8_t> image(2 * kFirstCategoryWord, 0);
    std::size_t dataWords = 0;
    uint32_t at = kFirstCategoryWord;
    // Each word read also goes into the image, so the walk itself leaves the headers and the end
    // word there.
    const auto read = [&](uint32_t w) -> std::optional<uint16_t> {
        const auto word = readWord(static_cast<uint16_t>(w));
        if (!word)
            strError = "reading SII word " + Hex(w) + " failed";
        else
            PutWord(image, w, *word);
        return word;
    };
    // Every round moves on by at least the two header words, so zero-length categories cannot
    // stall the loop.
    for (;;) {
        if (at > kLastWordAddress) {
            strError = "the SII category list runs past word 0xFFFF without an end";
            return std::nullopt;
        }
        const auto type = read(at);
        if (!type)
            return std::nullopt;
        if (*type == kCatEnd)
            return image;
        if (at + 1 > kLastWordAddress) {
            strError = "the SII category at word " + Hex(at) + " has no length word";
            return std::nullopt;
        }
        const auto length = read(at + 1);
        if (!length)
            return std::nullopt;
        const uint32_t first = at + 2;
        const uint32_t end = first + *length;
        // end is exclusive, so the last data word is end - 1; with length 0 that is the length
        // word, already checked.
        if (end - 1 > kLastWordAddress) {
            strError = "the SII category at word " + Hex(at) + " runs past word 0xFFFF";
            return std::nullopt;
        }
        if (Wanted(*type)) {
            dataWords += *length;
            // The total runs over all wanted categories and is tested before the data are read:
            // 3000 words followed by 1097 give 4097 and are refused.
            if (dataWords > kSiiPdoReadWordMax) {
                strError = "the SII strings and PDO categories are longer than " +
                           std::to_string(kSiiPdoReadWordMax * 2) + " bytes";
                return std::nullopt;
            }
            for (uint32_t w = first; w < end; ++w)
                if (!read(w))
                    return std::nullopt;
        } else if (*length > 0) {
            PutWord(image, end - 1, 0); // skipped data stay zeros
        }
        at = end;
    }
}

std::vector<Pdo> PowerOnPdos(const std::vector<Pdo> &all)
{
    // A single flagged PDO switches the rule for the whole list: unflagged PDOs are then dropped
    // even if they have a sync manager. The order is kept.
    const bool bFlagged =
        std::any_of(all.begin(), all.end(), [](const Pdo &p) { return (p.u16Flags & kPdoDefault) != 0; });
    std::vector<Pdo> out;
    for (const Pdo &p : all)
        if (bFlagged ? (p.u16Flags & kPdoDefault) != 0 : p.u8SyncManager != kNoSyncManager)
            out.push_back(p);
    return out;
}

std::string DataTypeName(uint8_t u8Code)
{
    switch (u8Code) {
    case 0x01: return "BOOL";
    case 0x02: return "SINT";
    case 0x03: return "INT";
    case 0x04: return "DINT";
    case 0x05: return "USINT";
    case 0x06: return "UINT";
    case 0x07: return "UDINT";
    case 0x08: return "REAL";
    case 0x10: return "INT24";
    case 0x11: return "LREAL";
    case 0x12: return "INT40";
    case 0x15: return "LINT";
    case 0x16: return "UINT24";
    case 0x1B: return "ULINT";
    case 0x1E: return "BYTE";
    case 0x1F: return "WORD";
    case 0x20: return "DWORD";
    default: return {};
    }
}

// REAL (0x08) and LREAL (0x11) give false, as do unknown codes; only integers count here.
bool DataTypeSigned(uint8_t u8Code)
{
    switch (u8Code) {
    case 0x02: case 0x03: case 0x04: case 0x10: case 0x12: case 0x15:
        return true;
    default:
        return false;
    }
}

} // namespace sii
