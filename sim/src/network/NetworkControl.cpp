/*
 * Turns lines appended to a control file into simulated frame, cable and power faults. pollControl
 * takes the lines that ControlLines::fresh has not handed out yet, parses each with
 * parseFaultCommand and passes it to applyFault, which changes the topology and then brings the
 * slaves in line with it. An empty reason string means nothing went wrong; a non-empty one goes to
 * standard error with path and line number. serveOn calls pollControl under the state's mutex
 * ahead of each handler, so faults take effect before the handler looks at the network.
 */
#include "NetworkControl.hpp"

#include "NetworkState.hpp"

#include <cstdio>

#include <cstdlib>
#include <fstream>
#include <sstream>

namespace kyt::sim::network {

namespace {

// Control files are a few lines; a bigger one is read no further.
constexpr std::size_t kMaxFileBytes = 64 * 1024;
constexpr unsigned kMaxCount = 1000000;

bool number(const std::string &text, unsigned long limit, unsigned long &out)
{
    // Nine digits at most keep the value, up to 999999999, inside a 32-bit unsigned long, so
    // strtoul cannot overflow before the limit is compared. Signs and hex prefixes fail the digit
    // test.
    if (text.empty() || text.size() > 9 || text.find_first_not_of("0123456789") != std::string::npos)
        return false;
    out = std::strtoul(text.c_str(), nullptr, 10);
    return out <= limit;
}

bool port(const std::string &text, uint8_t &out)
{
    if (text.size() != 1)
        return false;
    const char c = text[0];
    if (c >= 'A' && c <= 'D')
        out = static_cast<uint8_t>(c - 'A');
    else if (c >= 'a' && c <= 'd')
        out = static_cast<uint8_t>(c - 'a');
    else
        return false;
    return true;
}

} // namespace

FaultCommand parseFaultCommand(std::string_view line, std::string &why)
{
    why.clear();
    // Without a '#', find returns npos and substr keeps the whole line. Splitting on whitespace
    // also drops the carriage return of a CRLF file.
    std::istringstream in{std::string(line.substr(0, line.find('#')))};
    std::vector<std::string> f;
    for (std::string w; in >> w;)
        f.push_back(w);
    FaultCommand c;
    if (f.empty() || ((f[0] == "silent" || f[0] == "ok") && f.size() == 1))
        return c;
    unsigned long slave = 0;
    // Hands back a fresh command, so a port already parsed into c does not leave with a rejected
    // line.
    const auto bad = [&](const char *usage) {
        why = std::string("expected ") + usage;
        return FaultCommand{};
    };
    if (f[0] == "crc") {
        unsigned long count = 0;
        if (f.size() != 4 || !number(f[1], 0xFFFF, slave) || !port(f[2], c.port) || !number(f[3], kMaxCount, count) ||
            count == 0)
            return bad("crc SLAVE PORT COUNT (PORT A-D, COUNT 1-1000000)");
        c.kind = FaultCommand::Kind::crc;
        c.count = static_cast<unsigned>(count);
    } else if (f[0] == "link") {
        if (f.size() != 4 || !number(f[1], 0xFFFF, slave) || !port(f[2], c.port) || (f[3] != "down" && f[3] != "up"))
            return bad("link SLAVE PORT down|up (PORT A-D)");
        c.kind = FaultCommand::Kind::link;
        c.on = f[3] == "up";
    } else if (f[0] == "power") {
        if (f.size() != 3 || !number(f[1], 0xFFFF, slave) || (f[2] != "off" && f[2] != "on"))
            return bad("power SLAVE off|on");
        c.kind = FaultCommand::Kind::power;
        c.on = f[2] == "on";
    } else {
        return bad("crc, link, power, silent or ok");
    }
    c.slave = static_cast<uint16_t>(slave);
    return c;
}

std::vector<std::pair<unsigned, std::string>> ControlLines::fresh()
{
    std::vector<std::pair<unsigned, std::string>> out;
    if (path_.empty())
        return out;
    const Clock::time_point now = Clock::now();
    if (read_ && now - readAt_ < kReadInterval)
        return out;
    read_ = true;
    readAt_ = now;
    std::ifstream in(path_, std::ios::binary);
    std::string text(kMaxFileBytes, '\0');
    in.read(text.data(), static_cast<std::streamsize>(text.size()));
    // A file that cannot be opened gives a count of 0 and so no lines, which also empties seen_;
    // once it can be read again, its lines all count as new.
    text.resize(static_cast<std::size_t>(in.gcount()));
    // Only whole lines: a writer may be half-way through the last one.
    std::vector<std::string> lines;
    for (std::size_t start = 0, end; (end = text.find('\n', start)) != std::string::npos; start = end + 1)
        lines.push_back(text.substr(start, end - start));
    std::size_t same = 0;
    while (same < lines.size() && same < seen_.size() && lines[same] == seen_[same])
        ++same;
    for (std::size_t i = same; i < lines.size(); ++i)
        out.emplace_back(static_cast<unsigned>(i + 1), lines[i]);
    seen_ = std::move(lines);
    return out;
}

namespace {

// Slaves answer while the topology reaches them; one whose power came back
// answers from INIT, one cut off by a cable keeps its state and flag.
void followTopology(NetState &n)
{
    for (std::size_t i = 0; i < n.slaves.size(); ++i) {
        Slave &s = n.slaves[i];
        const auto position = static_cast<uint16_t>(i);
        const bool reached = n.topology.reached(position);
        // The restart test stands before the comeBack test, so an absent slave whose power
        // returned goes through powerOn and does not resume its old state.
        if (!reached && s.present())
            s.dropOut(al::kSyncManagerWatchdog);
        else if (reached && n.topology.takeRestart(position))
            s.powerOn();
        else if (reached && !s.present())
            s.comeBack();
    }
}

} // namespace

bool applyFault(NetState &n, const FaultCommand &command, std::string &why)
{
    if (command.kind != FaultCommand::Kind::none && command.slave >= n.slaves.size()) {
        why = "no slave " + std::to_string(command.slave) + " (the network has " + std::to_string(n.slaves.size()) +
              ")";
        return false;
    }
    bool done = true;
    switch (command.kind) {
    case FaultCommand::Kind::none:
        break;
    // Counts of several commands add up in lineErrors, and State::cycle uses up one per started
    // cycle: a count of 3 costs three cycles.
    case FaultCommand::Kind::crc:
        done = n.topology.damagedFrames(command.slave, command.port, command.count, why);
        // The damaged frames' datagrams are lost for their cycles.
        if (done)
            n.lineErrors += command.count;
        break;
    case FaultCommand::Kind::link:
        done = n.topology.setCable(command.slave, command.port, command.on, why);
        break;
    case FaultCommand::Kind::power:
        done = n.topology.setPower(command.slave, command.on, why);
        break;
    }
    if (done)
        followTopology(n);
    return done;
}

void pollControl(NetState &n)
{
    for (const auto &[number, line] : n.control.fresh()) {
        std::string why;
        const FaultCommand command = parseFaultCommand(line, why);
        if (why.empty())
            applyFault(n, command, why);
        // Standard output belongs to the library's own messages.
        if (!why.empty())
            std::fprintf(stderr, "KYT_SIM_CONTROL: %s:%u: %s\n", n.control.path().c_str(), number, why.c_str());
    }
}

} // namespace kyt::sim::network
