// pdos, cstruct and config: the process data of the live network, and the
// two C generators (structure header from the live network, configuration
// source from an ENI file).
#include "Commands.h"
#include "Console.h"
#include "Parse.h"
#include "kyt/services/States.h"

#include "EsiDescriptions.h"
#include "LiveScan.h"
#include "PdoCodeGen.h"
#include "PdoConfTbl.h"
#include "kyt/services/LiveScan.h"

#include <CLI/CLI.hpp>

#include <QDir>
#include <QJsonArray>

#include <filesystem>
#include <memory>

namespace kyt::cli {

namespace {

using kyt::services::PdoSource;
using kyt::services::ScanPdo;
using kyt::services::ScanSlave;

// nDir is 0 for outputs and 1 for inputs, and indexes slv.pdos directly.
QJsonArray pdoListJson(const ScanSlave &slv, int nDir)
{
    QJsonArray pdos;
    for (const ScanPdo &p : slv.pdos[static_cast<std::size_t>(nDir)]) {
        QJsonArray entries;
        for (const kyt::services::ScanEntry &e : p.entries)
            entries.append(QJsonObject{{"index", e.u16Index},
                                       {"subindex", e.u8SubIndex},
                                       {"bit_length", e.u8BitLength},
                                       {"name", QString::fromStdString(e.strName)},
                                       {"data_type", QString::fromStdString(e.strDataType)}});
        QJsonObject pdo{{"index", p.u16Index}, {"name", QString::fromStdString(p.strName)}, {"entries", entries}};
        // A negative number means no sync manager is known; the key is then left out.
        if (p.nSyncManager >= 0)
            pdo["sync_manager"] = p.nSyncManager;
        pdos.append(pdo);
    }
    return pdos;
}

// "  name" and the line end; only the line end for an entry without a name.
std::string nameSuffix(const std::string &name)
{
    return name.empty() ? std::string("\n") : "  " + printable(name) + "\n";
}

// Lists one direction of one slave under a heading that tells where the list came from. A mapped
// entry appears as index:subindex and its width, for example "0x7000:01 16 bit".
std::string pdoListText(const ScanSlave &slv, int nDir)
{
    const auto d = static_cast<std::size_t>(nDir);
    // A slave without CoE that yielded no PDOs is also labelled SII, as it has no 0x1C12 or 0x1C13
    // to name. A CoE slave with an empty list keeps the CoE label.
    const bool bSii = slv.source[d] == PdoSource::Sii || (!slv.hasCoe() && slv.source[d] == PdoSource::None);
    // Rx and Tx are seen from the slave: it receives the master's outputs and transmits the
    // master's inputs.
    const char *what = bSii ? (nDir == 0 ? "outputs (SII RxPDO)" : "inputs (SII TxPDO)")
                            : (nDir == 0 ? "outputs (SM2, 0x1C12)" : "inputs (SM3, 0x1C13)");
    if (slv.pdos[d].empty())
        return format("  %s: none\n", what);
    std::string text = format("  %s:\n", what);
    for (const ScanPdo &p : slv.pdos[d]) {
        text += format("    PDO 0x%04X", p.u16Index) +
                (p.nSyncManager >= 0 ? format(" (SM%d)", p.nSyncManager) : std::string()) + nameSuffix(p.strName);
        for (const kyt::services::ScanEntry &e : p.entries)
            text += format("      0x%04X:%02X %2d bit", e.u16Index, e.u8SubIndex, e.u8BitLength) +
                    nameSuffix(e.strName);
    }
    return text;
}

const char *sourceName(const ScanSlave &slv)
{
    // One direction taken from bytes is enough to mark the whole slave so; otherwise CoE support
    // decides.
    for (const PdoSource s : slv.source)
        if (s == PdoSource::Bytes)
            return "bytes";
    return slv.hasCoe() ? "coe" : "sii";
}

int runPdos(const Context &ctx, int nSlave)
{
    NetworkSession net(ctx, nSlave);
    // The whole network is scanned even for a single position, so the vector index is the slave
    // position.
    const std::vector<ScanSlave> slaves = scanSlaves(net.session);
    QJsonArray list;
    // With nSlave = 2 the loop runs from 2 up to but not including 3; with -1 it covers the
    // scanned vector. The session constructor has already refused a position outside the network.
    for (int i = nSlave < 0 ? 0 : nSlave; i < (nSlave < 0 ? static_cast<int>(slaves.size()) : nSlave + 1); ++i) {
        const ScanSlave &slv = slaves[static_cast<std::size_t>(i)];
        // JSON objects are collected for one document after the loop, while text is printed slave
        // by slave.
        if (ctx.bJson)
            list.append(QJsonObject{{"position", i},
                                    {"name", QString::fromLatin1(slv.strName.c_str())},
                                    {"vendor_id", static_cast<double>(slv.u32VendorId)},
                                    {"product_code", static_cast<double>(slv.u32ProductCode)},
                                    {"source", sourceName(slv)},
                                    {"outputs", pdoListJson(slv, 0)},
                                    {"inputs", pdoListJson(slv, 1)}});
        else
            Console::print(format("%d  %s\n", i, printable(slv.strName).c_str()) + pdoListText(slv, 0) +
                           pdoListText(slv, 1));
    }
    if (ctx.bJson)
        Console::printJson(QJsonDocument(QJsonObject{{"slaves", list}}));
    return 0;
}

// Both generators call this first, so a wrong folder is reported before the device or the ENI file
// is read.
QString outputPath(const std::string &dir, const char *name)
{
    // With an error code passed in, a folder that cannot be examined yields false and the Failure
    // below, not a filesystem exception.
    std::error_code ec;
    if (!std::filesystem::is_directory(dir, ec))
        throw Failure(format("-o %s: not a folder", dir.c_str()));
    return QDir(QString::fromStdString(dir)).filePath(QString::fromLatin1(name));
}

// Goes from the scanned network through a flat table of PDO records to the header file. The table
// has its full size from the start, and nRecords tells how much of it is in use.
int runCstruct(const Context &ctx, const std::string &dir)
{
    const QString path = outputPath(dir, "KytPdoDefine.h");
    NetworkSession net(ctx);
    const std::unique_ptr<CEcatNetInfo> model = scanNetwork(net.session);
    std::vector<pdo_config_t> tbl(kPdoCfgTblSize);
    SlvNameTbl names;
    QStringList warnings;
    const int nRecords = UpdatePdoCfgTbl(*model, tbl, names, &warnings);
    // Printed before the file is generated, so the warnings are seen even when generation fails.
    for (const QString &w : warnings)
        Console::warn(w.toStdString());
    QString error;
    // GenHeadFile() takes half the record count: 6 records are passed as 3. A negative result is
    // an error; otherwise it is the number of slave structures reported below.
    const int r = GenHeadFile(path, tbl.data(), nRecords / 2, names, &error);
    if (r < 0)
        throw Failure(format("KytPdoDefine.h not written (%d): %s", r, error.toStdString().c_str()));
    if (ctx.bJson)
        Console::printJson(QJsonDocument(QJsonObject{{"file", path}, {"slaves", r}}));
    else
        Console::print(format("Define %d slave PDO structure(s): %s\n", r, path.toStdString().c_str()));
    return 0;
}

// Works from the ENI file alone and opens no session.
int runConfig(const Context &ctx, const std::string &eni, const std::string &dir)
{
    const QString path = outputPath(dir, "KytPdoConfig.c");
    std::vector<pdo_config_t> tbl(kPdoCfgTblSize);
    EniReport report;
    SlvNameTbl names;
    const int n = LoadEniToConfigTbl(QString::fromStdString(eni), tbl, &report, &names);
    // A negative count is reported as a file that cannot be opened. Problems inside the file
    // arrive through the report and are handled below.
    if (n < 0)
        throw Failure(format("cannot open ENI file %s", eni.c_str()));
    // The reader's diagnosis: what it left out, or why nothing came of it.
    const QString diagnosis = report.Text();
    // Shown line by line before the check that may throw, so the user sees the reason ahead of the
    // final message.
    if (!diagnosis.isEmpty())
        for (const QString &line : diagnosis.split('\n', Qt::SkipEmptyParts))
            Console::warn(format("%s: %s", eni.c_str(), line.toStdString().c_str()));
    // Stops before GenConfigCode(), so an ENI file that could not be used writes no configuration.
    if (report.bParseError || !report.strError.isEmpty())
        throw Failure(format("%s gives no PDO configuration", eni.c_str()));
    QString error;
    const int r = GenConfigCode(path, tbl.data(), n, &error);
    if (r < 0)
        throw Failure(format("KytPdoConfig.c not written: %s", error.toStdString().c_str()));
    if (ctx.bJson) {
        // The warnings are repeated in the document so that a script gets them together with the
        // result.
        QJsonArray warnings;
        for (const QString &w : report.astrWarnings)
            warnings.append(w);
        Console::printJson(QJsonDocument(QJsonObject{{"file", path}, {"records", r}, {"warnings", warnings}}));
    } else {
        Console::print(format("Generate %d configure PDO rule(s): %s\n", r, path.toStdString().c_str()));
    }
    return 0;
}

} // namespace

// Shared by pdos, cstruct and run. It may change the network: slaves that are not ready for CoE
// are taken to PREOP and are not put back afterwards.
std::vector<ScanSlave> scanSlaves(const Session &session)
{
    if (session.slaveCount() == 0)
        throw Failure("no slave found on the network");
    // The scan reads assignments and mappings over CoE, which needs PREOP.
    const std::optional<uint8_t> lowest = services::readState(services::kAllSlaves);
    // PREOP is requested when the state is unreadable, is INIT (1) or BOOT (3), or carries the
    // error flag 0x10. For example, 0x12 is PREOP with an error and is requested again, while 0x04
    // and 0x08 are left as they are.
    if (!lowest || (*lowest & 0x0F) == 0x01 || (*lowest & 0x0F) == 0x03 || (*lowest & 0x10))
        if (!requestState(session, -1, 0x02, kDefaultStateTimeoutMs))
            throw Failure("the slaves did not reach PREOP, which reading their PDOs needs");
    kyt::services::LiveScan scan([](const std::string &line) { Console::note(line); });
    // An empty string means success; other text is the reason, thrown before any result is taken
    // from the scan.
    const std::string failure =
        scan.scan(static_cast<uint8_t>(session.slaveCount()), kyt::esi::userDescriptionSource());
    if (!failure.empty())
        throw Failure(failure + " (-v shows where)");
    return scan.takeSlaves();
}

std::unique_ptr<CEcatNetInfo> scanNetwork(const Session &session) { return NetInfoFromScan(scanSlaves(session)); }

// Registers three commands whose callbacks only fill run. Their option values sit in shared
// pointers that the stored functions copy, because those functions are called after this one has
// returned.
void addPdoCommands(CLI::App &app, Context &ctx, Runner &run)
{
    auto nSlave = std::make_shared<int>(-1);
    auto *pdos = app.add_subcommand("pdos", "Show the PDO assignment and mapping of each slave");
    pdos->add_option("-p,--position", *nSlave, "Only this slave")->check(CLI::Range(0, 254));
    pdos->callback([&ctx, &run, nSlave] { run = [&ctx, nSlave] { return runPdos(ctx, *nSlave); }; });

    auto structDir = std::make_shared<std::string>();
    auto *cstruct = app.add_subcommand("cstruct", "Write KytPdoDefine.h, the process-image structures of the live "
                                                  "network");
    cstruct->add_option("-o,--output", *structDir, "Folder to write into")->required();
    cstruct->callback([&ctx, &run, structDir] { run = [&ctx, structDir] { return runCstruct(ctx, *structDir); }; });

    struct ConfigOpts {
        std::string eni, dir;
    };
    auto cfg = std::make_shared<ConfigOpts>();
    auto *config = app.add_subcommand("config", "Write KytPdoConfig.c (and CngTbl.bin) from an ENI file; needs no "
                                                "device");
    config->add_option("ENI", cfg->eni, "The ENI file")->required();
    config->add_option("-o,--output", cfg->dir, "Folder to write into")->required();
    config->callback([&ctx, &run, cfg] { run = [&ctx, cfg] { return runConfig(ctx, cfg->eni, cfg->dir); }; });
}

} // namespace kyt::cli
