// ENI to virtual network, with expat: a small event-driven reader that keeps
// the path of open elements (Port elements left out, as the workbench's
// reader does) and collects slaves, PDOs and entries. The workbench's own
// ENI reader lives in its Qt-based configuration library; the platform
// library, which carries this one, must not depend on Qt.
#include "kyt/sim/EniNetwork.hpp"

#include "kyt/desc/Number.hpp"

#include "Topology.hpp"

#include <expat.h>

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

constexpr std::string_view kSlave = "EtherCATConfigConfigSlave";
constexpr std::string_view kProcessData = "EtherCATConfigConfigSlaveProcessData";
constexpr std::string_view kInitCmd = "EtherCATConfigConfigSlaveMailboxCoEInitCmdsInitCmd";

std::string_view trimmed(std::string_view text)
{
    const auto first = text.find_first_not_of(" \t\r\n");
    if (first == std::string_view::npos)
        return {};
    return text.substr(first, text.find_last_not_of(" \t\r\n") - first + 1);
}

uint32_t eniNumber(const std::string &text) { return kyt::desc::xmlNumberPrefix(text); }

// An XML Schema boolean: "true" or "1", white space around allowed;
// anything else (also not a boolean at all) is false.
bool xsBoolean(std::string_view text)
{
    const auto first = text.find_first_not_of(" \t\r\n");
    if (first == std::string_view::npos)
        return false;
    text = text.substr(first, text.find_last_not_of(" \t\r\n") - first + 1);
    return text == "true" || text == "1";
}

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

class Reader {
public:
    std::vector<SlaveDraft> slaves;
    bool unexpectedRoot = false;
    bool encryptedRoot = false;
    // An element of the XML encryption vocabulary, or text where Config
    // should hold elements.
    bool encryptedContent = false;

    void start(const char *name, const char **attrs)
    {
        if (std::strstr(name, "Cipher") || std::strstr(name, "EncryptedData"))
            encryptedContent = true;
        if (depth_++ == 0) {
            // A signed file keeps a plain Config under this root.
            encryptedRoot = std::strcmp(name, "EncryptedEtherCATConfig") == 0;
            unexpectedRoot = !encryptedRoot && std::strcmp(name, "EtherCATConfig") != 0;
            if (encryptedRoot)
                name = "EtherCATConfig";
        }
        text_.clear();
        // Ports describe the wiring; nothing inside one belongs to the slave.
        if (portDepth_ > 0 || std::strcmp(name, "Port") == 0) {
            ++portDepth_;
            return;
        }
        path_ += name;
        lengths_.push_back(std::strlen(name));
        if (path_ == std::string(kSlave) + "InfoName")
            slaves.emplace_back();
        else if (SlaveDraft *s = current(); s && (path_ == pdoPath(0) || path_ == pdoPath(1)))
            startPdo(*s, path_ == pdoPath(0) ? 0 : 1, attrs);
        else if (SlaveDraft *c = current(); c && path_ == kInitCmd)
            startInitCmd(*c, attrs);
        else if (SlaveDraft *w = current(); w && inPreviousPort(0))
            startPreviousPort(*w, attrs);
        else if (PdoDraft *p = currentPdo(); p && path_ == pdoPath(dirOf()) + "EntryIndex") {
            p->pdo.entries.emplace_back();
            p->entryTypes.emplace_back();
            p->entryNames.emplace_back();
        }
    }

    void text(const char *s, int length)
    {
        text_.append(s, static_cast<std::size_t>(length));
        if (path_ == "EtherCATConfigConfig" && text_.find_first_not_of(" \t\r\n") != std::string::npos)
            encryptedContent = true;
    }

    void end()
    {
        --depth_;
        if (portDepth_ > 0) {
            if (SlaveDraft *w = current(); w && portDepth_ == 1 && inPreviousPort(0) && !w->previousPorts.empty())
                w->previousPorts.back().port = trimmed(text_);
            --portDepth_;
            text_.clear();
            return;
        }
        store();
        text_.clear();
        if (!lengths_.empty()) {
            path_.resize(path_.size() - lengths_.back());
            lengths_.pop_back();
        }
    }

private:
    static std::string pdoPath(int dir) { return std::string(kProcessData) + (dir == 0 ? "RxPdo" : "TxPdo"); }

    SlaveDraft *current() { return slaves.empty() ? nullptr : &slaves.back(); }
    int dirOf() const { return path_.rfind(pdoPath(1), 0) == 0 ? 1 : 0; }
    PdoDraft *currentPdo()
    {
        SlaveDraft *s = current();
        if (!s || path_.rfind(pdoPath(dirOf()), 0) != 0)
            return nullptr;
        auto &list = s->pdos[dirOf()];
        return list.empty() ? nullptr : &list.back();
    }

    void startPdo(SlaveDraft &s, int dir, const char **attrs)
    {
        PdoDraft draft;
        bool fixedSeen = false;
        bool smSeen = false;
        for (int i = 0; attrs[i]; i += 2) {
            // The first of each counts, as in the workbench's reader.
            if (!fixedSeen && std::strcmp(attrs[i], "Fixed") == 0) {
                draft.pdo.fixed = xsBoolean(attrs[i + 1]);
                fixedSeen = true;
            } else if (!smSeen && std::strcmp(attrs[i], "Sm") == 0) {
                draft.sm = static_cast<int32_t>(eniNumber(attrs[i + 1]));
                smSeen = true;
            }
        }
        s.pdos[dir].push_back(std::move(draft));
    }

    void startInitCmd(SlaveDraft &s, const char **attrs)
    {
        common::CoeInitCmd &cmd = s.slave.initCommands.emplace_back();
        for (int i = 0; attrs[i]; i += 2)
            if (std::strcmp(attrs[i], "CompleteAccess") == 0)
                cmd.completeAccess = xsBoolean(attrs[i + 1]);
    }

    void storeInitCmd(common::CoeInitCmd &cmd)
    {
        const std::string field = path_.substr(std::string_view(kInitCmd).size());
        if (text_.find_first_not_of(" \t\r\n") == std::string::npos)
            return; // no value, as the workbench's reader
        if (field == "Transition")
            cmd.transitions.emplace_back(trimmed(text_));
        else if (field == "Ccs")
            cmd.ccs = static_cast<uint8_t>(eniNumber(text_));
        else if (field == "Index")
            cmd.index = static_cast<uint16_t>(eniNumber(text_));
        else if (field == "SubIndex")
            cmd.subindex = static_cast<uint8_t>(eniNumber(text_));
        else if (field == "Data") {
            const auto data = common::hexBinary(text_);
            cmd.data = data.value_or(std::vector<uint8_t>{});
            cmd.badData = !data;
        } else if (field == "Comment")
            cmd.comment = text_;
    }

    void store()
    {
        SlaveDraft *s = current();
        if (!s)
            return; // values before the first slave have no owner
        SlaveDescription &d = s->slave;
        const std::string info = std::string(kSlave) + "Info";
        if (storeWiring(*s))
            return;
        if (path_ == info + "Name")
            d.name = text_;
        else if (path_ == info + "VendorId")
            d.vendorId = eniNumber(text_);
        else if (path_ == info + "ProductCode")
            d.productCode = eniNumber(text_);
        else if (path_ == info + "RevisionNo")
            d.revision = eniNumber(text_);
        else if (path_ == info + "SerialNo")
            d.serial = eniNumber(text_);
        else if (path_.size() > kInitCmd.size() && path_.rfind(kInitCmd, 0) == 0) {
            if (!d.initCommands.empty())
                storeInitCmd(d.initCommands.back());
        } else if (path_ == std::string(kSlave) + "MailboxProtocol" ||
                   (path_.rfind(std::string(kSlave) + "Mailbox", 0) == 0 && path_.find("InitCmds") == std::string::npos))
            storeMailbox(d);
        else if (path_ == std::string(kProcessData) + "SendBitLength")
            s->declaredBits[0] = eniNumber(text_);
        else if (path_ == std::string(kProcessData) + "RecvBitLength")
            s->declaredBits[1] = eniNumber(text_);
        else if (path_ == std::string(kProcessData) + "Sm2Pdo")
            s->smLists[0].push_back(static_cast<uint16_t>(eniNumber(text_)));
        else if (path_ == std::string(kProcessData) + "Sm3Pdo")
            s->smLists[1].push_back(static_cast<uint16_t>(eniNumber(text_)));
        else if (PdoDraft *p = currentPdo())
            storePdo(*p);
    }

    // The path ends in PreviousPort followed by `field`: the element sits
    // under the slave (configuration tools write it there) or its Info.
    bool inPreviousPort(std::size_t fieldLength) const
    {
        constexpr std::string_view kPrevious = "PreviousPort";
        if (path_.rfind(kSlave, 0) != 0 || path_.size() < kSlave.size() + kPrevious.size() + fieldLength)
            return false;
        const std::string_view tail = std::string_view(path_).substr(path_.size() - fieldLength - kPrevious.size());
        return tail.substr(0, kPrevious.size()) == kPrevious;
    }

    void startPreviousPort(SlaveDraft &s, const char **attrs)
    {
        PreviousPortDraft &p = s.previousPorts.emplace_back();
        for (int i = 0; attrs[i]; i += 2)
            if (std::strcmp(attrs[i], "Selected") == 0)
                p.selected = xsBoolean(attrs[i + 1]);
    }

    bool storeWiring(SlaveDraft &s)
    {
        constexpr std::string_view kPhysAddr = "PhysAddr";
        if (path_ == std::string(kSlave) + "Info" + std::string(kPhysAddr)) {
            s.physAddr = eniNumber(text_);
            return true;
        }
        if (!path_.ends_with(kPhysAddr) || !inPreviousPort(kPhysAddr.size()))
            return false;
        if (!s.previousPorts.empty())
            s.previousPorts.back().physAddr = eniNumber(text_);
        return true;
    }

    void storeMailbox(SlaveDescription &d)
    {
        // <Mailbox><Protocol>CoE</Protocol> or <Mailbox><CoE>...</CoE>
        const std::string tail = path_.substr(std::string(kSlave).size() + std::strlen("Mailbox"));
        const std::string what = tail == "Protocol" ? text_ : tail.substr(0, 3);
        if (what == "AoE")
            d.mailboxProtocols |= kMailboxAoE;
        else if (what == "EoE")
            d.mailboxProtocols |= kMailboxEoE;
        else if (what == "CoE")
            d.mailboxProtocols |= kMailboxCoE;
        else if (what == "FoE")
            d.mailboxProtocols |= kMailboxFoE;
    }

    void storePdo(PdoDraft &p)
    {
        const std::string base = pdoPath(dirOf());
        const std::string field = path_.substr(base.size());
        PdoEntryDescription *e = p.pdo.entries.empty() ? nullptr : &p.pdo.entries.back();
        if (field == "Index")
            p.pdo.index = static_cast<uint16_t>(eniNumber(text_));
        else if (field == "Name")
            p.pdo.name = text_;
        else if (e && field == "EntryIndex")
            e->index = static_cast<uint16_t>(eniNumber(text_));
        else if (e && field == "EntrySubIndex")
            e->subindex = static_cast<uint8_t>(eniNumber(text_));
        else if (e && field == "EntryBitLen")
            e->bitLength = static_cast<uint8_t>(eniNumber(text_));
        else if (e && field == "EntryDataType")
            p.entryTypes.back() = text_;
        else if (e && field == "EntryName")
            p.entryNames.back() = text_;
    }

    std::string path_;
    std::vector<std::size_t> lengths_;
    std::string text_;
    int depth_ = 0;
    int portDepth_ = 0;
};

void XMLCALL onStart(void *user, const XML_Char *name, const XML_Char **attrs)
{
    static_cast<Reader *>(user)->start(name, attrs);
}
void XMLCALL onEnd(void *user, const XML_Char *) { static_cast<Reader *>(user)->end(); }
void XMLCALL onText(void *user, const XML_Char *s, int length) { static_cast<Reader *>(user)->text(s, length); }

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
    Reader reader;
    XML_Parser parser = XML_ParserCreate(nullptr);
    XML_SetUserData(parser, &reader);
    XML_SetElementHandler(parser, onStart, onEnd);
    XML_SetCharacterDataHandler(parser, onText);
    const bool ok = XML_Parse(parser, xml.data(), static_cast<int>(xml.size()), XML_TRUE) == XML_STATUS_OK;
    if (!ok) {
        std::ostringstream out;
        out << XML_ErrorString(XML_GetErrorCode(parser)) << " at line " << XML_GetCurrentLineNumber(parser)
            << ", column " << XML_GetCurrentColumnNumber(parser);
        error = out.str();
    }
    XML_ParserFree(parser);
    if (!ok)
        return std::nullopt;
    if (reader.unexpectedRoot) {
        error = "the root element is not EtherCATConfig";
        return std::nullopt;
    }
    NetworkDescription network;
    for (SlaveDraft &draft : reader.slaves)
        network.slaves.push_back(finish(draft, network.slaves.size()));
    if (!wireFromPreviousPorts(reader.slaves, network, error))
        return std::nullopt;
    if (network.slaves.empty()) {
        error = reader.encryptedRoot && reader.encryptedContent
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
