#include "SiiImage.hpp"

#include "Bits.hpp"

namespace kyt::sim::network {

namespace {

constexpr uint16_t kMailboxOut = 0x1000;
constexpr uint16_t kMailboxIn = 0x1080;
constexpr uint16_t kMailboxSize = 128;
constexpr uint16_t kBootMailboxSize = 512;
constexpr uint16_t kOutputs = 0x1100;
constexpr uint16_t kInputs = 0x1400;
constexpr uint16_t kPdoAssigned = 0x0002;
constexpr uint16_t kPdoFixed = 0x0010;

uint16_t powerOnBytes(const std::vector<PdoDescription> &pdos, const std::vector<uint16_t> &assigned)
{
    std::size_t bits = 0;
    for (const uint16_t index : assigned)
        for (const PdoDescription &p : pdos)
            if (p.index == index)
                for (const PdoEntryDescription &e : p.entries)
                    bits += e.bitLength;
    return static_cast<uint16_t>(bytesForBits(bits));
}

void pdoCategory(std::vector<uint16_t> &w, uint16_t type, uint8_t syncManager, const std::vector<PdoDescription> &pdos,
                 const std::vector<uint16_t> &assigned, uint8_t &nameIndex)
{
    if (pdos.empty())
        return;
    SiiBytes b;
    for (const PdoDescription &p : pdos) {
        bool isAssigned = false;
        for (const uint16_t a : assigned)
            isAssigned = isAssigned || a == p.index;
        b.u16(p.index);
        b.u8(p.entries.size());
        b.u8(syncManager);
        b.u8(0); // DC sync
        b.u8(nameIndex++);
        b.u16((isAssigned ? kPdoAssigned : 0) | (p.fixed ? kPdoFixed : 0));
        for (const PdoEntryDescription &e : p.entries) {
            b.u16(e.index);
            b.u8(e.subindex);
            b.u8(0); // no name
            b.u8(e.dataType);
            b.u8(e.bitLength);
            b.u16(0);
        }
    }
    appendSiiCategory(w, type, b);
}

} // namespace

void appendSiiCategory(std::vector<uint16_t> &w, uint16_t type, const SiiBytes &data)
{
    std::vector<uint8_t> b = data.bytes();
    if (b.size() % 2)
        b.push_back(0);
    w.push_back(type);
    w.push_back(static_cast<uint16_t>(b.size() / 2));
    for (std::size_t i = 0; i < b.size(); i += 2)
        w.push_back(static_cast<uint16_t>(b[i] | b[i + 1] << 8));
}

uint8_t siiChecksum(std::span<const uint16_t> words)
{
    uint8_t crc = 0xFF;
    for (std::size_t i = 0; i < 7 && i < words.size(); ++i) {
        for (const auto byte : {static_cast<uint8_t>(words[i]), static_cast<uint8_t>(words[i] >> 8)}) {
            crc ^= byte;
            for (int bit = 0; bit < 8; ++bit)
                crc = static_cast<uint8_t>((crc & 0x80) ? (crc << 1) ^ 0x07 : crc << 1);
        }
    }
    return crc;
}

std::vector<uint16_t> siiImage(const SlaveDescription &s)
{
    const bool mailbox = s.mailboxProtocols != 0;
    const bool coe = (s.mailboxProtocols & kMailboxCoE) != 0;
    std::vector<uint16_t> w(sii::kFirstCategory, 0);
    w[0] = s.kind == SlaveKind::drive402 ? 0x0005 : 0x0004;
    w[2] = 100;
    w[sii::kChecksum] = siiChecksum(w);
    const auto put32 = [&](uint16_t at, uint32_t v) {
        w[at] = static_cast<uint16_t>(v);
        w[at + 1u] = static_cast<uint16_t>(v >> 16);
    };
    put32(sii::kVendorId, s.vendorId);
    put32(sii::kProductCode, s.productCode);
    put32(sii::kRevision, s.revision);
    put32(sii::kSerial, s.serial);
    if (mailbox) {
        const uint16_t boot[] = {kMailboxOut, kBootMailboxSize, kMailboxOut + kBootMailboxSize, kBootMailboxSize};
        const uint16_t standard[] = {kMailboxOut, kMailboxSize, kMailboxIn, kMailboxSize};
        for (int i = 0; i < 4; ++i) {
            w[0x14u + static_cast<unsigned>(i)] = boot[i];
            w[0x18u + static_cast<unsigned>(i)] = standard[i];
        }
    }
    w[sii::kMailboxProtocols] = s.mailboxProtocols;
    w[sii::kSize] = 15;
    w[sii::kVersion] = 1;

    SiiBytes strings;
    const std::string group = s.kind == SlaveKind::drive402 ? "Drives" : "DigitalIO";
    strings.u8(2 + s.rxPdos.size() + s.txPdos.size());
    strings.text(s.name);
    strings.text(group);
    for (const PdoDescription &p : s.txPdos)
        strings.text(p.name);
    for (const PdoDescription &p : s.rxPdos)
        strings.text(p.name);
    appendSiiCategory(w, sii::kStrings, strings);

    SiiBytes general;
    general.u8(2); // group
    general.u8(0); // image
    general.u8(1); // order
    general.u8(1); // name
    general.u8(0);
    general.u8(coe ? (s.assignmentFixed ? 0x23 : 0x2F) : 0); // SDO, SDO info, PDO assign/config, complete access
    general.u8((s.mailboxProtocols & kMailboxFoE) ? 1 : 0);
    general.u8((s.mailboxProtocols & kMailboxEoE) ? 1 : 0);
    general.u8(0); // SoE channels
    general.u8(s.kind == SlaveKind::drive402 ? 1 : 0);
    general.u8(0);
    general.u8(0);
    general.u16(0); // current on E-bus
    general.u8(2);
    general.u8(0);
    general.u16(0x0011); // ports 0 and 1: MII
    general.u16(0);
    general.zeros(12);
    appendSiiCategory(w, sii::kGeneral, general);

    SiiBytes fmmu;
    for (const uint8_t usage : {uint8_t{1}, uint8_t{2}, uint8_t(mailbox ? 3 : 0xFF), uint8_t{0xFF}})
        fmmu.u8(usage);
    appendSiiCategory(w, sii::kFmmu, fmmu);

    SiiBytes sms;
    const auto sm = [&](uint16_t start, uint16_t length, uint8_t control, bool enable, uint8_t type) {
        sms.u16(start);
        sms.u16(length);
        sms.u8(control);
        sms.u8(0);
        sms.u8(enable ? 1 : 0);
        sms.u8(enable ? type : 0);
    };
    sm(kMailboxOut, mailbox ? kMailboxSize : 0, 0x26, mailbox, 1);
    sm(kMailboxIn, mailbox ? kMailboxSize : 0, 0x22, mailbox, 2);
    const uint16_t out = powerOnBytes(s.rxPdos, s.rxAssignment);
    const uint16_t in = powerOnBytes(s.txPdos, s.txAssignment);
    sm(kOutputs, out, 0x64, out > 0, 3);
    sm(kInputs, in, 0x20, in > 0, 4);
    appendSiiCategory(w, sii::kSyncManagers, sms);

    uint8_t nameIndex = 3;
    pdoCategory(w, sii::kTxPdo, 3, s.txPdos, s.txAssignment, nameIndex);
    pdoCategory(w, sii::kRxPdo, 2, s.rxPdos, s.rxAssignment, nameIndex);
    w.push_back(sii::kEnd);
    w.resize(sii::kWords, 0xFFFF);
    return w;
}

} // namespace kyt::sim::network
