// The ESI library: what a device gives (PDO rules, default modules,
// encodings), the cache that reads only changed files, unreadable files
// listed without stopping the rest, and the lookup by identity.
#include "EsiLibrary.h"

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <thread>
#include <unistd.h>

using namespace kyt::esi;
namespace fs = std::filesystem;

namespace {

// The byte 0xE4 sits in an ordinary literal between two raw ones, because a raw string has no
// escapes. It is a letter in ISO-8859-1 and would be malformed as UTF-8 at this place. Numbers
// appear in three forms, "#x", "0x" and decimal: the TxPDO's 6656 is 0x1A00. The two devices share
// a product code and differ in revision, which the lookup tests need.
const char *kDrive = R"(<?xml version="1.0" encoding="ISO8859-1"?>
<EtherCATInfo>
  <Vendor><Id>#x00000ABC</Id><Name>Test</Name></Vendor>
  <Descriptions>
    <Devices>
      <Device>
        <Type ProductCode="#x2402" RevisionNo="3">DRV-1</Type>
        <Name LcId="1031">Antrieb )" "\xe4" R"(</Name>
        <Name LcId="1033">Drive</Name>
        <Mailbox><CoE SdoInfo="true" PdoAssign="true"/><FoE/></Mailbox>
        <Sm StartAddress="#x1000" ControlByte="#x26" Enable="1">MBoxOut</Sm>
        <Sm StartAddress="#x1080" ControlByte="#x22" Enable="1">MBoxIn</Sm>
        <Sm StartAddress="#x1100" ControlByte="#x64" Enable="1">Outputs</Sm>
        <Sm StartAddress="#x1400" ControlByte="#x20" Enable="1">Inputs</Sm>
        <RxPdo Sm="2" Mandatory="1"><Index>#x1600</Index><Name>Outputs</Name><Exclude>#x1601</Exclude>
          <Entry><Index>#x6040</Index><SubIndex>0</SubIndex><BitLen>16</BitLen><Name>Controlword</Name><DataType>UINT</DataType></Entry>
        </RxPdo>
        <RxPdo Fixed="true"><Index>#x1601</Index><Name>Other</Name><Exclude>#x1600</Exclude>
          <Entry><Index>0x607A</Index><SubIndex>0</SubIndex><BitLen>32</BitLen></Entry>
        </RxPdo>
        <RxPdo Sm="2"><Index>#x1602</Index><Exclude>#x1603</Exclude>
          <Entry><Index>#x60FF</Index><BitLen>32</BitLen></Entry>
        </RxPdo>
        <RxPdo Sm="2"><Index>#x1603</Index><Exclude>#x1602</Exclude>
          <Entry><Index>#x6071</Index><BitLen>16</BitLen></Entry>
        </RxPdo>
        <TxPdo Sm="3" Fixed="1"><Index>6656</Index>
          <Entry><Index>#x6041</Index><SubIndex>0</SubIndex><BitLen>16</BitLen><DataType>UINT</DataType></Entry>
        </TxPdo>
        <Slots>
          <Slot><Name>Axis</Name><ModuleIdent Default="1">#x100</ModuleIdent><ModuleIdent>#x200</ModuleIdent></Slot>
          <Slot><Name>Option</Name><ModuleIdent>#x200</ModuleIdent></Slot>
        </Slots>
      </Device>
      <Device>
        <Type ProductCode="#x2402" RevisionNo="7">DRV-1</Type>
        <Name>Drive rev 7</Name>
      </Device>
    </Devices>
    <Modules>
      <Module><Type ModuleIdent="#x100">AX</Type>
        <TxPdo Sm="3" Fixed="1"><Index>#x1A10</Index><Entry><Index>#x6064</Index><BitLen>32</BitLen></Entry></TxPdo>
      </Module>
      <Module><Type ModuleIdent="#x200">OPT</Type>
        <TxPdo Sm="3"><Index>#x1A20</Index><Entry><Index>#x2000</Index><BitLen>8</BitLen></Entry></TxPdo>
      </Module>
    </Modules>
  </Descriptions>
</EtherCATInfo>
)";

// A terminal of the same vendor as the drive, since 2748 is 0xABC. The byte 0x80 in its name means
// something different under each encoding. Revisions with the same number of digits give texts of
// the same length, which the cache test uses.
std::string ioTerminal(const char *encoding, uint32_t revision)
{
    return std::string("<?xml version=\"1.0\" encoding=\"") + encoding +
           "\"?>\n<EtherCATInfo><Vendor><Id>2748</Id></Vendor><Descriptions><Devices>"
           "<Device><Type ProductCode=\"0x10208\" RevisionNo=\"" +
           std::to_string(revision) + "\">DIO</Type><Name>Terminal \x80</Name>"
           "<TxPdo Fixed=\"1\" Mandatory=\"1\" Sm=\"1\"><Index>#x1A00</Index>"
           "<Entry><Index>#x6000</Index><SubIndex>1</SubIndex><BitLen>1</BitLen></Entry></TxPdo>"
           "</Device></Devices></Descriptions></EtherCATInfo>";
}

// Gives each test an empty ESI folder and a place for the cache on disk, and removes both
// afterwards.
class EsiLibraryTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        // The process number keeps parallel runs apart. What an earlier run with the same number
        // left behind is removed first, or an old cache could be taken for a new one.
        m_dir = fs::temp_directory_path() / ("kyt_esi_test_" + std::to_string(::getpid()));
        fs::remove_all(m_dir);
        // Only the ESI folders are made here. The cache's folder isn't, and the first refresh is
        // still expected to write the cache.
        fs::create_directories(m_dir / "esi" / "sub");
    }
    void TearDown() override { fs::remove_all(m_dir); }
    void write(const std::string &name, const std::string &text)
    {
        // The stream is a temporary and closes at the end of the statement, so the file is
        // complete before a refresh looks at it. Binary mode keeps the bytes and the size as
        // given.
        std::ofstream(m_dir / "esi" / name, std::ios::binary) << text;
    }
    // Every call makes a new object on the same folder and cache file. Two of them share nothing
    // but the disk, which is how the tests stand in for a restart.
    Library library() { return Library({(m_dir / "esi").string()}, (m_dir / "cache" / "index.bin").string()); }

    fs::path m_dir;
};

} // namespace

// Reads one device with all its rules, then feeds its PDO list to the default choice and to the
// rule check.
TEST(EsiFile, DeviceGivesPdoRulesSyncManagersAndDefaultModules)
{
    std::vector<Device> devices;
    std::string error;
    ASSERT_TRUE(readEsiText(kDrive, "drive.xml", devices, error)) << error;
    ASSERT_EQ(devices.size(), 2u);
    const Device &d = devices[0];
    EXPECT_EQ(d.vendorId, 0xABCu);
    EXPECT_EQ(d.productCode, 0x2402u);
    EXPECT_EQ(d.revision, 3u);
    // The German name comes first in the file, but the one with LcId 1033, English, is taken.
    EXPECT_EQ(d.name, "Drive");
    EXPECT_EQ(d.mailboxProtocols, kMbxCoE | kMbxFoE);
    EXPECT_TRUE(d.pdoAssign);
    // The attribute is absent from the CoE element, which counts as false.
    EXPECT_FALSE(d.pdoConfig);
    // Sync managers are numbered by their place in the file from 0. The two mailboxes take 0 and
    // 1, which leaves 2 for the outputs.
    ASSERT_EQ(d.processDataSmNo(0), 2);
    EXPECT_EQ(d.processDataSm(0)->startAddress, 0x1100);
    EXPECT_EQ(d.processDataSm(1)->controlByte, 0x20);

    ASSERT_EQ(d.rxPdos.size(), 4u);
    EXPECT_TRUE(d.rxPdos[0].mandatory);
    EXPECT_EQ(d.rxPdos[0].sm, 2);
    EXPECT_EQ(d.rxPdos[0].excludes, std::vector<uint16_t>{0x1601});
    EXPECT_TRUE(d.rxPdos[1].fixed);
    // A missing Sm attribute gives -1, because 0 is a valid sync manager.
    EXPECT_EQ(d.rxPdos[1].sm, -1);
    EXPECT_EQ(d.rxPdos[1].entries[0].index, 0x607A); // 0x numbers read too
    // The device's own TxPDO, then the one of the Axis slot's default module;
    // the Option slot has no default and is named in the notes.
    ASSERT_EQ(d.txPdos.size(), 2u);
    EXPECT_EQ(d.txPdos[0].index, 0x1A00);
    EXPECT_EQ(d.txPdos[1].index, 0x1A10);
    ASSERT_EQ(d.notes.size(), 1u);
    EXPECT_NE(d.notes[0].find("Option"), std::string::npos);

    // Mandatory 0x1600, then the first of the two that exclude each other.
    std::vector<uint16_t> chosen;
    for (const Pdo *p : defaultAssignment(d.rxPdos))
        chosen.push_back(p->index);
    // 0x1601 names no sync manager and is excluded by 0x1600, so it stays out. 0x1603 falls to
    // 0x1602, which comes before it in the file.
    EXPECT_EQ(chosen, (std::vector<uint16_t>{0x1600, 0x1602}));
    EXPECT_EQ(checkAssignment(d.rxPdos, chosen), "");
    // Each list breaks one rule only. In the third, 0x1600 is there as the mandatory PDO, so that
    // the exclusion is what gets reported.
    EXPECT_EQ(checkAssignment(d.rxPdos, {0x1602}), "PDO 0x1600 is mandatory");
    EXPECT_EQ(checkAssignment(d.rxPdos, {0x1600, 0x1602, 0x1603}), "PDO 0x1602 excludes PDO 0x1603");
    EXPECT_EQ(checkAssignment(d.rxPdos, {0x1600, 0x1700}), "PDO 0x1700 is not one of the device's");
}

TEST(EsiFile, VirtualPdosAreLeftOut)
{
    // DC latch registers that an FMMU would map from ESC memory: no sync
    // manager carries them, so no ENI may assign them.
    const char *latch = R"(<EtherCATInfo><Vendor><Id>2</Id></Vendor><Descriptions><Devices><Device>
        <Type ProductCode="#x04E43052" RevisionNo="#x00110000">LT-2252</Type><Name>Latch</Name>
        <Sm DefaultSize="1" StartAddress="#x1000" ControlByte="#x22" Enable="1">Inputs</Sm>
        <Sm StartAddress="#x09ae" Virtual="true">Inputs</Sm>
        <TxPdo Fixed="1" Virtual="true" Sm="1"><Index>#x1a13</Index>
          <Entry><Index>#x1d09</Index><SubIndex>#xae</SubIndex><BitLen>8</BitLen></Entry></TxPdo>
        <TxPdo Fixed="1" Sm="0" Mandatory="1"><Index>#x1a00</Index>
          <Entry><Index>#x6000</Index><SubIndex>1</SubIndex><BitLen>1</BitLen></Entry></TxPdo>
        </Device></Devices></Descriptions></EtherCATInfo>)";
    std::vector<Device> devices;
    std::string error;
    ASSERT_TRUE(readEsiText(latch, "latch.xml", devices, error)) << error;
    ASSERT_EQ(devices.size(), 1u);
    // The file has two TxPDOs and the virtual one comes first. What is left must be the other,
    // which the index below confirms.
    ASSERT_EQ(devices[0].txPdos.size(), 1u);
    EXPECT_EQ(devices[0].txPdos[0].index, 0x1A00);
    EXPECT_EQ(devices[0].txPdos[0].entries.size(), 1u);
}

// Reads one text under several encoding names, then texts that must fail with a reason.
TEST(EsiFile, EncodingsVendorsWriteAndFilesThatAreNotEsi)
{
    for (const char *encoding : {"ISO-8859-1", "ISO8859-1", "iso_8859-1", "windows-1252", "UTF-8"}) {
        std::vector<Device> devices;
        std::string error;
        std::string text = ioTerminal(encoding, 1);
        // A lone 0x80 is not valid UTF-8, so this case needs its own spelling of the character.
        // The name then reads the same as under windows-1252.
        if (std::string(encoding) == "UTF-8")
            text.replace(text.find('\x80'), 1, "\xE2\x82\xAC"); // the euro sign written as UTF-8
        ASSERT_TRUE(readEsiText(text, "io.xml", devices, error)) << encoding << ": " << error;
        ASSERT_EQ(devices.size(), 1u);
        // In windows-1252 the byte 0x80 is the euro sign, while ISO-8859-1 has a control character
        // there. The name is therefore compared for two encodings only, and the others just have
        // to be readable.
        if (std::string(encoding) == "windows-1252" || std::string(encoding) == "UTF-8") {
            EXPECT_EQ(devices[0].name, "Terminal \xE2\x82\xAC") << encoding;
        }
        EXPECT_EQ(devices[0].productCode, 0x10208u);
    }
    // The reasons are parts of the expected message, so the wording around them may change. The
    // unclosed second element is valid up to where the text ends.
    const struct {
        const char *text;
        const char *reason;
    } bad[] = {
        {"<EtherCATConfig/>", "not an ESI file"},
        {"<EtherCATInfo><Vendor><Id>12x</Id></Vendor></EtherCATInfo>", "Vendor/Id '12x' is not a number"},
        {"<EtherCATInfo><Vendor>", "no element found"},
        {"<?xml version=\"1.0\" encoding=\"EBCDIC-Mystery\"?><EtherCATInfo/>", "encoding"},
    };
    for (const auto &b : bad) {
        std::vector<Device> devices;
        std::string error;
        EXPECT_FALSE(readEsiText(b.text, "bad.xml", devices, error)) << b.text;
        EXPECT_NE(error.find(b.reason), std::string::npos) << error;
        // Searching backwards from position 0 can only match at the start, so this checks that the
        // message begins with the file's name.
        EXPECT_EQ(error.rfind("bad.xml:", 0), 0u) << error;
    }
}

// Damages one value in a module and then one in a device. In both cases the read succeeds, and
// only the item with the value is lost.
TEST(EsiFile, DeviceWithABadValueIsLeftOutTheOthersAreRead)
{
    // The index occurs once, in the module for the Axis slot. The device refers to that module by
    // its ident only, so its own data stays intact.
    const std::string text = std::string(kDrive).replace(std::string(kDrive).find("#x6064"), 6, "#x60ZZ");
    std::vector<Device> devices;
    std::vector<std::string> skipped;
    std::string error;
    ASSERT_TRUE(readEsiText(text, "drive.xml", devices, error, &skipped)) << error;
    // The module with the bad entry is left out, so the Axis slot names it.
    ASSERT_EQ(devices.size(), 2u);
    ASSERT_EQ(skipped.size(), 1u);
    EXPECT_NE(skipped[0].find("Entry Index '#x60ZZ' is not a number"), std::string::npos) << skipped[0];
    // Just the device's own TxPDO is left, where the undamaged file gives two. The slot's default
    // module is missing, so the slot adds a note in place of a PDO.
    EXPECT_EQ(devices[0].txPdos.size(), 1u);
    EXPECT_NE(devices[0].notes[0].find("is not in the file"), std::string::npos) << devices[0].notes[0];

    const std::string badDevice = std::string(kDrive).replace(std::string(kDrive).find("RevisionNo=\"7\""), 14,
                                                              "RevisionNo=\"x\"");
    // Both lists are used again and emptied first, so the counts below belong to the second read
    // alone.
    devices.clear();
    skipped.clear();
    ASSERT_TRUE(readEsiText(badDevice, "drive.xml", devices, error, &skipped)) << error;
    // Revision 7 is dropped, although its name and product code can be read. Revision 3 of the
    // same product stays.
    ASSERT_EQ(devices.size(), 1u);
    EXPECT_EQ(devices[0].revision, 3u);
    ASSERT_EQ(skipped.size(), 1u);
    EXPECT_NE(skipped[0].find("drive.xml:"), std::string::npos);
    EXPECT_NE(skipped[0].find("(device DRV-1 left out)"), std::string::npos) << skipped[0];
}

// Goes through three starts of the library on one folder: without a cache, with nothing changed,
// and with one file changed and another removed. Every block makes its own object, so what it
// knows of the earlier one can only come from the cache file.
TEST_F(EsiLibraryTest, ChangedFileIsReadAgainUnchangedOneComesFromTheCache)
{
    write("drive.xml", kDrive);
    write("sub/io.XML", ioTerminal("ISO-8859-1", 1));
    write("broken.xml", "<EtherCATInfo><Vendor>");
    write("notes.txt", "not an ESI file, not even looked at");

    {
        Library lib = library();
        const RefreshStats cold = lib.refresh();
        // The broken file counts as read, and the one named ".XML" in the subfolder is found as
        // well. The text file isn't counted.
        EXPECT_EQ(cold.filesRead, 3u);
        EXPECT_EQ(cold.filesCached, 0u);
        EXPECT_TRUE(cold.cacheWritten);
        // Two revisions of the drive and one terminal. The broken file adds none.
        EXPECT_EQ(lib.deviceCount(), 3u);
        // The broken file is listed with its reason; the others are indexed.
        int broken = 0;
        for (const FileState &f : lib.files())
            if (!f.error.empty()) {
                ++broken;
                EXPECT_NE(f.error.find("broken.xml:1:"), std::string::npos) << f.error;
            }
        EXPECT_EQ(broken, 1);
    }

    // A new process: everything from the cache, nothing read.
    {
        Library lib = library();
        const RefreshStats warm = lib.refresh();
        EXPECT_EQ(warm.filesRead, 0u);
        // The broken file is among the three, so a failure is remembered too and the file isn't
        // parsed again until it changes.
        EXPECT_EQ(warm.filesCached, 3u);
        // Nothing was different, so the cache file is left as it is.
        EXPECT_FALSE(warm.cacheWritten);
        const auto match = lib.find(0xABC, 0x2402, 3);
        ASSERT_TRUE(match);
        EXPECT_TRUE(match->exactRevision);
        EXPECT_EQ(match->device->rxPdos.size(), 4u); // the cache keeps the whole device
        EXPECT_EQ(match->device->rxPdos[0].excludes, std::vector<uint16_t>{0x1601});
        // This entry belongs to the module's PDO. The cache therefore holds the device with its
        // default modules already merged in.
        EXPECT_EQ(match->device->txPdos[1].entries[0].index, 0x6064);
        EXPECT_EQ(match->device->notes.size(), 1u);
        EXPECT_EQ(match->device->processDataSm(1)->startAddress, 0x1400);
    }

    // Same size, new time: read again; removed file: dropped.
    write("sub/io.XML", ioTerminal("ISO-8859-1", 2));
    // Revision 2 is as long as revision 1, so the size can't give the change away. The time is
    // moved on by five seconds, because two quick writes could fall on the same time stamp.
    fs::last_write_time(m_dir / "esi" / "sub" / "io.XML",
                        fs::last_write_time(m_dir / "esi" / "sub" / "io.XML") + std::chrono::seconds(5));
    fs::remove(m_dir / "esi" / "broken.xml");
    {
        Library lib = library();
        const RefreshStats stats = lib.refresh();
        // The terminal is read, the drive comes from the cache, and the removed file is dropped:
        // one each.
        EXPECT_EQ(stats.filesRead, 1u);
        EXPECT_EQ(stats.filesCached, 1u);
        EXPECT_EQ(stats.filesDropped, 1u);
        // The new revision is found exactly, so the device was replaced along with the file's
        // entry.
        ASSERT_TRUE(lib.find(0xABC, 0x10208, 2));
        EXPECT_TRUE(lib.find(0xABC, 0x10208, 2)->exactRevision);
    }
}

TEST_F(EsiLibraryTest, DamagedCacheIsIgnored)
{
    write("drive.xml", kDrive);
    // This run is only there to write a cache that can then be damaged.
    library().refresh();
    const fs::path cache = m_dir / "cache" / "index.bin";
    const auto size = fs::file_size(cache);
    // The cuts leave three bytes, half of the file, and all but the last byte. The last is the
    // hardest to notice, since nearly all the data is still there.
    for (const uintmax_t cut : {uintmax_t{3}, size / 2, size - 1}) {
        fs::resize_file(cache, cut);
        Library lib = library();
        const RefreshStats stats = lib.refresh();
        // One file read means that nothing was taken from the damaged cache, not even the part
        // before the cut.
        EXPECT_EQ(stats.filesRead, 1u) << cut;
        EXPECT_EQ(lib.deviceCount(), 2u);
    }
}

TEST_F(EsiLibraryTest, LookupPrefersTheExactThenTheNearestRevision)
{
    write("drive.xml", kDrive);
    Library lib({(m_dir / "esi").string()}, "");
    lib.refresh();
    const struct {
        uint32_t asked, found;
        bool exact;
    } cases[] = {{3, 3, true}, {7, 7, true}, {4, 3, false}, {6, 7, false}, {5, 7, false}, {100, 7, false}};
    for (const auto &c : cases) {
        const auto m = lib.find(0xABC, 0x2402, c.asked);
        ASSERT_TRUE(m) << c.asked;
        EXPECT_EQ(m->device->revision, c.found) << c.asked;
        EXPECT_EQ(m->exactRevision, c.exact) << c.asked;
    }
    // Only the revision may differ. Another product code gives no match, however close the rest
    // is.
    EXPECT_FALSE(lib.find(0xABC, 0x9999, 1));
    // Without a revision the lookup returns every revision of the product.
    EXPECT_EQ(lib.find(0xABC, 0x2402).size(), 2u);
}

TEST(EsiFolders, DefaultThenPathThenSimulatorFolder)
{
    ::setenv("XDG_DATA_HOME", "/data", 1);
    ::setenv("KYT_ESI_PATH", "/a:/b::/a", 1);
    ::setenv("KYT_SIM_ESI", "/sim", 1);
    // The order is the default folder, the path list, the simulator's folder, then the caller's
    // own. The empty part between the two colons is skipped, and a folder named again keeps its
    // first place: the second "/a" and the caller's "/b" add nothing.
    EXPECT_EQ(defaultFolders({"/x", "/b"}),
              (std::vector<std::string>{"/data/KytOxa/esi", "/a", "/b", "/sim", "/x"}));
    ::unsetenv("XDG_DATA_HOME");
    ::unsetenv("KYT_ESI_PATH");
    ::unsetenv("KYT_SIM_ESI");
}
