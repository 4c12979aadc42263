/*
 * Turns an Info into the 16-bit words of an SII image. The fixed area is filled by word address
 * first, then the categories are appended in a set order, strings first and DC last, and the end
 * word closes the image. Each category's data gathers in a Bytes buffer, which AppendCategory
 * pads, counts and packs into words. The header checksum reads words already stored in the image,
 * so the words it covers must be set before it is computed.
 */
#include "kyt/desc/SiiImage.hpp"

#include <algorithm>

namespace sii {

namespace {

// Category data as it is written: bytes, 16-bit values low byte first.
class Bytes {
public:
    // Keeps the low byte only, which lets U16 and U32 pass shifted values unmasked: U16(0x1A00)
    // stores 0x00, then 0x1A.
    void U8(uint64_t v) { m_b.push_back(static_cast<uint8_t>(v)); }
    void U16(uint64_t v)
    {
        U8(v);
        U8(v >> 8);
    }
    void U32(uint64_t v)
    {
        U16(v);
        U16(v >> 16);
    }
    void Zeros(std::size_t n) { m_b.insert(m_b.end(), n, 0); }
    void Append(const std::string &s) { m_b.insert(m_b.end(), s.begin(), s.end()); }
    const std::vector<uint8_t> &Data() const { return m_b; }

private:
    std::vector<uint8_t> m_b;
};

// Type word, length in words, data padded to a word.
void AppendCategory(std::vector<uint16_t> &w, uint16_t type, const Bytes &data)
{
    // A copy, since the pad byte belongs to the image and not to the caller's data.
    std::vector<uint8_t> b = data.Data();
    if (b.size() % 2)
        b.push_back(0);
    w.push_back(type);
    // Counted after padding, so that a reader can step to the next category: three bytes become
    // four, length 2.
    w.push_back(static_cast<uint16_t>(b.size() / 2));
    for (std::size_t i = 0; i < b.size(); i += 2)
        w.push_back(static_cast<uint16_t>(b[i] | b[i + 1] << 8));
}

void PdoCategory(std::vector<uint16_t> &w, uint16_t type, const std::vector<Pdo> &pdos)
{
    // No PDOs means no category at all, rather than one of length zero.
    if (pdos.empty())
        return;
    Bytes b;
    for (const Pdo &p : pdos) {
        b.U16(p.u16Index);
        // The count comes from the entries present; u8DeclaredEntries of a decoded PDO plays no
        // part.
        b.U8(p.entries.size());
        b.U8(p.u8SyncManager);
        b.U8(p.u8DcSync);
        b.U8(p.u8NameIdx);
        b.U16(p.u16Flags);
        for (const PdoEntry &e : p.entries) {
            b.U16(e.u16Index);
            b.U8(e.u8SubIndex);
            b.U8(e.u8NameIdx);
            b.U8(e.u8DataType);
            b.U8(e.u8BitLength);
            b.U16(e.u16Flags);
        }
    }
    AppendCategory(w, type, b);
}

} // namespace

std::vector<uint16_t> EncodeWords(const Info &info)
{
    std::vector<uint16_t> w(kFirstCategoryWord, 0);
    w[0] = info.u16PdiControl;
    w[1] = info.u16PdiConfig;
    w[2] = info.u16SyncImpulseLen;
    w[3] = info.u16PdiConfig2;
    w[4] = info.u16StationAlias;
    w[5] = info.au16Reserved[0];
    w[6] = info.au16Reserved[1];
    // The checksum runs over bytes, low byte of each word first, so the result does not depend on
    // the byte order of the host.
    uint8_t header[2 * kChecksumWord];
    for (std::size_t i = 0; i < kChecksumWord; ++i) {
        header[2 * i] = static_cast<uint8_t>(w[i]);
        header[2 * i + 1] = static_cast<uint8_t>(w[i] >> 8);
    }
    w[kChecksumWord] = Crc8(header);
    const auto put32 = [&w](std::size_t at, uint32_t v) {
        w[at] = static_cast<uint16_t>(v);
        w[at + 1] = static_cast<uint16_t>(v >> 16);
    };
    put32(0x08, info.identity.u32VendorId);
    put32(0x0A, info.identity.u32ProductCode);
    put32(0x0C, info.identity.u32Revision);
    put32(0x0E, info.identity.u32Serial);
    const Mailbox &m = info.mailbox;
    const uint16_t mailbox[] = {m.u16BootRecvOffset, m.u16BootRecvSize, m.u16BootSendOffset, m.u16BootSendSize,
                                m.u16StdRecvOffset,  m.u16StdRecvSize,  m.u16StdSendOffset,  m.u16StdSendSize,
                                m.u16Protocols};
    // Nine words, 0x14 to 0x1C: the bootstrap mailbox, the standard one from 0x18, then the
    // protocols.
    std::copy(std::begin(mailbox), std::end(mailbox), w.begin() + 0x14);
    w[0x3E] = info.u16SizeWord;
    w[0x3F] = info.u16Version;

    Bytes strings;
    // Written even for an empty list: the single count byte 0 is padded to one word.
    strings.U8(info.strings.size());
    for (const std::string &s : info.strings) {
        // The length is one byte, so a string of 300 bytes keeps its first 255. It still takes its
        // place in the list, and the indexes of later strings hold.
        const std::string cut = s.substr(0, 255);
        strings.U8(cut.size());
        strings.Append(cut);
    }
    AppendCategory(w, kCatStrings, strings);

    if (info.general) {
        const General &g = *info.general;
        // Comes to 32 bytes: twelve single bytes, the current at offset 12, the group again at 14,
        // the ports at 16 and zeros from 18.
        Bytes b;
        for (const uint8_t v : {g.u8GroupIdx, g.u8ImageIdx, g.u8OrderIdx, g.u8NameIdx, uint8_t{0}, g.u8CoeDetails,
                                g.u8FoeDetails, g.u8EoeDetails, g.u8SoeChannels, g.u8Ds402Channels, g.u8SysmanClass,
                                g.u8Flags})
            b.U8(v);
        b.U16(static_cast<uint16_t>(g.n16CurrentOnEbusMa));
        b.U8(g.u8GroupIdx);
        b.U8(0);
        b.U16(g.u16PhysicalPorts);
        b.Zeros(14);
        AppendCategory(w, kCatGeneral, b);
    }
    if (!info.fmmuUsage.empty()) {
        Bytes b;
        for (const uint8_t usage : info.fmmuUsage)
            b.U8(usage);
        AppendCategory(w, kCatFmmu, b);
    }
    if (!info.syncManagers.empty()) {
        Bytes b;
        for (const SyncManager &sm : info.syncManagers) {
            b.U16(sm.u16StartAddress);
            b.U16(sm.u16Length);
            for (const uint8_t v : {sm.u8Control, sm.u8Status, sm.u8Enable, sm.u8Type})
                b.U8(v);
        }
        AppendCategory(w, kCatSyncManager, b);
    }
    PdoCategory(w, kCatTxPdo, info.txPdos);
    PdoCategory(w, kCatRxPdo, info.rxPdos);
    if (!info.dcOpModes.empty()) {
        Bytes b;
        // Each mode takes 24 bytes, the four zeros at its end included.
        for (const DcOpMode &dc : info.dcOpModes) {
            b.U32(dc.u32CycleTime0Ns);
            b.U32(dc.u32ShiftTime0Ns);
            b.U32(dc.u32ShiftTime1Ns);
            b.U16(static_cast<uint16_t>(dc.n16Sync1CycleFactor));
            b.U16(dc.u16AssignActivate);
            b.U16(static_cast<uint16_t>(dc.n16Sync0CycleFactor));
            b.U8(dc.u8NameIdx);
            b.U8(dc.u8DescIdx);
            b.Zeros(4);
        }
        AppendCategory(w, kCatDc, b);
    }
    // The end is a type word alone, with no length after it.
    w.push_back(kCatEnd);
    return w;
}

} // namespace sii
