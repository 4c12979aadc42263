// KytOxa's Open on the built-in virtual network, as a user presses it: wall
// time from the press to the window showing the network, split into the
// library sequence (worker thread: the calls and the waits they include) and
// the window's work (applying the outcome: trees, PDO table, controls); and
// the process's resident memory after Open. And the slave table's read
// after a sequence, which runs in the background. KYT_SIMULATOR=<file>
// measures another network.
#include "CKytOxaDlg.h"
#include "ScriptedPrompt.h"
#include "SlaveTable.h"

#include <benchmark/benchmark.h>

#include <QApplication>
#include <QElapsedTimer>
#include <QPushButton>
#include <QTest>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <unistd.h>

namespace {

double ResidentMiB()
{
    long nPages = 0;
    long nResident = 0;
    if (FILE *pFile = std::fopen("/proc/self/statm", "r")) {
        if (std::fscanf(pFile, "%ld %ld", &nPages, &nResident) != 2)
            nResident = 0;
        std::fclose(pFile);
    }
    return static_cast<double>(nResident) * static_cast<double>(sysconf(_SC_PAGESIZE)) / (1024.0 * 1024.0);
}

bool WaitIdle(const CKytOxaDlg &dlg)
{
    QElapsedTimer t;
    t.start();
    while (dlg.IsBusy() && t.elapsed() < 60000)
        QTest::qWait(1);
    return !dlg.IsBusy();
}

void BM_OpenBuiltInNetwork(benchmark::State &state)
{
    ScriptedPrompt prompt;
    CKytOxaApp app;
    CKytOxaDlg::Options options;
    options.pPrompt = &prompt;
    options.bSimulated = true;
    CKytOxaDlg dlg(app, options);
    dlg.show();
    QPushButton *pOpen = dlg.findChild<QPushButton *>(QStringLiteral("openButton"));
    double dLibraryMs = 0;
    double dWindowMs = 0;
    double dRss = 0;
    for (auto _ : state) {
        const auto start = std::chrono::steady_clock::now();
        pOpen->click();
        if (!WaitIdle(dlg) || !dlg.IsNetReady()) {
            state.SkipWithError("Open did not bring the network up");
            break;
        }
        const std::chrono::duration<double> wall = std::chrono::steady_clock::now() - start;
        state.SetIterationTime(wall.count());
        dLibraryMs += std::chrono::duration<double, std::milli>(dlg.LastTaskWorkTime()).count();
        dWindowMs += wall.count() * 1000.0 - std::chrono::duration<double, std::milli>(dlg.LastTaskWorkTime()).count();
        dRss = ResidentMiB();
        state.PauseTiming();
        pOpen->click(); // Close
        WaitIdle(dlg);
        state.ResumeTiming();
    }
    const auto n = static_cast<double>(state.iterations());
    state.counters["library_ms"] = dLibraryMs / n;
    state.counters["window_ms"] = dWindowMs / n;
    state.counters["apply_ms"] = std::chrono::duration<double, std::milli>(dlg.LastTaskApplyTime()).count();
    state.counters["rss_MiB"] = dRss;
}
BENCHMARK(BM_OpenBuiltInNetwork)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(5);

void BM_SlaveTableRead(benchmark::State &state)
{
    ScriptedPrompt prompt;
    CKytOxaApp app;
    CKytOxaDlg::Options options;
    options.pPrompt = &prompt;
    options.bSimulated = true;
    CKytOxaDlg dlg(app, options);
    dlg.findChild<QPushButton *>(QStringLiteral("openButton"))->click();
    if (!WaitIdle(dlg) || !dlg.IsNetReady()) {
        state.SkipWithError("Open did not bring the network up");
        return;
    }
    std::vector<SlaveStatus> slaves = dlg.SlaveTable().Slaves();
    for (auto _ : state) {
        ReadSlaveStatus(slaves);
        benchmark::DoNotOptimize(slaves.data());
    }
    state.counters["slaves"] = static_cast<double>(slaves.size());
    state.counters["per_slave_s"] = benchmark::Counter(static_cast<double>(slaves.size()),
                                                        benchmark::Counter::kIsIterationInvariantRate |
                                                            benchmark::Counter::kInvert);
    dlg.findChild<QPushButton *>(QStringLiteral("openButton"))->click();
    WaitIdle(dlg);
}
BENCHMARK(BM_SlaveTableRead)->UseRealTime()->Unit(benchmark::kMillisecond);

} // namespace

int main(int argc, char **argv)
{
    // The process's own virtual chip, no display: the built-in network
    // unless KYT_SIMULATOR names a network file (a 64-slave line, say).
    setenv("KYT_SIMULATOR", "1", 0);
    if (!qEnvironmentVariableIsSet("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication qapp(argc, argv);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
