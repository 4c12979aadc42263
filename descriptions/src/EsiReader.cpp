/*
 * Reads devices and modules from EtherCAT slave information (ESI) XML with expat. run() ties a
 * parser to a Reader and lets a feed push in text from memory or from a file. The Reader tracks
 * the path of open elements: inside a device or module, a start tag adds records and takes
 * attributes, and the end tag stores the text in the newest record. The Type element decides
 * whether a device is wanted, and unwanted ones pass through skip handlers. Default modules of
 * slots are remembered and hung onto their devices after parsing, which stops early once nothing
 * more is needed.
 */
#include "kyt/desc/EsiReader.hpp"
#include "kyt/desc/DeviceText.hpp"

#include "kyt/common/CoeInitCmds.hpp"
#include "kyt/desc/Number.hpp"
#include "kyt/desc/XmlEncoding.hpp"

#include <expat.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <limits>
#include <algorithm>
#include <map>
#include <set>
#include <memory>

namespace kyt::desc::esi {

namespace {

constexpr std::size_t kChunkBytes = 1 << 16;

constexpr std::string_view kDevicePath = "EtherCATInfo/Descriptions/Devices/Device";
// Modules are read like devices; paths inside both are relative to them.
constexpr std::string_view kModulePath = "EtherCATInfo/Descriptions/Modules/Module";
// relative() cuts both prefixes at one offset, and end() recognises the closing device or module
// by the length of the path alone. Both have 40 characters; a change that makes them differ no
// longer compiles.
static_assert(kDevicePath.size() == kModulePath.size());
constexpr std::string_view kObject = "Profile/Dictionary/Objects/Object";
// This path begins with that of its parent. deviceStart() therefore compares whole paths, while
// deviceField() matches the parent's prefix and passes on the rest.
constexpr std::string_view kObjectSub = "Profile/Dictionary/Objects/Object/Info/SubItem";
constexpr std::string_view kDataType = "Profile/Dictionary/DataTypes/DataType";
constexpr std::string_view kDataTypeSub = "Profile/Dictionary/DataTypes/DataType/SubItem";

// The result is a view into the argument and must not outlive that text. Text that is all blanks
// gives an empty view.
std::string_view trimmed(std::string_view s)
{
    const auto space = [](char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r'; };
    while (!s.empty() && space(s.front()))
        s.remove_prefix(1);
    while (!s.empty() && space(s.back()))
        s.remove_suffix(1);
    return s;
}

// Compares exactly: anything but 1 and true, such as TRUE or a value with spaces, reads as false
// and is not reported.
bool truth(const char *value) { return std::strcmp(value, "1") == 0 || std::strcmp(value, "true") == 0; }

int hexDigit(char c)
{
    if (c >= '0' && c <= '9')
        return c - '0';
    if (c >= 'a' && c <= 'f')
        return c - 'a' + 10;
    if (c >= 'A' && c <= 'F')
        return c - 'A' + 10;
    return -1;
}

std::string hex8(uint32_t v)
{
    // Two characters, eight digits and the terminator take 11 of the 16 bytes. The value 26 gives
    // #x0000001A.
    char text[16];
    std::snprintf(text, sizeof text, "#x%08X", v);
    return text;
}

// Unsigned 64-bit numbers, for ULINT defaults above the signed range:
// "#x"/"0x" hexadecimal or decimal; nullopt for anything else.
std::optional<uint64_t> unsignedNumber(std::string_view text)
{
    text = trimmed(text);
    uint64_t base = 10;
    // At least one digit has to follow the prefix. A bare #x or 0x stays decimal, where the # or
    // the x ends the loop below with nullopt.
    if (text.size() > 2 && (text[0] == '#' || text[0] == '0') && (text[1] == 'x' || text[1] == 'X')) {
        base = 16;
        text.remove_prefix(2);
    }
    if (text.empty())
        return std::nullopt;
    uint64_t v = 0;
    for (const char c : text) {
        const int d = hexDigit(c);
        // The division finds an overflow before it happens. At the last digit of
        // 18446744073709551615, v is 1844674407370955161 and d is 5; (max - 5) / 10 equals v, so
        // it fits. With a final 6 the limit is one lower and the result is nullopt. The test
        // against base rejects letters in decimal numbers.
        if (d < 0 || static_cast<uint64_t>(d) >= base || v > (UINT64_MAX - static_cast<uint64_t>(d)) / base)
            return std::nullopt;
        v = v * base + static_cast<uint64_t>(d);
    }
    return v;
}

// Handlers for one document and the state they share. device_ is the record being filled, whether
// it is a device or a module. The parser is borrowed, and options and out are held by reference,
// so they have to outlive the Reader.
class Reader {
public:
    Reader(XML_Parser parser, std::string file, const ReadOptions &options, std::vector<Device> &out)
        : parser_(parser), file_(std::move(file)), options_(options), out_(out)
    {
    }

    // Set when the Reader itself gives up on the file. It stays empty for errors found by expat,
    // which run() reports.
    std::string error;
    bool finished = false; // limit reached, parsing stopped on purpose

    // Hangs the modules read onto the devices taken from out[from] on whose
    // slots they sit; notes for default modules the file does not have.
    void attachModules(std::size_t from)
    {
        // Has to wait until parsing is over, because modules may follow the devices that need
        // them. Starting at from leaves devices of earlier calls alone.
        for (std::size_t i = from; i < out_.size(); ++i) {
            Device &d = out_[i];
            for (const Slot &slot : d.slots) {
                if (!slot.defaultModule)
                    continue;
                const uint32_t ident = *slot.defaultModule;
                // Several slots may name the same default module, but the device gets one copy of
                // it.
                if (std::any_of(d.modules.begin(), d.modules.end(),
                                [&](const Device &m) { return m.moduleIdent == ident; }))
                    continue;
                // The module is copied and not moved, as other devices may need it too.
                const auto m = std::find_if(modules_.begin(), modules_.end(),
                                            [&](const Device &x) { return x.moduleIdent == ident; });
                if (m != modules_.end())
                    d.modules.push_back(*m);
                else
                    d.notes.push_back(file_ + ":" + std::to_string(slot.line) + ": slot '" + slot.name +
                                      "': its default module " + hex8(ident) + " is not in the file; it stays empty");
            }
        }
    }

    static void XMLCALL onStart(void *user, const XML_Char *name, const XML_Char **attrs)
    {
        static_cast<Reader *>(user)->start(name, attrs);
    }
    static void XMLCALL onEnd(void *user, const XML_Char *) { static_cast<Reader *>(user)->end(); }
    static void XMLCALL onText(void *user, const XML_Char *s, int length)
    {
        // expat may deliver one text in several pieces, so they are gathered here and used in
        // end().
        static_cast<Reader *>(user)->text_.append(s, static_cast<std::size_t>(length));
    }
    // A device not wanted: only its depth is followed, nothing is kept.
    static void XMLCALL onSkipStart(void *user, const XML_Char *, const XML_Char **)
    {
        ++static_cast<Reader *>(user)->skipDepth_;
    }
    static void XMLCALL onSkipEnd(void *user, const XML_Char *)
    {
        // Counting began with the elements to be skipped that were already open, so zero means
        // that the outermost of them has just closed.
        auto *r = static_cast<Reader *>(user);
        if (--r->skipDepth_ == 0)
            r->endSkip();
    }

private:
    unsigned line() const { return static_cast<unsigned>(XML_GetCurrentLineNumber(parser_)); }

    // Keeps the first reason, since expat may still make a callback after a stop and a later
    // message must not replace it. XML_FALSE makes the stop final rather than a pause.
    void failFile(const std::string &reason)
    {
        if (error.empty())
            error = file_ + ":" + std::to_string(line()) + ": " + reason;
        XML_StopParser(parser_, XML_FALSE);
    }

    // A bad value inside a device costs only that device where the caller
    // lets devices be left out; the first reason is the one reported.
    void fail(const std::string &reason)
    {
        // badReason_ is set only when leftOut is given, so deviceEnd() can use that pointer
        // without testing it again. Outside a device there is nothing to leave out, and the file
        // fails.
        if (!options_.leftOut || !inDevice_)
            return failFile(reason);
        if (badReason_.empty())
            badReason_ = file_ + ":" + std::to_string(line()) + ": " + reason;
    }

    // For uint16_t the range is -65536 to 65535, and -1 is stored as 65535. On failure out keeps
    // its value and fail() has recorded the reason, so callers test the result only where they go
    // on to use the number. The maximum of T has to fit into int64_t.
    template <typename T> bool number(std::string_view text, T &out, const char *what)
    {
        const auto v = kyt::desc::xmlNumber(text);
        // Negative numbers wrap as the two's complement of the field, so
        // signed defaults written as -1 still fit an unsigned entry.
        const bool fits = v && *v <= static_cast<int64_t>(std::numeric_limits<T>::max()) &&
                          *v >= -static_cast<int64_t>(std::numeric_limits<T>::max()) - 1;
        if (!fits) {
            fail(std::string(what) + " '" + std::string(trimmed(text)) + "' is not a number that fits");
            return false;
        }
        out = static_cast<T>(*v);
        return true;
    }

    // Stores where the name begins, which is after the slash. With A open, pushing B stores 2 and
    // gives A/B; pop() then cuts back to length 1. The root stores 0 and has no slash to remove,
    // which is the special case in pop().
    void push(const char *name)
    {
        if (!path_.empty())
            path_ += '/';
        lengths_.push_back(path_.size());
        path_ += name;
    }
    void pop()
    {
        path_.resize(lengths_.back() == 0 ? 0 : lengths_.back() - 1);
        lengths_.pop_back();
    }
    std::string_view relative() const
    {
        // Skips the 40 characters of the prefix and the slash, so the path of a device's Type
        // becomes just Type. For a path that is no longer than the prefix, min() keeps substr()
        // from throwing.
        return std::string_view(path_).substr(std::min(path_.size(), kDevicePath.size() + 1));
    }

    void start(const char *name, const char **attrs)
    {
        // Text of the parent ahead of this child is dropped, so only elements without children
        // have their full text at the end.
        text_.clear();
        push(name);
        if (lengths_.size() == 1 && path_ != "EtherCATInfo")
            return failFile("not an ESI file (root element " + path_ + ")");
        if (!inDevice_) {
            if (path_ == kDevicePath || path_ == kModulePath) {
                inDevice_ = true;
                module_ = path_ == kModulePath;
                // Starts from defaults, because the former record may have been moved away or left
                // half filled.
                device_ = Device{};
                device_.file = file_;
                device_.line = line();
                // Copied now because the filter in decide() needs it, so the vendor's Id has to
                // come ahead of the devices.
                device_.vendorId = vendorId_;
                decided_ = false;
                for (int i = 0; attrs[i]; i += 2)
                    if (std::strcmp(attrs[i], "Physics") == 0)
                        device_.physics = attrs[i + 1];
            }
            return;
        }
        deviceStart(relative(), attrs);
    }

    void end()
    {
        // text is a view into text_, and the methods below still need the full path, so clearing
        // and pop() come last. Inside a device deeper paths are longer than the prefix, which is
        // why equal length means the device or module itself closes.
        const std::string_view text = trimmed(text_);
        if (!inDevice_)
            outsideEnd(text);
        else if (path_.size() == kDevicePath.size())
            deviceEnd();
        else
            deviceField(relative(), text);
        text_.clear();
        pop();
    }

    // A group name is filed under the type read last, so Type has to come before Name. emplace()
    // keeps the first name where a type has several.
    void outsideEnd(std::string_view text)
    {
        if (path_ == "EtherCATInfo/Vendor/Id")
            number(text, vendorId_, "Vendor/Id");
        else if (path_ == "EtherCATInfo/Vendor/Name")
            vendorName_ = text;
        else if (path_ == "EtherCATInfo/Descriptions/Groups/Group/Type")
            groupType_ = text;
        else if (path_ == "EtherCATInfo/Descriptions/Groups/Group/Name" && !groupType_.empty())
            groups_.emplace(groupType_, std::string(text));
    }

    // Called at the start of Type, whose attributes identify the device. A number that does not
    // fit returns with decided_ still false; fail() has by then stopped the parser or marked the
    // device.
    void decide(const char **attrs)
    {
        if (module_) {
            for (int i = 0; attrs[i]; i += 2)
                if (std::strcmp(attrs[i], "ModuleIdent") == 0 && !number(attrs[i + 1], device_.moduleIdent, "ModuleIdent"))
                    return;
            decided_ = true;
            // A module is kept on request or when a device taken earlier has it as a default.
            // Without everyModule, devices therefore have to come ahead of their modules.
            if (options_.everyModule || missingModules_.count(device_.moduleIdent))
                return;
            return skipRest();
        }
        for (int i = 0; attrs[i]; i += 2) {
            if (std::strcmp(attrs[i], "ProductCode") == 0 && !number(attrs[i + 1], device_.productCode, "ProductCode"))
                return;
            if (std::strcmp(attrs[i], "RevisionNo") == 0 && !number(attrs[i + 1], device_.revision, "RevisionNo"))
                return;
        }
        // The limit below is compared with the size of out as a whole, so devices from earlier
        // calls use it up too. Without a filter, each device within the limit is taken.
        decided_ = true;
        // Once enough devices are taken, reading goes on only for modules.
        if (out_.size() < options_.limit &&
            (!options_.filter || options_.filter(Identity{device_.vendorId, device_.productCode, device_.revision})))
            return;
        skipRest();
    }

    void skipRest()
    {
        // The Type element and its device are left to the skip handlers.
        pop();
        // Type is off the path, but its end tag and that of the device are still to come, hence 2.
        // Type ends and leaves 1, Name makes it 2 and then 1 again, and the end of the device
        // brings 0 and endSkip().
        skipDepth_ = 2;
        skippingDevice_ = true;
        XML_SetElementHandler(parser_, onSkipStart, onSkipEnd);
        XML_SetCharacterDataHandler(parser_, nullptr);
    }

    // The element just started and everything in it pass by.
    void skipElement()
    {
        pop();
        // Just the end tag of the element itself is awaited. Its name is off the path already, so
        // reading resumes inside the same device.
        skipDepth_ = 1;
        skippingDevice_ = false;
        XML_SetElementHandler(parser_, onSkipStart, onSkipEnd);
        XML_SetCharacterDataHandler(parser_, nullptr);
    }

    void endSkip()
    {
        // end() does not see the closing tag of a skipped device, so its path and state are put
        // right here, and deviceEnd() does not run for it. badReason_ goes too, because a bad
        // value ahead of Type does not matter in a device that is not wanted.
        XML_SetElementHandler(parser_, onStart, onEnd);
        XML_SetCharacterDataHandler(parser_, onText);
        text_.clear();
        if (!skippingDevice_)
            return;
        pop(); // Device
        inDevice_ = false;
        badReason_.clear();
    }

    // Settles the record in a fixed order: a bad value leaves it out with a message, a missing
    // Type drops it silently, then virtual PDOs go, and only after that is it moved to its list
    // and the end of reading considered.
    void deviceEnd()
    {
        inDevice_ = false;
        if (!badReason_.empty()) {
            options_.leftOut->push_back(badReason_ + (module_ ? " (module left out)" : " (device " + device_.typeName + " left out)"));
            badReason_.clear();
            return;
        }
        if (!decided_)
            return; // a device without Type identifies nothing
        // Virtual PDOs with entries (DC latch and system time registers) are
        // mapped by FMMUs straight from ESC memory; the slave offers no such
        // object. An empty one is a placeholder the tool fills and stays.
        for (auto *list : {&device_.rxPdos, &device_.txPdos})
            std::erase_if(*list, [](const Pdo &p) { return p.isVirtual && !p.entries.empty(); });
        if (module_) {
            // No longer awaited, which may be what lets stopWhenDone() end the reading.
            missingModules_.erase(device_.moduleIdent);
            modules_.push_back(std::move(device_));
            stopWhenDone();
            return;
        }
        // Only devices that are taken get here, so missingModules_ does not fill up with idents
        // that nobody needs. A module read earlier is not asked for again.
        for (const Slot &slot : device_.slots) {
            if (!slot.defaultModule)
                device_.notes.push_back(file_ + ":" + std::to_string(slot.line) + ": slot '" + slot.name +
                                        "' has no default module; it stays empty");
            else if (std::none_of(modules_.begin(), modules_.end(),
                                  [&](const Device &m) { return m.moduleIdent == *slot.defaultModule; }))
                missingModules_.insert(*slot.defaultModule);
        }
        // Names are joined at the end of the device. A group type that was not listed leaves
        // groupName as it is.
        device_.vendorName = vendorName_;
        if (const auto g = groups_.find(device_.groupType); g != groups_.end())
            device_.groupName = g->second;
        out_.push_back(std::move(device_));
        stopWhenDone();
    }

    void stopWhenDone()
    {
        // Reaching the limit is not enough while a default module is still to be read. The stop
        // makes the parse call return an error, and finished tells run() that this one was
        // intended.
        if (out_.size() >= options_.limit && missingModules_.empty() && !options_.everyModule) {
            finished = true;
            XML_StopParser(parser_, XML_FALSE);
        }
    }

    // Whatever does not begin with RxPdo is taken as TxPdo, so callers test pdoPath() first. The
    // result is null while the list is empty and must not be kept, since adding a PDO may move the
    // elements.
    Pdo *currentPdo(std::string_view rel)
    {
        auto &list = rel.substr(0, 5) == "RxPdo" ? device_.rxPdos : device_.txPdos;
        return list.empty() ? nullptr : &list.back();
    }

    // Covers the PDO element itself and what is in it. The callers then look at substr(5), for
    // example /Entry/Index.
    static bool pdoPath(std::string_view rel) { return rel.substr(0, 5) == "RxPdo" || rel.substr(0, 5) == "TxPdo"; }

    static bool dependsOnSlot(const char **attrs)
    {
        for (int i = 0; attrs[i]; i += 2)
            if (std::strcmp(attrs[i], "DependOnSlot") == 0)
                return truth(attrs[i + 1]);
        return false;
    }

    void accessAttributes(Flags &flags, const char **attrs)
    {
        for (int i = 0; attrs[i]; i += 2) {
            if (std::strcmp(attrs[i], "ReadRestrictions") == 0)
                flags.readRestrictions = attrs[i + 1];
            else if (std::strcmp(attrs[i], "WriteRestrictions") == 0)
                flags.writeRestrictions = attrs[i + 1];
        }
    }

    // Does what has to happen at a start tag: it adds the record that later text goes to and reads
    // the attributes, which expat does not pass at the end tag.
    void deviceStart(std::string_view rel, const char **attrs)
    {
        if (rel == "Type") {
            decide(attrs);
        } else if (rel == "Name" || (pdoPath(rel) && rel.substr(5) == "/Name")) {
            // Kept until the end tag, where the text is known and the language is chosen. With
            // 1031 first and 1033 second, the second name replaces the first; in the other order
            // the first one stays. Clearing keeps a name without LcId from inheriting the previous
            // one.
            nameLcid_.clear();
            for (int i = 0; attrs[i]; i += 2)
                if (std::strcmp(attrs[i], "LcId") == 0)
                    nameLcid_ = attrs[i + 1];
        } else if (rel == "Sm") {
            SyncManager sm;
            for (int i = 0; attrs[i]; i += 2) {
                const char *a = attrs[i];
                const char *v = attrs[i + 1];
                bool ok = true;
                if (std::strcmp(a, "StartAddress") == 0) {
                    ok = number(v, sm.startAddress, "Sm StartAddress");
                } else if (std::strcmp(a, "DefaultSize") == 0) {
                    // The type of this variable sets the range that number() checks, here 16 bits.
                    uint16_t size = 0;
                    ok = number(v, size, "Sm DefaultSize");
                    sm.defaultSize = size;
                } else if (std::strcmp(a, "ControlByte") == 0) {
                    ok = number(v, sm.controlByte, "Sm ControlByte");
                } else if (std::strcmp(a, "Enable") == 0) {
                    sm.enable = truth(v);
                } else if (std::strcmp(a, "Virtual") == 0) {
                    sm.isVirtual = truth(v);
                }
                // Leaves before the record is added. fail() has already stopped the parser or
                // marked the device, so whatever the rest of this element does to an earlier
                // record does not reach the caller.
                if (!ok)
                    return;
            }
            device_.syncManagers.push_back(sm);
        } else if (rel == "RxPdo" || rel == "TxPdo") {
            Pdo pdo;
            pdo.line = line();
            for (int i = 0; attrs[i]; i += 2) {
                if (std::strcmp(attrs[i], "Fixed") == 0) {
                    pdo.fixed = truth(attrs[i + 1]);
                } else if (std::strcmp(attrs[i], "Mandatory") == 0) {
                    pdo.mandatory = truth(attrs[i + 1]);
                } else if (std::strcmp(attrs[i], "Virtual") == 0) {
                    pdo.isVirtual = truth(attrs[i + 1]);
                } else if (std::strcmp(attrs[i], "Sm") == 0) {
                    uint8_t sm = 0;
                    if (!number(attrs[i + 1], sm, "Pdo Sm"))
                        return;
                    pdo.syncManager = sm;
                }
            }
            (rel == "RxPdo" ? device_.rxPdos : device_.txPdos).push_back(std::move(pdo));
        } else if (pdoPath(rel) && rel.substr(5) == "/Entry") {
            if (Pdo *p = currentPdo(rel))
                p->entries.emplace_back();
        } else if (rel == "Slots") {
            // The increments may stand here as attributes or in child elements, which
            // deviceField() reads. Whichever comes later in the file wins.
            for (int i = 0; attrs[i]; i += 2) {
                if (std::strcmp(attrs[i], "SlotIndexIncrement") == 0)
                    number(attrs[i + 1], device_.slotIndexIncrement, "SlotIndexIncrement");
                else if (std::strcmp(attrs[i], "SlotPdoIncrement") == 0)
                    number(attrs[i + 1], device_.slotPdoIncrement, "SlotPdoIncrement");
            }
        } else if (rel == "Slots/Slot") {
            Slot slot;
            slot.line = line();
            for (int i = 0; attrs[i]; i += 2) {
                uint32_t v = 0;
                const char *a = attrs[i];
                // A MinInstances of 0 is raised to 1, so a slot counts at least once. The
                // increments of a slot are set only when it gives its own.
                if (std::strcmp(a, "MinInstances") == 0 && number(attrs[i + 1], v, "MinInstances"))
                    slot.instances = std::max<uint32_t>(v, 1);
                else if (std::strcmp(a, "SlotIndexIncrement") == 0 && number(attrs[i + 1], v, "SlotIndexIncrement"))
                    slot.indexIncrement = v;
                else if (std::strcmp(a, "SlotPdoIncrement") == 0 && number(attrs[i + 1], v, "SlotPdoIncrement"))
                    slot.pdoIncrement = v;
            }
            device_.slots.push_back(slot);
        } else if (rel == "Slots/Slot/ModuleIdent") {
            // The attribute comes with the start tag and the ident with the end tag, so this flag
            // carries it across. It is reset first because ModuleIdent may repeat within a slot.
            defaultIdent_ = false;
            for (int i = 0; attrs[i]; i += 2)
                if (std::strcmp(attrs[i], "Default") == 0)
                    defaultIdent_ = truth(attrs[i + 1]);
        } else if (pdoPath(rel) && (rel.substr(5) == "/Index" || rel.substr(5) == "/Entry/Index")) {
            // One attribute serves two places: under the PDO it concerns the PDO's own index,
            // under an entry the index of the entry added last.
            Pdo *p = currentPdo(rel);
            const bool bySlot = dependsOnSlot(attrs);
            if (p && rel.substr(5) == "/Index")
                p->indexDependsOnSlot = bySlot;
            else if (p && !p->entries.empty())
                p->entries.back().dependsOnSlot = bySlot;
        } else if (rel == std::string(kObject) + "/Index") {
            if (!device_.objects.empty())
                device_.objects.back().dependsOnSlot = dependsOnSlot(attrs);
        } else if (rel == "Dc/OpMode") {
            device_.dcOpModes.emplace_back();
        } else if ((rel == "Dc/OpMode/CycleTimeSync0" || rel == "Dc/OpMode/CycleTimeSync1") &&
                   !device_.dcOpModes.empty()) {
            // The last character of the path, 0 or 1, tells the two cycle times apart.
            DcOpMode &m = device_.dcOpModes.back();
            for (int i = 0; attrs[i]; i += 2)
                if (std::strcmp(attrs[i], "Factor") == 0)
                    number(attrs[i + 1], rel.back() == '0' ? m.sync0Factor : m.sync1Factor, "CycleTimeSync Factor");
        } else if (rel == "Mailbox") {
            for (int i = 0; attrs[i]; i += 2)
                if (std::strcmp(attrs[i], "DataLinkLayer") == 0)
                    device_.dataLinkLayer = truth(attrs[i + 1]);
        } else if (rel.substr(0, 8) == "Mailbox/" && rel.find('/', 8) == std::string_view::npos) {
            // Direct children of Mailbox may name a protocol. The search for a second slash keeps
            // deeper elements, such as Mailbox/CoE/InitCmd, from getting here.
            mailboxProtocol(rel.substr(8), attrs);
        } else if (rel == "Profile/Dictionary") {
            // Noted even when the content is not wanted, so a skipped dictionary can be told from
            // a missing one. skipElement() shortens path_, which rel points into, so rel must not
            // be used after it.
            device_.hasDictionary = true;
            if (!options_.dictionaries)
                skipElement();
        } else if (rel == kDataType) {
            device_.dataTypes.emplace_back();
            device_.dataTypes.back().line = line();
        } else if (rel == kDataTypeSub) {
            if (!device_.dataTypes.empty())
                device_.dataTypes.back().subItems.emplace_back();
        } else if (rel == std::string(kDataTypeSub) + "/Flags/Access") {
            if (!device_.dataTypes.empty() && !device_.dataTypes.back().subItems.empty())
                accessAttributes(device_.dataTypes.back().subItems.back().flags, attrs);
        } else if (rel == kObject) {
            device_.objects.emplace_back();
            device_.objects.back().line = line();
        } else if (rel == kObjectSub) {
            if (!device_.objects.empty())
                device_.objects.back().subItems.emplace_back();
        } else if (rel == std::string(kObject) + "/Flags/Access") {
            if (!device_.objects.empty())
                accessAttributes(device_.objects.back().flags, attrs);
        }
    }

    void mailboxProtocol(std::string_view protocol, const char **attrs)
    {
        static const std::map<std::string_view, uint16_t> kBits = {
            {"AoE", 0x0001}, {"EoE", 0x0002}, {"CoE", 0x0004}, {"FoE", 0x0008}, {"SoE", 0x0010}, {"VoE", 0x0020}};
        const auto bit = kBits.find(protocol);
        if (bit == kBits.end())
            return;
        // Bits add up over the protocols of a device, and names that are not in the table have
        // returned already. The attributes further down are read for CoE alone.
        device_.mailboxProtocols = static_cast<uint16_t>(device_.mailboxProtocols | bit->second);
        if (protocol != "CoE")
            return;
        for (int i = 0; attrs[i]; i += 2) {
            const bool on = truth(attrs[i + 1]);
            if (std::strcmp(attrs[i], "SdoInfo") == 0)
                device_.sdoInfo = on;
            else if (std::strcmp(attrs[i], "PdoAssign") == 0)
                device_.pdoAssign = on;
            else if (std::strcmp(attrs[i], "PdoConfig") == 0)
                device_.pdoConfig = on;
            else if (std::strcmp(attrs[i], "CompleteAccess") == 0)
                device_.completeAccess = on;
        }
    }

    // Serves objects and their sub-items alike. text is trimmed, while DefaultString goes back to
    // the member text_ for the untrimmed form, so this has to run before end() clears it.
    void defaultField(Default &d, std::string_view field, std::string_view text)
    {
        if (field == "DefaultData") {
            d.data = kyt::common::hexBinary(text);
            if (!d.data)
                fail("DefaultData '" + std::string(text) + "' is not hex bytes");
        } else if (field == "DefaultString") {
            d.text = deviceText(text_); // spaces are part of a string
        } else if (field == "DefaultValue") {
            // ULINT defaults may use all 64 bits; they are kept as bits.
            int64_t v = 0;
            // Unsigned comes first: 18446744073709551615 is kept as -1, which has the same 64
            // bits. A value of -5 is refused there and goes to number(), which also reports text
            // that is no number at all.
            if (const auto u = unsignedNumber(text))
                d.number = static_cast<int64_t>(*u);
            else if (number(text, v, "DefaultValue"))
                d.number = v;
        }
    }

    // Runs at the end of each element read inside a device or module, apart from that element
    // itself. Single fields are matched by their full path; PDOs, data types and objects are found
    // by prefix and passed on with the prefix cut off.
    void deviceField(std::string_view rel, std::string_view text)
    {
        if (rel == "Type") {
            device_.typeName = text;
        } else if (rel == "Name") {
            // The English name where there are several languages.
            if (device_.name.empty() || nameLcid_ == "1033")
                device_.name = text;
        } else if (rel == "GroupType") {
            device_.groupType = text;
        } else if (rel == "Fmmu") {
            device_.fmmus.emplace_back(text);
        } else if (rel == "Sm") {
            if (!device_.syncManagers.empty())
                device_.syncManagers.back().type = text;
        } else if (rel == "Profile/ProfileNo") {
            number(text, device_.profileNo, "ProfileNo");
        } else if (rel == "Info/Electrical/EBusCurrent" || rel == "Electrical/EBusCurrent") {
            number(text, device_.eBusCurrentMa, "EBusCurrent");
        } else if (rel == "Slots/Slot/Name" && !device_.slots.empty()) {
            // The first name is kept, whatever its language.
            if (device_.slots.back().name.empty())
                device_.slots.back().name = text;
        } else if (rel == "Slots/Slot/ModuleIdent" && defaultIdent_ && !device_.slots.empty()) {
            // The number is read before the test for an earlier default, so a bad ident is
            // reported in either case. The first default of a slot wins.
            uint32_t ident = 0;
            if (number(text, ident, "ModuleIdent") && !device_.slots.back().defaultModule)
                device_.slots.back().defaultModule = ident;
        } else if (rel == "Slots/SlotIndexIncrement") {
            number(text, device_.slotIndexIncrement, "SlotIndexIncrement");
        } else if (rel == "Slots/SlotPdoIncrement") {
            number(text, device_.slotPdoIncrement, "SlotPdoIncrement");
        } else if (rel.substr(0, 10) == "Dc/OpMode/" && !device_.dcOpModes.empty()) {
            // The mode was added at its start tag. Cutting the 10 characters of the prefix leaves
            // a field such as CycleTimeSync0.
            dcField(rel.substr(10), text, device_.dcOpModes.back());
        } else if (rel == "Eeprom/ByteSize") {
            uint32_t bytes = 0;
            if (number(text, bytes, "Eeprom/ByteSize"))
                device_.eepromBytes = bytes;
        } else if (rel == "Eeprom/ConfigData" || rel == "Eeprom/BootStrap") {
            const auto bytes = kyt::common::hexBinary(text);
            if (!bytes)
                return fail(std::string(rel) + " '" + std::string(text) + "' is not hex bytes");
            (rel == "Eeprom/ConfigData" ? device_.configData : device_.bootStrap) = *bytes;
        } else if (pdoPath(rel) && rel.size() > 6) {
            pdoField(rel.substr(6), text, currentPdo(rel));
        } else if (rel.substr(0, kDataType.size()) == kDataType) {
            // Removes the prefix and its slash, so the path of a DataType's Name passes on Name.
            // At the end of the DataType itself, min() gives an empty field, which matches
            // nothing.
            dataTypeField(rel.substr(std::min(rel.size(), kDataType.size() + 1)), text);
        } else if (rel.substr(0, kObject.size()) == kObject) {
            objectField(rel.substr(std::min(rel.size(), kObject.size() + 1)), text);
        }
    }

    void dcField(std::string_view field, std::string_view text, DcOpMode &m)
    {
        if (field == "Name")
            m.name = text;
        else if (field == "Desc")
            m.description = text;
        else if (field == "AssignActivate")
            number(text, m.assignActivate, "AssignActivate");
        else if (field == "CycleTimeSync0")
            number(text, m.cycleTime0, "CycleTimeSync0");
        else if (field == "ShiftTimeSync0")
            number(text, m.shiftTime0, "ShiftTimeSync0");
        else if (field == "ShiftTimeSync1")
            number(text, m.shiftTime1, "ShiftTimeSync1");
    }

    void pdoField(std::string_view field, std::string_view text, Pdo *p)
    {
        if (!p)
            return;
        // The entry added last, or null before the first one; the entry branches below test it for
        // that reason.
        PdoEntry *e = p->entries.empty() ? nullptr : &p->entries.back();
        if (field == "Index")
            number(text, p->index, "Pdo Index");
        else if (field == "Name" && (p->name.empty() || nameLcid_ == "1033"))
            p->name = text; // the English one where there are several languages
        else if (field == "Exclude") {
            // Exclude may repeat, and each valid one adds an index.
            uint16_t other = 0;
            if (number(text, other, "Pdo Exclude"))
                p->excludes.push_back(other);
        } else if (e && field == "Entry/Index")
            number(text, e->index, "Entry Index");
        else if (e && field == "Entry/SubIndex")
            number(text, e->subIndex, "Entry SubIndex");
        else if (e && field == "Entry/BitLen")
            number(text, e->bitLength, "Entry BitLen");
        else if (e && field == "Entry/Name")
            e->name = text;
        else if (e && field == "Entry/DataType")
            e->dataType = text;
    }

    // Fields go to the data type added last, and those under SubItem to its last sub-item. Both
    // were added at their start tags.
    void dataTypeField(std::string_view field, std::string_view text)
    {
        if (device_.dataTypes.empty())
            return;
        DataType &t = device_.dataTypes.back();
        SubItemType *s = t.subItems.empty() ? nullptr : &t.subItems.back();
        if (field == "Name")
            t.name = text;
        else if (field == "BaseType")
            t.baseType = text;
        else if (field == "BitSize")
            number(text, t.bitSize, "DataType BitSize");
        else if (field == "ArrayInfo/LBound") {
            // Read into a local variable first, so that lowerBound is set only by a valid number.
            uint32_t lower = 0;
            if (number(text, lower, "ArrayInfo LBound"))
                t.lowerBound = lower;
        } else if (field == "ArrayInfo/Elements")
            number(text, t.elements, "ArrayInfo Elements");
        else if (s && field == "SubItem/SubIdx") {
            uint8_t sub = 0;
            if (number(text, sub, "SubItem SubIdx"))
                s->subIndex = sub;
        } else if (s && field == "SubItem/Name")
            s->name = text;
        else if (s && field == "SubItem/Type")
            s->type = text;
        else if (s && field == "SubItem/BitSize")
            number(text, s->bitSize, "SubItem BitSize");
        else if (s && field == "SubItem/BitOffs")
            number(text, s->bitOffset, "SubItem BitOffs");
        else if (s && field == "SubItem/Flags/Access")
            s->flags.access = text;
        else if (s && field == "SubItem/Flags/PdoMapping")
            s->flags.pdoMapping = text;
    }

    void objectField(std::string_view field, std::string_view text)
    {
        if (device_.objects.empty())
            return;
        Object &o = device_.objects.back();
        // A sub-item's own value has the path Info/SubItem/Info/DefaultData, the object's has
        // Info/DefaultData. The branches below separate them by whether another slash follows
        // Info/; 5 and 18 are the lengths of the prefixes they cut.
        SubItemInfo *s = o.subItems.empty() ? nullptr : &o.subItems.back();
        if (field == "Index")
            number(text, o.index, "Object Index");
        else if (field == "Name" && o.name.empty())
            o.name = text;
        else if (field == "Type")
            o.type = text;
        else if (field == "BitSize")
            number(text, o.bitSize, "Object BitSize");
        else if (field.substr(0, 5) == "Info/" && field.find('/', 5) == std::string_view::npos)
            defaultField(o.value, field.substr(5), text);
        else if (s && field == "Info/SubItem/Name")
            s->name = text;
        else if (s && field.substr(0, 18) == "Info/SubItem/Info/")
            defaultField(s->value, field.substr(18), text);
        else if (field == "Flags/Access")
            o.flags.access = text;
        else if (field == "Flags/PdoMapping")
            o.flags.pdoMapping = text;
    }

    XML_Parser parser_;
    std::string file_;
    const ReadOptions &options_;
    std::vector<Device> &out_;

    std::string path_;
    // For each open element, the position in path_ where its name begins.
    std::vector<std::size_t> lengths_;
    std::string text_;
    uint32_t vendorId_ = 0;
    std::string vendorName_;
    std::string groupType_;
    std::map<std::string, std::string> groups_;
    bool inDevice_ = false;
    // Type has identified the record; deviceEnd() drops one for which this is still false.
    bool decided_ = false;
    Device device_;
    std::string nameLcid_;
    // End tags still to come before the normal handlers return.
    int skipDepth_ = 0;
    // Tells endSkip() whether a whole device or module was skipped or just one element inside it.
    bool skippingDevice_ = false;
    std::string badReason_; // of the device or module being read
    bool module_ = false;
    bool defaultIdent_ = false;
    std::vector<Device> modules_;
    std::set<uint32_t> missingModules_; // default modules of taken devices not read yet
};

using ParserPtr = std::unique_ptr<std::remove_pointer_t<XML_Parser>, decltype(&XML_ParserFree)>;

// Feeds `next` chunks to a reader until the end, an error or the stop.
template <typename Feed>
bool run(const std::string &name, const ReadOptions &options, std::vector<Device> &out, std::string &error, Feed feed)
{
    // Declared before the reader, which borrows the raw pointer, so it is freed after the reader
    // is gone.
    ParserPtr parser(XML_ParserCreate(nullptr), &XML_ParserFree);
    if (!parser) {
        error = name + ": out of memory";
        return false;
    }
    Reader reader(parser.get(), name, options, out);
    XML_SetUserData(parser.get(), &reader);
    XML_SetElementHandler(parser.get(), Reader::onStart, Reader::onEnd);
    XML_SetCharacterDataHandler(parser.get(), Reader::onText);
    kyt::desc::acceptVendorEncodings(parser.get());
    const std::size_t from = out.size();
    const bool parsed = feed(parser.get());
    // Done before the result is looked at, because devices taken ahead of an error stay in out and
    // get their modules as well.
    reader.attachModules(from);
    // Tested first, because an intended stop makes the feed return false just as an error does.
    if (reader.finished)
        return true;
    // Goes ahead of the parser's message, which after a stop says no more than that parsing was
    // aborted.
    if (!reader.error.empty()) {
        error = reader.error;
        return false;
    }
    if (!parsed) {
        // No parser error: the feed itself stopped (its caller says why).
        const XML_LChar *why = XML_ErrorString(XML_GetErrorCode(parser.get()));
        error = name + ":" + std::to_string(XML_GetCurrentLineNumber(parser.get())) + ": " +
                (why ? why : "cannot be read");
        return false;
    }
    return true;
}

} // namespace


bool readEsiText(std::string_view xml, const std::string &name, const ReadOptions &options, std::vector<Device> &out,
                 std::string &error)
{
    return run(name, options, out, error, [&](XML_Parser p) {
        // In pieces: expat takes an int length.
        constexpr std::size_t kPiece = 1 << 24;
        // The body runs once even for empty input, so that expat can report the missing root
        // element.
        do {
            const std::size_t n = std::min(kPiece, xml.size());
            const bool last = n == xml.size();
            if (XML_Parse(p, xml.data(), static_cast<int>(n), last ? XML_TRUE : XML_FALSE) != XML_STATUS_OK)
                return false;
            xml.remove_prefix(n);
        } while (!xml.empty());
        return true;
    });
}

bool readEsiFile(const std::string &path, const ReadOptions &options, std::vector<Device> &out, std::string &error)
{
    std::unique_ptr<std::FILE, decltype(&std::fclose)> file(std::fopen(path.c_str(), "rb"), &std::fclose);
    if (!file) {
        error = path + ": cannot open the file";
        return false;
    }
    int readErrno = 0;
    const bool ok = run(path, options, out, error, [&](XML_Parser p) {
        for (;;) {
            // Reading straight into expat's buffer saves a copy. Null means that there was no
            // memory, and run() takes the message from expat's error code.
            void *buffer = XML_GetBuffer(p, static_cast<int>(kChunkBytes));
            if (!buffer)
                return false;
            // Cleared so that an older error is not reported as the cause. If the failed read sets
            // nothing, EIO stands in below.
            errno = 0;
            const std::size_t n = std::fread(buffer, 1, kChunkBytes, file.get());
            // A short read is the end only when the stream says so; a read
            // error must not pass for a file that ends there.
            if (n < kChunkBytes && std::ferror(file.get())) {
                readErrno = errno ? errno : EIO;
                return false;
            }
            // A file of exactly 65,536 bytes takes two rounds: the first is full and not marked as
            // the last, the second reads 0 bytes and ends the document.
            const bool last = n < kChunkBytes;
            if (XML_ParseBuffer(p, static_cast<int>(n), last ? XML_TRUE : XML_FALSE) != XML_STATUS_OK)
                return false;
            if (last)
                return true;
        }
    });
    // Replaces the message from run(), which knows only that the feed stopped.
    if (readErrno != 0)
        error = path + ": cannot read the file: " + std::strerror(readErrno);
    return ok && readErrno == 0;
}

} // namespace kyt::desc::esi
