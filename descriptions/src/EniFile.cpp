/*
 * Turns expat's stream of elements and text into the slaves of a File. readEni feeds the document
 * to expat, whose handlers call one Reader. On each opening tag the Reader extends a path of
 * concatenated names, looks it up for a Key and, where that key opens a record, appends one to the
 * newest slave. Text gathers under the current key and is stored at the next opening or closing
 * tag, into the newest record of its kind, so document order decides where a value lands.
 */
#include "kyt/desc/EniFile.hpp"

#include "kyt/desc/Number.hpp"
#include "kyt/desc/XmlEncoding.hpp"

#include <expat.h>

#include <algorithm>
#include <cstring>
#include <limits>
#include <memory>
#include <unordered_map>

namespace kyt::desc::eni {

namespace {

// What the text of an element is for, found by its path.
enum class Key : uint8_t {
    none,
    slaveName, autoIncAddr, vendorId, productCode, revision, serial, physAddr,
    sendBitStart, recvBitStart, sendBitLength, recvBitLength, sm2Pdo, sm3Pdo,
    rxPdo, txPdo, rxPdoIndex, txPdoIndex, rxPdoName, txPdoName,
    rxEntryIndex, txEntryIndex, rxEntrySubIndex, txEntrySubIndex, rxEntryBitLen, txEntryBitLen,
    rxEntryName, txEntryName, rxEntryComment, txEntryComment, rxEntryDataType, txEntryDataType,
    mailboxProtocol,
    initCmd, initCmdTransition, initCmdCcs, initCmdIndex, initCmdSubIndex, initCmdData, initCmdComment,
    previousPort, previousPortPhysAddr,
    previousPortLetter, // the Port element of a PreviousPort
    dc, dcPotentialReference, dcReference, dcCycleTime0, dcCycleTime1, dcShiftTime,
};

// Macros rather than constants, because the table below relies on the compiler joining adjacent
// string literals: KYT_PD "Sm2Pdo" becomes one literal, the path
// EtherCATConfig/Config/Slave/ProcessData/Sm2/Pdo without its slashes.
#define KYT_SLAVE "EtherCATConfigConfigSlave"
#define KYT_PD KYT_SLAVE "ProcessData"
#define KYT_INIT_CMD KYT_SLAVE "MailboxCoEInitCmdsInitCmd"

const std::unordered_map<std::string_view, Key> &keys()
{
    // Built once, on the first call. The string_view keys stay valid because they point at string
    // literals. A lookup matches the whole path, so an element not listed here gets no key, though
    // its children still may. Two spellings may share a key; for DC/ShiftTime and DC/ShiftTime0
    // the later usable value in the file wins.
    static const std::unordered_map<std::string_view, Key> table = {
        {KYT_SLAVE "InfoName", Key::slaveName},
        {KYT_SLAVE "InfoAutoIncAddr", Key::autoIncAddr},
        {KYT_SLAVE "InfoVendorId", Key::vendorId},
        {KYT_SLAVE "InfoProductCode", Key::productCode},
        {KYT_SLAVE "InfoRevisionNo", Key::revision},
        {KYT_SLAVE "InfoSerialNo", Key::serial},
        {KYT_SLAVE "InfoPhysAddr", Key::physAddr},
        {KYT_PD "SendBitStart", Key::sendBitStart},
        {KYT_PD "RecvBitStart", Key::recvBitStart},
        {KYT_PD "SendBitLength", Key::sendBitLength},
        {KYT_PD "RecvBitLength", Key::recvBitLength},
        {KYT_PD "Sm2Pdo", Key::sm2Pdo},
        {KYT_PD "Sm3Pdo", Key::sm3Pdo},
        {KYT_PD "RxPdo", Key::rxPdo},
        {KYT_PD "TxPdo", Key::txPdo},
        {KYT_PD "RxPdoIndex", Key::rxPdoIndex},
        {KYT_PD "TxPdoIndex", Key::txPdoIndex},
        {KYT_PD "RxPdoName", Key::rxPdoName},
        {KYT_PD "TxPdoName", Key::txPdoName},
        {KYT_PD "RxPdoEntryIndex", Key::rxEntryIndex},
        {KYT_PD "TxPdoEntryIndex", Key::txEntryIndex},
        {KYT_PD "RxPdoEntrySubIndex", Key::rxEntrySubIndex},
        {KYT_PD "TxPdoEntrySubIndex", Key::txEntrySubIndex},
        {KYT_PD "RxPdoEntryBitLen", Key::rxEntryBitLen},
        {KYT_PD "TxPdoEntryBitLen", Key::txEntryBitLen},
        {KYT_PD "RxPdoEntryName", Key::rxEntryName},
        {KYT_PD "TxPdoEntryName", Key::txEntryName},
        {KYT_PD "RxPdoEntryComment", Key::rxEntryComment},
        {KYT_PD "TxPdoEntryComment", Key::txEntryComment},
        {KYT_PD "RxPdoEntryDataType", Key::rxEntryDataType},
        {KYT_PD "TxPdoEntryDataType", Key::txEntryDataType},
        {KYT_SLAVE "MailboxProtocol", Key::mailboxProtocol},
        {KYT_INIT_CMD, Key::initCmd},
        {KYT_INIT_CMD "Transition", Key::initCmdTransition},
        {KYT_INIT_CMD "Ccs", Key::initCmdCcs},
        {KYT_INIT_CMD "Index", Key::initCmdIndex},
        {KYT_INIT_CMD "SubIndex", Key::initCmdSubIndex},
        {KYT_INIT_CMD "Data", Key::initCmdData},
        {KYT_INIT_CMD "Comment", Key::initCmdComment},
        // Configuration tools write PreviousPort under the slave or its Info.
        {KYT_SLAVE "PreviousPort", Key::previousPort},
        {KYT_SLAVE "InfoPreviousPort", Key::previousPort},
        {KYT_SLAVE "PreviousPortPhysAddr", Key::previousPortPhysAddr},
        {KYT_SLAVE "InfoPreviousPortPhysAddr", Key::previousPortPhysAddr},
        {KYT_SLAVE "DC", Key::dc},
        {KYT_SLAVE "DCPotentialReferenceClock", Key::dcPotentialReference},
        {KYT_SLAVE "DCReferenceClock", Key::dcReference},
        {KYT_SLAVE "DCCycleTime0", Key::dcCycleTime0},
        {KYT_SLAVE "DCCycleTime1", Key::dcCycleTime1},
        {KYT_SLAVE "DCShiftTime", Key::dcShiftTime},
        {KYT_SLAVE "DCShiftTime0", Key::dcShiftTime},
    };
    return table;
}

constexpr std::string_view kMailbox = KYT_SLAVE "Mailbox";
constexpr std::string_view kConfig = "EtherCATConfigConfig";

// Keys the network model has no place for: the wiring, the serial number,
// PDO names and the mailbox bits. They are taken only outside Port
// elements and, without their record, dropped without counting.
bool wiringOrExtra(Key k)
{
    return k == Key::serial || k == Key::physAddr || k == Key::rxPdoName || k == Key::txPdoName ||
           k == Key::previousPort || k == Key::previousPortPhysAddr || k == Key::previousPortLetter || k == Key::dc ||
           k == Key::dcPotentialReference || k == Key::dcReference || k == Key::dcCycleTime0 ||
           k == Key::dcCycleTime1 || k == Key::dcShiftTime;
}

// Index into Slave::pdos: 1 for TxPdo keys, 0 for everything else. A new tx key has to be added
// here as well, or its values end up in the RxPdo list without any error.
int dirOf(Key k)
{
    switch (k) {
    case Key::txPdo: case Key::txPdoIndex: case Key::txPdoName: case Key::txEntryIndex:
    case Key::txEntrySubIndex: case Key::txEntryBitLen: case Key::txEntryName: case Key::txEntryComment:
    case Key::txEntryDataType:
        return 1;
    default:
        return 0;
    }
}

bool blank(std::string_view s) { return s.find_first_not_of(" \t\r\n") == std::string_view::npos; }

// The result is a view into the argument, so it must not outlive that text. For "  A " first is 2
// and the last non-blank is 2, which gives length 1.
std::string_view trimmed(std::string_view s)
{
    const auto first = s.find_first_not_of(" \t\r\n");
    if (first == std::string_view::npos)
        return {};
    return s.substr(first, s.find_last_not_of(" \t\r\n") - first + 1);
}

// expat hands attributes over as name, value, name, value, with a null pointer at the end, hence
// the step of two. The returned pointer belongs to expat and holds only during the start handler;
// callers copy or convert it there.
const char *attribute(const char **attrs, const char *name)
{
    for (int i = 0; attrs[i]; i += 2)
        if (std::strcmp(attrs[i], name) == 0)
            return attrs[i + 1];
    return nullptr;
}

// The comparison is exact and case-sensitive. Unknown names give 0, so callers can OR the result
// in without checking it.
uint16_t mailboxBit(std::string_view protocol)
{
    if (protocol == "AoE")
        return kMailboxAoE;
    if (protocol == "EoE")
        return kMailboxEoE;
    if (protocol == "CoE")
        return kMailboxCoE;
    if (protocol == "FoE")
        return kMailboxFoE;
    return 0;
}

class Reader {
public:
    // Keeps a reference to `out`, which therefore has to outlive the reader.
    Reader(File &out, PortContent portContent) : out_(out), skipPorts_(portContent == PortContent::skipped) {}

    // The flush comes first because key_ and text_ still belong to the parent element here; once
    // key_ changes, the parent's text could no longer be placed.
    void start(const char *name, const char **attrs)
    {
        flush();
        // A substring test, so names with a namespace prefix such as "xenc:CipherData" match too.
        // It runs before the Port handling below, so skipped Port content is examined as well. The
        // root name "EncryptedEtherCATConfig" contains neither word and does not set the flag by
        // itself.
        if (std::strstr(name, "Cipher") || std::strstr(name, "EncryptedData"))
            out_.encryptedContent = true;
        if (!rootSeen_) {
            rootSeen_ = true;
            out_.root = name;
            // A signed file keeps a plain Config under this root.
            if (out_.root == "EncryptedEtherCATConfig")
                name = "EtherCATConfig";
        }
        // Inside a skipped Port the path stays untouched and each element only raises the depth;
        // end() lowers it by the same rule. The two must stay in step, or the path would be wrong
        // for the rest of the file.
        if (skipPorts_ && portDepth_ > 0) {
            ++portDepth_;
            key_ = Key::none;
            return;
        }
        if (std::strcmp(name, "Port") == 0) {
            // Never part of the path; the one in a PreviousPort names its port.
            key_ = portDepth_ == 0 && keyOf(path_) == Key::previousPort ? Key::previousPortLetter : Key::none;
            ++portDepth_;
            return;
        }
        path_ += name;
        key_ = keyOf(path_);
        // Even where Port is transparent, wiring values inside one are not the slave's own:
        // Info/Port/PhysAddr has the same path as Info/PhysAddr and would overwrite the station
        // address.
        if (portDepth_ > 0 && wiringOrExtra(key_))
            key_ = Key::none;
        begin(attrs);
    }

    void text(const char *s, int length)
    {
        const std::string_view piece(s, static_cast<std::size_t>(length));
        // Tested on the path, since Config itself has no key. Blank pieces are the indentation
        // between its child elements.
        if (path_ == kConfig && !blank(piece))
            out_.encryptedContent = true;
        if (key_ != Key::none)
            text_.append(piece);
    }

    // Remembers that white space in this element is deliberate, so that flush() keeps it. An empty
    // section still stores nothing, because flush() also asks for some text.
    void startCdata() { cdata_ = key_ != Key::none; }

    void end(const char *name)
    {
        flush();
        // Text that follows a child element belongs to no key, so a parent keeps only what stood
        // before its first child.
        key_ = Key::none;
        if ((skipPorts_ && portDepth_ > 0) || std::strcmp(name, "Port") == 0) {
            --portDepth_;
            return;
        }
        const std::size_t n = std::strlen(name);
        // The size check matters for the renamed root: its closing tag has 23 characters while the
        // path holds the 14 of "EtherCATConfig", so nothing is cut. That is harmless, as the
        // document ends there.
        if (path_.size() >= n && std::string_view(path_).substr(path_.size() - n) == name)
            path_.resize(path_.size() - n);
    }

private:
    static Key keyOf(const std::string &path)
    {
        const auto it = keys().find(path);
        return it == keys().end() ? Key::none : it->second;
    }

    // The newest slave, or null before the first one. The pointer holds only until another slave
    // is appended, so it is fetched anew for each element and each value.
    Slave *slave() { return out_.slaves.empty() ? nullptr : &out_.slaves.back(); }
    void ignore(Key k)
    {
        if (!wiringOrExtra(k))
            ++out_.ignoredValues;
    }

    void begin(const char **attrs)
    {
        // The record is made when the element opens, not when its text arrives, so a slave with a
        // blank name still gets its own entry.
        if (key_ == Key::slaveName) {
            out_.slaves.emplace_back();
            return;
        }
        Slave *s = slave();
        // Takes the three characters after "Mailbox": Mailbox/CoE gives "CoE" and so 0x0004, while
        // Mailbox/Protocol gives "Pro" and so 0. The length test ensures that three characters are
        // there. Deeper elements of a protocol just set the same bit again.
        if (s && portDepth_ == 0 && path_.size() > kMailbox.size() + 2 && path_.starts_with(kMailbox) &&
            path_.find("InitCmds") == std::string::npos)
            s->mailboxProtocols |= mailboxBit(std::string_view(path_).substr(kMailbox.size(), 3));
        switch (key_) {
        case Key::initCmd:
            if (!s)
                return ignore(key_);
            if (const char *a = attribute(attrs, "CompleteAccess"))
                s->initCommands.emplace_back().completeAccess = xsBoolean(a).value_or(false);
            else
                s->initCommands.emplace_back();
            return;
        case Key::rxPdo:
        case Key::txPdo: {
            if (!s)
                return ignore(key_);
            Pdo &p = s->pdos[dirOf(key_)].emplace_back();
            // The prefix reader returns the value modulo 2^32; the cast restores the sign, so "-1"
            // comes back as -1, the same as having no attribute.
            if (const char *sm = attribute(attrs, "Sm"))
                p.sm = static_cast<int32_t>(xmlNumberPrefix(sm));
            if (const char *fixed = attribute(attrs, "Fixed"))
                p.fixed = fixed;
            return;
        }
        // An entry opens at its Index element, not at Entry. The SubIndex, BitLen and other values
        // that follow go to the entry opened last.
        case Key::rxEntryIndex:
        case Key::txEntryIndex: {
            if (!s)
                return ignore(key_);
            auto &pdos = s->pdos[dirOf(key_)];
            if (pdos.empty())
                return ignore(key_);
            pdos.back().entries.emplace_back();
            return;
        }
        // A second DC element replaces the record, so settings from the first do not carry over.
        case Key::dc:
            if (s)
                s->dc.emplace();
            return;
        case Key::previousPort:
            if (s) {
                const char *selected = attribute(attrs, "Selected");
                s->previousPorts.emplace_back().selected = selected && xsBoolean(selected).value_or(false);
            }
            return;
        default:
            return;
        }
    }

    // The text of an element is stored once, when its content ends (at its
    // end or at its first child): pieces come apart at entities and CDATA.
    void flush()
    {
        if (key_ != Key::none && !text_.empty() && (cdata_ || !blank(text_)))
            store(key_, text_);
        // Cleared even when nothing was stored; otherwise indentation would run into the text of
        // the next element.
        text_.clear();
        cdata_ = false;
    }

    void store(Key k, const std::string &t)
    {
        Slave *s = slave();
        if (!s)
            return ignore(k);
        switch (k) {
        case Key::slaveName: s->name = t; return;
        case Key::autoIncAddr: s->autoIncAddr = xmlNumberPrefix(t); return;
        case Key::vendorId: s->vendorId = xmlNumberPrefix(t); return;
        case Key::productCode: s->productCode = xmlNumberPrefix(t); return;
        case Key::revision: s->revision = xmlNumberPrefix(t); return;
        case Key::serial: s->serial = xmlNumberPrefix(t); return;
        case Key::physAddr: s->physAddr = xmlNumberPrefix(t); return;
        case Key::sendBitStart: s->sendBitStart = xmlNumberPrefix(t); return;
        case Key::recvBitStart: s->recvBitStart = xmlNumberPrefix(t); return;
        case Key::sendBitLength: s->sendBitLength = xmlNumberPrefix(t); return;
        case Key::recvBitLength: s->recvBitLength = xmlNumberPrefix(t); return;
        // Only the low 16 bits are kept: "#x1A00" gives 0x1A00, and so would "#x11A00". The other
        // narrowing casts in this class cut in the same way.
        case Key::sm2Pdo: s->smPdos[0].push_back(static_cast<uint16_t>(xmlNumberPrefix(t))); return;
        case Key::sm3Pdo: s->smPdos[1].push_back(static_cast<uint16_t>(xmlNumberPrefix(t))); return;
        // A later Protocol replaces the text but adds its bit to those already found.
        case Key::mailboxProtocol:
            s->mailboxProtocol = t;
            s->mailboxProtocols |= mailboxBit(t);
            return;
        case Key::previousPortPhysAddr:
            if (!s->previousPorts.empty())
                s->previousPorts.back().physAddr = xmlNumberPrefix(t);
            return;
        case Key::previousPortLetter:
            if (!s->previousPorts.empty())
                s->previousPorts.back().port = trimmed(t);
            return;
        case Key::initCmdTransition: case Key::initCmdCcs: case Key::initCmdIndex: case Key::initCmdSubIndex:
        case Key::initCmdData: case Key::initCmdComment:
            return storeInitCmd(*s, k, t);
        case Key::dcPotentialReference: case Key::dcReference: case Key::dcCycleTime0: case Key::dcCycleTime1:
        case Key::dcShiftTime:
            return storeDc(*s, k, t);
        // Besides PDO values, text standing directly in a record element such as InitCmd or RxPdo
        // arrives here.
        default:
            return storePdo(*s, k, t);
        }
    }

    void storeDc(Slave &s, Key k, const std::string &t)
    {
        if (!s.dc)
            return;
        Dc &dc = *s.dc;
        switch (k) {
        case Key::dcPotentialReference: dc.potentialReferenceClock = xsBoolean(t).value_or(false); break;
        case Key::dcReference: dc.referenceClock = xsBoolean(t).value_or(false); break;
        case Key::dcCycleTime0: dc.cycleTime0 = xmlNumberPrefix(t); break;
        case Key::dcCycleTime1: dc.cycleTime1 = xmlNumberPrefix(t); break;
        default:
            // Read strictly, unlike the cycle times: "4294967295" exceeds the int32 maximum
            // 2147483647 and leaves shiftTime as it was, where the prefix reader and a cast would
            // have made it -1.
            if (const auto v = xmlNumber(trimmed(t));
                v && *v >= std::numeric_limits<int32_t>::min() && *v <= std::numeric_limits<int32_t>::max())
                dc.shiftTime = static_cast<int32_t>(*v);
            break;
        }
    }

    void storeInitCmd(Slave &s, Key k, const std::string &t)
    {
        if (s.initCommands.empty())
            return ignore(k);
        kyt::common::CoeInitCmd &cmd = s.initCommands.back();
        switch (k) {
        case Key::initCmdTransition: cmd.transitions.emplace_back(trimmed(t)); break;
        case Key::initCmdCcs: cmd.ccs = static_cast<uint8_t>(xmlNumberPrefix(t)); break;
        case Key::initCmdIndex: cmd.index = static_cast<uint16_t>(xmlNumberPrefix(t)); break;
        case Key::initCmdSubIndex: cmd.subindex = static_cast<uint8_t>(xmlNumberPrefix(t)); break;
        case Key::initCmdData: {
            const auto data = kyt::common::hexBinary(t);
            // Undecodable data leaves an empty vector; badData tells that case from data that
            // decoded to nothing.
            cmd.data = data.value_or(std::vector<uint8_t>{});
            cmd.badData = !data;
            break;
        }
        default: cmd.comment = t; break;
        }
    }

    // PDO and entry values; text right inside a PDO or an init command
    // before there is an entry to hold it is counted as ignored too.
    void storePdo(Slave &s, Key k, const std::string &t)
    {
        auto &pdos = s.pdos[dirOf(k)];
        if (pdos.empty())
            return ignore(k);
        Pdo &p = pdos.back();
        // Index and Name of the PDO itself are handled before the entries test, since they are
        // valid for a PDO that has no entries yet.
        if (k == Key::rxPdoIndex || k == Key::txPdoIndex) {
            p.index = static_cast<uint16_t>(xmlNumberPrefix(t));
            return;
        }
        if (k == Key::rxPdoName || k == Key::txPdoName) {
            p.name = t;
            return;
        }
        if (p.entries.empty())
            return ignore(k);
        PdoEntry &e = p.entries.back();
        switch (k) {
        case Key::rxEntryIndex: case Key::txEntryIndex: e.index = static_cast<uint16_t>(xmlNumberPrefix(t)); break;
        case Key::rxEntrySubIndex: case Key::txEntrySubIndex: e.subIndex = static_cast<uint8_t>(xmlNumberPrefix(t)); break;
        // The low 8 bits count: "256" stores 0, which is still a present value and differs from an
        // entry without BitLen.
        case Key::rxEntryBitLen: case Key::txEntryBitLen: e.bitLength = static_cast<uint8_t>(xmlNumberPrefix(t)); break;
        case Key::rxEntryName: case Key::txEntryName: e.name = t; break;
        case Key::rxEntryComment: case Key::txEntryComment: e.comment = t; break;
        case Key::rxEntryDataType: case Key::txEntryDataType: e.dataType = t; break;
        default: break;
        }
    }

    File &out_;
    std::string path_;
    // Key of the innermost open element, valid until its first child opens or it closes.
    Key key_ = Key::none;
    std::string text_;
    bool cdata_ = false;
    bool rootSeen_ = false;
    const bool skipPorts_;
    int portDepth_ = 0; // Port elements open; with skipPorts_ every element in one
};

} // namespace

std::optional<bool> xsBoolean(std::string_view text)
{
    // Case matters after trimming: "True" gives nullopt, and so does empty text.
    text = trimmed(text);
    if (text == "true" || text == "1")
        return true;
    if (text == "false" || text == "0")
        return false;
    return std::nullopt;
}

// Nothing here clears `out`: slaves already in it stay, and values met before the document's first
// slave would go to the last of them. Pass a fresh File.
bool readEni(std::string_view xml, File &out, ParseError &error, PortContent portContent)
{
    std::unique_ptr<std::remove_pointer_t<XML_Parser>, decltype(&XML_ParserFree)> parser(XML_ParserCreate(nullptr),
                                                                                         &XML_ParserFree);
    if (!parser) {
        error = {0, 0, "out of memory"};
        return false;
    }
    Reader reader(out, portContent);
    // The handlers are lambdas without captures, as expat takes plain function pointers; the
    // reader reaches them through this user data pointer and has to live until parsing ends.
    XML_SetUserData(parser.get(), &reader);
    XML_SetElementHandler(
        parser.get(),
        [](void *r, const XML_Char *name, const XML_Char **attrs) { static_cast<Reader *>(r)->start(name, attrs); },
        [](void *r, const XML_Char *name) { static_cast<Reader *>(r)->end(name); });
    XML_SetCharacterDataHandler(parser.get(), [](void *r, const XML_Char *s, int n) {
        static_cast<Reader *>(r)->text(s, n);
    });
    XML_SetStartCdataSectionHandler(parser.get(), [](void *r) { static_cast<Reader *>(r)->startCdata(); });
    acceptVendorEncodings(parser.get());
    // In pieces: expat takes an int length.
    constexpr std::size_t kPiece = 1 << 24;
    // The body runs at least once, so an empty document also gets its final call and expat reports
    // the missing root element. For 40000000 bytes the pieces are 16777216, 16777216 and 6445568,
    // and only the third is marked last. Tokens cut at a piece border are joined by expat.
    do {
        const std::size_t n = std::min(kPiece, xml.size());
        const bool last = n == xml.size();
        if (XML_Parse(parser.get(), xml.data(), static_cast<int>(n), last ? XML_TRUE : XML_FALSE) != XML_STATUS_OK) {
            error.line = XML_GetCurrentLineNumber(parser.get());
            // expat counts columns from 0 and lines from 1, so only the column is shifted.
            error.column = XML_GetCurrentColumnNumber(parser.get()) + 1;
            error.message = XML_ErrorString(XML_GetErrorCode(parser.get()));
            return false;
        }
        xml.remove_prefix(n);
    } while (!xml.empty());
    return true;
}

} // namespace kyt::desc::eni
