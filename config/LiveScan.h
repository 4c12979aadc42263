/*
 * LiveScan.h - the network model read from the live network over the
 * master library: each slave's identity, then its PDO assignment and
 * mapping per direction. Progress and failures go to the caller's log with
 * the workbench's texts.
 */
#ifndef KYT_LIVE_SCAN_H
#define KYT_LIVE_SCAN_H

#include "EcatNetInfo.h"
#include "kyt/desc/SiiImage.hpp"

#include <QString>

#include <array>
#include <cstdint>
#include <functional>
#include <map>
#include <tuple>
#include <memory>
#include <optional>

using ScanLog = std::function<void(const QString &)>;

// What the scan needs from the window that runs it.
struct LiveScanContext {
    ScanLog log;
    uint32_t u32CycleTimeNs = 2000000;
    // Refreshed with every firmware-version read.
    std::array<uint8_t, 16> au8ChipUid{};
    // SII images of the slaves without CoE, read once per scan (nullopt
    // when the read failed); GetSlvInfo empties it.
    std::map<int, std::optional<sii::Info>> siiOfSlave{};
    // The images read, by vendor, product code and revision: slaves of one
    // identity share them.
    using Identity = std::tuple<uint32_t, uint32_t, uint32_t>;
    std::map<Identity, sii::Info> siiOfDevice{};
};

// "UID:" followed by the 16 identifier bytes in hex.
QString ChipUidLine(const std::array<uint8_t, 16> &au8Uid);

// Replaces pNet with a new model and appends n slaves with their identity
// and mailbox protocols. 1 success; 0 after the first failed read or add
// (the partly filled model stays).
int GetSlvInfo(std::unique_ptr<CEcatNetInfo> &pNet, uint8_t u8SlvCnt, LiveScanContext &ctx);

// Reads the assignment of u16Sma (0x1C12 or 0x1C13) of every slave of the
// model into it. A slave without CoE gets the PDOs its SII image declares
// for power-on (entry names from its strings, padding kept as gaps up to
// the size the master reports); without such PDOs, or when they do not
// fit that size, one PDO 0x0000 with one byte entry per process-data byte. Entry counts the device reports are bounded by what one
// configuration record holds (256 entries per slave and direction; a larger
// count is cut and logged). 1 success; -1 wrong index; -2 model longer
// than n; -3, -5, -7, -10 SDO read failures; -6, -8 assignment list full
// (16 PDOs); -9 information read failure; -11 the model could not take a
// PDO or an entry.
int GetPdoInfo(CEcatNetInfo &net, uint8_t u8SlvCnt, uint16_t u16Sma, LiveScanContext &ctx);

#endif
