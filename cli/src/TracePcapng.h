// A text frame trace (KYT_TRACE=<file>) converted into the pcapng capture
// the platform library writes for KYT_TRACE=<file>.pcapng.
#pragma once

#include <cstdint>
#include <istream>
#include <vector>

namespace kyt::cli {

struct PcapngConversion {
    std::vector<uint8_t> bytes; // the capture file
    int nPackets = 0;
    std::vector<int> badLines;  // 1-based numbers of lines that are no trace lines
};

PcapngConversion traceToPcapng(std::istream &in);

} // namespace kyt::cli
