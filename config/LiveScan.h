/*
 * LiveScan.h - the network model built from the services' live scan: the
 * window's Open and ReScan steps (slaves, then each direction's PDOs, then
 * the entries' names) as the workbench logs them, each step the services'
 * scan followed by its conversion into CEcatNetInfo.
 */
#ifndef KYT_LIVE_SCAN_H
#define KYT_LIVE_SCAN_H

#include "EcatNetInfo.h"
#include "kyt/services/LiveScan.h"

#include <QString>

#include <array>
#include <cstdint>
#include <functional>
#include <memory>
#include <vector>

using ScanLog = std::function<void(const QString &)>;

// What the scan needs from the window that runs it.
struct LiveScanContext {
    ScanLog log;
    uint32_t u32CycleTimeNs = 2000000;
    // Refreshed with every firmware-version read.
    std::array<uint8_t, 16> au8ChipUid{};
    // The scan the model is made from; GetSlvInfo starts a new one.
    std::shared_ptr<kyt::services::LiveScan> pScan{};
};

// "UID:" followed by the 16 identifier bytes in hex.
QString ChipUidLine(const std::array<uint8_t, 16> &au8Uid);

// A model of the scanned slaves: identity, mailbox protocols, both
// directions' assignment and mapping with names and types.
std::unique_ptr<CEcatNetInfo> NetInfoFromScan(const std::vector<kyt::services::ScanSlave> &slaves);

// Replaces pNet with a new model of n slaves with their identity and
// mailbox protocols. 1 success; 0 after the first failed read (the partly
// filled model stays).
int GetSlvInfo(std::unique_ptr<CEcatNetInfo> &pNet, uint8_t u8SlvCnt, LiveScanContext &ctx);

// Reads the assignment of u16Sma (0x1C12 or 0x1C13) of every slave into
// the model made by GetSlvInfo (see kyt::services::LiveScan::readPdos for
// the results); what was read before a failure stays in the model.
int GetPdoInfo(CEcatNetInfo &net, uint8_t u8SlvCnt, uint16_t u16Sma, LiveScanContext &ctx);

// Names the model's unnamed entries: the descriptions (the user's ESI
// library when none are given), then the slaves' dictionaries. Returns
// the entries named.
int NameScannedEntries(CEcatNetInfo &net, LiveScanContext &ctx, const kyt::services::DescriptionSource &descriptions = {});

#endif
