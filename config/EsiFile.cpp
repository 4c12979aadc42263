// Reading one ESI file for the library: only what configuring a network
// needs (identity, name, mailbox, sync managers, PDOs, slots and modules);
// dictionaries and everything else pass by without being collected.
#include "EsiLibrary.h"

#include "kyt/desc/Number.hpp"
#include "kyt/desc/XmlEncoding.hpp"

#include <expat.h>

#include <algorithm>
#include <array>
#include <cctype>
#include <charconv>
#include <cstring>
#include <fstream>
#include <map>
#include <memory>

namespace kyt::esi {

uint32_t Pdo::bitLength() const
{
    uint32_t bits = 0;
    for (const PdoEntry &e : entries)
        bits += e.bitLength;
    return bits;
}

const SyncManager *Device::processDataSm(int dir) const
{
    const int n = processDataSmNo(dir);
    return n < 0 ? nullptr : &syncManagers[static_cast<std::size_t>(n)];
}

int Device::processDataSmNo(int dir) const
{
    const char *type = dir == 0 ? "Outputs" : "Inputs";
    for (std::size_t i = 0; i < syncManagers.size(); ++i)
        if (syncManagers[i].type == type)
            return static_cast<int>(i);
    return -1;
}

namespace {

const char *attr(const XML_Char **attrs, const char *name)
{
    for (int i = 0; attrs[i]; i += 2)
        if (std::strcmp(attrs[i], name) == 0)
            return attrs[i + 1];
    return nullptr;
}

bool isTrue(const char *value)
{
    return value && (std::strcmp(value, "1") == 0 || std::strcmp(value, "true") == 0);
}

// What the text of the element being read is for.
enum class Text {
    none, vendorId, typeName, deviceName, smType, pdoIndex, pdoName, pdoExclude,
    entryIndex, entrySubIndex, entryBitLen, entryName, entryDataType, slotIdent, moduleName
};

struct Module {
    std::vector<Pdo> rxPdos, txPdos;
};

struct SlotDraft {
    std::string name;
    std::optional<uint32_t> defaultIdent;
};

class Reader {
public:
    Reader(XML_Parser parser, std::string file) : m_parser(parser), m_file(std::move(file)) {}

    static void XMLCALL onStart(void *self, const XML_Char *name, const XML_Char **attrs)
    {
        static_cast<Reader *>(self)->start(name, attrs);
    }
    static void XMLCALL onEnd(void *self, const XML_Char *name) { static_cast<Reader *>(self)->end(name); }
    static void XMLCALL onText(void *self, const XML_Char *s, int len)
    {
        auto *r = static_cast<Reader *>(self);
        if (r->m_text != Text::none)
            r->m_buffer.append(s, static_cast<std::size_t>(len));
    }

    bool finish(std::vector<Device> &out, std::string &error);
    std::vector<std::string> skipped; // devices and modules left out, with the reason
    const std::string &error() const { return m_error; }

private:
    void start(const char *name, const XML_Char **attrs);
    void end(const char *name);
    void store(Text what, const std::string &text);
    void fail(const std::string &reason)
    {
        if (m_error.empty())
            m_error = m_file + ":" + std::to_string(XML_GetCurrentLineNumber(m_parser)) + ": " + reason;
        XML_StopParser(m_parser, XML_FALSE);
    }
    template <typename T> T number(const std::string &text, const char *what)
    {
        const std::optional<int64_t> v = kyt::desc::xmlNumber32(text);
        if (!v) {
            const std::string reason = std::string("bad ") + what + " '" + text + "'";
            // A bad value costs its device (or module), not the whole file.
            if ((m_deviceDepth || m_moduleDepth) && m_badReason.empty())
                m_badReason = m_file + ":" + std::to_string(XML_GetCurrentLineNumber(m_parser)) + ": " + reason;
            else if (!m_deviceDepth && !m_moduleDepth)
                fail(reason);
            return T{};
        }
        return static_cast<T>(*v);
    }
    void collect(Text what)
    {
        m_text = what;
        m_textDepth = m_depth;
        m_buffer.clear();
    }
    std::vector<Pdo> *pdoList(bool rx)
    {
        if (m_module)
            return rx ? &m_module->rxPdos : &m_module->txPdos;
        return rx ? &m_device.rxPdos : &m_device.txPdos;
    }

    XML_Parser m_parser;
    std::string m_file;
    std::string m_error;
    int m_depth = 0;
    int m_vendorDepth = 0, m_deviceDepth = 0, m_moduleDepth = 0, m_mailboxDepth = 0, m_pdoDepth = 0,
        m_entryDepth = 0, m_slotsDepth = 0, m_slotDepth = 0;
    Text m_text = Text::none;
    int m_textDepth = 0;
    std::string m_buffer;
    bool m_nameIsEnglish = false;
    std::string m_badReason; // of the device or module being read

    uint32_t m_vendorId = 0;
    Device m_device;
    std::vector<Device> m_devices;
    std::vector<std::vector<SlotDraft>> m_slots; // per device
    Module *m_module = nullptr;
    std::unique_ptr<Module> m_moduleDraft;
    uint32_t m_moduleIdent = 0;
    std::map<uint32_t, Module> m_modules;
    Pdo *m_pdo = nullptr;
    std::vector<Pdo> *m_pdoList = nullptr;
    bool m_pdoVirtual = false;
    PdoEntry *m_entry = nullptr;
};

void Reader::start(const char *name, const XML_Char **attrs)
{
    ++m_depth;
    if (m_depth == 1) {
        if (std::strcmp(name, "EtherCATInfo") != 0)
            fail(std::string("not an ESI file (root element ") + name + ")");
        return;
    }
    if (m_entryDepth) {
        if (m_depth != m_entryDepth + 1)
            return;
        if (!std::strcmp(name, "Index"))
            collect(Text::entryIndex);
        else if (!std::strcmp(name, "SubIndex"))
            collect(Text::entrySubIndex);
        else if (!std::strcmp(name, "BitLen"))
            collect(Text::entryBitLen);
        else if (!std::strcmp(name, "Name"))
            collect(Text::entryName);
        else if (!std::strcmp(name, "DataType"))
            collect(Text::entryDataType);
        return;
    }
    if (m_pdoDepth) {
        if (m_depth != m_pdoDepth + 1)
            return;
        if (!std::strcmp(name, "Index"))
            collect(Text::pdoIndex);
        else if (!std::strcmp(name, "Name") && m_pdo->name.empty())
            collect(Text::pdoName);
        else if (!std::strcmp(name, "Exclude"))
            collect(Text::pdoExclude);
        else if (!std::strcmp(name, "Entry")) {
            m_pdo->entries.emplace_back();
            m_entry = &m_pdo->entries.back();
            m_entryDepth = m_depth;
        }
        return;
    }
    const int owner = m_deviceDepth ? m_deviceDepth : m_moduleDepth;
    if (owner && m_depth == owner + 1 && (!std::strcmp(name, "RxPdo") || !std::strcmp(name, "TxPdo"))) {
        std::vector<Pdo> *list = pdoList(name[0] == 'R');
        list->emplace_back();
        m_pdo = &list->back();
        m_pdoDepth = m_depth;
        m_pdo->fixed = isTrue(attr(attrs, "Fixed"));
        m_pdo->mandatory = isTrue(attr(attrs, "Mandatory"));
        m_pdoVirtual = isTrue(attr(attrs, "Virtual"));
        m_pdoList = list;
        if (const char *sm = attr(attrs, "Sm"))
            m_pdo->sm = number<int>(sm, "Sm attribute");
        return;
    }
    if (m_moduleDepth) {
        if (m_depth == m_moduleDepth + 1 && !std::strcmp(name, "Type")) {
            if (const char *ident = attr(attrs, "ModuleIdent"))
                m_moduleIdent = number<uint32_t>(ident, "ModuleIdent");
        }
        return;
    }
    if (m_deviceDepth) {
        if (m_mailboxDepth) {
            if (m_depth != m_mailboxDepth + 1)
                return;
            static constexpr std::pair<const char *, uint16_t> kProtocols[] = {
                {"AoE", kMbxAoE}, {"EoE", kMbxEoE}, {"CoE", kMbxCoE},
                {"FoE", kMbxFoE}, {"SoE", kMbxSoE}, {"VoE", kMbxVoE}};
            for (const auto &[protocol, bit] : kProtocols)
                if (!std::strcmp(name, protocol))
                    m_device.mailboxProtocols |= bit;
            if (!std::strcmp(name, "CoE")) {
                m_device.pdoAssign = isTrue(attr(attrs, "PdoAssign"));
                m_device.pdoConfig = isTrue(attr(attrs, "PdoConfig"));
            }
            return;
        }
        if (m_slotDepth) {
            if (m_depth == m_slotDepth + 1 && !std::strcmp(name, "Name") && m_slots.back().back().name.empty())
                collect(Text::moduleName);
            else if (m_depth == m_slotDepth + 1 && !std::strcmp(name, "ModuleIdent") && isTrue(attr(attrs, "Default")))
                collect(Text::slotIdent);
            return;
        }
        if (m_slotsDepth) {
            if (m_depth == m_slotsDepth + 1 && !std::strcmp(name, "Slot")) {
                m_slots.back().emplace_back();
                m_slotDepth = m_depth;
            }
            return;
        }
        if (m_depth != m_deviceDepth + 1)
            return;
        if (!std::strcmp(name, "Type")) {
            if (const char *pc = attr(attrs, "ProductCode"))
                m_device.productCode = number<uint32_t>(pc, "ProductCode");
            if (const char *rev = attr(attrs, "RevisionNo"))
                m_device.revision = number<uint32_t>(rev, "RevisionNo");
            collect(Text::typeName);
        } else if (!std::strcmp(name, "Name")) {
            const char *lcid = attr(attrs, "LcId");
            const bool english = !lcid || !std::strcmp(lcid, "1033");
            if (m_device.name.empty() || (english && !m_nameIsEnglish)) {
                m_nameIsEnglish = english;
                collect(Text::deviceName);
            }
        } else if (!std::strcmp(name, "Mailbox")) {
            m_mailboxDepth = m_depth;
        } else if (!std::strcmp(name, "Sm")) {
            SyncManager sm;
            if (const char *a = attr(attrs, "StartAddress"))
                sm.startAddress = number<uint16_t>(a, "StartAddress");
            if (const char *a = attr(attrs, "ControlByte"))
                sm.controlByte = number<uint8_t>(a, "ControlByte");
            if (const char *a = attr(attrs, "DefaultSize"))
                sm.defaultSize = number<uint16_t>(a, "DefaultSize");
            sm.enable = isTrue(attr(attrs, "Enable"));
            m_device.syncManagers.push_back(sm);
            collect(Text::smType);
        } else if (!std::strcmp(name, "Slots")) {
            m_slotsDepth = m_depth;
        }
        return;
    }
    if (!std::strcmp(name, "Vendor") && m_depth == 2) {
        m_vendorDepth = m_depth;
    } else if (m_vendorDepth && m_depth == m_vendorDepth + 1 && !std::strcmp(name, "Id")) {
        collect(Text::vendorId);
    } else if (!std::strcmp(name, "Device")) {
        m_device = Device{};
        m_device.vendorId = m_vendorId;
        m_device.file = m_file;
        m_nameIsEnglish = false;
        m_slots.emplace_back();
        m_deviceDepth = m_depth;
    } else if (!std::strcmp(name, "Module")) {
        m_moduleDraft = std::make_unique<Module>();
        m_module = m_moduleDraft.get();
        m_moduleIdent = 0;
        m_moduleDepth = m_depth;
    }
}

void Reader::store(Text what, const std::string &text)
{
    switch (what) {
    case Text::none: break;
    case Text::vendorId: m_vendorId = number<uint32_t>(text, "vendor Id"); break;
    case Text::typeName: m_device.typeName = text; break;
    case Text::deviceName: m_device.name = text; break;
    case Text::smType: m_device.syncManagers.back().type = text; break;
    case Text::pdoIndex: m_pdo->index = number<uint16_t>(text, "PDO Index"); break;
    case Text::pdoName: m_pdo->name = text; break;
    case Text::pdoExclude: m_pdo->excludes.push_back(number<uint16_t>(text, "Exclude")); break;
    case Text::entryIndex: m_entry->index = number<uint16_t>(text, "entry Index"); break;
    case Text::entrySubIndex: m_entry->subIndex = number<uint8_t>(text, "entry SubIndex"); break;
    case Text::entryBitLen: m_entry->bitLength = number<uint8_t>(text, "entry BitLen"); break;
    case Text::entryName: m_entry->name = text; break;
    case Text::entryDataType: m_entry->dataType = text; break;
    case Text::slotIdent: m_slots.back().back().defaultIdent = number<uint32_t>(text, "ModuleIdent"); break;
    case Text::moduleName: m_slots.back().back().name = text; break;
    }
}

void Reader::end(const char *)
{
    if (m_text != Text::none && m_depth == m_textDepth) {
        const Text what = m_text;
        m_text = Text::none;
        store(what, m_buffer);
    }
    if (m_depth == m_entryDepth)
        m_entryDepth = 0, m_entry = nullptr;
    else if (m_depth == m_pdoDepth) {
        // Virtual PDOs with entries are ESC registers mapped by FMMUs; no
        // sync manager carries them. An empty one is a placeholder and stays.
        if (m_pdoVirtual && !m_pdo->entries.empty())
            m_pdoList->pop_back();
        m_pdoDepth = 0, m_pdo = nullptr, m_pdoList = nullptr;
    }
    else if (m_depth == m_mailboxDepth)
        m_mailboxDepth = 0;
    else if (m_depth == m_slotDepth)
        m_slotDepth = 0;
    else if (m_depth == m_slotsDepth)
        m_slotsDepth = 0;
    else if (m_depth == m_vendorDepth)
        m_vendorDepth = 0;
    else if (m_depth == m_deviceDepth) {
        m_deviceDepth = 0;
        if (m_badReason.empty()) {
            m_devices.push_back(std::move(m_device));
        } else {
            skipped.push_back(m_badReason + " (device " + m_device.typeName + " left out)");
            m_slots.pop_back();
        }
        m_badReason.clear();
    } else if (m_depth == m_moduleDepth) {
        m_moduleDepth = 0;
        m_module = nullptr;
        if (m_badReason.empty())
            m_modules[m_moduleIdent] = std::move(*m_moduleDraft);
        else
            skipped.push_back(m_badReason + " (module left out)");
        m_badReason.clear();
        m_moduleDraft.reset();
    }
    --m_depth;
}

bool Reader::finish(std::vector<Device> &out, std::string &error)
{
    if (!m_error.empty()) {
        error = m_error;
        return false;
    }
    // Slots name their modules by ident; the modules may follow the devices.
    for (std::size_t d = 0; d < m_devices.size(); ++d) {
        Device &dev = m_devices[d];
        for (std::size_t s = 0; s < m_slots[d].size(); ++s) {
            const SlotDraft &slot = m_slots[d][s];
            const std::string what = "slot " + std::to_string(s + 1) + (slot.name.empty() ? "" : " (" + slot.name + ")");
            if (!slot.defaultIdent) {
                dev.notes.push_back(what + " has no default module; it adds no process data");
                continue;
            }
            const auto it = m_modules.find(*slot.defaultIdent);
            if (it == m_modules.end()) {
                char ident[16];
                std::snprintf(ident, sizeof ident, "#x%08X", *slot.defaultIdent);
                dev.notes.push_back(what + ": default module " + ident + " is not in the file");
                continue;
            }
            dev.rxPdos.insert(dev.rxPdos.end(), it->second.rxPdos.begin(), it->second.rxPdos.end());
            dev.txPdos.insert(dev.txPdos.end(), it->second.txPdos.begin(), it->second.txPdos.end());
        }
        out.push_back(std::move(dev));
    }
    return true;
}

} // namespace

bool readEsiText(std::string_view xml, const std::string &name, std::vector<Device> &out, std::string &error,
                 std::vector<std::string> *pSkipped)
{
    std::unique_ptr<std::remove_pointer_t<XML_Parser>, decltype(&XML_ParserFree)> parser(XML_ParserCreate(nullptr),
                                                                                         &XML_ParserFree);
    if (!parser) {
        error = name + ": out of memory";
        return false;
    }
    Reader reader(parser.get(), name);
    XML_SetUserData(parser.get(), &reader);
    XML_SetElementHandler(parser.get(), &Reader::onStart, &Reader::onEnd);
    XML_SetCharacterDataHandler(parser.get(), &Reader::onText);
    kyt::desc::acceptVendorEncodings(parser.get());
    // Fed in pieces: expat takes an int length.
    constexpr std::size_t kPiece = 1 << 24;
    do {
        const std::size_t n = std::min(kPiece, xml.size());
        const bool last = n == xml.size();
        if (XML_Parse(parser.get(), xml.data(), static_cast<int>(n), last) != XML_STATUS_OK) {
            if (!reader.error().empty())
                break;
            error = name + ":" + std::to_string(XML_GetCurrentLineNumber(parser.get())) + ": " +
                    XML_ErrorString(XML_GetErrorCode(parser.get()));
            return false;
        }
        xml.remove_prefix(n);
    } while (!xml.empty());
    if (pSkipped)
        pSkipped->insert(pSkipped->end(), reader.skipped.begin(), reader.skipped.end());
    return reader.finish(out, error);
}

bool readEsiFile(const std::string &path, std::vector<Device> &out, std::string &error,
                 std::vector<std::string> *pSkipped)
{
    std::ifstream in(path, std::ios::binary);
    if (!in) {
        error = path + ": " + std::strerror(errno);
        return false;
    }
    std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    if (in.bad()) {
        error = path + ": read error";
        return false;
    }
    return readEsiText(text, path, out, error, pSkipped);
}

std::vector<const Pdo *> defaultAssignment(const std::vector<Pdo> &pdos)
{
    std::vector<const Pdo *> chosen;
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
    for (const Pdo &p : pdos)
        if (!p.mandatory && p.sm >= 0 && !excluded(p))
            chosen.push_back(&p);
    // Back into the file's order, which is the order a tool assigns them in.
    std::sort(chosen.begin(), chosen.end());
    return chosen;
}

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
    for (const Pdo &p : pdos)
        if (p.mandatory && std::find(chosen.begin(), chosen.end(), p.index) == chosen.end()) {
            std::snprintf(text, sizeof text, "PDO 0x%04X is mandatory", p.index);
            return text;
        }
    for (const uint16_t a : chosen)
        for (const uint16_t x : find(a)->excludes)
            if (std::find(chosen.begin(), chosen.end(), x) != chosen.end()) {
                std::snprintf(text, sizeof text, "PDO 0x%04X excludes PDO 0x%04X", a, x);
                return text;
            }
    return {};
}

} // namespace kyt::esi
