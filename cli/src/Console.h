// Where kyt's output goes. The master libraries print their diagnostics to
// standard output unless told otherwise; kyt keeps standard output for its
// own results (text or JSON) and hands the libraries' messages to standard
// error (-v) or drops them.
#pragma once

#include <QJsonDocument>

#include <cstdio>
#include <stdexcept>
#include <string>
#include <string_view>

namespace kyt::cli {

enum class Verbosity { quiet, normal, verbose };

// A failed operation: "kyt: <message>" on stderr, exit status 1.
class Failure : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// A command line that cannot be carried out as given: exit status 2.
class UsageError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// printf-style formatting into a std::string.
std::string format(const char *fmt, ...) __attribute__((format(printf, 1, 2)));

// Text from devices and files for one table cell: control characters as
// \n, \r, \t or \xHH and a backslash doubled, so a name with a line break
// stays on its line and reads back unambiguously.
std::string printable(std::string_view text);
// The same for the single-byte (ISO-8859-1) text that slaves hold, such as
// names read through the chip: turned into UTF-8, C1 controls escaped.
std::string printableLatin1(std::string_view bytes);

class Console {
public:
    // Routes library messages to stderr (library messages shown) or drops
    // them; standard output stays kyt's.
    static void redirectLibraryOutput(bool bShowLibraryMessages);

    static std::FILE *out();
    static void print(const std::string &text);
    // One JSON document (indented) or one JSON line.
    static void printJson(const QJsonDocument &doc, bool bOneLine = false);

    // "kyt: <text>" on stderr, whatever the verbosity.
    static void error(const std::string &text);
    // "kyt: <text>" on stderr unless quiet.
    static void warn(const std::string &text);
    // Progress notes ("kyt: ...") on stderr in verbose mode only.
    static void note(const std::string &text);

    static void setVerbosity(Verbosity v);
    static Verbosity verbosity();
};

} // namespace kyt::cli
