/*
 * Parses tiny XML documents through expat with acceptVendorEncodings attached and checks either
 * the UTF-8 text that comes out or that the document is refused. A helper wraps an encoding name
 * and raw body bytes into a document and parses it in one go, and a table-driven test calls it
 * once per row. Each call creates its own parser, so one row cannot affect the next.
 */
#include "kyt/desc/XmlEncoding.hpp"

#include <gtest/gtest.h>

#include <memory>
#include <optional>
#include <string>

namespace {

// The text of <a> as expat hands it over (UTF-8), or nullopt when the
// document is refused.
std::optional<std::string> textOf(const std::string &encoding, const std::string &body)
{
    std::unique_ptr<std::remove_pointer_t<XML_Parser>, decltype(&XML_ParserFree)> parser(XML_ParserCreate(nullptr),
                                                                                         &XML_ParserFree);
    std::string text;
    kyt::desc::acceptVendorEncodings(parser.get());
    XML_SetUserData(parser.get(), &text);
    // Expat may deliver one text in several pieces, so the handler appends; assigning would keep
    // just the last piece.
    XML_SetCharacterDataHandler(parser.get(), [](void *out, const XML_Char *s, int len) {
        static_cast<std::string *>(out)->append(s, static_cast<std::size_t>(len));
    });
    const std::string doc = "<?xml version=\"1.0\" encoding=\"" + encoding + "\"?><a>" + body + "</a>";
    if (XML_Parse(parser.get(), doc.data(), static_cast<int>(doc.size()), XML_TRUE) != XML_STATUS_OK)
        return std::nullopt;
    return text;
}

TEST(XmlEncoding, NamesVendorsWrite)
{
    // The same byte can differ by encoding: 0xA4 becomes C2 A4 under latin1 but the euro sign, E2
    // 82 AC, under ISO8859-15.
    struct Case {
        const char *encoding;
        std::string body;
        std::optional<std::string> expected; // nullopt: refused
    } cases[] = {
        {"ISO8859-1", "Ger\xe4t", "Ger\xc3\xa4t"},
        {"ISO_8859-1", "Ger\xe4t", "Ger\xc3\xa4t"},
        {"latin1", "\x80\xa4", "\xc2\x80\xc2\xa4"},
        {"IBM819", "\xff", "\xc3\xbf"},
        {"ISO8859-15", "\xa4\xe4", "\xe2\x82\xac\xc3\xa4"},
        {"windows-1252", "10 \x80 \x93x\x94", "10 \xe2\x82\xac \xe2\x80\x9cx\xe2\x80\x9d"},
        {"cp1252", "\x81\xa4", "\xc2\x81\xc2\xa4"},
        {"WinLatin1", "\x80", "\xe2\x82\xac"},
        {"UTF8", "Ger\xc3\xa4t \xe2\x82\xac", "Ger\xc3\xa4t \xe2\x82\xac"},
        {"UTF8", "Ger\xe4t", std::nullopt},
        {"UTF8", "\xc0\x80", std::nullopt},
        {"UTF8", "\xed\xa0\x80", std::nullopt},
        {"EBCDIC-037", "x", std::nullopt},
    };
    for (const Case &c : cases)
        EXPECT_EQ(textOf(c.encoding, c.body), c.expected) << c.encoding << " " << c.body;
}

} // namespace
