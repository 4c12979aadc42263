// SII image: checksum, end of image and decoding, on images built here.
#include "SiiImage.h"
#include "SiiPdoRead.h"

#include <gtest/gtest.h>

#include <optional>
#include <set>
#include <string>
#include <vector>

namespace {

// Builds an image word by word: the fixed area, then categories.
class ImageBuilder {
public:
    // The fixed area is there from the start, all zero, so categories appended later begin at
    // kFirstCategoryWord even if no header word is set.
    ImageBuilder() : m_bytes(2 * sii::kFirstCategoryWord, 0) {}

    // Stores the low byte first: 0x1000 at word 0x18 puts 0x00 in byte 48 and 0x10 in byte 49. A
    // word past the end grows the image with zeros, and later categories are then appended behind
    // it.
    ImageBuilder &Word(std::size_t w, uint16_t v)
    {
        if (m_bytes.size() < 2 * w + 2)
            m_bytes.resize(2 * w + 2, 0);
        m_bytes[2 * w] = static_cast<uint8_t>(v);
        m_bytes[2 * w + 1] = static_cast<uint8_t>(v >> 8);
        return *this;
    }
    // The low word comes first: 0x00020001 at word 0x0C stores 0x0001 there and 0x0002 at word
    // 0x0D.
    ImageBuilder &Dword(std::size_t w, uint32_t v) { return Word(w, static_cast<uint16_t>(v)).Word(w + 1, static_cast<uint16_t>(v >> 16)); }
    // A category whose length word says lengthWords (default: the data, padded).
    ImageBuilder &Category(uint16_t type, std::vector<uint8_t> data, int lengthWords = -1)
    {
        // Lengths are counted in words, so odd data gets a zero byte: {1, 2, 3} becomes four bytes
        // with length 2.
        if (data.size() % 2)
            data.push_back(0);
        Append16(type);
        // A given length is written as it is, even when it does not match the data; this is how
        // the tests build categories that claim more than they hold.
        Append16(static_cast<uint16_t>(lengthWords < 0 ? data.size() / 2 : static_cast<std::size_t>(lengthWords)));
        m_bytes.insert(m_bytes.end(), data.begin(), data.end());
        return *this;
    }
    ImageBuilder &End() { Append16(0xFFFF); return *this; }
    // The checksum covers words 0 to 6 only, so this has to follow the header words it covers,
    // while categories may be added afterwards.
    ImageBuilder &FixChecksum() { sii::FixChecksum(m_bytes); return *this; }
    // Returns a copy, so it can end a call chain on a temporary builder.
    std::vector<uint8_t> Bytes() const { return m_bytes; }

private:
    void Append16(uint16_t v)
    {
        m_bytes.push_back(static_cast<uint8_t>(v));
        m_bytes.push_back(static_cast<uint8_t>(v >> 8));
    }
    std::vector<uint8_t> m_bytes;
};

// A count byte, then a length byte and the characters of each string, without terminators.
// References to strings count from 1, and 0 means no string. Counts and lengths are cut to 8 bits,
// so neither may exceed 255.
std::vector<uint8_t> Strings(const std::vector<std::string> &list)
{
    std::vector<uint8_t> d{static_cast<uint8_t>(list.size())};
    for (const auto &s : list) {
        d.push_back(static_cast<uint8_t>(s.size()));
        d.insert(d.end(), s.begin(), s.end());
    }
    return d;
}

void Put16(std::vector<uint8_t> &d, uint16_t v)
{
    d.push_back(static_cast<uint8_t>(v));
    d.push_back(static_cast<uint8_t>(v >> 8));
}

struct EntrySpec {
    uint16_t index;
    // The name is a string number as in the strings category, and 0 leaves the entry unnamed.
    uint8_t sub, name, type, bits;
};

// An 8-byte header followed by 8 bytes per entry, so two entries make 24 bytes. A declared count
// of 0 or more replaces the real one in the header, to build a PDO that promises entries it does
// not carry.
std::vector<uint8_t> PdoData(uint16_t index, uint8_t sm, uint8_t name, uint16_t flags, const std::vector<EntrySpec> &entries,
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
ImageBuilder Drive()
{
    std::vector<uint8_t> general(32, 0);
    general[0] = 2;      // group
    general[2] = 1;      // order
    general[3] = 1;      // name
    general[5] = 0x2F;   // CoE details
    general[9] = 1;      // one DS402 channel
    general[12] = 0x9C;  // -100 mA: the slave feeds the E-bus
    // High byte of 0xFF9C, which as a signed 16-bit value is 65436 - 65536 = -100.
    general[13] = 0xFF;
    general[16] = 0x11;
    std::vector<uint8_t> sms;
    // Each sync manager takes 8 bytes: start address, length, control, status, enable and type.
    // Status is written as 0 and enable as 1.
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
    // Runs once words 0, 2 and 4 are set; changing one of them later would make the stored
    // checksum wrong.
    b.FixChecksum();
    b.Category(sii::kCatStrings, Strings({"Servo X", "Drives", "Inputs", "Outputs", "Status word"}))
        .Category(sii::kCatGeneral, general)
        .Category(sii::kCatFmmu, {1, 2, 3})
        .Category(sii::kCatSyncManager, sms)
        .Category(sii::kCatTxPdo, PdoData(0x1A00, 3, 3, 0x0012, {{0x6041, 0, 5, 6, 16}, {0x6064, 0, 0, 4, 32}}))
        .Category(sii::kCatRxPdo, PdoData(0x1600, 2, 4, 0x0002, {{0x6040, 0, 0, 6, 16}}));
    // No end word is written here: callers add End() themselves or leave it out to test an image
    // without one.
    return b;
}

} // namespace

TEST(SiiChecksum, KnownAnswersAndFix)
{
    const std::string check = "123456789";
    // The usual nine-digit CRC check string, which tests the polynomial and start value without
    // involving the image layout.
    EXPECT_EQ(sii::Crc8({reinterpret_cast<const uint8_t *>(check.data()), check.size()}), 0xFB);
    // Words 0-6 all zero: the CRC of fourteen zero bytes from 0xFF.
    std::vector<uint8_t> image(2 * sii::kFirstCategoryWord, 0);
    EXPECT_EQ(sii::HeaderChecksum(image), 0x30);

    image[0] = 0x05;
    image[15] = 0xAB; // high byte of the checksum word is not part of it
    EXPECT_FALSE(sii::ChecksumOk(image));
    EXPECT_TRUE(sii::FixChecksum(image));
    EXPECT_TRUE(sii::ChecksumOk(image));
    // Byte 14 is the low byte of word 7, the only byte FixChecksum may change.
    EXPECT_EQ(image[14], *sii::HeaderChecksum(image));
    EXPECT_EQ(image[15], 0xAB);
    EXPECT_FALSE(sii::FixChecksum(image)); // already right: nothing to change

    // Too short to hold a checksum: nothing computed, nothing written.
    std::vector<uint8_t> shortImage(14, 0);
    EXPECT_FALSE(sii::HeaderChecksum(shortImage));
    EXPECT_FALSE(sii::ChecksumOk(shortImage));
    EXPECT_FALSE(sii::FixChecksum(shortImage));
}

TEST(SiiEndMarker, FirstAllOnesWordFromWord127)
{
    const struct {
        std::vector<std::size_t> ones; // words set to 0xFFFF
        // 4096 bytes are 2048 words, so 2047 is the last word of such an image. Word 127 takes
        // bytes 254 and 255, so 255 bytes are one too few to hold it.
        std::size_t bytes;
        std::optional<std::size_t> end;
    } cases[] = {
        {{5, 100, 126, 200, 300}, 4096, 200}, // early 0xFFFF words never end an image
        {{127}, 4096, 127},
        {{2047}, 4096, 2047},
        {{}, 4096, std::nullopt},
        {{100}, 4096, std::nullopt},
        {{}, 255, std::nullopt}, // word 127 not complete
        {{127}, 257, 127}, // a trailing half word is ignored
    };
    for (const auto &c : cases) {
        std::vector<uint8_t> image(c.bytes, 0);
        for (const std::size_t w : c.ones)
            image[2 * w] = image[2 * w + 1] = 0xFF;
        EXPECT_EQ(sii::EndMarkerWord(image), c.end) << "bytes " << c.bytes;
    }
}

TEST(SiiDecode, EveryKnownCategory)
{
    auto bytes = Drive().End().Bytes();
    // Fills the rest with 0xFF like erased memory. Every word there looks like an end word, so the
    // decoder has to stop at the first one instead of reporting more categories.
    bytes.resize(4096, 0xFF);
    const sii::Info info = sii::Decode(bytes);

    EXPECT_TRUE(info.ChecksumOk());
    EXPECT_EQ(info.u16PdiControl, 0x0005);
    EXPECT_EQ(info.u16StationAlias, 7);
    EXPECT_EQ(info.identity.u32VendorId, 0xABCu);
    EXPECT_EQ(info.identity.u32ProductCode, 0x1234u);
    EXPECT_EQ(info.identity.u32Revision, 0x00020001u);
    EXPECT_EQ(info.identity.u32Serial, 42u);
    EXPECT_EQ(info.mailbox.u16StdRecvOffset, 0x1000);
    EXPECT_EQ(info.mailbox.u16StdSendSize, 128);
    EXPECT_EQ(info.mailbox.u16Protocols, 0x000C);
    EXPECT_EQ(info.u16SizeWord, 15);

    EXPECT_TRUE(info.bEndFound);
    // The message is only evaluated when the check fails, that is when there is a first note, so
    // front() is not called on an empty list.
    EXPECT_TRUE(info.notes.empty()) << info.notes.front();
    ASSERT_EQ(info.categories.size(), 6u);
    EXPECT_EQ(info.categories[0].wordOffset, sii::kFirstCategoryWord);

    EXPECT_EQ(info.strings, (std::vector<std::string>{"Servo X", "Drives", "Inputs", "Outputs", "Status word"}));
    EXPECT_EQ(info.String(1), "Servo X");
    EXPECT_EQ(info.String(0), "");
    // There are five strings, so 6 is past the end and gives an empty text, just like 0.
    EXPECT_EQ(info.String(6), "");
    ASSERT_TRUE(info.general);
    EXPECT_EQ(info.String(info.general->u8NameIdx), "Servo X");
    EXPECT_EQ(info.general->u8CoeDetails, 0x2F);
    EXPECT_EQ(info.general->u8Ds402Channels, 1);
    EXPECT_EQ(info.general->n16CurrentOnEbusMa, -100);
    EXPECT_EQ(info.general->u16PhysicalPorts, 0x0011);
    EXPECT_EQ(info.fmmuUsage, (std::vector<uint8_t>{1, 2, 3, 0})); // padded to whole words
    ASSERT_EQ(info.syncManagers.size(), 4u);
    EXPECT_EQ(info.syncManagers[2].u16StartAddress, 0x1100);
    EXPECT_EQ(info.syncManagers[2].u16Length, 6);
    EXPECT_EQ(info.syncManagers[2].u8Control, 0x64);
    EXPECT_EQ(info.syncManagers[3].u8Type, 4);

    ASSERT_EQ(info.txPdos.size(), 1u);
    const sii::Pdo &tx = info.txPdos[0];
    EXPECT_EQ(tx.u16Index, 0x1A00);
    EXPECT_EQ(tx.u8SyncManager, 3);
    EXPECT_EQ(tx.u16Flags, 0x0012);
    EXPECT_EQ(info.String(tx.u8NameIdx), "Inputs");
    ASSERT_EQ(tx.entries.size(), 2u);
    EXPECT_EQ(tx.entries[0].u16Index, 0x6041);
    EXPECT_EQ(info.String(tx.entries[0].u8NameIdx), "Status word");
    EXPECT_EQ(tx.entries[1].u16Index, 0x6064);
    EXPECT_EQ(tx.entries[1].u8BitLength, 32);
    EXPECT_EQ(tx.entries[1].u8DataType, 4);
    ASSERT_EQ(info.rxPdos.size(), 1u);
    // Uses at() because the number of entries was not asserted first: an empty PDO throws and
    // fails the test instead of reading out of bounds.
    EXPECT_EQ(info.rxPdos[0].entries.at(0).u16Index, 0x6040);

    const std::string text = sii::Describe(info);
    // Each fragment only has to occur somewhere in the text; their order is not checked.
    for (const char *line : {"Checksum 0x", ": correct", "Vendor id 0x00000ABC", "Mailbox protocols: CoE FoE",
                             "String 1: \"Servo X\"", "SM2: 0x1100, 6 bytes", "FMMU2: SM status",
                             "TxPDO 0x1A00 \"Inputs\", SM3, flags 0x0012, assigned, fixed",
                             "    0x6041:00 16 bit, type 0x06 \"Status word\"", "E-bus -100 mA"})
        EXPECT_NE(text.find(line), std::string::npos) << line << "\n" << text;
}

TEST(SiiDecode, ToleratesUnknownCategoriesMissingEndAndShortData)
{
    // Unknown category between known ones; no end word, image ends after the last category.
    auto bytes = ImageBuilder()
                     .Category(0x0800, {1, 2, 3, 4})
                     .Category(sii::kCatStrings, Strings({"A"}))
                     .Category(sii::kCatFmmu, {2, 1})
                     .Bytes();
    sii::Info info = sii::Decode(bytes);
    EXPECT_FALSE(info.bEndFound);
    ASSERT_EQ(info.categories.size(), 3u);
    EXPECT_FALSE(info.categories[0].bKnown);
    EXPECT_EQ(info.strings, std::vector<std::string>{"A"});
    EXPECT_EQ(info.fmmuUsage, (std::vector<uint8_t>{2, 1}));
    // One note for the unknown type, 0x0800 printed as decimal 2048, and one for the missing end
    // word. Neither keeps the strings and FMMU categories from being decoded.
    ASSERT_EQ(info.notes.size(), 2u);
    EXPECT_NE(info.notes[0].find("category type 2048"), std::string::npos);
    EXPECT_NE(info.notes[1].find("no end"), std::string::npos);
    // The builder never set a checksum: word 7 holds 0, while seven zero words give 0x30.
    EXPECT_FALSE(info.ChecksumOk());
    EXPECT_NE(sii::Describe(info).find("wrong, should be 0x"), std::string::npos);

    // A PDO category whose length word runs past the image, and a PDO that
    // declares more entries than it carries.
    bytes = ImageBuilder()
                .Category(sii::kCatTxPdo, PdoData(0x1A00, 3, 0, 0, {{0x6000, 1, 0, 1, 1}}, 4), 200)
                .Bytes();
    info = sii::Decode(bytes);
    ASSERT_EQ(info.categories.size(), 1u);
    // The length word claims 200 words, but only 16 bytes follow: the PDO header and one entry.
    // What is there is still decoded.
    EXPECT_TRUE(info.categories[0].bTruncated);
    ASSERT_EQ(info.txPdos.size(), 1u);
    // The declared count is kept next to the real entries, so a reader can see the difference.
    EXPECT_EQ(info.txPdos[0].u8DeclaredEntries, 4);
    EXPECT_EQ(info.txPdos[0].entries.size(), 1u);

    // Strings promised but cut off, and a strings category cut mid-string.
    info = sii::Decode(ImageBuilder().Category(sii::kCatStrings, {3, 2, 'a', 'b'}).End().Bytes());
    EXPECT_EQ(info.strings, std::vector<std::string>{"ab"});
    EXPECT_TRUE(info.bEndFound);
    // The string claims 9 characters with only 4 left in the category, and it is cut to those 4.
    info = sii::Decode(ImageBuilder().Category(sii::kCatStrings, {1, 9, 'a', 'b', 'c', 'd'}).Bytes());
    EXPECT_EQ(info.strings, std::vector<std::string>{"abcd"});

    // A type word without its length word, and images shorter than the fixed area.
    auto typeOnly = ImageBuilder().Bytes();
    typeOnly.insert(typeOnly.end(), {10, 0});
    info = sii::Decode(typeOnly);
    EXPECT_TRUE(info.categories.empty());
    EXPECT_FALSE(info.bEndFound);
    // 15 bytes end inside the checksum word, 17 inside word 8, and 100 before the first category.
    // Each size has to give a note and a description, not a read past the end.
    for (const std::size_t n : {0u, 1u, 15u, 17u, 100u}) {
        std::vector<uint8_t> tiny(n, 0x11);
        info = sii::Decode(tiny);
        EXPECT_EQ(info.byteCount, n);
        EXPECT_TRUE(info.categories.empty());
        EXPECT_FALSE(info.notes.empty());
        EXPECT_FALSE(sii::Describe(info).empty());
    }
}

TEST(SiiDecode, EmptyCategoriesAndControlCharactersInStrings)
{
    // Zero-length categories still move the walk on; text from the image
    // shows control characters as dots.
    const auto bytes = ImageBuilder()
                           .Category(sii::kCatNop, {})
                           .Category(sii::kCatTxPdo, {})
                           .Category(sii::kCatStrings, Strings({std::string("a\nb\x01", 4)}))
                           .End()
                           .Bytes();
    // The string was built with an explicit length of 4: a, a line feed, b and 0x01. It stays as
    // it is in the image, and Describe shows it as "a.b.".
    const sii::Info info = sii::Decode(bytes);
    EXPECT_TRUE(info.bEndFound);
    EXPECT_EQ(info.categories.size(), 3u);
    EXPECT_TRUE(info.txPdos.empty());
    // An empty category is not a fault, so it leaves no note.
    EXPECT_TRUE(info.notes.empty());
    EXPECT_NE(sii::Describe(info).find("String 1: \"a.b.\""), std::string::npos);
}

namespace {

// An EEPROM behind the word reader: words past the image fail, as a slave
// answers for addresses it does not have; every address read is noted.
struct FakeEeprom {
    std::vector<uint8_t> image;
    // A set, so a word that is read twice counts once when the tests check its size.
    std::set<uint16_t> read;
    sii::WordReader Reader()
    {
        // The reader keeps a pointer to this object, so the EEPROM must stay in place for as long
        // as the reader is used.
        return [this](uint16_t w) -> std::optional<uint16_t> {
            read.insert(w);
            // Tests the high byte of the word, so half a word at the end fails like a missing one,
            // and an empty image fails on every address.
            if (2u * w + 1 >= image.size())
                return std::nullopt;
            return static_cast<uint16_t>(image[2u * w] | image[2u * w + 1] << 8);
        };
    }
};

} // namespace

TEST(SiiPdoRead, ReadsStringsAndPdosAndSkipsTheRest)
{
    // The image stops right after the end word, so reading even one word beyond it would fail the
    // call.
    FakeEeprom eeprom{Drive().End().Bytes(), {}};
    std::string error;
    const auto image = sii::ReadPdoCategories(eeprom.Reader(), error);
    ASSERT_TRUE(image) << error;
    // The result is laid out like an image, so the ordinary decoder can take it although parts of
    // it were never read.
    const sii::Info info = sii::Decode(*image);
    ASSERT_EQ(info.txPdos.size(), 1u);
    ASSERT_EQ(info.txPdos[0].entries.size(), 2u);
    EXPECT_EQ(info.String(info.txPdos[0].entries[0].u8NameIdx), "Status word");
    EXPECT_EQ(info.txPdos[0].entries[1].u8BitLength, 32);
    ASSERT_EQ(info.rxPdos.size(), 1u);
    EXPECT_EQ(info.rxPdos[0].entries[0].u16Index, 0x6040);
    // The header and the general category's data were never asked for.
    EXPECT_FALSE(eeprom.read.count(0x08));
    // First data word of the general category: 0x40, plus 2 header words, plus 22 words for the 43
    // bytes of strings, plus 2 header words, which is word 0x5A.
    const std::size_t generalData = sii::kFirstCategoryWord + 2 + (Strings({"Servo X", "Drives", "Inputs", "Outputs",
                                                                             "Status word"}).size() + 1) / 2 + 2;
    EXPECT_FALSE(eeprom.read.count(static_cast<uint16_t>(generalData)));
    // The category is still found because its type and length were read; its data was skipped, so
    // the fields must not be used.
    EXPECT_TRUE(info.general.has_value());
}

TEST(SiiPdoRead, DeviceContentThatCannotBeReadIsRefusedWithItsReason)
{
    struct Case {
        const char *what;
        std::vector<uint8_t> image;
        // Part of the error text, so the test checks which fault was found and not just that one
        // was.
        const char *reason;
    };
    // 4097 words are 8194 bytes, one word more than the limit of 8192 allows.
    std::vector<uint8_t> huge = ImageBuilder().Category(sii::kCatStrings, std::vector<uint8_t>(2 * 4097, 0)).End().Bytes();
    // A category whose length word reaches past the last word address.
    std::vector<uint8_t> past = ImageBuilder().Word(sii::kFirstCategoryWord, sii::kCatGeneral)
                                    .Word(sii::kFirstCategoryWord + 1, 0xFFF0).Bytes();
    const Case cases[] = {
        {"no end word before the image ends", Drive().Bytes(), "reading SII word"},
        {"strings longer than the read limit", huge, "longer than 8192 bytes"},
        {"length past word 0xFFFF", past, "runs past word 0xFFFF"},
        {"nothing answers", {}, "reading SII word 0x0040 failed"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        FakeEeprom eeprom{c.image, {}};
        std::string error;
        EXPECT_FALSE(sii::ReadPdoCategories(eeprom.Reader(), error));
        EXPECT_NE(error.find(c.reason), std::string::npos) << error;
        // The walk stops at the fault: nothing beyond the limit was read.
        EXPECT_LE(eeprom.read.size(), sii::kSiiPdoReadWordMax + 64);
    }
}

TEST(SiiPdoRead, PowerOnPdosAreTheDefaultOnesElseThoseWithASyncManager)
{
    // Sets just the fields the choice depends on, plus the index that identifies the PDO in the
    // result.
    const auto pdo = [](uint16_t index, uint8_t sm, uint16_t flags) {
        sii::Pdo p;
        p.u16Index = index;
        p.u8SyncManager = sm;
        p.u16Flags = flags;
        return p;
    };
    struct Case {
        std::vector<sii::Pdo> all;
        std::vector<uint16_t> chosen;
    };
    // In the first case two PDOs carry flag 0x0002, so they alone are chosen, even 0x1A02 with
    // sync manager 0xFF, and 0x1A01 is left out despite its SM 3. In the second none carries it,
    // as 0x0010 does not count, so those with a sync manager other than 0xFF are taken.
    const Case cases[] = {
        {{pdo(0x1A00, 3, 0x0002), pdo(0x1A01, 3, 0x0000), pdo(0x1A02, 0xFF, 0x0012)}, {0x1A00, 0x1A02}},
        {{pdo(0x1A00, 3, 0), pdo(0x1A01, 0xFF, 0), pdo(0x1A02, 1, 0x0010)}, {0x1A00, 0x1A02}},
        {{}, {}},
    };
    for (const Case &c : cases) {
        std::vector<uint16_t> got;
        for (const sii::Pdo &p : sii::PowerOnPdos(c.all))
            got.push_back(p.u16Index);
        // Compares the order as well: the chosen PDOs keep the order in which they were given.
        EXPECT_EQ(got, c.chosen);
    }
}
