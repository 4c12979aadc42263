// SII image: checksum, end of image, decoding and encoding, on images built
// here.
#include "SiiImageBuilder.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

using namespace sii::test;

// Checks the CRC against fixed answers first, then the functions that read, test and repair the
// checksum in an image.
TEST(SiiChecksum, KnownAnswersAndFix)
{
    // A named string, because Crc8 is handed a view of its bytes.
    const std::string check = "123456789";
    EXPECT_EQ(sii::Crc8({reinterpret_cast<const uint8_t *>(check.data()), check.size()}), 0xFB);
    // Words 0-6 all zero: the CRC of fourteen zero bytes from 0xFF.
    std::vector<uint8_t> image(2 * sii::kFirstCategoryWord, 0);
    // The result is optional, so this also fails if no checksum was computed.
    EXPECT_EQ(sii::HeaderChecksum(image), 0x30);

    image[0] = 0x05;
    image[15] = 0xAB; // high byte of the checksum word is not part of it
    EXPECT_FALSE(sii::ChecksumOk(image));
    // The return value tells whether the image was changed: true here, false on the second call
    // below.
    EXPECT_TRUE(sii::FixChecksum(image));
    EXPECT_TRUE(sii::ChecksumOk(image));
    EXPECT_EQ(image[14], *sii::HeaderChecksum(image));
    EXPECT_EQ(image[15], 0xAB);
    EXPECT_FALSE(sii::FixChecksum(image)); // already right: nothing to change

    // Too short to hold a checksum: nothing computed, nothing written.
    std::vector<uint8_t> shortImage(14, 0);
    // Fourteen bytes hold words 0 to 6, all that the checksum covers, but not word 7, where it is
    // stored.
    EXPECT_FALSE(sii::HeaderChecksum(shortImage));
    EXPECT_FALSE(sii::ChecksumOk(shortImage));
    EXPECT_FALSE(sii::FixChecksum(shortImage));
}

// The search starts at word 127 and gives a word address, or nothing if no such word follows.
TEST(SiiEndMarker, FirstAllOnesWordFromWord127)
{
    const struct {
        std::vector<std::size_t> ones; // words set to 0xFFFF
        // In bytes, so that odd sizes can be tried: word 127 takes bytes 254 and 255 and needs an
        // image of at least 256.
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

// Decodes the drive from the builder and checks the fields category by category, then the text
// that Describe makes of them.
TEST(SiiDecode, EveryKnownCategory)
{
    auto bytes = Drive().End().Bytes();
    // Fills the rest with 0xFF, so each word after the end looks like another end word. The walk
    // has to stop at the first and add no categories or notes.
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
    // The message is evaluated only when the check fails, so front() is not called on an empty
    // list.
    EXPECT_TRUE(info.notes.empty()) << info.notes.front();
    ASSERT_EQ(info.categories.size(), 6u);
    EXPECT_EQ(info.categories[0].wordOffset, sii::kFirstCategoryWord);

    EXPECT_EQ(info.strings, (std::vector<std::string>{"Servo X", "Drives", "Inputs", "Outputs", "Status word"}));
    EXPECT_EQ(info.String(1), "Servo X");
    // String indexes start at 1; both 0 and 6, one past the last of five, give an empty text.
    EXPECT_EQ(info.String(0), "");
    EXPECT_EQ(info.String(6), "");
    ASSERT_TRUE(info.general);
    EXPECT_EQ(info.String(info.general->u8NameIdx), "Servo X");
    EXPECT_EQ(info.general->u8CoeDetails, 0x2F);
    EXPECT_EQ(info.general->u8Ds402Channels, 1);
    // The bytes 0x9C and 0xFF form 0xFF9C, which is -100 as a signed 16-bit value.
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
    EXPECT_EQ(info.rxPdos[0].entries.at(0).u16Index, 0x6040);

    // Each piece is looked for on its own, so neither their order nor the text between them is
    // tested. The checksum line is split in two to leave its value open.
    const std::string text = sii::Describe(info);
    for (const char *line : {"Checksum 0x", ": correct", "Vendor id 0x00000ABC", "Mailbox protocols: CoE FoE",
                             "String 1: \"Servo X\"", "SM2: 0x1100, 6 bytes", "FMMU2: SM status",
                             "TxPDO 0x1A00 \"Inputs\", SM3, flags 0x0012, assigned, fixed",
                             "    0x6041:00 16 bit, type 0x06 \"Status word\"", "E-bus -100 mA"})
        EXPECT_NE(text.find(line), std::string::npos) << line << "\n" << text;
}

// Damaged or incomplete images still decode: what can be read is kept, and flags or notes tell
// about the rest.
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
    // The unknown category is listed but not interpreted, and its length leads the walk on to the
    // strings behind it.
    EXPECT_FALSE(info.categories[0].bKnown);
    EXPECT_EQ(info.strings, std::vector<std::string>{"A"});
    EXPECT_EQ(info.fmmuUsage, (std::vector<uint8_t>{2, 1}));
    ASSERT_EQ(info.notes.size(), 2u);
    // The note gives the type in decimal: 0x0800 is 2048.
    EXPECT_NE(info.notes[0].find("category type 2048"), std::string::npos);
    EXPECT_NE(info.notes[1].find("no end"), std::string::npos);
    // FixChecksum was not called, so the stored word is 0 while seven zero words need 0x30.
    EXPECT_FALSE(info.ChecksumOk());
    EXPECT_NE(sii::Describe(info).find("wrong, should be 0x"), std::string::npos);

    // A PDO category whose length word runs past the image, and a PDO that
    // declares more entries than it carries.
    bytes = ImageBuilder()
                .Category(sii::kCatTxPdo, PdoData(0x1A00, 3, 0, 0, {{0x6000, 1, 0, 1, 1}}, 4), 200)
                .Bytes();
    info = sii::Decode(bytes);
    ASSERT_EQ(info.categories.size(), 1u);
    // The length word claims 200 words, but only 16 bytes follow: eight for the PDO and eight for
    // its one entry.
    EXPECT_TRUE(info.categories[0].bTruncated);
    ASSERT_EQ(info.txPdos.size(), 1u);
    // The declared count is kept as the image states it, next to the entries really found.
    EXPECT_EQ(info.txPdos[0].u8DeclaredEntries, 4);
    EXPECT_EQ(info.txPdos[0].entries.size(), 1u);

    // Strings promised but cut off, and a strings category cut mid-string.
    info = sii::Decode(ImageBuilder().Category(sii::kCatStrings, {3, 2, 'a', 'b'}).End().Bytes());
    // The count promises three strings and the data ends after one. The end word is still found,
    // because the walk goes by the category's length and not by the strings.
    EXPECT_EQ(info.strings, std::vector<std::string>{"ab"});
    EXPECT_TRUE(info.bEndFound);
    // The string claims nine bytes but four are left, so it is cut to those.
    info = sii::Decode(ImageBuilder().Category(sii::kCatStrings, {1, 9, 'a', 'b', 'c', 'd'}).Bytes());
    EXPECT_EQ(info.strings, std::vector<std::string>{"abcd"});

    // A type word without its length word, and images shorter than the fixed area.
    auto typeOnly = ImageBuilder().Bytes();
    // Two bytes after the fixed area make one type word and nothing more, so no category is
    // listed.
    typeOnly.insert(typeOnly.end(), {10, 0});
    info = sii::Decode(typeOnly);
    EXPECT_TRUE(info.categories.empty());
    EXPECT_FALSE(info.bEndFound);
    // From no bytes at all to 100, with 15 and 17 on either side of the 16 bytes that reach
    // through the checksum word.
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
    const sii::Info info = sii::Decode(bytes);
    // Found only if the two empty categories were stepped over by their type and length words.
    EXPECT_TRUE(info.bEndFound);
    EXPECT_EQ(info.categories.size(), 3u);
    EXPECT_TRUE(info.txPdos.empty());
    EXPECT_TRUE(info.notes.empty());
    // The newline and the byte 0x01 each turn into one dot, so the text keeps its four characters.
    EXPECT_NE(sii::Describe(info).find("String 1: \"a.b.\""), std::string::npos);
}

// Holds byte for byte because the drive has its categories in the encoder's order and zeros where
// the encoder writes zeros. The three FMMU bytes come back as four, which is what the padded image
// already held.
TEST(SiiEncode, WritesBackWhatItDecodes)
{
    const std::vector<uint8_t> image = Drive().End().Bytes();
    const std::vector<uint16_t> words = sii::EncodeWords(sii::Decode(image));
    std::vector<uint8_t> bytes;
    for (const uint16_t w : words)
        bytes.insert(bytes.end(), {static_cast<uint8_t>(w), static_cast<uint8_t>(w >> 8)});
    EXPECT_EQ(bytes, image);
}

// Starts from an Info filled by hand, so it reaches what the round trip leaves out: reserved
// words, a DC mode, and a string too long for its length byte.
TEST(SiiEncode, ChecksumCategoryOrderAndCutStrings)
{
    sii::Info info;
    info.u16PdiControl = 0x0E05;
    info.au16Reserved = {0x1111, 0x2222};
    info.identity = {0xABC, 0x2402, 7, 77};
    info.strings = {std::string(300, 'x'), "Out"};
    info.dcOpModes.push_back({1000000, 0, 0, 0, 0x0300, 1, 1, 2});
    sii::Pdo rx;
    rx.u16Index = 0x1600;
    rx.u8SyncManager = 2;
    rx.u8NameIdx = 2;
    rx.u16Flags = 0x0002;
    // u8DeclaredEntries is left unset on purpose of the check below: the encoder counts the
    // entries and writes 1.
    rx.entries.push_back({0x7000, 1, 0, 1, 1, 0});
    info.rxPdos.push_back(rx);
    const std::vector<uint16_t> words = sii::EncodeWords(info);
    std::vector<uint8_t> bytes;
    for (const uint16_t w : words)
        bytes.insert(bytes.end(), {static_cast<uint8_t>(w), static_cast<uint8_t>(w >> 8)});

    // No FixChecksum was called, so the right checksum is the encoder's own.
    EXPECT_TRUE(sii::ChecksumOk(bytes));
    EXPECT_EQ(words.back(), sii::kCatEnd);
    const sii::Info back = sii::Decode(bytes);
    EXPECT_TRUE(back.notes.empty());
    std::vector<uint16_t> types;
    for (const sii::Category &c : back.categories)
        types.push_back(c.u16Type);
    // The DC mode was added to the Info before the PDO, yet comes after it here: the order is the
    // encoder's.
    EXPECT_EQ(types, (std::vector<uint16_t>{sii::kCatStrings, sii::kCatRxPdo, sii::kCatDc}))
        << "no general, FMMU or sync managers given: none written";
    EXPECT_EQ(back.au16Reserved, info.au16Reserved);
    EXPECT_EQ(back.identity.u32Serial, 77u);
    ASSERT_EQ(back.strings.size(), 2u);
    EXPECT_EQ(back.strings[0], std::string(255, 'x'));
    // Shows that the cut string's length byte matches its 255 characters; otherwise the second
    // string would be read from the wrong place.
    EXPECT_EQ(back.String(back.rxPdos.at(0).u8NameIdx), "Out");
    EXPECT_EQ(back.rxPdos[0].u8DeclaredEntries, 1);
    EXPECT_EQ(back.rxPdos[0].entries.at(0).u16Index, 0x7000);
    ASSERT_EQ(back.dcOpModes.size(), 1u);
    EXPECT_EQ(back.dcOpModes[0].u16AssignActivate, 0x0300);
    EXPECT_EQ(back.dcOpModes[0].u8DescIdx, 2);
}
