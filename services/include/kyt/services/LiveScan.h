// The live scan: each slave's identity, then its PDO assignment and mapping
// per direction, over CoE (0x1C12/0x1C13 and the mapping objects) or, for
// a slave without CoE, from the TXPDO/RXPDO categories of its SII, read
// once per device identity. Then names for the entries: the SII's strings,
// the descriptions the caller passes in (the ESI library) and the slave's
// own dictionary.
//
// Steps and failures reach the caller as log lines; they are the
// workbench's texts, so the window shows them as they come, and a tool
// shows them on request.
#pragma once

#include "kyt/services/EntryNames.h"
#include "kyt/services/SiiStore.h"

#include <array>
#include <cstdint>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <tuple>
#include <vector>

namespace sii {
struct Info;
}

namespace kyt::services {

inline constexpr uint16_t kSmaRx = 0x1C12; // outputs, SM2
inline constexpr uint16_t kSmaTx = 0x1C13; // inputs, SM3
inline constexpr uint16_t kMailboxCoe = 0x0004;
// What one PDO configuration record of a slave and direction holds.
inline constexpr std::size_t kScanSmPdoMax = 16;
inline constexpr std::size_t kScanEntryMax = 256;

struct ScanEntry {
    uint16_t u16Index = 0; // 0: a gap (padding)
    uint8_t u8SubIndex = 0;
    uint8_t u8BitLength = 0;
    uint16_t u16DataType = 0; // CoE data type code, 0 unknown
    std::string strName;
    std::string strDataType; // the name the description gives the type
};

struct ScanPdo {
    uint16_t u16Index = 0;
    bool bFixed = true;
    int nSyncManager = -1; // the SII's sync manager of the PDO, -1 where none is given
    std::string strName;   // from the SII or a description; empty when none names it
    std::vector<ScanEntry> entries;
};

// Where a slave's PDOs of one direction came from.
enum class PdoSource {
    None,  // no process data in that direction
    Coe,   // assignment and mapping objects
    Sii,   // the SII's PDO categories
    Bytes, // neither: one 8-bit entry per process-data byte
};

struct ScanSlave {
    uint32_t u32VendorId = 0;
    uint32_t u32ProductCode = 0;
    uint32_t u32Revision = 0;
    std::string strName;
    uint16_t u16AutoIncAddr = 0;
    uint16_t u16MailboxProtocols = 0;
    // Direction 0 outputs (RxPDO, SM2), 1 inputs (TxPDO, SM3), in assignment order.
    std::array<std::vector<ScanPdo>, 2> pdos;
    std::array<PdoSource, 2> source{PdoSource::None, PdoSource::None};

    bool hasCoe() const { return (u16MailboxProtocols & kMailboxCoe) != 0; }
};

using ScanLog = std::function<void(const std::string &)>;

// "UID:" followed by the 16 identifier bytes in hex.
std::string chipUidLine(const std::array<uint8_t, 16> &au8Uid);

class LiveScan {
public:
    explicit LiveScan(ScanLog log, uint32_t u32CycleTimeNs = 2000000);
    ~LiveScan();
    LiveScan(const LiveScan &) = delete;
    LiveScan &operator=(const LiveScan &) = delete;

    // Forgets what an earlier scan found and reads n slaves' identity and
    // mailbox protocols. 1 success; 0 after the first failed read (the
    // slaves read so far stay).
    int readSlaves(uint8_t u8SlvCnt);

    // Reads the assignment of u16Sma (kSmaRx or kSmaTx) of every slave read.
    // Device counts are bounded by what one configuration record holds (16
    // PDOs, 256 entries per slave and direction). 1 success; -1 wrong index;
    // -2 more slaves than n; -3, -5, -7, -10 SDO read failures; -6, -8
    // assignment list full; -9 information read failure.
    int readPdos(uint8_t u8SlvCnt, uint16_t u16Sma);

    // Names the entries still without one: from the descriptions first,
    // the slave's dictionary next (CoE slaves only). Slaves of one identity
    // running the same PDOs are named once. Returns the entries named.
    int nameEntries(const DescriptionSource &descriptions = {});

    // readSlaves, readPdos for both directions and nameEntries, with the
    // first failure's text (empty on success).
    std::string scan(uint8_t u8SlvCnt, const DescriptionSource &descriptions = {});

    const std::vector<ScanSlave> &slaves() const { return m_slaves; }
    std::vector<ScanSlave> takeSlaves() { return std::move(m_slaves); }
    // Refreshed with every firmware-version read.
    const std::array<uint8_t, 16> &chipUid() const { return m_au8ChipUid; }

private:
    using Identity = std::tuple<uint32_t, uint32_t, uint32_t>;

    uint16_t mailboxProtocols(int i);
    const sii::Info *siiOf(int i);
    int addSiiPdos(int i, int nDir, uint16_t u16Sma, uint32_t u32Size);
    int readCoePdos(int i, int nDir, uint16_t u16Sma);
    void addBytePdo(int i, int nDir, uint32_t u32Size);

    ScanLog m_log;
    uint32_t m_u32CycleTimeNs;
    std::array<uint8_t, 16> m_au8ChipUid{};
    std::vector<ScanSlave> m_slaves;
    // What the scan needs of the SII of the slaves without CoE (its strings
    // and PDO categories, not the whole image: a line of terminals opens
    // faster), read once per identity.
    SiiStore m_sii{kSiiScanTimeout, SiiReading::PdoCategories};
};

} // namespace kyt::services
