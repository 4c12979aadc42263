// reset, firmware and version.
#include "Commands.h"
#include "Console.h"
#include "Parse.h"

#include "KytUsrDriver.h"

#include <CLI/CLI.hpp>

#include <memory>

namespace kyt::cli {

namespace {

int runReset(const Context &ctx, bool bHard)
{
    Session session(ctx.device);
    session.open();
    if (!bHard) {
        KYT_Reset();
        if (ctx.bJson)
            Console::printJson(QJsonDocument(QJsonObject{{"reset", "command"}}));
        else
            Console::note("reset command sent; the chip restarts");
        return 0;
    }
    if (session.isUsb())
        throw Failure("--hard resets through the PCIe bridge's GPIO lines; the USB bridge has none");
    const int32_t r = KYT_HwReset();
    if (r < 0)
        throw Failure("the hardware reset failed: the bridge's GPIO lines could not be read");
    if (ctx.bJson)
        Console::printJson(QJsonDocument(QJsonObject{{"reset", "hardware"}, {"firmware_upgrade_mode", r == 1}}));
    else
        Console::print(r == 1 ? "chip restarted in firmware-upgrade mode\n" : "chip restarted\n");
    return 0;
}

int runFirmware(const Context &, const std::string &)
{
    throw Failure("firmware update is not available in this build: it needs the KytFWU library");
}

int runVersion(const Context &ctx)
{
    const QString tool = QStringLiteral(KYT_CLI_VERSION);
    const bool bAsked = ctx.device.simulate || ctx.device.bridge != Bridge::automatic;
    Session session(ctx.device);
    try {
        session.open();
    } catch (const Failure &e) {
        if (bAsked)
            throw;
        Console::note(e.what());
        if (ctx.bJson)
            Console::printJson(QJsonDocument(QJsonObject{{"kyt", tool}}));
        else
            Console::print("kyt " + tool.toStdString() + "\n");
        return 0;
    }
    const auto &uid = session.chipUid();
    const std::string uidText = hexBytes(uid.data(), uid.size());
    if (ctx.bJson) {
        Console::printJson(QJsonDocument(QJsonObject{
            {"kyt", tool},
            {"firmware", QJsonObject{{"version", session.firmwareVersion()},
                                     {"word", static_cast<double>(session.firmwareWord())},
                                     {"uid", QString::fromStdString(uidText)}}},
            {"bridge", session.isUsb() ? "USB" : "PCIe"}}));
        return 0;
    }
    Console::print(format("kyt %s\nfirmware 0x%02X (0x%08X), %s bridge\nUID:%s\n", KYT_CLI_VERSION,
                          session.firmwareVersion(), session.firmwareWord(), session.isUsb() ? "USB" : "PCIe",
                          uidText.c_str()));
    return 0;
}

} // namespace

void addDeviceCommands(CLI::App &app, Context &ctx, Runner &run)
{
    auto bHard = std::make_shared<bool>(false);
    auto *reset = app.add_subcommand("reset", "Reset the chip (reset command; --hard: through the PCIe bridge's "
                                              "reset line)");
    reset->add_flag("--hard", *bHard, "Hardware reset through the PCIe bridge's GPIO lines");
    reset->callback([&ctx, &run, bHard] { run = [&ctx, bHard] { return runReset(ctx, *bHard); }; });

    auto file = std::make_shared<std::string>();
    auto *firmware = app.add_subcommand("firmware", "Program the chip's firmware (through KytFWU)");
    firmware->add_option("FILE", *file, "Firmware file")->required();
    firmware->callback([&ctx, &run, file] { run = [&ctx, file] { return runFirmware(ctx, *file); }; });

    auto *version = app.add_subcommand("version", "Show kyt's version and the chip's firmware version");
    version->callback([&ctx, &run] { run = [&ctx] { return runVersion(ctx); }; });
}

} // namespace kyt::cli
