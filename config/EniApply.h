/*
 * EniApply.h - an ENI file applied to the live network: its slaves compared
 * with the network's, its PDO configuration records (fixed PDOs assigned
 * without remapping) downloaded over CoE, the chip reconfigured, and the
 * resulting process image compared with the file's.
 */
#ifndef KYT_ENI_APPLY_H
#define KYT_ENI_APPLY_H

#include "EcatNetInfo.h"
#include "PdoConfTbl.h"

#include <QString>

#include <functional>
#include <optional>
#include <vector>

// One row of the comparison: position, expected identity, found identity.
struct EniSlaveMatch {
    enum class Kind { match, revision, other, missing, extra };
    int nPosition = 0;
    bool bExpected = false; // the file has a slave here
    bool bFound = false;    // the network has one
    ScanSlvIdentity expected, found;
    Kind kind = Kind::match;

    bool Ok() const { return kind == Kind::match; }
    // "yes", "revision differs", "other device", "missing", "not in the file".
    QString MatchText() const;
};

std::vector<EniSlaveMatch> CompareEniWithNetwork(const CEcatNetInfo &eni, const CEcatNetInfo &live);
bool AllMatch(const std::vector<EniSlaveMatch> &table);

// Bytes per direction of one slave after applying, and as the file has them.
struct EniSlaveImage {
    int nPosition = 0;
    uint16_t u16OutBytes = 0, u16InBytes = 0;
    uint16_t u16EniOutBytes = 0, u16EniInBytes = 0;
    bool Same() const { return u16OutBytes == u16EniOutBytes && u16InBytes == u16EniInBytes; }
};

struct EniApplyResult {
    int nRecords = 0;  // PDO configuration records downloaded
    int nInitCmds = 0; // further CoE init commands downloaded
    std::vector<EniSlaveImage> aSlave;
};

using EniApplyLog = std::function<void(const QString &)>;

// Bytes of the PDOs the file assigns to a slave's SM2 (dir 0) or SM3 (dir 1).
uint16_t EniAssignedBytes(const CEniSlave &slv, int nDir);

// Downloads the file's configuration into the live network (slaves in
// PREOP): its PDO records, then its other CoE init commands for PREOP->SAFEOP
// in file order; reconfigures the chip and reads the process-image sizes
// back. Only slaves with CoE get either; nullopt with the reason in strError
// on the first failed download or a failed reconfiguration (what was written
// before stays).
std::optional<EniApplyResult> ApplyEni(const CEcatNetInfo &eni, const CEcatNetInfo &live, const EniApplyLog &log,
                                       QString &strError);

// Gives the entries of the live model the names, comments and data types the
// file gives the same slave's same entry (position, direction, PDO, entry).
// Returns the number of entries named.
int NameProcessDataFromEni(CEcatNetInfo &live, const CEcatNetInfo &eni);

#endif
