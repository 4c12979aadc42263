// One use of the chip from open to close, in the order the workbench opens
// a device: device type, bridge, library start-up, then (for network
// commands) the EtherCAT network start and the slave count.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string>

namespace kyt::cli {

enum class Bridge { automatic, usb, pcie };

struct DeviceOptions {
    Bridge bridge = Bridge::automatic;
    // Set: the virtual chip; empty string = built-in network, else an ENI file.
    std::optional<std::string> simulate;
    uint32_t u32CycleTimeNs = 2000000;
    // The network starts with distributed clocks, as the workbench with
    // "DC Active" checked; --no-dc starts it without.
    bool bDc = true;
};

// Chooses the virtual chip for the process when asked to; must run before
// the platform library opens a device. UsageError for an unreadable ENI.
void selectSimulator(const DeviceOptions &options);

class Session {
public:
    explicit Session(const DeviceOptions &options);
    ~Session();
    Session(const Session &) = delete;
    Session &operator=(const Session &) = delete;

    // Opens the bridge and starts the library; Failure with the reason.
    void open();
    // Starts the EtherCAT network and counts the slaves (Failure when the
    // network cannot start or the count cannot be read).
    void startNetwork();
    void close();

    bool isUsb() const { return m_bUsb; }
    uint8_t firmwareVersion() const { return m_u8Version; }
    uint32_t firmwareWord() const { return m_u32Word; }
    const std::array<uint8_t, 16> &chipUid() const { return m_au8Uid; }
    int slaveCount() const { return m_nSlaves; }

    // Failure unless u8Slave is on the network.
    void requireSlave(int nSlave) const;

private:
    DeviceOptions m_options;
    bool m_bOpen = false;
    bool m_bUsb = false;
    uint8_t m_u8Version = 0;
    uint32_t m_u32Word = 0;
    std::array<uint8_t, 16> m_au8Uid{};
    int m_nSlaves = 0;
};

} // namespace kyt::cli
