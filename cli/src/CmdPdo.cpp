// pdos, cstruct and config: the process data of the live network, and the
// two C generators (structure header from the live network, configuration
// source from an ENI file).
#include "Commands.h"
#include "Console.h"
#include "Parse.h"
#include "kyt/services/States.h"

#include "EsiEntryNames.h"
#include "LiveScan.h"
#include "PdoCodeGen.h"
#include "PdoConfTbl.h"
#include "kyt/desc/SiiImage.hpp"
#include "SiiPdoRead.h"
#include "kyt/services/SiiStore.h"

#include <CLI/CLI.hpp>

#include <QDir>
#include <QJsonArray>

#include <algorithm>
#include <filesystem>
#include <memory>

namespace kyt::cli {

namespace {

QJsonArray pdoListJson(const CEniSlave &slv, int nDir)
{
    QJsonArray pdos;
    const CEniProcessData &pd = slv.m_ProcessData;
    for (const uint16_t u16Pdo : pd.SmPdo(2 + nDir)) {
        const CEniPdo *pdo = pd.FindPdo(nDir, u16Pdo);
        QJsonArray entries;
        for (int e = 0; pdo && e < pdo->GetEntryCnt(); ++e) {
            const CEniPdoEntry &entry = *pdo->GetEntryPtr(e);
            entries.append(QJsonObject{{"index", entry.m_u16Index},
                                       {"subindex", entry.m_u8SubIndex},
                                       {"bit_length", entry.GetBitLen()},
                                       {"name", entry.m_strName}});
        }
        pdos.append(QJsonObject{{"index", u16Pdo}, {"entries", entries}});
    }
    return pdos;
}

// "  name" and the line end; only the line end for an entry without a name.
std::string nameSuffix(const std::string &name)
{
    return name.empty() ? std::string("\n") : "  " + printable(name) + "\n";
}

std::string pdoListText(const CEniSlave &slv, int nDir)
{
    std::string text;
    const CEniProcessData &pd = slv.m_ProcessData;
    const char *what = nDir == 0 ? "outputs (SM2, 0x1C12)" : "inputs (SM3, 0x1C13)";
    if (pd.GetSmPdoCnt(2 + nDir) == 0)
        return format("  %s: none\n", what);
    text += format("  %s:\n", what);
    for (const uint16_t u16Pdo : pd.SmPdo(2 + nDir)) {
        const CEniPdo *pdo = pd.FindPdo(nDir, u16Pdo);
        text += format("    PDO 0x%04X\n", u16Pdo);
        for (int e = 0; pdo && e < pdo->GetEntryCnt(); ++e) {
            const CEniPdoEntry &entry = *pdo->GetEntryPtr(e);
            text += format("      0x%04X:%02X %2d bit", entry.m_u16Index, entry.m_u8SubIndex, entry.GetBitLen()) +
                    nameSuffix(entry.m_strName.toStdString());
        }
    }
    return text;
}

QJsonArray siiPdoListJson(const sii::Info &info, const std::vector<sii::Pdo> &pdos)
{
    QJsonArray list;
    for (const sii::Pdo &p : pdos) {
        QJsonArray entries;
        for (const sii::PdoEntry &e : p.entries)
            entries.append(QJsonObject{{"index", e.u16Index},
                                       {"subindex", e.u8SubIndex},
                                       {"bit_length", e.u8BitLength},
                                       {"name", QString::fromLatin1(info.String(e.u8NameIdx))}});
        list.append(QJsonObject{{"index", p.u16Index}, {"sync_manager", p.u8SyncManager}, {"entries", entries}});
    }
    return list;
}

std::string siiPdoListText(const sii::Info &info, const std::vector<sii::Pdo> &pdos, int nDir)
{
    const char *what = nDir == 0 ? "outputs (SII RxPDO)" : "inputs (SII TxPDO)";
    if (pdos.empty())
        return format("  %s: none\n", what);
    std::string text = format("  %s:\n", what);
    for (const sii::Pdo &p : pdos) {
        text += format("    PDO 0x%04X (SM%u)\n", p.u16Index, static_cast<unsigned>(p.u8SyncManager));
        for (const sii::PdoEntry &e : p.entries)
            text += format("      0x%04X:%02X %2d bit", e.u16Index, e.u8SubIndex, e.u8BitLength) +
                    nameSuffix(info.String(e.u8NameIdx));
    }
    return text;
}

int runPdos(const Context &ctx, int nSlave)
{
    NetworkSession net(ctx, nSlave);
    const std::unique_ptr<CEcatNetInfo> model = scanNetwork(net.session);
    QJsonArray list;
    kyt::services::SiiStore siiStore;
    for (int i = nSlave < 0 ? 0 : nSlave; i < (nSlave < 0 ? model->GetSlvCnt() : nSlave + 1); ++i) {
        const CEniSlave &slv = *model->GetSlvPtr(i);
        // Without CoE the scan lists made-up PDO 0x0000 of byte entries; the
        // slave's own description is in its SII image.
        const bool bFromSii = (slv.m_u16MbxProtocols & kCoeProtocol) == 0;
        std::optional<sii::Info> info;
        if (bFromSii) {
            const auto u8Slave = static_cast<uint8_t>(i);
            const sii::Info *pInfo =
                siiStore.info(u8Slave, {slv.m_u32VendorId, slv.m_u32ProductCode, slv.m_u32Revision});
            if (!pInfo)
                throw Failure(format("slave %d: SII image not read: %s", i, siiStore.error(u8Slave).c_str()));
            info = *pInfo;
        }
        const std::vector<sii::Pdo> rx = info ? sii::PowerOnPdos(info->rxPdos) : std::vector<sii::Pdo>{};
        const std::vector<sii::Pdo> tx = info ? sii::PowerOnPdos(info->txPdos) : std::vector<sii::Pdo>{};
        if (ctx.bJson) {
            list.append(QJsonObject{{"position", i},
                                    {"name", slv.m_strName},
                                    {"vendor_id", static_cast<double>(slv.m_u32VendorId)},
                                    {"product_code", static_cast<double>(slv.m_u32ProductCode)},
                                    {"source", bFromSii ? "sii" : "coe"},
                                    {"outputs", bFromSii ? siiPdoListJson(*info, rx) : pdoListJson(slv, 0)},
                                    {"inputs", bFromSii ? siiPdoListJson(*info, tx) : pdoListJson(slv, 1)}});
        } else if (bFromSii) {
            Console::print(format("%d  %s\n", i, printable(slv.m_strName.toStdString()).c_str()) +
                           siiPdoListText(*info, rx, 0) + siiPdoListText(*info, tx, 1));
        } else {
            Console::print(format("%d  %s\n", i, printable(slv.m_strName.toStdString()).c_str()) +
                           pdoListText(slv, 0) + pdoListText(slv, 1));
        }
    }
    if (ctx.bJson)
        Console::printJson(QJsonDocument(QJsonObject{{"slaves", list}}));
    return 0;
}

QString outputPath(const std::string &dir, const char *name)
{
    std::error_code ec;
    if (!std::filesystem::is_directory(dir, ec))
        throw Failure(format("-o %s: not a folder", dir.c_str()));
    return QDir(QString::fromStdString(dir)).filePath(QString::fromLatin1(name));
}

int runCstruct(const Context &ctx, const std::string &dir)
{
    const QString path = outputPath(dir, "KytPdoDefine.h");
    NetworkSession net(ctx);
    const std::unique_ptr<CEcatNetInfo> model = scanNetwork(net.session);
    std::vector<pdo_config_t> tbl(kPdoCfgTblSize);
    SlvNameTbl names;
    QStringList warnings;
    const int nRecords = UpdatePdoCfgTbl(*model, tbl, names, &warnings);
    for (const QString &w : warnings)
        Console::warn(w.toStdString());
    QString error;
    const int r = GenHeadFile(path, tbl.data(), nRecords / 2, names, &error);
    if (r < 0)
        throw Failure(format("KytPdoDefine.h not written (%d): %s", r, error.toStdString().c_str()));
    if (ctx.bJson)
        Console::printJson(QJsonDocument(QJsonObject{{"file", path}, {"slaves", r}}));
    else
        Console::print(format("Define %d slave PDO structure(s): %s\n", r, path.toStdString().c_str()));
    return 0;
}

int runConfig(const Context &ctx, const std::string &eni, const std::string &dir)
{
    const QString path = outputPath(dir, "KytPdoConfig.c");
    std::vector<pdo_config_t> tbl(kPdoCfgTblSize);
    EniReport report;
    SlvNameTbl names;
    const int n = LoadEniToConfigTbl(QString::fromStdString(eni), tbl, &report, &names);
    if (n < 0)
        throw Failure(format("cannot open ENI file %s", eni.c_str()));
    // The reader's diagnosis: what it left out, or why nothing came of it.
    const QString diagnosis = report.Text();
    if (!diagnosis.isEmpty())
        for (const QString &line : diagnosis.split('\n', Qt::SkipEmptyParts))
            Console::warn(format("%s: %s", eni.c_str(), line.toStdString().c_str()));
    if (report.bParseError || !report.strError.isEmpty())
        throw Failure(format("%s gives no PDO configuration", eni.c_str()));
    QString error;
    const int r = GenConfigCode(path, tbl.data(), n, &error);
    if (r < 0)
        throw Failure(format("KytPdoConfig.c not written: %s", error.toStdString().c_str()));
    if (ctx.bJson) {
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

std::unique_ptr<CEcatNetInfo> scanNetwork(const Session &session)
{
    if (session.slaveCount() == 0)
        throw Failure("no slave found on the network");
    // The scan reads assignments and mappings over CoE, which needs PREOP.
    const std::optional<uint8_t> lowest = services::readState(services::kAllSlaves);
    if (!lowest || (*lowest & 0x0F) == 0x01 || (*lowest & 0x0F) == 0x03 || (*lowest & 0x10))
        if (!requestState(session, -1, 0x02, kDefaultStateTimeoutMs))
            throw Failure("the slaves did not reach PREOP, which reading their PDOs needs");
    LiveScanContext scan{[](const QString &line) { Console::note(line.toStdString()); }};
    scan.u32CycleTimeNs = 2000000;
    std::unique_ptr<CEcatNetInfo> model;
    const auto u8Count = static_cast<uint8_t>(session.slaveCount());
    if (GetSlvInfo(model, u8Count, scan) != 1)
        throw Failure("reading the slaves' identity failed (-v shows where)");
    for (const uint16_t u16Sma : {kSmaRx, kSmaTx}) {
        const int r = GetPdoInfo(*model, u8Count, u16Sma, scan);
        if (r != 1)
            throw Failure(format("reading the PDO assignment 0x%04X failed (%d; -v shows where)", u16Sma, r));
    }
    NameEntriesFromEsiLibrary(*model);
    return model;
}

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
