// One use of the chip from open to close, in the order the workbench opens
// a device: device type, bridge (SPI clock 24 MHz), library start-up,
// firmware version and chip identifier, then the EtherCAT network start
// with its DC and cycle settings, the slave count and the slave list. One
// close for every front end. The library drives one device per process, so
// the open device and its lock are the process's.
#pragma once

#include <array>
#include <cstdint>
#include <functional>
#include <mutex>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

namespace kyt::services {

// One caller at a time for operations made of several library calls (a
// state ladder, an SDO read in pieces, a dictionary): a re-entrant lock for
// the process, held for the handle's life. The library's own lock keeps
// single calls apart; this one keeps sequences whole.
class ChipLock {
public:
    ChipLock();
    ChipLock(const ChipLock &) = delete;
    ChipLock &operator=(const ChipLock &) = delete;

private:
    std::unique_lock<std::recursive_mutex> m_lock;
};
// The mutex ChipLock holds, for callers that lock with their own guards.
std::recursive_mutex &chipMutex();

// Chooses the virtual chip for the process (KYT_SIMULATOR) before a device
// is opened: an empty network is the built-in one, else an ENI file (.xml)
// or a network file that lists slaves by ESI file. The reason when the file
// cannot be read ("cannot read ENI file net.xml"), else empty.
std::string selectSimulator(const std::string &strNetwork);
// The network file the virtual chip was given, empty for the built-in
// network or a real device.
std::string simulatedNetworkFile();

enum class Bridge { usb, pcie, automatic /* PCIe, else USB */ };

inline constexpr uint32_t kSpiClockHz = 24000000;
inline constexpr uint16_t kDcActivation = 0x0300;
inline constexpr uint8_t kInitModeDefault = 0x31;
inline constexpr uint8_t kInitModeDirect = 0x30; // the caller assigns the process data itself

struct ChipIdentity {
    uint8_t u8FirmwareVersion = 0;
    uint32_t u32FirmwareWord = 0;
    std::array<uint8_t, 16> au8Uid{};
};

struct OpenResult {
    enum class Outcome {
        noBridge,      // UserSys_Init failed: nothing is open
        libraryFailed, // KYT_InitLibrary failed: the bridge stays open until closeDevice
        noLink,        // no Ethernet link: identity read, then bridge and library closed
        ready,
    } outcome = Outcome::noBridge;
    bool bUsb = false;         // the bridge tried last
    int32_t nBridgeResult = 0; // of UserSys_Init
    ChipIdentity chip;         // for noLink and ready
};

// u8CrcType SPI_CRC_TYPE_CRC32 switches check words on (the window passes 0).
OpenResult openDevice(Bridge bridge, uint8_t u8CrcType);

struct NetworkOptions {
    uint16_t u16DcActivation = 0; // kDcActivation: distributed clocks on
    uint32_t u32CycleTimeNs = 2000000;
    bool bMasterShift = true;
    uint8_t u8InitMode = kInitModeDefault;
};

struct NetworkResult {
    bool bLinkRead = false; // KYT_GetNetLinkPin answered
    bool bLink = false;
    int32_t nInitResult = 0;  // of KYT_EcatInit; 0 when the link was down
    bool bStarted = false;    // KYT_EcatInit succeeded
    std::optional<int> slaveCount; // nothing when it could not be read
};

// The link check, the init mode and KYT_EcatInit, then the slave count. A
// link reported down stops before the start.
NetworkResult startNetwork(const NetworkOptions &options);

struct SlaveIdentity {
    int nPosition = 0;
    uint32_t u32VendorId = 0;
    uint32_t u32ProductCode = 0;
    uint32_t u32Revision = 0;
    std::string strName; // as the slave holds it (ISO-8859-1)
};
// Vendor id, product code, revision and name; nothing when one of the
// three numbers cannot be read.
std::optional<SlaveIdentity> readSlaveIdentity(uint8_t u8Slave);

struct CloseHooks {
    // The slaves in OP were asked back to PREOP and did not get there.
    std::function<void(int32_t nResult)> preopFailed;
};
// The one close: when the network is up and a slave is in OP, all slaves go
// back to PREOP (their outputs stop), then the bridge and the library close.
// A cyclic exchange must have stopped before.
void closeDevice(bool bNetworkUp, const CloseHooks &hooks = {});

// Thrown by Session::slaves.
class SessionError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// The sequence above for a front end that opens, works and closes: the
// bridge, the library and the network, the slave list, the close on
// destruction.
class Session {
public:
    Session() = default;
    ~Session();
    Session(const Session &) = delete;
    Session &operator=(const Session &) = delete;

    // The failure in words, or nothing: "no USB bridge found (...)".
    std::optional<std::string> open(Bridge bridge);
    std::optional<std::string> startNetwork(const NetworkOptions &options);
    void close(const CloseHooks &hooks = {});

    bool isOpen() const { return m_bOpen; }
    bool isUsb() const { return m_bUsb; }
    const ChipIdentity &chip() const { return m_chip; }
    int slaveCount() const { return m_nSlaves; }
    // Identity of every slave; SessionError names one that cannot be read.
    std::vector<SlaveIdentity> slaves() const;

private:
    bool m_bOpen = false;
    bool m_bNetwork = false;
    bool m_bUsb = false;
    ChipIdentity m_chip;
    int m_nSlaves = 0;
};

} // namespace kyt::services
