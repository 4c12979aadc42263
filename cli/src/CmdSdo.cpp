// upload, download and sdos: CoE SDO access and the object dictionary.
#include "Commands.h"
#include "Console.h"
#include "Parse.h"
#include "Progress.h"
#include "SdoValue.h"
#include "kyt/services/States.h"

#include "kyt/services/CoeDictionary.h"
#include "kyt/services/EcatCodes.h"
#include "kyt/services/Sdo.h"
#include "KytUsrDriver.h"

#include <CLI/CLI.hpp>

#include <QJsonArray>

#include <memory>
#include <optional>

namespace kyt::cli {

namespace {

using services::CoeType;

// The arguments as typed. Index, subindex and type stay text until resolve() parses them, so
// mistakes in them surface when the command runs, not during option parsing. strValue is used by
// download alone.
struct SdoOpts {
    int nSlave = 0;
    std::string strIndex, strSub, strValue, strType;
};

struct Target {
    uint16_t u16Index = 0;
    uint8_t u8SubIndex = 0;
    std::optional<CoeType> type; // nothing: neither --type nor the dictionary says
    services::EntryLookup lookup;
};

// Index and subindex from the arguments, the type from --type when given,
// else from the dictionary when it knows the entry.
Target resolve(const SdoOpts &o)
{
    Target t;
    t.u16Index = static_cast<uint16_t>(parseUnsigned(o.strIndex, 0xFFFF, "INDEX"));
    t.u8SubIndex = static_cast<uint8_t>(parseUnsigned(o.strSub, 0xFF, "SUB"));
    if (!o.strType.empty()) {
        t.type = services::coeTypeByName(o.strType);
        if (!t.type)
            throw UsageError(format("--type: '%s' is not %s", o.strType.c_str(), valueTypeHelp().c_str()));
    }
    t.lookup = services::lookupEntry(static_cast<uint8_t>(o.nSlave), t.u16Index, t.u8SubIndex);
    if (!t.type && t.lookup.bEntryFound)
        t.type = services::coeTypeOfEntry(t.lookup.entry.u16DataType, t.lookup.entry.u16BitLength);
    return t;
}

// Why the slave refused, as far as its dictionary tells.
std::string refusalReason(const Target &t, uint32_t u32Abort, uint8_t u8State, bool bWrite, std::size_t nBytes)
{
    std::string why;
    switch (u32Abort) {
    case 0:
        return "";
    case 0x06020000:
        why = "the object is not in the slave's dictionary";
        break;
    case 0x06090011:
        why = "the subindex is not in the slave's dictionary";
        break;
    case 0x06010002:
        why = "the entry is read only";
        break;
    case 0x06010001:
        why = "the entry is write only";
        break;
    case 0x08000022:
        why = format("the entry cannot be %s in %s (access %s)", bWrite ? "written" : "read",
                     services::stateText(u8State).c_str(), services::accessText(t.lookup.entry.u16Access).c_str());
        break;
    default:
        why = format("the entry holds %zu bytes, the value has %zu",
                     static_cast<std::size_t>((t.lookup.entry.u16BitLength + 7u) / 8u), nBytes);
        break;
    }
    return why + ": " + services::SdoAbortCodeLine(u32Abort);
}

[[noreturn]] void sdoFailed(const char *what, const SdoOpts &o, const Target &t, const services::SdoResult &r,
                            bool bWrite, std::size_t nBytes)
{
    const std::string reason = refusalReason(t, r.u32Abort, r.u8State, bWrite, nBytes);
    throw Failure(format("SDO %s 0x%04X:%02X of slave %d failed: %s (%d)%s%s", what, t.u16Index, t.u8SubIndex,
                         o.nSlave, services::sdoResultText(r.nResult), r.nResult, reason.empty() ? "" : "; ",
                         reason.c_str()));
}

// A value without a type is shown as its bytes.
const CoeType kOctets = *services::coeTypeByName("OCTET_STRING");

QJsonObject objectJson(const SdoOpts &o, const Target &t, const std::vector<uint8_t> &bytes)
{
    const CoeType &type = t.type ? *t.type : kOctets;
    return QJsonObject{{"slave", o.nSlave},
                       {"index", t.u16Index},
                       {"subindex", t.u8SubIndex},
                       {"type", QString::fromStdString(type.name())},
                       {"size", static_cast<int>(bytes.size())},
                       {"value", valueJson(type, bytes)},
                       {"hex", QString::fromStdString(hexBytes(bytes.data(), bytes.size()))}};
}

int runUpload(const Context &ctx, const SdoOpts &o)
{
    NetworkSession net(ctx, o.nSlave);
    ensureMailboxState(net.session, o.nSlave);
    const Target t = resolve(o);
    // A string is read in the entry's length; without a type the slave's
    // reply says how long the object is.
    uint16_t u16Size = t.type ? static_cast<uint16_t>(t.type->bytes()) : 0;
    if (u16Size == 0 && t.lookup.bEntryFound)
        u16Size = static_cast<uint16_t>((t.lookup.entry.u16BitLength + 7u) / 8u);
    const services::SdoResult r = services::sdoUpload(static_cast<uint8_t>(o.nSlave), t.u16Index, t.u8SubIndex,
                                                      {.u16Size = u16Size});
    if (!r.ok())
        sdoFailed("upload", o, t, r, false, 0);
    if (ctx.bJson)
        Console::printJson(QJsonDocument(objectJson(o, t, r.data)));
    else
        Console::print(shownValue(t.type ? *t.type : kOctets, r.data) + "\n");
    if (!t.type && !ctx.bJson)
        Console::note(format("the type of 0x%04X:%02X is not known from slave %d's dictionary: these are its bytes; "
                             "--type reads them as a value (%s)",
                             t.u16Index, t.u8SubIndex, o.nSlave, valueTypeHelp().c_str()));
    return 0;
}

int runDownload(const Context &ctx, const SdoOpts &o)
{
    NetworkSession net(ctx, o.nSlave);
    ensureMailboxState(net.session, o.nSlave);
    const Target t = resolve(o);
    if (!t.type) {
        // The dictionary that names no type may still tell why the slave
        // would refuse.
        if (t.lookup.bListRead && !t.lookup.bEntryFound) {
            const uint32_t u32Abort = t.lookup.bObjectFound ? 0x06090011 : 0x06020000;
            throw Failure(format("SDO download 0x%04X:%02X of slave %d: nothing sent; %s", t.u16Index, t.u8SubIndex,
                                 o.nSlave, refusalReason(t, u32Abort, 0, true, 0).c_str()));
        }
        throw Failure(format("the type of 0x%04X:%02X is not known from slave %d's dictionary; give --type (%s)",
                             t.u16Index, t.u8SubIndex, o.nSlave, valueTypeHelp().c_str()));
    }
    std::vector<uint8_t> bytes;
    try {
        bytes = services::encodeText(*t.type, o.strValue);
    } catch (const services::CoeValueError &e) {
        throw UsageError(format("VALUE: %s", e.what()));
    }
    const services::SdoResult r =
        services::sdoDownload(static_cast<uint8_t>(o.nSlave), t.u16Index, t.u8SubIndex, bytes);
    if (r.bTooLong)
        throw UsageError(format("VALUE: %zu bytes do not fit one SDO request (at most %zu)", bytes.size(),
                                services::sdoDownloadMax()));
    if (!r.ok())
        sdoFailed("download", o, t, r, true, bytes.size());
    if (ctx.bJson)
        Console::printJson(QJsonDocument(objectJson(o, t, bytes)));
    else
        Console::note(format("0x%04X:%02X of slave %d := %s", t.u16Index, t.u8SubIndex, o.nSlave,
                             shownValue(*t.type, bytes).c_str()));
    return 0;
}

int runSdos(const Context &ctx, int nSlave)
{
    NetworkSession net(ctx, nSlave);
    ensureMailboxState(net.session, nSlave);
    const auto u8Slave = static_cast<uint8_t>(nSlave);
    std::optional<Progress> progress; // its total is known once the list is read
    const services::DictionaryResult dict = services::readDictionary(u8Slave, {.progress = [&](int nDone, int nTotal) {
        if (!progress)
            progress.emplace("dictionary", static_cast<uint64_t>(nTotal));
        progress->update(static_cast<uint64_t>(nDone));
    }});
    progress.reset();
    if (dict.end != services::DictionaryEnd::Done)
        throw Failure(services::dictionaryFailureText(u8Slave, dict));
    QJsonArray list;
    for (const services::CoeObject &obj : dict.objects) {
        for (const services::CoeEntry &e : obj.entries) {
            // Gaps in records and empty entries are not objects to show.
            if (!e.listed())
                continue;
            const std::string strName = services::listName(obj, e);
            const std::string strType = dataTypeName(e.u16DataType);
            const std::string strAccess = services::accessText(e.u16Access);
            if (!ctx.bJson) {
                Console::print(format("0x%04X:%02X  %-6s  %-16s %4u  %s\n", obj.u16Index, e.u8SubIndex,
                                      strAccess.c_str(), strType.c_str(), e.u16BitLength,
                                      printableLatin1(strName).c_str()));
                continue;
            }
            list.append(QJsonObject{{"index", obj.u16Index},
                                    {"subindex", e.u8SubIndex},
                                    {"bit_length", e.u16BitLength},
                                    {"data_type", e.u16DataType},
                                    {"type", QString::fromStdString(strType)},
                                    {"access", QString::fromStdString(strAccess)},
                                    {"access_bits", e.u16Access},
                                    {"name", QString::fromLatin1(strName)}});
        }
    }
    if (ctx.bJson)
        Console::printJson(QJsonDocument(QJsonObject{{"slave", nSlave}, {"entries", list}}));
    return 0;
}

// CLI11 keeps a reference to nSlave and fills it during parsing, so the variable must outlive this
// call. The range 0 to 254 is what makes the later casts to uint8_t lossless.
void addSlaveOption(CLI::App *cmd, int &nSlave)
{
    cmd->add_option("-p,--position", nSlave, "The slave")->required()->check(CLI::Range(0, 254));
}

} // namespace

void addSdoCommands(CLI::App &app, Context &ctx, Runner &run)
{
    auto up = std::make_shared<SdoOpts>();
    auto *upload = app.add_subcommand("upload", "Read an object entry of a slave by SDO");
    addSlaveOption(upload, up->nSlave);
    upload->add_option("INDEX", up->strIndex, "Object index (0x6041 or decimal)")->required();
    upload->add_option("SUB", up->strSub, "Subindex")->required();
    upload->add_option("--type", up->strType, "Value type when the dictionary does not say: " + valueTypeHelp());
    upload->callback([&ctx, &run, up] { run = [&ctx, up] { return runUpload(ctx, *up); }; });

    auto down = std::make_shared<SdoOpts>();
    auto *download = app.add_subcommand("download", "Write an object entry of a slave by SDO");
    addSlaveOption(download, down->nSlave);
    download->add_option("INDEX", down->strIndex, "Object index (0x6040 or decimal)")->required();
    download->add_option("SUB", down->strSub, "Subindex")->required();
    download->add_option("VALUE", down->strValue, "Value: a number (0x.. hex), true/false, text, or hex bytes")
        ->required();
    download->add_option("--type", down->strType, "Value type when the dictionary does not say: " + valueTypeHelp());
    download->callback([&ctx, &run, down] { run = [&ctx, down] { return runDownload(ctx, *down); }; });

    auto nSlave = std::make_shared<int>(0);
    auto *sdos = app.add_subcommand("sdos", "List a slave's object dictionary with access and data types");
    addSlaveOption(sdos, *nSlave);
    sdos->callback([&ctx, &run, nSlave] { run = [&ctx, nSlave] { return runSdos(ctx, *nSlave); }; });
}

} // namespace kyt::cli
