// dc: each slave's distributed clock, the chip's DC-stable flag and the
// findings of the application library's DC sweep.
#include "Commands.h"
#include "Console.h"
#include "Progress.h"

#include "KytUsrDriver.h"
#include "kyt/services/AlState.h"
#include "kyt/services/DcSweep.h"

#include <CLI/CLI.hpp>

#include <QJsonArray>
#include <QJsonDocument>

#include <chrono>
#include <csignal>
#include <memory>
#include <thread>

namespace kyt::cli {

namespace {

// Carries a stop request from the signal handler to ordinary code: the handler sets it, while the
// sweep's progress callback and the watch loop poll it. A volatile sig_atomic_t is a type that a
// handler may write portably, so the handler does nothing else.
volatile std::sig_atomic_t g_bDcStop = false;
extern "C" void onDcStop(int) { g_bDcStop = true; }

// A one-shot look waits this long for the clocks to settle after the start.
constexpr auto kSettleWait = std::chrono::seconds(3);

// Zero means a single look. The option's range check accepts 0.1 to 3600, so zero remains only
// when --watch was not given.
struct DcOpts {
    double dWatchSeconds = 0;
};

using services::DcFinding;
using services::DcReport;
using services::DcSlave;

// Unlike the text table, this gives a slave that does not answer or has no clock the full set of
// keys, so readers must look at "answered" and "dc" first. The start time goes out as a string
// because a JSON number held as a double is exact only up to 2^53.
QJsonObject dcJson(const DcReport &r)
{
    QJsonArray slaves;
    for (const DcSlave &s : r.slaves) {
        QJsonObject o{{"position", s.nPosition},
                      {"name", QString::fromStdString(s.strName)},
                      {"answered", s.bAnswered},
                      {"dc", s.bDc},
                      {"bits", s.nBits},
                      {"reference", s.bReference},
                      {"delay_ns", static_cast<qint64>(s.u32DelayNs)},
                      {"offset_ns", static_cast<qint64>(s.n64OffsetNs)},
                      {"difference_ns", static_cast<qint64>(s.n64DifferenceNs)},
                      {"difference_min_ns", static_cast<qint64>(s.n64MinDifferenceNs)},
                      {"difference_max_ns", static_cast<qint64>(s.n64MaxDifferenceNs)},
                      {"sync0", s.bSync0},
                      {"cycle_ns", static_cast<qint64>(s.u32CycleNs)},
                      {"start_time_ns", QString::number(s.u64StartTimeNs)},
                      {"state", QString::fromStdString(services::stateText(s.u8AlState))},
                      {"al_status", s.u16AlStatusCode}};
        slaves.append(o);
    }
    QJsonArray findings;
    // A negative slave number becomes JSON null, so it cannot be mistaken for a position.
    for (const DcFinding &f : r.findings)
        findings.append(QJsonObject{{"slave", f.nSlave < 0 ? QJsonValue() : QJsonValue(f.nSlave)},
                                    {"cause", QString::fromStdString(f.strCause)},
                                    {"text", QString::fromStdString(f.strText)}});
    return QJsonObject{{"slaves", slaves}, {"stable", r.bStable}, {"findings", findings}};
}

std::string dcText(const DcReport &r, bool bRange)
{
    std::string out = format("%-4s %-24s %-6s %-3s %9s %14s %13s", "pos", "name", "DC", "ref", "delay ns",
                             "offset ns", "difference");
    if (bRange)
        out += format(" %23s", "range ns");
    out += format(" %-5s %10s %s\n", "SYNC0", "cycle ns", "start time");
    for (const DcSlave &s : r.slaves) {
        // Cut to the column's 24 characters, since %-24s pads short names but would let a longer
        // one push the later columns out of line.
        const std::string name = printable(s.strName).substr(0, 24);
        if (!s.bAnswered) {
            out += format("%-4d %-24s does not answer\n", s.nPosition, name.c_str());
            continue;
        }
        if (!s.bDc) {
            out += format("%-4d %-24s %-6s\n", s.nPosition, name.c_str(), "none");
            continue;
        }
        out += format("%-4d %-24s %-6s %-3s %9u %14lld %13lld", s.nPosition, name.c_str(),
                      s.nBits == 64 ? "64 bit" : "32 bit", s.bReference ? "*" : "", s.u32DelayNs,
                      static_cast<long long>(s.n64OffsetNs), static_cast<long long>(s.n64DifferenceNs));
        if (bRange)
            out += format(" %11lld..%-11lld", static_cast<long long>(s.n64MinDifferenceNs),
                          static_cast<long long>(s.n64MaxDifferenceNs));
        out += format(" %-5s %10u %llu\n", s.bSync0 ? "on" : "off", s.u32CycleNs,
                      static_cast<unsigned long long>(s.u64StartTimeNs));
    }
    out += std::string("DC stable: ") + (r.bStable ? "yes" : "no") + "\nfindings:\n";
    for (const DcFinding &f : r.findings)
        out += "  " + printable(f.strText) + "\n";
    return out;
}

// A watch prints JSON lines, one document per sweep.
void printReport(const DcReport &r, bool bJson, bool bRange, bool bWatch)
{
    // bRange affects only the text table; the JSON carries the minimum and maximum difference
    // every time.
    if (bJson)
        Console::printJson(QJsonDocument(dcJson(r)), bWatch);
    else
        Console::print(dcText(r, bRange));
}

// The network was just started: the clocks need a moment to settle.
void waitForSettling()
{
    const auto end = std::chrono::steady_clock::now() + kSettleWait;
    Progress bar("waiting for DC to settle", 30);
    // 3 s in naps of 100 ms gives about 30 steps, the bar's total; std::min holds it there if the
    // loop runs longer. Running out of time is no error: the report then shows whatever the stable
    // flag says.
    for (int n = 0; std::chrono::steady_clock::now() < end; ++n) {
        if (KYT_CheckDCStable() == 1)
            break;
        bar.update(static_cast<uint64_t>(std::min(n, 30)));
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
    }
    bar.finish();
}

// Returns the sweep's own result. The callback returns false once a stop was requested, which lets
// Ctrl-C cut in between slaves and not only between sweeps.
bool sweepWithProgress(services::DcSweep &sweep)
{
    Progress bar("reading the slaves' clocks", static_cast<uint64_t>(sweep.slaveCount()));
    const bool done = sweep.sweep([&](int nDone, int) {
        bar.update(static_cast<uint64_t>(nDone));
        return !g_bDcStop;
    });
    bar.finish();
    return done;
}

int runDc(const Context &ctx, const DcOpts &o)
{
    NetworkSession net(ctx);
    services::DcSweep sweep;
    sweep.setSlavesFromChip(net.session.slaveCount());
    // A watch skips the settling wait, as its repeated sweeps show the clocks settling.
    if (!ctx.device.bDc)
        Console::warn("the network was started without distributed clocks (--no-dc)");
    else if (o.dWatchSeconds <= 0)
        waitForSettling();
    g_bDcStop = false;
    sweepWithProgress(sweep);
    printReport(sweep.report(), ctx.bJson, false, o.dWatchSeconds > 0);
    if (o.dWatchSeconds <= 0)
        return 0;
    // The previous handlers are saved here and put back after the loop, so the flag-setting
    // handler is active only during the watch.
    struct sigaction sa {}, oldInt{}, oldTerm{};
    sa.sa_handler = onDcStop;
    sigemptyset(&sa.sa_mask);
    sigaction(SIGINT, &sa, &oldInt);
    sigaction(SIGTERM, &sa, &oldTerm);
    const auto period = std::chrono::duration<double>(o.dWatchSeconds);
    // The period is in floating-point seconds, so next is too, and a value such as 0.1 keeps its
    // fraction.
    auto next = std::chrono::steady_clock::now() + period;
    while (!g_bDcStop) {
        // Short naps so that Ctrl-C ends the watch at once.
        while (!g_bDcStop && std::chrono::steady_clock::now() < next)
            std::this_thread::sleep_for(std::chrono::milliseconds(50));
        // An interrupted sweep ends the watch without printing its partial report.
        if (g_bDcStop || !sweepWithProgress(sweep))
            break;
        // Advances from the planned time, not from now, so sweep time does not add up as drift:
        // with a 1 s period and a 0.3 s sweep the nap is about 0.7 s. After a sweep longer than
        // the period, the next starts at once.
        next += period;
        if (!ctx.bJson)
            Console::print("\n");
        printReport(sweep.report(), ctx.bJson, true, true);
    }
    sigaction(SIGINT, &oldInt, nullptr);
    sigaction(SIGTERM, &oldTerm, nullptr);
    return 0;
}

} // namespace

void addDcCommand(CLI::App &app, Context &ctx, Runner &run)
{
    // Shared ownership, because the parser writes into the options and the stored command reads
    // them after this function has returned.
    auto o = std::make_shared<DcOpts>();
    auto *dc = app.add_subcommand("dc", "Each slave's distributed clock (width, reference clock, delay, offset, "
                                        "system time difference, SYNC0), the chip's DC-stable flag and which "
                                        "slave does not settle and why (datagram service)");
    dc->add_option("--watch", o->dWatchSeconds,
                   "Sweep again every SECONDS with each difference's range since the start (Ctrl-C ends)")
        ->check(CLI::Range(0.1, 3600.0));
    // Parsing only stores the command in run; the caller starts it later. ctx and run are captured
    // by reference and must outlive that call.
    dc->callback([&ctx, &run, o] { run = [&ctx, o] { return runDc(ctx, *o); }; });
}

} // namespace kyt::cli
