/*
 * Builds a slave's SII EEPROM contents from its description. siiImage fills an sii::Info with
 * identity, mailbox, strings, sync managers and PDOs, has it encoded and pads the result to a
 * fixed size. PDO names are tied to the string list by position only, so the strings must be added
 * in the order in which siiPdos numbers them.
 */
#include "SiiImage.hpp"

#include "Bits.hpp"
#include "kyt/desc/DeviceText.hpp"
#include "kyt/desc/SiiImage.hpp"

namespace kyt::sim::network {

namespace {

constexpr std::size_t kImageWords = 1024;
constexpr uint16_t kMailboxOut = 0x1000;
constexpr uint16_t kMailboxIn = 0x1080;
constexpr uint16_t kMailboxSize = 128;
constexpr uint16_t kBootMailboxSize = 512;
constexpr uint16_t kOutputs = 0x1100;
constexpr uint16_t kInputs = 0x1400;
constexpr uint16_t kPdoAssigned = 0x0002;
constexpr uint16_t kPdoFixed = 0x0010;

// Adds up the bits of the assigned PDOs and rounds once at the end: PDOs of 12 and 3 bits need 2
// bytes. An assigned index that matches no description adds nothing.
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

// Every PDO the slave offers, named by the strings from nameIndex on.
std::vector<sii::Pdo> siiPdos(uint8_t syncManager, const std::vector<PdoDescription> &pdos,
                              const std::vector<uint16_t> &assigned, uint8_t &nameIndex)
{
    std::vector<sii::Pdo> out;
    for (const PdoDescription &p : pdos) {
        bool isAssigned = false;
        for (const uint16_t a : assigned)
            isAssigned = isAssigned || a == p.index;
        sii::Pdo s;
        s.u16Index = p.index;
        s.u8SyncManager = syncManager;
        // The counter belongs to the caller and runs on from one list to the next: two TxPDOs take
        // names 3 and 4, and the first RxPDO gets 5.
        s.u8NameIdx = nameIndex++;
        // The flags combine, so a PDO that is both assigned and fixed gets 0x0012.
        s.u16Flags = static_cast<uint16_t>((isAssigned ? kPdoAssigned : 0) | (p.fixed ? kPdoFixed : 0));
        for (const PdoEntryDescription &e : p.entries) {
            sii::PdoEntry entry;
            entry.u16Index = e.index;
            entry.u8SubIndex = e.subindex;
            entry.u8DataType = static_cast<uint8_t>(e.dataType);
            entry.u8BitLength = static_cast<uint8_t>(e.bitLength);
            s.entries.push_back(entry);
        }
        out.push_back(std::move(s));
    }
    return out;
}

} // namespace

std::vector<uint16_t> siiImage(const SlaveDescription &s)
{
    const bool mailbox = s.mailboxProtocols != 0;
    const bool coe = (s.mailboxProtocols & kMailboxCoE) != 0;
    const bool drive = s.kind == SlaveKind::drive402;
    sii::Info info;
    info.u16PdiControl = drive ? 0x0005 : 0x0004;
    info.u16SyncImpulseLen = 100;
    info.identity = {s.vendorId, s.productCode, s.revision, s.serial};
    // The bootstrap mailboxes are larger and lie back to back, at 0x1000 and 0x1200; the standard
    // ones start at 0x1000 and 0x1080.
    if (mailbox)
        info.mailbox = {kMailboxOut, kBootMailboxSize, kMailboxOut + kBootMailboxSize, kBootMailboxSize,
                        kMailboxOut, kMailboxSize,     kMailboxIn,                     kMailboxSize,
                        0};
    info.mailbox.u16Protocols = s.mailboxProtocols;
    info.u16SizeWord = 15;
    info.u16Version = 1;

    // String indices count from 1: the device name is 1, the group 2, and PDO names follow from 3,
    // TxPDOs before RxPDOs.
    info.strings = {kyt::desc::deviceText(s.name), drive ? "Drives" : "DigitalIO"};
    for (const auto *list : {&s.txPdos, &s.rxPdos})
        for (const PdoDescription &p : *list)
            info.strings.push_back(kyt::desc::deviceText(p.name));

    sii::General g;
    g.u8GroupIdx = 2;
    g.u8OrderIdx = 1;
    g.u8NameIdx = 1;
    // A fixed assignment drops the two bits 0x0C, PDO assign and PDO configuration, and keeps the
    // others.
    g.u8CoeDetails = coe ? (s.assignmentFixed ? 0x23 : 0x2F) : 0; // SDO, SDO info, PDO assign/config, complete access
    g.u8FoeDetails = (s.mailboxProtocols & kMailboxFoE) ? 1 : 0;
    g.u8EoeDetails = (s.mailboxProtocols & kMailboxEoE) ? 1 : 0;
    g.u8Ds402Channels = drive ? 1 : 0;
    g.u16PhysicalPorts = 0x0011; // ports 0 and 1: MII
    info.general = g;

    info.fmmuUsage = {1, 2, uint8_t(mailbox ? 3 : 0xFF), 0xFF};

    // A disabled sync manager is still listed, with enable and type 0, so that the outputs stay at
    // number 2 and the inputs at 3, the numbers passed to siiPdos below.
    const auto sm = [&](uint16_t start, uint16_t length, uint8_t control, bool enable, uint8_t type) {
        info.syncManagers.push_back(
            {start, length, control, 0, uint8_t(enable ? 1 : 0), uint8_t(enable ? type : 0)});
    };
    sm(kMailboxOut, mailbox ? kMailboxSize : 0, 0x26, mailbox, 1);
    sm(kMailboxIn, mailbox ? kMailboxSize : 0, 0x22, mailbox, 2);
    const uint16_t out = powerOnBytes(s.rxPdos, s.rxAssignment);
    const uint16_t in = powerOnBytes(s.txPdos, s.txAssignment);
    sm(kOutputs, out, 0x64, out > 0, 3);
    sm(kInputs, in, 0x20, in > 0, 4);

    // Must start behind the name and group strings and go through the TxPDOs first, or PDOs would
    // show each other's names.
    uint8_t nameIndex = 3;
    info.txPdos = siiPdos(3, s.txPdos, s.txAssignment, nameIndex);
    info.rxPdos = siiPdos(2, s.rxPdos, s.rxAssignment, nameIndex);
    std::vector<uint16_t> w = sii::EncodeWords(info);
    // Words after the encoded content read 0xFFFF, like erased EEPROM.
    w.resize(kImageWords, 0xFFFF);
    return w;
}

} // namespace kyt::sim::network
