// The calls the Python layer makes, one per service. Each takes the call
// lock, checks that the device is open, and is run without the GIL; results
// are plain C++ values that the bindings hand to Python.
#pragma once

#include "kyt/services/DcSweep.h"
#include "kyt/services/NetDiag.h"
#include "kyt/services/Recorder.h"
#include "kyt/services/ProcessImage.h"

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace kyt::python {

using Bytes = std::vector<uint8_t>;

// ---- Device (Device.cpp) --------------------------------------------------

struct OpenInfo {
    uint8_t u8FirmwareVersion = 0;
    uint32_t u32FirmwareWord = 0;
    std::array<uint8_t, 16> au8ChipUid{};
    int nSlaveCount = 0;
};

// Opens the bridge, starts the library and the EtherCAT network; bDc with
// distributed clocks (activation 0x0300), as the workbench with "DC Active".
OpenInfo openDevice(bool bUsb, uint32_t u32CycleTimeNs, bool bDc);
// Stops a cyclic exchange, takes the slaves back to PREOP when one is in
// OP, and closes. Nothing happens when no device is open.
void closeDevice();

struct Identity {
    uint32_t u32VendorId = 0;
    uint32_t u32ProductCode = 0;
    uint32_t u32Revision = 0;
    std::string strName;
};
// The identity of every slave, in bus order.
std::vector<Identity> slaveList();
// The reply to information code u8Code (40: mailbox protocols); Error when none came.
Bytes slaveInfo(uint8_t u8Slave, uint8_t u8Code);

// AL state byte (0xFF: the lowest of all); Error when it cannot be read.
uint8_t slaveState(uint8_t u8Slave);
// AL status code, or nothing when the chip does not give it.
std::optional<uint16_t> alStatus(uint8_t u8Slave);
// One slave (nSlave < 0: all) taken to u8State step by step, each step
// awaited for about nTimeoutMs; every slave that did not follow is named.
struct StateOutcome {
    bool bReached = false;
    uint8_t u8Step = 0; // the step that failed
    struct Slave {
        int nSlave = 0;
        std::optional<uint8_t> state;
        std::optional<uint16_t> alCode;
    };
    std::vector<Slave> failing;
};
StateOutcome setState(int nSlave, uint8_t u8State, int nTimeoutMs);

// ---- Files (Files.cpp) -----------------------------------------------------

Bytes siiRead(uint8_t u8Slave, std::size_t nMaxBytes);
void siiWrite(uint8_t u8Slave, const Bytes &image, bool bVerify);
Bytes foeRead(uint8_t u8Slave, const std::string &strName, uint32_t u32Password);
void foeWrite(uint8_t u8Slave, const std::string &strName, const Bytes &data, uint32_t u32Password);

// ---- Diagnostics (Diag.cpp) ------------------------------------------------

struct DiagSweep {
    services::NetDiag diag;
    std::vector<int> uncleared; // slaves whose counters could not be cleared
};
// One sweep of the n slaves' registers, their counters cleared first with bClear.
DiagSweep diagSweep(int nSlaveCount, bool bClear);
// One DC sweep of the n slaves, kept between calls for the difference range.
services::DcReport dcSweep(int nSlaveCount);
// Polls the chip's DC-stable flag until it is set or the time is up.
bool waitDcStable(double dTimeoutSeconds);

// ---- Process data (ProcessImage.cpp) ---------------------------------------

// Output and input image sizes in bytes as the chip reports them; the
// images are resized to them (outputs kept where they fit).
std::pair<uint16_t, uint16_t> imageSizes();
// One direct exchange; Error when no input image came back.
void exchange();
// The live scan's layout of the images, kept for entryRead and entryWrite:
// each entry of each direction with its position k there.
struct LayoutRow {
    int nDir = 0;
    int nSlave = 0;
    std::size_t k = 0;
    uint16_t u16Index = 0;
    uint8_t u8SubIndex = 0;
    std::string strName;
    std::string strKey; // the name that finds it among its slave's entries
    uint32_t u32BitOffset = 0;
    uint32_t u32BitLength = 0;
    std::string strType;
};
std::vector<LayoutRow> scanLayout();
// An entry's value in the image of the last exchange, with its type.
services::EntryValue entryRead(int nDir, std::size_t k);
// An output entry's value into the output image; std::invalid_argument
// (ValueError) when it does not fit the entry.
void entryWrite(std::size_t k, const services::EntryValue &value);
Bytes imageBytes(int nDir);

void cyclicStart(double dPeriodS);
// Stops the thread; the message of the failure that stopped it earlier, if any.
std::optional<std::string> cyclicStop();
bool cyclicRunning();
std::optional<std::string> cyclicFailure();
uint64_t cyclicCount();

// ---- Recording (Record.cpp) ------------------------------------------------

// A recorder the cyclic thread feeds from its next exchange on; Error when
// the file cannot be written or one is running already.
void recordStart(services::Recorder::Options options);
// One exchange of the cyclic thread, when a recorder runs.
void recordExchange(const services::ExchangeRecord &exchange);
// Ends the recording; its final status, nothing when none ran.
std::optional<services::RecordStatus> recordStop(const std::string &strReason);
std::optional<services::RecordStatus> recordStatus();

} // namespace kyt::python
