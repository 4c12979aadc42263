// eni and apply: an ENI file made from the live network and the ESI
// library, and an ENI file applied to the live network.
#include "Commands.h"
#include "Console.h"
#include "Parse.h"

#include "EniApply.h"
#include "EniWriter.h"
#include "EsiLibrary.h"
#include "LiveScan.h"
#include "PdoConfTbl.h"
#include "kyt/services/SiiStore.h"

#include <CLI/CLI.hpp>

#include <QFile>
#include <QJsonArray>
#include <QSaveFile>

#include <algorithm>

namespace kyt::cli {

namespace {

// Filled by CLI11 and read by runEni. An empty output, like "-", means standard output.
struct EniOpts {
    std::vector<std::string> folders;
    std::vector<std::string> choices; // POS=IDX[,IDX...]
    std::string output;
};

// --pdos POS=IDX,IDX...: the PDOs of each direction that one of the listed
// indices belongs to are replaced by the listed ones of that direction.
void applyChoice(EniNetworkCfg &net, const std::string &choice)
{
    const std::size_t eq = choice.find('=');
    if (eq == std::string::npos)
        throw UsageError(format("--pdos %s: expected POSITION=PDO[,PDO...]", choice.c_str()));
    // The limit of 254 only bounds the number itself; whether such a slave exists is checked next
    // against the configuration.
    const auto nPos = static_cast<std::size_t>(parseUnsigned(choice.substr(0, eq), 254, "slave position"));
    if (nPos >= net.aSlave.size())
        throw UsageError(format("--pdos %s: there is no slave %zu", choice.c_str(), nPos));
    EniSlaveCfg &s = net.aSlave[nPos];
    // One list for each direction, collected first and assigned only after the whole list has been
    // parsed. An unknown index therefore throws before the slave's assignment is touched.
    std::array<std::vector<uint16_t>, 2> chosen;
    std::array<bool, 2> touched{};
    std::string list = choice.substr(eq + 1);
    // For "5632,5633" the first pass takes characters 0 to 3 and sets start to 5. The second finds
    // no comma, so comma becomes the length 9 and start becomes 10, which ends the loop. Because
    // of the <=, an empty list or a trailing comma hands an empty piece to parseUnsigned.
    for (std::size_t start = 0; start <= list.size();) {
        const std::size_t comma = std::min(list.find(',', start), list.size());
        const auto u16Pdo = static_cast<uint16_t>(parseUnsigned(list.substr(start, comma - start), 0xFFFF, "PDO index"));
        start = comma + 1;
        // The user gives no direction; it follows from where the slave knows the PDO. Direction 0
        // is searched first and wins if both should have the index.
        int dir = s.FindPdo(0, u16Pdo) ? 0 : s.FindPdo(1, u16Pdo) ? 1 : -1;
        if (dir < 0)
            throw UsageError(format("--pdos %s: slave %zu has no PDO 0x%04X", choice.c_str(), nPos, u16Pdo));
        // The order of the list is kept, and it becomes the order of the assignment.
        chosen[static_cast<std::size_t>(dir)].push_back(u16Pdo);
        touched[static_cast<std::size_t>(dir)] = true;
    }
    // A direction with no listed PDO keeps its present assignment. Naming PDOs of one direction
    // only thus leaves the other alone.
    for (std::size_t d = 0; d < 2; ++d)
        if (touched[d])
            s.aAssign[d] = chosen[d];
    // CheckAssignment returns an empty string when the assignment holds; otherwise its text
    // explains the usage error.
    const QString why = s.CheckAssignment();
    if (!why.isEmpty())
        throw UsageError(format("--pdos %s: %s", choice.c_str(), why.toStdString().c_str()));
}

// Reads the ESI library, scans the network, merges both into one configuration, applies the --pdos
// choices and writes the result. Problems with single ESI files or devices only cause warnings.
int runEni(const Context &ctx, const EniOpts &o)
{
    esi::Library library(esi::defaultFolders(o.folders), esi::defaultCachePath());
    library.refresh();
    for (const esi::FileState &f : library.files()) {
        if (!f.error.empty())
            Console::warn("ESI file skipped: " + f.error);
        for (const std::string &s : f.skipped)
            Console::warn("ESI device skipped: " + s);
    }

    NetworkSession net(ctx);
    // Owns the scanned slaves. The ScannedSlave entries below keep pointers into it, so it has to
    // stay alive until BuildNetworkCfg is done with them.
    const std::unique_ptr<CEcatNetInfo> model = scanNetwork(net.session);
    std::vector<ScannedSlave> scanned;
    kyt::services::SiiStore siiStore;
    for (int i = 0; i < model->GetSlvCnt(); ++i) {
        ScannedSlave s{model->GetSlvPtr(i), std::nullopt};
        const CEniSlave &slv = *s.pLive;
        // The SII image describes a slave the library does not know.
        if (library.find(slv.m_u32VendorId, slv.m_u32ProductCode).empty()) {
            // The three identity values go along with the position, so the store is asked for the
            // image of this very slave. If there is none, sii stays empty and the slave is still
            // passed on.
            const auto u8Slave = static_cast<uint8_t>(i);
            if (const sii::Info *pInfo =
                    siiStore.info(u8Slave, {slv.m_u32VendorId, slv.m_u32ProductCode, slv.m_u32Revision}))
                s.sii = *pInfo;
            else
                Console::warn(format("slave %d: SII image not read: %s", i, siiStore.error(u8Slave).c_str()));
        }
        // Each slave is added, described or not, so that the entries stay in the order of the
        // positions.
        scanned.push_back(std::move(s));
    }
    QStringList warnings;
    EniNetworkCfg cfg = BuildNetworkCfg(scanned, &library, warnings);
    for (const QString &w : warnings)
        Console::warn(w.toStdString());
    // Choices are applied in the order given. If two name the same slave and direction, the later
    // one replaces the earlier.
    for (const std::string &c : o.choices)
        applyChoice(cfg, c);
    // Looks at the slaves without a choice too. A bad assignment from --pdos has already thrown,
    // while one found here only warns and the file is still written.
    for (std::size_t i = 0; i < cfg.aSlave.size(); ++i) {
        const QString why = cfg.aSlave[i].CheckAssignment();
        if (!why.isEmpty())
            Console::warn(format("slave %zu: %s", i, why.toStdString().c_str()));
    }
    const QByteArray eni = WriteEni(cfg);
    if (o.output.empty() || o.output == "-") {
        // Only the ENI bytes go out on this path, with no summary and no JSON document, so the
        // output can be piped straight into a file.
        std::fwrite(eni.constData(), 1, static_cast<std::size_t>(eni.size()), Console::out());
        return 0;
    }
    // QSaveFile writes to a temporary file and replaces the target only in commit. When a step
    // fails, an existing ENI file keeps its old content; the || chain stops at the first failing
    // step.
    QSaveFile file(QString::fromStdString(o.output));
    if (!file.open(QIODevice::WriteOnly) || file.write(eni) != eni.size() || !file.commit())
        throw Failure(format("cannot write %s: %s", o.output.c_str(), file.errorString().toStdString().c_str()));
    if (ctx.bJson)
        Console::printJson(QJsonDocument(QJsonObject{{"file", QString::fromStdString(o.output)},
                                                     {"slaves", static_cast<int>(cfg.aSlave.size())}}));
    else
        Console::print(format("%zu slave(s) written to %s\n", cfg.aSlave.size(), o.output.c_str()));
    return 0;
}

// The numbers go in as double because QJsonValue has no constructor for unsigned 32-bit values; a
// double holds each of them exactly.
QJsonObject identityJson(uint32_t v, uint32_t p, uint32_t r, const QString &name)
{
    return QJsonObject{{"vendor_id", static_cast<double>(v)},
                       {"product_code", static_cast<double>(p)},
                       {"revision", static_cast<double>(r)},
                       {"name", name}};
}

// Gives 32 characters, three numbers of 10 and two spaces, which fits the 34-wide columns of the
// table in runApply.
std::string identityText(uint32_t v, uint32_t p, uint32_t r)
{
    return format("0x%08X 0x%08X 0x%08X", v, p, r);
}

// Loads and checks the file before the network is opened, compares, applies, then scans again and
// compares what the slaves have now. A difference at the end is a Failure even though the file has
// been applied.
int runApply(const Context &ctx, const std::string &path, bool bForce)
{
    CEcatNetInfo eni;
    eni.m_strFileName = QString::fromStdString(path);
    EniReport report;
    // -1 means the file could not be opened. Other non-zero results, and a file without slaves,
    // are reported with the parser's own text if it has any.
    const int r = eni.LoadFromENI(&report);
    if (r == -1)
        throw Failure(format("cannot open ENI file %s", path.c_str()));
    if (r != 0 || eni.GetSlvCnt() == 0)
        throw Failure(format("%s: %s", path.c_str(),
                             report.Text().isEmpty() ? "no slaves" : report.Text().toStdString().c_str()));
    for (const QString &w : report.astrWarnings)
        Console::warn(format("%s: %s", path.c_str(), w.toStdString().c_str()));

    NetworkSession net(ctx);
    const std::unique_ptr<CEcatNetInfo> live = scanNetwork(net.session);
    const std::vector<EniSlaveMatch> table = CompareEniWithNetwork(eni, *live);
    const bool bMatch = AllMatch(table);
    // The comparison is collected once as JSON rows and once as a text table. The rows are used in
    // both the refused and the applied JSON document.
    QJsonArray rows;
    std::string text = "pos  expected (vendor product revision)   found                              match\n";
    for (const EniSlaveMatch &m : table) {
        // A side that is missing, a slave only in the file or only on the network, becomes null in
        // JSON and "-" in the text.
        rows.append(QJsonObject{{"position", m.nPosition},
                                {"expected", m.bExpected ? identityJson(m.expected.u32VendorId,
                                                                        m.expected.u32ProductCode,
                                                                        m.expected.u32Revision, m.expected.strName)
                                                         : QJsonValue()},
                                {"found", m.bFound ? identityJson(m.found.u32VendorId, m.found.u32ProductCode,
                                                                  m.found.u32Revision, m.found.strName)
                                                   : QJsonValue()},
                                {"match", m.MatchText()}});
        text += format("%-4d %-34s %-34s %s\n", m.nPosition,
                       m.bExpected ? identityText(m.expected.u32VendorId, m.expected.u32ProductCode,
                                                  m.expected.u32Revision).c_str()
                                   : "-",
                       m.bFound ? identityText(m.found.u32VendorId, m.found.u32ProductCode, m.found.u32Revision).c_str()
                                : "-",
                       m.MatchText().toStdString().c_str());
    }
    // Printed before the decision below, so a refusal comes with the table that shows which slaves
    // differ.
    if (!ctx.bJson)
        Console::print(text);
    if (!bMatch && !bForce) {
        // JSON readers get the rows and applied=false on standard terms before the Failure ends
        // the command.
        if (ctx.bJson)
            Console::printJson(QJsonDocument(QJsonObject{{"slaves", rows}, {"applied", false}}));
        throw Failure("the network does not match the ENI file; nothing was changed (--force applies it anyway)");
    }
    if (!bMatch)
        Console::warn("the network does not match the ENI file; applying it anyway (--force)");

    // Passes each progress line of ApplyEni on as a note, apart from the results.
    EniApplyLog log = [](const QString &line) { Console::note(line.toStdString()); };
    QString error;
    // An empty optional means failure, with the reason in error.
    const std::optional<EniApplyResult> result = ApplyEni(eni, *live, log, error);
    if (!result)
        throw Failure(error.toStdString());
    // Read back what the slaves now have, named from the file.
    const std::unique_ptr<CEcatNetInfo> after = scanNetwork(net.session);
    // Works on the new scan, not on live, which still describes the network as it was before the
    // file was applied.
    NameProcessDataFromEni(*after, eni);
    QJsonArray images;
    // Collects two kinds of difference: the image sizes of a slave and its assigned PDOs. One
    // mismatch is enough to make it false for good, while the loop goes on to report the remaining
    // slaves.
    bool bSame = true;
    for (const EniSlaveImage &img : result->aSlave) {
        bSame = bSame && img.Same();
        // May be null when the second scan has no slave at this position. The loop below is then
        // skipped and "assigned" stays an empty list.
        const CEniSlave *now = after->GetSlvPtr(img.nPosition);
        const CEniSlave &want = *eni.GetSlvPtr(img.nPosition);
        QJsonArray assigned;
        for (int dir = 0; dir < 2 && now; ++dir) {
            // Direction 0 reads sync manager 2, the outputs, and direction 1 sync manager 3, the
            // inputs.
            const auto have = now->m_ProcessData.SmPdo(2 + dir), wanted = want.m_ProcessData.SmPdo(2 + dir);
            QJsonArray list;
            // The list shows what the slave has now, not what the file wants, and is filled for
            // slaves without CoE as well.
            for (const uint16_t u16Pdo : have)
                list.append(u16Pdo);
            assigned.append(list);
            // Slaves without CoE keep what they have; the others must have the file's.
            if ((now->m_u16MbxProtocols & kCoeProtocol) && !std::equal(have.begin(), have.end(), wanted.begin(),
                                                                     wanted.end())) {
                Console::warn(format("slave %d: the %s PDOs assigned now are not the file's", img.nPosition,
                                     dir == 0 ? "output" : "input"));
                bSame = false;
            }
        }
        images.append(QJsonObject{{"position", img.nPosition},
                                  {"output_bytes", img.u16OutBytes},
                                  {"input_bytes", img.u16InBytes},
                                  {"eni_output_bytes", img.u16EniOutBytes},
                                  {"eni_input_bytes", img.u16EniInBytes},
                                  {"assigned", assigned}});
        // The nested format result is a temporary that lives until the end of the whole
        // expression, so its c_str is still valid when the outer format reads it.
        if (!ctx.bJson)
            Console::print(format("slave %d: %u output bytes, %u input bytes%s\n", img.nPosition, img.u16OutBytes,
                                  img.u16InBytes,
                                  img.Same() ? "" : format(" (the ENI has %u and %u)", img.u16EniOutBytes,
                                                           img.u16EniInBytes).c_str()));
    }
    if (ctx.bJson)
        Console::printJson(QJsonDocument(QJsonObject{{"slaves", rows},
                                                     {"applied", true},
                                                     {"records", result->nRecords},
                                                     {"init_commands", result->nInitCmds},
                                                     {"process_image", images}}));
    else
        Console::print(format("applied %d PDO configuration record(s) and %d init command(s)\n", result->nRecords,
                              result->nInitCmds));
    // Comes after the output, so the per-slave figures are already there when the command fails.
    if (!bSame)
        throw Failure("the process data after applying differ from the ENI file's");
    return 0;
}

} // namespace

void addEniCommands(CLI::App &app, Context &ctx, Runner &run)
{
    // Shared with the lambdas because CLI11 fills it during parsing, after this function has
    // returned.
    auto o = std::make_shared<EniOpts>();
    auto *eni = app.add_subcommand("eni", "Write an ENI file for the live network, its slaves described by the ESI "
                                          "library (or by themselves)");
    eni->add_option("--esi", o->folders, "Also look for ESI files in this folder (repeatable)")->type_name("DIR");
    eni->add_option("-o,--output", o->output, "The ENI file (default: standard output)");
    eni->add_option("--pdos", o->choices,
                    "Assign these PDOs of a slave in place of the ESI's defaults (repeatable)")
        ->type_name("POS=PDO[,PDO...]");
    eni->callback([&ctx, &run, o] { run = [&ctx, o] { return runEni(ctx, *o); }; });

    // A type local to this function is enough: the lambda hands runApply the two fields, not the
    // struct.
    struct ApplyOpts {
        std::string file;
        bool bForce = false;
    };
    auto a = std::make_shared<ApplyOpts>();
    auto *apply = app.add_subcommand("apply", "Apply an ENI file to the live network: compare its slaves, download "
                                              "its PDO configuration and CoE init commands, reconfigure");
    apply->add_option("ENI", a->file, "The ENI file")->required();
    apply->add_flag("--force", a->bForce, "Apply even when the network does not match the file");
    apply->callback([&ctx, &run, a] { run = [&ctx, a] { return runApply(ctx, a->file, a->bForce); }; });
}

} // namespace kyt::cli
