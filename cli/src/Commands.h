// The commands of kyt. Each add* function declares one command (its
// options and help) on the parser; when the command is chosen, the parser
// stores the function that carries it out in `run`.
#pragma once

#include "Session.h"

#include <QJsonObject>

#include <functional>
#include <memory>
#include <vector>

class CEcatNetInfo;

namespace CLI {
class App;
}

namespace kyt::cli {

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

// The network model from the live network (identity, PDO assignment and
// mapping of every slave), after taking the slaves to PREOP if they are
// below it.
std::unique_ptr<CEcatNetInfo> scanNetwork(const Session &session);

} // namespace kyt::cli
