// The commands of kyt. Each add* function declares one command (its
// options and help) on the parser; when the command is chosen, the parser
// stores the function that carries it out in `run`.
#pragma once

#include "kyt/services/Session.h"

#include "kyt/services/LiveScan.h"

#include <QJsonObject>

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

class CEcatNetInfo;

namespace CLI {
class App;
}

namespace kyt::cli {

using services::Bridge;
using services::Session;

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
// the platform library opens a device. UsageError for an unreadable file.
void selectSimulator(const DeviceOptions &options);
// Opens the bridge and starts the library; Failure with the reason.
void openSession(Session &session, const DeviceOptions &options);
// Failure unless nSlave is on the network.
void requireSlave(const Session &session, int nSlave);

inline constexpr int kDefaultStateTimeoutMs = 5000;
// Requests u8Target for one slave or all (nSlave < 0), step by step, each
// step noted in verbose mode. true when every addressed slave reports it.
bool requestState(const Session &session, int nSlave, uint8_t u8Target, int nTimeoutMs);
// Mailbox services need PREOP at least: a slave in INIT is taken there.
void ensureMailboxState(const Session &session, int nSlave);

struct Context {
    DeviceOptions device;
    bool bJson = false;
};

// Returns the exit status; throws Failure or UsageError.
using Runner = std::function<int()>;

void addSlavesCommand(CLI::App &app, Context &ctx, Runner &run);
void addStatesCommand(CLI::App &app, Context &ctx, Runner &run);
void addSdoCommands(CLI::App &app, Context &ctx, Runner &run);
void addSiiCommands(CLI::App &app, Context &ctx, Runner &run);
void addFoeCommands(CLI::App &app, Context &ctx, Runner &run);
void addPdoCommands(CLI::App &app, Context &ctx, Runner &run);
void addRegisterCommands(CLI::App &app, Context &ctx, Runner &run);
void addDiagCommands(CLI::App &app, Context &ctx, Runner &run);
void addDcCommand(CLI::App &app, Context &ctx, Runner &run);
void addRunCommand(CLI::App &app, Context &ctx, Runner &run);
void addTraceCommand(CLI::App &app, Context &ctx, Runner &run);
void addDeviceCommands(CLI::App &app, Context &ctx, Runner &run);
void addEsiCommands(CLI::App &app, Context &ctx, Runner &run);
void addEniCommands(CLI::App &app, Context &ctx, Runner &run);

// A session with the network started (and the slave checked when nSlave >= 0).
struct NetworkSession {
    explicit NetworkSession(const Context &ctx, int nSlave = -1);
    Session session;
};

// The live network's slaves (identity, PDO assignment and mapping, entry
// names), after taking the slaves to PREOP if they are below it.
std::vector<kyt::services::ScanSlave> scanSlaves(const Session &session);
// The same as the network model.
std::unique_ptr<CEcatNetInfo> scanNetwork(const Session &session);

} // namespace kyt::cli
