// The ESI library's index: which files the folders hold, which of them
// changed since the cache file was written, and the lookup by identity.
#include "EsiLibrary.h"

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <map>
#include <set>
#include <system_error>

namespace fs = std::filesystem;

namespace kyt::esi {

namespace {

// The vendor id fills the upper 32 bits and the product code the lower 32, so two identities never
// share a key: vendor 2 with product 0x10 gives 0x200000010. The cast must come before the shift,
// since shifting a 32-bit value by 32 is undefined.
uint64_t key(uint32_t vendorId, uint32_t productCode)
{
    return (static_cast<uint64_t>(vendorId) << 32) | productCode;
}

bool isXmlFile(const fs::path &path)
{
    std::string ext = path.extension().string();
    std::transform(ext.begin(), ext.end(), ext.begin(), [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    return ext == ".xml";
}

// The epoch of the file clock depends on the platform, so the number only serves for comparison
// with one taken earlier on the same system.
int64_t mtimeNs(const fs::file_time_type &t)
{
    return std::chrono::duration_cast<std::chrono::nanoseconds>(t.time_since_epoch()).count();
}

std::string envOr(const char *name, const std::string &fallback)
{
    const char *v = std::getenv(name);
    return v && *v ? std::string(v) : fallback;
}

std::string home()
{
    return envOr("HOME", ".");
}

} // namespace

Library::Library(std::vector<std::string> folders, std::string cachePath)
    : m_folders(std::move(folders)), m_cachePath(std::move(cachePath))
{
}

// Old states come from memory, or from the cache file while memory holds none. Unchanged files
// move over with their devices, the others are parsed. Device pointers handed out earlier must not
// be kept across a call, because the devices of dropped and reread files are destroyed.
RefreshStats Library::refresh()
{
    RefreshStats stats;
    std::vector<FileState> cached;
    if (m_files.empty() && !m_cachePath.empty())
        loadCache(cached);
    else
        cached = std::move(m_files);
    std::map<std::string, FileState *> byPath;
    for (FileState &f : cached)
        byPath.emplace(f.path, &f);

    // Every *.xml below the folders, each once, in a stable order.
    std::vector<FileState> now;
    std::set<std::string> seen;
    for (const std::string &folder : m_folders) {
        std::error_code ec;
        if (!fs::is_directory(folder, ec))
            continue;
        std::vector<fs::path> paths;
        fs::recursive_directory_iterator it(folder, fs::directory_options::skip_permission_denied, ec), endIt;
        // increment sets ec last in each round, so a failed step ends the walk of this folder
        // while a failed type check only passes over one entry. Paths found before the end are
        // kept.
        for (; !ec && it != endIt; it.increment(ec))
            if (it->is_regular_file(ec) && isXmlFile(it->path()))
                paths.push_back(fs::absolute(it->path(), ec).lexically_normal());
        std::sort(paths.begin(), paths.end());
        for (const fs::path &p : paths) {
            std::string path = p.string();
            if (!seen.insert(path).second)
                continue;
            FileState f;
            f.path = path;
            f.size = static_cast<int64_t>(fs::file_size(p, ec));
            if (!ec)
                f.mtimeNs = mtimeNs(fs::last_write_time(p, ec));
            // A file whose size or time cannot be read stays listed with its reason, but counts
            // neither as read nor as cached.
            if (ec) {
                f.error = path + ": " + ec.message();
                now.push_back(std::move(f));
                continue;
            }
            const auto old = byPath.find(path);
            // A file that failed to parse matches here too and keeps its error, so it is not
            // parsed again until its size or time changes.
            if (old != byPath.end() && old->second->size == f.size && old->second->mtimeNs == f.mtimeNs) {
                now.push_back(std::move(*old->second));
                ++stats.filesCached;
                continue;
            }
            if (!readEsiFile(path, f.devices, f.error, &f.skipped))
                f.devices.clear();
            stats.bytesRead += static_cast<uint64_t>(f.size);
            ++stats.filesRead;
            now.push_back(std::move(f));
        }
    }
    // Paths known before but not met in this walk, including those below a folder that is no
    // longer a directory.
    for (const auto &[path, state] : byPath)
        stats.filesDropped += seen.count(path) ? 0 : 1;
    m_files = std::move(now);
    rebuildIndex();
    if (!m_cachePath.empty() && (stats.filesRead > 0 || stats.filesDropped > 0))
        stats.cacheWritten = saveCache();
    return stats;
}

// The index holds plain pointers into m_files, so it must be rebuilt after each change there.
// Devices of equal identity stay side by side in file order.
void Library::rebuildIndex()
{
    m_index.clear();
    for (const FileState &f : m_files)
        for (const Device &d : f.devices)
            m_index[key(d.vendorId, d.productCode)].push_back(&d);
}

std::size_t Library::deviceCount() const
{
    std::size_t n = 0;
    for (const FileState &f : m_files)
        n += f.devices.size();
    return n;
}

std::vector<const Device *> Library::devices() const
{
    std::vector<const Device *> all;
    for (const FileState &f : m_files)
        for (const Device &d : f.devices)
            all.push_back(&d);
    return all;
}

std::vector<const Device *> Library::find(uint32_t vendorId, uint32_t productCode) const
{
    const auto it = m_index.find(key(vendorId, productCode));
    return it == m_index.end() ? std::vector<const Device *>{} : it->second;
}

std::optional<Library::Match> Library::find(uint32_t vendorId, uint32_t productCode, uint32_t revision) const
{
    const auto it = m_index.find(key(vendorId, productCode));
    if (it == m_index.end())
        return std::nullopt;
    // A list in the index has at least one device, and a 32-bit distance is below the start value,
    // so the first round already sets best. With revisions 0x10 and 0x14 and 0x12 asked for, both
    // distances are 2 and 0x14 wins.
    const Device *best = nullptr;
    uint64_t bestDistance = ~0ull;
    for (const Device *d : it->second) {
        if (d->revision == revision)
            return Match{d, true};
        const uint64_t distance = d->revision > revision ? d->revision - revision : revision - d->revision;
        // On a tie the newer revision, which a device usually accepts.
        if (distance < bestDistance || (distance == bestDistance && d->revision > best->revision)) {
            best = d;
            bestDistance = distance;
        }
    }
    return Match{best, false};
}

std::vector<std::string> defaultFolders(const std::vector<std::string> &extra)
{
    std::vector<std::string> folders;
    const auto add = [&folders](const std::string &f) {
        if (!f.empty() && std::find(folders.begin(), folders.end(), f) == folders.end())
            folders.push_back(f);
    };
    add(envOr("XDG_DATA_HOME", home() + "/.local/share") + "/KytOxa/esi");
    const std::string path = envOr("KYT_ESI_PATH", "");
    // Splits at ':' and also takes the piece after the last one: "a:b" gives "a" at start 0 and
    // "b" at start 2, then start becomes 4 and the loop ends. Empty pieces are ignored by add.
    for (std::size_t start = 0; start <= path.size();) {
        const std::size_t colon = std::min(path.find(':', start), path.size());
        add(path.substr(start, colon - start));
        start = colon + 1;
    }
    add(envOr("KYT_SIM_ESI", ""));
    for (const std::string &f : extra)
        add(f);
    return folders;
}

std::string defaultCachePath()
{
    return envOr("XDG_CACHE_HOME", home() + "/.cache") + "/KytOxa/esi-index.bin";
}

} // namespace kyt::esi
