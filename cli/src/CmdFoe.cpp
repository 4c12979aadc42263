// foe_read and foe_write: files of a slave over FoE, staged through the
// chip's file buffer in pieces of at most 256 bytes.
#include "Commands.h"
#include "Console.h"
#include "Parse.h"
#include "Progress.h"
#include "kyt/services/States.h"

#include "KytUsrDriver.h"
#include "kyt/services/Foe.h"

#include <CLI/CLI.hpp>

#include <array>
#include <filesystem>
#include <fstream>
#include <memory>

namespace kyt::cli {

namespace {

namespace svc = kyt::services;

// 1 << 24 is 16,777,216 bytes. The limit holds in both directions: readFile refuses larger local
// files and readFoe gets it as its maximum.
constexpr uint32_t kMaxFileSize = 1u << 24;
constexpr std::size_t kMaxName = svc::kFoeNameMax;

// Used by both commands: foe_read sets strOutput, foe_write sets strFile and bBoot. The password
// stays text here and becomes a number in password().
struct FoeOpts {
    int nSlave = 0;
    std::string strName, strFile, strOutput, strPassword = "0";
    bool bBoot = false;
};

// Parsed when upload or download builds its call, so a bad number shows up only after the session
// is open. The full unsigned 32-bit range is accepted.
uint32_t password(const FoeOpts &o)
{
    return static_cast<uint32_t>(parseUnsigned(o.strPassword, 0xFFFFFFFFu, "--password"));
}

// Called before the session is opened, so a bad name costs no access to the slave.
void checkName(const std::string &name)
{
    if (name.empty() || name.size() > kMaxName)
        throw UsageError(format("NAME: an FoE file name has 1 to %zu characters", kMaxName));
}

std::vector<uint8_t> readFile(const std::string &path)
{
    std::ifstream in(path, std::ios::binary);
    if (!in)
        throw Failure(format("cannot open %s", path.c_str()));
    // The extra parentheses around the first iterator keep the compiler from reading this line as
    // a function declaration. The size is checked after the whole file is in memory.
    std::vector<uint8_t> data((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    if (data.size() > kMaxFileSize)
        throw Failure(format("%s is larger than %u bytes", path.c_str(), kMaxFileSize));
    return data;
}

void writeFile(const std::string &path, const std::vector<uint8_t> &data)
{
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char *>(data.data()), static_cast<std::streamsize>(data.size()));
    // The stream buffers, so a full disk may show only on the flush. A failed open is caught here
    // too, because the stream then stays in its failed state.
    if (!out.flush())
        throw Failure(format("cannot write %s", path.c_str()));
}

// A bar while bytes move; the request itself is one call without steps.
svc::TransferHooks bar(std::unique_ptr<Progress> &progress, const char *label)
{
    // The hook holds a reference to the caller's pointer, so that pointer has to outlive the
    // transfer. The second hook is left empty.
    return {[&progress, label](svc::TransferStep s, std::size_t nDone, std::size_t nTotal) {
                // Drops a bar that is still showing, so none stands still during the request. The
                // next step that moves bytes creates a new one with its own total.
                if (s == svc::TransferStep::Request) {
                    progress.reset();
                    return;
                }
                if (!progress)
                    progress = std::make_unique<Progress>(label, nTotal);
                progress->update(nDone);
            },
            {}};
}

// Returns the file's bytes or throws; the order of the tests below picks the message that fits the
// cause.
std::vector<uint8_t> upload(const FoeOpts &o)
{
    std::unique_ptr<Progress> progress;
    svc::FoeResult r = svc::readFoe(static_cast<uint8_t>(o.nSlave), o.strName, password(o), bar(progress, "FoE read"),
                                    kMaxFileSize);
    // Ends the bar before a result or an error text is printed.
    progress.reset();
    // The move is needed because data is a member of r and would otherwise be copied.
    if (r.end == svc::TransferEnd::Done)
        return std::move(r.data);
    // Tested before the failed step, so that an oversized file gets its own message and not the
    // one about a missing file or a wrong password.
    if (r.bTooLarge)
        throw Failure(format("slave %d reports %u bytes for '%s', more than kyt takes", o.nSlave, r.u32Size,
                             o.strName.c_str()));
    // Here the exchange with the slave itself failed. What remains after this test is a failure to
    // fetch the bytes from the chip's buffer, hence the offset in the last message.
    if (r.failedStep == svc::TransferStep::Request)
        throw Failure(format("FoE read of '%s' from slave %d failed: %s (%d); does the file exist, and is the "
                             "password right?",
                             o.strName.c_str(), o.nSlave, svc::foeResultText(r.nResult), r.nResult));
    throw Failure(format("reading the chip's file buffer at offset %u failed (%d)", r.u32Offset, r.nResult));
}

// The mirror of upload: the bytes are first staged in the chip and then requested from the slave,
// so a failure in the Write step never got as far as the slave.
void download(const FoeOpts &o, const std::vector<uint8_t> &data)
{
    std::unique_ptr<Progress> progress;
    const svc::FoeResult r =
        svc::writeFoe(static_cast<uint8_t>(o.nSlave), o.strName, password(o), data, bar(progress, "FoE write"));
    progress.reset();
    if (r.end == svc::TransferEnd::Done)
        return;
    if (r.failedStep == svc::TransferStep::Write)
        throw Failure(format("staging the file in the chip at offset %u failed: %s (%d)", r.u32Offset,
                             svc::foeResultText(r.nResult), r.nResult));
    throw Failure(format("FoE write of '%s' to slave %d failed: %s (%d); is the slave in PREOP or BOOT, and "
                         "is the password right?",
                         o.strName.c_str(), o.nSlave, svc::foeResultText(r.nResult), r.nResult));
}

int runFoeRead(const Context &ctx, const FoeOpts &o)
{
    checkName(o.strName);
    NetworkSession net(ctx, o.nSlave);
    // Has to come before the transfer, since FoE runs over the slave's mailbox.
    ensureMailboxState(net.session, o.nSlave);
    const std::vector<uint8_t> data = upload(o);
    if (!o.strOutput.empty())
        writeFile(o.strOutput, data);
    if (ctx.bJson) {
        QJsonObject doc{{"slave", o.nSlave}, {"name", QString::fromStdString(o.strName)},
                        {"size", static_cast<double>(data.size())}};
        // The bytes appear in the document as hex text only when there is no output file;
        // otherwise it names the file.
        if (o.strOutput.empty())
            doc["data"] = QString::fromStdString(hexBytes(data.data(), data.size()));
        else
            doc["file"] = QString::fromStdString(o.strOutput);
        Console::printJson(QJsonDocument(doc));
    } else if (o.strOutput.empty()) {
        // Raw bytes without a line end, so that redirected output equals the slave's file.
        std::fwrite(data.data(), 1, data.size(), Console::out());
        std::fflush(Console::out());
    } else {
        Console::note(format("%zu bytes written to %s", data.size(), o.strOutput.c_str()));
    }
    return 0;
}

// Takes the options by value because it may fill in the name.
int runFoeWrite(const Context &ctx, FoeOpts o)
{
    // Without NAME the slave sees the last part of the local path: "fw/app.bin" becomes "app.bin".
    // The length check comes after this, so it covers derived names as well.
    if (o.strName.empty())
        o.strName = std::filesystem::path(o.strFile).filename().string();
    checkName(o.strName);
    // Read before the session opens, so a missing or oversized file ends the command with the
    // slaves' states unchanged.
    const std::vector<uint8_t> data = readFile(o.strFile);
    NetworkSession net(ctx, o.nSlave);
    if (o.bBoot) {
        // Firmware goes to a slave in BOOT; the others wait in INIT.
        if (!requestState(net.session, -1, 0x01, kDefaultStateTimeoutMs) ||
            !requestState(net.session, o.nSlave, 0x03, kDefaultStateTimeoutMs))
            throw Failure(format("slave %d did not reach BOOT", o.nSlave));
    } else {
        ensureMailboxState(net.session, o.nSlave);
    }
    // Throws on failure, so the steps below run only after a complete download.
    download(o, data);

    QJsonObject doc{{"slave", o.nSlave}, {"name", QString::fromStdString(o.strName)},
                    {"size", static_cast<double>(data.size())}};
    if (o.bBoot) {
        // Leaving BOOT starts the new firmware; its version shows in 0x100A.
        if (!requestState(net.session, o.nSlave, 0x01, kDefaultStateTimeoutMs) ||
            !requestState(net.session, o.nSlave, 0x02, kDefaultStateTimeoutMs))
            throw Failure(format("slave %d did not come back to PREOP after the download", o.nSlave));
        // Sized to the driver's largest data block, whatever length the slave's string has.
        std::array<uint8_t, SPI_DATA_SIZE_MAX> buf{};
        const int32_t n = KYT_EcatSdoRead(static_cast<uint8_t>(o.nSlave), 0x100A, 0, 32, 1000000, buf.data());
        // The download is already done at this point, so an unreadable version only causes a
        // warning and the command still returns 0.
        if (n > 0) {
            // The string may fill the buffer without a terminating zero. strnlen stops at the
            // first zero or after the n bytes received.
            const std::string version(reinterpret_cast<const char *>(buf.data()),
                                      strnlen(reinterpret_cast<const char *>(buf.data()), static_cast<std::size_t>(n)));
            doc["software_version"] = QString::fromLatin1(version);
            if (!ctx.bJson)
                Console::print(format("slave %d software version: %s\n", o.nSlave, version.c_str()));
        } else {
            Console::warn(format("the software version (0x100A) of slave %d could not be read", o.nSlave));
        }
    }
    if (ctx.bJson)
        Console::printJson(QJsonDocument(doc));
    else
        Console::note(format("%zu bytes written to '%s' on slave %d", data.size(), o.strName.c_str(), o.nSlave));
    return 0;
}

} // namespace

void addFoeCommands(CLI::App &app, Context &ctx, Runner &run)
{
    // Reading and writing get separate option objects, so the defaults and values of one never
    // reach the other.
    auto rd = std::make_shared<FoeOpts>();
    auto *foeRead = app.add_subcommand("foe_read", "Read a file from a slave over FoE (to stdout without -o)");
    foeRead->add_option("-p,--position", rd->nSlave, "The slave")->required()->check(CLI::Range(0, 254));
    foeRead->add_option("NAME", rd->strName, "File name on the slave")->required();
    foeRead->add_option("-o,--output", rd->strOutput, "Write the file here");
    foeRead->add_option("--password", rd->strPassword, "FoE password (number)")->capture_default_str();
    foeRead->callback([&ctx, &run, rd] { run = [&ctx, rd] { return runFoeRead(ctx, *rd); }; });

    auto wr = std::make_shared<FoeOpts>();
    auto *foeWrite = app.add_subcommand("foe_write", "Write a file to a slave over FoE");
    foeWrite->add_option("-p,--position", wr->nSlave, "The slave")->required()->check(CLI::Range(0, 254));
    // ExistingFile is checked while the command line is parsed, before runFoeWrite is called;
    // readFile still has to cope with a file that cannot be opened.
    foeWrite->add_option("FILE", wr->strFile, "Local file")->required()->check(CLI::ExistingFile);
    foeWrite->add_option("NAME", wr->strName, "File name on the slave (default: the file's name)");
    foeWrite->add_option("--password", wr->strPassword, "FoE password (number)")->capture_default_str();
    foeWrite->add_flag("--boot", wr->bBoot,
                       "Firmware: take the slave to BOOT first (the others to INIT), back to PREOP after, and "
                       "report its software version (0x100A)");
    foeWrite->callback([&ctx, &run, wr] { run = [&ctx, wr] { return runFoeWrite(ctx, *wr); }; });
}

} // namespace kyt::cli
