/*
 * Turns a text trace into a pcapng capture in memory, one packet for each line that both decodes
 * and has a valid time; the numbers of other non-empty lines are collected and reading goes on.
 */
#include "TracePcapng.h"

#include "TraceDecode.h"
#include "kyt/common/SpiCapture.hpp"

#include <string>

namespace kyt::cli {

PcapngConversion traceToPcapng(std::istream &in)
{
    PcapngConversion c;
    capture::PcapngWriter writer("kyt trace --pcapng");
    std::string line;
    // Empty lines are skipped but still counted, because the loop header advances nLine, so a
    // reported number is the line's place in the file.
    for (int nLine = 1; std::getline(in, line); ++nLine) {
        if (line.empty())
            continue;
        const std::optional<TraceFrame> f = decodeTraceLine(line);
        const std::optional<uint64_t> timeUs = f ? traceTimeUs(f->strTime) : std::nullopt;
        if (!timeUs) {
            c.badLines.push_back(nLine);
            continue;
        }
        // A text line does not tell a write-only transfer from an exchange
        // that read nothing back.
        writer.add({f->strBridge == "USB" ? capture::Bridge::usb : capture::Bridge::pcie,
                    f->bRx ? capture::Transfer::exchange : capture::Transfer::unknown, *timeUs, f->u32Length,
                    f->nResult, f->tx, f->rx},
                   c.bytes);
        ++c.nPackets;
    }
    return c;
}

} // namespace kyt::cli
