// Network files, ESI folders and the choice between them and ENI files.
#include "kyt/sim/EsiNetwork.hpp"

#include "kyt/desc/EsiReader.hpp"
#include "EsiSlave.hpp"
#include "Topology.hpp"
#include "kyt/sim/EniNetwork.hpp"
#include "kyt/desc/Number.hpp"

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <map>
#include <set>
#include <tuple>

namespace kyt::sim {

namespace fs = std::filesystem;
using network::esi::Device;
using network::esi::Identity;

namespace {

// Splits a line into fields at blanks; "double quotes" keep blanks in a
// field. false for an unclosed quote.
bool fields(const std::string &line, std::vector<std::string> &out)
{
    // A quote or '#' has its special meaning only at the start of a field: a#b stays one field,
    // and "my dir"x gives two, my dir and x. An empty pair of quotes still yields an empty field,
    // so callers must not assume that fields hold text.
    std::size_t i = 0;
    while (i < line.size()) {
        if (line[i] == ' ' || line[i] == '\t' || line[i] == '\r') {
            ++i;
            continue;
        }
        // A '#' that does not start a "#x" number starts a comment.
        if (line[i] == '#' && (i + 1 >= line.size() || (line[i + 1] != 'x' && line[i + 1] != 'X')))
            break;
        std::string field;
        if (line[i] == '"') {
            const std::size_t close = line.find('"', i + 1);
            if (close == std::string::npos)
                return false;
            field = line.substr(i + 1, close - i - 1);
            i = close + 1;
        } else {
            while (i < line.size() && line[i] != ' ' && line[i] != '\t' && line[i] != '\r')
                field += line[i++];
        }
        out.push_back(std::move(field));
    }
    return true;
}

// Narrows the parsed number to 32 bits. Negative values and those above 0xFFFFFFFF give nullopt,
// as unreadable text does, so an oversized product code is refused instead of wrapping round to
// another device's code.
std::optional<uint32_t> code(const std::string &text)
{
    const auto v = kyt::desc::xmlNumber(text);
    if (!v || *v < 0 || *v > 0xFFFFFFFFll)
        return std::nullopt;
    return static_cast<uint32_t>(*v);
}

// The first byte that is neither blank nor part of a byte order mark decides, whatever the file
// extension. A file that cannot be opened, is empty or has nothing but such bytes in its first
// 1024 also gives false, so false does not prove that a network file exists.
bool isXml(const std::string &path)
{
    std::ifstream in(path, std::ios::binary);
    char c = 0;
    int read = 0;
    while (in.get(c) && read++ < 1024) {
        const auto u = static_cast<unsigned char>(c);
        if (c == ' ' || c == '\t' || c == '\r' || c == '\n' || u == 0xEF || u == 0xBB || u == 0xBF)
            continue; // blanks and a UTF-8 byte order mark
        return c == '<';
    }
    return false;
}

std::string hex8(uint32_t v)
{
    char text[16];
    std::snprintf(text, sizeof text, "#x%08X", v);
    return text;
}

} // namespace

// Filters by product code and, if given, revision; the vendor is not compared. The device found is
// turned into a slave by slaveFromDevice, which reports its own failure through error.
std::optional<SlaveDescription> slaveFromEsiFile(const std::string &path, uint32_t productCode,
                                                 std::optional<uint32_t> revision, std::string &error,
                                                 std::vector<std::string> *notes)
{
    std::vector<Device> found;
    const network::esi::DeviceFilter wanted = [&](const Identity &id) {
        return id.productCode == productCode && (!revision || id.revision == *revision);
    };
    // With a revision the first match ends the reading; without one every
    // revision has to be seen.
    if (!network::esi::readEsiFile(path, wanted, revision ? 1 : SIZE_MAX, found, error))
        return std::nullopt;
    // The reader succeeds even when the filter took nothing, so an empty result needs its own
    // message here. It also keeps max_element below from returning an end iterator that would be
    // dereferenced.
    if (found.empty()) {
        error = path + ": no device with product code " + hex8(productCode) +
                (revision ? " and revision " + hex8(*revision) : std::string());
        return std::nullopt;
    }
    // Without a revision the highest one wins: of #x00010000 and #x00120000 the second is used. If
    // two entries share the highest revision, the one earlier in the file is taken.
    const auto newest = std::max_element(found.begin(), found.end(),
                                         [](const Device &a, const Device &b) { return a.revision < b.revision; });
    // Notes are handed over before the conversion, so the caller gets them even if the device then
    // turns out to be unusable.
    if (notes)
        notes->insert(notes->end(), newest->notes.begin(), newest->notes.end());
    return network::esi::slaveFromDevice(*newest, error);
}

std::optional<NetworkDescription> networkFromNetworkFile(const std::string &path, std::string &error)
{
    std::ifstream in(path);
    if (!in) {
        error = path + ": cannot open the file";
        return std::nullopt;
    }
    // Relative ESI paths are resolved against the network file's own folder, so the result does
    // not depend on the directory the program was started in.
    const fs::path folder = fs::path(path).parent_path();
    using Key = std::tuple<std::string, uint32_t, std::optional<uint32_t>>;
    // The revision is part of the key as an optional: a line without one (the newest) and a line
    // naming that same revision are separate entries, and each reads the file once.
    std::map<Key, SlaveDescription> read; // a device listed again is not read again
    NetworkDescription network;
    std::string line;
    for (unsigned number = 1; std::getline(in, line); ++number) {
        const std::string where = path + ":" + std::to_string(number) + ": ";
        std::vector<std::string> f;
        if (!fields(line, f)) {
            error = where + "a quote is not closed";
            return std::nullopt;
        }
        if (f.empty())
            continue;
        // "@3C": port A hangs on port C of slave 3.
        std::optional<UpstreamPort> upstream;
        // Three fields are required so that a file and a product code remain once the port field
        // is removed. The test for an empty field is needed because "" in the line produces one.
        if (f.size() >= 3 && !f.back().empty() && f.back()[0] == '@') {
            // The last character is the port and everything before it the slave number, also in
            // hexadecimal: @#x1C means slave 1, port C, not slave 0x1C.
            const std::string at = f.back().substr(1);
            const auto slave = at.size() >= 2 ? code(at.substr(0, at.size() - 1)) : std::nullopt;
            const char port = static_cast<char>(std::toupper(static_cast<unsigned char>(at.back())));
            if (!slave || *slave > 0xFFFF || port < 'B' || port > 'D') {
                error = where + "'" + f.back() + "': expected @<slave><port>, port B, C or D (\"@2C\")";
                return std::nullopt;
            }
            // Ports are stored as numbers counted from A = 0, so B, C and D become 1, 2 and 3, and
            // @3C is stored as slave 3, port 2. The range checks above make both casts lossless.
            upstream = UpstreamPort{static_cast<uint16_t>(*slave), static_cast<uint8_t>(port - 'A')};
            f.pop_back();
        }
        // The port field is already gone here, so a third field can only be the revision. An @
        // field that is not last on its line is counted as an ordinary field.
        if (f.size() < 2 || f.size() > 3) {
            error = where + "expected: <ESI file> <product code> [<revision>] [@<slave><port>]";
            return std::nullopt;
        }
        const auto product = code(f[1]);
        const std::optional<uint32_t> revision = f.size() == 3 ? code(f[2]) : std::nullopt;
        // An empty revision means either that none was given or that it could not be read; the
        // field count tells the two apart. If both numbers are bad, the message names the product
        // code.
        if (!product || (f.size() == 3 && !revision)) {
            error = where + "'" + (product ? f[2] : f[1]) + "' is not a number (decimal, or hexadecimal as 0x or #x)";
            return std::nullopt;
        }
        const fs::path esi = fs::path(f[0]).is_absolute() ? fs::path(f[0]) : folder / f[0];
        const Key key{esi.string(), *product, revision};
        auto it = read.find(key);
        if (it == read.end()) {
            std::string reason;
            std::vector<std::string> notes;
            // This runs once per key, so the notes of a device listed ten times are printed once,
            // on its first line.
            auto slave = slaveFromEsiFile(esi.string(), *product, revision, reason, &notes);
            // Standard output belongs to the library's own messages.
            for (const std::string &note : notes)
                std::fprintf(stderr, "KYT_SIMULATOR: %s\n", note.c_str());
            if (!slave) {
                error = where + reason;
                return std::nullopt;
            }
            it = read.emplace(key, std::move(*slave)).first;
        }
        // The slave is a copy of the cached description, and its position in the list follows the
        // order of the lines. The upstream port is set on the copy, since slaves sharing one
        // description can hang on different ports.
        network.slaves.push_back(it->second);
        network.slaves.back().upstream = upstream;
        if (upstream) {
            // Checking as soon as a line with a port has been added lets the message carry that
            // line's number.
            if (const std::string wiring = network::Topology::wiringProblem(network); !wiring.empty()) {
                error = where + wiring;
                return std::nullopt;
            }
        }
    }
    if (network.slaves.empty()) {
        error = path + ": no slave listed";
        return std::nullopt;
    }
    // Lines without a port are not checked in the loop, so the complete list is checked once more;
    // this message can name only the file.
    if (const std::string wiring = network::Topology::wiringProblem(network); !wiring.empty()) {
        error = path + ": " + wiring;
        return std::nullopt;
    }
    return network;
}

// Returns false only if the folder cannot be listed. Unreadable files and unusable devices go to
// skipped, and slaves without a device go to unmatched by index; either pointer may be null.
bool enrichFromEsiFolder(NetworkDescription &network, const std::string &folder, std::string &error,
                         std::vector<std::size_t> *unmatched, std::vector<std::string> *skipped)
{
    const auto skip = [&](const std::string &reason) {
        if (skipped)
            skipped->push_back(reason);
    };
    std::vector<fs::path> files;
    std::error_code ec;
    // Subfolders are not searched. The error_code forms report a listing failure through ec, which
    // ends the loop and is examined after it.
    for (fs::directory_iterator it(folder, ec), end; !ec && it != end; it.increment(ec)) {
        std::string ext = it->path().extension().string();
        std::transform(ext.begin(), ext.end(), ext.begin(),
                       [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
        if (ext == ".xml" && it->is_regular_file())
            files.push_back(it->path());
    }
    if (ec) {
        error = folder + ": " + ec.message();
        return false;
    }
    // Directory order is unspecified. The first file that describes an identity supplies its
    // device, so sorting makes the choice repeatable.
    std::sort(files.begin(), files.end());

    using Id = std::tuple<uint32_t, uint32_t, uint32_t>;
    // Being a set, it holds identical slaves once, so its size is the number of different devices
    // still to be found and can serve as the reader's limit.
    std::set<Id> missing;
    for (const SlaveDescription &s : network.slaves)
        missing.emplace(s.vendorId, s.productCode, s.revision);
    std::map<Id, Device> devices;
    for (const fs::path &file : files) {
        if (missing.empty())
            break;
        std::vector<Device> found;
        // Without this, repeats would use up the limit: with A and B missing and a file listing A,
        // A, B, reading would stop after the second A and B would be lost.
        std::set<Id> taken; // a device a file describes twice counts once
        const network::esi::DeviceFilter wanted = [&](const Identity &id) {
            const Id key{id.vendorId, id.productCode, id.revision};
            return missing.count(key) > 0 && taken.insert(key).second;
        };
        // One vendor file that cannot be read must not cost the others.
        std::string reason;
        // Identities leave missing only after a file was read successfully. If it fails halfway,
        // its devices in found are dropped and a later file can still supply them.
        if (!network::esi::readEsiFile(file.string(), wanted, missing.size(), found, reason)) {
            skip(reason + "; the file is skipped");
            continue;
        }
        for (Device &d : found) {
            for (const std::string &note : d.notes)
                skip(note);
            const Id id{d.vendorId, d.productCode, d.revision};
            if (missing.erase(id))
                devices.emplace(id, std::move(d));
        }
    }

    // A device that cannot be used leaves its slaves as the ENI has them.
    for (std::size_t i = 0; i < network.slaves.size(); ++i) {
        SlaveDescription &s = network.slaves[i];
        // Vendor, product code and revision must all match; no newer revision stands in for a
        // missing one. The device stays in the map because several slaves may use it.
        const auto d = devices.find({s.vendorId, s.productCode, s.revision});
        std::string reason;
        auto slave = d == devices.end() ? std::nullopt : network::esi::enrichedSlave(s, d->second, reason);
        if (slave) {
            s = std::move(*slave);
            continue;
        }
        if (d != devices.end())
            skip(reason + "; slave " + std::to_string(i) + " stays as the ENI describes it");
        else if (unmatched)
            unmatched->push_back(i);
    }
    return true;
}

namespace {

// The chip reports its slave count in one byte, and 0xFF is the library's
// failure value: a longer line could not be brought up, only miscounted.
bool withinSlaveLimit(const std::optional<NetworkDescription> &network, const std::string &path, std::string &error)
{
    // A network that failed to load passes, so the loader's message in error is not overwritten.
    // Callers must still check the optional itself.
    if (!network || network->slaves.size() <= kMaxSlaves)
        return true;
    error = path + ": " + std::to_string(network->slaves.size()) + " slaves; the chip counts at most " +
            std::to_string(kMaxSlaves);
    return false;
}

} // namespace

// Chooses the loader by content, not by extension. The ESI folder matters only for ENI files; null
// or an empty string turns the enrichment off.
std::optional<NetworkDescription> networkFromFile(const std::string &path, const char *esiFolder, std::string &error)
{
    if (!isXml(path)) {
        // A missing file also looks like non-XML, so it is sorted out here. One that exists but
        // cannot be opened gets its message from networkFromNetworkFile.
        if (!fs::exists(path)) {
            error = path + ": no such file";
            return std::nullopt;
        }
        auto network = networkFromNetworkFile(path, error);
        return withinSlaveLimit(network, path, error) ? std::move(network) : std::nullopt;
    }
    auto network = networkFromEniFile(path, error);
    if (!withinSlaveLimit(network, path, error))
        return std::nullopt;
    if (!network || !esiFolder || !*esiFolder)
        return network;
    std::vector<std::size_t> unmatched;
    std::vector<std::string> skipped;
    // A folder that cannot be listed fails the whole load, whereas skipped files and unmatched
    // slaves are merely reported on standard error and the network is still returned.
    if (!enrichFromEsiFolder(*network, esiFolder, error, &unmatched, &skipped))
        return std::nullopt;
    // Standard output belongs to the library's own messages.
    for (const std::string &reason : skipped)
        std::fprintf(stderr, "KYT_SIM_ESI: %s\n", reason.c_str());
    for (const std::size_t i : unmatched) {
        const SlaveDescription &s = network->slaves[i];
        std::fprintf(stderr, "KYT_SIM_ESI: no device for slave %zu '%s' (vendor %s, product %s, revision %s) in %s\n",
                     i, s.name.c_str(), hex8(s.vendorId).c_str(), hex8(s.productCode).c_str(),
                     hex8(s.revision).c_str(), esiFolder);
    }
    return network;
}

} // namespace kyt::sim
