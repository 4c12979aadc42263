// Opening and closing the device, slave identities and AL states, over the
// application library's session and states.
#include "Link.hpp"
#include "Services.hpp"

#include "kyt/services/Session.h"
#include "kyt/services/States.h"

#include "KytUsrDriver.h"

#include <atomic>

namespace kyt::python {

namespace {

// Guards one process-wide session with an open flag and turns the library's failures into Failure
// exceptions. openDevice brings up the session and then the network, and sets the flag only when
// both worked; closeDevice undoes this. The slave functions check the flag first and then ask the
// session or the library. Only openDevice and closeDevice take callLock here.
std::atomic<bool> g_bOpen{false};

// The process's one session; never destroyed, so that no close runs while
// the process tears its libraries down.
services::Session &session()
{
    static auto *pSession = new services::Session;
    return *pSession;
}

} // namespace

// The library's own chip mutex, not a separate one, so holding it also keeps out library code that
// locks the chip. It is recursive, so a thread that holds it may still call openDevice or
// closeDevice.
std::recursive_mutex &callLock() { return services::chipMutex(); }

bool isOpen() { return g_bOpen; }
// Changes the flag alone; the session is neither opened nor closed.
void markOpen(bool bOpen) { g_bOpen = bOpen; }

void requireOpen()
{
    if (!g_bOpen)
        throw Failure("DeviceClosed", "the device is closed");
}

OpenInfo openDevice(bool bUsb, uint32_t u32CycleTimeNs, bool bDc)
{
    std::lock_guard lock(callLock());
    if (g_bOpen)
        throw Failure("Error", "a device is already open in this process; close its Master first");
    if (const std::optional<std::string> why = session().open(bUsb ? services::Bridge::usb : services::Bridge::pcie))
        throw Failure("Error", *why);
    services::NetworkOptions options;
    options.u32CycleTimeNs = u32CycleTimeNs;
    options.u16DcActivation = bDc ? services::kDcActivation : 0;
    if (const std::optional<std::string> why = session().startNetwork(options)) {
        // The session is already open at this point, so it is closed again before throwing; the
        // flag is still false and closeDevice would return without doing it.
        session().close();
        throw Failure("Error", *why);
    }
    OpenInfo info;
    info.u8FirmwareVersion = session().chip().u8FirmwareVersion;
    info.u32FirmwareWord = session().chip().u32FirmwareWord;
    info.au8ChipUid = session().chip().au8Uid;
    info.nSlaveCount = session().slaveCount();
    g_bOpen = true;
    return info;
}

void closeDevice()
{
    // Runs before the lock is taken, and even when the device is already closed. Stopping under
    // the lock could deadlock if the cyclic work needs the lock to finish.
    cyclicStop();
    std::lock_guard lock(callLock());
    if (!g_bOpen)
        return;
    // Cleared before the session closes, so that requireOpen, which takes no lock, already refuses
    // new calls during the close.
    g_bOpen = false;
    session().close();
}

std::vector<Identity> slaveList()
{
    requireOpen();
    std::vector<Identity> list;
    try {
        for (const services::SlaveIdentity &id : session().slaves())
            list.push_back({id.u32VendorId, id.u32ProductCode, id.u32Revision, id.strName});
    } catch (const services::SessionError &e) {
        throw Failure("Error", e.what());
    }
    return list;
}

Bytes slaveInfo(uint8_t u8Slave, uint8_t u8Code)
{
    requireOpen();
    Bytes buf(SPI_DATA_SIZE_MAX);
    const int32_t n = KYT_SlaveInfoGet(u8Slave, u8Code, buf.data());
    // Zero bytes count as a failure too, so a returned buffer is never empty.
    if (n <= 0)
        throw Failure("Error", "information code " + std::to_string(u8Code) + " of slave " + std::to_string(u8Slave) +
                                   " could not be read");
    buf.resize(static_cast<std::size_t>(n));
    return buf;
}

uint8_t slaveState(uint8_t u8Slave)
{
    requireOpen();
    const std::optional<uint8_t> state = services::readState(u8Slave);
    if (!state)
        throw Failure("Error", "the AL state of slave " + std::to_string(u8Slave) + " could not be read");
    return *state;
}

std::optional<uint16_t> alStatus(uint8_t u8Slave)
{
    requireOpen();
    // Unlike slaveState, hands an empty result on to the caller instead of throwing.
    return services::readAlStatusCode(u8Slave);
}

StateOutcome setState(int nSlave, uint8_t u8State, int nTimeoutMs)
{
    requireOpen();
    // Missing the target state is no exception: the caller must look at the outcome's reached flag
    // and its list of failing slaves.
    const services::LadderResult r = services::climbTo(session().slaveCount(), nSlave, u8State, nTimeoutMs);
    StateOutcome out{r.bReached, r.u8Step, {}};
    for (const services::SlaveStateReport &s : r.failing)
        out.failing.push_back({s.nSlave, s.state, s.alCode});
    return out;
}

} // namespace kyt::python
