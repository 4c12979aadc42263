// ESI files for the library: the description library reads them; kept is
// only what configuring a network needs (identity, name, mailbox, sync
// managers, PDOs, the default modules' PDOs).
#include "EsiLibrary.h"

#include "kyt/desc/EsiReader.hpp"

#include <algorithm>
#include <cstdio>

namespace kyt::esi {

uint32_t Pdo::bitLength() const
{
    uint32_t bits = 0;
    for (const PdoEntry &e : entries)
        bits += e.bitLength;
    return bits;
}

// Points into syncManagers, so it holds only while that list is unchanged; nullptr when no sync
// manager has the type of this direction.
const SyncManager *Device::processDataSm(int dir) const
{
    const int n = processDataSmNo(dir);
    return n < 0 ? nullptr : &syncManagers[static_cast<std::size_t>(n)];
}

// The position in the list serves as the sync manager number. The first one with the matching type
// wins; -1 when there is none.
int Device::processDataSmNo(int dir) const
{
    const char *type = dir == 0 ? "Outputs" : "Inputs";
    for (std::size_t i = 0; i < syncManagers.size(); ++i)
        if (syncManagers[i].type == type)
            return static_cast<int>(i);
    return -1;
}

namespace {

namespace desc = kyt::desc::esi;

std::vector<Pdo> pdosOf(const std::vector<desc::Pdo> &read)
{
    std::vector<Pdo> pdos;
    pdos.reserve(read.size());
    for (const desc::Pdo &r : read) {
        Pdo &p = pdos.emplace_back();
        p.index = r.index;
        p.name = r.name;
        // -1 stands for a PDO that the file assigns to no sync manager; defaultAssignment tests
        // for it.
        p.sm = r.syncManager ? *r.syncManager : -1;
        p.fixed = r.fixed;
        p.mandatory = r.mandatory;
        p.excludes = r.excludes;
        p.entries.reserve(r.entries.size());
        for (const desc::PdoEntry &e : r.entries)
            p.entries.push_back({e.index, e.subIndex, e.bitLength, e.name, e.dataType});
    }
    return pdos;
}

// What configuring a network needs of a device: its own PDOs, then those of
// each slot's default module.
Device libraryDevice(const desc::Device &d)
{
    Device out;
    out.vendorId = d.vendorId;
    out.productCode = d.productCode;
    out.revision = d.revision;
    out.name = d.name;
    out.typeName = d.typeName;
    out.file = d.file;
    out.mailboxProtocols = d.mailboxProtocols;
    out.pdoAssign = d.pdoAssign;
    out.pdoConfig = d.pdoConfig;
    // A sync manager without a default size is stored with 0.
    for (const desc::SyncManager &sm : d.syncManagers)
        out.syncManagers.push_back({sm.type, sm.startAddress, sm.defaultSize.value_or(0), sm.controlByte, sm.enable});
    out.rxPdos = pdosOf(d.rxPdos);
    out.txPdos = pdosOf(d.txPdos);
    // A slot without a usable default module is no error: the device is kept and a note tells what
    // is missing from its process data.
    for (std::size_t s = 0; s < d.slots.size(); ++s) {
        const desc::Slot &slot = d.slots[s];
        const std::string what = "slot " + std::to_string(s + 1) + (slot.name.empty() ? "" : " (" + slot.name + ")");
        if (!slot.defaultModule) {
            out.notes.push_back(what + " has no default module; it adds no process data");
            continue;
        }
        // Modules are matched by their ident, and the first match is taken.
        const auto m = std::find_if(d.modules.begin(), d.modules.end(),
                                    [&](const desc::Device &x) { return x.moduleIdent == *slot.defaultModule; });
        if (m == d.modules.end()) {
            // The text takes 10 characters and the closing zero, as in #x00001234.
            char ident[16];
            std::snprintf(ident, sizeof ident, "#x%08X", *slot.defaultModule);
            out.notes.push_back(what + ": default module " + ident + " is not in the file");
            continue;
        }
        const std::vector<Pdo> rx = pdosOf(m->rxPdos), tx = pdosOf(m->txPdos);
        // Module PDOs go behind the device's own, slot by slot; this order later decides the
        // default assignment and the order it is written in.
        out.rxPdos.insert(out.rxPdos.end(), rx.begin(), rx.end());
        out.txPdos.insert(out.txPdos.end(), tx.begin(), tx.end());
    }
    return out;
}

// Every device and every module, dictionaries passed by; a bad value costs
// its device or module only.
template <typename Read>
bool readLibraryDevices(Read read, std::vector<Device> &out, std::string &error, std::vector<std::string> *pSkipped)
{
    // Gathered separately, so that the caller's list changes only if the read succeeds.
    std::vector<std::string> leftOut;
    desc::ReadOptions options;
    options.dictionaries = false;
    options.everyModule = true;
    options.leftOut = &leftOut;
    std::vector<desc::Device> devices;
    // On failure out and pSkipped are left alone and only error tells why.
    if (!read(options, devices, error))
        return false;
    if (pSkipped)
        pSkipped->insert(pSkipped->end(), leftOut.begin(), leftOut.end());
    // Appends, so devices from earlier calls stay in out.
    for (const desc::Device &d : devices)
        out.push_back(libraryDevice(d));
    return true;
}

} // namespace

// Differs from readEsiFile only in the source; both hand their reader to readLibraryDevices, so
// options and conversion are the same.
bool readEsiText(std::string_view xml, const std::string &name, std::vector<Device> &out, std::string &error,
                 std::vector<std::string> *pSkipped)
{
    return readLibraryDevices(
        [&](const desc::ReadOptions &o, std::vector<desc::Device> &d, std::string &e) {
            return desc::readEsiText(xml, name, o, d, e);
        },
        out, error, pSkipped);
}

bool readEsiFile(const std::string &path, std::vector<Device> &out, std::string &error,
                 std::vector<std::string> *pSkipped)
{
    return readLibraryDevices(
        [&](const desc::ReadOptions &o, std::vector<desc::Device> &d, std::string &e) {
            return desc::readEsiFile(path, o, d, e);
        },
        out, error, pSkipped);
}

// Mandatory PDOs are chosen in a pass of their own so that they win wherever they stand: an
// optional 0x1A00 listed before a mandatory 0x1A01 that excludes it is left out. The pointers lead
// into pdos, which must outlive the result unchanged.
std::vector<const Pdo *> defaultAssignment(const std::vector<Pdo> &pdos)
{
    std::vector<const Pdo *> chosen;
    // Compares with what is chosen so far and accepts an exclusion listed by either PDO.
    const auto excluded = [&chosen](const Pdo &p) {
        for (const Pdo *c : chosen)
            if (std::find(c->excludes.begin(), c->excludes.end(), p.index) != c->excludes.end() ||
                std::find(p.excludes.begin(), p.excludes.end(), c->index) != p.excludes.end())
                return true;
        return false;
    };
    for (const Pdo &p : pdos)
        if (p.mandatory)
            chosen.push_back(&p);
    // Among optional PDOs that exclude each other the first in the file wins, because each choice
    // counts at once against those after it.
    for (const Pdo &p : pdos)
        if (!p.mandatory && p.sm >= 0 && !excluded(p))
            chosen.push_back(&p);
    // Back into the file's order, which is the order a tool assigns them in.
    std::sort(chosen.begin(), chosen.end());
    return chosen;
}

// Gives the first broken rule as text, or an empty string. Unknown indices are checked first
// because the exclusion loop dereferences find() without a test.
std::string checkAssignment(const std::vector<Pdo> &pdos, const std::vector<uint16_t> &chosen)
{
    char text[96];
    const auto find = [&pdos](uint16_t index) -> const Pdo * {
        for (const Pdo &p : pdos)
            if (p.index == index)
                return &p;
        return nullptr;
    };
    for (const uint16_t index : chosen)
        if (!find(index)) {
            std::snprintf(text, sizeof text, "PDO 0x%04X is not one of the device's", index);
            return text;
        }
    // Goes through the device's PDOs instead of the chosen ones, since a missing one can only be
    // noticed from that side.
    for (const Pdo &p : pdos)
        if (p.mandatory && std::find(chosen.begin(), chosen.end(), p.index) == chosen.end()) {
            std::snprintf(text, sizeof text, "PDO 0x%04X is mandatory", p.index);
            return text;
        }
    // Every chosen PDO takes its turn, so an exclusion listed on one side only is found too. The
    // message names the PDO that lists it first: "PDO 0x1A00 excludes PDO 0x1A01".
    for (const uint16_t a : chosen)
        for (const uint16_t x : find(a)->excludes)
            if (std::find(chosen.begin(), chosen.end(), x) != chosen.end()) {
                std::snprintf(text, sizeof text, "PDO 0x%04X excludes PDO 0x%04X", a, x);
                return text;
            }
    return {};
}

} // namespace kyt::esi
