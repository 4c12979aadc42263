// A virtual slave from a large vendor ESI file (several megabytes, hundreds
// of devices with dictionaries), against a bare expat pass over the same
// file. The device asked for is the last one, so the reader has to get past
// every other device.
#include "kyt/sim/EsiNetwork.hpp"
#include "kyt/sim/Network.hpp"

#include <benchmark/benchmark.h>
#include <expat.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>

namespace {

// Device n has product code 0x5000 + n, so the codes run from 0x5000 to 0x518F.
// BM_SlaveFromLargeEsi works out the last one from this constant.
constexpr int kDevices = 400;
// Filler parameters per device, at 0x2000 to 0x203B. They give the file its bulk and stay well
// below the 0x6040 range that the PDOs use.
constexpr int kObjects = 60;

// The digits argument is a minimum width filled with zeros: 0x1600 with 4 gives #x1600, 0x5000
// with 8 gives #x00005000. The longest result, two characters, eight digits and the terminator,
// takes 11 of the 16 bytes.
std::string hex(unsigned v, int digits)
{
    char text[16];
    std::snprintf(text, sizeof text, "#x%0*X", digits, v);
    return text;
}

// A null mapping leaves the PdoMapping element out, for objects that no PDO carries. Otherwise the
// text is R for an object in the RxPdo and T for one in the TxPdo.
void object(std::string &out, unsigned index, const std::string &name, const char *type, int bits, const char *access,
            const char *mapping)
{
    out += "<Object><Index>" + hex(index, 4) + "</Index><Name>" + name + "</Name><Type>" + type + "</Type><BitSize>" +
           std::to_string(bits) + "</BitSize><Info><DefaultData>00000000</DefaultData></Info><Flags><Access>" +
           access + "</Access>" + (mapping ? std::string("<PdoMapping>") + mapping + "</PdoMapping>" : "") +
           "</Flags></Object>\n";
}

// Appends one complete Device element. Devices differ only in the number n, which goes into the
// product code, type and name; the revision is the same for all of them.
void device(std::string &out, int n)
{
    out += "<Device Physics=\"YY\"><Type ProductCode=\"" + hex(0x5000u + static_cast<unsigned>(n), 8) +
           "\" RevisionNo=\"#x00010000\">DRV-" + std::to_string(n) + "</Type>\n<Name>Servo drive " +
           std::to_string(n) + "</Name><GroupType>Drive</GroupType>\n<Profile><ProfileNo>402</ProfileNo><Dictionary>"
           "<DataTypes>\n<DataType><Name>DT1600</Name><BitSize>272</BitSize>"
           "<SubItem><SubIdx>0</SubIdx><Name>SubIndex 000</Name><Type>USINT</Type><BitSize>8</BitSize>"
           "<BitOffs>0</BitOffs><Flags><Access>rw</Access></Flags></SubItem>\n";
    // Subindex 0 takes bits 0 to 7 and the next 8 bits are left free, so the 32-bit items start at
    // bit 16. Item 1 is at 16 and item 8 at 240, ending at 272, the BitSize of the type. More
    // items would need that size raised, here and in the two objects that use the type.
    for (int s = 1; s <= 8; ++s)
        out += "<SubItem><SubIdx>" + std::to_string(s) + "</SubIdx><Name>SubIndex 00" + std::to_string(s) +
               "</Name><Type>UDINT</Type><BitSize>32</BitSize><BitOffs>" + std::to_string(16 + 32 * (s - 1)) +
               "</BitOffs><Flags><Access>rw</Access></Flags></SubItem>\n";
    out += "</DataType></DataTypes>\n<Objects>\n";
    object(out, 0x1000, "Device type", "UDINT", 32, "ro", nullptr);
    for (unsigned pdo : {0x1600u, 0x1A00u})
        out += "<Object><Index>" + hex(pdo, 4) + "</Index><Name>Mapping</Name><Type>DT1600</Type>"
               "<BitSize>272</BitSize><Flags><Access>rw</Access></Flags></Object>\n";
    for (int k = 0; k < kObjects; ++k)
        object(out, 0x2000u + static_cast<unsigned>(k), "Parameter " + std::to_string(k), "UDINT", 32, "rw", nullptr);
    // These four are the objects named by the PDO entries below, so index, type and bit length
    // must agree in both places. 0x6040 and 0x607A are outputs, 0x6041 and 0x6064 inputs.
    object(out, 0x6040, "Controlword", "UINT", 16, "rw", "R");
    object(out, 0x6041, "Statusword", "UINT", 16, "ro", "T");
    object(out, 0x6064, "Position actual value", "DINT", 32, "ro", "T");
    object(out, 0x607A, "Target position", "DINT", 32, "rw", "R");
    // The Sm numbers in the PDOs count these Sm elements from 0: Sm 2 is the Outputs one at 0x1100
    // and Sm 3 the Inputs one at 0x1400. Reordering the elements would move the PDOs to other sync
    // managers.
    out += "</Objects></Dictionary></Profile>\n"
           "<Fmmu>Outputs</Fmmu><Fmmu>Inputs</Fmmu><Fmmu>MBoxState</Fmmu>\n"
           "<Sm DefaultSize=\"128\" StartAddress=\"#x1000\" ControlByte=\"#x26\" Enable=\"1\">MBoxOut</Sm>\n"
           "<Sm DefaultSize=\"128\" StartAddress=\"#x1080\" ControlByte=\"#x22\" Enable=\"1\">MBoxIn</Sm>\n"
           "<Sm StartAddress=\"#x1100\" ControlByte=\"#x64\" Enable=\"1\">Outputs</Sm>\n"
           "<Sm StartAddress=\"#x1400\" ControlByte=\"#x20\" Enable=\"1\">Inputs</Sm>\n"
           "<RxPdo Sm=\"2\"><Index>#x1600</Index><Name>Outputs</Name>"
           "<Entry><Index>#x6040</Index><SubIndex>0</SubIndex><BitLen>16</BitLen><Name>Controlword</Name>"
           "<DataType>UINT</DataType></Entry>"
           "<Entry><Index>#x607A</Index><SubIndex>0</SubIndex><BitLen>32</BitLen><Name>Target position</Name>"
           "<DataType>DINT</DataType></Entry></RxPdo>\n"
           "<TxPdo Sm=\"3\"><Index>#x1A00</Index><Name>Inputs</Name>"
           "<Entry><Index>#x6041</Index><SubIndex>0</SubIndex><BitLen>16</BitLen><Name>Statusword</Name>"
           "<DataType>UINT</DataType></Entry>"
           "<Entry><Index>#x6064</Index><SubIndex>0</SubIndex><BitLen>32</BitLen><Name>Position actual value</Name>"
           "<DataType>DINT</DataType></Entry></TxPdo>\n"
           "<Mailbox DataLinkLayer=\"true\"><CoE SdoInfo=\"true\" PdoAssign=\"true\" PdoConfig=\"true\"/><FoE/>"
           "</Mailbox>\n<Eeprom><ByteSize>2048</ByteSize><ConfigData>050E03440A0000000000</ConfigData></Eeprom>\n"
           "</Device>\n";
}

// Written once per run into the temporary folder.
const std::string &esiFile()
{
    static const std::string path = [] {
        std::string xml = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<EtherCATInfo><Vendor><Id>#x00000ABC</Id>"
                          "<Name>Bench</Name></Vendor><Descriptions><Groups><Group><Type>Drive</Type><Name>Drives"
                          "</Name></Group></Groups><Devices>\n";
        for (int n = 0; n < kDevices; ++n)
            device(xml, n);
        xml += "</Devices></Descriptions></EtherCATInfo>\n";
        // A fixed name, so every run overwrites the same file, and the file stays behind at the
        // end.
        const auto file = std::filesystem::temp_directory_path() / "kyt_bench_esi.xml";
        // The stream is a temporary, closed and flushed at the end of this statement, before a
        // benchmark gets the path.
        std::ofstream(file, std::ios::binary) << xml;
        return file.string();
    }();
    return path;
}

void BM_BareExpatPass(benchmark::State &state)
{
    const std::string &path = esiFile();
    std::vector<char> chunk(1 << 16);
    for (auto _ : state) {
        XML_Parser parser = XML_ParserCreate(nullptr);
        std::FILE *f = std::fopen(path.c_str(), "rb");
        bool ok = f != nullptr;
        // n starts at the full chunk size so that the first read takes place. A short read marks
        // the end of the file and is passed to expat as the final piece. If the size is an exact
        // multiple of 65536, one more read returns 0 bytes and that empty piece ends the document.
        // A failed open skips the loop.
        for (std::size_t n = chunk.size(); ok && n == chunk.size();) {
            n = std::fread(chunk.data(), 1, chunk.size(), f);
            ok = XML_Parse(parser, chunk.data(), static_cast<int>(n), n < chunk.size()) == XML_STATUS_OK;
        }
        if (f)
            std::fclose(f);
        // Each pass has its own parser, freed here whether or not parsing worked.
        XML_ParserFree(parser);
        if (!ok)
            state.SkipWithError("bare pass failed");
    }
    state.counters["MB"] = static_cast<double>(std::filesystem::file_size(path)) / 1e6;
}
BENCHMARK(BM_BareExpatPass)->Unit(benchmark::kMillisecond);

// The last device: every other one is skipped first.
void BM_SlaveFromLargeEsi(benchmark::State &state)
{
    const std::string &path = esiFile();
    // 0x5000 + 399 = 0x518F, the code of the last device written by esiFile().
    const auto product = 0x5000u + kDevices - 1;
    // Argument 0 times the file reading alone, 1 adds building a network from the result. The
    // difference between the two is the cost of the runtime state.
    const bool build = state.range(0) != 0;
    for (auto _ : state) {
        std::string error;
        auto slave = kyt::sim::slaveFromEsiFile(path, product, 0x00010000, error);
        if (!slave) {
            state.SkipWithError(error.c_str());
            break;
        }
        // The move leaves slave without usable contents, so this branch reads its result from the
        // network and the next iteration reads the file afresh.
        if (build) {
            // ... and the slave's runtime state: dictionary, SII image.
            kyt::sim::VirtualNetwork network(kyt::sim::NetworkDescription{{std::move(*slave)}});
            benchmark::DoNotOptimize(network.slaveCount());
        } else {
            benchmark::DoNotOptimize(slave->objects.size());
        }
    }
}
BENCHMARK(BM_SlaveFromLargeEsi)->Arg(0)->Arg(1)->ArgName("network")->Unit(benchmark::kMillisecond);

// Without a revision every device of the product code must be seen.
void BM_SlaveFromLargeEsiNewestRevision(benchmark::State &state)
{
    const std::string &path = esiFile();
    for (auto _ : state) {
        std::string error;
        // Product code 0x5000 belongs to device 0, at the start of the file, and to no other
        // device. The time therefore shows the search going on after a match.
        auto slave = kyt::sim::slaveFromEsiFile(path, 0x5000u, std::nullopt, error);
        if (!slave) {
            state.SkipWithError(error.c_str());
            break;
        }
        benchmark::DoNotOptimize(slave->objects.size());
    }
}
BENCHMARK(BM_SlaveFromLargeEsiNewestRevision)->Unit(benchmark::kMillisecond);

} // namespace

BENCHMARK_MAIN();
