// Reading the PDO categories of an SII EEPROM word by word, as the live
// scan does for slaves without CoE.
#include "SiiImageBuilder.hpp"
#include "kyt/services/SiiPdoRead.h"

#include <gtest/gtest.h>

#include <optional>
#include <set>
#include <string>
#include <vector>

namespace {

using namespace sii::test;
using kyt::services::PowerOnPdos;
using kyt::services::ReadPdoCategories;
using kyt::services::WordReader;
using kyt::services::kSiiPdoReadWordMax;

// An EEPROM behind the word reader: words past the image fail, as a slave
// answers for addresses it does not have; every address read is noted.
struct FakeEeprom {
    std::vector<uint8_t> image;
    std::set<uint16_t> read;
    WordReader Reader()
    {
        return [this](uint16_t w) -> std::optional<uint16_t> {
            read.insert(w);
            if (2u * w + 1 >= image.size())
                return std::nullopt;
            return static_cast<uint16_t>(image[2u * w] | image[2u * w + 1] << 8);
        };
    }
};

} // namespace

TEST(SiiPdoRead, ReadsStringsAndPdosAndSkipsTheRest)
{
    FakeEeprom eeprom{Drive().End().Bytes(), {}};
    std::string error;
    const auto image = ReadPdoCategories(eeprom.Reader(), error);
    ASSERT_TRUE(image) << error;
    const sii::Info info = sii::Decode(*image);
    ASSERT_EQ(info.txPdos.size(), 1u);
    ASSERT_EQ(info.txPdos[0].entries.size(), 2u);
    EXPECT_EQ(info.String(info.txPdos[0].entries[0].u8NameIdx), "Status word");
    EXPECT_EQ(info.txPdos[0].entries[1].u8BitLength, 32);
    ASSERT_EQ(info.rxPdos.size(), 1u);
    EXPECT_EQ(info.rxPdos[0].entries[0].u16Index, 0x6040);
    // The header and the general category's data were never asked for.
    EXPECT_FALSE(eeprom.read.count(0x08));
    const std::size_t generalData = sii::kFirstCategoryWord + 2 + (Strings({"Servo X", "Drives", "Inputs", "Outputs",
                                                                             "Status word"}).size() + 1) / 2 + 2;
    EXPECT_FALSE(eeprom.read.count(static_cast<uint16_t>(generalData)));
    EXPECT_TRUE(info.general.has_value());
}

TEST(SiiPdoRead, DeviceContentThatCannotBeReadIsRefusedWithItsReason)
{
    struct Case {
        const char *what;
        std::vector<uint8_t> image;
        const char *reason;
    };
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
        EXPECT_FALSE(ReadPdoCategories(eeprom.Reader(), error));
        EXPECT_NE(error.find(c.reason), std::string::npos) << error;
        // The walk stops at the fault: nothing beyond the limit was read.
        EXPECT_LE(eeprom.read.size(), kSiiPdoReadWordMax + 64);
    }
}

TEST(SiiPdoRead, PowerOnPdosAreTheDefaultOnesElseThoseWithASyncManager)
{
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
    const Case cases[] = {
        {{pdo(0x1A00, 3, 0x0002), pdo(0x1A01, 3, 0x0000), pdo(0x1A02, 0xFF, 0x0012)}, {0x1A00, 0x1A02}},
        {{pdo(0x1A00, 3, 0), pdo(0x1A01, 0xFF, 0), pdo(0x1A02, 1, 0x0010)}, {0x1A00, 0x1A02}},
        {{}, {}},
    };
    for (const Case &c : cases) {
        std::vector<uint16_t> got;
        for (const sii::Pdo &p : PowerOnPdos(c.all))
            got.push_back(p.u16Index);
        EXPECT_EQ(got, c.chosen);
    }
}

