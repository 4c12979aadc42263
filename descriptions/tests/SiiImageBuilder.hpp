// Builds SII images byte by byte for tests of the decoder and of what
// reads it, independent of the encoder.
#pragma once

#include "kyt/desc/SiiImage.hpp"

#include <array>
#include <cstdint>
#include <string>
#include <vector>

namespace sii::test {

// Builds an image word by word: the fixed area, then categories.
class ImageBuilder {
public:
    // The whole fixed area exists from the start, so a category added first lands right behind it.
    ImageBuilder() : m_bytes(2 * sii::kFirstCategoryWord, 0) {}

    // Sets a word in place, low byte first. An address past the end makes the image grow with
    // zeros, and categories added later follow after that.
    ImageBuilder &Word(std::size_t w, uint16_t v)
    {
        if (m_bytes.size() < 2 * w + 2)
            m_bytes.resize(2 * w + 2, 0);
        m_bytes[2 * w] = static_cast<uint8_t>(v);
        m_bytes[2 * w + 1] = static_cast<uint8_t>(v >> 8);
        return *this;
    }
    ImageBuilder &Dword(std::size_t w, uint32_t v) { return Word(w, static_cast<uint16_t>(v)).Word(w + 1, static_cast<uint16_t>(v >> 16)); }
    // A category whose length word says lengthWords (default: the data, padded).
    ImageBuilder &Category(uint16_t type, std::vector<uint8_t> data, int lengthWords = -1)
    {
        // The padding follows the data alone; a false lengthWords changes the length word and not
        // the bytes stored.
        if (data.size() % 2)
            data.push_back(0);
        Append16(type);
        Append16(static_cast<uint16_t>(lengthWords < 0 ? data.size() / 2 : static_cast<std::size_t>(lengthWords)));
        m_bytes.insert(m_bytes.end(), data.begin(), data.end());
        return *this;
    }
    // Only the type word, as the end has no length.
    ImageBuilder &End() { Append16(0xFFFF); return *this; }
    // Run this after the header words are set, since a later change to one of them leaves the
    // checksum stale. The sii:: is needed because the member hides the free function of the same
    // name.
    ImageBuilder &FixChecksum() { sii::FixChecksum(m_bytes); return *this; }
    // Returns a copy, so the bytes outlive a builder that was only a temporary in a chain of
    // calls.
    std::vector<uint8_t> Bytes() const { return m_bytes; }

private:
    void Append16(uint16_t v)
    {
        m_bytes.push_back(static_cast<uint8_t>(v));
        m_bytes.push_back(static_cast<uint8_t>(v >> 8));
    }
    std::vector<uint8_t> m_bytes;
};

// A count byte, then a length byte and the text for each string: the list with just "A" gives 1,
// 1, 0x41. Category adds the padding.
inline std::vector<uint8_t> Strings(const std::vector<std::string> &list)
{
    std::vector<uint8_t> d{static_cast<uint8_t>(list.size())};
    for (const auto &s : list) {
        d.push_back(static_cast<uint8_t>(s.size()));
        d.insert(d.end(), s.begin(), s.end());
    }
    return d;
}

inline void Put16(std::vector<uint8_t> &d, uint16_t v)
{
    d.push_back(static_cast<uint8_t>(v));
    d.push_back(static_cast<uint8_t>(v >> 8));
}

// Values are given in this order: {0x6041, 0, 5, 6, 16} is subindex 0, name string 5, type 6, 16
// bits.
struct EntrySpec {
    uint16_t index;
    uint8_t sub, name, type, bits;
};

// Eight bytes for the PDO and eight for each entry. A declared of 0 or more replaces the true
// entry count, for images that promise more than they hold.
inline std::vector<uint8_t> PdoData(uint16_t index, uint8_t sm, uint8_t name, uint16_t flags, const std::vector<EntrySpec> &entries,
                             int declared = -1)
{
    std::vector<uint8_t> d;
    Put16(d, index);
    d.push_back(static_cast<uint8_t>(declared < 0 ? entries.size() : static_cast<std::size_t>(declared)));
    d.push_back(sm);
    d.push_back(0);
    d.push_back(name);
    Put16(d, flags);
    for (const EntrySpec &e : entries) {
        Put16(d, e.index);
        d.insert(d.end(), {e.sub, e.name, e.type, e.bits});
        Put16(d, 0);
    }
    return d;
}

// A drive: header, identity, mailbox and every known category.
inline ImageBuilder Drive()
{
    std::vector<uint8_t> general(32, 0);
    general[0] = 2;      // group
    general[2] = 1;      // order
    general[3] = 1;      // name
    general[5] = 0x2F;   // CoE details
    general[9] = 1;      // one DS402 channel
    general[12] = 0x9C;  // -100 mA: the slave feeds the E-bus
    general[13] = 0xFF;
    general[14] = 2;     // group again
    general[16] = 0x11;
    std::vector<uint8_t> sms;
    // All four values are 16 bits wide so that addresses fit the array; control and type are
    // narrowed to bytes below.
    for (const auto &[start, len, ctrl, type] : std::vector<std::array<uint16_t, 4>>{
             {0x1000, 128, 0x26, 1}, {0x1080, 128, 0x22, 2}, {0x1100, 6, 0x64, 3}, {0x1400, 6, 0x20, 4}}) {
        Put16(sms, start);
        Put16(sms, len);
        sms.insert(sms.end(), {static_cast<uint8_t>(ctrl), 0, 1, static_cast<uint8_t>(type)});
    }
    ImageBuilder b;
    b.Word(0, 0x0005).Word(2, 100).Word(4, 7);
    b.Dword(0x08, 0x00000ABC).Dword(0x0A, 0x00001234).Dword(0x0C, 0x00020001).Dword(0x0E, 42);
    b.Word(0x18, 0x1000).Word(0x19, 128).Word(0x1A, 0x1080).Word(0x1B, 128).Word(0x1C, 0x000C);
    b.Word(0x3E, 15).Word(0x3F, 1);
    // Comes after words 0, 2 and 4, which the checksum covers.
    b.FixChecksum();
    // Name indexes count from 1, so 5 is "Status word". The categories stand in the order
    // EncodeWords writes them, which the round-trip test relies on.
    b.Category(sii::kCatStrings, Strings({"Servo X", "Drives", "Inputs", "Outputs", "Status word"}))
        .Category(sii::kCatGeneral, general)
        .Category(sii::kCatFmmu, {1, 2, 3})
        .Category(sii::kCatSyncManager, sms)
        .Category(sii::kCatTxPdo, PdoData(0x1A00, 3, 3, 0x0012, {{0x6041, 0, 5, 6, 16}, {0x6064, 0, 0, 4, 32}}))
        .Category(sii::kCatRxPdo, PdoData(0x1600, 2, 4, 0x0002, {{0x6040, 0, 0, 6, 16}}));
    // Without an end word; the caller adds it with End().
    return b;
}

} // namespace sii::test
