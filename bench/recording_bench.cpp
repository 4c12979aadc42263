// The recorder and the plot window's reading of recordings:
//   record:  what one exchange costs the exchange thread (64 entries);
//   open:    time to the first picture of a one-hour recording at 1 kHz
//            (3.6 million rows of 16 entries): the file read and every
//            column decimated for a plot 1000 pixels wide.
// The recording is written once to the temporary folder
// (KYT_BENCH_RECORDING names another file to open).
#include "RecordingView.h"

#include "kyt/services/Recording.h"

#include <benchmark/benchmark.h>

#include <cstdlib>
#include <cstring>
#include <filesystem>

using namespace kyt::services;

namespace {

std::vector<RecordColumn> Columns(int n)
{
    std::vector<RecordColumn> cols;
    for (int i = 0; i < n; ++i) {
        RecordColumn c;
        c.nSlave = i / 4;
        c.u16Index = static_cast<uint16_t>(0x6000 + 0x10 * (i % 4));
        c.type = *coeTypeByName(i % 2 ? "INTEGER32" : "UNSIGNED16");
        c.u32BitOffset = static_cast<uint32_t>(32 * i);
        c.u16BitLength = i % 2 ? 32 : 16;
        cols.push_back(c);
    }
    return cols;
}

void BM_RecordOneExchange(benchmark::State &state)
{
    Recorder::Options o;
    o.path = "/dev/null";
    o.columns = Columns(64);
    o.nRingRows = 1 << 16;
    Recorder rec(o);
    std::vector<uint8_t> in(256, 0x5A), out(256, 0xA5);
    uint64_t n = 0;
    for (auto _ : state) {
        rec.record({n++, std::chrono::steady_clock::now(), 6, 0, 0, out, in});
        if (n % 50000 == 0) {
            // Timed only while the ring has room, as at 1 kHz: the writer catches up meanwhile.
            state.PauseTiming();
            while (rec.status().u64RowsWritten < n)
                std::this_thread::sleep_for(std::chrono::milliseconds(5));
            state.ResumeTiming();
        }
    }
    const RecordStatus s = rec.stop("done");
    state.counters["dropped"] = static_cast<double>(s.u64RowsDropped);
    state.counters["bytes_per_row"] = static_cast<double>(s.u64Bytes) / static_cast<double>(n);
}
BENCHMARK(BM_RecordOneExchange)->Iterations(500000);

std::string HourFile()
{
    if (const char *p = std::getenv("KYT_BENCH_RECORDING"))
        return p;
    const std::string path = (std::filesystem::temp_directory_path() / "kyt_bench_hour.csv.gz").string();
    if (std::filesystem::exists(path))
        return path;
    Recorder::Options o;
    o.path = path;
    o.columns = Columns(16);
    o.nRingRows = 1 << 20;
    Recorder rec(o);
    std::vector<uint8_t> in(64), out;
    const auto t0 = std::chrono::steady_clock::now();
    for (uint32_t i = 0; i < 3'600'000; ++i) {
        for (int c = 0; c < 16; ++c) {
            const uint32_t v = i * static_cast<uint32_t>(c + 1);
            std::memcpy(&in[static_cast<std::size_t>(4 * c)], &v, 4);
        }
        rec.record({i, t0 + std::chrono::microseconds(1000ull * i), 6, 0, 0, out, in});
        while (rec.status().u64RowsWritten + 500000 < i)
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    rec.stop("one hour");
    return path;
}

void BM_OpenOneHourToFirstPicture(benchmark::State &state)
{
    const std::string path = HourFile();
    for (auto _ : state) {
        RecordingView view;
        view.SetRecording(readRecording(path));
        for (std::size_t c = 0; c < view.Rec().columns.size(); ++c)
            benchmark::DoNotOptimize(view.Columns(c, 1000));
        state.counters["rows"] = static_cast<double>(view.Rec().rows());
    }
    state.counters["file_MB"] = static_cast<double>(std::filesystem::file_size(path)) / 1e6;
}
BENCHMARK(BM_OpenOneHourToFirstPicture)->Unit(benchmark::kMillisecond)->Iterations(1);

} // namespace

BENCHMARK_MAIN();
