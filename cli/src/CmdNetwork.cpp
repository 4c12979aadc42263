// slaves and states, and the session every command opens.
#include "Commands.h"
#include "Console.h"
#include "Parse.h"

#include "kyt/services/EcatCodes.h"
#include "kyt/services/States.h"

#include "KytUsrDriver.h"

#include <CLI/CLI.hpp>

#include <QJsonArray>

#include <array>
#include <memory>

namespace kyt::cli {

namespace {

// Holds what the slaves command has read about one slave until it is printed. An empty optional
// means the value was not read: the state then shows as UNKNOWN, and the -v values are left out
// instead of appearing as zero.
struct SlaveInfo {
    int nPosition = 0;
    std::optional<uint8_t> state;
    uint32_t u32VendorId = 0, u32ProductCode = 0, u32Revision = 0;
    // Kept as Latin-1 bytes: the text output passes them through printableLatin1() and the JSON
    // output through QString::fromLatin1().
    std::string strName;
    // -v
    std::optional<uint16_t> mailbox, outBytes, inBytes, alCode;
};

// Reads one numeric item of slave information and puts it together low byte first, so a reply of
// 34 12 gives 0x1234. A reply shorter than four bytes leaves the upper bits zero; a zero or
// negative length gives nullopt.
std::optional<uint32_t> infoNumber(uint8_t u8Slave, uint8_t u8Code)
{
    // KYT_SlaveInfoGet() is not told how large the buffer is, so the buffer has the driver's
    // maximum data size.
    std::array<uint8_t, SPI_DATA_SIZE_MAX> buf{};
    const int32_t n = KYT_SlaveInfoGet(u8Slave, u8Code, buf.data());
    if (n <= 0)
        return std::nullopt;
    uint32_t u32Value = 0;
    // The limit of four bytes also keeps the shift below 32, beyond which shifting a uint32_t is
    // undefined.
    for (int i = 0; i < n && i < 4; ++i)
        u32Value |= uint32_t{buf[static_cast<std::size_t>(i)]} << (8 * i);
    return u32Value;
}

// The identity is required, and failing to read it throws, which ends the whole listing. The state
// comes from the caller and may be missing, as may the -v items.
SlaveInfo readSlave(int nPosition, std::optional<uint8_t> state, bool bVerbose)
{
    const auto u8Slave = static_cast<uint8_t>(nPosition);
    SlaveInfo s;
    s.nPosition = nPosition;
    s.state = state;
    const std::optional<services::SlaveIdentity> id = services::readSlaveIdentity(u8Slave);
    if (!id)
        throw Failure(format("the identity of slave %d could not be read", nPosition));
    s.u32VendorId = id->u32VendorId;
    s.u32ProductCode = id->u32ProductCode;
    s.u32Revision = id->u32Revision;
    s.strName = id->strName;
    if (bVerbose) {
        // Keeps a missing value missing and cuts a present one to its low 16 bits, so 0x00012345
        // would become 0x2345.
        const auto narrow = [](std::optional<uint32_t> v) -> std::optional<uint16_t> {
            return v ? std::optional<uint16_t>(static_cast<uint16_t>(*v)) : std::nullopt;
        };
        s.mailbox = narrow(infoNumber(u8Slave, 40));
        s.outBytes = narrow(infoNumber(u8Slave, 8));
        s.inBytes = narrow(infoNumber(u8Slave, 9));
        s.alCode = services::readAlStatusCode(u8Slave);
    }
    return s;
}

std::vector<std::string> protocolNames(uint16_t u16Mailbox)
{
    // The order is the bit order of the mailbox word: bit b selects kNames[b]. With 0x000C, bits 2
    // and 3 are set and the result is CoE and FoE. Bits above 5 are ignored.
    static const char *const kNames[] = {"AoE", "EoE", "CoE", "FoE", "SoE", "VoE"};
    std::vector<std::string> names;
    for (int b = 0; b < 6; ++b)
        if (u16Mailbox & (1u << b))
            names.emplace_back(kNames[b]);
    return names;
}

std::string joined(const std::vector<std::string> &names)
{
    std::string s;
    // The space goes in front of a name once there is text before it, so none trails at the end.
    // An empty list reads "none".
    for (const std::string &n : names)
        s += (s.empty() ? "" : " ") + n;
    return s.empty() ? "none" : s;
}

QJsonObject slaveJson(const SlaveInfo &s)
{
    // The 32-bit numbers are passed as double, which holds every uint32_t exactly; a value such as
    // 0xFFFFFFFF would not fit a signed int.
    QJsonObject o{{"position", s.nPosition},
                  {"state", QString::fromStdString(s.state ? services::stateText(*s.state) : "UNKNOWN")},
                  {"vendor_id", static_cast<double>(s.u32VendorId)},
                  {"product_code", static_cast<double>(s.u32ProductCode)},
                  {"revision", static_cast<double>(s.u32Revision)},
                  {"name", QString::fromLatin1(s.strName)}};
    if (s.state)
        o["al_state"] = *s.state;
    if (s.mailbox) {
        // A mailbox word without known bits gives an empty array, which differs from a missing
        // key: the word was read, but names no protocol.
        QJsonArray protocols;
        for (const std::string &p : protocolNames(*s.mailbox))
            protocols.append(QString::fromStdString(p));
        o["mailbox_protocols"] = protocols;
    }
    if (s.outBytes)
        o["output_bytes"] = *s.outBytes;
    if (s.inBytes)
        o["input_bytes"] = *s.inBytes;
    if (s.alCode) {
        o["al_status_code"] = *s.alCode;
        o["al_status"] = QString::fromStdString(services::AlStatusCodeLine(*s.alCode));
    }
    return o;
}

// Reads the whole list before printing anything, so a slave that fails on the way leaves no
// partial listing behind. An empty network is not an error here: the result is 0 with an empty
// JSON list, or a warning in text mode.
int runSlaves(const Context &ctx, int nSlave, bool bVerbose)
{
    // With a position given, this also checks that the slave exists, before the reads below
    // address it.
    NetworkSession net(ctx, nSlave);
    std::vector<SlaveInfo> slaves;
    // Either the one state asked for or the states of the whole network; the loop below runs over
    // whatever this holds.
    const std::vector<std::optional<uint8_t>> states =
        nSlave >= 0 ? std::vector<std::optional<uint8_t>>{services::readState(static_cast<uint8_t>(nSlave))}
                    : services::readStates(net.session.slaveCount());
    // k counts from the first slave listed. With -p 3 there is one state and k = 0 gives position
    // 3; without -p the positions run 0, 1, 2 and so on.
    for (std::size_t k = 0; k < states.size(); ++k)
        slaves.push_back(readSlave((nSlave < 0 ? 0 : nSlave) + static_cast<int>(k), states[k], bVerbose));

    if (ctx.bJson) {
        QJsonArray list;
        for (const SlaveInfo &s : slaves)
            list.append(slaveJson(s));
        Console::printJson(QJsonDocument(QJsonObject{{"slaves", list}}));
        return 0;
    }
    if (slaves.empty())
        Console::warn("no slave found on the network");
    for (const SlaveInfo &s : slaves) {
        Console::print(format("%-3d %-9s 0x%08X 0x%08X 0x%08X  %s\n", s.nPosition,
                              s.state ? services::stateText(*s.state).c_str() : "UNKNOWN", s.u32VendorId, s.u32ProductCode,
                              s.u32Revision, printableLatin1(s.strName).c_str()));
        if (!bVerbose)
            continue;
        if (s.mailbox)
            Console::print(format("    mailbox: %s\n", joined(protocolNames(*s.mailbox)).c_str()));
        // Both sizes must have been read, since the line names them together; the JSON output
        // reports them separately.
        if (s.outBytes && s.inBytes)
            Console::print(format("    process data: %u output bytes, %u input bytes\n", *s.outBytes, *s.inBytes));
        if (s.alCode)
            Console::print(format("    AL status code: %s\n", services::AlStatusCodeLine(*s.alCode).c_str()));
    }
    return 0;
}

// Accepts the names and numbers services::stateByName() knows and turns the rest into a usage
// error. The text is printed with an explicit length because a string_view need not end in a null
// character.
uint8_t parseState(std::string_view text)
{
    if (const std::optional<uint8_t> state = services::stateByName(text))
        return *state;
    throw UsageError(format("STATE: '%.*s' is not INIT, PREOP, SAFEOP, OP, BOOT or 1, 2, 4, 8, 3",
                            static_cast<int>(text.size()), text.data()));
}

int runStates(const Context &ctx, const std::string &strState, int nSlave, int nTimeoutMs)
{
    // Parsed before the session opens, so a mistyped state is reported without touching the
    // device.
    const uint8_t u8Target = parseState(strState);
    NetworkSession net(ctx, nSlave);
    // With a position given, the session has already thrown for an empty network. This catches the
    // request to all slaves, where an empty report would otherwise leave nothing to compare.
    if (net.session.slaveCount() == 0)
        throw Failure("no slave found on the network");
    const bool bReached = requestState(net.session, nSlave, u8Target, nTimeoutMs);
    const std::vector<services::SlaveStateReport> states = services::slaveStates(net.session.slaveCount(), nSlave);
    // Success needs both the climb to report the target and the states read back afterwards to
    // match it. The whole byte is compared: with target 0x04, a slave reading 0x14 has its error
    // flag set and counts as not reached. An unreadable state counts the same way.
    bool bAll = bReached;
    for (const services::SlaveStateReport &s : states)
        bAll = bAll && s.state && *s.state == u8Target;

    if (ctx.bJson) {
        QJsonArray list;
        for (const services::SlaveStateReport &s : states) {
            QJsonObject o{{"position", s.nSlave},
                          {"state", QString::fromStdString(s.state ? services::stateText(*s.state) : "UNKNOWN")}};
            // JSON carries the code whenever it was read, zero included; the text output below is
            // more selective.
            if (s.alCode) {
                o["al_status_code"] = *s.alCode;
                o["al_status"] = QString::fromStdString(services::AlStatusCodeLine(*s.alCode));
            }
            list.append(o);
        }
        Console::printJson(QJsonDocument(QJsonObject{
            {"requested", QString::fromStdString(services::stateText(u8Target))}, {"reached", bAll}, {"slaves", list}}));
    } else {
        for (const services::SlaveStateReport &s : states) {
            std::string line = format("%-3d %s", s.nSlave, s.state ? services::stateText(*s.state).c_str() : "UNKNOWN");
            // A zero code is shown only when the request failed, so that a failed run lists the
            // code of each slave it could read.
            if (s.alCode && (*s.alCode != 0 || !bAll))
                line += "  AL status code " + services::AlStatusCodeLine(*s.alCode);
            Console::print(line + "\n");
        }
    }
    // The report has been printed by now in both formats, so a script gets the states as well as
    // exit code 1.
    if (!bAll) {
        Console::error(format("%s not reached%s", services::stateText(u8Target).c_str(),
                              nSlave < 0 ? " by every slave" : format(" by slave %d", nSlave).c_str()));
        return 1;
    }
    return 0;
}

} // namespace

void selectSimulator(const DeviceOptions &options)
{
    if (!options.simulate)
        return;
    // An empty string means the simulator was selected; other text is the reason it was not, and
    // becomes a usage error because the option value caused it.
    const std::string strWhy = services::selectSimulator(*options.simulate);
    if (!strWhy.empty())
        throw UsageError("--simulate: " + strWhy);
}

void openSession(Session &session, const DeviceOptions &options)
{
    // open() returns nothing on success and the reason on failure. The hints are chosen by how
    // that reason begins, so a change to its wording must be matched in these two prefix tests.
    if (const std::optional<std::string> why = session.open(options.bridge)) {
        std::string strWhy = *why;
        if (strWhy.starts_with("no device found"))
            strWhy += "; --simulate uses the virtual chip";
        if (strWhy.starts_with("KYT_InitLibrary"))
            strWhy += " (-v shows the library's messages)";
        throw Failure(strWhy);
    }
    Console::note(format("%s bridge open", session.isUsb() ? "USB" : "PCIe"));
    Console::note(format("firmware 0x%02X (0x%08X)", session.chip().u8FirmwareVersion, session.chip().u32FirmwareWord));
}

// Accepts 0 to slaveCount() - 1 and throws for the rest. A negative number is refused too, so
// callers that use -1 for all slaves must not pass it here.
void requireSlave(const Session &session, int nSlave)
{
    const int nSlaves = session.slaveCount();
    if (nSlave < 0 || nSlave >= nSlaves)
        throw Failure(nSlaves == 0 ? format("no slave %d: no slave found on the network", nSlave)
                                   : format("no slave %d: the network has slaves 0..%d", nSlave, nSlaves - 1));
}

// Leaves the steps on the way to services::climbTo() and announces them through the hook. A
// negative nSlave addresses all slaves. A state not reached is returned as false, not thrown, so
// each caller decides what that means.
bool requestState(const Session &session, int nSlave, uint8_t u8Target, int nTimeoutMs)
{
    const services::LadderHooks hooks{[](int nWho, uint8_t u8Step) {
        Console::note(format("requesting %s for %s", services::stateText(u8Step).c_str(),
                             nWho < 0 ? "all slaves" : format("slave %d", nWho).c_str()));
    }};
    return services::climbTo(session.slaveCount(), nSlave, u8Target, nTimeoutMs, hooks).bReached;
}

// Brings one slave to a state in which its mailbox can be used, and leaves it alone if it is there
// already. A slave in SAFEOP or OP without an error is not pulled down to PREOP.
void ensureMailboxState(const Session &session, int nSlave)
{
    const auto u8Slave = static_cast<uint8_t>(nSlave);
    const std::optional<uint8_t> state = services::readState(u8Slave);
    // 0 stands for a state that could not be read. It equals none of the states tested below, so
    // such a slave is sent to PREOP as well.
    const uint8_t u8Now = state ? services::stateOf(*state) : 0;
    // The error flag counts here: a slave in PREOP that reports an error still goes through the
    // request below.
    if (state && !services::hasError(*state) &&
        (u8Now == services::kStatePreop || u8Now == services::kStateSafeop || u8Now == services::kStateOp))
        return;
    if (u8Now == services::kStateBoot)
        return; // FoE also works in BOOT
    Console::note(format("slave %d is in %s; taking it to PREOP for the mailbox", nSlave,
                         state ? services::stateText(*state).c_str() : "an unknown state"));
    if (!requestState(session, nSlave, services::kStatePreop, kDefaultStateTimeoutMs)) {
        // Read after the failed request so that the message can say why; without a readable code
        // the message ends earlier.
        const auto code = services::readAlStatusCode(u8Slave);
        throw Failure(format("slave %d did not reach PREOP, which its mailbox needs%s", nSlave,
                             code ? (", AL status " + services::AlStatusCodeLine(*code)).c_str() : ""));
    }
}

// The order is fixed: the bridge must be open before the network starts, and the slave check needs
// the count of the started network. A failure at one of these steps throws, so a constructed
// object has a running network and, if nSlave is not negative, that slave on it.
NetworkSession::NetworkSession(const Context &ctx, int nSlave)
{
    openSession(session, ctx.device);
    services::NetworkOptions options;
    options.u32CycleTimeNs = ctx.device.u32CycleTimeNs;
    options.u16DcActivation = ctx.device.bDc ? services::kDcActivation : 0;
    if (const std::optional<std::string> why = session.startNetwork(options))
        throw Failure(*why);
    Console::note(format("network started, %d slave(s)", session.slaveCount()));
    if (nSlave >= 0)
        requireSlave(session, nSlave);
}

// Parsing the command line does not run the command: the callback stores a function in run, to be
// called later. The options live in a shared_ptr copied into that function, since this scope has
// ended by then. ctx and run are held by reference and must outlive it.
void addSlavesCommand(CLI::App &app, Context &ctx, Runner &run)
{
    auto *cmd = app.add_subcommand("slaves", "List the slaves: position, AL state, vendor id, product code, "
                                             "revision, name");
    struct Opts {
        int nSlave = -1;
        bool bVerbose = false;
    };
    auto opts = std::make_shared<Opts>();
    // The range excludes -1, so the default that means all slaves is reached by leaving the option
    // out.
    cmd->add_option("-p,--position", opts->nSlave, "Only this slave")->check(CLI::Range(0, 254));
    cmd->add_flag("-v,--verbose", opts->bVerbose,
                  "Also mailbox protocols, process-data sizes and the AL status code with its meaning");
    cmd->callback([&ctx, &run, opts] { run = [&ctx, opts] { return runSlaves(ctx, opts->nSlave, opts->bVerbose); }; });
}

void addStatesCommand(CLI::App &app, Context &ctx, Runner &run)
{
    auto *cmd = app.add_subcommand("states", "Request an AL state (INIT, PREOP, SAFEOP, OP, BOOT or 1, 2, 4, 8, 3), "
                                             "wait for it and report the state reached");
    struct Opts {
        std::string strState;
        int nSlave = -1;
        int nTimeoutMs = kDefaultStateTimeoutMs;
    };
    auto opts = std::make_shared<Opts>();
    cmd->add_option("STATE", opts->strState, "The state to reach")->required();
    cmd->add_option("-p,--position", opts->nSlave, "Only this slave (default: all)")->check(CLI::Range(0, 254));
    // The limit applies to each step of the climb, so a request that passes through several states
    // can take several times as long.
    cmd->add_option("-t,--timeout", opts->nTimeoutMs, "Milliseconds to wait for each step")->capture_default_str()
        ->check(CLI::Range(100, 600000));
    cmd->callback([&ctx, &run, opts] {
        run = [&ctx, opts] { return runStates(ctx, opts->strState, opts->nSlave, opts->nTimeoutMs); };
    });
}

} // namespace kyt::cli
