/*
 * Formats and escapes text, then writes results to stdout and messages to stderr. printableLatin1
 * sends its ASCII bytes through printable, and both build hex escapes with format. One
 * process-wide verbosity gates warn and note, which hand what passes to error; error itself does
 * not look at it.
 */
#include "Console.h"

#include "kyt/services/LibraryMessages.h"

#include <cstdarg>

namespace kyt::cli {

namespace {
Verbosity g_verbosity = Verbosity::normal;
} // namespace

std::string format(const char *fmt, ...)
{
    va_list args;
    va_start(args, fmt);
    // A va_list is used up by the call that reads it, so the measuring pass takes a copy and the
    // writing pass still has args. A negative n, an encoding error, yields an empty string.
    va_list copy;
    va_copy(copy, args);
    const int n = std::vsnprintf(nullptr, 0, fmt, copy);
    va_end(copy);
    std::string text(n > 0 ? static_cast<std::size_t>(n) : 0, '\0');
    // size() + 1 makes room for the terminator, which lands on the string's own closing null.
    if (n > 0)
        std::vsnprintf(text.data(), text.size() + 1, fmt, args);
    va_end(args);
    return text;
}

void Console::redirectLibraryOutput(bool bShowLibraryMessages)
{
    if (!bShowLibraryMessages) {
        services::routeLibraryMessages([](std::string_view) {});
        return;
    }
    services::routeLibraryMessages([](std::string_view text) {
        std::fwrite(text.data(), 1, text.size(), stderr);
        std::fflush(stderr);
    });
}

std::string printable(std::string_view text)
{
    std::string out;
    out.reserve(text.size());
    for (const char c : text) {
        // Unsigned, because a plain char can be negative for UTF-8 bytes; those would then pass
        // the u < 0x20 test and be escaped instead of copied.
        const auto u = static_cast<unsigned char>(c);
        if (c == '\\')
            out += "\\\\";
        else if (c == '\n')
            out += "\\n";
        else if (c == '\r')
            out += "\\r";
        else if (c == '\t')
            out += "\\t";
        else if (u < 0x20 || u == 0x7F)
            out += format("\\x%02X", u);
        else
            out += c;
    }
    return out;
}

std::string printableLatin1(std::string_view bytes)
{
    std::string out;
    out.reserve(bytes.size());
    for (const char c : bytes) {
        const auto u = static_cast<unsigned char>(c);
        if (u < 0x80) {
            out += printable(std::string_view(&c, 1));
        } else if (u < 0xA0) {
            out += format("\\x%02X", u);
        } else {
            // Code points 0xA0 to 0xFF take two UTF-8 bytes, the top two bits and then the low
            // six: 0xE9 becomes 0xC3 0xA9.
            out += static_cast<char>(0xC0 | u >> 6);
            out += static_cast<char>(0x80 | (u & 0x3F));
        }
    }
    return out;
}

std::FILE *Console::out() { return stdout; }

void Console::print(const std::string &text)
{
    std::fwrite(text.data(), 1, text.size(), stdout);
    std::fflush(stdout);
}

void Console::printJson(const QJsonDocument &doc, bool bOneLine)
{
    QByteArray bytes = doc.toJson(bOneLine ? QJsonDocument::Compact : QJsonDocument::Indented);
    // toJson ends the indented form with a newline but not the compact one.
    if (!bytes.endsWith('\n'))
        bytes.append('\n');
    std::fwrite(bytes.constData(), 1, static_cast<std::size_t>(bytes.size()), stdout);
    std::fflush(stdout);
}

void Console::error(const std::string &text) { std::fprintf(stderr, "kyt: %s\n", text.c_str()); }

void Console::warn(const std::string &text)
{
    if (g_verbosity != Verbosity::quiet)
        error(text);
}

void Console::note(const std::string &text)
{
    if (g_verbosity == Verbosity::verbose)
        error(text);
}

void Console::setVerbosity(Verbosity v) { g_verbosity = v; }
Verbosity Console::verbosity() { return g_verbosity; }

} // namespace kyt::cli
