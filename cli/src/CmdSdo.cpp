// upload, download and sdos: CoE SDO access and the object dictionary.
#include "Commands.h"
#include "Console.h"
#include "Dictionary.h"
#include "Parse.h"
#include "SdoValue.h"
#include "kyt/services/States.h"

#include "kyt/services/EcatCodes.h"
#include "kyt/services/SdoRefusal.h"
#include "KytUsrDriver.h"

#include <CLI/CLI.hpp>

#include <QJsonArray>

#include <array>
#include <memory>

namespace kyt::cli {

namespace {

using services::SdoEntryFacts;
using services::SdoLikelyAbort;

constexpr uint32_t kReadTimeout = 100000000;   // the chip's units, as the SDO dialog uses them
constexpr uint32_t kWriteTimeout = 2000000000;

struct SdoOpts {
    int nSlave = 0;
    std::string strIndex, strSub, strValue, strType;
};

struct Target {
    uint16_t u16Index = 0;
    uint8_t u8SubIndex = 0;
    ValueType type;
    EntryLookup lookup;
};

// Index and subindex from the arguments, the type from the dictionary when
// it knows the entry, else from --type (which, given, also overrides).
Target resolve(const SdoOpts &o)
{
    Target t;
    t.u16Index = static_cast<uint16_t>(parseUnsigned(o.strIndex, 0xFFFF, "INDEX"));
    t.u8SubIndex = static_cast<uint8_t>(parseUnsigned(o.strSub, 0xFF, "SUB"));
    std::optional<ValueType> given;
    if (!o.strType.empty()) {
        given = valueTypeByName(o.strType);
        if (!given)
            throw UsageError(format("--type: '%s' is not one of %s", o.strType.c_str(), valueTypeNames().c_str()));
    }
    t.lookup = lookupEntry(static_cast<uint8_t>(o.nSlave), t.u16Index, t.u8SubIndex);
    std::optional<ValueType> known;
    if (t.lookup.bEntryFound)
        known = valueTypeOfCoe(t.lookup.entry.u16DataType, t.lookup.entry.u16BitLength);
    if (given)
        t.type = *given;
    else if (known)
        t.type = *known;
    else
        throw Failure(format("the type of 0x%04X:%02X is not known from slave %d's dictionary; give --type (%s)",
                             t.u16Index, t.u8SubIndex, o.nSlave, valueTypeNames().c_str()));
    return t;
}

// Why the slave would refuse, as far as its dictionary tells.
std::string refusalReason(const Target &t, uint8_t u8State, bool bWrite, std::size_t nBytes)
{
    const SdoEntryFacts facts{t.lookup.bListRead, t.lookup.bObjectFound, t.lookup.bEntryFound,
                              t.lookup.entry.u16Access, t.lookup.entry.u16BitLength};
    const uint32_t u32Abort = SdoLikelyAbort(facts, u8State, bWrite, t.type.nBytes ? nBytes : 0);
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
                     services::stateText(u8State).c_str(), accessText(t.lookup.entry.u16Access).c_str());
        break;
    default:
        why = format("the entry holds %zu bytes, the value has %zu",
                     static_cast<std::size_t>((t.lookup.entry.u16BitLength + 7u) / 8u), nBytes);
        break;
    }
    return why + ": " + kyt::services::SdoAbortCodeLine(u32Abort);
}

[[noreturn]] void sdoFailed(const char *what, const SdoOpts &o, const Target &t, int32_t r, bool bWrite,
                            std::size_t nBytes)
{
    const uint8_t u8State = services::readState(static_cast<uint8_t>(o.nSlave)).value_or(0);
    const std::string reason = refusalReason(t, u8State, bWrite, nBytes);
    const char *result = r == -2 ? "no answer in time" : r == -1 ? "refused" : "no reply from the chip";
    throw Failure(format("SDO %s 0x%04X:%02X of slave %d failed: %s (%d)%s%s", what, t.u16Index, t.u8SubIndex,
                         o.nSlave, result, r, reason.empty() ? "" : "; ", reason.c_str()));
}

QJsonObject objectJson(const SdoOpts &o, const Target &t, const std::vector<uint8_t> &bytes)
{
    return QJsonObject{{"slave", o.nSlave},
                       {"index", t.u16Index},
                       {"subindex", t.u8SubIndex},
                       {"type", QString::fromStdString(t.type.Name())},
                       {"size", static_cast<int>(bytes.size())},
                       {"value", valueJson(t.type, bytes)},
                       {"hex", QString::fromStdString(hexBytes(bytes.data(), bytes.size()))}};
}

int runUpload(const Context &ctx, const SdoOpts &o)
{
    NetworkSession net(ctx, o.nSlave);
    ensureMailboxState(net.session, o.nSlave);
    const Target t = resolve(o);
    uint16_t u16Size = static_cast<uint16_t>(t.type.nBytes);
    if (u16Size == 0)
        u16Size = t.lookup.bEntryFound ? static_cast<uint16_t>((t.lookup.entry.u16BitLength + 7u) / 8u)
                                       : static_cast<uint16_t>(g_u32SpiDataSize);
    std::array<uint8_t, SPI_DATA_SIZE_MAX> buf{};
    const int32_t r = KYT_EcatSdoRead(static_cast<uint8_t>(o.nSlave), t.u16Index, t.u8SubIndex, u16Size,
                                      kReadTimeout, buf.data());
    if (r <= 0)
        sdoFailed("upload", o, t, r, false, 0);
    const std::vector<uint8_t> bytes(buf.begin(), buf.begin() + std::min<int32_t>(r, SPI_DATA_SIZE_MAX));
    if (ctx.bJson)
        Console::printJson(QJsonDocument(objectJson(o, t, bytes)));
    else
        Console::print(valueText(t.type, bytes) + "\n");
    return 0;
}

int runDownload(const Context &ctx, const SdoOpts &o)
{
    NetworkSession net(ctx, o.nSlave);
    ensureMailboxState(net.session, o.nSlave);
    const Target t = resolve(o);
    std::vector<uint8_t> bytes = encodeValue(t.type, o.strValue);
    if (bytes.size() > g_u32SpiDataSize - 12)
        throw UsageError(format("VALUE: %zu bytes do not fit one SDO request (at most %u)", bytes.size(),
                                g_u32SpiDataSize - 12));
    const int32_t r = KYT_EcatSdoWrite(static_cast<uint8_t>(o.nSlave), t.u16Index, t.u8SubIndex,
                                       static_cast<uint16_t>(bytes.size()), kWriteTimeout, bytes.data());
    if (r <= 0)
        sdoFailed("download", o, t, r, true, bytes.size());
    if (ctx.bJson)
        Console::printJson(QJsonDocument(objectJson(o, t, bytes)));
    else
        Console::note(format("0x%04X:%02X of slave %d := %s", t.u16Index, t.u8SubIndex, o.nSlave,
                             valueText(t.type, bytes).c_str()));
    return 0;
}

int runSdos(const Context &ctx, int nSlave)
{
    NetworkSession net(ctx, nSlave);
    ensureMailboxState(net.session, nSlave);
    const std::vector<DictEntry> entries = readDictionary(static_cast<uint8_t>(nSlave), true);
    if (ctx.bJson) {
        QJsonArray list;
        for (const DictEntry &e : entries)
            list.append(QJsonObject{{"index", e.u16Index},
                                    {"subindex", e.u8SubIndex},
                                    {"bit_length", e.u16BitLength},
                                    {"data_type", e.u16DataType},
                                    {"type", QString::fromStdString(coeTypeName(e.u16DataType, e.u16BitLength))},
                                    {"access", QString::fromStdString(accessText(e.u16Access))},
                                    {"access_bits", e.u16Access},
                                    {"name", QString::fromLatin1(e.strName)}});
        Console::printJson(QJsonDocument(QJsonObject{{"slave", nSlave}, {"entries", list}}));
        return 0;
    }
    for (const DictEntry &e : entries)
        Console::print(format("0x%04X:%02X  %-6s  %-16s %4u  %s\n", e.u16Index, e.u8SubIndex,
                              accessText(e.u16Access).c_str(), coeTypeName(e.u16DataType, e.u16BitLength).c_str(),
                              e.u16BitLength, printableLatin1(e.strName).c_str()));
    return 0;
}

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
    upload->add_option("--type", up->strType, "Value type when the dictionary does not say: " + valueTypeNames());
    upload->callback([&ctx, &run, up] { run = [&ctx, up] { return runUpload(ctx, *up); }; });

    auto down = std::make_shared<SdoOpts>();
    auto *download = app.add_subcommand("download", "Write an object entry of a slave by SDO");
    addSlaveOption(download, down->nSlave);
    download->add_option("INDEX", down->strIndex, "Object index (0x6040 or decimal)")->required();
    download->add_option("SUB", down->strSub, "Subindex")->required();
    download->add_option("VALUE", down->strValue, "Value: a number (0x.. hex), true/false, text, or hex bytes")
        ->required();
    download->add_option("--type", down->strType, "Value type when the dictionary does not say: " + valueTypeNames());
    download->callback([&ctx, &run, down] { run = [&ctx, down] { return runDownload(ctx, *down); }; });

    auto nSlave = std::make_shared<int>(0);
    auto *sdos = app.add_subcommand("sdos", "List a slave's object dictionary with access and data types");
    addSlaveOption(sdos, *nSlave);
    sdos->callback([&ctx, &run, nSlave] { run = [&ctx, nSlave] { return runSdos(ctx, *nSlave); }; });
}

} // namespace kyt::cli
