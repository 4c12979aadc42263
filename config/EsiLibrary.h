/*
 * EsiLibrary.h - a library of vendor ESI files (EtherCAT Slave Information)
 * indexed by vendor id, product code and revision.
 *
 * Each device is kept with what configuring a network needs: its name, its
 * mailbox protocols, its sync managers and its PDOs (Sm, Fixed, Mandatory,
 * Exclude, entries), the PDOs of its slots' default modules included. The
 * index lives in a cache file; a refresh reads again only the files whose
 * size or modification time changed, so a vendor's full ESI set is read
 * once. A file that cannot be read is listed with its reason and skipped.
 *
 * Plain C++ on the description library's ESI reader: shared by kyt and the
 * workbench without widgets.
 */
#ifndef KYT_ESI_LIBRARY_H
#define KYT_ESI_LIBRARY_H

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

namespace kyt::esi {

struct PdoEntry {
    uint16_t index = 0;
    uint8_t subIndex = 0;
    uint8_t bitLength = 0;
    std::string name;
    std::string dataType;
};

struct Pdo {
    uint16_t index = 0;
    std::string name;
    int sm = -1; // Sm attribute: the sync manager it is assigned to by default, -1 none
    bool fixed = false;
    bool mandatory = false;
    std::vector<uint16_t> excludes;
    std::vector<PdoEntry> entries;

    uint32_t bitLength() const;
};

struct SyncManager {
    std::string type; // MBoxOut, MBoxIn, Outputs, Inputs
    uint16_t startAddress = 0;
    uint16_t defaultSize = 0;
    uint8_t controlByte = 0;
    bool enable = false;
};

// Mailbox protocol bits as the SII and the slave information give them.
inline constexpr uint16_t kMbxAoE = 0x0001, kMbxEoE = 0x0002, kMbxCoE = 0x0004, kMbxFoE = 0x0008,
                          kMbxSoE = 0x0010, kMbxVoE = 0x0020;

struct Device {
    uint32_t vendorId = 0;
    uint32_t productCode = 0;
    uint32_t revision = 0;
    std::string name;     // English name where the file has several
    std::string typeName; // order number, the text of Type
    std::string file;
    uint16_t mailboxProtocols = 0;
    bool pdoAssign = false; // CoE PdoAssign: the assignment objects can be written
    bool pdoConfig = false; // CoE PdoConfig: the mapping objects can be written
    std::vector<SyncManager> syncManagers;
    std::vector<Pdo> rxPdos; // the device's own, then its default modules'
    std::vector<Pdo> txPdos;
    std::vector<std::string> notes; // what could not be built (slots without a default module)

    // The sync manager of type "Outputs" (dir 0) or "Inputs" (dir 1), or nullptr.
    const SyncManager *processDataSm(int dir) const;
    // Sync manager number of that sync manager, or -1.
    int processDataSmNo(int dir) const;
};

// Reads every device of one ESI file. false with "<file>:<line>: <reason>"
// when the file cannot be opened or read as an ESI file. A device or module
// with a value that cannot be read is left out and named in *pSkipped.
bool readEsiFile(const std::string &path, std::vector<Device> &out, std::string &error,
                 std::vector<std::string> *pSkipped = nullptr);
bool readEsiText(std::string_view xml, const std::string &name, std::vector<Device> &out, std::string &error,
                 std::vector<std::string> *pSkipped = nullptr);

// The choice of PDOs a configuration tool makes by default for one direction:
// every PDO with an Sm attribute and every mandatory one, dropping a PDO that
// an earlier chosen one excludes (mandatory PDOs win).
std::vector<const Pdo *> defaultAssignment(const std::vector<Pdo> &pdos);
// Why a set of chosen PDO indices breaks the device's rules (a mandatory PDO
// left out, two chosen PDOs that exclude each other, an unknown index);
// empty when it keeps them.
std::string checkAssignment(const std::vector<Pdo> &pdos, const std::vector<uint16_t> &chosen);

struct FileState {
    std::string path;
    int64_t size = 0;
    int64_t mtimeNs = 0;
    std::string error; // empty when the file was read
    std::vector<std::string> skipped; // devices of a read file left out, with the reason
    std::vector<Device> devices;
};

struct RefreshStats {
    std::size_t filesRead = 0;   // parsed this time
    std::size_t filesCached = 0; // taken from the cache unchanged
    std::size_t filesDropped = 0;
    uint64_t bytesRead = 0;
    bool cacheWritten = false;
};

class Library {
public:
    // folders: where ESI files are looked for (recursively, *.xml);
    // cachePath: the index file ("" keeps the index in memory only).
    Library(std::vector<std::string> folders, std::string cachePath);

    // Brings the index up to date with the folders.
    RefreshStats refresh();

    const std::vector<std::string> &folders() const { return m_folders; }
    const std::vector<FileState> &files() const { return m_files; }
    std::size_t deviceCount() const;
    // Every device in file order.
    std::vector<const Device *> devices() const;

    struct Match {
        const Device *device = nullptr;
        bool exactRevision = false;
    };
    // The device with that identity; without that revision the one with the
    // nearest revision (exactRevision false); nullopt when no device has
    // that vendor and product.
    std::optional<Match> find(uint32_t vendorId, uint32_t productCode, uint32_t revision) const;
    // Every revision of that vendor and product.
    std::vector<const Device *> find(uint32_t vendorId, uint32_t productCode) const;

private:
    bool loadCache(std::vector<FileState> &cached) const;
    bool saveCache() const;
    void rebuildIndex();

    std::vector<std::string> m_folders;
    std::string m_cachePath;
    std::vector<FileState> m_files;
    std::unordered_map<uint64_t, std::vector<const Device *>> m_index;
};

// ESI folders: $XDG_DATA_HOME/KytOxa/esi (default ~/.local/share/KytOxa/esi),
// then the folders of KYT_ESI_PATH (separated by ':'), then KYT_SIM_ESI,
// then extra ones; duplicates dropped.
std::vector<std::string> defaultFolders(const std::vector<std::string> &extra = {});
// $XDG_CACHE_HOME/KytOxa/esi-index.bin (default ~/.cache/...).
std::string defaultCachePath();

} // namespace kyt::esi

#endif
