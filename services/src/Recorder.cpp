/*
 * Records exchanges to a CSV file without making the exchange thread wait for the disk. record()
 * packs the chosen entries of one exchange into a ring slot; the writer thread in run() takes the
 * slots out, passes them through the trigger in Writer::Take and hands the text to an Encoder in
 * chunks. They share the ring through m_u64Head, moved by record(), and m_u64Tail, moved by run();
 * a row that finds the ring full is dropped and counted. stop() shuts record() out first, then
 * lets the writer empty the ring and add the end row.
 */
#include "kyt/services/Recorder.h"

#include "RecordFile.h"

#include "KytUsrDriver.h"

#include <algorithm>
#include <bit>
#include <cctype>
#include <charconv>
#include <cstddef>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <deque>

#ifdef __linux__
#include <pthread.h>
#endif

namespace kyt::services {

namespace {

using namespace std::chrono_literals;

// Words of a row in the ring before the column values: exchange, time since
// the start (ns), result, CRC | WKC << 8, exchanges dropped just before it,
// the first of those.
constexpr std::size_t kRowHead = 6;
// A chunk goes to the file when it is this long or this old.
constexpr std::size_t kChunkBytes = 64 * 1024;
constexpr auto kChunkAge = 250ms;
constexpr auto kWriterIdle = 2ms;
// The rows kept before a trigger take at most this much memory.
constexpr std::size_t kPreTriggerBytesMax = 64u * 1024 * 1024;

// Reads u16Len bits (1 to 64) that begin u32Offset bits into the image, lowest bit of the lowest
// byte first. For offset 12 and length 8, nFirst is 1, nShift 4 and nBytes 2: bytes 1 and 2 are
// joined, shifted right by 4 and masked with 0xFF.
uint64_t Bits(std::span<const uint8_t> image, uint32_t u32Offset, uint16_t u16Len)
{
    uint64_t u64 = 0;
    const std::size_t nFirst = u32Offset / 8;
    const unsigned nShift = u32Offset % 8;
    const std::size_t nBytes = (nShift + u16Len + 7) / 8;
    // An entry that reaches past the image, or an empty image, records as 0 instead of reading
    // beyond the span.
    if (nFirst + nBytes > image.size())
        return 0;
    // Up to nine bytes: the low 64 bits after the shift, then the ninth's bits.
    for (std::size_t i = 0; i < nBytes && i < 8; ++i)
        u64 |= static_cast<uint64_t>(image[nFirst + i]) << (8 * i);
    u64 >>= nShift;
    // Nine bytes are needed only when nShift is at least 1, so this shift stays below 64. With
    // nShift 5 and 64 bits, the first eight bytes give 59 bits and the ninth fills the top 5.
    if (nBytes == 9)
        u64 |= static_cast<uint64_t>(image[nFirst + 8]) << (64 - nShift);
    // A full 64-bit entry needs no mask, and shifting by 64 would be undefined.
    if (u16Len < 64)
        u64 &= (uint64_t{1} << u16Len) - 1;
    return u64;
}

double Number(const RecordColumn &c, uint64_t u64)
{
    switch (c.type.kind) {
    case CoeKind::boolean:
        return u64 != 0 ? 1 : 0;
    case CoeKind::signedInt:
        return static_cast<double>(signExtend(u64, c.u16BitLength));
    case CoeKind::real:
        if (c.u16BitLength == 32)
            return static_cast<double>(std::bit_cast<float>(static_cast<uint32_t>(u64)));
        return std::bit_cast<double>(u64);
    default:
        return static_cast<double>(u64);
    }
}

// to_chars without a precision gives the shortest text that reads back to the same number. A
// 32-bit real goes through float, so that 0.1 is written as 0.1 and not with the digits of the
// widened double.
void AppendValue(std::string &line, const RecordColumn &c, uint64_t u64)
{
    std::array<char, 40> buf{};
    char *pEnd = buf.data();
    switch (c.type.kind) {
    case CoeKind::boolean:
        line.push_back(u64 != 0 ? '1' : '0');
        return;
    case CoeKind::signedInt:
        pEnd = std::to_chars(buf.data(), buf.data() + buf.size(), signExtend(u64, c.u16BitLength)).ptr;
        break;
    case CoeKind::unsignedInt:
        pEnd = std::to_chars(buf.data(), buf.data() + buf.size(), u64).ptr;
        break;
    case CoeKind::real:
        if (c.u16BitLength == 32)
            pEnd = std::to_chars(buf.data(), buf.data() + buf.size(), std::bit_cast<float>(static_cast<uint32_t>(u64))).ptr;
        else
            pEnd = std::to_chars(buf.data(), buf.data() + buf.size(), std::bit_cast<double>(u64)).ptr;
        break;
    default: // strings and octets: their bytes in hex, first byte first
        // The low byte came first in the image: bytes 01 02 03 arrive as 0x030201 and are written
        // 010203.
        for (unsigned i = 0; i < (c.u16BitLength + 7u) / 8u; ++i)
            pEnd += std::snprintf(pEnd, 3, "%02x", static_cast<unsigned>((u64 >> (8 * i)) & 0xFF));
        break;
    }
    line.append(buf.data(), pEnd);
}

std::string WallClockNow()
{
    const auto now = std::chrono::system_clock::now();
    const std::time_t t = std::chrono::system_clock::to_time_t(now);
    const auto us = std::chrono::duration_cast<std::chrono::microseconds>(now.time_since_epoch()).count() % 1000000;
    std::tm tm{};
#ifdef _WIN32
    gmtime_s(&tm, &t);
#else
    gmtime_r(&t, &tm);
#endif
    std::array<char, 40> buf{};
    const std::size_t n = std::strftime(buf.data(), buf.size(), "%Y-%m-%dT%H:%M:%S", &tm);
    // Adding 1000000 keeps the leading zeros of the microseconds: 42 becomes 1000042, and
    // replacing the leading 1 by a point gives .000042.
    return std::string(buf.data(), n) + std::to_string(1000000 + us).replace(0, 1, ".") + "Z";
}

std::string Seconds(double d)
{
    std::array<char, 32> buf{};
    const auto r = std::to_chars(buf.data(), buf.data() + buf.size(), d);
    return std::string(buf.data(), r.ptr);
}

const char *ConditionWord(TriggerCondition c)
{
    switch (c) {
    case TriggerCondition::above:
        return ">";
    case TriggerCondition::below:
        return "<";
    case TriggerCondition::rises:
        return "rises";
    case TriggerCondition::falls:
        return "falls";
    default:
        return "changes";
    }
}

std::string Hex(unsigned u, int nDigits)
{
    std::array<char, 16> buf{};
    std::snprintf(buf.data(), buf.size(), "0x%0*X", nDigits, u);
    return buf.data();
}

} // namespace

// Puts the length before the name: a named type is taken when it has exactly u16BitLength bits,
// otherwise a type is looked up by length and sign. A DINT mapped to 16 signed bits is therefore
// looked up as INTEGER16.
CoeType entryType(std::string_view dataType, uint16_t u16BitLength, bool bSigned)
{
    static constexpr std::pair<std::string_view, std::string_view> kIec[] = {
        {"SINT", "INTEGER8"},    {"USINT", "UNSIGNED8"},  {"INT", "INTEGER16"}, {"UINT", "UNSIGNED16"},
        {"DINT", "INTEGER32"},   {"UDINT", "UNSIGNED32"}, {"LINT", "INTEGER64"}, {"ULINT", "UNSIGNED64"},
        {"REAL", "REAL32"},      {"LREAL", "REAL64"},     {"BYTE", "UNSIGNED8"}, {"WORD", "UNSIGNED16"},
        {"DWORD", "UNSIGNED32"}, {"LWORD", "UNSIGNED64"}, {"BIT", "BOOLEAN"}};
    std::string key(dataType);
    for (char &c : key)
        c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    for (const auto &[iec, coe] : kIec)
        if (key == iec)
            key = coe;
    std::optional<CoeType> t = coeTypeByName(key);
    if (t && !t->isString() && t->u16Bits == u16BitLength)
        return *t;
    // A string type without a width of its own takes that of the entry.
    if (t && t->isString() && t->u16Bits == 0) {
        t->u16Bits = u16BitLength;
        return *t;
    }
    if (u16BitLength == 1)
        return *coeTypeByName("BOOLEAN");
    const std::string byLength = (bSigned ? "INTEGER" : "UNSIGNED") + std::to_string(u16BitLength);
    if (const auto n = coeTypeByName(byLength))
        return *n;
    if (!bSigned && u16BitLength <= 8)
        return *coeTypeByName("BIT" + std::to_string(u16BitLength));
    // A width without a CoE type of its own: a number of that many bits.
    CoeType odd;
    // Code 0 marks such a type; header() tests for it and makes a name from the kind and width,
    // such as BIT12 or INTEGER12.
    odd.u16Code = 0;
    odd.kind = bSigned ? CoeKind::signedInt : CoeKind::unsignedInt;
    odd.u16Bits = u16BitLength;
    return odd;
}

// Copies the two counters out of the last reply by their offsets in SPI_RET_PACK; with no reply
// buffer both are 0.
std::pair<uint8_t, uint8_t> lastReplyErrorCounters()
{
    if (!g_SpiRet.pHead)
        return {0, 0};
    uint8_t u8Crc = 0;
    uint8_t u8Wkc = 0;
    std::memcpy(&u8Crc, g_SpiRet.pHead + offsetof(SPI_RET_PACK, u8CrcErrCnt), 1);
    std::memcpy(&u8Wkc, g_SpiRet.pHead + offsetof(SPI_RET_PACK, u8WkcErrCnt), 1);
    return {u8Crc, u8Wkc};
}

// Builds the column title, such as 0:0x6064:00 Position (INTEGER32). The subindex is hex without
// 0x. RecordingBuilder::Header takes the title apart again, so the two have to change together.
std::string RecordColumn::header() const
{
    std::string s = std::to_string(nSlave) + ":" + Hex(u16Index, 4) + ":" + Hex(u8SubIndex, 2).substr(2);
    if (!name.empty())
        s += " " + name;
    std::string strType = type.name();
    if (type.u16Code == 0 && type.isInteger())
        strType = (type.kind == CoeKind::signedInt ? "INTEGER" : "BIT") + std::to_string(u16BitLength);
    return s + " (" + strType + ")";
}

// Reads from left to right, with n as the position that number() and colon() move on.
// 0:0x6064:0>1000 gives slave 0, index 0x6064, subindex 0, then above with threshold 1000.
TriggerText parseTrigger(std::string_view text)
{
    const auto bad = [&] {
        return RecordError("trigger '" + std::string(text) +
                           "': expected SLAVE:INDEX:SUB followed by >VALUE, <VALUE, rises, falls or changes "
                           "(for example 0:0x6064:0>1000 or 3:0x6000:1 rises)");
    };
    TriggerText t;
    std::size_t n = 0;
    // Skips spaces, then reads a decimal number, or a hex one after 0x. No digits, an overflow or
    // a value above u64Max throws, so the casts below cannot cut a value short.
    const auto number = [&](uint64_t u64Max) -> uint64_t {
        while (n < text.size() && text[n] == ' ')
            ++n;
        int nBase = 10;
        if (text.substr(n, 2) == "0x" || text.substr(n, 2) == "0X") {
            nBase = 16;
            n += 2;
        }
        uint64_t u64 = 0;
        const auto r = std::from_chars(text.data() + n, text.data() + text.size(), u64, nBase);
        if (r.ec != std::errc() || u64 > u64Max)
            throw bad();
        n = static_cast<std::size_t>(r.ptr - text.data());
        return u64;
    };
    const auto colon = [&] {
        if (n >= text.size() || text[n] != ':')
            throw bad();
        ++n;
    };
    t.nSlave = static_cast<int>(number(65535));
    colon();
    t.u16Index = static_cast<uint16_t>(number(0xFFFF));
    colon();
    t.u8SubIndex = static_cast<uint8_t>(number(0xFF));
    while (n < text.size() && text[n] == ' ')
        ++n;
    std::string_view rest = text.substr(n);
    while (!rest.empty() && rest.back() == ' ')
        rest.remove_suffix(1);
    if (!rest.empty() && (rest[0] == '>' || rest[0] == '<')) {
        t.condition = rest[0] == '>' ? TriggerCondition::above : TriggerCondition::below;
        rest.remove_prefix(1);
        while (!rest.empty() && rest[0] == ' ')
            rest.remove_prefix(1);
        const std::string value(rest);
        char *pEnd = nullptr;
        errno = 0;
        t.dThreshold = std::strtod(value.c_str(), &pEnd);
        // pEnd must reach the end, so 1000rpm is refused; errno catches values out of a double's
        // range, and a NaN threshold would make the comparison false for good.
        if (value.empty() || pEnd != value.c_str() + value.size() || errno != 0 || std::isnan(t.dThreshold))
            throw bad();
        return t;
    }
    if (rest == "rises")
        t.condition = TriggerCondition::rises;
    else if (rest == "falls")
        t.condition = TriggerCondition::falls;
    else if (rest == "changes")
        t.condition = TriggerCondition::changes;
    else
        throw bad();
    return t;
}

std::string triggerText(const TriggerText &t)
{
    std::string s = std::to_string(t.nSlave) + ":" + Hex(t.u16Index, 4) + ":" + Hex(t.u8SubIndex, 2).substr(2) + " " +
                    ConditionWord(t.condition);
    if (t.condition == TriggerCondition::above || t.condition == TriggerCondition::below)
        s += " " + Seconds(t.dThreshold);
    return s;
}

// The writer thread's side: rows to text, the trigger, the file.
struct Recorder::Writer {
    // all: no trigger, each row is written. armed: rows wait in pre. capture: rows are written
    // until i64CaptureEndNs. done: the single capture is over and run() ends the recording.
    enum class Phase { all, armed, capture, done };

    // Refers to the Recorder's own m_options, so the Writer must not outlive it.
    const Options &opt;
    std::size_t nRowWords;
    std::unique_ptr<record::Encoder> pEnc;
    std::string chunk;
    std::chrono::steady_clock::time_point lastWrite = std::chrono::steady_clock::now();
    Phase phase = Phase::all;
    // Trigger state.
    bool bSeen = false;
    double dPrev = 0;
    // Whether the above or below condition held in the previous row.
    bool bHeld = false;
    int64_t i64CaptureEndNs = 0;
    std::deque<std::vector<uint64_t>> pre; // rows before the event, oldest first
    std::size_t nPreMax = 0;
    // Set when a row still inside the pre-trigger time had to go; reported at the next event.
    bool bPreCut = false;
    unsigned nTriggers = 0;
    uint64_t u64Rows = 0;      // rows in the file
    uint64_t u64ChunkRows = 0; // rows in the chunk not yet written
    uint64_t u64Lost = 0;      // rows of the chunk that could not be written
    // Stays set after a failed write: no more rows are taken or written, and just the end row is
    // still tried.
    bool bFailed = false;
    std::string strError;
    bool bBase = false;
    int64_t i64BaseNs = 0;

    Writer(const Options &o, std::size_t nWords, std::unique_ptr<record::Encoder> enc)
        : opt(o), nRowWords(nWords), pEnc(std::move(enc))
    {
        if (opt.trigger)
            phase = Phase::armed;
        // With two columns a row is 8 words or 64 bytes, which allows 1048576 rows. The limit is
        // at least one row, however wide the rows are.
        nPreMax = std::max<std::size_t>(1, kPreTriggerBytesMax / (nRowWords * sizeof(uint64_t)));
    }

    // Five commas skip the fields before the note, and one comma per column keeps the field count
    // the same as in data rows. The empty exchange field is what tells a reader that this is a
    // note.
    void Note(std::string_view text)
    {
        chunk.append(",,,,,");
        record::appendCsvField(chunk, text);
        chunk.append(opt.columns.size(), ',');
        chunk.append("\r\n");
    }

    void Row(const uint64_t *p)
    {
        std::array<char, 32> buf{};
        chunk.append(buf.data(), std::to_chars(buf.data(), buf.data() + buf.size(), p[0]).ptr);
        chunk.push_back(',');
        // Time is cut to whole microseconds: 1234567890 ns is written as 1.234567. A time before
        // the base is written as 0.
        const auto i64Ns = std::max<int64_t>(0, static_cast<int64_t>(p[1]));
        std::snprintf(buf.data(), buf.size(), "%lld.%06lld", static_cast<long long>(i64Ns / 1000000000),
                      static_cast<long long>(i64Ns % 1000000000 / 1000));
        chunk.append(buf.data());
        chunk.push_back(',');
        chunk.append(buf.data(), std::to_chars(buf.data(), buf.data() + buf.size(), static_cast<int32_t>(p[2])).ptr);
        chunk.push_back(',');
        chunk.append(std::to_string(p[3] & 0xFF)).push_back(',');
        // This comma closes wkc_errors; the next one, from the first column, ends the empty note
        // field.
        chunk.append(std::to_string((p[3] >> 8) & 0xFF)).append(",");
        for (std::size_t c = 0; c < opt.columns.size(); ++c) {
            chunk.push_back(',');
            AppendValue(chunk, opt.columns[c], p[kRowHead + c]);
        }
        chunk.append("\r\n");
        ++u64ChunkRows;
    }

    // The last number is reckoned from the count, so it relies on exchange numbers that follow one
    // another: 3 rows from 101 give 101 to 103.
    void Dropped(uint64_t u64Count, uint64_t u64First)
    {
        Note("dropped " + std::to_string(u64Count) + " rows (exchanges " + std::to_string(u64First) + " to " +
             std::to_string(u64First + u64Count - 1) + "): the disk fell behind");
    }

    // One row from the ring.
    void Take(uint64_t *p)
    {
        // Times count from the first exchange.
        if (!bBase) {
            i64BaseNs = static_cast<int64_t>(p[1]);
            bBase = true;
        }
        // Written back into the ring slot, which is still the writer's until run() moves the tail.
        p[1] = static_cast<uint64_t>(static_cast<int64_t>(p[1]) - i64BaseNs);
        if (p[4] != 0 && phase != Phase::armed)
            Dropped(p[4], p[5]);
        if (phase == Phase::all) {
            Row(p);
            return;
        }
        if (phase == Phase::done)
            return;
        const RecordTrigger &trig = *opt.trigger;
        const double d = Number(opt.columns[trig.nColumn], p[kRowHead + trig.nColumn]);
        const auto i64Ns = static_cast<int64_t>(p[1]);
        bool bFire = false;
        switch (trig.condition) {
        case TriggerCondition::above:
        case TriggerCondition::below: {
            const bool bNow = trig.condition == TriggerCondition::above ? d > trig.dThreshold : d < trig.dThreshold;
            // Fires as the condition comes about; one that holds at the start
            // waits until it has not held once.
            bFire = bSeen && bNow && !bHeld;
            // With above and a threshold of 1000, the values 1200, 900, 1100 fire at 1100: 1200
            // comes first and just sets bHeld, 900 clears it.
            bHeld = bNow;
            break;
        }
        case TriggerCondition::rises:
            bFire = bSeen && d > dPrev;
            break;
        case TriggerCondition::falls:
            bFire = bSeen && d < dPrev;
            break;
        case TriggerCondition::changes:
            bFire = bSeen && d != dPrev;
            break;
        }
        // Updated during a capture too, so that the first row after it is compared with the row
        // just before.
        bSeen = true;
        dPrev = d;

        if (phase == Phase::capture) {
            // Events inside the post-trigger time are written as rows but do not lengthen it.
            if (i64Ns <= i64CaptureEndNs) {
                Row(p);
                return;
            }
            if (!trig.bRearm) {
                phase = Phase::done;
                return;
            }
            // No return here: the row that ends the capture is treated as armed, and may start the
            // next capture itself.
            phase = Phase::armed;
            Note("trigger " + std::to_string(nTriggers) + ": post-trigger time over; armed again");
        }
        if (!bFire) {
            // Rows on both sides of a gap would look continuous, so those before it are given up.
            if (p[4] != 0) // a gap in the rows kept before the event
                pre.clear();
            // A copy, since the ring slot is used again once the tail has moved.
            pre.emplace_back(p, p + nRowWords);
            // Keeps rows no older than dPreS: at 2 s with 0.5 s of pre-trigger time, rows before
            // 1.5 s go.
            while (!pre.empty() && static_cast<int64_t>(pre.front()[1]) < i64Ns - static_cast<int64_t>(trig.dPreS * 1e9))
                pre.pop_front();
            if (pre.size() > nPreMax) {
                pre.pop_front();
                bPreCut = true;
            }
            return;
        }
        ++nTriggers;
        // Trimmed again against the event's own time, which may be later than that of the last row
        // kept.
        while (!pre.empty() && static_cast<int64_t>(pre.front()[1]) < i64Ns - static_cast<int64_t>(trig.dPreS * 1e9))
            pre.pop_front();
        if (bPreCut)
            Note("pre-trigger time cut to the rows that fit in memory");
        bPreCut = false;
        // Kept rows go first, then the trigger note, then the event's row, so the file stays in
        // time order.
        for (const std::vector<uint64_t> &r : pre)
            Row(r.data());
        pre.clear();
        Note("trigger " + std::to_string(nTriggers) + ": " + opt.columns[trig.nColumn].header() + " " +
             ConditionWord(trig.condition) +
             (trig.condition == TriggerCondition::above || trig.condition == TriggerCondition::below
                  ? " " + Seconds(trig.dThreshold)
                  : std::string()) +
             " at exchange " + std::to_string(p[0]));
        if (p[4] != 0)
            Dropped(p[4], p[5]);
        Row(p);
        phase = Phase::capture;
        i64CaptureEndNs = i64Ns + static_cast<int64_t>(trig.dPostS * 1e9);
    }

    // Writes the chunk; false after a failure (the file then ends cleanly).
    bool Flush()
    {
        lastWrite = std::chrono::steady_clock::now();
        if (chunk.empty() || bFailed)
            return !bFailed;
        if (!pEnc->append(chunk)) {
            bFailed = true;
            strError = "cannot write " + opt.path + ": " + pEnc->error();
            // These rows were in the chunk that the encoder cut off again, so they are reported as
            // lost and not added to u64Rows.
            u64Lost = u64ChunkRows;
            u64ChunkRows = 0;
            chunk.clear();
            return false;
        }
        u64Rows += u64ChunkRows;
        u64ChunkRows = 0;
        chunk.clear();
        return true;
    }
};

// Checks the options, writes the header row and the start note, and starts the writer thread last.
// Bad options, or a file that cannot be opened or written, make it throw before an exchange is
// recorded.
Recorder::Recorder(Options options) : m_options(std::move(options))
{
    if (m_options.columns.empty())
        throw RecordError("nothing to record: no entries chosen");
    for (const RecordColumn &c : m_options.columns) {
        if (c.u16BitLength == 0 || c.u16BitLength > 64)
            throw RecordError("cannot record " + c.header() + ": " + std::to_string(c.u16BitLength) +
                              " bits (1 to 64 can be recorded)");
        if (c.type.kind == CoeKind::real && c.u16BitLength != 32 && c.u16BitLength != 64)
            throw RecordError("cannot record " + c.header() + " as a real of " + std::to_string(c.u16BitLength) + " bits");
    }
    if (const auto &t = m_options.trigger) {
        if (t->nColumn >= m_options.columns.size())
            throw RecordError("the trigger's entry is not among the recorded ones");
        // Written as !(x >= 0) so that NaN is refused as well.
        if (!(t->dPreS >= 0) || !(t->dPostS >= 0) || !std::isfinite(t->dPreS) || !std::isfinite(t->dPostS))
            throw RecordError("pre- and post-trigger times are seconds of 0 or more");
    }
    if (m_options.nRingRows < 2)
        m_options.nRingRows = 2;
    m_nRowWords = kRowHead + m_options.columns.size();
    // Zeroed now, so that the ring is resident before the first exchange.
    m_ring.assign(m_options.nRingRows * m_nRowWords, 0);

    std::unique_ptr<RecordOutput> pOut =
        m_options.openOutput ? m_options.openOutput(m_options.path) : openRecordFile(m_options.path);
    if (!pOut)
        throw RecordError("cannot write " + m_options.path);
    m_pWriter = std::make_unique<Writer>(m_options, m_nRowWords, record::makeEncoder(m_options.path, std::move(pOut)));

    std::string &h = m_pWriter->chunk;
    h = "exchange,time_s,result,crc_errors,wkc_errors,note";
    for (const RecordColumn &c : m_options.columns) {
        h.push_back(',');
        record::appendCsvField(h, c.header());
    }
    h.append("\r\n");
    std::string strStart = "start " + WallClockNow();
    if (!m_options.strSource.empty())
        strStart += "; " + m_options.strSource;
    if (const auto &t = m_options.trigger)
        strStart += "; trigger " + m_options.columns[t->nColumn].header() + " " + ConditionWord(t->condition) +
                    (t->condition == TriggerCondition::above || t->condition == TriggerCondition::below
                         ? " " + Seconds(t->dThreshold)
                         : std::string()) +
                    ", pre " + Seconds(t->dPreS) + " s, post " + Seconds(t->dPostS) + " s" +
                    (t->bRearm ? ", re-armed" : "");
    m_pWriter->Note(strStart);
    // Written at once, on the caller's thread, so that an output that refuses the header is
    // reported by an exception.
    if (!m_pWriter->Flush()) {
        m_pWriter->pEnc->finish({});
        throw RecordError(m_pWriter->strError);
    }
    m_status.u64Bytes = m_pWriter->pEnc->bytes();
    m_status.bArmed = m_options.trigger.has_value();
    m_start = std::chrono::steady_clock::now();
    // Comes last: run() uses the ring, the writer and m_status straight away.
    m_thread = std::thread([this] { run(); });
}

// Joins the thread if stop() was not called before; a reason given earlier is kept.
Recorder::~Recorder()
{
    stop("closed");
}

// Takes no lock and does no file work: it fills a free slot or counts a drop. Calls must come one
// at a time, because nothing guards m_u64DropRun and the slot at the head between two callers.
void Recorder::record(const ExchangeRecord &x) noexcept
{
    // Counted before the flag is read; the other way round, stop() could find nothing in flight
    // while a call that had passed the flag was still about to write.
    m_nInFlight.fetch_add(1, std::memory_order_acq_rel);
    if (!m_bAccepting.load(std::memory_order_acquire)) {
        m_nInFlight.fetch_sub(1, std::memory_order_acq_rel);
        return;
    }
    const uint64_t u64Head = m_u64Head.load(std::memory_order_relaxed);
    // Head and tail just count up, and their difference is the number of rows waiting. With 4
    // slots, head 9 and tail 5 mean full, while head 8 and tail 5 leave slot 0 free.
    if (u64Head - m_u64Tail.load(std::memory_order_acquire) >= m_options.nRingRows) {
        // The run is carried by the next row that finds room, so the gap is noted at its place in
        // the file.
        if (m_u64DropRun++ == 0)
            m_u64DropFirst = x.u64Exchange;
        m_u64Dropped.fetch_add(1, std::memory_order_relaxed);
        m_nInFlight.fetch_sub(1, std::memory_order_acq_rel);
        return;
    }
    uint64_t *p = &m_ring[(u64Head % m_options.nRingRows) * m_nRowWords];
    p[0] = x.u64Exchange;
    p[1] = static_cast<uint64_t>(std::chrono::duration_cast<std::chrono::nanoseconds>(x.when - m_start).count());
    p[2] = static_cast<uint64_t>(static_cast<uint32_t>(x.nResult));
    p[3] = x.u8CrcErrors | static_cast<uint64_t>(x.u8WkcErrors) << 8;
    p[4] = m_u64DropRun;
    p[5] = m_u64DropFirst;
    m_u64DropRun = 0;
    for (std::size_t c = 0; c < m_options.columns.size(); ++c) {
        const RecordColumn &col = m_options.columns[c];
        p[kRowHead + c] = Bits(col.bOutput ? x.outputs : x.inputs, col.u32BitOffset, col.u16BitLength);
    }
    // Publishes the row: release here pairs with the acquire in run(), so the writer sees the slot
    // filled.
    m_u64Head.store(u64Head + 1, std::memory_order_release);
    m_nInFlight.fetch_sub(1, std::memory_order_acq_rel);
}

void Recorder::run()
{
#ifdef __linux__
    // Named, so that its CPU time can be told from the exchange's.
    pthread_setname_np(pthread_self(), "kyt-recorder");
#endif
    Writer &w = *m_pWriter;
    std::string strEnd;
    for (;;) {
        // Read before the head: stop() sets the flag after waiting for record() calls to leave, so
        // once it is seen the head read next is final.
        const bool bStopping = m_bStopping.load(std::memory_order_acquire);
        const uint64_t u64Head = m_u64Head.load(std::memory_order_acquire);
        uint64_t u64Tail = m_u64Tail.load(std::memory_order_relaxed);
        const bool bIdle = u64Tail == u64Head;
        while (u64Tail != u64Head) {
            if (!w.bFailed && w.phase != Writer::Phase::done)
                w.Take(&m_ring[(u64Tail % m_options.nRingRows) * m_nRowWords]);
            ++u64Tail;
            // Moved after Take is done with the slot, because from then on record() may fill it
            // again.
            m_u64Tail.store(u64Tail, std::memory_order_release);
            if (w.chunk.size() >= kChunkBytes)
                w.Flush();
        }
        // Age is measured from the last write, so after a quiet spell a single row goes out in the
        // pass that took it.
        if (w.chunk.size() > 0 && std::chrono::steady_clock::now() - w.lastWrite >= kChunkAge)
            w.Flush();
        {
            const std::lock_guard lock(m_mutex);
            m_status.u64RowsWritten = w.u64Rows;
            m_status.u64RowsDropped = m_u64Dropped.load(std::memory_order_relaxed);
            m_status.u64Bytes = w.pEnc->bytes();
            m_status.nTriggers = w.nTriggers;
            m_status.bArmed = w.phase == Writer::Phase::armed;
            if (w.bFailed)
                m_status.strError = w.strError;
        }
        if (w.bFailed) {
            strEnd = "end: " + w.strError + " (" + std::to_string(w.u64Lost) + " rows after the last one not written)";
            break;
        }
        if (w.phase == Writer::Phase::done) {
            strEnd = "end: trigger " + std::to_string(w.nTriggers) + " captured";
            break;
        }
        // Both are needed: rows may still be waiting when stopping is seen, and they are taken
        // first.
        if (bStopping && bIdle)
            break;
        if (bIdle)
            std::this_thread::sleep_for(kWriterIdle);
    }
    // The exchange thread has left record() for good once stopping is seen.
    m_bAccepting.store(false, std::memory_order_release);
    // When the recording ends by itself stop() may not have run, so late record() calls are waited
    // for here before m_u64DropRun is read.
    while (m_nInFlight.load(std::memory_order_acquire) != 0)
        std::this_thread::yield();
    if (strEnd.empty()) {
        const std::lock_guard lock(m_mutex);
        strEnd = "end: " + m_strStopReason;
    }
    // Drops at the very end have no later row to carry them.
    if (!w.bFailed && m_u64DropRun != 0 && w.phase != Writer::Phase::armed)
        w.Dropped(m_u64DropRun, m_u64DropFirst);
    // The rows go out before the end row, which finish() gets alone. After an earlier failure the
    // chunk is empty and Flush does nothing.
    w.Flush();
    w.Note(strEnd);
    const bool bEnded = w.pEnc->finish(w.chunk);
    const std::lock_guard lock(m_mutex);
    // Rows written count those the file holds: a failed chunk was cut off.
    m_status.u64RowsWritten = w.u64Rows;
    m_status.u64RowsDropped = m_u64Dropped.load();
    m_status.u64Bytes = w.pEnc->bytes();
    m_status.nTriggers = w.nTriggers;
    m_status.bArmed = false;
    m_status.bEnded = true;
    m_status.strEnd = strEnd.substr(5);
    if (!bEnded && m_status.strError.empty())
        m_status.strError = "cannot write " + m_options.path + ": " + w.pEnc->error();
    m_bEnded.store(true);
}

// May be called more than once and from several threads: the first non-empty reason counts, and
// m_stopMutex lets one caller join while others wait. It must not be called from the writer
// thread, which would then join itself.
RecordStatus Recorder::stop(std::string_view reason)
{
    {
        const std::lock_guard lock(m_mutex);
        if (m_strStopReason.empty())
            m_strStopReason = reason;
    }
    m_bAccepting.store(false, std::memory_order_release);
    while (m_nInFlight.load(std::memory_order_acquire) != 0)
        std::this_thread::yield();
    m_bStopping.store(true, std::memory_order_release);
    {
        // m_mutex is not held here, as run() needs it to finish.
        const std::lock_guard stopLock(m_stopMutex);
        if (m_thread.joinable())
            m_thread.join();
    }
    return status();
}

RecordStatus Recorder::status() const
{
    const std::lock_guard lock(m_mutex);
    RecordStatus s = m_status;
    // Read fresh from the counter; the other figures date from the writer's last pass.
    s.u64RowsDropped = m_u64Dropped.load(std::memory_order_relaxed);
    return s;
}

} // namespace kyt::services
