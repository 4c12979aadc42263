#include "kyt/desc/XmlEncoding.hpp"

#include <array>
#include <cctype>
#include <string>
#include <utility>

namespace kyt::desc {

namespace {

// The bytes 0x80..0x9F of windows-1252; the five it leaves undefined keep
// their ISO-8859-1 code points, as browsers read them.
constexpr std::array<int, 32> kWindows1252High = {
    0x20AC, 0x0081, 0x201A, 0x0192, 0x201E, 0x2026, 0x2020, 0x2021, 0x02C6, 0x2030, 0x0160,
    0x2039, 0x0152, 0x008D, 0x017D, 0x008F, 0x0090, 0x2018, 0x2019, 0x201C, 0x201D, 0x2022,
    0x2013, 0x2014, 0x02DC, 0x2122, 0x0161, 0x203A, 0x0153, 0x009D, 0x017E, 0x0178,
};

// The eight bytes where ISO-8859-15 differs from ISO-8859-1.
constexpr std::array<std::pair<int, int>, 8> kLatin9 = {{
    {0xA4, 0x20AC}, {0xA6, 0x0160}, {0xA8, 0x0161}, {0xB4, 0x017D},
    {0xB8, 0x017E}, {0xBC, 0x0152}, {0xBD, 0x0153}, {0xBE, 0x0178},
}};

// Lower case, letters and digits only: "ISO_8859-1" and "iso8859 1" meet.
std::string folded(const XML_Char *name)
{
    std::string out;
    for (const char *p = name; *p; ++p)
        if (std::isalnum(static_cast<unsigned char>(*p)))
            out += static_cast<char>(std::tolower(static_cast<unsigned char>(*p)));
    return out;
}

bool oneOf(const std::string &n, std::initializer_list<const char *> names)
{
    for (const char *candidate : names)
        if (n == candidate)
            return true;
    return false;
}

// Expat takes characters up to U+FFFF from an encoding of its caller, so the
// four-byte sequences stay refused under this spelling of UTF-8.
int XMLCALL utf8Sequence(void *, const char *s)
{
    const auto *u = reinterpret_cast<const unsigned char *>(s);
    int length = 0;
    int code = 0;
    if (u[0] >= 0xC2 && u[0] <= 0xDF) {
        length = 2;
        code = u[0] & 0x1F;
    } else if (u[0] >= 0xE0 && u[0] <= 0xEF) {
        length = 3;
        code = u[0] & 0x0F;
    } else {
        return -1;
    }
    for (int i = 1; i < length; ++i) {
        if ((u[i] & 0xC0) != 0x80)
            return -1;
        code = code << 6 | (u[i] & 0x3F);
    }
    const int smallest[] = {0, 0, 0x80, 0x800};
    if (code < smallest[length] || (code >= 0xD800 && code <= 0xDFFF))
        return -1;
    return code;
}

int XMLCALL vendorEncoding(void *, const XML_Char *name, XML_Encoding *info)
{
    const std::string n = folded(name);
    info->data = nullptr;
    info->convert = nullptr;
    info->release = nullptr;
    for (int b = 0; b < 0x100; ++b)
        info->map[b] = b;
    if (oneOf(n, {"iso88591", "latin1", "l1", "isolatin1", "cp819", "ibm819", "iso885911987", "isoir100"}))
        return XML_STATUS_OK;
    if (oneOf(n, {"iso885915", "latin9", "l9", "latin0"})) {
        for (const auto &[byte, code] : kLatin9)
            info->map[byte] = code;
        return XML_STATUS_OK;
    }
    if (oneOf(n, {"windows1252", "cp1252", "xcp1252", "win1252", "winlatin1"})) {
        for (int b = 0x80; b < 0xA0; ++b)
            info->map[b] = kWindows1252High[static_cast<std::size_t>(b - 0x80)];
        return XML_STATUS_OK;
    }
    if (n == "utf8") {
        for (int b = 0x80; b < 0x100; ++b)
            info->map[b] = b >= 0xC2 && b <= 0xDF ? -2 : b >= 0xE0 && b <= 0xEF ? -3 : -1;
        info->convert = utf8Sequence;
        return XML_STATUS_OK;
    }
    return XML_STATUS_ERROR;
}

} // namespace

void acceptVendorEncodings(XML_Parser parser) { XML_SetUnknownEncodingHandler(parser, vendorEncoding, nullptr); }

} // namespace kyt::desc
