// diag and topology: the slaves' link status and port error counters, the
// tree of which slave hangs on which port, and which cable to check.
#include "Commands.h"
#include "Console.h"

#include "DiagText.h"

#include <CLI/CLI.hpp>

#include <QJsonDocument>

#include <chrono>
#include <csignal>
#include <memory>
#include <thread>

namespace kyt::cli {

namespace {

// volatile sig_atomic_t is the type the language allows a signal handler to write while normal
// code reads it.
volatile std::sig_atomic_t g_bDiagStop = false;
// Does nothing but set the flag; printing or driver calls do not belong in a signal handler.
// runDiag polls the flag.
extern "C" void onDiagStop(int) { g_bDiagStop = true; }

// Shared by both commands: runDiag reads bClear and dWatchSeconds, runTopology only bDot.
struct DiagOpts {
    bool bClear = false;
    // Zero means one sweep without a watch. The option accepts 0.1 to 3600, so zero stands only
    // for an option that was not given.
    double dWatchSeconds = 0;
    bool bDot = false;
};

using services::DiagFinding;
using services::NetDiag;

// bRises is false for the first sweep, which has nothing to be compared with and prints the full
// counters, and true for the later ones. JSON output carries the same diagJson document in both
// cases, and the flag goes on to printJson.
void printSweep(const NetDiag &diag, bool bJson, bool bRises)
{
    if (bJson) {
        Console::printJson(QJsonDocument(diagJson(diag)), bRises);
        return;
    }
    if (bRises) {
        const auto rises = diag.rises();
        Console::print(rises.empty() ? "nothing rose since the last sweep\n" : "rose since the last sweep:\n");
        for (const std::string &line : rises)
            Console::print("  " + line + "\n");
    } else {
        Console::print(countersText(diag));
    }
    // The findings follow both text forms, so a watch repeats them after each sweep even when
    // nothing rose.
    if (diag.findings().empty()) {
        Console::print("no errors found\n");
        return;
    }
    Console::print("findings:\n");
    for (const DiagFinding &f : diag.findings())
        Console::print("  " + printable(f.strText) + "\n");
}

int runDiag(const Context &ctx, const DiagOpts &o)
{
    NetworkSession net(ctx);
    NetDiag diag;
    diag.setSlavesFromChip(net.session.slaveCount());
    // Clearing comes before the first sweep, so that sweep shows what was counted since. A slave
    // that does not answer gets a warning and the others are still cleared.
    if (o.bClear) {
        for (int i = 0; i < diag.slaveCount(); ++i)
            if (!diag.clearCounters(i))
                Console::warn(format("slave %d does not answer; its counters were not cleared", i));
    }
    diag.sweep();
    printSweep(diag, ctx.bJson, false);
    if (o.dWatchSeconds <= 0)
        return 0;
    // Reset before the handlers go in; the other way round, a Ctrl-C arriving in between would be
    // lost.
    g_bDiagStop = false;
    struct sigaction sa {}, oldInt{}, oldTerm{};
    sa.sa_handler = onDiagStop;
    sigemptyset(&sa.sa_mask);
    sigaction(SIGINT, &sa, &oldInt);
    sigaction(SIGTERM, &sa, &oldTerm);
    const auto period = std::chrono::duration<double>(o.dWatchSeconds);
    // The deadlines advance by whole periods from a fixed start. With a period of 2 s and a sweep
    // of 0.5 s the wait is about 1.5 s, so the sweep time does not add up.
    auto next = std::chrono::steady_clock::now() + period;
    while (!g_bDiagStop) {
        // Short naps so that Ctrl-C ends the watch at once.
        while (!g_bDiagStop && std::chrono::steady_clock::now() < next)
            std::this_thread::sleep_for(std::chrono::milliseconds(50));
        // Without this test, a stop during the wait would still cost one more sweep.
        if (g_bDiagStop)
            break;
        next += period;
        diag.sweep();
        if (!ctx.bJson)
            Console::print("\n");
        printSweep(diag, ctx.bJson, true);
    }
    // Puts back the handlers saved above, so that a later Ctrl-C acts as it did before the watch.
    sigaction(SIGINT, &oldInt, nullptr);
    sigaction(SIGTERM, &oldTerm, nullptr);
    return 0;
}

int runTopology(const Context &ctx, const DiagOpts &o)
{
    NetworkSession net(ctx);
    NetDiag diag;
    diag.setSlavesFromChip(net.session.slaveCount());
    diag.sweep();
    // --dot wins over JSON output when both are given.
    if (o.bDot)
        Console::print(dot(diag));
    else if (ctx.bJson)
        Console::printJson(QJsonDocument(diagJson(diag)));
    else
        Console::print(treeText(diag));
    return 0;
}

} // namespace

void addDiagCommands(CLI::App &app, Context &ctx, Runner &run)
{
    // Each subcommand has its own options object, kept alive by the lambdas that share it.
    auto d = std::make_shared<DiagOpts>();
    auto *diag = app.add_subcommand("diag", "Link status and port error counters of every slave, and which cable "
                                            "to check (datagram service)");
    diag->add_flag("--clear", d->bClear, "Clear every slave's error counters first");
    diag->add_option("--watch", d->dWatchSeconds, "Sweep again every SECONDS and show what rose (Ctrl-C ends)")
        ->check(CLI::Range(0.1, 3600.0));
    diag->callback([&ctx, &run, d] { run = [&ctx, d] { return runDiag(ctx, *d); }; });

    auto t = std::make_shared<DiagOpts>();
    auto *topo = app.add_subcommand("topology", "Which slave hangs on which port, from the slaves' link status");
    topo->add_flag("--dot", t->bDot, "Write Graphviz (for dot -Tsvg)");
    topo->callback([&ctx, &run, t] { run = [&ctx, t] { return runTopology(ctx, *t); }; });
}

} // namespace kyt::cli
