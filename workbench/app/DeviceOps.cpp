/*
 * Runs the window's device sequences as plain functions that block until done. A step's outcome
 * goes into an outcome struct whose flags are set as each step passes, so an early return leaves a
 * readable record of how far the run got; the wording goes out through the log function. RunOpen
 * must come first, since it opens the bridge, starts the network and fills the chip identifier in
 * the scan context. RunReScan and RunApplyEni work on that open device and share ListAndScan,
 * which like RunOpen ends in ShowStateAndScan. State display and state change pass log hooks into
 * the services layer, which drives the requests.
 */
#include "DeviceOps.h"

#include "kyt/services/EcatCodes.h"
#include "KytOxaApp.h"
#include "PdoConfTbl.h"
#include "StateRules.h"

#include "KytPlatform.h"
#include "kyt/services/Foe.h"
#include "kyt/services/SiiStore.h"

#include <algorithm>
#include <cstring>
#include <map>
#include <tuple>

namespace {

// UserDelay waits in microseconds, all of them blocking the calling thread. RunReset spends 100000
// + 500000 + 500000, so 1.1 s, EnterBootstrap 2 s and LeaveBootstrap 3 s.
constexpr uint32_t kResetStepUs = 100000;
constexpr uint32_t kResetSettleUs = 500000;
constexpr uint32_t kBootStepUs = 1000000;
constexpr uint32_t kFoeStageGapUs = 1000;
constexpr uint32_t kVersionSdoTimeout = 1000000;
// Drives sit at positions 0 to 6, and the built-in table holds two records for each, 14 in all.
constexpr int kDriveSlvCnt = 7;
constexpr uint32_t kDeviceTypeSdoTimeout = 1000000;
constexpr uint32_t kCia402Profile = 402;

// A reply buffer that holds one payload of any geometry.
using ReplyBuf = std::array<uint8_t, SPI_DATA_SIZE_MAX>;

// What a slave's AL status code means, beside the line that shows it.
QString AlStatusMeaning(int nSlv, uint16_t u16Code)
{
    return QStringLiteral("Slave %1 AL status code %2")
        .arg(nSlv)
        .arg(QString::fromStdString(kyt::services::AlStatusCodeLine(u16Code)));
}

// The state display's log lines: the refresh for slave 0 and all, the read.
kyt::services::StateHooks StateLogHooks(const LogFn &log)
{
    // The lambdas keep a reference to the caller's log function, not a copy, so the hooks must not
    // outlive it. Both users hand them to a call and drop them on return; storing them would leave
    // a dangling reference.
    kyt::services::StateHooks hooks;
    hooks.refreshing = [&log] { log(QStringLiteral("Waiting KYT_EcatStateUpdate...")); };
    hooks.refreshed = [&log](int32_t r) {
        log(r <= 0 ? QString::asprintf("KYT_EcatStateUpdate fail(%d)", r) : QStringLiteral("KYT_EcatStateUpdate done"));
    };
    hooks.reading = [&log](uint8_t u8Slv) { log(QString::asprintf("Waiting KYT_EcatStateGet(%d)...", u8Slv)); };
    hooks.read = [&log](uint8_t u8Slv, const StateRead &read) {
        log(read.bRead ? QString::asprintf("(%d) EcState(0x%X)", u8Slv, read.u8Raw)
                       : QString::asprintf("KYT_EcatStateGet fail(%d)", 0));
        // Closes the read in the log whatever its result, so this line is no sign of success; the
        // line before it tells that.
        log(QString::asprintf("KYT_EcatStateGet(%d) done", u8Slv));
    };
    return hooks;
}

// Reads one 16-bit value from the slave's information; in RunOpen code 7 is the AL status code, 8
// the output bytes and 9 the input bytes. On failure it returns false and leaves u16Value as it
// was, so callers test the result before using the value.
bool InfoWord(uint8_t u8Slv, uint8_t u8Code, uint16_t &u16Value)
{
    ReplyBuf buf{};
    if (KYT_SlaveInfoGet(u8Slv, u8Code, buf.data()) <= 0)
        return false;
    // The low byte comes first: 0x34, 0x12 gives 0x1234.
    u16Value = static_cast<uint16_t>(buf[0] | (buf[1] << 8));
    return true;
}

// The slave selector's entries, then the process-image sizes.
void ReadSizes(uint16_t &u16Rx, uint16_t &u16Tx, const char *pszUnit, const LogFn &log)
{
    // The unit text is joined directly to the number: 12 bytes show as "RxPDOSize 12Byte(s)" on
    // Open and as "RxPDOSize 12" on ReScan, which passes an empty unit.
    u16Rx = KYT_FifoRxPdoSizeGet();
    log(QString::asprintf("RxPDOSize %d", u16Rx) + QLatin1String(pszUnit));
    u16Tx = KYT_FifoTxPdoSizeGet();
    log(QString::asprintf("TxPDOSize %d", u16Tx) + QLatin1String(pszUnit));
}

// Open steps 19 to 20 and ReScan step 15: the state of all slaves, then
// the model and the PDO assignment of every slave. true when complete.
bool ShowStateAndScan(int nSlvCnt, LiveScanContext &ctx, StateRead &allState, std::unique_ptr<CEcatNetInfo> &pNet)
{
    // The state is read before anything can fail, so allState is filled even when the scan below
    // gives up; both callers therefore set bStateShown before they look at the result.
    allState = ReadEcState(kAllSlaves, ctx.log);
    const auto u8Cnt = static_cast<uint8_t>(nSlvCnt);
    // GetSlvInfo creates the model that the later steps dereference, so a failure has to return
    // here. The two GetPdoInfo calls then add the assignments, and pNet keeps whatever was built
    // when one of them fails.
    int r = GetSlvInfo(pNet, u8Cnt, ctx);
    if (r <= 0) {
        ctx.log(QString::asprintf("GetSlvInfo return %d", r));
        return false;
    }
    r = GetPdoInfo(*pNet, u8Cnt, kSmaRx, ctx);
    if (r <= 0) {
        ctx.log(QString::asprintf("GetPdoInfo(0x1c12) return %d", r));
        return false;
    }
    r = GetPdoInfo(*pNet, u8Cnt, kSmaTx, ctx);
    if (r <= 0) {
        ctx.log(QString::asprintf("GetPdoInfo(0x1c13) return %d", r));
        return false;
    }
    // Names come last because they are given to entries that both assignment scans have to find
    // first. Finding none is no failure, it only leaves out the log line.
    if (const int nNamed = NameScannedEntries(*pNet, ctx))
        ctx.log(QString::asprintf("%d PDO entries named", nNamed));
    return true;
}

// Empty when the slave is a CiA 402 drive, else why it is not one.
QString NotADriveReason(uint8_t u8Slv)
{
    ReplyBuf buf{};
    const int32_t r = KYT_EcatSdoRead(u8Slv, 0x1000, 0, 4, kDeviceTypeSdoTimeout, buf.data());
    // A reply shorter than the four bytes of the object counts as no device type, so a slave
    // without a mailbox or without the object is left alone by ReScan.
    if (r < 4)
        return QStringLiteral("no device type 0x1000 to read");
    // Little-endian assembly. The top byte is widened to unsigned before its shift, since a value
    // of 0x80 or more moved up by 24 would reach the sign bit of an int.
    const uint32_t u32Type = static_cast<uint32_t>(buf[0] | (buf[1] << 8) | (buf[2] << 16)) |
                             (static_cast<uint32_t>(buf[3]) << 24);
    // The low 16 bits carry the profile number and the high 16 bits are ignored: 0x00020192 has
    // 0x0192 = 402 and passes, while 0x00000191 gives 401 and is refused.
    if ((u32Type & 0xFFFF) == kCia402Profile)
        return {};
    return QString::asprintf("device type 0x%08X, not a CiA 402 drive", u32Type);
}

// Sets up one slave's process data from its table row instead of from what the slave reports. The
// caller has checked that the row's output size is not negative and that u8Slv lies within the
// table.
void DirectAssign(uint8_t u8Slv, const InitParamTbl &tbl, const LogFn &log)
{
    const auto i = static_cast<std::size_t>(u8Slv);
    const auto u16OBytes = static_cast<uint16_t>(tbl.an16OByteSize[i]);
    // A negative input size becomes 0; cast unchanged, -1 would turn into 65535 bytes.
    const auto u16IBytes = static_cast<uint16_t>(std::max<int16_t>(tbl.an16IByteSize[i], 0));
    // The sizes go over in bits: 6 output bytes and 8 input bytes are passed as 48 and 64.
    KYT_DirectAssign(u8Slv, 1, static_cast<uint16_t>(u16OBytes * 8), static_cast<uint16_t>(u16IBytes * 8));
    const std::array<uint16_t, 2> au16Len = {u16OBytes, u16IBytes};
    for (std::size_t sm = 0; sm < 2; ++sm) {
        // Index 0 is sync manager 2 with the output length, index 1 is sync manager 3 with the
        // input length. A length of 0 disables that sync manager rather than leaving it enabled
        // with nothing to carry.
        const auto u8Sm = static_cast<uint8_t>(2 + sm);
        const uint8_t u8Enable = au16Len[sm] != 0 ? 1 : 0;
        KYT_EcatConfigSM(u8Slv, u8Sm, tbl.au16SMAddr[i][sm], au16Len[sm], tbl.au8CtrlReg[i][sm], u8Enable);
        log(QString::asprintf("KYT_EcatConfigSM(%d, %d, 0x%X, 0x%X, 0x%X, %d)\n", u8Slv, u8Sm, tbl.au16SMAddr[i][sm],
                              au16Len[sm], tbl.au8CtrlReg[i][sm], u8Enable));
    }
}

} // namespace

QString FirmwareTitle(uint8_t u8FwVer, uint32_t u32FwWord)
{
    // Version 0x0A with word 0x1234 gives " FW(0x0A - 0x00001234)" after the product title.
    return QLatin1String(kProductTitle) + QString::asprintf(" FW(0x%02X - 0x%08X)", u8FwVer, u32FwWord);
}

StateRead ReadEcState(uint8_t u8Slv, const LogFn &log)
{
    return kyt::services::showState(u8Slv, u8Slv == 0 || u8Slv == kAllSlaves, StateLogHooks(log));
}

StateChange ChangeEcState(uint8_t u8Slv, uint8_t u8Cur, uint8_t u8Target, int nSlvCnt, const LogFn &log)
{
    // Starts from the display hooks, because the change ends with a state display of its own, and
    // adds the hooks for refusal, request, check and AL status.
    kyt::services::StateHooks hooks = StateLogHooks(log);
    hooks.refused = [&log](uint8_t u8Who, uint8_t u8From, uint8_t u8To) {
        log(QString::asprintf("(%d) ERROR (0x%02X can't jump to 0x%02X)", u8Who, u8From, u8To));
    };
    hooks.requesting = [&log](uint8_t u8Who, uint8_t u8Request) {
        log(QString::asprintf("Waiting KYT_EcatStateSet(%d, 0x%X)....", u8Who, u8Request));
    };
    hooks.checkRefreshed = [&log](int32_t r) {
        if (r <= 0)
            log(QString::asprintf("KYT_EcatStateUpdate fail(%d)", r));
    };
    hooks.checked = [&log](uint8_t u8Who, std::optional<uint8_t> state) {
        if (!state)
            log(QString::asprintf("%d KYT_EcatStateGet fail(%d)", u8Who, 0));
        else if (*state & kStateError)
            log(QString::asprintf("(%d) EC_STATE_ERROR(0x%X)", u8Who, *state));
    };
    hooks.requested = [&log](uint8_t u8Who, uint8_t u8Request, int32_t r) {
        if (r <= 0)
            log(QString::asprintf("KYT_EcatStateSet fail(%d)", r));
        log(QString::asprintf("KYT_EcatStateSet(%d, 0x%X) done", u8Who, u8Request));
    };
    hooks.notReached = [&log](uint8_t u8Who, uint8_t u8Raw) {
        log(QString::asprintf("%d ERROR : State at %X", u8Who, u8Raw));
    };
    hooks.alStatus = [&log](int nWho, uint16_t u16Code) {
        log(QString::asprintf("slv%d ALstatuscode 0x%x\n", nWho, u16Code));
        if (u16Code != 0)
            log(AlStatusMeaning(nWho, u16Code));
    };
    const kyt::services::StateChange done = kyt::services::changeState(u8Slv, u8Cur, u8Target, nSlvCnt, hooks);

    StateChange change;
    change.bRefused = done.bRefused;
    change.u8Request = done.u8Request;
    change.shown = done.shown;
    // A refusal sent no request, so there is nothing to read back: au8States and strFailure stay
    // empty, and the caller must test bRefused before taking an empty strFailure for success.
    if (done.bRefused)
        return change;
    if (nSlvCnt > 0) {
        // One byte per slave, capped at 255 entries. A failed read clears the vector again, so
        // empty means "not read" and zeros are never passed on as states.
        change.au8States.assign(static_cast<std::size_t>(std::min(nSlvCnt, 255)), 0);
        if (KYT_EcatStateGetAll(change.au8States.data(), static_cast<uint16_t>(change.au8States.size())) != 1)
            change.au8States.clear();
    }
    if (!done.bReached) {
        const QString strWho = u8Slv == kAllSlaves ? QStringLiteral("The slaves") : QStringLiteral("Slave %1").arg(u8Slv);
        // The request may carry the acknowledge bit above the state, so only the low four bits are
        // named: 0x12 is shown as state 0x02.
        const auto u8Wanted = static_cast<uint8_t>(done.u8Request & 0x0F);
        change.strFailure = QStringLiteral("%1 did not reach %2: %3 is shown.")
                                .arg(strWho, QString::fromStdString(kyt::services::stateWithCode(u8Wanted)),
                                     done.shown.bRead
                                         ? QString::fromStdString(kyt::services::stateWithCode(done.shown.u8Raw))
                                         : QStringLiteral("no state"));
        // Adds one line for each slave that gave a nonzero AL status code; slaves without a code
        // or with code 0 would only lengthen the message.
        for (const kyt::services::SlaveStateReport &r : done.alCodes)
            if (r.alCode && *r.alCode != 0)
                change.strFailure += QLatin1Char('\n') + AlStatusMeaning(r.nSlave, *r.alCode);
    }
    return change;
}

// The order is bridge, library, firmware, link, network, slaves, sizes, scan, FIFOs. Every early
// return hands back the flags reached so far, and bComplete is set only at the very end.
OpenOutcome RunOpen(const OpenSettings &settings, LiveScanContext &ctx)
{
    const LogFn &log = ctx.log;
    OpenOutcome out;
    out.bPcie = settings.bPcie;
    using Outcome = kyt::services::OpenResult::Outcome;
    const kyt::services::OpenResult opened =
        kyt::services::openDevice(settings.bPcie ? kyt::services::Bridge::pcie : kyt::services::Bridge::usb, 0);
    if (opened.outcome == Outcome::noBridge) {
        log(QString::asprintf("UserSys_Init fail %d", opened.nBridgeResult));
        return out;
    }
    // From here the bridge is open, and it stays so on most of the early returns below; the caller
    // then has to close the device. Only the missing link and the empty network take the flag
    // back.
    out.bDeviceOpen = true;
    log(QStringLiteral("UserSys_Init success"));
    if (opened.outcome == Outcome::libraryFailed) {
        log(QStringLiteral("KYT_InitLibrary fail"));
        return out;
    }
    // The chip data is taken before the link is judged, so the title can show the firmware even
    // with the cable unplugged.
    out.u8FwVer = opened.chip.u8FirmwareVersion;
    out.u32FwWord = opened.chip.u32FirmwareWord;
    ctx.au8ChipUid = opened.chip.au8Uid;
    out.bFwRead = true;
    log(ChipUidLine(ctx.au8ChipUid));
    if (opened.outcome == Outcome::noLink) {
        log(QStringLiteral("Please check ethernet cable\n"));
        // The session closed all of it: the window does not offer a device
        // whose link is already closed.
        out.bDeviceOpen = false;
        out.bLinkDown = true;
        return out;
    }
    KYT_RtaSetEnable(0);
    KYT_RtaClose();
    out.bLibReady = true;

    kyt::services::NetworkOptions network;
    network.u16DcActivation = settings.bDcActive ? kDcActivation : 0;
    network.u32CycleTimeNs = settings.u32CycleTimeNs;
    network.bMasterShift = settings.bMasterShift;
    // The mode outlives an Open in the library: without the file the
    // network starts in the default mode again.
    network.u8InitMode = settings.bInitParam ? kInitModeDirect : kInitModeDefault;
    const kyt::services::NetworkResult started = kyt::services::startNetwork(network);
    // When the link could not be read, neither link line is logged, and bStarted alone decides
    // whether the Open goes on.
    if (started.bLinkRead) {
        if (!started.bLink) {
            log(QStringLiteral("Net not connected"));
            return out;
        }
        log(QStringLiteral("Net connected"));
    }
    if (!started.bStarted) {
        log(QStringLiteral("KYT_EcatInit fail"));
        return out;
    }
    out.bNetStarted = true;
    out.bNetReady = true;
    log(QStringLiteral("KYT_EcatInit done"));

    // A count the chip could not give reads as its failure value, 255.
    out.nSlvCnt = started.slaveCount.value_or(0xFF);
    log(QString::asprintf("Found %d slaves", out.nSlvCnt));
    // The window's table holds two records per slave, which halves its size as a slave limit. Only
    // the log line depends on it; nSlvCnt keeps the full count for the loops and the scan below.
    if (out.nSlvCnt > kPdoCfgTblSize / 2)
        log(QString::asprintf("The chip reports %d slaves; the window shows the first %d (kyt reaches every slave)",
                              out.nSlvCnt, kPdoCfgTblSize / 2));
    // An empty network is closed here, unlike the other failures after the link check. bLibReady
    // and bNetStarted stay true as a record of the steps passed, so bDeviceOpen is the flag that
    // tells whether there is still something to close.
    if (out.nSlvCnt == 0) {
        out.bNetReady = false;
        UserSys_Close();
        KYT_CloseLibrary();
        out.bDeviceOpen = false;
        out.bNoSlave = true;
        return out;
    }
    for (int i = 0; i < out.nSlvCnt; ++i) {
        const auto u8Slv = static_cast<uint8_t>(i);
        // A negative output size in the table means that this slave has no direct assignment; 0 is
        // a valid size and is applied. The index test comes first and keeps the array access in
        // range.
        if (settings.bInitParam && i < kInitParamSlvCnt && settings.initParam.an16OByteSize[u8Slv] >= 0)
            DirectAssign(u8Slv, settings.initParam, log);
        uint16_t u16Code = 0;
        if (!InfoWord(u8Slv, 7, u16Code))
            log(QString::asprintf("Slave %d Get AL StatusCode failed...", i));
        else if (u16Code != 0) {
            log(QString::asprintf("Slave %d AL StatusCode(%d)...", i, u16Code));
            log(AlStatusMeaning(i, u16Code));
        }
    }
    // Called once after all direct assignments and before the loop below reads the resulting byte
    // counts.
    if (settings.bInitParam)
        KYT_EcatConfigMap();
    for (int i = 0; i < out.nSlvCnt; ++i) {
        const auto u8Slv = static_cast<uint8_t>(i);
        uint16_t u16Bytes = 0;
        log(InfoWord(u8Slv, 8, u16Bytes) ? QString::asprintf("Slave %d OBytes %d", i, u16Bytes)
                                         : QString::asprintf("Slave %d Get Obytes failed...", i));
        log(InfoWord(u8Slv, 9, u16Bytes) ? QString::asprintf("Slave %d IBytes %d", i, u16Bytes)
                                         : QString::asprintf("Slave %d Get Ibytes failed...", i));
    }
    out.bSlavesListed = true;
    ReadSizes(out.u16RxPdoSize, out.u16TxPdoSize, "Byte(s)", log);
    out.bSizesRead = true;

    out.bStateShown = true;
    if (!ShowStateAndScan(out.nSlvCnt, ctx, out.allState, out.pNet))
        return out;
    out.bScanned = true;
    KYT_SetTxFIFOCnt(kFifoDepth);
    KYT_SetRxFIFOCnt(kFifoDepth);
    KYT_InitFIFO();
    out.bComplete = true;
    return out;
}

void RunClose(bool bNetReady, const LogFn &log)
{
    // The one hook reports a failed state request. Nothing is returned, so the log is the only
    // place where it shows.
    kyt::services::closeDevice(bNetReady, {[&log](int32_t r) { log(QString::asprintf("KYT_EcatStateSet fail(%d)", r)); }});
}

void ReadPdoSizes(uint16_t &u16Rx, uint16_t &u16Tx, const LogFn &log)
{
    ReadSizes(u16Rx, u16Tx, "Byte(s)", log);
}

void ReadRtaBuffer(const LogFn &log)
{
    std::array<uint8_t, 4> au8Buf{};
    uint8_t u8Code = 0;
    const int32_t r = KYT_RtaGetBuf(2, 4, au8Buf.data(), &u8Code);
    // Four bytes are read, but only the first two are shown, as a little-endian word: 0x10, 0x02
    // appears as 0x210.
    log(QString::asprintf("nret %d TxPDO[6] = 0x%X cod(0x%X)\n", r, au8Buf[0] | (au8Buf[1] << 8), u8Code));
}

std::array<uint32_t, 2> ResetDirMasks(bool bPin12)
{
    // Line 0 (configuration pin) stays an input, reading high, unless
    // "Pin12 " asks for it to be driven low through the reset.
    const uint32_t u32Cfg = bPin12 ? 0 : 1;
    return {u32Cfg | 0xFFFFFC, u32Cfg | 0xFFFFFE};
}

void RunReset(bool bPin12, const LogFn &log)
{
    const std::array<uint32_t, 2> au32Dir = ResetDirMasks(bPin12);
    // The output values are zeroed before any line becomes an output, so that a line goes low at
    // the moment it is driven.
    int32_t r = AX9_SetGpioVal(0);
    if (r != 1)
        log(QString::asprintf("AX9_SetGpioVal(0) fail(%d)", r));
    r = AX9_SetGpioDir(au32Dir[0]);
    if (r != 1)
        log(QString::asprintf("AX9_SetGpioDir(0xFFFFFC) fail(%d)", r));
    UserDelay(kResetStepUs);
    AX9_SetGpioDir(au32Dir[1]);
    UserDelay(kResetSettleUs);
    // Releases every line, including a configuration pin held low through both steps; the wait
    // after it comes before the pin is read back.
    AX9_SetGpioDir(0xFFFFFF);
    UserDelay(kResetSettleUs);
    int32_t nPin = 0;
    r = AX9_GetConfigPin(&nPin);
    if (r == 1)
        log(nPin == 0 ? QStringLiteral("KYT at Normal mode") : QStringLiteral("KYT at FW upgrade mode"));
    else
        log(QString::asprintf("AX9_GetConfigPin fail(%d)[0x%X]", r, static_cast<unsigned>(nPin)));
}

ReScanOutcome RunReScan(const OpenSettings &settings, bool bDeviceOpen, bool bNetReady, LiveScanContext &ctx)
{
    const LogFn &log = ctx.log;
    ReScanOutcome out;
    out.bNetReady = bNetReady;
    if (!bDeviceOpen) {
        log(QStringLiteral("Device not opened"));
        return out;
    }
    uint32_t u32Link = 0;
    // Only a successful read that shows no link stops the run; when the pin cannot be read, the
    // run goes on.
    if (KYT_GetNetLinkPin(&u32Link) != 0 && u32Link == 0) {
        log(QStringLiteral("Net not connected"));
        return out;
    }
    // Starts the network only if no earlier run did. The flag in the outcome tells the caller
    // about the new start even when a later check returns.
    if (!out.bNetReady) {
        if (KYT_EcatInit(settings.bDcActive ? kDcActivation : 0, settings.u32CycleTimeNs,
                         settings.bMasterShift ? 1 : 0) <= 0) {
            log(QStringLiteral("KYT_EcatInit fail"));
            return out;
        }
        out.bNetReady = true;
        log(QStringLiteral("KYT_EcatInit done"));
    }
    const int32_t nUpdate = KYT_EcatStateUpdate();
    if (nUpdate <= 0)
        log(QString::asprintf("KYT_EcatStateUpdate fail(%d)", nUpdate));
    uint8_t u8St = 0;
    if (KYT_EcatStateGet(kAllSlaves, &u8St) == 0) {
        log(QString::asprintf("%d KYT_EcatStateGet fail(%d)", kAllSlaves, 0));
        return out;
    }
    // Tested before the comparison with PRE-OP, since a state with the error bit set would fail
    // that too and draw the wrong advice.
    if (u8St & kStateError) {
        log(QString::asprintf("(%d) EC_STATE_ERROR(0x%X)", kAllSlaves, u8St));
        return out;
    }
    if (u8St != kStatePreop) {
        log(QStringLiteral("Pleae change to PRE-OP state first"));
        return out;
    }
    // Process data is stopped and old frames are dropped before the mapping changes. The checks
    // above return without touching the FIFOs; ListAndScan sets them up and enables them again.
    KYT_EnableFIFO(0);
    KYT_ClearFIFO(0);

    // The built-in configuration is for drives: a slave that is not one
    // would be remapped into nonsense, a missing one only logs errors.
    const int nOnline = KYT_EcatSlvCntGet();
    std::vector<pdo_config_t> builtIn(2 * kDriveSlvCnt);
    FillDefaultDrivePdoCfg(builtIn);
    for (int k = 0; k < kDriveSlvCnt; ++k) {
        // The position is checked first, so no SDO read is sent to a slave that is not there.
        const QString strWhy = k >= nOnline ? QStringLiteral("not on the network") : NotADriveReason(static_cast<uint8_t>(k));
        if (!strWhy.isEmpty()) {
            out.anLeftAlone.push_back(k);
            log(QString::asprintf("Setup PDO : Slave%d left alone (", k) + strWhy + QLatin1Char(')'));
            continue;
        }
        for (const pdo_config_t &rec : builtIn)
            if (rec.SlvIdx == k)
                out.drivePdoCfg.push_back(rec);
    }
    // Says that the run reached this step, not that each record was accepted: a failed download
    // below is only logged and the next one follows. The vector may also be empty when no drive
    // was found.
    out.bConfigured = true;
    for (pdo_config_t &rec : out.drivePdoCfg) {
        const int32_t r = KYT_EcatSdoSetPdoConfig(&rec);
        log(QString::asprintf(r <= 0 ? "Setup PDO : Slave%d Sma(0x%X) error" : "Setup PDO : Slave%d Sma(0x%X) done",
                              rec.SlvIdx, rec.SmaIdx));
    }
    int32_t r = KYT_EcatReconfig();
    log(r < 0 ? QString::asprintf("KYT_ECAT_CONFIG error : %d\n", r) : QStringLiteral("KYT_ECAT_CONFIG done\n"));
    if (settings.bDcActive) {
        r = KYT_EcatConfigDC();
        log(r < 0 ? QString::asprintf("KYT_CMD_ECAT_INIT_DC_OP error : %d\n", r)
                  : QStringLiteral("KYT_CMD_ECAT_INIT_DC_OP done\n"));
        auto dcSync = [&](int nSlv, uint16_t u16Activation) {
            const int32_t n = KYT_EcatSetDCSync(static_cast<uint8_t>(nSlv), u16Activation, settings.u32CycleTimeNs);
            log(n < 0 ? QString::asprintf("KYT_CMD_ECAT_DCSYNC error : %d\n", n)
                      : QStringLiteral("KYT_CMD_ECAT_DCSYNC done\n"));
        };
        // With three slaves online, 0 to 2 are activated and the extra call is skipped. With seven
        // or more, slaves 0 to 6 are activated and slave 6 then gets a second call with activation
        // 0.
        const int nDcSlvCnt = std::min(kDriveSlvCnt, nOnline);
        for (int k = 0; k < nDcSlvCnt; ++k)
            dcSync(k, kDcActivation);
        if (nDcSlvCnt == kDriveSlvCnt)
            dcSync(kDriveSlvCnt - 1, 0);
    }

    ListAndScan(out, ctx);
    return out;
}

void ListAndScan(ReScanOutcome &out, LiveScanContext &ctx)
{
    out.nSlvCnt = KYT_EcatSlvCntGet();
    // With no slave the function returns before the sizes, FIFOs and scan; bSlavesListed and
    // bScanned stay false and pNet stays null.
    if (out.nSlvCnt == 0) {
        ctx.log(QStringLiteral("No found slave"));
        return;
    }
    out.bSlavesListed = true;
    ReadSizes(out.u16RxPdoSize, out.u16TxPdoSize, "", ctx.log);
    KYT_SetTxFIFOCnt(kFifoDepth);
    KYT_SetRxFIFOCnt(kFifoDepth);
    KYT_InitFIFO();
    KYT_EnableFIFO(1);
    out.bStateShown = true;
    out.bScanned = ShowStateAndScan(out.nSlvCnt, ctx, out.allState, out.pNet);
}

ApplyEniOutcome RunApplyEni(const CEcatNetInfo &eni, const CEcatNetInfo &live, LiveScanContext &ctx)
{
    ApplyEniOutcome out;
    QString strError;
    const std::optional<EniApplyResult> result = ApplyEni(eni, live, ctx.log, strError);
    // Without a result there is no new scan, so out.scan keeps its defaults and must not replace
    // what the window shows.
    if (!result) {
        out.strError = strError;
        return out;
    }
    out.bApplied = true;
    out.result = *result;
    ctx.log(QStringLiteral("KYT_ECAT_CONFIG done\n"));
    // ListAndScan does not set this flag itself; RunReScan fills it in beforehand, and so must
    // this caller.
    out.scan.bNetReady = true;
    ListAndScan(out.scan, ctx);
    return out;
}

EniConfigOutcome BuildEniConfig(const CEcatNetInfo &live, const std::vector<std::string> &extraFolders)
{
    EniConfigOutcome out;
    kyt::esi::Library library(kyt::esi::defaultFolders(extraFolders), kyt::esi::defaultCachePath());
    // Indexes the folders before the first lookup. Files and devices that cannot be used become
    // warnings and do not stop the build.
    library.refresh();
    for (const kyt::esi::FileState &f : library.files()) {
        if (!f.error.empty())
            out.astrWarnings << QStringLiteral("ESI file skipped: ") + QString::fromStdString(f.error);
        for (const std::string &s : f.skipped)
            out.astrWarnings << QStringLiteral("ESI device skipped: ") + QString::fromStdString(s);
    }
    std::vector<ScannedSlave> scanned;
    kyt::services::SiiStore siiStore;
    for (int i = 0; i < live.GetSlvCnt(); ++i) {
        ScannedSlave s{live.GetSlvPtr(i), std::nullopt};
        const CEniSlave &slv = *s.pLive;
        // The slave's own SII is asked for only when the library has no match for vendor and
        // product. The info is copied into the entry, and if there is none, the entry goes on
        // without it.
        if (library.find(slv.m_u32VendorId, slv.m_u32ProductCode).empty())
            if (const sii::Info *pInfo = siiStore.info(static_cast<uint8_t>(i), {slv.m_u32VendorId,
                                                                                slv.m_u32ProductCode,
                                                                                slv.m_u32Revision}))
                s.sii = *pInfo;
        scanned.push_back(std::move(s));
    }
    out.cfg = BuildNetworkCfg(scanned, &library, out.astrWarnings);
    return out;
}

int32_t FoEDownload(uint8_t u8Slv, const QByteArray &fileName, uint32_t u32Password, const QByteArray &data,
                    uint32_t u32Chunk, const std::function<void(qint64)> &progress, const std::atomic<bool> *pCancel)
{
    namespace svc = kyt::services;
    const std::span<const uint8_t> bytes(reinterpret_cast<const uint8_t *>(data.constData()),
                                         static_cast<std::size_t>(data.size()));
    const svc::TransferHooks hooks{[&progress](svc::TransferStep step, std::size_t nDone, std::size_t) {
                                       // Other transfer steps also reach this hook; letting them
                                       // through would mix their counts with the bytes staged.
                                       if (progress && step == svc::TransferStep::Write)
                                           progress(static_cast<qint64>(nDone));
                                   },
                                   [pCancel] { return pCancel && pCancel->load(); }};
    // The name ends at its first zero byte or at the array's size, whichever comes first: "fw.bin"
    // padded to 8 bytes is sent as 6 characters.
    const svc::FoeResult r = svc::writeFoe(u8Slv, std::string_view(fileName.constData(), strnlen(fileName.constData(),
                                                                   static_cast<std::size_t>(fileName.size()))),
                                           u32Password, bytes, hooks, u32Chunk, kFoeStageGapUs);
    // Folds the transfer's end into one number: 1 done, 0 cancelled, -1 refused, and for a failure
    // the library's own result.
    switch (r.end) {
    case svc::TransferEnd::Done:
        return 1;
    case svc::TransferEnd::Cancelled:
        return 0;
    case svc::TransferEnd::Refused:
        return -1;
    case svc::TransferEnd::Failed:
        break;
    }
    return r.nResult;
}

void EnterBootstrap(uint8_t u8Slv)
{
    // Bootstrap can be entered only from INIT, hence the two steps. Neither result is checked, so
    // the fixed waits are all that gives the slaves time to change.
    KYT_EcatStateSet(kAllSlaves, kStateInit);
    UserDelay(kBootStepUs);
    KYT_EcatStateSet(u8Slv, kStateBoot);
    UserDelay(kBootStepUs);
}

void LeaveBootstrap(uint8_t u8Slv)
{
    // Gives the slave time after the download before its state is changed. It then goes to INIT
    // alone, as Bootstrap has no direct way to PREOP, and the last request brings all slaves up
    // together.
    UserDelay(kBootStepUs);
    KYT_EcatStateSet(u8Slv, kStateInit);
    UserDelay(kBootStepUs);
    KYT_EcatStateSet(kAllSlaves, kStatePreop);
    UserDelay(kBootStepUs);
}

QString ReadSoftwareVersion(uint8_t u8Slv)
{
    // The version is read into a zeroed buffer that holds a whole reply.
    ReplyBuf buf{};
    if (KYT_EcatSdoRead(u8Slv, 0x100A, 0, 5, kVersionSdoTimeout, buf.data()) <= 0)
        return {};
    // Limits the text to 31 characters and guarantees its end; a shorter text ends at the zeros
    // already in the buffer.
    buf[31] = 0;
    return QString::fromLatin1(reinterpret_cast<const char *>(buf.data()));
}
