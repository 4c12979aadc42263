// ENI to virtual network: the description library reads the file, the same
// reader the workbench's network model uses; here its slaves become virtual
// slaves with their PDOs, dictionaries and wiring.
#include "kyt/sim/EniNetwork.hpp"

#include "kyt/desc/EniFile.hpp"

#include "Topology.hpp"

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <map>
#include <optional>
#include <sstream>

namespace kyt::sim {

namespace {

struct TypeInfo {
    const char *name;
    uint16_t code;
    uint16_t bits;
};

// ENI data type names and their CoE codes.
constexpr TypeInfo kTypes[] = {
    {"BOOL", coe::kBoolean, 1},      {"BIT", coe::kBoolean, 1},        {"SINT", coe::kInteger8, 8},
    {"INT", coe::kInteger16, 16},    {"DINT", coe::kInteger32, 32},    {"LINT", 0x0015, 64},
    {"USINT", coe::kUnsigned8, 8},   {"BYTE", coe::kUnsigned8, 8},     {"UINT", coe::kUnsigned16, 16},
    {"WORD", coe::kUnsigned16, 16},  {"UDINT", coe::kUnsigned32, 32},  {"DWORD", coe::kUnsigned32, 32},
    {"ULINT", 0x001B, 64},           {"REAL", 0x0008, 32},             {"LREAL", 0x0011, 64},
};

uint16_t dataTypeOf(const std::string &name, uint8_t bits)
{
    for (const TypeInfo &t : kTypes)
        if (name == t.name)
            return t.code;
    // Unknown names: an unsigned type of the entry's width.
    if (bits <= 1)
        return coe::kBoolean;
    if (bits <= 8)
        return coe::kUnsigned8;
    if (bits <= 16)
        return coe::kUnsigned16;
    return bits <= 32 ? coe::kUnsigned32 : 0x001B;
}

struct PdoDraft {
    PdoDescription pdo;
    int sm = -1; // the Sm attribute, -1 without one
    std::vector<std::string> entryTypes;
    std::vector<std::string> entryNames;
};

// One <PreviousPort>: the port of an earlier slave, named by that slave's
// station address, that this slave's port A is cabled to.
struct PreviousPortDraft {
    bool selected = false;
    std::string port;
    std::optional<uint32_t> physAddr;
};

struct SlaveDraft {
    SlaveDescription slave;
    std::vector<PdoDraft> pdos[2];
    std::vector<uint16_t> smLists[2];
    // Bits ProcessData declares for outputs (Send) and inputs (Recv).
    std::optional<uint32_t> declaredBits[2];
    std::optional<uint32_t> physAddr;
    std::vector<PreviousPortDraft> previousPorts;
};

// The slaves of the file as drafts: what finish() and the wiring need.
SlaveDraft draftOf(const desc::eni::Slave &in)
{
    SlaveDraft draft;
    SlaveDescription &d = draft.slave;
    d.name = in.name;
    d.vendorId = in.vendorId;
    d.productCode = in.productCode;
    d.revision = in.revision;
    d.serial = in.serial;
    // The same bits as the chip's own.
    static_assert(desc::eni::kMailboxCoE == kMailboxCoE && desc::eni::kMailboxFoE == kMailboxFoE &&
                  desc::eni::kMailboxEoE == kMailboxEoE && desc::eni::kMailboxAoE == kMailboxAoE);
    d.mailboxProtocols = in.mailboxProtocols;
    d.initCommands = in.initCommands;
    for (int dir = 0; dir < 2; ++dir) {
        for (const desc::eni::Pdo &p : in.pdos[dir]) {
            PdoDraft &pd = draft.pdos[dir].emplace_back();
            pd.pdo.index = p.index;
            pd.pdo.name = p.name;
            if (p.fixed)
                pd.pdo.fixed = desc::eni::xsBoolean(*p.fixed).value_or(false);
            pd.sm = p.sm;
            for (const desc::eni::PdoEntry &e : p.entries) {
                PdoEntryDescription &entry = pd.pdo.entries.emplace_back();
                entry.index = e.index;
                entry.subindex = e.subIndex;
                entry.bitLength = e.bitLength.value_or(0);
                pd.entryTypes.push_back(e.dataType);
                pd.entryNames.push_back(e.name);
            }
        }
        draft.smLists[dir] = in.smPdos[dir];
    }
    draft.declaredBits[0] = in.sendBitLength;
    draft.declaredBits[1] = in.recvBitLength;
    draft.physAddr = in.physAddr;
    for (const desc::eni::PreviousPort &p : in.previousPorts)
        draft.previousPorts.push_back({p.selected, p.port, p.physAddr});
    // A DC element means a DC unit; a cycle in it means the master's
    // configuration runs the slave on SYNC0.
    if (in.dc) {
        DcDescription dc;
        dc.referenceClock = in.dc->referenceClock;
        if (in.dc->cycleTime0 && *in.dc->cycleTime0 > 0)
            dc.cycleNs = in.dc->cycleTime0;
        d.dc = dc;
    }
    return draft;
}

// Application objects for every mapped entry, so SDO access and the
// dictionary show what the process data carry.
using EntryNames = std::map<std::pair<uint16_t, uint8_t>, std::string>;

// The PDOs in the order their entries define objects: the assigned ones of
// both directions in assignment order, then the rest. When two PDOs map one
// object differently (other bit lengths, or subindex 0 of a plain variable
// beside subindices of a record), the object must fit the assigned PDOs, or
// the slave would refuse its own configuration on the way to SAFEOP.
std::vector<std::pair<int, const PdoDescription *>> assignedFirst(const SlaveDescription &d)
{
    std::vector<std::pair<int, const PdoDescription *>> out;
    const auto listed = [&](const PdoDescription &p) {
        return std::any_of(out.begin(), out.end(), [&](const auto &x) { return x.second == &p; });
    };
    for (int dir = 0; dir < 2; ++dir)
        for (const uint16_t index : dir == 0 ? d.rxAssignment : d.txAssignment)
            for (const PdoDescription &p : dir == 0 ? d.rxPdos : d.txPdos)
                if (p.index == index && !listed(p))
                    out.emplace_back(dir, &p);
    for (int dir = 0; dir < 2; ++dir)
        for (const PdoDescription &p : dir == 0 ? d.rxPdos : d.txPdos)
            if (!listed(p))
                out.emplace_back(dir, &p);
    return out;
}

void addMappedObjects(SlaveDescription &d, const EntryNames &names)
{
    const auto nameOf = [&](uint16_t index, uint8_t sub, const std::string &fallback) {
        const auto it = names.find({index, sub});
        return it == names.end() || it->second.empty() ? fallback : it->second;
    };
    std::map<uint16_t, ObjectDescription> objects;
    std::map<uint16_t, bool> plainVariable; // the shape the first mapping gave
    for (const auto &[dir, pdo] : assignedFirst(d)) {
        for (const PdoEntryDescription &e : pdo->entries) {
            if (e.index == 0)
                continue; // a gap
            const auto shape = plainVariable.emplace(e.index, e.subindex == 0).first;
            if (shape->second != (e.subindex == 0))
                continue; // does not fit the shape an earlier PDO gave
            ObjectDescription &o = objects[e.index];
            o.index = e.index;
            if (o.name.empty())
                o.name = nameOf(e.index, e.subindex, "Object " + std::to_string(e.index));
            EntryDescription entry;
            entry.subindex = e.subindex;
            entry.name = nameOf(e.index, e.subindex, "SubIndex " + std::to_string(e.subindex));
            entry.dataType = e.dataType;
            entry.bitLength = e.bitLength;
            entry.access = static_cast<uint16_t>(dir == 0 ? coe::kReadWrite | coe::kRxPdoMappable
                                                          : coe::kReadOnly | coe::kTxPdoMappable);
            const auto same = std::find_if(o.entries.begin(), o.entries.end(),
                                           [&](const EntryDescription &x) { return x.subindex == e.subindex; });
            if (same == o.entries.end())
                o.entries.push_back(entry);
        }
    }
    for (auto &[index, o] : objects) {
        std::sort(o.entries.begin(), o.entries.end(),
                  [](const EntryDescription &a, const EntryDescription &b) { return a.subindex < b.subindex; });
        const bool single = o.entries.size() == 1 && o.entries.front().subindex == 0;
        if (single) {
            o.objectCode = coe::kVar;
            o.dataType = o.entries.front().dataType;
        } else {
            o.entries.erase(std::remove_if(o.entries.begin(), o.entries.end(),
                                           [](const EntryDescription &x) { return x.subindex == 0; }),
                            o.entries.end());
            EntryDescription count;
            count.name = "Number of entries";
            count.dataType = coe::kUnsigned8;
            count.bitLength = 8;
            count.value = {o.entries.empty() ? uint8_t{0} : o.entries.back().subindex};
            o.entries.insert(o.entries.begin(), count);
            o.objectCode = coe::kRecord;
        }
        d.objects.push_back(std::move(o));
    }
}

bool maps(const SlaveDescription &d, uint16_t rxIndex, uint16_t txIndex)
{
    const auto has = [](const std::vector<PdoDescription> &pdos, uint16_t index) {
        return std::any_of(pdos.begin(), pdos.end(), [&](const PdoDescription &p) {
            return std::any_of(p.entries.begin(), p.entries.end(),
                               [&](const PdoEntryDescription &e) { return e.index == index; });
        });
    };
    return has(d.rxPdos, rxIndex) && has(d.txPdos, txIndex);
}

// Object that carries the declared bits of a direction whose assigned PDOs
// the file does not map.
constexpr uint16_t kOpaqueObject[2] = {0x2FF0, 0x2FF1};
constexpr uint32_t kOpaqueChunkBits = 128;

uint32_t mappedBits(const SlaveDescription &d, int dir)
{
    uint32_t bits = 0;
    for (const uint16_t index : dir == 0 ? d.rxAssignment : d.txAssignment)
        for (const PdoDescription &p : dir == 0 ? d.rxPdos : d.txPdos)
            if (p.index == index)
                for (const PdoEntryDescription &e : p.entries)
                    bits += e.bitLength;
    return bits;
}

// A vendor's tool may assign PDOs and leave their mapping to the device;
// the file then only says how many bits each direction carries. Those bits
// become one opaque record in the first assigned PDO, so the slave
// exchanges the image the master expects.
bool carryDeclaredBits(SlaveDescription &d, int dir, uint32_t bits, EntryNames &names)
{
    auto &pdos = dir == 0 ? d.rxPdos : d.txPdos;
    auto &assignment = dir == 0 ? d.rxAssignment : d.txAssignment;
    if (bits == 0 || mappedBits(d, dir) != 0 || bits > kOpaqueChunkBits * 255)
        return false;
    if (assignment.empty()) {
        const uint16_t index = dir == 0 ? 0x1600 : 0x1A00;
        if (std::none_of(pdos.begin(), pdos.end(), [&](const PdoDescription &p) { return p.index == index; }))
            pdos.emplace_back().index = index;
        assignment.push_back(index);
    }
    const uint16_t first = assignment.front();
    const auto pdo = std::find_if(pdos.begin(), pdos.end(), [&](const PdoDescription &p) { return p.index == first; });
    if (pdo == pdos.end())
        return false;
    pdo->entries.clear();
    uint8_t sub = 1;
    for (uint32_t done = 0; done < bits; done += kOpaqueChunkBits, ++sub) {
        PdoEntryDescription &e = pdo->entries.emplace_back();
        e.index = kOpaqueObject[dir];
        e.subindex = sub;
        e.bitLength = static_cast<uint8_t>(std::min(kOpaqueChunkBits, bits - done));
        e.dataType = e.bitLength % 8 == 0 ? coe::kOctetString : dataTypeOf({}, e.bitLength);
        names[{e.index, sub}] = std::string(dir == 0 ? "Outputs" : "Inputs") + " bits " + std::to_string(done) + "-" +
                                std::to_string(done + e.bitLength - 1);
    }
    pdo->capacity = static_cast<uint8_t>(std::max<std::size_t>(pdo->capacity, pdo->entries.size()));
    return true;
}

SlaveDescription finish(SlaveDraft &draft, std::size_t position)
{
    SlaveDescription d = std::move(draft.slave);
    const common::CoePdoSetup setup = common::coePdoSetup(d.initCommands);
    EntryNames names;
    for (int dir = 0; dir < 2; ++dir) {
        auto &pdos = dir == 0 ? d.rxPdos : d.txPdos;
        auto &assignment = dir == 0 ? d.rxAssignment : d.txAssignment;
        for (PdoDraft &p : draft.pdos[dir]) {
            for (std::size_t k = 0; k < p.pdo.entries.size(); ++k) {
                PdoEntryDescription &e = p.pdo.entries[k];
                e.dataType = dataTypeOf(p.entryTypes[k], e.bitLength);
                names.emplace(std::make_pair(e.index, e.subindex), p.entryNames[k]);
            }
            pdos.push_back(std::move(p.pdo));
        }
        // PDOs that only the init commands map.
        for (const auto &[index, mapping] : setup.mapping) {
            if ((index >= 0x1A00) != (dir == 1))
                continue;
            const uint16_t pdoIndex = index; // clang before 16 cannot capture a structured binding
            if (std::any_of(pdos.begin(), pdos.end(), [&](const PdoDescription &p) { return p.index == pdoIndex; }))
                continue;
            PdoDescription &pdo = pdos.emplace_back();
            pdo.index = index;
            for (const uint32_t value : mapping) {
                PdoEntryDescription &e = pdo.entries.emplace_back();
                e.index = static_cast<uint16_t>(value >> 16);
                e.subindex = static_cast<uint8_t>(value >> 8);
                e.bitLength = static_cast<uint8_t>(value);
                e.dataType = dataTypeOf({}, e.bitLength);
            }
        }
        // PDOs the init commands assign without mapping them: the slave's
        // own mapping, which the file does not know, stays.
        if (const auto &assigned = setup.assignment[static_cast<std::size_t>(dir)])
            for (const uint16_t index : *assigned)
                if (std::none_of(pdos.begin(), pdos.end(), [&](const PdoDescription &p) { return p.index == index; })) {
                    PdoDescription &pdo = pdos.emplace_back();
                    pdo.index = index;
                    pdo.fixed = true;
                }
        for (PdoDescription &p : pdos) {
            // Room for what the init commands write into a configurable PDO.
            std::size_t room = p.fixed ? 0 : 8;
            if (const auto it = setup.mapping.find(p.index); it != setup.mapping.end())
                room = std::max(room, it->second.size());
            p.capacity = static_cast<uint8_t>(std::min<std::size_t>(std::max(p.entries.size(), room), 255));
        }
        // The assignment the file gives: its Sm lists, else its init
        // commands, else the PDOs its Sm attributes mark (a slave without a
        // mailbox has its process data on SM0/SM1), else all of them.
        std::vector<uint16_t> wanted = draft.smLists[dir];
        if (wanted.empty() && setup.assignment[static_cast<std::size_t>(dir)]) {
            wanted = *setup.assignment[static_cast<std::size_t>(dir)];
        } else if (wanted.empty()) {
            for (const PdoDraft &p : draft.pdos[dir])
                if (p.sm >= 0)
                    wanted.push_back(p.pdo.index);
            const bool anySm = std::any_of(draft.pdos[dir].begin(), draft.pdos[dir].end(),
                                           [](const PdoDraft &p) { return p.sm >= 0; });
            if (!anySm)
                for (const PdoDescription &p : pdos)
                    wanted.push_back(p.index);
        }
        for (uint16_t index : wanted)
            if (std::any_of(pdos.begin(), pdos.end(), [&](const PdoDescription &p) { return p.index == index; }))
                assignment.push_back(index);
    }
    bool opaque = false;
    for (int dir = 0; dir < 2; ++dir) {
        const auto &declared = draft.declaredBits[dir];
        if (declared && carryDeclaredBits(d, dir, *declared, names)) {
            opaque = true;
            // Standard output belongs to the library's own messages.
            std::fprintf(stderr,
                         "KYT_SIMULATOR: slave %zu '%s': the file maps none of its assigned %s PDOs; the %u bits "
                         "its ProcessData declares are one opaque object 0x%04X\n",
                         position, d.name.c_str(), dir == 0 ? "output" : "input", *declared, kOpaqueObject[dir]);
        }
    }
    if (maps(d, 0x6040, 0x6041)) {
        d.kind = SlaveKind::drive402;
        d.deviceType = 0x00020192; // CiA 402 servo drive
    } else {
        d.kind = SlaveKind::passive;
    }
    addMappedObjects(d, names);
    if (opaque)
        for (ObjectDescription &o : d.objects)
            if (o.index == kOpaqueObject[0] || o.index == kOpaqueObject[1])
                o.name = o.index == kOpaqueObject[0] ? "Declared outputs" : "Declared inputs";
    return d;
}

// The tree the file's PreviousPort elements give: a slave hangs on the port
// its selected PreviousPort names (the first one when none is selected) of
// the nearest slave before it with that station address. The first slave
// hangs on the master whatever it says; a slave without one continues the
// line. Wiring that cannot be is refused with the reason.
bool wireFromPreviousPorts(const std::vector<SlaveDraft> &drafts, NetworkDescription &network, std::string &error)
{
    bool wired = false;
    for (std::size_t i = 1; i < drafts.size() && i < network.slaves.size(); ++i) {
        const std::vector<PreviousPortDraft> &list = drafts[i].previousPorts;
        if (list.empty())
            continue;
        auto chosen = std::find_if(list.begin(), list.end(), [](const PreviousPortDraft &p) { return p.selected; });
        if (chosen == list.end())
            chosen = list.begin();
        const std::string who = "slave " + std::to_string(i) + " (" + network.slaves[i].name + "): PreviousPort ";
        const char letter = chosen->port.size() == 1
                                ? static_cast<char>(std::toupper(static_cast<unsigned char>(chosen->port[0])))
                                : '\0';
        if (letter < 'A' || letter > 'D') {
            error = who + "'" + chosen->port + "' is no port (A, B, C or D)";
            return false;
        }
        if (!chosen->physAddr) {
            error = who + "names no PhysAddr";
            return false;
        }
        std::size_t j = i;
        while (j > 0 && drafts[j - 1].physAddr != chosen->physAddr)
            --j;
        if (j == 0) {
            error = who + "names PhysAddr " + std::to_string(*chosen->physAddr) + ", which no slave before it has";
            return false;
        }
        network.slaves[i].upstream = UpstreamPort{static_cast<uint16_t>(j - 1), static_cast<uint8_t>(letter - 'A')};
        wired = true;
    }
    if (const std::string problem = wired ? network::Topology::wiringProblem(network) : std::string(); !problem.empty()) {
        error = "PreviousPort wiring: " + problem;
        return false;
    }
    return true;
}

} // namespace

std::optional<NetworkDescription> networkFromEniText(std::string_view xml, std::string &error)
{
    desc::eni::File file;
    desc::eni::ParseError parseError;
    if (!desc::eni::readEni(xml, file, parseError, desc::eni::PortContent::skipped)) {
        // expat counts columns from 0.
        error = parseError.message + " at line " + std::to_string(parseError.line) + ", column " +
                std::to_string(parseError.column - 1);
        return std::nullopt;
    }
    const bool encryptedRoot = file.root == "EncryptedEtherCATConfig";
    if (!encryptedRoot && file.root != "EtherCATConfig") {
        error = "the root element is not EtherCATConfig";
        return std::nullopt;
    }
    std::vector<SlaveDraft> drafts;
    for (const desc::eni::Slave &s : file.slaves)
        drafts.push_back(draftOf(s));
    NetworkDescription network;
    for (SlaveDraft &draft : drafts)
        network.slaves.push_back(finish(draft, network.slaves.size()));
    if (!wireFromPreviousPorts(drafts, network, error))
        return std::nullopt;
    if (network.slaves.empty()) {
        error = encryptedRoot && file.encryptedContent
                    ? "encrypted ENI files are not supported: the configuration in this file is encrypted, not plain XML"
                    : "no slave (Config/Slave/Info/Name) in the file";
        return std::nullopt;
    }
    return network;
}

std::optional<NetworkDescription> networkFromEniFile(const std::string &path, std::string &error)
{
    std::ifstream in(path, std::ios::binary);
    if (!in) {
        error = "cannot open " + path;
        return std::nullopt;
    }
    std::ostringstream content;
    content << in.rdbuf();
    return networkFromEniText(content.str(), error);
}

} // namespace kyt::sim
