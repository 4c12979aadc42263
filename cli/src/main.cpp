// kyt: the KYT-ZQ EtherCAT master from the command line.
#include "Commands.h"
#include "Console.h"
#include "Parse.h"
#include "Progress.h"

#include <CLI/CLI.hpp>

#include <QCoreApplication>

#include <iostream>

using namespace kyt::cli;

namespace {

constexpr const char *kDescription =
    "kyt: the KYT-ZQ EtherCAT master from the command line.\n"
    "Commands may be abbreviated to any unique prefix; each has --help.\n"
    "Exit status: 0 success, 1 failed operation, 2 usage error.";

int usageError(const std::string &text)
{
    Console::error(text);
    std::cerr << "Run with --help for more information.\n";
    return 2;
}

} // namespace

// Parses first and acts later: the command line only selects a Runner and fills the options, then
// the output settings and the device choice are applied, and only then does the command run. Usage
// errors from any of these phases end with status 2, a Failure from the command with 1.
int main(int argc, char **argv)
{
    std::vector<std::string> args(argv + 1, argv + argc);
    try {
        // Changes args in place ahead of the parser, which therefore sees only the result.
        expandCommandArgument(args);
    } catch (const UsageError &e) {
        return usageError(e.what());
    }

    CLI::App app{kDescription, "kyt"};
    app.require_subcommand(1);
    // Lets global options follow the command, as in "kyt dc --json". Subcommands inherit the
    // setting when they are created, so it has to precede the add calls below.
    app.fallthrough();
    Context ctx;
    bool bUsb = false, bPcie = false, bQuiet = false, bVerbose = false;
    std::string strSimulate;
    app.add_flag("--usb", bUsb, "Use the USB bridge");
    app.add_flag("--pcie", bPcie, "Use the PCIe bridge (default: PCIe, else USB)");
    auto *simulate = app.add_option("--simulate", strSimulate,
                                    "Use the virtual chip: its built-in network, or the slaves of an ENI file "
                                    "(--simulate=FILE)")
                         ->expected(0, 1)
                         ->type_name("[=ENI]");
    app.add_flag("--json", ctx.bJson, "Print one JSON document (JSON lines for run)");
    bool bNoDc = false;
    app.add_flag("--no-dc", bNoDc, "Start the network without distributed clocks (default: with, as \"DC Active\")");
    app.add_flag("-q,--quiet", bQuiet, "No warnings and no progress bars");
    app.add_flag("-v,--verbose", bVerbose, "Show each step and the libraries' own messages on stderr");

    // Empty until a command is chosen. ctx.device is completed only after parsing, so a command
    // must read it when it runs, not when it is added.
    Runner run;
    addSlavesCommand(app, ctx, run);
    addStatesCommand(app, ctx, run);
    addSdoCommands(app, ctx, run);
    addSiiCommands(app, ctx, run);
    addFoeCommands(app, ctx, run);
    addPdoCommands(app, ctx, run);
    addRegisterCommands(app, ctx, run);
    addDiagCommands(app, ctx, run);
    addDcCommand(app, ctx, run);
    addRunCommand(app, ctx, run);
    addTraceCommand(app, ctx, run);
    addDeviceCommands(app, ctx, run);
    addEniCommands(app, ctx, run);
    addEsiCommands(app, ctx, run);

    // CLI11 takes the arguments of a vector from its back, so they are handed over in reverse
    // order.
    std::vector<std::string> reversed(args.rbegin(), args.rend());
    try {
        app.parse(reversed);
        if (bUsb && bPcie)
            throw UsageError("--usb and --pcie exclude each other");
        if (bQuiet && bVerbose)
            throw UsageError("-q and -v exclude each other");
    } catch (const CLI::ParseError &e) {
        // CLI11 reports --help as an exception with exit code 0, and app.exit prints the text.
        // Real parse errors get status 2 instead of CLI11's own codes.
        if (e.get_exit_code() == 0)
            return app.exit(e);
        return usageError(e.what());
    } catch (const UsageError &e) {
        return usageError(e.what());
    }

    ctx.device.bridge = bUsb ? Bridge::usb : bPcie ? Bridge::pcie : Bridge::automatic;
    // The count tells a bare --simulate, which leaves the string empty, from an absent option,
    // which leaves the optional unset.
    if (simulate->count() > 0)
        ctx.device.simulate = strSimulate;
    ctx.device.bDc = !bNoDc;
    Console::setVerbosity(bQuiet ? Verbosity::quiet : bVerbose ? Verbosity::verbose : Verbosity::normal);
    Progress::enable(!bQuiet && !ctx.bJson);
    Console::redirectLibraryOutput(bVerbose);

    // The configuration library speaks Qt; it needs an application object
    // for text codecs and file names, not an event loop.
    int nQtArgc = 1;
    // With a count of 1 Qt sees just the program name and cannot consume any of kyt's options. It
    // keeps a reference to the count, so that variable must outlive the object.
    QCoreApplication qtApp(nQtArgc, argv);
    try {
        // Inside the try block because an unreadable file raises UsageError here, before any
        // command has started.
        selectSimulator(ctx.device);
        return run();
    } catch (const UsageError &e) {
        return usageError(e.what());
    } catch (const Failure &e) {
        Console::error(e.what());
        return 1;
    }
}
