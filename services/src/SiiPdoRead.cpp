#include "kyt/services/SiiPdoRead.h"

#include <algorithm>
#include <cstdio>
#include <string>

namespace kyt::services {

using namespace sii;

namespace {

constexpr uint32_t kLastWordAddress = 0xFFFF;
constexpr uint16_t kNoSyncManager = 0xFF;
constexpr uint16_t kPdoDefault = 0x0002;

bool Wanted(uint16_t u16Type)
{
    return u16Type == kCatStrings || u16Type == kCatTxPdo || u16Type == kCatRxPdo;
}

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
    const auto read = [&](uint32_t w) -> std::optional<uint16_t> {
        const auto word = readWord(static_cast<uint16_t>(w));
        if (!word)
            strError = "reading SII word " + Hex(w) + " failed";
        else
            PutWord(image, w, *word);
        return word;
    };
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
        if (end - 1 > kLastWordAddress) {
            strError = "the SII category at word " + Hex(at) + " runs past word 0xFFFF";
            return std::nullopt;
        }
        if (Wanted(*type)) {
            dataWords += *length;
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
    const bool bFlagged =
        std::any_of(all.begin(), all.end(), [](const Pdo &p) { return (p.u16Flags & kPdoDefault) != 0; });
    std::vector<Pdo> out;
    for (const Pdo &p : all)
        if (bFlagged ? (p.u16Flags & kPdoDefault) != 0 : p.u8SyncManager != kNoSyncManager)
            out.push_back(p);
    return out;
}

namespace {

struct TypeName {
    uint16_t u16Code;
    const char *pszName;
};

// CoE base data types as the SII and the ESI files name them.
constexpr TypeName kTypeNames[] = {
    {0x0001, "BOOL"},   {0x0002, "SINT"},  {0x0003, "INT"},    {0x0004, "DINT"},  {0x0005, "USINT"},
    {0x0006, "UINT"},   {0x0007, "UDINT"}, {0x0008, "REAL"},   {0x0010, "INT24"}, {0x0011, "LREAL"},
    {0x0012, "INT40"},  {0x0013, "INT48"}, {0x0014, "INT56"},  {0x0015, "LINT"},  {0x0016, "UINT24"},
    {0x0018, "UINT40"}, {0x0019, "UINT48"}, {0x001A, "UINT56"}, {0x001B, "ULINT"}, {0x001E, "BYTE"},
    {0x001F, "WORD"},   {0x0020, "DWORD"},
};
constexpr uint16_t kBit1 = 0x0030, kBit8 = 0x0037;

} // namespace

std::string DataTypeName(uint16_t u16Code)
{
    for (const TypeName &t : kTypeNames)
        if (t.u16Code == u16Code)
            return t.pszName;
    if (u16Code >= kBit1 && u16Code <= kBit8)
        return "BIT" + std::to_string(u16Code - kBit1 + 1);
    return {};
}

uint16_t DataTypeOfName(std::string_view name)
{
    for (const TypeName &t : kTypeNames)
        if (name == t.pszName)
            return t.u16Code;
    if (name.size() == 4 && name.substr(0, 3) == "BIT" && name[3] >= '1' && name[3] <= '8')
        return static_cast<uint16_t>(kBit1 + (name[3] - '1'));
    return 0;
}

bool DataTypeSigned(uint16_t u16Code)
{
    return (u16Code >= 0x0002 && u16Code <= 0x0004) || u16Code == 0x0010 || (u16Code >= 0x0012 && u16Code <= 0x0015);
}

} // namespace kyt::services
