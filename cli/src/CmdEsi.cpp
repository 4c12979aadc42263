// esi list|index|show: the library of vendor ESI files that eni matches the
// slaves against. Needs no device.
#include "Commands.h"
#include "Console.h"
#include "Parse.h"

#include "EsiLibrary.h"

#include <CLI/CLI.hpp>

#include <QJsonArray>

namespace kyt::cli {

namespace {

using namespace kyt::esi;

// Looks devices up in the ESI library and prints them as text or JSON, without opening a network
// session. Each action builds a Library from the default and the extra folders and refreshes it
// before reading anything from it. The Device pointers it hands out are used only while that
// Library is alive. Text is mostly printed as it is made, while JSON is gathered into one document
// and printed at the end. Files and devices that can't be used are reported and don't stop a run.
QString qs(const std::string &s)
{
    return QString::fromStdString(s);
}

// Used for both directions by runShow. Indices stay plain numbers here, while pdosText shows them
// in hex.
QJsonArray pdosJson(const std::vector<Pdo> &pdos)
{
    QJsonArray list;
    for (const Pdo &p : pdos) {
        QJsonArray entries, excludes;
        for (const PdoEntry &e : p.entries)
            entries.append(QJsonObject{{"index", e.index},
                                       {"subindex", e.subIndex},
                                       {"bit_length", e.bitLength},
                                       {"name", qs(e.name)},
                                       {"data_type", qs(e.dataType)}});
        for (const uint16_t x : p.excludes)
            excludes.append(x);
        QJsonObject o{{"index", p.index}, {"name", qs(p.name)}, {"fixed", p.fixed}, {"mandatory", p.mandatory},
                      {"excludes", excludes}, {"entries", entries}};
        // A negative sm means the PDO names no sync manager. The key is then left out instead of
        // being written as -1, so readers must test whether it is there.
        if (p.sm >= 0)
            o["sm"] = p.sm;
        list.append(o);
    }
    return list;
}

// Writes a heading, then one line for each PDO and an indented line for each of its entries. An
// empty list still gets its heading, ending in "none", so the reader can tell it from a missing
// section.
std::string pdosText(const std::vector<Pdo> &pdos, const char *what)
{
    std::string text = format("  %s:%s\n", what, pdos.empty() ? " none" : "");
    for (const Pdo &p : pdos) {
        // Each flag brings its own leading space, so a PDO without flags leaves no trailing blank.
        std::string flags;
        if (p.sm >= 0)
            flags += format(" Sm=%d", p.sm);
        if (p.fixed)
            flags += " fixed";
        if (p.mandatory)
            flags += " mandatory";
        for (const uint16_t x : p.excludes)
            flags += format(" excludes 0x%04X", x);
        text += format("    PDO 0x%04X %s%s\n", p.index, p.name.c_str(), flags.c_str());
        for (const PdoEntry &e : p.entries)
            text += format("      0x%04X:%02X %2d bit  %s %s\n", e.index, e.subIndex, e.bitLength, e.dataType.c_str(),
                           e.name.c_str());
    }
    return text;
}

// There are two levels of trouble: error means the file as a whole failed, while skipped names
// single devices left out of a file.
void reportUnreadable(const Library &lib)
{
    for (const FileState &f : lib.files()) {
        if (!f.error.empty())
            Console::warn("skipped " + f.error);
        for (const std::string &s : f.skipped)
            Console::warn("skipped " + s);
    }
}

// Gives back a library that is already refreshed. The caller must keep it in a variable for as
// long as it uses Device pointers from devices() or find().
Library openLibrary(const std::vector<std::string> &extra)
{
    Library lib(defaultFolders(extra), defaultCachePath());
    lib.refresh();
    return lib;
}

// Does not go through openLibrary, because it needs the statistics that refresh() returns and
// openLibrary drops.
int runIndex(const Context &ctx, const std::vector<std::string> &extra)
{
    Library lib(defaultFolders(extra), defaultCachePath());
    const RefreshStats stats = lib.refresh();
    // Counts whole files only, while the JSON "unreadable" list also holds skipped devices. With
    // one failed file and another that has two skipped devices, the text says 1 unreadable and the
    // JSON list has three entries.
    std::size_t unreadable = 0;
    for (const FileState &f : lib.files())
        unreadable += f.error.empty() ? 0 : 1;
    if (ctx.bJson) {
        QJsonArray folders, skipped;
        for (const std::string &f : lib.folders())
            folders.append(qs(f));
        for (const FileState &f : lib.files()) {
            if (!f.error.empty())
                skipped.append(QJsonObject{{"file", qs(f.path)}, {"reason", qs(f.error)}});
            for (const std::string &s : f.skipped)
                skipped.append(QJsonObject{{"file", qs(f.path)}, {"reason", qs(s)}});
        }
        // The counts are size_t, which QJsonValue does not take directly; as doubles they stay
        // exact up to 2^53.
        Console::printJson(QJsonDocument(QJsonObject{{"folders", folders},
                                                     {"cache", qs(defaultCachePath())},
                                                     {"files", static_cast<double>(lib.files().size())},
                                                     {"files_read", static_cast<double>(stats.filesRead)},
                                                     {"files_cached", static_cast<double>(stats.filesCached)},
                                                     {"devices", static_cast<double>(lib.deviceCount())},
                                                     {"unreadable", skipped}}));
        return 0;
    }
    for (const std::string &f : lib.folders())
        Console::print("folder " + f + "\n");
    Console::print(format("%zu file(s): %zu read, %zu unchanged, %zu unreadable; %zu device(s)\n", lib.files().size(),
                          stats.filesRead, stats.filesCached, unreadable, lib.deviceCount()));
    reportUnreadable(lib);
    return 0;
}

// In JSON mode the skipped files are not mentioned here; the index action lists them.
int runList(const Context &ctx, const std::vector<std::string> &extra)
{
    // Named and kept to the end of the function, since the loop works on pointers to its devices.
    const Library lib = openLibrary(extra);
    QJsonArray list;
    for (const Device *d : lib.devices()) {
        if (ctx.bJson)
            list.append(QJsonObject{{"vendor_id", static_cast<double>(d->vendorId)},
                                    {"product_code", static_cast<double>(d->productCode)},
                                    {"revision", static_cast<double>(d->revision)},
                                    {"name", qs(d->name)},
                                    {"type", qs(d->typeName)},
                                    {"file", qs(d->file)}});
        else
            Console::print(format("0x%08X 0x%08X 0x%08X  %s  (%s)\n", d->vendorId, d->productCode, d->revision,
                                  d->name.c_str(), d->file.c_str()));
    }
    if (ctx.bJson)
        Console::printJson(QJsonDocument(QJsonObject{{"devices", list}}));
    else
        reportUnreadable(lib);
    return 0;
}

// The ids arrive as text and are parsed before the library is opened, so a mistyped vendor or
// product fails without waiting for the folders to be read.
int runShow(const Context &ctx, const std::vector<std::string> &extra, const std::string &vendor,
            const std::string &product, const std::string &revision)
{
    const auto u32Vendor = static_cast<uint32_t>(parseUnsigned(vendor, 0xFFFFFFFF, "vendor id"));
    const auto u32Product = static_cast<uint32_t>(parseUnsigned(product, 0xFFFFFFFF, "product code"));
    const Library lib = openLibrary(extra);
    // Without a revision, every revision found for the product is shown.
    std::vector<const Device *> devices = lib.find(u32Vendor, u32Product);
    if (!revision.empty()) {
        const auto u32Rev = static_cast<uint32_t>(parseUnsigned(revision, 0xFFFFFFFF, "revision"));
        // Removes pointers from this local list only; the library keeps its devices.
        std::erase_if(devices, [u32Rev](const Device *d) { return d->revision != u32Rev; });
    }
    // Tested after the revision filter, so it covers both an unknown product and a known one
    // without that revision; the message says which was asked for.
    if (devices.empty())
        throw Failure(format("no device 0x%08X 0x%08X%s in the ESI library (kyt esi index lists its folders)",
                             u32Vendor, u32Product, revision.empty() ? "" : " with that revision"));
    QJsonArray list;
    for (const Device *d : devices) {
        if (ctx.bJson) {
            QJsonArray sms, notes;
            for (const SyncManager &sm : d->syncManagers)
                sms.append(QJsonObject{{"type", qs(sm.type)},
                                       {"start_address", sm.startAddress},
                                       {"control_byte", sm.controlByte},
                                       {"enable", sm.enable}});
            for (const std::string &n : d->notes)
                notes.append(qs(n));
            list.append(QJsonObject{{"vendor_id", static_cast<double>(d->vendorId)},
                                    {"product_code", static_cast<double>(d->productCode)},
                                    {"revision", static_cast<double>(d->revision)},
                                    {"name", qs(d->name)},
                                    {"type", qs(d->typeName)},
                                    {"file", qs(d->file)},
                                    {"mailbox_protocols", d->mailboxProtocols},
                                    {"sync_managers", sms},
                                    {"rx_pdos", pdosJson(d->rxPdos)},
                                    {"tx_pdos", pdosJson(d->txPdos)},
                                    {"notes", notes}});
            // The JSON branch ends here, so the text below is never built for it; the collected
            // list is printed once after the loop.
            continue;
        }
        std::string text = format("%s (%s), revision 0x%08X\n  file: %s\n", d->name.c_str(), d->typeName.c_str(),
                                  d->revision, d->file.c_str());
        // Goes by index because the number printed after SM is the position in the list, not a
        // field of the sync manager.
        for (std::size_t i = 0; i < d->syncManagers.size(); ++i) {
            const SyncManager &sm = d->syncManagers[i];
            text += format("  SM%zu %-8s start 0x%04X control 0x%02X%s\n", i, sm.type.c_str(), sm.startAddress,
                           sm.controlByte, sm.enable ? "" : " disabled");
        }
        text += pdosText(d->rxPdos, "RxPDOs (outputs)") + pdosText(d->txPdos, "TxPDOs (inputs)");
        for (const std::string &n : d->notes)
            text += "  note: " + n + "\n";
        Console::print(text);
    }
    // Always a list under "devices", even for a single match, so readers handle one revision and
    // several alike.
    if (ctx.bJson)
        Console::printJson(QJsonDocument(QJsonObject{{"devices", list}}));
    return 0;
}

} // namespace

void addEsiCommands(CLI::App &app, Context &ctx, Runner &run)
{
    // A single set of options for all three actions, since ACTION is a positional argument and not
    // a subcommand. list and index ignore the last three strings.
    struct Opts {
        std::vector<std::string> folders;
        std::string action, vendor, product, revision;
    };
    auto o = std::make_shared<Opts>();
    auto *esi = app.add_subcommand("esi", "The ESI library: list its devices, index its folders, show one device; "
                                          "needs no device");
    // Any other word is refused during parsing, which is why the lambda below can treat whatever
    // is not index or list as show.
    esi->add_option("ACTION", o->action, "list, index or show")->required()->check(
        CLI::IsMember({"list", "index", "show"}));
    // Positional arguments are filled in the order they are added, so VENDOR must stay between
    // ACTION and PRODUCT. Neither is marked required, because list and index do without them.
    esi->add_option("VENDOR", o->vendor, "Vendor id (show)");
    esi->add_option("PRODUCT", o->product, "Product code (show)");
    esi->add_option("--esi", o->folders, "Also look in this folder (repeatable)")->type_name("DIR");
    esi->add_option("-r,--revision", o->revision, "Only this revision (show)");
    esi->callback([&ctx, &run, o] {
        // This rule depends on another argument's value, so it is checked once all are parsed.
        // Throwing a CLI11 error here reports it like other command line mistakes, before run is
        // set.
        if (o->action == "show" && (o->vendor.empty() || o->product.empty()))
            throw CLI::ValidationError("esi show", "needs VENDOR and PRODUCT");
        run = [&ctx, o] {
            if (o->action == "index")
                return runIndex(ctx, o->folders);
            if (o->action == "list")
                return runList(ctx, o->folders);
            return runShow(ctx, o->folders, o->vendor, o->product, o->revision);
        };
    });
}

} // namespace kyt::cli
