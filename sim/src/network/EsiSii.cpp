// The SII image of an ESI device, laid out as a configuration tool writes
// it: the configuration area from Eeprom/ConfigData with its CRC-8, the
// identity, the mailbox from the MBoxOut/MBoxIn sync managers (bootstrap
// from Eeprom/BootStrap), then the categories strings, general, FMMU, sync
// managers, TxPDO and RxPDO with every PDO of the file, and the end word.
// The image has Eeprom/ByteSize bytes (2048 when the file says nothing),
// more where the categories need it; unused words read 0xFFFF.
#include "EsiSlave.hpp"
#include "DeviceText.hpp"
#include "SiiImage.hpp"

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
    uint8_t index(const std::string &text)
    {
        if (text.empty())
            return 0;
        const std::string bytes = deviceText(text).substr(0, 255);
        const auto it = std::find(list_.begin(), list_.end(), bytes);
        if (it != list_.end())
            return static_cast<uint8_t>(it - list_.begin() + 1);
        if (list_.size() == 255)
            return 0;
        list_.push_back(bytes);
        return static_cast<uint8_t>(list_.size());
    }
    SiiBytes category() const
    {
        SiiBytes b;
        b.u8(list_.size());
        for (const std::string &s : list_) {
            b.u8(s.size());
            for (const char c : s)
                b.u8(static_cast<uint8_t>(c));
        }
        return b;
    }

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
    uint16_t ports = 0;
    for (std::size_t i = 0; i < physics.size() && i < 4; ++i) {
        const char c = physics[i];
        const uint16_t type = c == 'Y' ? 1 : c == 'K' ? 3 : c == 'H' ? 4 : 0;
        ports = static_cast<uint16_t>(ports | type << (4 * i));
    }
    return ports;
}

int smIndex(const Device &d, const char *type)
{
    for (std::size_t i = 0; i < d.syncManagers.size(); ++i)
        if (d.syncManagers[i].type == type && !d.syncManagers[i].isVirtual)
            return static_cast<int>(i);
    return -1;
}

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

void pdoCategory(std::vector<uint16_t> &w, uint16_t type, const std::vector<Pdo> &pdos,
                 int directionSm, Strings &strings)
{
    if (pdos.empty())
        return;
    SiiBytes b;
    for (const Pdo &p : pdos) {
        b.u16(p.index);
        b.u8(p.entries.size());
        b.u8(p.syncManager ? *p.syncManager : static_cast<uint8_t>(directionSm < 0 ? 0xFF : directionSm));
        b.u8(0); // DC synchronisation
        b.u8(strings.index(p.name));
        b.u16((p.mandatory ? kPdoMandatory : 0) | (p.syncManager ? kPdoDefault : 0) | (p.fixed ? kPdoFixed : 0));
        for (const PdoEntry &e : p.entries) {
            const auto t = basicType(e.dataType);
            b.u16(e.index);
            b.u8(e.subIndex);
            b.u8(strings.index(e.name));
            b.u8(t ? t->code : 0);
            b.u8(e.bitLength);
            b.u16(0);
        }
    }
    appendSiiCategory(w, type, b);
}

} // namespace

std::vector<uint16_t> siiFromDevice(const Device &d, uint32_t serial)
{
    std::vector<uint16_t> w(sii::kFirstCategory, 0);
    const bool coe = (d.mailboxProtocols & kMailboxCoE) != 0;
    // Configuration area: PDI control, PDI configuration, SYNC impulse,
    // extended PDI configuration, station alias, two reserved words.
    for (std::size_t i = 0; i < 14 && i < d.configData.size(); ++i)
        w[i / 2] = static_cast<uint16_t>(w[i / 2] | d.configData[i] << (8 * (i % 2)));
    w[sii::kChecksum] = siiChecksum(w);
    const auto put32 = [&](uint16_t at, uint32_t v) {
        w[at] = static_cast<uint16_t>(v);
        w[at + 1u] = static_cast<uint16_t>(v >> 16);
    };
    put32(sii::kVendorId, d.vendorId);
    put32(sii::kProductCode, d.productCode);
    put32(sii::kRevision, d.revision);
    put32(sii::kSerial, serial);
    for (std::size_t i = 0; i + 1 < d.bootStrap.size() && i < 8; i += 2)
        w[0x14 + i / 2] = static_cast<uint16_t>(d.bootStrap[i] | d.bootStrap[i + 1] << 8);
    for (const auto &[type, at] : {std::pair{"MBoxOut", 0x18}, std::pair{"MBoxIn", 0x1A}}) {
        const int sm = smIndex(d, type);
        if (sm < 0)
            continue;
        const SyncManager &m = d.syncManagers[static_cast<std::size_t>(sm)];
        w[static_cast<std::size_t>(at)] = m.startAddress;
        w[static_cast<std::size_t>(at) + 1] = m.defaultSize.value_or(0);
    }
    w[sii::kMailboxProtocols] = d.mailboxProtocols;
    w[sii::kVersion] = 1;

    Strings strings;
    SiiBytes general;
    general.u8(strings.index(d.groupType));
    general.u8(0); // image
    general.u8(strings.index(d.typeName));
    general.u8(strings.index(d.name));
    general.u8(0);
    general.u8(coe ? 0x01 | (d.sdoInfo ? 0x02 : 0) | (d.pdoAssign ? 0x04 : 0) | (d.pdoConfig ? 0x08 : 0) |
                         (d.completeAccess ? 0x20 : 0)
                   : 0);
    general.u8((d.mailboxProtocols & kMailboxFoE) ? 1 : 0);
    general.u8((d.mailboxProtocols & kMailboxEoE) ? 1 : 0);
    general.u8(0); // SoE channels
    general.u8(0); // DS402 channels
    general.u8(0); // SysmanClass
    general.u8(d.dataLinkLayer ? kFlagDataLinkLayer : 0);
    general.u16(static_cast<uint16_t>(d.eBusCurrentMa));
    general.u8(strings.index(d.groupType));
    general.u8(0);
    general.u16(physicalPorts(d.physics));
    general.u16(0);
    general.zeros(12);

    SiiBytes fmmu;
    for (const std::string &usage : d.fmmus)
        fmmu.u8(fmmuUsage(usage));

    SiiBytes sms;
    for (std::size_t i = 0; i < d.syncManagers.size(); ++i) {
        const SyncManager &m = d.syncManagers[i];
        // A virtual one keeps its place, so that Sm numbers stay right, unused.
        const uint8_t type = m.isVirtual ? 0 : smType(m.type);
        const uint16_t length = m.defaultSize ? *m.defaultSize : type >= 3 ? defaultBytes(d, i) : 0;
        sms.u16(m.startAddress);
        sms.u16(length);
        sms.u8(m.controlByte);
        sms.u8(0);
        sms.u8(m.enable && !m.isVirtual ? 1 : 0);
        sms.u8(type);
    }

    // Strings are collected while the PDO categories are built, so those
    // go to a side list and follow the strings category.
    std::vector<uint16_t> pdoWords;
    pdoCategory(pdoWords, sii::kTxPdo, d.txPdos, smIndex(d, "Inputs"), strings);
    pdoCategory(pdoWords, sii::kRxPdo, d.rxPdos, smIndex(d, "Outputs"), strings);
    if (!d.dcOpModes.empty()) {
        SiiBytes dc;
        for (const DcOpMode &m : d.dcOpModes) {
            dc.u32(m.cycleTime0);
            dc.u32(m.shiftTime0);
            dc.u32(m.shiftTime1);
            dc.u16(static_cast<uint16_t>(m.sync1Factor));
            dc.u16(m.assignActivate);
            dc.u16(static_cast<uint16_t>(m.sync0Factor));
            dc.u8(strings.index(m.name));
            dc.u8(strings.index(m.description));
            dc.zeros(4);
        }
        appendSiiCategory(pdoWords, sii::kDc, dc);
    }

    appendSiiCategory(w, sii::kStrings, strings.category());
    appendSiiCategory(w, sii::kGeneral, general);
    if (!d.fmmus.empty())
        appendSiiCategory(w, sii::kFmmu, fmmu);
    if (!d.syncManagers.empty())
        appendSiiCategory(w, sii::kSyncManagers, sms);
    w.insert(w.end(), pdoWords.begin(), pdoWords.end());
    w.push_back(sii::kEnd);

    uint32_t bytes = std::max<uint32_t>(d.eepromBytes.value_or(kDefaultBytes), 128);
    if (bytes < 2 * w.size())
        bytes = std::bit_ceil(static_cast<uint32_t>(2 * w.size()));
    w[sii::kSize] = static_cast<uint16_t>(bytes * 8 / 1024 - 1);
    w.resize(bytes / 2, 0xFFFF);
    return w;
}

} // namespace kyt::sim::network::esi
