// The ESI reader as the virtual chip reads (everything of the devices it
// takes, a bad value failing the file) and as the ESI library reads (every
// device and module, dictionaries passed by, a bad value leaving out its
// device): on the same fixtures both give the same devices.
#include "kyt/desc/EsiReader.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

using namespace kyt::desc::esi;

namespace {

// Compares by position, so the same PDOs in another order fail too. An ASSERT in here ends this
// helper only; the calling test goes on.
void expectSamePdos(const std::vector<Pdo> &chip, const std::vector<Pdo> &library)
{
    ASSERT_EQ(chip.size(), library.size());
    for (std::size_t i = 0; i < chip.size(); ++i) {
        // The index shows in decimal in a failure message: 0x1A00 reads as PDO 6656.
        SCOPED_TRACE("PDO " + std::to_string(chip[i].index));
        EXPECT_EQ(chip[i].index, library[i].index);
        EXPECT_EQ(chip[i].name, library[i].name);
        EXPECT_EQ(chip[i].syncManager, library[i].syncManager);
        EXPECT_EQ(chip[i].excludes, library[i].excludes);
        // Must hold before the loop below, which uses the chip's count to index both lists.
        ASSERT_EQ(chip[i].entries.size(), library[i].entries.size());
        for (std::size_t e = 0; e < chip[i].entries.size(); ++e) {
            EXPECT_EQ(chip[i].entries[e].index, library[i].entries[e].index);
            EXPECT_EQ(chip[i].entries[e].bitLength, library[i].entries[e].bitLength);
            EXPECT_EQ(chip[i].entries[e].dataType, library[i].entries[e].dataType);
        }
    }
}

// The first argument is the chip's reading and the second the library's. The order matters, as the
// check for passed-by dictionaries looks at the second alone.
void expectSameDevice(const Device &chip, const Device &library)
{
    EXPECT_EQ(chip.productCode, library.productCode);
    EXPECT_EQ(chip.revision, library.revision);
    EXPECT_EQ(chip.name, library.name);
    EXPECT_EQ(chip.typeName, library.typeName);
    EXPECT_EQ(chip.mailboxProtocols, library.mailboxProtocols);
    EXPECT_EQ(chip.syncManagers.size(), library.syncManagers.size());
    // The library has to notice that a dictionary is there even though it keeps none of its
    // content.
    EXPECT_EQ(chip.hasDictionary, library.hasDictionary);
    EXPECT_TRUE(library.objects.empty() && library.dataTypes.empty()) << "dictionaries pass by";
    expectSamePdos(chip.rxPdos, library.rxPdos);
    expectSamePdos(chip.txPdos, library.txPdos);
    EXPECT_EQ(chip.profileNo, library.profileNo);
    ASSERT_EQ(chip.modules.size(), library.modules.size());
    for (std::size_t m = 0; m < chip.modules.size(); ++m) {
        EXPECT_EQ(chip.modules[m].moduleIdent, library.modules[m].moduleIdent);
        expectSamePdos(chip.modules[m].rxPdos, library.modules[m].rxPdos);
        expectSamePdos(chip.modules[m].txPdos, library.modules[m].txPdos);
    }
    EXPECT_EQ(chip.notes, library.notes);
}

} // namespace

TEST(EsiReader, ChipAndLibraryReadTheSameDevicesOfEachFixture)
{
    for (const char *name : {"drive.xml", "family.xml", "field_shapes.xml", "io_terminal.xml", "modular.xml"}) {
        SCOPED_TRACE(name);
        const std::string path = std::string(KYT_ESI_FIXTURES) + "/esi/" + name;
        std::vector<Device> chip;
        std::string chipError;
        // Kept as a value and not asserted, because a fixture with a bad value is allowed to fail
        // here; the branch below then checks how the library coped.
        const bool chipRead = readEsiFile(path, ReadOptions{}, chip, chipError);

        // Declared inside the loop, so each fixture starts with an empty list. The options hold
        // only its address, and it has to outlive the call.
        std::vector<std::string> leftOut;
        ReadOptions libraryOptions;
        libraryOptions.dictionaries = false;
        libraryOptions.everyModule = true;
        libraryOptions.leftOut = &leftOut;
        std::vector<Device> library;
        std::string libraryError;
        ASSERT_TRUE(readEsiFile(path, libraryOptions, library, libraryError)) << libraryError;
        // Two empty lists would compare as equal and prove nothing. For a file the chip refuses,
        // this also shows that other devices survived.
        ASSERT_FALSE(library.empty());

        if (!chipRead) {
            // The value that fails the whole file for the chip costs the
            // library only that device, with the same place and reason.
            ASSERT_EQ(leftOut.size(), 1u);
            // rfind from position 0 can match only at the start, so this asks whether the
            // library's message begins with the chip's whole error text.
            EXPECT_EQ(leftOut[0].rfind(chipError, 0), 0u) << leftOut[0] << " / " << chipError;
            EXPECT_NE(leftOut[0].find(" left out)"), std::string::npos) << leftOut[0];
            // After a failed read there is no chip list to compare with.
            continue;
        }
        EXPECT_TRUE(leftOut.empty());
        ASSERT_EQ(chip.size(), library.size());
        for (std::size_t d = 0; d < chip.size(); ++d) {
            // Adds to the fixture's name above, so a failure deep in a helper still tells file,
            // device and PDO.
            SCOPED_TRACE(chip[d].typeName);
            expectSameDevice(chip[d], library[d]);
        }
    }
}

// The text is well-formed XML, so it is the root element that gets it refused. The name eni.xml is
// just a label for the message, since the text is passed in directly.
TEST(EsiReader, OtherRootsAreNoEsiFiles)
{
    std::vector<Device> devices;
    std::string error;
    EXPECT_FALSE(readEsiText("<EtherCATConfig><Config/></EtherCATConfig>", "eni.xml", ReadOptions{}, devices, error));
    EXPECT_EQ(error, "eni.xml:1: not an ESI file (root element EtherCATConfig)");
}

// 1033 is the language id of US English and 1031 that of German. Taking the first name would give
// Ausgang for the RxPDO, and taking the last would give Eingang for the TxPDO, so only a choice by
// language passes.
TEST(EsiReader, EnglishNamesWhereThereAreSeveralLanguages)
{
    // German first in one PDO, last in the other: the English name either way.
    const char *xml = R"(<EtherCATInfo><Vendor><Id>2</Id></Vendor><Descriptions><Devices><Device>
      <Type ProductCode="#x10" RevisionNo="1">EL-1</Type>
      <Name LcId="1031">Klemme</Name><Name LcId="1033">Terminal</Name>
      <RxPdo Sm="2"><Index>#x1600</Index><Name LcId="1031">Ausgang</Name><Name LcId="1033">Output</Name></RxPdo>
      <TxPdo Sm="3"><Index>#x1A00</Index><Name LcId="1033">Input</Name><Name LcId="1031">Eingang</Name></TxPdo>
    </Device></Devices></Descriptions></EtherCATInfo>)";
    std::vector<Device> devices;
    std::string error;
    ASSERT_TRUE(readEsiText(xml, "names.xml", ReadOptions{}, devices, error)) << error;
    ASSERT_EQ(devices.size(), 1u);
    EXPECT_EQ(devices[0].name, "Terminal");
    // Both lists must have their PDO before the names are read by index.
    ASSERT_EQ(devices[0].rxPdos.size(), 1u);
    ASSERT_EQ(devices[0].txPdos.size(), 1u);
    EXPECT_EQ(devices[0].rxPdos[0].name, "Output");
    EXPECT_EQ(devices[0].txPdos[0].name, "Input");
}
