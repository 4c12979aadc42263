/*
 * Parses lines of a bus trace into TraceFrame values and renders them as readable text.
 * decodeTraceLine splits a line, checks its fields strictly and extracts a header from those
 * transfers that carry the sync word; a line that does not fit yields nothing. traceText prints
 * one decoded frame, traceTimeUs turns its timestamp into a number, and RawRun sums up transfers
 * without a command header in a single line.
 */
#include "TraceDecode.h"

#include "CommandNames.h"
#include "Console.h"

#include <charconv>
#include <cstring>
#include <ctime>
#include <vector>

namespace kyt::cli {

namespace {

constexpr std::size_t kHead = 24;

// Frames start with the sync word; other transfers (the pack-size
// measurement's single bytes and its realignment) carry no header.
bool framed(const std::vector<uint8_t> &b)
{
    return b.size() >= kHead && b[0] == 0xA4 && b[1] == 0xA3 && b[2] == 0xA2 && b[3] == 0xA1;
}

std::optional<std::vector<uint8_t>> hexField(std::string_view hex)
{
    // Two digits make one byte, so an odd count is malformed; an empty field is valid and gives no
    // bytes.
    if (hex.size() % 2)
        return std::nullopt;
    std::vector<uint8_t> bytes(hex.size() / 2);
    for (std::size_t i = 0; i < bytes.size(); ++i) {
        const auto [end, ec] = std::from_chars(hex.data() + 2 * i, hex.data() + 2 * i + 2, bytes[i], 16);
        // Parsing may stop early without an error: in 1G it reads the 1 and halts. Comparing the
        // end pointer rejects such a pair.
        if (ec != std::errc() || end != hex.data() + 2 * i + 2)
            return std::nullopt;
    }
    return bytes;
}

template <typename T> bool numberField(std::string_view token, std::string_view key, T &value)
{
    if (!token.starts_with(key))
        return false;
    token.remove_prefix(key.size());
    const auto [end, ec] = std::from_chars(token.data(), token.data() + token.size(), value);
    // The number must fill the rest of the token, so len=12x fails, as does len= with nothing
    // after it.
    return ec == std::errc() && end == token.data() + token.size();
}

std::vector<std::string_view> split(std::string_view line)
{
    std::vector<std::string_view> tokens;
    while (!line.empty()) {
        const auto start = line.find_first_not_of(" \t\r");
        if (start == std::string_view::npos)
            break;
        line.remove_prefix(start);
        const auto end = line.find_first_of(" \t\r");
        // The tokens are views into the caller's line and are valid only as long as its text. For
        // the last token end is npos, and substr takes all that remains.
        tokens.push_back(line.substr(0, end));
        if (end == std::string_view::npos)
            break;
        line.remove_prefix(end);
    }
    return tokens;
}

FrameHead commandHead(const std::vector<uint8_t> &b)
{
    // The size is little-endian: bytes 10 01 give 0x0110, or 272. The last two fields stay 0,
    // since bytes 9 and 10 are taken as error and status in replies only. framed must have passed
    // first, as it guarantees the length these indexes need.
    return FrameHead{b[11], b[12], b[13], static_cast<uint16_t>(b[14] | b[15] << 8), 0, 0};
}

FrameHead replyHead(const std::vector<uint8_t> &b)
{
    return FrameHead{b[11], b[12], b[13], static_cast<uint16_t>(b[14] | b[15] << 8), b[9], b[10]};
}

} // namespace

std::optional<TraceFrame> decodeTraceLine(std::string_view line)
{
    const std::vector<std::string_view> t = split(line);
    // Date, time, bridge, length, result and tx make six tokens; rx is the optional seventh.
    if (t.size() < 6 || t.size() > 7)
        return std::nullopt;
    TraceFrame f;
    f.strTime = std::string(t[0]) + " " + std::string(t[1]);
    if (t[2] != "USB" && t[2] != "PCIe")
        return std::nullopt;
    f.strBridge = t[2];
    if (!numberField(t[3], "len=", f.u32Length) || !numberField(t[4], "result=", f.nResult) ||
        !t[5].starts_with("tx="))
        return std::nullopt;
    auto tx = hexField(t[5].substr(3));
    if (!tx)
        return std::nullopt;
    // The size and header are taken before the move below empties the buffer.
    f.nTxBytes = tx->size();
    if (framed(*tx))
        f.command = commandHead(*tx);
    f.tx = std::move(*tx);
    if (t.size() == 7) {
        if (!t[6].starts_with("rx="))
            return std::nullopt;
        auto rx = hexField(t[6].substr(3));
        if (!rx)
            return std::nullopt;
        // Records that the field was there, even if it holds no bytes; traceText uses this to tell
        // an empty reply from an absent one.
        f.bRx = true;
        f.nRxBytes = rx->size();
        if (framed(*rx))
            f.reply = replyHead(*rx);
        f.rx = std::move(*rx);
    }
    return f;
}

std::optional<uint64_t> traceTimeUs(const std::string &strTime)
{
    tm local{};
    const char *rest = strptime(strTime.c_str(), "%Y-%m-%d %H:%M:%S", &local);
    uint32_t micros = 0;
    // Exactly six characters must follow the point, since they are read as microseconds directly:
    // .250000 is 250000, while .25 would wrongly become 25 and is refused.
    if (!rest || *rest != '.' || std::strlen(rest + 1) != 6)
        return std::nullopt;
    const auto [end, ec] = std::from_chars(rest + 1, rest + 7, micros);
    if (ec != std::errc() || end != rest + 7)
        return std::nullopt;
    local.tm_isdst = -1; // the trace wrote local time, summer time or not
    const time_t seconds = mktime(&local);
    // mktime reports failure as -1, so this test also turns away times before 1970.
    if (seconds < 0)
        return std::nullopt;
    return static_cast<uint64_t>(seconds) * 1000000u + micros;
}

std::string commandName(uint8_t u8Cmd)
{
    for (const CommandName &c : kCommandNames)
        if (c.u8Cmd == u8Cmd)
            return c.name;
    // A command missing from the table keeps its code visible as hex.
    return format("0x%02X", u8Cmd);
}

std::string traceText(const TraceFrame &f)
{
    std::string text = format("%s %-4s len=%-4u result=%-2d ", f.strTime.c_str(), f.strBridge.c_str(), f.u32Length,
                              f.nResult);
    if (!f.command)
        return text + format("%zu byte(s) without a frame header", f.nTxBytes);
    const FrameHead &c = *f.command;
    text += format("idx=%3u %-16s param=0x%02X size=%-4u", c.u8Idx, commandName(c.u8Cmd).c_str(),
                   c.u8ParamOrReturn, c.u16Size);
    // Without an rx field, a negative result means the transfer was refused; otherwise the reply
    // was just not read.
    if (!f.bRx)
        return text + (f.nResult < 0 ? " refused" : " (no reply read)");
    if (!f.reply)
        return text + format(" -> %zu byte(s)", f.nRxBytes);
    const FrameHead &r = *f.reply;
    text += format(" -> idx=%3u %-16s return=0x%02X size=%-4u error=0x%02X status=0x%02X", r.u8Idx,
                   commandName(r.u8Cmd).c_str(), r.u8ParamOrReturn, r.u16Size, r.u8ErrorStatus, r.u8Status);
    // A reply whose index differs from the command's answers another frame: command 7 with reply 6
    // gets this mark.
    if (r.u8Idx != c.u8Idx)
        text += " (earlier frame)";
    return text;
}

bool RawRun::add(const TraceFrame &f)
{
    // Only the sent bytes decide. A transfer with a command header leaves the totals untouched,
    // and false tells the caller that it is not part of the run.
    if (f.command)
        return false;
    // The first transfer supplies the time and bridge shown for the whole run.
    if (nTransfers == 0) {
        strFirstTime = f.strTime;
        strBridge = f.strBridge;
    }
    ++nTransfers;
    nTxBytes += f.nTxBytes;
    nRxBytes += f.nRxBytes;
    return true;
}

std::string RawRun::text() const
{
    return format("%s %-4s raw transfers without a frame header: %d, %zu byte(s) out, %zu in", strFirstTime.c_str(),
                  strBridge.c_str(), nTransfers, nTxBytes, nRxBytes);
}

} // namespace kyt::cli
