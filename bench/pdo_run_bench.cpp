// The input tree's refresh of 1024 values, and the cyclic worker's real
// period on the virtual chip while the window refreshes its tree.
//
//   KYT_SIMULATOR=1 ./bench_pdo_run
#include "EcatNetInfo.h"
#include "LiveScan.h"
#include "MyNewTreeCtrl.h"
#include "PdoConfTbl.h"
#include "PdoImage.h"
#include "PdoRunCtrl.h"

#include "KytPlatform.h"
#include "KytUsrDriver.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QHBoxLayout>
#include <QThread>

#include <benchmark/benchmark.h>

#include <cmath>
#include <memory>
#include <random>
#include <utility>
#include <vector>

namespace {

// 32 slaves of 32 signed 16-bit inputs: 1024 value items.
std::unique_ptr<CEcatNetInfo> Network1024()
{
    // Each Add call appends an element and the Cur accessor then returns it, so the fields set
    // after an Add belong to the newest slave, PDO or entry. The 1024 entries of 16 bits make 2048
    // bytes of input data.
    auto net = std::make_unique<CEcatNetInfo>();
    for (int s = 0; s < 32; ++s) {
        net->AddSlv();
        CEniSlave &slv = *net->CurSlv();
        slv.m_u16AutoIncAddr = AutoIncAddrOf(s);
        slv.m_ProcessData.AddSmPdo(3, 0x1A00);
        slv.m_ProcessData.AddPdo(1);
        CEniPdo &pdo = *slv.m_ProcessData.CurPdo(1);
        pdo.m_u16Index = 0x1A00;
        for (int e = 0; e < 32; ++e) {
            pdo.AddEntry();
            pdo.CurEntry()->m_u16Index = 0x6000;
            // Sub-indexes run from 1 to 32, since sub-index 0 of a CANopen record or array holds
            // its highest sub-index, not a value.
            pdo.CurEntry()->m_u8SubIndex = static_cast<uint8_t>(e + 1);
            pdo.CurEntry()->m_u32Signed = 1;
            pdo.CurEntry()->SetBitLen(16);
        }
    }
    return net;
}

// Every value changes in every pass: the worst case of the refresh.
void BM_TestPdoTree1024(benchmark::State &state)
{
    // The window owns the trees and the layout through Qt parenting. The controller is declared
    // after it and so is destroyed first, while the trees it was given still exist.
    QWidget window;
    auto *pRx = new MyNewTreeCtrl(&window);
    auto *pTx = new MyNewTreeCtrl(&window);
    auto *pLayout = new QHBoxLayout(&window);
    pLayout->addWidget(pRx);
    pLayout->addWidget(pTx);
    CPdoRunCtrl ctrl(pRx, pTx, &window);
    auto net = Network1024();
    ctrl.UpdatePdoTree(*net);
    window.resize(900, 700);
    window.show();
    const bool bPaint = state.range(0) != 0;
    // The fixed seed gives every run the same sequence of images, which keeps results comparable.
    std::mt19937 rng(1);
    std::array<uint8_t, kPdoImageSize> au8{};
    for (auto _ : state) {
        // Filling and storing the image is kept out of the measurement; only the tree refresh and,
        // with Arg(1), the event processing are timed.
        state.PauseTiming();
        for (uint8_t &b : au8)
            b = static_cast<uint8_t>(rng());
        g_u8TxPDO.Store(au8);
        state.ResumeTiming();
        ctrl.TestPdoTree();
        if (bPaint)
            QCoreApplication::processEvents(); // the repaint of what is on screen
    }
    state.counters["value_items"] = ctrl.ValueItemCnt();
}
// Arg(0) times the refresh alone, Arg(1) the refresh plus pending events; the difference is the
// cost of repainting.
BENCHMARK(BM_TestPdoTree1024)->Arg(0)->Arg(1)->ArgNames({"with_repaint"})->Unit(benchmark::kMillisecond);

// The usual shape of a machine's line, 64 slaves: a coupler without
// process data, five CiA 402 drives, then 58 digital terminals with eight
// named 1-bit channels each, inputs and outputs taking turns.
std::unique_ptr<CEcatNetInfo> Line64()
{
    auto net = std::make_unique<CEcatNetInfo>();
    // Adds one PDO with its entries to a slave. nDir 0 selects sync manager 2 for outputs, nDir 1
    // selects sync manager 3 for inputs.
    const auto addPdo = [](CEniSlave &slv, int nDir, uint16_t u16Pdo,
                           const std::vector<std::pair<uint32_t, uint8_t>> &entries) {
        slv.m_ProcessData.AddSmPdo(2 + nDir, u16Pdo);
        slv.m_ProcessData.AddPdo(nDir);
        CEniPdo &pdo = *slv.m_ProcessData.CurPdo(nDir);
        pdo.m_u16Index = u16Pdo;
        // u32Obj packs the index above an 8-bit sub-index: 0x604100 splits into index 0x6041 and
        // sub-index 0, and 0x700003 into index 0x7000 and sub-index 3, named "Channel 3".
        for (const auto &[u32Obj, u8Bits] : entries) {
            pdo.AddEntry();
            pdo.CurEntry()->m_u16Index = static_cast<uint16_t>(u32Obj >> 8);
            pdo.CurEntry()->m_u8SubIndex = static_cast<uint8_t>(u32Obj);
            pdo.CurEntry()->m_strName = QStringLiteral("Channel %1").arg(u32Obj & 0xFF);
            pdo.CurEntry()->SetBitLen(u8Bits);
        }
    };
    for (int s = 0; s < 64; ++s) {
        net->AddSlv();
        CEniSlave &slv = *net->CurSlv();
        slv.m_u16AutoIncAddr = AutoIncAddrOf(s);
        // The coupler stays in the list without any PDO, so the slaves behind it keep their
        // positions and addresses.
        if (s == 0)
            continue;
        if (s <= 5) {
            // Each direction of a drive carries 16 + 32 + 32 + 16 + 8 = 104 bits, which is 13
            // bytes.
            addPdo(slv, 0, 0x1600, {{0x604000, 16}, {0x607A00, 32}, {0x60FF00, 32}, {0x607100, 16}, {0x606000, 8}});
            addPdo(slv, 1, 0x1A00, {{0x604100, 16}, {0x606400, 32}, {0x606C00, 32}, {0x607700, 16}, {0x606100, 8}});
            continue;
        }
        std::vector<std::pair<uint32_t, uint8_t>> channels;
        // Slaves 6 to 63 are the terminals. Odd positions become outputs at 0x7000 and even ones
        // inputs at 0x6000, 29 of each; slave 7, for example, gets 0x7000:01 to 0x7000:08 in PDO
        // 0x1600. The parity tests in the addPdo call below must agree with this one.
        const uint32_t u32Base = s % 2 ? 0x700000 : 0x600000;
        for (uint32_t c = 1; c <= 8; ++c)
            channels.emplace_back(u32Base + c, 1);
        addPdo(slv, s % 2 ? 0 : 1, s % 2 ? 0x1600 : 0x1A00, channels);
    }
    return net;
}

// Every value of the 64-slave line refreshed while running; every value
// changes in every pass.
void BM_TestPdoTreeLine64(benchmark::State &state)
{
    QWidget window;
    auto *pRx = new MyNewTreeCtrl(&window);
    auto *pTx = new MyNewTreeCtrl(&window);
    auto *pLayout = new QHBoxLayout(&window);
    pLayout->addWidget(pRx);
    pLayout->addWidget(pTx);
    CPdoRunCtrl ctrl(pRx, pTx, &window);
    auto net = Line64();
    ctrl.UpdatePdoTree(*net);
    window.resize(900, 700);
    window.show();
    const bool bPaint = state.range(0) != 0;
    std::mt19937 rng(1);
    std::array<uint8_t, kPdoImageSize> au8{};
    for (auto _ : state) {
        state.PauseTiming();
        for (uint8_t &b : au8)
            b = static_cast<uint8_t>(rng());
        g_u8TxPDO.Store(au8);
        state.ResumeTiming();
        ctrl.TestPdoTree();
        if (bPaint)
            QCoreApplication::processEvents();
    }
    state.counters["value_items"] = ctrl.ValueItemCnt();
}
BENCHMARK(BM_TestPdoTreeLine64)->Arg(0)->Arg(1)->ArgNames({"with_repaint"})->Unit(benchmark::kMillisecond);

// Ten seconds of the worker on the built-in virtual network in OP, with the
// input tree refreshed on the window thread as in the workbench.
void BM_WorkerPeriod(benchmark::State &state)
{
    // Tested before the first driver call, so without the variable no device is opened and the
    // benchmark is reported as skipped.
    if (qEnvironmentVariableIsEmpty("KYT_SIMULATOR")) {
        state.SkipWithError("set KYT_SIMULATOR=1");
        return;
    }
    ZQ_SetDevType(ZQ_DEV_PCIE);
    uint16_t u16DataSize = SPI_DATA_SIZE_DEF;
    // The short-circuit keeps the order: each step runs only if the one before succeeded. Failure
    // is a negative value for UserSys_Init, 0 for KYT_InitLibrary, and 0 or less for KYT_EcatInit.
    if (UserSys_Init(24000000) < 0 || KYT_InitLibrary(&u16DataSize, 0) == 0 || KYT_EcatInit(0x0300, 2000000, 1) <= 0) {
        state.SkipWithError("virtual chip not reached");
        return;
    }
    const auto u8Cnt = static_cast<uint8_t>(KYT_EcatSlvCntGet());
    g_u16RxPDOSize = KYT_FifoRxPdoSizeGet();
    g_u16TxPDOSize = KYT_FifoTxPdoSizeGet();
    LiveScanContext ctx{[](const QString &) {}};
    std::unique_ptr<CEcatNetInfo> net;
    // GetSlvInfo has to come first, because it receives the empty pointer and the calls after it
    // dereference the network. Objects 0x1C12 and 0x1C13 hold the PDO assignment of sync managers
    // 2 and 3, outputs and then inputs.
    GetSlvInfo(net, u8Cnt, ctx);
    GetPdoInfo(*net, u8Cnt, 0x1C12, ctx);
    GetPdoInfo(*net, u8Cnt, 0x1C13, ctx);
    KYT_SetTxFIFOCnt(16);
    KYT_SetRxFIFOCnt(16);
    KYT_InitFIFO();
    // EtherCAT states have to be climbed in order: 2 is Pre-Operational, 4 Safe-Operational and 8
    // Operational.
    for (uint8_t u8 : {uint8_t{2}, uint8_t{4}, uint8_t{8}})
        KYT_StateCheck(0xFF, u8, 1000);

    QWidget window;
    auto *pRx = new MyNewTreeCtrl(&window);
    auto *pTx = new MyNewTreeCtrl(&window);
    auto *pLayout = new QHBoxLayout(&window);
    pLayout->addWidget(pRx);
    pLayout->addWidget(pTx);
    CPdoRunCtrl ctrl(pRx, pTx, &window);
    ctrl.UpdatePdoTree(*net);
    window.show();

    // Declared outside the loop because the counters below are filled from it after the loop has
    // ended.
    CycleStatsSnapshot s;
    for (auto _ : state) {
        ctrl.OnRun(0x08);
        QElapsedTimer timer;
        timer.start();
        // 10000 + 4 * 50 gives 10200 ms: four cycles of 50 ms for the warm-up, then the ten
        // seconds measured. Events are processed throughout so that work on the window thread goes
        // on, and the 1 ms sleep keeps this loop from taking a whole core.
        while (timer.elapsed() < 10000 + 4 * 50) { // warm-up and ten seconds
            QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
            QThread::msleep(1);
        }
        // The statistics are taken while the worker is still cycling, so stopping it cannot
        // influence them.
        s = ctrl.Worker().Stats();
        bool bStopped = false;
        // The callback writes to a local variable by reference, so this scope must not be left
        // before it has run. The loop keeps processing events while it waits, as a blocking wait
        // would hold up anything delivered through this thread.
        ctrl.StopThen([&bStopped] { bStopped = true; });
        while (!bStopped) {
            QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
            QThread::msleep(1);
        }
        // Reports the mean period as the iteration time, in seconds, in place of the ten seconds
        // the run really takes.
        state.SetIterationTime(s.dPeriodMeanMs / 1000.0);
    }
    state.counters["exchanges"] = static_cast<double>(s.u64Exchanges);
    state.counters["period_mean_ms"] = s.dPeriodMeanMs;
    state.counters["period_min_ms"] = s.dPeriodMinMs;
    state.counters["period_max_ms"] = s.dPeriodMaxMs;
    state.counters["jitter_ms"] = s.dJitterMs;
    // The exchange time is part of the target below, as the worker's period is taken as 50 ms plus
    // one exchange. With a 2 ms exchange the target is 52 ms, and a mean of 53 ms gives a
    // deviation of about 1.9 %.
    state.counters["exchange_ms"] = s.dLatencyMeanMs;
    // Goal: within 5 % of 50 ms plus the exchange.
    state.counters["deviation_pct"] = 100.0 * (s.dPeriodMeanMs - (50.0 + s.dLatencyMeanMs)) / (50.0 + s.dLatencyMeanMs);
    UserSys_Close();
    KYT_CloseLibrary();
}
// A single iteration is fixed because the manual time is only about 0.05 s; the library would
// otherwise repeat the ten-second run to fill its minimum time.
BENCHMARK(BM_WorkerPeriod)->Iterations(1)->UseManualTime()->Unit(benchmark::kMillisecond);

} // namespace

int main(int argc, char **argv)
{
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    // Initialize removes the flags it knows from argv, so whatever remains is a mistyped option
    // and ends the program before anything is measured.
    if (benchmark::ReportUnrecognizedArguments(argc, argv))
        return 1;
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
