// The ESI library over a vendor's full set: a folder of generated ESI files
// totalling more than 100 MB (devices with large dictionaries, as vendor
// files have), indexed cold (every file read), warm (a new process finding
// the cache file current) and one lookup by identity. The folder is made in
// a temporary directory when the benchmark starts and removed at its end.
#include "EsiLibrary.h"

#include <benchmark/benchmark.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>
#include <unistd.h>

namespace fs = std::filesystem;

namespace {

// 120 files of 12 devices make 1440 devices, and with 400 objects each, 576,000 objects. The
// checks on filesRead and filesCached compare with this count.
constexpr int kFiles = 120;
constexpr int kDevicesPerFile = 12;
constexpr int kObjectsPerDevice = 400;
constexpr uint32_t kVendor = 0xABC;

std::string hex(unsigned v, int digits)
{
    char text[16];
    std::snprintf(text, sizeof text, "#x%0*X", digits, v);
    return text;
}

// A negative sm leaves the Sm attribute out, so the PDO is offered but not assigned to a sync
// manager. The eight 16-bit entries use consecutive objects: 0x7010 gives 0x7010 to 0x7017, 128
// bits in all.
void pdo(std::string &out, const char *kind, unsigned index, int sm, bool fixed, unsigned object)
{
    out += std::string("<") + kind + (sm >= 0 ? " Sm=\"" + std::to_string(sm) + "\"" : std::string()) +
           (fixed ? " Fixed=\"1\"" : "") + "><Index>" + hex(index, 4) + "</Index><Name>PDO " + hex(index, 4) +
           "</Name>";
    for (unsigned k = 0; k < 8; ++k)
        out += "<Entry><Index>" + hex(object + k, 4) + "</Index><SubIndex>0</SubIndex><BitLen>16</BitLen>"
               "<Name>Value " + std::to_string(k) + "</Name><DataType>UINT</DataType></Entry>";
    out += std::string("</") + kind + ">\n";
}

std::string esiFile(int file)
{
    std::string out = "<?xml version=\"1.0\" encoding=\"ISO-8859-1\"?>\n<EtherCATInfo><Vendor><Id>" +
                      hex(kVendor, 8) + "</Id><Name>Bench</Name></Vendor><Descriptions><Devices>\n";
    for (int d = 0; d < kDevicesPerFile; ++d) {
        // Numbers the devices through all files without gaps or repeats: file 0 has 0 to 11, file
        // 119 has 1428 to 1439. BM_Lookup relies on every number below 1440 being present.
        const unsigned product = static_cast<unsigned>(file * kDevicesPerFile + d);
        out += "<Device Physics=\"YY\"><Type ProductCode=\"" + hex(product, 8) +
               "\" RevisionNo=\"#x00010000\">DEV-" + std::to_string(product) + "</Type><Name LcId=\"1033\">Device " +
               std::to_string(product) + "</Name>\n<Mailbox><CoE SdoInfo=\"1\" PdoAssign=\"1\"/></Mailbox>"
               "<Sm StartAddress=\"#x1000\" ControlByte=\"#x26\" Enable=\"1\">MBoxOut</Sm>"
               "<Sm StartAddress=\"#x1080\" ControlByte=\"#x22\" Enable=\"1\">MBoxIn</Sm>"
               "<Sm StartAddress=\"#x1100\" ControlByte=\"#x64\" Enable=\"1\">Outputs</Sm>"
               "<Sm StartAddress=\"#x1400\" ControlByte=\"#x20\" Enable=\"1\">Inputs</Sm>\n";
        // Each direction gets one assigned PDO that can be changed and one fixed PDO without a
        // sync manager. Their object ranges, such as 0x7000 to 0x7007 and 0x7010 to 0x7017, do not
        // overlap.
        pdo(out, "RxPdo", 0x1600, 2, false, 0x7000);
        pdo(out, "RxPdo", 0x1601, -1, true, 0x7010);
        pdo(out, "TxPdo", 0x1A00, 3, false, 0x6000);
        pdo(out, "TxPdo", 0x1A01, -1, true, 0x6010);
        out += "<Profile><Dictionary><Objects>\n";
        for (unsigned k = 0; k < kObjectsPerDevice; ++k)
            out += "<Object><Index>" + hex(0x2000 + k, 4) + "</Index><Name>Parameter " + std::to_string(k) +
                   "</Name><Type>UDINT</Type><BitSize>32</BitSize><Info><DefaultData>00000000</DefaultData>"
                   "<MinValue>0</MinValue><MaxValue>1000000</MaxValue></Info><Flags><Access>rw</Access>"
                   "<Category>o</Category></Flags></Object>\n";
        out += "</Objects></Dictionary></Profile></Device>\n";
    }
    out += "</Devices></Descriptions></EtherCATInfo>\n";
    return out;
}

struct Folder {
    // The process id keeps two runs at the same time from writing into, or removing, each other's
    // folder.
    fs::path root = fs::temp_directory_path() / ("kyt_esi_bench_" + std::to_string(::getpid()));
    uint64_t bytes = 0;

    Folder()
    {
        // The ESI files get a subfolder of their own, so that index.bin, one level up, does not
        // lie among the files to be indexed.
        fs::create_directories(root / "esi");
        for (int f = 0; f < kFiles; ++f) {
            const std::string text = esiFile(f);
            std::ofstream(root / "esi" / ("vendor_" + std::to_string(f) + ".xml"), std::ios::binary) << text;
            // Adds up the size of the generated text, from which BM_IndexCold gets its throughput.
            bytes += text.size();
        }
    }
    ~Folder() { fs::remove_all(root); }
    // Each call makes a new Library over the same folder and the same index path, so what one
    // refresh leaves in index.bin is there for the next object.
    kyt::esi::Library library() const
    {
        return kyt::esi::Library({(root / "esi").string()}, (root / "index.bin").string());
    }
};

const Folder &folder()
{
    // Built by the first benchmark that asks for it and shared by the rest. Its destructor, which
    // deletes the folder, runs at program exit.
    static const Folder f;
    return f;
}

void BM_IndexCold(benchmark::State &state)
{
    const Folder &f = folder();
    for (auto _ : state) {
        // Without this the second iteration would find the index left by the first and no longer
        // be cold. If there is no index yet, remove just returns false.
        fs::remove(f.root / "index.bin");
        kyt::esi::Library lib = f.library();
        const kyt::esi::RefreshStats stats = lib.refresh();
        if (stats.filesRead != kFiles)
            state.SkipWithError("files were not all read");
        benchmark::DoNotOptimize(lib.deviceCount());
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * static_cast<int64_t>(f.bytes));
    state.counters["MB"] = static_cast<double>(f.bytes) / 1e6;
}
// Three iterations are fixed because each one reads more than 100 MB.
BENCHMARK(BM_IndexCold)->Unit(benchmark::kMillisecond)->Iterations(3);

void BM_IndexWarm(benchmark::State &state)
{
    const Folder &f = folder();
    // Brings index.bin up to date before timing starts, so this benchmark also works when a filter
    // leaves BM_IndexCold out.
    f.library().refresh();
    for (auto _ : state) {
        kyt::esi::Library lib = f.library();
        const kyt::esi::RefreshStats stats = lib.refresh();
        if (stats.filesCached != kFiles)
            state.SkipWithError("the cache was not used");
        benchmark::DoNotOptimize(lib.deviceCount());
    }
}
BENCHMARK(BM_IndexWarm)->Unit(benchmark::kMillisecond);

void BM_Lookup(benchmark::State &state)
{
    kyt::esi::Library lib = folder().library();
    // Done before the loop, so that only find() is timed.
    lib.refresh();
    uint32_t product = 0;
    for (auto _ : state) {
        const auto match = lib.find(kVendor, product, 0x00010000);
        if (!match)
            state.SkipWithError("device not found");
        benchmark::DoNotOptimize(match);
        // 97 shares no factor with 1440, so the steps reach each product once before any repeats:
        // 0, 97 and so on to 1358, then 1455 wraps to 15. Successive lookups thus land in
        // different files.
        product = (product + 97) % (kFiles * kDevicesPerFile);
    }
}
BENCHMARK(BM_Lookup)->Unit(benchmark::kMicrosecond);

} // namespace

BENCHMARK_MAIN();
