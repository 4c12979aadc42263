// Lines of a KYT_TRACE file, decoded into the frames they carry:
//   <date> <time> <USB|PCIe> len=<n> result=<r> tx=<hex> [rx=<hex>]
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace kyt::cli {

struct FrameHead {
    uint8_t u8Idx = 0;
    uint8_t u8Cmd = 0;
    uint8_t u8ParamOrReturn = 0; // u8Param of a command, u8Return of a reply
    uint16_t u16Size = 0;
    uint8_t u8ErrorStatus = 0;   // replies only
    uint8_t u8Status = 0;        // replies only
};

struct TraceFrame {
    std::string strTime;   // "2026-12-16 11:00:00.123456"
    std::string strBridge; // "USB" or "PCIe"
    uint32_t u32Length = 0;
    int32_t nResult = 0;
    std::size_t nTxBytes = 0;
    std::size_t nRxBytes = 0;
    bool bRx = false;                // the line has rx= (a full transfer that succeeded)
    std::vector<uint8_t> tx, rx;     // the bytes themselves
    std::optional<FrameHead> command; // when tx holds a frame header
    std::optional<FrameHead> reply;   // when rx holds a frame header
};

// Nothing when the line is not a trace line.
std::optional<TraceFrame> decodeTraceLine(std::string_view line);

// Microseconds since 1970 (UTC) of a line's local time stamp
// ("2026-12-16 11:00:00.123456"); nothing when it is no such time.
std::optional<uint64_t> traceTimeUs(const std::string &strTime);

// "SDO_REQ" for 0x0A; "0x%02X" for codes the library never sends.
std::string commandName(uint8_t u8Cmd);

// One line of text for a frame.
std::string traceText(const TraceFrame &f);

// Transfers without a frame header in a row (the pack-size measurement),
// shown as one line.
struct RawRun {
    std::string strFirstTime, strBridge;
    int nTransfers = 0;
    std::size_t nTxBytes = 0, nRxBytes = 0;
    bool add(const TraceFrame &f); // false when f is a frame
    std::string text() const;
};

} // namespace kyt::cli
