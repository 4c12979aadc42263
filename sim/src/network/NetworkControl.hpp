// Network faults from the KYT_SIM_CONTROL file, one command a line:
//   crc SLAVE PORT COUNT      COUNT damaged frames arrive at that port
//   link SLAVE PORT down|up   the cable at that port pulled or plugged
//   power SLAVE off|on        the slave loses or gets back its power
//   drift SLAVE PPM           its DC oscillator runs off by PPM (signed)
//   sync0 SLAVE off|on        its SYNC0 stops or runs again
//   dcjump SLAVE NS           its DC local time jumps by NS (signed), once
// PORT is A-D. Each line takes effect once, when it first appears in the
// file (lines already there when the process starts count as new), so a
// command is repeated by appending it again. "silent" and "ok" belong to
// the bridges; blank lines and "#" comments are skipped. A line that is no
// command is named on standard error once.
#pragma once

#include <chrono>
#include <string>
#include <string_view>
#include <vector>

namespace kyt::sim::network {

class Topology;

// A parsed fault command.
struct FaultCommand {
    enum class Kind { none, crc, link, power, drift, sync0, dcJump } kind = Kind::none;
    uint16_t slave = 0;
    uint8_t port = 0;
    unsigned count = 0;
    bool on = false; // link up, power on, SYNC0 on
    int64_t amount = 0; // ppm of a drift, ns of a jump
};

// Parses one line; Kind::none with an empty reason for a line that asks
// nothing of the network, with a reason for one that cannot be read.
FaultCommand parseFaultCommand(std::string_view line, std::string &why);

// The lines of the control file that appeared since the last look, read
// at most every 100 ms.
class ControlLines {
public:
    static constexpr std::chrono::milliseconds kReadInterval{100};

    explicit ControlLines(std::string path = {}) : path_(std::move(path)) {}
    // The new complete lines with their line numbers; nothing before the
    // read interval has passed.
    std::vector<std::pair<unsigned, std::string>> fresh();
    const std::string &path() const { return path_; }

private:
    using Clock = std::chrono::steady_clock;
    std::string path_;
    bool read_ = false;
    Clock::time_point readAt_{};
    std::vector<std::string> seen_;
};

} // namespace kyt::sim::network
