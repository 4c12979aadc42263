/*
 * Turns lines newly found in a control file into changes of the simulated network. pollControl()
 * takes them from ControlLines::fresh(), has parseFaultCommand() read each one and passes the
 * result to applyFault(), which acts on the topology, the distributed clocks or the count of lost
 * cycles. After a topology command followTopology() brings the slaves in line with what the cables
 * and power now reach. A reason string links the steps: empty means carry on, anything else goes
 * to standard error with its line number. Nothing here locks; serveOn() calls pollControl() with
 * the state's mutex held.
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
// The usage texts in parseFaultCommand() repeat these three limits in words, so both have to
// change together.
constexpr unsigned kMaxCount = 1000000;
constexpr int64_t kMaxDriftPpm = 100000;
constexpr int64_t kMaxJumpNs = 10000000000; // 10 s

bool number(const std::string &text, unsigned long limit, unsigned long &out)
{
    // Nine digits stay below 2^32, so strtoul() cannot overflow even with a 32-bit unsigned long.
    // Signs and "0x" are refused here.
    if (text.empty() || text.size() > 9 || text.find_first_not_of("0123456789") != std::string::npos)
        return false;
    out = std::strtoul(text.c_str(), nullptr, 10);
    // out is written even when the limit fails: "70000" against 0xFFFF leaves 70000 there and
    // returns false.
    return out <= limit;
}

// One letter in either case becomes 0 to 3, so "C" and "c" both give 2.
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

bool signedNumber(const std::string &text, int64_t limit, int64_t &out)
{
    // True for '+' as well: it tells that a sign must be stripped. Whether to negate is decided by
    // text[0] below.
    const bool negative = !text.empty() && (text[0] == '-' || text[0] == '+');
    const std::string digits = negative ? text.substr(1) : text;
    // Twelve digits leave room for the 11 of kMaxJumpNs and cannot overflow int64_t. A lone sign
    // leaves no digits and fails, so text[0] exists further down.
    if (digits.empty() || digits.size() > 12 || digits.find_first_not_of("0123456789") != std::string::npos)
        return false;
    out = std::strtoll(digits.c_str(), nullptr, 10);
    if (text[0] == '-')
        out = -out;
    return out >= -limit && out <= limit;
}

} // namespace

// Splits the line into words and checks them by the first one. Callers must look at why, not at
// the kind: Kind::none with an empty why is a valid line that asks for nothing.
FaultCommand parseFaultCommand(std::string_view line, std::string &why)
{
    why.clear();
    // Without a '#' find() gives npos and substr() keeps the whole line. Reading by words also
    // swallows a '\r' before the line end.
    std::istringstream in{std::string(line.substr(0, line.find('#')))};
    std::vector<std::string> f;
    for (std::string w; in >> w;)
        f.push_back(w);
    FaultCommand c;
    // These two words count only when alone; "ok 3" falls through to the last branch and is
    // refused.
    if (f.empty() || ((f[0] == "silent" || f[0] == "ok") && f.size() == 1))
        return c;
    unsigned long slave = 0;
    // Returns a fresh command, because c may already hold a port or amount from the words read
    // before the bad one.
    const auto bad = [&](const char *usage) {
        why = std::string("expected ") + usage;
        return FaultCommand{};
    };
    if (f[0] == "crc") {
        unsigned long count = 0;
        // The word count is tested first, which makes the accesses to f[1] to f[3] valid.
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
    } else if (f[0] == "drift") {
        if (f.size() != 3 || !number(f[1], 0xFFFF, slave) || !signedNumber(f[2], kMaxDriftPpm, c.amount))
            return bad("drift SLAVE PPM (PPM -100000 to 100000)");
        c.kind = FaultCommand::Kind::drift;
    } else if (f[0] == "sync0") {
        if (f.size() != 3 || !number(f[1], 0xFFFF, slave) || (f[2] != "off" && f[2] != "on"))
            return bad("sync0 SLAVE off|on");
        c.kind = FaultCommand::Kind::sync0;
        c.on = f[2] == "on";
    } else if (f[0] == "dcjump") {
        if (f.size() != 3 || !number(f[1], 0xFFFF, slave) || !signedNumber(f[2], kMaxJumpNs, c.amount))
            return bad("dcjump SLAVE NS (NS -10000000000 to 10000000000)");
        c.kind = FaultCommand::Kind::dcJump;
    } else {
        return bad("crc, link, power, drift, sync0, dcjump, silent or ok");
    }
    // Cannot truncate, since each branch that gets here has held slave to 0xFFFF. Whether such a
    // slave exists is left to applyFault().
    c.slave = static_cast<uint16_t>(slave);
    return c;
}

// Reads the file from its start and compares it with seen_; the first differing line begins the
// new part. With "a", "b" seen, a file of "a", "b", "c" gives (3, "c"), while a changed "a" makes
// all three lines new.
std::vector<std::pair<unsigned, std::string>> ControlLines::fresh()
{
    std::vector<std::pair<unsigned, std::string>> out;
    if (path_.empty())
        return out;
    const Clock::time_point now = Clock::now();
    // read_ lets the first call through whatever the clock says. Lines that arrive within the
    // interval are not lost, as seen_ stays unchanged until the next read.
    if (read_ && now - readAt_ < kReadInterval)
        return out;
    read_ = true;
    readAt_ = now;
    std::ifstream in(path_, std::ios::binary);
    std::string text(kMaxFileBytes, '\0');
    in.read(text.data(), static_cast<std::streamsize>(text.size()));
    // A file that cannot be opened gives 0 bytes and so empties seen_; once it can be read again,
    // its lines all count as new.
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
        // dropOut() is kept to slaves still present, so a later pass does not repeat it. The
        // restart is asked for before comeBack(), otherwise a slave with new power would return in
        // its old state.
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
    // Guards the indexing of n.slaves below. Kind::none is let through because its default slave 0
    // need not exist in an empty network.
    if (command.kind != FaultCommand::Kind::none && command.slave >= n.slaves.size()) {
        why = "no slave " + std::to_string(command.slave) + " (the network has " + std::to_string(n.slaves.size()) +
              ")";
        return false;
    }
    bool done = true;
    switch (command.kind) {
    case FaultCommand::Kind::none:
        break;
    case FaultCommand::Kind::crc:
        // Counts add up with those still pending, and State::cycle() takes one off for each cycle
        // it loses.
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
    case FaultCommand::Kind::drift:
        // The clock faults return directly: they do not change which slaves are reached, so
        // followTopology() has nothing to do.
        return DistributedClocks::drift(n.slaves[command.slave], static_cast<double>(command.amount), why);
    case FaultCommand::Kind::sync0:
        // stopSync0() takes "stop" where the command holds "on", hence the negation.
        return DistributedClocks::stopSync0(n.slaves[command.slave], !command.on, why);
    case FaultCommand::Kind::dcJump:
        return n.dc.jump(n.slaves, command.slave, command.amount, why);
    }
    if (done)
        followTopology(n);
    return done;
}

// Applies the lines in file order. A line that fails is reported and not tried again, since
// fresh() has already stored it in seen_.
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
