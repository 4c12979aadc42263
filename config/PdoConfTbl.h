/*
 * PdoConfTbl.h - PDO configuration tables (pdo_config_t records) built from
 * the network model, from an ENI file or from the built-in drive default,
 * and the helpers a live scan uses to fill the model.
 *
 * Table layouts:
 *  - live table (main window): record 2k = outputs (SM2, 0x1C12) and
 *    2k+1 = inputs (SM3, 0x1C13) of slave k; 64 slaves at most;
 *  - ENI table: packed, records without PDOs are dropped.
 */
#ifndef KYT_PDO_CONF_TBL_H
#define KYT_PDO_CONF_TBL_H

#include "EcatNetInfo.h"
#include "KytUsrDriver.h"

#include <QString>

#include <array>
#include <bit>
#include <cstring>
#include <cstdint>
#include <span>

inline constexpr int kPdoCfgTblSize = 128;   // records of the main window's table
inline constexpr int kPdoCfgMaxSlv = kPdoCfgTblSize / 2;
inline constexpr int kPdoCfgMaxPdo = 16;     // MapIdx / EntryCnt slots of a record
inline constexpr int kPdoCfgMaxEntry = 256;  // Entry slots of a record
inline constexpr uint8_t kNoSlave = 0xFF;    // SlvIdx of a record without a slave
inline constexpr uint16_t kSmaRx = 0x1C12;   // SM2 assignment (outputs)
inline constexpr uint16_t kSmaTx = 0x1C13;   // SM3 assignment (inputs)
inline constexpr uint32_t kStdDriveVendorId = 0x78557;
inline constexpr uint32_t kStdDriveProductId = 0x15370;

// Slave names by record number (one slot per record of the main table).
using SlvNameTbl = std::array<QString, kPdoCfgTblSize>;
// The workbench's name table, printed by the structure header generator.
extern SlvNameTbl SlvName;

// Mapping value of one entry: index << 16 | sub-index << 8 | bit length.
constexpr uint32_t PdoEntryValue(uint16_t u16Index, uint8_t u8SubIndex, uint8_t u8BitLen)
{
    return (static_cast<uint32_t>(u16Index) << 16) | (static_cast<uint32_t>(u8SubIndex) << 8) | u8BitLen;
}

// Entry i of a record as its mapping value. An entry is 4 bytes laid out as
// bit length, sub-index, index (low byte first), whatever C type the header
// gives it, so the value is copied rather than assigned.
static_assert(sizeof(pdo_config_t{}.Entry[0]) == 4 && std::endian::native == std::endian::little,
              "entries are little-endian 32-bit mapping values");
inline uint32_t PdoEntryAt(const pdo_config_t &rec, int i)
{
    uint32_t u32Value;
    std::memcpy(&u32Value, &rec.Entry[i], sizeof u32Value);
    return u32Value;
}
inline void SetPdoEntryAt(pdo_config_t &rec, int i, uint32_t u32Value)
{
    std::memcpy(&rec.Entry[i], &u32Value, sizeof u32Value);
}

// Writes entry e of PDO j at Entry[EntryCnt[0] + ... + EntryCnt[j-1] + e].
// EntryCnt[j] itself is the caller's to write after the PDO's entries.
// Returns 1; -1 when an earlier PDO has entry count 0 (nothing written);
// -2 when j or the entry position lies beyond the record (16 PDOs, 256 entries).
int SetPdoConfTbl(pdo_config_t *pTbl, uint8_t u8PdoNo, uint8_t u8EntryNo, uint16_t u16Index,
                  uint8_t u8SubIndex, uint8_t u8BitLen);
// The ENI path's use of the same rule; same results.
int CombiPdoConfTbl(pdo_config_t *pTbl, uint8_t u8PdoNo, uint8_t u8EntryNo, uint16_t u16Index,
                    uint8_t u8SubIndex, uint8_t u8BitLen);

// Live table from the model (both directions of every slave, fixed PDOs
// included). Records from 2 x slave count on are cleared with SlvIdx 0xFF.
// Slave names go to astrNames[2k + dir]. The table must hold 128 records.
// Returns the number of records in use (2 x slave count, at most 128);
// pastrWarnings, when given, receives what had to be left out.
int UpdatePdoCfgTbl(const CEcatNetInfo &net, std::span<pdo_config_t> tbl, SlvNameTbl &astrNames,
                    QStringList *pastrWarnings = nullptr);

// Packed ENI table from the model: fixed PDOs and PDOs without a record are
// left out, records left without PDOs are dropped. Names go to
// (*pNames)[record] when pNames is given. Writes at most tbl.size() records.
// Returns the number of records written.
int NetInfoToConfigPdoTbl(const CEcatNetInfo &net, std::span<pdo_config_t> tbl, SlvNameTbl *pNames = nullptr,
                          EniReport *pReport = nullptr);

// Reads an ENI file and converts it as NetInfoToConfigPdoTbl does.
// Returns the number of records written; 0 when the file gives no slave or
// no record (pReport says why, a malformed file included); -1 when the
// file cannot be opened.
int LoadEniToConfigTbl(const QString &strPath, std::span<pdo_config_t> tbl, EniReport *pReport = nullptr,
                       SlvNameTbl *pNames = nullptr);

// Built-in CiA 402 drive configuration of slave u8Slv (one PDO per record).
pdo_config_t DriveRxPdoCfg(uint8_t u8Slv);
pdo_config_t DriveTxPdoCfg(uint8_t u8Slv);
// Records 0..13 for slaves 0..6; tbl must hold at least 14 records.
void FillDefaultDrivePdoCfg(std::span<pdo_config_t> tbl);

// ---- Helpers for the live scan ----------------------------------------

// Auto-increment address of bus position n: 0 for the first slave, else 0x10000 - n.
constexpr uint16_t AutoIncAddrOf(int nPos)
{
    return static_cast<uint16_t>(0x10000 - nPos);
}

// Identity read from the slave information of position nPos.
struct ScanSlvIdentity {
    uint32_t u32VendorId = 0;
    uint32_t u32ProductCode = 0;
    uint32_t u32Revision = 0;
    QString strName;
    uint16_t u16MbxProtocols = 0;
};

// Appends a slave with that identity at bus position nPos (the model's next
// position) and makes it current. Returns the new slave count, or -1.
int AddScannedSlv(CEcatNetInfo &net, int nPos, const ScanSlvIdentity &identity);

// Adds one assigned PDO read from a slave: appends its index to the
// assignment list of SM 2 + dir and a PDO record (fixed stays 1) with one
// entry per mapping value (index << 16 | sub-index << 8 | bit length).
// Returns the new PDO count of the direction; -1 bad direction or no
// memory; -2 assignment list full (nothing added).
int AddScannedPdo(CEniSlave &slv, int nDir, uint16_t u16PdoIndex, std::span<const uint32_t> au32Mapping);

#endif
