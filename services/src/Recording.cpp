/*
 * Reads a recording, plain or gzip, back into memory column by column. readRecording() takes lines
 * from a LineReader, splits them with SplitRecord and sorts them into data rows and notes;
 * RecordingBuilder parses the column titles, adds each row's values and at the end builds the
 * block summaries. RecordedColumn::range() uses those blocks to find the least and greatest value
 * of a span without visiting each row. A missing or unreadable value is held as NaN, and a file
 * cut short is read as far as it goes and marked bTruncated.
 */
#include "kyt/services/Recording.h"

#include <zlib.h>

#include <algorithm>
#include <array>
#include <charconv>
#include <cstring>
#include <cmath>
#include <limits>
#include <string_view>

namespace kyt::services {

namespace {

constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();
// Order and number have to match the header row written by Recorder's constructor.
constexpr std::size_t kFixedFields = 6; // exchange, time_s, result, crc_errors, wkc_errors, note

// Splits one CSV record (RFC 4180) into fields; quoted fields may hold
// commas, doubled quotes and line breaks, so a record may take several
// lines: more() gives the next one, false at the end of the file.
template <typename More>
bool SplitRecord(std::string &line, std::vector<std::string> &fields, More more)
{
    fields.clear();
    std::string field;
    std::size_t i = 0;
    for (;;) {
        field.clear();
        if (i < line.size() && line[i] == '"') {
            ++i;
            for (;;) {
                // The reader took the line break off, so it is put back, as one LF, in both the
                // field and the line. i then points past it, at the text just added, so it is not
                // taken twice.
                if (i >= line.size()) {
                    std::string next;
                    if (!more(next))
                        return false;
                    field.push_back('\n');
                    line += '\n';
                    const std::size_t nAt = line.size();
                    line += next;
                    i = nAt;
                    continue;
                }
                if (line[i] == '"') {
                    if (i + 1 < line.size() && line[i + 1] == '"') {
                        field.push_back('"');
                        i += 2;
                        continue;
                    }
                    ++i;
                    break;
                }
                field.push_back(line[i++]);
            }
            while (i < line.size() && line[i] != ',')
                field.push_back(line[i++]);
        } else {
            const std::size_t nComma = line.find(',', i);
            const std::size_t nEnd = nComma == std::string::npos ? line.size() : nComma;
            field.assign(line, i, nEnd - i);
            i = nEnd;
        }
        fields.push_back(field);
        // A comma at the very end does not stop here: the loop goes round once more and adds an
        // empty last field.
        if (i >= line.size())
            return true;
        ++i; // the comma
    }
}

// Lines of a plain or gzip file (zlib reads both).
class LineReader {
public:
    explicit LineReader(const std::string &path) : m_gz(gzopen(path.c_str(), "rb"))
    {
        // gzbuffer has to come before the first read.
        if (m_gz)
            gzbuffer(m_gz, 1 << 17);
    }
    ~LineReader()
    {
        if (m_gz)
            gzclose(m_gz);
    }
    bool ok() const { return m_gz != nullptr; }
    bool broken() const { return m_bBroken; }
    // Counts uncompressed bytes, so for a gzip file it may run past the file's size.
    uint64_t offset() const { return m_u64Read; }

    // Gives the text up to the next LF, across as many buffer fills as it takes. A last line
    // without a break is still returned; false means that nothing is left.
    bool next(std::string &line)
    {
        line.clear();
        for (;;) {
            if (m_nPos >= m_nLen && !Fill())
                return !line.empty();
            const char *pStart = m_buf.data() + m_nPos;
            const auto *pNl = static_cast<const char *>(std::memchr(pStart, '\n', m_nLen - m_nPos));
            if (!pNl) {
                line.append(pStart, m_nLen - m_nPos);
                m_nPos = m_nLen;
                continue;
            }
            line.append(pStart, static_cast<std::size_t>(pNl - pStart));
            m_nPos = static_cast<std::size_t>(pNl - m_buf.data()) + 1;
            if (!line.empty() && line.back() == '\r')
                line.pop_back();
            return true;
        }
    }

private:
    bool Fill()
    {
        const int n = gzread(m_gz, m_buf.data(), static_cast<unsigned>(m_buf.size()));
        // gzread returns 0 at the end and below 0 on an error; gzerror tells a clean end from a
        // stream that breaks off.
        if (n <= 0) {
            int nErr = Z_OK;
            gzerror(m_gz, &nErr);
            // A stream that stops early (a recording cut off) reads as far as it goes.
            if (n < 0 || nErr != Z_OK)
                m_bBroken = true;
            return false;
        }
        m_nPos = 0;
        m_nLen = static_cast<std::size_t>(n);
        m_u64Read += static_cast<uint64_t>(n);
        return true;
    }

    gzFile m_gz;
    std::array<char, 1 << 17> m_buf{};
    std::size_t m_nPos = 0;
    std::size_t m_nLen = 0;
    uint64_t m_u64Read = 0;
    bool m_bBroken = false;
};

// NaN stands for no value: an empty field, trailing characters or a number outside a double's
// range give it.
double ParseNumber(std::string_view s)
{
    if (s.empty())
        return kNaN;
    double d = 0;
    const auto r = std::from_chars(s.data(), s.data() + s.size(), d);
    if (r.ec == std::errc() && r.ptr == s.data() + s.size())
        return d;
    if (s == "nan" || s == "-nan")
        return kNaN;
    if (s == "inf" || s == "-inf")
        return s[0] == '-' ? -HUGE_VAL : HUGE_VAL;
    return kNaN;
}

// True only if the whole text is the number. out can change even on false: 12x stores 12, while an
// empty text leaves it alone.
template <typename T> bool ParseInt(std::string_view s, T &out)
{
    const auto r = std::from_chars(s.data(), s.data() + s.size(), out);
    return r.ec == std::errc() && r.ptr == s.data() + s.size();
}

} // namespace

// Per column, Header comes first, then Push for each row, then Summarise once the last value is
// in.
class RecordingBuilder {
public:
    // Takes apart what RecordColumn::header() wrote: 0:0x6064:00 Position (INTEGER32) gives slave
    // 0, index 0x6064, subindex 0, name Position and type INTEGER32. The index and the subindex
    // are both read as hex.
    static void Header(RecordedColumn &c, const std::string &h)
    {
        c.header = h;
        // "SLAVE:0xINDEX:SUB NAME (TYPE)"
        std::string_view s = h;
        const std::size_t n1 = s.find(':');
        const std::size_t n2 = n1 == std::string_view::npos ? n1 : s.find(':', n1 + 1);
        if (n2 == std::string_view::npos)
            throw RecordError("not a recording: column '" + h + "' has no SLAVE:INDEX:SUB");
        int nSlave = 0;
        unsigned uIndex = 0;
        unsigned uSub = 0;
        std::string_view idx = s.substr(n1 + 1, n2 - n1 - 1);
        if (idx.substr(0, 2) == "0x" || idx.substr(0, 2) == "0X")
            idx.remove_prefix(2);
        std::size_t nSubEnd = s.find(' ', n2 + 1);
        if (nSubEnd == std::string_view::npos)
            nSubEnd = s.size();
        const std::string_view sub = s.substr(n2 + 1, nSubEnd - n2 - 1);
        if (!ParseInt(s.substr(0, n1), nSlave) ||
            std::from_chars(idx.data(), idx.data() + idx.size(), uIndex, 16).ptr != idx.data() + idx.size() ||
            std::from_chars(sub.data(), sub.data() + sub.size(), uSub, 16).ptr != sub.data() + sub.size() ||
            uIndex > 0xFFFF || uSub > 0xFF)
            throw RecordError("not a recording: column '" + h + "' has no SLAVE:INDEX:SUB");
        c.nSlave = nSlave;
        c.u16Index = static_cast<uint16_t>(uIndex);
        c.u8SubIndex = static_cast<uint8_t>(uSub);
        std::string_view rest = nSubEnd < s.size() ? s.substr(nSubEnd + 1) : std::string_view{};
        if (rest.size() >= 2 && rest.back() == ')') {
            // The last bracket is the type, so Speed (rpm) (INTEGER16) keeps Speed (rpm) as the
            // name.
            const std::size_t nOpen = rest.rfind(" (");
            if (nOpen != std::string_view::npos) {
                c.typeName = std::string(rest.substr(nOpen + 2, rest.size() - nOpen - 3));
                rest = rest.substr(0, nOpen);
            } else if (rest.front() == '(') {
                c.typeName = std::string(rest.substr(1, rest.size() - 2));
                rest = {};
            }
        }
        c.name = std::string(rest);
    }
    static void Push(RecordedColumn &c, double d) { c.m_values.push_back(d); }
    static void Summarise(RecordedColumn &c)
    {
        const std::size_t nBlocks = (c.m_values.size() + RecordedColumn::kBlock - 1) / RecordedColumn::kBlock;
        c.m_blocks.assign(nBlocks, {kNaN, kNaN});
        for (std::size_t b = 0; b < nBlocks; ++b) {
            const std::size_t nFrom = b * RecordedColumn::kBlock;
            c.m_blocks[b] = c.rangeOfRows(nFrom, std::min(c.m_values.size(), nFrom + RecordedColumn::kBlock));
        }
    }
};

// Covers rows nFrom to nTo - 1, which must exist. NaN rows are skipped, and {NaN, NaN} means there
// was no number.
std::pair<double, double> RecordedColumn::rangeOfRows(std::size_t nFrom, std::size_t nTo) const
{
    double dMin = kNaN;
    double dMax = kNaN;
    for (std::size_t i = nFrom; i < nTo; ++i) {
        const double d = m_values[i];
        if (std::isnan(d))
            continue;
        // Negated so that the first number replaces the NaN start, with which the plain comparison
        // is false.
        if (!(d >= dMin))
            dMin = d;
        if (!(d <= dMax))
            dMax = d;
    }
    return {dMin, dMax};
}

// Uses the summaries for whole blocks inside the span and scans just the rows at its two ends. If
// kBlock were 100, nFrom 150 and nTo 420 would take rows 150 to 199, blocks 2 and 3, and rows 400
// to 419.
std::pair<double, double> RecordedColumn::range(std::size_t nFrom, std::size_t nTo) const
{
    nTo = std::min(nTo, m_values.size());
    if (nFrom >= nTo)
        return {kNaN, kNaN};
    // The negated test is true for a lower b and for NaN on either side; the inner check keeps a
    // when b is the NaN.
    const auto merge = [](std::pair<double, double> &a, std::pair<double, double> b) {
        if (!(b.first >= a.first))
            a.first = std::isnan(b.first) ? a.first : b.first;
        if (!(b.second <= a.second))
            a.second = std::isnan(b.second) ? a.second : b.second;
    };
    const std::size_t nFirstWhole = (nFrom + kBlock - 1) / kBlock;
    const std::size_t nLastWhole = nTo / kBlock;
    // Short spans hold no whole block, and before Summarise has run there are no blocks to use.
    if (nFirstWhole >= nLastWhole || m_blocks.size() < nLastWhole)
        return rangeOfRows(nFrom, nTo);
    std::pair<double, double> r = rangeOfRows(nFrom, nFirstWhole * kBlock);
    for (std::size_t b = nFirstWhole; b < nLastWhole; ++b)
        merge(r, m_blocks[b]);
    merge(r, rangeOfRows(nLastWhole * kBlock, nTo));
    return r;
}

std::string RecordedColumn::text(std::size_t nRow) const
{
    const double d = m_values[nRow];
    if (std::isnan(d))
        return {};
    std::array<char, 40> buf{};
    // Whole numbers are written without an exponent; the limit keeps the value inside long long,
    // where the cast is defined.
    if (d == std::trunc(d) && std::fabs(d) < 9.2e18)
        return std::to_string(static_cast<long long>(d));
    const auto r = std::to_chars(buf.data(), buf.data() + buf.size(), d);
    return std::string(buf.data(), r.ptr);
}

// Finds the last row at or before the time: with rows at 0, 1 and 2 s, 1.5 gives row 1. A time
// before the first row gives 0, as does an empty recording. times must be in rising order.
std::size_t Recording::rowAt(double dTimeS) const
{
    const auto it = std::upper_bound(times.begin(), times.end(), dTimeS);
    return it == times.begin() ? 0 : static_cast<std::size_t>(it - times.begin()) - 1;
}

// Throws if the file cannot be opened, its header does not fit or progress returns false; a file
// that breaks off later sets bTruncated instead.
Recording readRecording(const std::string &path, const std::function<bool(uint64_t)> &progress)
{
    LineReader in(path);
    if (!in.ok())
        throw RecordError("cannot read " + path);
    Recording rec;
    std::string line;
    std::vector<std::string> f;
    const auto more = [&](std::string &next) { return in.next(next); };
    if (!in.next(line) || !SplitRecord(line, f, more) || f.size() < kFixedFields || f[0] != "exchange" ||
        f[1] != "time_s" || f[5] != "note")
        throw RecordError(path + " is not a recording (its first line is not the recorder's header)");
    rec.columns.resize(f.size() - kFixedFields);
    for (std::size_t c = 0; c < rec.columns.size(); ++c)
        RecordingBuilder::Header(rec.columns[c], f[kFixedFields + c]);
    uint64_t u64Lines = 0;
    while (in.next(line)) {
        if (line.empty())
            continue;
        if (!SplitRecord(line, f, more)) {
            rec.bTruncated = true;
            break;
        }
        // The mask covers the low 14 bits, so progress is called once per 16384 records.
        if ((++u64Lines & 0x3FFF) == 0 && progress && !progress(in.offset()))
            throw RecordError("reading " + path + " was cancelled");
        if (f.size() != kFixedFields + rec.columns.size()) {
            // Only the last line can be short: the file was cut there.
            rec.bTruncated = true;
            continue;
        }
        // Writer::Note leaves the exchange empty, which tells notes from data rows. The first
        // start note and the last end note are also kept by themselves.
        if (f[0].empty()) {
            const std::string &note = f[5];
            if (note.rfind("start ", 0) == 0 && rec.strStart.empty())
                rec.strStart = note;
            else if (note.rfind("end: ", 0) == 0)
                rec.strEnd = note.substr(5);
            rec.notes.push_back({rec.rows(), note});
            continue;
        }
        uint64_t u64Exchange = 0;
        int32_t nResult = 0;
        unsigned uCrc = 0;
        unsigned uWkc = 0;
        if (!ParseInt(f[0], u64Exchange)) {
            rec.bTruncated = true;
            continue;
        }
        ParseInt(f[2], nResult);
        ParseInt(f[3], uCrc);
        ParseInt(f[4], uWkc);
        // These vectors and the columns grow together, so one index means the same row in all of
        // them.
        rec.exchanges.push_back(u64Exchange);
        rec.times.push_back(ParseNumber(f[1]));
        rec.results.push_back(nResult);
        rec.crcErrors.push_back(static_cast<uint8_t>(uCrc));
        rec.wkcErrors.push_back(static_cast<uint8_t>(uWkc));
        for (std::size_t c = 0; c < rec.columns.size(); ++c)
            RecordingBuilder::Push(rec.columns[c], ParseNumber(f[kFixedFields + c]));
    }
    // Known only now, since Fill() meets the break at the end of what can be read.
    if (in.broken())
        rec.bTruncated = true;
    for (RecordedColumn &c : rec.columns)
        RecordingBuilder::Summarise(c);
    return rec;
}

} // namespace kyt::services
