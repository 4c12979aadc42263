/*
 * DeviceOps.h - the main window's sequences against the two libraries,
 * without a window: Open and Close, the state display and state change,
 * Reset, ReScan, the process-image sizes, the RTA read and the board
 * firmware download. Each reports its lines through a log function and
 * returns what the window has to show; none touches a widget, so a window
 * may run them on a worker thread.
 */
#ifndef KYT_DEVICE_OPS_H
#define KYT_DEVICE_OPS_H

#include "EniApply.h"
#include "EniWriter.h"
#include "EcatNetInfo.h"
#include "InitParam.h"
#include "KytUsrDriver.h"
#include "LiveScan.h"

#include "kyt/services/Session.h"
#include "kyt/services/States.h"

#include <QByteArray>
#include <QString>

#include <array>
#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <vector>

using LogFn = std::function<void(const QString &)>;

using kyt::services::kDcActivation;
using kyt::services::kInitModeDefault;
using kyt::services::kInitModeDirect;
inline constexpr uint8_t kFifoDepth = 16;

// The product title with the firmware part.
QString FirmwareTitle(uint8_t u8FwVer, uint32_t u32FwWord);

// ---- State display and change ---------------------------------------------

using StateRead = kyt::services::StateRead;
// Reads the state of a slave (255: all), refreshing the states first for
// slave 0 and 255.
StateRead ReadEcState(uint8_t u8Slv, const LogFn &log);

struct StateChange {
    bool bRefused = false;
    uint8_t u8Request = 0;
    StateRead shown; // the display after the request (not for a refusal)
    QString strFailure; // why the state was not reached, for a message; empty when it was
    // Every slave's state after the request, so that the slave table shows
    // what the buttons show as the sequence ends; empty when not read.
    std::vector<uint8_t> au8States;
};
// Requests target for a slave whose remembered state is u8Cur, with the
// one-step rule and the error acknowledge; nSlvCnt slaves are asked for
// their AL status code when the state is not reached.
StateChange ChangeEcState(uint8_t u8Slv, uint8_t u8Cur, uint8_t u8Target, int nSlvCnt, const LogFn &log);

// ---- Open and Close --------------------------------------------------------

struct OpenSettings {
    bool bPcie = false;
    uint32_t u32CycleTimeNs = 2000000;
    bool bDcActive = true;
    bool bMasterShift = true;
    bool bInitParam = false; // "init_param.txt" was applied
    InitParamTbl initParam;
};

struct OpenOutcome {
    bool bPcie = false;        // the link the Open used
    bool bDeviceOpen = false;  // the platform link is open (button offers "Close")
    bool bLinkDown = false;    // no Ethernet link: the device was closed again
    bool bLibReady = false;    // the library came up with a link
    bool bFwRead = false;      // the title shows the firmware
    uint8_t u8FwVer = 0;
    uint32_t u32FwWord = 0;
    bool bNetStarted = false;  // KYT_EcatInit succeeded: settings locked
    bool bNetReady = false;
    bool bNoSlave = false;     // the network came up empty and was closed again
    int nSlvCnt = 0;           // slaves found (entries of the slave selector)
    bool bSlavesListed = false; // "All" joins the selector
    bool bSizesRead = false;
    uint16_t u16RxPdoSize = 0;
    uint16_t u16TxPdoSize = 0;
    bool bStateShown = false;
    StateRead allState;
    bool bScanned = false;     // the model below is the network's (Update the trees)
    std::unique_ptr<CEcatNetInfo> pNet; // whatever the scan built, even partly
    bool bComplete = false;    // every step ran
};
// Open from the device type to the FIFO set-up. ctx carries the log, the
// cycle time and the chip identifier (refreshed by the firmware reads).
OpenOutcome RunOpen(const OpenSettings &settings, LiveScanContext &ctx);

// Close after the cyclic worker has stopped: when the network is ready and
// a slave is in OP, all go back to PREOP; then the link and the library close.
void RunClose(bool bNetReady, const LogFn &log);

// "Update Pdo size info": both sizes with their log lines.
void ReadPdoSizes(uint16_t &u16Rx, uint16_t &u16Tx, const LogFn &log);

// "Load ENI": the RTA read of buffer 2.
void ReadRtaBuffer(const LogFn &log);

// ---- Reset and ReScan --------------------------------------------------------

// Chip reset through the PCIe bridge lines; bPin12 keeps the configuration
// pin driven low through the reset (firmware-upgrade start). Waits with
// UserDelay.
void RunReset(bool bPin12, const LogFn &log);
// The direction masks of the two reset steps.
std::array<uint32_t, 2> ResetDirMasks(bool bPin12);

struct ReScanOutcome {
    bool bNetReady = false;    // (possibly newly) started
    bool bConfigured = false;  // the drive records were downloaded (records below, two per drive)
    std::vector<pdo_config_t> drivePdoCfg;
    std::vector<int> anLeftAlone; // positions 0..6 that got no drive configuration
    bool bSlavesListed = false;
    int nSlvCnt = 0;
    uint16_t u16RxPdoSize = 0;
    uint16_t u16TxPdoSize = 0;
    bool bStateShown = false;
    StateRead allState;
    bool bScanned = false;
    std::unique_ptr<CEcatNetInfo> pNet;
};
// ReScan: the built-in drive configuration for those of slaves 0..6 that
// are on the network and are CiA 402 drives (device type 0x1000, profile
// 402), then the scan. Other slaves are left alone and named in the log.
ReScanOutcome RunReScan(const OpenSettings &settings, bool bDeviceOpen, bool bNetReady, LiveScanContext &ctx);
// After a reconfiguration: slave count, process-image sizes, FIFOs, states and the scan.
void ListAndScan(ReScanOutcome &out, LiveScanContext &ctx);

// ---- ENI files ------------------------------------------------------------------

struct ApplyEniOutcome {
    bool bApplied = false;
    QString strError;
    EniApplyResult result;
    ReScanOutcome scan;
};
// Downloads an ENI file's PDO configuration (slaves in PREOP), reconfigures
// and scans again.
ApplyEniOutcome RunApplyEni(const CEcatNetInfo &eni, const CEcatNetInfo &live, LiveScanContext &ctx);

struct EniConfigOutcome {
    EniNetworkCfg cfg;
    QStringList astrWarnings;
};
// The network's configuration from the ESI library (indexed now) and, for
// slaves it does not know, their SII images.
EniConfigOutcome BuildEniConfig(const CEcatNetInfo &live, const std::vector<std::string> &extraFolders = {});

// ---- Board firmware -----------------------------------------------------------

// Stages the file in the master in pieces of u32Chunk bytes (writeFoe)
// and starts the FoE download of the file's own length. progress (may be
// empty) gets the bytes staged; a set cancel flag stops staging and returns
// 0 without starting the transfer. Result of the first failed staging write
// (<= 0) or of KYT_EcatFoEDownload.
int32_t FoEDownload(uint8_t u8Slv, const QByteArray &fileName, uint32_t u32Password, const QByteArray &data,
                    uint32_t u32Chunk, const std::function<void(qint64)> &progress = {},
                    const std::atomic<bool> *pCancel = nullptr);

// Board firmware steps around the download: all slaves to INIT and the
// slave to Bootstrap; after it, INIT and all to PREOP; the version read.
void EnterBootstrap(uint8_t u8Slv);
void LeaveBootstrap(uint8_t u8Slv);
// Object 0x100A of the slave as text (empty when the read fails).
QString ReadSoftwareVersion(uint8_t u8Slv);

#endif
