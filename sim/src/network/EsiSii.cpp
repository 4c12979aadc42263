// The SII image of an ESI device, laid out as a configuration tool writes
// it: the configuration area from Eeprom/ConfigData with its CRC-8, the
// identity, the mailbox from the MBoxOut/MBoxIn sync managers (bootstrap
// from Eeprom/BootStrap), then the categories strings, general, FMMU, sync
// managers, TxPDO and RxPDO with every PDO of the file, and the end word.
// The image has Eeprom/ByteSize bytes (2048 when the file says nothing),
// more where the categories need it; unused words read 0xFFFF.
#include "EsiSlave.hpp"
#include "kyt/desc/DeviceText.hpp"
#include "kyt/desc/SiiImage.hpp"

#include <algorithm>
#include <bit>

namespace kyt::sim::network::esi {

namespace {

constexpr uint32_t kDefaultBytes = 2048;
constexpr uint16_t kPdoMandatory = 0x0001;
constexpr uint16_t kPdoDefault = 0x0002;
constexpr uint16_t kPdoFixed = 0x0010;
constexpr uint8_t kFlagDataLinkLayer = 0x04;

// The strings category: each text once, index 0 meaning none.
class Strings {
public:
    // Numbers are handed out in call order, starting at 1, so the order in which siiFromDevice
    // asks for texts fixes the layout of the category. Repeated texts get their first number back.
    uint8_t index(const std::string &text)
    {
        if (text.empty())
            return 0;
        // The conversion and the cut to 255 bytes come before the search, so two texts that agree
        // in their first 255 bytes share one entry.
        const std::string bytes = kyt::desc::deviceText(text).substr(0, 255);
        const auto it = std::find(list_.begin(), list_.end(), bytes);
        if (it != list_.end())
            return static_cast<uint8_t>(it - list_.begin() + 1);
        // The number must fit in a byte and 0 is taken for none, so 255 is the last one. A further
        // new text gets 0, while texts already listed are still found above.
        if (list_.size() == 255)
            return 0;
        list_.push_back(bytes);
        return static_cast<uint8_t>(list_.size());
    }
    const std::vector<std::string> &list() const { return list_; }

private:
    std::vector<std::string> list_;
};

uint8_t smType(const std::string &type)
{
    if (type == "MBoxOut")
        return 1;
    if (type == "MBoxIn")
        return 2;
    if (type == "Outputs")
        return 3;
    return type == "Inputs" ? 4 : 0;
}

uint8_t fmmuUsage(const std::string &usage)
{
    if (usage == "Outputs")
        return 1;
    if (usage == "Inputs")
        return 2;
    return usage == "MBoxState" ? 3 : 0;
}

// Port types, one nibble each: MII, EBUS, MII with fast hot connect.
uint16_t physicalPorts(const std::string &physics)
{
    // The first letter fills the lowest nibble: "YKH" gives 0x0431. An unknown letter leaves its
    // nibble 0 but keeps its place, so later ports do not move down.
    uint16_t ports = 0;
    for (std::size_t i = 0; i < physics.size() && i < 4; ++i) {
        const char c = physics[i];
        const uint16_t type = c == 'Y' ? 1 : c == 'K' ? 3 : c == 'H' ? 4 : 0;
        ports = static_cast<uint16_t>(ports | type << (4 * i));
    }
    return ports;
}

// The result counts virtual sync managers although it never picks one, so it matches the Sm
// numbers used in the PDOs. It is -1 when no real one has the type.
int smIndex(const Device &d, const char *type)
{
    for (std::size_t i = 0; i < d.syncManagers.size(); ++i)
        if (d.syncManagers[i].type == type && !d.syncManagers[i].isVirtual)
            return static_cast<int>(i);
    return -1;
}

// Adds up the entries of the PDOs that name this sync manager, in both directions, and rounds up
// to bytes: 12 bits give 2. A PDO without a sync manager counts nowhere.
uint16_t defaultBytes(const Device &d, std::size_t sm)
{
    std::size_t bits = 0;
    for (const auto *list : {&d.rxPdos, &d.txPdos})
        for (const Pdo &p : *list)
            if (p.syncManager == sm)
                for (const PdoEntry &e : p.entries)
                    bits += e.bitLength;
    return static_cast<uint16_t>((bits + 7) / 8);
}

std::vector<sii::Pdo> siiPdos(const std::vector<Pdo> &pdos, int directionSm, Strings &strings)
{
    std::vector<sii::Pdo> out;
    for (const Pdo &p : pdos) {
        sii::Pdo s;
        s.u16Index = p.index;
        // A PDO without its own sync manager gets the first one of its direction, or 0xFF if there
        // is none. The default flag below looks at the file's value alone, so this fallback does
        // not mark the PDO as assigned.
        s.u8SyncManager = p.syncManager ? *p.syncManager : static_cast<uint8_t>(directionSm < 0 ? 0xFF : directionSm);
        s.u8NameIdx = strings.index(p.name);
        s.u16Flags = static_cast<uint16_t>((p.mandatory ? kPdoMandatory : 0) | (p.syncManager ? kPdoDefault : 0) |
                                           (p.fixed ? kPdoFixed : 0));
        for (const PdoEntry &e : p.entries) {
            const auto t = basicType(e.dataType);
            sii::PdoEntry entry;
            entry.u16Index = e.index;
            entry.u8SubIndex = e.subIndex;
            entry.u8NameIdx = strings.index(e.name);
            // The lookup covers the built-in type names only; a type the device declares itself
            // gets code 0.
            entry.u8DataType = t ? static_cast<uint8_t>(t->code) : 0;
            entry.u8BitLength = static_cast<uint8_t>(e.bitLength);
            s.entries.push_back(entry);
        }
        out.push_back(std::move(s));
    }
    return out;
}

} // namespace

// Fills an Info from the device and encodes it at the end. PDOs of modules appear only if the
// caller has merged them with withModules before, as slaveFromDevice does.
std::vector<uint16_t> siiFromDevice(const Device &d, uint32_t serial)
{
    const bool coe = (d.mailboxProtocols & kMailboxCoE) != 0;
    sii::Info info;
    // Configuration area: PDI control, PDI configuration, SYNC impulse,
    // extended PDI configuration, station alias, two reserved words.
    uint16_t config[7] = {};
    // The low byte comes first: bytes 05 0C make the word 0x0C05. Words beyond a short ConfigData
    // stay 0.
    for (std::size_t i = 0; i < 14 && i < d.configData.size(); ++i)
        config[i / 2] = static_cast<uint16_t>(config[i / 2] | d.configData[i] << (8 * (i % 2)));
    info.u16PdiControl = config[0];
    info.u16PdiConfig = config[1];
    info.u16SyncImpulseLen = config[2];
    info.u16PdiConfig2 = config[3];
    info.u16StationAlias = config[4];
    info.au16Reserved = {config[5], config[6]};
    info.identity = {d.vendorId, d.productCode, d.revision, serial};
    uint16_t boot[4] = {};
    // Takes whole byte pairs only, so an odd last byte is dropped, and at most four words.
    for (std::size_t i = 0; i + 1 < d.bootStrap.size() && i < 8; i += 2)
        boot[i / 2] = static_cast<uint16_t>(d.bootStrap[i] | d.bootStrap[i + 1] << 8);
    info.mailbox.u16BootRecvOffset = boot[0];
    info.mailbox.u16BootRecvSize = boot[1];
    info.mailbox.u16BootSendOffset = boot[2];
    info.mailbox.u16BootSendSize = boot[3];
    // The receive mailbox is seen from the slave, which is why the master's MBoxOut fills it and
    // MBoxIn fills the send side.
    if (const int sm = smIndex(d, "MBoxOut"); sm >= 0) {
        const SyncManager &m = d.syncManagers[static_cast<std::size_t>(sm)];
        info.mailbox.u16StdRecvOffset = m.startAddress;
        info.mailbox.u16StdRecvSize = m.defaultSize.value_or(0);
    }
    if (const int sm = smIndex(d, "MBoxIn"); sm >= 0) {
        const SyncManager &m = d.syncManagers[static_cast<std::size_t>(sm)];
        info.mailbox.u16StdSendOffset = m.startAddress;
        info.mailbox.u16StdSendSize = m.defaultSize.value_or(0);
    }
    info.mailbox.u16Protocols = d.mailboxProtocols;
    info.u16Version = 1;

    Strings strings;
    sii::General g;
    g.u8GroupIdx = strings.index(d.groupType);
    g.u8OrderIdx = strings.index(d.typeName);
    g.u8NameIdx = strings.index(d.name);
    // A CoE device with SDO information and complete access, but neither PDO assignment nor
    // configuration, gets 0x23. Without CoE the whole byte is 0, whatever the other settings say.
    g.u8CoeDetails = coe ? static_cast<uint8_t>(0x01 | (d.sdoInfo ? 0x02 : 0) | (d.pdoAssign ? 0x04 : 0) |
                                                (d.pdoConfig ? 0x08 : 0) | (d.completeAccess ? 0x20 : 0))
                         : 0;
    g.u8FoeDetails = (d.mailboxProtocols & kMailboxFoE) ? 1 : 0;
    g.u8EoeDetails = (d.mailboxProtocols & kMailboxEoE) ? 1 : 0;
    g.u8Flags = d.dataLinkLayer ? kFlagDataLinkLayer : 0;
    g.n16CurrentOnEbusMa = static_cast<int16_t>(d.eBusCurrentMa);
    g.u16PhysicalPorts = physicalPorts(d.physics);
    info.general = g;

    for (const std::string &usage : d.fmmus)
        info.fmmuUsage.push_back(fmmuUsage(usage));

    for (std::size_t i = 0; i < d.syncManagers.size(); ++i) {
        const SyncManager &m = d.syncManagers[i];
        // A virtual one keeps its place, so that Sm numbers stay right, unused.
        const uint8_t type = m.isVirtual ? 0 : smType(m.type);
        // The file's default size wins. Only process data, types 3 and 4, falls back to the size
        // of its PDOs; the rest get 0.
        const uint16_t length = m.defaultSize ? *m.defaultSize : type >= 3 ? defaultBytes(d, i) : 0;
        info.syncManagers.push_back({m.startAddress, length, m.controlByte, 0,
                                     static_cast<uint8_t>(m.enable && !m.isVirtual ? 1 : 0), type});
    }

    info.txPdos = siiPdos(d.txPdos, smIndex(d, "Inputs"), strings);
    info.rxPdos = siiPdos(d.rxPdos, smIndex(d, "Outputs"), strings);
    for (const DcOpMode &m : d.dcOpModes) {
        sii::DcOpMode dc;
        dc.u32CycleTime0Ns = m.cycleTime0;
        dc.u32ShiftTime0Ns = m.shiftTime0;
        dc.u32ShiftTime1Ns = m.shiftTime1;
        dc.n16Sync1CycleFactor = static_cast<int16_t>(m.sync1Factor);
        dc.u16AssignActivate = m.assignActivate;
        dc.n16Sync0CycleFactor = static_cast<int16_t>(m.sync0Factor);
        dc.u8NameIdx = strings.index(m.name);
        dc.u8DescIdx = strings.index(m.description);
        info.dcOpModes.push_back(dc);
    }
    // Taken after the last index() call, because the general category, the PDOs and the DC modes
    // all hold numbers into this list.
    info.strings = strings.list();

    std::vector<uint16_t> w = sii::EncodeWords(info);
    // The minimum of 128 bytes is 1 kbit, which keeps the size word below from going under 0.
    uint32_t bytes = std::max<uint32_t>(d.eepromBytes.value_or(kDefaultBytes), 128);
    // The size grows to a power of two: 3000 bytes of content turn 2048 into 4096.
    if (bytes < 2 * w.size())
        bytes = std::bit_ceil(static_cast<uint32_t>(2 * w.size()));
    // Known only now that the content is encoded; 2048 bytes give 15. The word lies outside the
    // configuration area, so the CRC-8 still holds.
    w[0x3E] = static_cast<uint16_t>(bytes * 8 / 1024 - 1); // EEPROM size in kbit - 1
    w.resize(bytes / 2, 0xFFFF);
    return w;
}

} // namespace kyt::sim::network::esi
