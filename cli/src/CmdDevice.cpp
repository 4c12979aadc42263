// reset, firmware and version.
#include "Commands.h"
#include "Console.h"
#include "Parse.h"

#include "Progress.h"

#include "KytUsrDriver.h"
#if defined(KYT_CLI_HAVE_FWU)
#include "KytFWU.h"
#endif

#include <CLI/CLI.hpp>

#include <atomic>
#include <chrono>
#include <memory>
#include <thread>

namespace kyt::cli {

namespace {

// The boot interface the firmware update opens (the USB bridge's second
// interface; the PCIe path does not use the ids).
constexpr uint16_t kFwuVendorId = 0x16C0;
constexpr uint16_t kFwuProductId = 0xB007;

// Opens the session before looking at bHard, so both kinds of reset end in a Failure when no
// device can be opened. Without --hard the chip gets a command through the driver; with it the
// bridge drives its GPIO lines.
int runReset(const Context &ctx, bool bHard)
{
    Session session;
    openSession(session, ctx.device);
    if (!bHard) {
        KYT_Reset();
        if (ctx.bJson)
            Console::printJson(QJsonDocument(QJsonObject{{"reset", "command"}}));
        else
            Console::note("reset command sent; the chip restarts");
        return 0;
    }
    // This test has to follow openSession: with the automatic bridge choice, it is the open
    // session that tells which bridge was found.
    if (session.isUsb())
        throw Failure("--hard resets through the PCIe bridge's GPIO lines; the USB bridge has none");
    // A negative result is a failure, 1 means the chip came up in firmware-upgrade mode, and other
    // values count as a plain restart.
    const int32_t r = KYT_HwReset();
    if (r < 0)
        throw Failure("the hardware reset failed: the bridge's GPIO lines could not be read");
    if (ctx.bJson)
        Console::printJson(QJsonDocument(QJsonObject{{"reset", "hardware"}, {"firmware_upgrade_mode", r == 1}}));
    else
        Console::print(r == 1 ? "chip restarted in firmware-upgrade mode\n" : "chip restarted\n");
    return 0;
}

#if defined(KYT_CLI_HAVE_FWU)
// Explains the results of Program other than 1, which is success and never gets here. A 0 reaching
// this point comes from Program itself, because runFirmware throws before asking for a text when
// no interface could be opened.
const char *programResultText(int32_t r)
{
    switch (r) {
    case 0:
        return "the boot loader stopped answering";
    case -1:
        return "the file cannot be read";
    case -2:
        return "the file is no valid firmware image (header, length or CRC-32) or does not fit a slot; nothing "
               "was erased";
    case -3:
        return "the boot loader refused a step (erase, write, verify or switch)";
    default:
        return "the update failed";
    }
}

// Programs through one interface; the result of Program, or 0 when the
// boot loader could not be opened.
int32_t program(kyt::fwu::Interface &fwu, const std::string &file, bool &bOpened)
{
    // bOpened separates the two meanings of a returned 0: not opened, so the caller may try
    // another bridge, or opened and then failed, which must not lead to a second attempt.
    bOpened = fwu.Open(kFwuVendorId, kFwuProductId, -1) != 0;
    if (!bOpened)
        return 0;
    // Program takes a plain pointer for its progress, so the counter is an ordinary integer. It
    // lives on this stack frame, and so do the path and the flags the worker uses; the function
    // must not return before the join.
    uint32_t u32Percent = 0;
    std::atomic<int32_t> result{0};
    std::atomic<bool> bDone{false};
    const std::wstring path = QString::fromLocal8Bit(file.c_str()).toStdWString();
    // Program runs on a worker so that this thread can draw its progress.
    std::thread worker([&] {
        result = fwu.Program(path.c_str(), &u32Percent);
        // Set after result is stored, so once the loop below sees the flag the result is there
        // too.
        bDone = true;
    });
    {
        // The inner block ends the progress display before the interface is closed and before the
        // caller prints anything.
        Progress progress("firmware", 100);
        std::atomic_ref<uint32_t> percent(u32Percent);
        while (!bDone) {
            // The counter is read through an atomic_ref because the worker may be changing it at
            // the same moment.
            progress.update(percent.load());
            std::this_thread::sleep_for(std::chrono::milliseconds(100));
        }
    }
    // The worker uses fwu until Program returns, so the join has to come before Close.
    worker.join();
    fwu.Close();
    return result;
}

// Tries PCIe unless USB was asked for, and falls back to USB only when the choice was automatic
// and the PCIe open failed. A failure after opening is reported and not repeated over the other
// bridge.
int runFirmware(const Context &ctx, const std::string &file)
{
    // The update needs the bridge for itself: the master library stays closed.
    bool bOpened = false;
    bool bUsb = ctx.device.bridge == Bridge::usb;
    int32_t r = 0;
    if (!bUsb) {
        kyt::fwu::PCIE pcie;
        r = program(pcie, file, bOpened);
        if (!bOpened && ctx.device.bridge == Bridge::pcie)
            throw Failure("the chip's boot loader could not be reached over the PCIe bridge");
        // From here on bUsb names the bridge that is really used. With an automatic choice and a
        // failed PCIe open, bOpened is false, bUsb becomes true and the HID branch runs.
        bUsb = !bOpened;
    }
    if (bUsb) {
        kyt::fwu::HID hid;
        r = program(hid, file, bOpened);
        if (!bOpened)
            throw Failure(ctx.device.bridge == Bridge::usb
                              ? "the chip's boot loader could not be reached over the USB bridge (16c0:b007)"
                              : "the chip's boot loader could not be reached over the PCIe or the USB bridge");
    }
    // Only 1 is success; a 0 from a boot loader that went silent is an error as well.
    if (r != 1)
        throw Failure(format("firmware update failed (%d): %s; the old firmware stays active", r,
                             programResultText(r)));

    // The chip restarted into the new firmware: say which it is.
    DeviceOptions options = ctx.device;
    // Pins the session to the bridge that did the programming, so that an automatic choice cannot
    // settle on another one.
    options.bridge = bUsb ? Bridge::usb : Bridge::pcie;
    Session session;
    openSession(session, options);
    if (ctx.bJson)
        Console::printJson(QJsonDocument(QJsonObject{
            {"file", QString::fromStdString(file)},
            {"bridge", bUsb ? "USB" : "PCIe"},
            {"firmware", QJsonObject{{"version", session.chip().u8FirmwareVersion},
                                     {"word", static_cast<double>(session.chip().u32FirmwareWord)}}}}));
    else
        Console::print(format("firmware programmed over %s; the chip runs 0x%02X (0x%08X)\n", bUsb ? "USB" : "PCIe",
                              session.chip().u8FirmwareVersion, session.chip().u32FirmwareWord));
    return 0;
}
#else
// Has the same signature as the real one, so addDeviceCommands registers the subcommand in either
// build and the user gets this message on running it.
int runFirmware(const Context &, const std::string &)
{
    throw Failure("firmware update is not available in this build: it needs the KytFWU library");
}
#endif

int runVersion(const Context &ctx)
{
    const QString tool = QStringLiteral(KYT_CLI_VERSION);
    // A missing chip is an error only when the user named a bridge or asked for the simulation. A
    // bare "version" then still prints the tool's own version and returns 0.
    const bool bAsked = ctx.device.simulate || ctx.device.bridge != Bridge::automatic;
    Session session;
    try {
        openSession(session, ctx.device);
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
    const auto &uid = session.chip().au8Uid;
    const std::string uidText = hexBytes(uid.data(), uid.size());
    if (ctx.bJson) {
        Console::printJson(QJsonDocument(QJsonObject{
            {"kyt", tool},
            {"firmware", QJsonObject{{"version", session.chip().u8FirmwareVersion},
                                     {"word", static_cast<double>(session.chip().u32FirmwareWord)},
                                     {"uid", QString::fromStdString(uidText)}}},
            {"bridge", session.isUsb() ? "USB" : "PCIe"}}));
        return 0;
    }
    Console::print(format("kyt %s\nfirmware 0x%02X (0x%08X), %s bridge\nUID:%s\n", KYT_CLI_VERSION,
                          session.chip().u8FirmwareVersion, session.chip().u32FirmwareWord, session.isUsb() ? "USB" : "PCIe",
                          uidText.c_str()));
    return 0;
}

} // namespace

// The callbacks only store a function in run; the work happens when run is called. ctx is captured
// by reference and has to outlive that call.
void addDeviceCommands(CLI::App &app, Context &ctx, Runner &run)
{
    // CLI11 writes the parsed value here after this function has returned, so it lives on the heap
    // and the callbacks share its ownership.
    auto bHard = std::make_shared<bool>(false);
    auto *reset = app.add_subcommand("reset", "Reset the chip (reset command; --hard: through the PCIe bridge's "
                                              "reset line)");
    reset->add_flag("--hard", *bHard, "Hardware reset through the PCIe bridge's GPIO lines");
    reset->callback([&ctx, &run, bHard] { run = [&ctx, bHard] { return runReset(ctx, *bHard); }; });

    auto file = std::make_shared<std::string>();
    auto *firmware = app.add_subcommand("firmware", "Program the chip's firmware through its boot loader (KytFWU); "
                                                    "the old firmware stays active if anything fails");
    firmware->add_option("FILE", *file, "Firmware file")->required();
    firmware->callback([&ctx, &run, file] { run = [&ctx, file] { return runFirmware(ctx, *file); }; });

    auto *version = app.add_subcommand("version", "Show kyt's version and the chip's firmware version");
    version->callback([&ctx, &run] { run = [&ctx] { return runVersion(ctx); }; });
}

} // namespace kyt::cli
