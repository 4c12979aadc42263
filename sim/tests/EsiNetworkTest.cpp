// Virtual slaves from ESI files: which device is read, what goes wrong with
// file and line, and what the slaves show through the master library.
#include "NetworkHost.hpp"
#include "kyt/desc/SiiImage.hpp"
#include "kyt/sim/EniNetwork.hpp"
#include "kyt/sim/EsiNetwork.hpp"
#include "kyt/sim/Simulator.hpp"

#include <gmock/gmock.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>

using namespace kyt::sim;
using namespace kyt::sim::testing;
using ::testing::ElementsAre;
using ::testing::HasSubstr;

namespace {

// Three levels of tests share these helpers. The first calls the ESI and network file readers
// directly, on fixtures or on text written to a Scratch folder, and checks the description or the
// error text. The second hands the resulting NetworkDescription to a NetworkHost fixture, calls
// start() or startInState(), and reads the slaves back through the KYT_ functions, the SDO helpers
// and net. The third does the same with an ENI network that an ESI folder enriches. Expected
// values, some of them line numbers, are tied to the fixture files, so a changed fixture can need
// changed tables here.
const std::string kData = KYT_ESI_FIXTURES;
// Built from kData at start-up, so it has to stay below it: globals of one source file are
// initialized in the order of their definition.
const std::string kEsi = kData + "/esi";

NetworkDescription lineFromNetworkFile()
{
    std::string error;
    auto network = networkFromNetworkFile(kData + "/esi_line.txt", error);
    // EXPECT and not ASSERT, because a gtest ASSERT returns without a value and cannot stand in a
    // function that returns one. A failed read is recorded here and the caller goes on with an
    // empty network, so tests check the slave count before they index.
    EXPECT_TRUE(network) << error;
    return network ? *network : NetworkDescription{};
}

// A scratch folder with files written by the test.
class Scratch {
public:
    // The process id keeps parallel test runs apart, the counter keeps several folders of one run
    // apart: the third Scratch of a process gets a name ending in "_2".
    Scratch()
        : dir_(std::filesystem::temp_directory_path() /
               ("kyt_esi_" + std::to_string(::getpid()) + "_" + std::to_string(counter_++)))
    {
        std::filesystem::create_directories(dir_);
    }
    // Takes everything in the folder with it, copied fixtures included. Paths from write() and
    // path() are dead once the object goes out of scope.
    ~Scratch() { std::filesystem::remove_all(dir_); }
    std::string write(const std::string &name, const std::string &text) const
    {
        // The stream is a temporary, so it is flushed and closed at the end of this statement,
        // before the caller gets the path and opens the file. Subfolders are not created here; a
        // test that needs one makes it first.
        std::ofstream(dir_ / name) << text;
        return (dir_ / name).string();
    }
    std::string path() const { return dir_.string(); }

private:
    static inline int counter_ = 0;
    std::filesystem::path dir_;
};

std::string readText(const std::string &path)
{
    // A file that cannot be opened gives an empty string, not an error. In
    // BrokenFilesNameFileLineAndReason that still shows: the search for the text to replace fails
    // and replace() throws.
    std::ifstream in(path);
    return std::string(std::istreambuf_iterator<char>(in), {});
}

TEST(EsiFile, ReadsTheDeviceAskedFor)
{
    // A null name turns a row into an error case. Product 0x3001 stands in family.xml with
    // revisions 1 to 3: no revision picks 3, a given one must match exactly, so 7 is an error. The
    // row for 0x3002 fails on a bad entry of that device, while the 0x3001 rows read the same file
    // without trouble: a fault in one device does not spoil its neighbours.
    struct Case {
        const char *file;
        uint32_t product;
        std::optional<uint32_t> revision;
        const char *name;      // nullptr: an error is expected
        const char *errorText; // what the error says
    } cases[] = {
        {"family.xml", 0x3001, std::nullopt, "Analog input 4Ch rev 3", nullptr},
        {"family.xml", 0x3001, 2, "Analog input 3Ch rev 2", nullptr},
        {"family.xml", 0x3001, 1, "Analog input 2Ch rev 1", nullptr},
        {"family.xml", 0x3002, std::nullopt, nullptr, "family.xml:41: Entry Index '#x60ZZ' is not a number"},
        {"family.xml", 0x3001, 7, nullptr,
         "family.xml: no device with product code #x00003001 and revision #x00000007"},
        {"drive.xml", 0x9999, std::nullopt, nullptr, "no device with product code #x00009999"},
        {"missing.xml", 0x3001, std::nullopt, nullptr, "missing.xml: cannot open the file"},
        {"io_terminal.xml", 0x10208, 0x10000, "Digital terminal 8DI/8DO", nullptr},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(std::string(c.file) + " " + std::to_string(c.product));
        std::string error;
        const auto slave = slaveFromEsiFile(kEsi + "/" + c.file, c.product, c.revision, error);
        if (c.name) {
            // ASSERT, since the next lines dereference the slave. It ends the whole test, so later
            // rows are not run after such a failure.
            ASSERT_TRUE(slave) << error;
            EXPECT_EQ(slave->name, c.name);
            EXPECT_EQ(slave->vendorId, 0xABCu);
            EXPECT_EQ(slave->productCode, c.product);
        } else {
            EXPECT_FALSE(slave);
            EXPECT_THAT(error, HasSubstr(c.errorText));
        }
    }
}

TEST(EsiFile, BrokenFilesNameFileLineAndReason)
{
    const std::string drive = readText(kEsi + "/drive.xml");
    // Changes the first occurrence in a fresh copy, so the cases do not add up. If the fixture no
    // longer holds the text, find() gives npos and replace() throws out_of_range, which fails the
    // test instead of feeding it an undamaged file.
    const auto replaced = [&](const std::string &from, const std::string &to) {
        std::string text = drive;
        text.replace(text.find(from), from.size(), to);
        return text;
    };
    struct Case {
        const char *what;
        std::string text;
        const char *errorText;
    } cases[] = {
        {"cut short", drive.substr(0, drive.size() / 2), "drive.xml:"},
        {"unknown data type", replaced("<Type>DT1A01</Type>", "<Type>DT9999</Type>"),
         "drive.xml:124: object #x1A01 'Error mapping' has the unknown data type 'DT9999'"},
        {"default data that are no hex", replaced("B80B0000", "B80B0G00"), "DefaultData"},
        {"unclosed element", replaced("</Name>", ""), "mismatched tag"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        // One folder per case lets the damaged copy keep the name drive.xml, which the expected
        // texts contain.
        Scratch scratch;
        const std::string path = scratch.write("drive.xml", c.text);
        std::string error;
        EXPECT_FALSE(slaveFromEsiFile(path, 0x2402, std::nullopt, error));
        EXPECT_THAT(error, HasSubstr(c.errorText));
        EXPECT_THAT(error, HasSubstr(path + ":")) << "names the file";
    }
}

// A CoE device with the given XML declaration, device name and objects.
std::string smallDevice(const std::string &declaration, const std::string &name, const std::string &objects = "")
{
    return declaration + "\n<EtherCATInfo><Vendor><Id>#x00000ABC</Id></Vendor><Descriptions><Devices>\n"
                         "<Device><Type ProductCode=\"#x77\" RevisionNo=\"1\">T</Type><Name>" +
           name +
           "</Name><Mailbox><CoE SdoInfo=\"1\"/></Mailbox>\n"
           "<Profile><Dictionary><Objects>" +
           objects + "</Objects></Dictionary></Profile></Device></Devices></Descriptions></EtherCATInfo>\n";
}

// The pointer leads into s.objects, so it holds as long as s lives and its list is unchanged. Null
// when no object has the index.
const ObjectDescription *objectOf(const SlaveDescription &s, uint16_t index)
{
    for (const ObjectDescription &o : s.objects)
        if (o.index == index)
            return &o;
    return nullptr;
}

TEST(EsiFile, ReadsTheEncodingsVendorsDeclare)
{
    // Whatever the file declares, the name comes out as UTF-8: the single byte E4 of Latin-1
    // becomes C3 A4. In windows-1252 the byte 80 is the euro sign and 93 and 94 are curly quotes,
    // where Latin-1 has control characters, so the two must not be treated alike. E4 followed by
    // "t" is refused as UTF-8, because E4 opens a three-byte sequence and "t" cannot continue it.
    // In new rows, a hex escape must not be followed by a letter from a to f, which C++ would take
    // into the escape.
    struct Case {
        const char *declaration;
        std::string name;     // as the file holds it
        const char *expected; // UTF-8; nullptr: refused
    } cases[] = {
        {"<?xml version=\"1.0\" encoding=\"ISO8859-1\"?>", "Ger\xe4t", "Ger\xc3\xa4t"},
        {"<?xml version=\"1.0\" encoding=\"iso-8859-1\"?>", "Ger\xe4t", "Ger\xc3\xa4t"},
        {"<?xml version=\"1.0\" encoding=\"ISO_8859-1\"?>", "Ger\xe4t", "Ger\xc3\xa4t"},
        {"<?xml version='1.0' encoding='latin1'?>", "Ger\xe4t", "Ger\xc3\xa4t"},
        {"<?xml version=\"1.0\" encoding=\"windows-1252\"?>", "10 \x80 \x93x\x94", "10 \xe2\x82\xac \xe2\x80\x9cx\xe2\x80\x9d"},
        {"<?xml version=\"1.0\" encoding=\"UTF-8\"?>", "Ger\xc3\xa4t", "Ger\xc3\xa4t"},
        {"\xef\xbb\xbf<?xml version=\"1.0\" encoding=\"utf-8\"?>", "Ger\xc3\xa4t", "Ger\xc3\xa4t"},
        {"<?xml version=\"1.0\" encoding=\"UTF8\"?>", "Ger\xc3\xa4t \xe2\x82\xac", "Ger\xc3\xa4t \xe2\x82\xac"},
        {"<?xml version=\"1.0\" encoding=\"UTF8\"?>", "Ger\xe4t", nullptr},
        {"<?xml version=\"1.0\" encoding=\"EBCDIC-037\"?>", "x", nullptr},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.declaration);
        Scratch scratch;
        const std::string path = scratch.write("enc.xml", smallDevice(c.declaration, c.name));
        std::string error;
        const auto slave = slaveFromEsiFile(path, 0x77, std::nullopt, error);
        if (c.expected) {
            ASSERT_TRUE(slave) << error;
            EXPECT_EQ(slave->name, c.expected);
        } else {
            EXPECT_FALSE(slave);
            EXPECT_THAT(error, HasSubstr("enc.xml:"));
        }
    }
}

TEST(EsiFile, ValuesAtTheEdgesOfTheirTypes)
{
    // The first two defaults lie above the signed 64-bit range, once in hex and once in decimal;
    // the second is 2^64 - 1. The long string gives no BitSize, so its length has to come from the
    // type name. The negative one must be stored as two's complement in four bytes, lowest byte
    // first: -2 becomes FE FF FF FF.
    const std::string objects =
        "<Object><Index>#x2000</Index><Name>Big</Name><Type>ULINT</Type><BitSize>64</BitSize>"
        "<Info><DefaultValue>#xFEDCBA9876543210</DefaultValue></Info></Object>"
        "<Object><Index>#x2001</Index><Name>Max</Name><Type>ULINT</Type><BitSize>64</BitSize>"
        "<Info><DefaultValue>18446744073709551615</DefaultValue></Info></Object>"
        "<Object><Index>#x2002</Index><Name>Long text</Name><Type>STRING(9000)</Type></Object>"
        "<Object><Index>#x2003</Index><Name>Negative</Name><Type>DINT</Type><BitSize>32</BitSize>"
        "<Info><DefaultValue>-2</DefaultValue></Info></Object>"
        "<Object><Index>#x2004</Index><Name>Version</Name><Type>STRING(0)</Type><BitSize>0</BitSize>"
        "<Info><DefaultString>1.0</DefaultString></Info></Object>";
    Scratch scratch;
    const std::string path = scratch.write("edge.xml", smallDevice("<?xml version=\"1.0\"?>", "Edge", objects));
    std::string error;
    const auto slave = slaveFromEsiFile(path, 0x77, std::nullopt, error);
    ASSERT_TRUE(slave) << error;
    // A missing object gives an empty vector, so the comparison fails with a readable message
    // instead of following a null pointer. An object without entries makes at(0) throw.
    const auto value = [&](uint16_t index) {
        const ObjectDescription *o = objectOf(*slave, index);
        return o ? o->entries.at(0).value : std::vector<uint8_t>{};
    };
    EXPECT_THAT(value(0x2000), ElementsAre(0x10, 0x32, 0x54, 0x76, 0x98, 0xBA, 0xDC, 0xFE));
    EXPECT_EQ(value(0x2001), std::vector<uint8_t>(8, 0xFF));
    EXPECT_THAT(value(0x2003), ElementsAre(0xFE, 0xFF, 0xFF, 0xFF));
    // A 16-bit bit length holds 8191 characters; more must not wrap to a
    // short string (9000 * 8 would wrap to 6464 bits).
    const ObjectDescription *text = objectOf(*slave, 0x2002);
    ASSERT_TRUE(text);
    // 8191 * 8 = 65528 is the last whole number of bytes a 16-bit length can express; 8192 * 8 =
    // 65536 would already wrap to 0.
    EXPECT_EQ(text->entries.at(0).bitLength, 8191 * 8);
    EXPECT_EQ(text->entries.at(0).value.size(), 8191u);
    // A STRING(0) is as long as its default, or a listing would skip it.
    const ObjectDescription *version = objectOf(*slave, 0x2004);
    ASSERT_TRUE(version);
    EXPECT_EQ(version->entries.at(0).bitLength, 24);
    EXPECT_EQ(value(0x2004), (std::vector<uint8_t>{'1', '.', '0'}));

    // A default above even the unsigned range is still an error.
    const std::string tooBig = "<Object><Index>#x2000</Index><Name>Big</Name><Type>ULINT</Type><BitSize>64</BitSize>"
                               "<Info><DefaultValue>18446744073709551616</DefaultValue></Info></Object>";
    EXPECT_FALSE(slaveFromEsiFile(scratch.write("big.xml", smallDevice("<?xml version=\"1.0\"?>", "Big", tooBig)),
                                  0x77, std::nullopt, error));
    EXPECT_THAT(error, HasSubstr("DefaultValue '18446744073709551616'"));
}

TEST(EsiFile, AReadErrorIsNoEndOfFile)
{
    // A folder opens as a file on Linux but every read fails.
    Scratch scratch;
    std::string error;
    EXPECT_FALSE(slaveFromEsiFile(scratch.path(), 0x77, std::nullopt, error));
    // A failed read has its own wording, apart from the "cannot open the file" that a missing file
    // gives. Taken for the end of the file, it would show up as an XML error about an empty
    // document.
    EXPECT_THAT(error, HasSubstr(scratch.path() + ": cannot read the file"));
}

TEST(NetworkFile, ListsSlavesInBusOrder)
{
    const NetworkDescription n = lineFromNetworkFile();
    // Stops the test before the indexing below when the file could not be read and the list is
    // empty.
    ASSERT_EQ(n.slaves.size(), 3u);
    EXPECT_EQ(n.slaves[0].name, "Servo SV-2");
    EXPECT_EQ(n.slaves[1].name, "Digital terminal 8DI/8DO");
    EXPECT_EQ(n.slaves[2].revision, 3u) << "the newest revision when none is given";
    EXPECT_EQ(n.slaves[0].kind, SlaveKind::drive402);
}

TEST(NetworkFile, ProblemsNameTheLine)
{
    // Paths in the file are resolved from the folder of the network file, which is why the ESI
    // files are copied beside it. Comments and blank lines list nothing, and with no slave at all
    // there is no line to name. The row with 0x3002 has a fault inside the ESI file, yet the
    // message must also lead to the line of the network file that asked for the device. Numbers
    // may be decimal: 9 comes back as #x00000009.
    struct Case {
        const char *text;
        const char *errorText;
    } cases[] = {
        {"esi/drive.xml 0x2402\nesi/drive.xml\n", "line.txt:2: expected: <ESI file> <product code> [<revision>]"},
        {"esi/drive.xml two\n", "line.txt:1: 'two' is not a number"},
        {"esi/drive.xml 0x2402 0x3 extra\n", "line.txt:1: expected"},
        {"\"esi/drive.xml 0x2402\n", "line.txt:1: a quote is not closed"},
        {"# nothing\n\n", "line.txt: no slave listed"},
        {"esi/drive.xml 0x2402\nesi/family.xml 0x3002\n", "line.txt:2: "},
        {"esi/drive.xml 0x2402 9\n", "no device with product code #x00002402 and revision #x00000009"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.text);
        Scratch scratch;
        std::filesystem::create_directory(scratch.path() + "/esi");
        for (const char *f : {"drive.xml", "family.xml"})
            std::filesystem::copy_file(kEsi + "/" + f, scratch.path() + "/esi/" + f);
        std::string error;
        EXPECT_FALSE(networkFromNetworkFile(scratch.write("line.txt", c.text), error));
        EXPECT_THAT(error, HasSubstr(c.errorText));
    }
    std::string error;
    const std::string eni = kData + "/esi_eni.xml";
    // The same entry point takes both kinds of file: the XML one is read as ENI, the text ones as
    // a list of slaves.
    ASSERT_TRUE(networkFromFile(eni, nullptr, error)) << "an XML file is an ENI file: " << error;
    EXPECT_FALSE(networkFromFile(kData + "/none.txt", nullptr, error));
    EXPECT_THAT(error, HasSubstr("none.txt: no such file"));

    // The chip counts its slaves in one byte: a longer line is refused with
    // its size, not brought up miscounted.
    Scratch scratch;
    std::filesystem::create_directory(scratch.path() + "/esi");
    std::filesystem::copy_file(kEsi + "/drive.xml", scratch.path() + "/esi/drive.xml");
    std::string line;
    // 256 is the count that hurts most in one byte: it wraps to 0 and would look like a bus
    // without slaves. The limit named in the error is lower, 254.
    for (int i = 0; i < 256; ++i)
        line += "esi/drive.xml 0x2402\n";
    EXPECT_FALSE(networkFromFile(scratch.write("long.txt", line), nullptr, error));
    EXPECT_THAT(error, HasSubstr("long.txt: 256 slaves; the chip counts at most 254"));
}

// The line of the network file under the real master library.
class EsiLine : public NetworkHost {
protected:
    // gtest makes a new fixture object for each test, so the file is read again and what one test
    // writes is not in the next one's description. Slave 0 is the servo drive, 1 the I/O terminal
    // without mailbox, 2 the analog input.
    EsiLine() : NetworkHost(lineFromNetworkFile()) {}
};

struct Listed {
    uint16_t index = 0;
    std::string name;
    uint8_t objectCode = 0;
    uint16_t dataType = 0;
    uint8_t maxSub = 0;
};
struct ListedEntry {
    std::string name;
    // access is the CoE bit field: bits 0 to 2 allow reading in PREOP, SAFEOP and OP, bits 3 to 5
    // writing in the same states, bit 6 mapping as output, bit 7 mapping as input.
    uint16_t dataType = 0, bitLength = 0, access = 0;
};
struct Browsed {
    std::vector<Listed> objects;
    // Keyed by index and subindex. A subindex the slave does not answer for has no key, so tests
    // look entries up with find() and check the result.
    std::map<std::pair<uint16_t, uint8_t>, ListedEntry> entries;
};

// What the workbench's dictionary dialog reads for one slave.
Browsed browse(uint8_t slave)
{
    // The calls build on one another: the list is allocated, filled for one slave, and then walked
    // by position, not by index. KYT_ReadODDesc picks an object and the KYT_GetOD calls read its
    // fields; KYT_ReadOE and the KYT_GetOE calls do the same for an entry. The list is freed at
    // the end, and the last test step that browses allocates its own again.
    Browsed out;
    EXPECT_EQ(KYT_AllocODOEList(), 1);
    EXPECT_EQ(KYT_ReadODList(slave), 1);
    uint16_t count = 0;
    EXPECT_EQ(KYT_GetODEntries(&count), 1);
    for (uint16_t p = 0; p < count; ++p) {
        Listed o;
        // Zeroed for each object, so a failed call leaves an empty name and not the one of the
        // object before.
        char name[41] = {};
        EXPECT_EQ(KYT_ReadODDesc(p), 1);
        EXPECT_EQ(KYT_GetODIndex(&o.index, p), 1);
        EXPECT_EQ(KYT_GetODName(name), 1);
        EXPECT_EQ(KYT_GetODObjcode(&o.objectCode), 1);
        EXPECT_EQ(KYT_GetODDatatype(&o.dataType), 1);
        EXPECT_EQ(KYT_GetODMaxSub(&o.maxSub), 1);
        o.name = name;
        // maxSub is the highest subindex and not a count, hence the <=: the identity object with
        // maxSub 4 is asked for five entries, 0 to 4.
        for (uint8_t s = 0; s <= o.maxSub; ++s) {
            ListedEntry e;
            char entryName[41] = {};
            // Objects may have holes in their subindices, so a refused entry is left out and is no
            // failure here. If a test expects that entry, its own lookup fails.
            if (KYT_ReadOE(p, s) != 1)
                continue;
            EXPECT_EQ(KYT_GetOEName(entryName), 1);
            EXPECT_EQ(KYT_GetOEDataType(&e.dataType), 1);
            EXPECT_EQ(KYT_GetOEBitLength(&e.bitLength), 1);
            EXPECT_EQ(KYT_GetOEObjAccess(&e.access), 1);
            e.name = entryName;
            out.entries[{o.index, s}] = e;
        }
        out.objects.push_back(o);
    }
    EXPECT_EQ(KYT_FreeODOEList(), 1);
    return out;
}

TEST_F(EsiLine, DictionaryBrowsingShowsTheEsiObjects)
{
    start();
    const Browsed drive = browse(0);
    std::vector<uint16_t> indices;
    for (const Listed &o : drive.objects)
        indices.push_back(o.index);
    // ElementsAre compares order and number as well, so an extra object fails the test just as a
    // missing one does.
    EXPECT_THAT(indices, ElementsAre(0x1000, 0x1008, 0x100A, 0x1018, 0x1600, 0x1601, 0x1A00, 0x1A01, 0x1C00, 0x1C12,
                                     0x1C13, 0x2000, 0x2001, 0x2002, 0x603F, 0x6040, 0x6041, 0x6060, 0x6064,
                                     0x607A, 0x60FF))
        << "the file's objects, in order, and no others";

    // Object codes are those of CoE: 7 a variable, 8 an array, 9 a record. maxSub tells what the
    // object can hold, not what is in use: 0x1600 shows 4 though its PDO has two entries, and
    // 0x1C12 shows 2 with one PDO assigned by default.
    struct ObjectCase {
        uint16_t index;
        const char *name;
        uint8_t objectCode;
        uint16_t dataType;
        uint8_t maxSub;
    } objectCases[] = {
        {0x1008, "Device name", 7, 0x0009, 0},         {0x1018, "Identity", 9, 0x0023, 4},
        {0x1600, "Outputs CSP mapping", 9, 0x0021, 4}, {0x1C00, "Sync manager type", 8, 0x0005, 4},
        {0x1C12, "RxPDO assign", 8, 0x0006, 2},        {0x2001, "Brake delay", 7, 0x0006, 0},
        {0x6060, "Modes of operation", 7, 0x0002, 0},
    };
    for (const ObjectCase &c : objectCases) {
        SCOPED_TRACE(c.name);
        const auto o = std::find_if(drive.objects.begin(), drive.objects.end(),
                                    [&](const Listed &x) { return x.index == c.index; });
        ASSERT_NE(o, drive.objects.end());
        EXPECT_EQ(o->name, c.name);
        EXPECT_EQ(o->objectCode, c.objectCode);
        EXPECT_EQ(o->dataType, c.dataType);
        EXPECT_EQ(o->maxSub, c.maxSub);
    }
    // The access column read bit by bit: 0x0007 is readable in all three states, 0x000F adds
    // writing in PREOP, 0x003F writing in all three. 0x007F also allows mapping as output, and
    // 0x0087 is read-only and can be mapped as input. The bit length of a string follows its
    // default: "Servo SV-2" has ten characters, so 80.
    struct EntryCase {
        uint8_t slave;
        uint16_t index;
        uint8_t sub;
        const char *name;
        uint16_t dataType, bitLength, access;
    } entryCases[] = {
        {0, 0x1018, 2, "Product code", 0x0007, 32, 0x0007},
        {0, 0x1008, 0, "Device name", 0x0009, 80, 0x0007},
        {0, 0x1C12, 2, "SubIndex 002", 0x0006, 16, 0x000F},  // rw in PREOP only
        {0, 0x1A01, 1, "SubIndex 001", 0x0007, 32, 0x0007},  // fixed PDO
        {0, 0x2000, 0, "Motor rated current", 0x0007, 32, 0x003F},
        {0, 0x2001, 0, "Brake delay", 0x0006, 16, 0x000F},
        {0, 0x2002, 0, "Brake mode", 0x0005, 8, 0x003F}, // an enumeration
        {0, 0x6040, 0, "Controlword", 0x0006, 16, 0x007F},
        {0, 0x6041, 0, "Statusword", 0x0006, 16, 0x0087},
        // No dictionary in the file: the objects its PDOs imply.
        {2, 0x6000, 4, "Value 4", 0x0003, 16, 0x0087},
        {2, 0x6000, 0, "SubIndex 000", 0x0005, 8, 0x0007},
    };
    // A row for another slave needs that slave here too. The lookup by operator[] would otherwise
    // make an empty entry for it and the row would fail as not found.
    std::map<uint8_t, Browsed> slaves{{0, drive}, {2, browse(2)}};
    for (const EntryCase &c : entryCases) {
        SCOPED_TRACE(c.name);
        const auto e = slaves[c.slave].entries.find({c.index, c.sub});
        ASSERT_NE(e, slaves[c.slave].entries.end());
        EXPECT_EQ(e->second.name, c.name);
        EXPECT_EQ(e->second.dataType, c.dataType);
        EXPECT_EQ(e->second.bitLength, c.bitLength);
        EXPECT_EQ(e->second.access, c.access);
    }
    // The list is allocated and freed around the refused read as well: a failed KYT_ReadODList
    // does not release it.
    EXPECT_EQ(KYT_AllocODOEList(), 1);
    EXPECT_EQ(KYT_ReadODList(1), -1) << "the I/O terminal has no mailbox";
    EXPECT_EQ(KYT_FreeODOEList(), 1);
}

TEST_F(EsiLine, SdoReadsReturnTheEsiDefaults)
{
    start();
    // A mapping entry packs index, subindex and bit length into 32 bits: 0x607A0020 is object
    // 0x607A, subindex 0, 32 bits. The low word of the device type, 0x0192, is 402 in decimal, the
    // drive profile. Subindex 0 of 0x1C12 counts the assigned PDOs, and subindex 1 holds the
    // first.
    struct Case {
        uint16_t index;
        uint8_t sub;
        uint64_t value;
    } cases[] = {
        {0x1000, 0, 0x00020192}, {0x1018, 1, 0xABC}, {0x1018, 2, 0x2402},   {0x1018, 3, 3},
        {0x2000, 0, 3000},       {0x2001, 0, 250},   {0x2002, 0, 1},   {0x6060, 0, 8},        {0x1C12, 0, 1},
        {0x1C12, 1, 0x1600},     {0x1C13, 1, 0x1A00}, {0x1600, 2, 0x607A0020}, {0x1C00, 3, 3},
    };
    for (const Case &c : cases)
        EXPECT_EQ(sdoValue(0, c.index, c.sub), c.value) << std::hex << c.index << ":" << int{c.sub};
    const std::vector<uint8_t> name = sdoRead(0, 0x1008, 0, 64);
    // The string is built from all bytes received, so the length is checked too: ten characters,
    // with no terminating zero and no padding.
    EXPECT_EQ(std::string(name.begin(), name.end()), "Servo SV-2");
    EXPECT_EQ(sdoValue(2, 0x6000, 0), 4u) << "implied record of four channels";
}

TEST_F(EsiLine, MappingFollowsTheDevicesRules)
{
    // The rows build on one another and must keep their order. A list is changed in three steps:
    // subindex 0 is set to 0, entries are written, then subindex 0 gets the new count. Refused
    // writes in between leave the list as it was, so 0x1601 ends with the single entry 0x607A0020
    // and 0x1C12 with the single PDO 0x1601. The wrong length row asks for 16 bits (0x10) of an
    // object that has 32. The size column is the width of the write in bytes.
    struct Case {
        const char *name;
        uint16_t index;
        uint8_t sub;
        uint32_t value;
        uint16_t size;
        uint32_t abort; // 0: taken
    } cases[] = {
        {"fixed PDO mapping", 0x1A01, 0, 0, 1, 0x06010002},
        {"fixed PDO mapping entry", 0x1A01, 1, 0x60410010, 4, 0x06010002},
        {"configurable mapping cleared", 0x1601, 0, 0, 1, 0},
        {"an entry the device maps only as an input", 0x1601, 1, 0x60410010, 4, 0x06040041},
        {"an entry with a wrong length", 0x1601, 1, 0x60FF0010, 4, 0x06040041},
        {"an object without PDO mapping", 0x1601, 1, 0x20000020, 4, 0x06040041},
        {"an output the device maps", 0x1601, 1, 0x607A0020, 4, 0},
        {"mapping back in use", 0x1601, 0, 1, 1, 0},
        {"assignment cleared", 0x1C12, 0, 0, 1, 0},
        {"more PDOs than the assignment holds", 0x1C12, 0, 3, 1, 0x06090031},
        {"a TxPDO as output", 0x1C12, 1, 0x1A00, 2, 0x06090030},
        {"the other output PDO", 0x1C12, 1, 0x1601, 2, 0},
        {"assignment back in use", 0x1C12, 0, 1, 1, 0},
    };
    start();
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(sdoWrite(0, c.index, c.sub, c.value, c.size), c.abort == 0 ? 1 : -1);
        // A write that is taken must also show 0 here, even right after a refused one, so an old
        // abort code may not linger.
        EXPECT_EQ(net.lastSdoAbort(), c.abort);
    }
    // The step from PREOP to SAFEOP is where the mapping takes effect. The output image shrinks
    // from the 48 bits of the default PDO, 16 for the controlword and 32 for the target, to the 32
    // bits of the one entry mapped above.
    ASSERT_EQ(KYT_EcatStateSet(0, KYT_AL_SAFEOP), 1);
    EXPECT_EQ(net.place(0).outputBits, 32u) << "the new mapping decides the image";
    // 0x1C12 can be written in PREOP only, so the drive has to go back before the assignment is
    // changed again.
    ASSERT_EQ(KYT_EcatStateSet(0, KYT_AL_PREOP), 1);
    ASSERT_EQ(sdoWrite(0, 0x1C12, 0, 0, 1), 1);
    // Clearing the count keeps the entries: subindex 1 still holds 0x1601, and with 0x1600 in
    // subindex 2 a count of 2 assigns both.
    ASSERT_EQ(sdoWrite(0, 0x1C12, 2, 0x1600, 2), 1);
    ASSERT_EQ(sdoWrite(0, 0x1C12, 0, 2, 1), 1);
    // The single writes are all taken, since the conflict lies in the combination. It is found
    // when the state change checks the whole assignment, and the AL status code then names the
    // output configuration as the reason.
    EXPECT_EQ(KYT_EcatStateSet(0, KYT_AL_SAFEOP), -1) << "0x1600 and 0x1601 exclude each other";
    EXPECT_EQ(net.alStatusCode(0), 0x001Du);
    // Bit 0x10 acknowledges the error of the failed change. A count of 1 then drops 0x1600 while
    // 0x1601 stays, and the same state change goes through.
    ASSERT_EQ(KYT_EcatStateSet(0, KYT_AL_PREOP | 0x10), 1);
    ASSERT_EQ(sdoWrite(0, 0x1C12, 0, 1, 1), 1);
    ASSERT_EQ(KYT_EcatStateSet(0, KYT_AL_SAFEOP), 1);
    // The value and its two bytes fit the object, so the refusal comes from the state alone:
    // access 0x000F has no write bit for SAFEOP. The abort code says the same.
    EXPECT_EQ(sdoWrite(0, 0x2001, 0, 5, 2), -1) << "writable in PREOP only";
    EXPECT_EQ(net.lastSdoAbort(), 0x08000022u);
}

// Words 0 up to the end category, read as the SII editor reads them: two
// words per request through the library.
std::vector<uint8_t> siiThroughLibrary(uint8_t slave)
{
    std::vector<uint8_t> bytes;
    // The SII is addressed in 16-bit words. As reading goes on without gaps from word 0, the
    // number of words held is also the next address to read.
    const auto words = [&] { return bytes.size() / 2; };
    const auto read = [&](std::size_t address) {
        EXPECT_EQ(KYT_EcatEepromReq(KYT_EEPROM_READ, slave, static_cast<uint16_t>(address), 0, 1000000), 1);
        uint8_t buf[8] = {};
        EXPECT_EQ(KYT_EcatEepromGet(buf), 1);
        bytes.insert(bytes.end(), buf, buf + 4);
    };
    // The part before the first category has a fixed length and is read without looking into it.
    // The lengths needed to go further come after it.
    while (words() < sii::kFirstCategoryWord)
        read(words());
    // Each category is a type word, a length word counted in words, and the data. With 3 words of
    // data at word 64, the next category starts at 64 + 2 + 3 = 69. The bound ends the walk when
    // no end mark turns up.
    for (std::size_t at = sii::kFirstCategoryWord; at + 1 < 4096;) {
        // Loads the data of the category just stepped over along with the next type and length
        // words, so the vector has no holes and a byte offset is always twice the word address.
        while (words() < at + 2)
            read(words());
        const auto type = static_cast<uint16_t>(bytes[2 * at] | bytes[2 * at + 1] << 8);
        if (type == sii::kCatEnd)
            break;
        at += 2u + static_cast<uint16_t>(bytes[2 * at + 2] | bytes[2 * at + 3] << 8);
    }
    return bytes;
}

TEST_F(EsiLine, SiiImageDecodesToTheEsiDevice)
{
    start();
    // The bytes have gone through the library's EEPROM requests, so this checks the image as a
    // master sees it, decoded by separate code and not by the code that read the ESI file.
    const sii::Info drive = sii::Decode(siiThroughLibrary(0));
    EXPECT_TRUE(drive.ChecksumOk()) << "CRC-8 of the configuration area";
    EXPECT_TRUE(drive.bEndFound);
    EXPECT_THAT(drive.notes, ::testing::IsEmpty());
    EXPECT_EQ(drive.u16PdiControl, 0x0E05) << "configuration area from ConfigData";
    EXPECT_EQ(drive.u16SyncImpulseLen, 0x000A);
    EXPECT_EQ(drive.identity.u32VendorId, 0xABCu);
    EXPECT_EQ(drive.identity.u32ProductCode, 0x2402u);
    EXPECT_EQ(drive.identity.u32Revision, 3u);
    EXPECT_EQ(drive.mailbox.u16StdRecvOffset, 0x1000);
    EXPECT_EQ(drive.mailbox.u16StdRecvSize, 128);
    EXPECT_EQ(drive.mailbox.u16StdSendOffset, 0x1080);
    EXPECT_EQ(drive.mailbox.u16BootSendOffset, 0x1174) << "bootstrap mailbox from the file";
    EXPECT_EQ(drive.mailbox.u16BootSendSize, 500);
    EXPECT_EQ(drive.mailbox.u16Protocols, 0x000C) << "CoE and FoE";
    // The size word counts kilobits less one: (31 + 1) * 1024 / 8 = 4096 bytes.
    EXPECT_EQ(drive.u16SizeWord, 31) << "4096 bytes";
    ASSERT_TRUE(drive.general);
    EXPECT_EQ(drive.String(drive.general->u8NameIdx), "Servo SV-2");
    EXPECT_EQ(drive.String(drive.general->u8OrderIdx), "SV-2");
    EXPECT_EQ(drive.String(drive.general->u8GroupIdx), "Drive");
    // 0x2F sets bits 0 to 3 and bit 5; bit 4, upload at start-up, is clear.
    EXPECT_EQ(drive.general->u8CoeDetails, 0x2F) << "SDO, SDO information, PDO assign and config, complete access";
    EXPECT_EQ(drive.general->u8FoeDetails, 1);
    // Four bits for each port, beginning with port 0 in the lowest: ports 0 and 1 are used, 2 and
    // 3 are not.
    EXPECT_EQ(drive.general->u16PhysicalPorts, 0x0011);
    EXPECT_EQ(drive.general->n16CurrentOnEbusMa, 120) << "Info/Electrical/EBusCurrent";
    ASSERT_EQ(drive.dcOpModes.size(), 2u);
    EXPECT_EQ(drive.String(drive.dcOpModes[0].u8NameIdx), "FreeRun");
    EXPECT_EQ(drive.dcOpModes[0].u16AssignActivate, 0);
    const sii::DcOpMode &dc = drive.dcOpModes[1];
    EXPECT_EQ(drive.String(dc.u8NameIdx), "DC");
    EXPECT_EQ(drive.String(dc.u8DescIdx), "DC-Synchron");
    EXPECT_EQ(dc.u16AssignActivate, 0x0300);
    EXPECT_EQ(dc.n16Sync0CycleFactor, 1);
    EXPECT_EQ(dc.n16Sync1CycleFactor, -2);
    // The SII field has no sign in its type, so a negative shift has to be cast back before it is
    // compared.
    EXPECT_EQ(static_cast<int32_t>(dc.u32ShiftTime0Ns), -250000);
    EXPECT_EQ(dc.u32ShiftTime1Ns, 125000u);
    EXPECT_THAT(drive.fmmuUsage, ElementsAre(1, 2, 3, 0)) << "padded to whole words";

    // Widening all fields to unsigned lets one line compare a whole sync manager, and makes gtest
    // print the 8-bit fields as numbers and not as characters. The last number is the type: 1 and
    // 2 are mailbox out and in, 3 and 4 process data out and in.
    const auto sm = [](const sii::SyncManager &m) {
        return std::vector<unsigned>{m.u16StartAddress, m.u16Length, m.u8Control, m.u8Enable, m.u8Type};
    };
    ASSERT_EQ(drive.syncManagers.size(), 4u);
    EXPECT_THAT(sm(drive.syncManagers[0]), ElementsAre(0x1000, 128, 0x26, 1, 1));
    EXPECT_THAT(sm(drive.syncManagers[1]), ElementsAre(0x1080, 128, 0x22, 1, 2));
    // The length counts the PDOs assigned by default and not all that could be: of the two output
    // PDOs below one is default, and its 16 + 32 bits make 6 bytes.
    EXPECT_THAT(sm(drive.syncManagers[2]), ElementsAre(0x1100, 6, 0x64, 1, 3)) << "the default PDO's 6 bytes";
    EXPECT_THAT(sm(drive.syncManagers[3]), ElementsAre(0x1400, 6, 0x20, 1, 4));

    // Turns a PDO into lines of text, header first, so a mismatch is readable. Indices appear in
    // decimal: 5632 is 0x1600, 6656 is 0x1A00, 24640 is 0x6040. Flag 1 is mandatory, 2 default, 16
    // fixed. Names are looked up in the drive's string table, so this works for PDOs of the drive
    // and not of another slave.
    const auto pdo = [&](const sii::Pdo &p) {
        std::vector<std::string> out{std::to_string(p.u16Index) + " sm " + std::to_string(p.u8SyncManager) +
                                     " flags " + std::to_string(p.u16Flags) + " " + drive.String(p.u8NameIdx)};
        for (const sii::PdoEntry &e : p.entries)
            out.push_back(std::to_string(e.u16Index) + ":" + std::to_string(e.u8SubIndex) + " " +
                          std::to_string(e.u8BitLength) + " type " + std::to_string(e.u8DataType) + " " +
                          drive.String(e.u8NameIdx));
        return out;
    };
    ASSERT_EQ(drive.rxPdos.size(), 2u);
    EXPECT_THAT(pdo(drive.rxPdos[0]), ElementsAre("5632 sm 2 flags 2 Outputs CSP", "24640:0 16 type 6 Controlword",
                                                  "24698:0 32 type 4 Target position"));
    EXPECT_THAT(pdo(drive.rxPdos[1]), ElementsAre("5633 sm 2 flags 0 Outputs CSV", "24640:0 16 type 6 Controlword",
                                                  "24831:0 32 type 4 Target velocity"));
    ASSERT_EQ(drive.txPdos.size(), 2u);
    EXPECT_THAT(pdo(drive.txPdos[0]), ElementsAre("6656 sm 3 flags 3 Inputs", "24641:0 16 type 6 Statusword",
                                                  "24676:0 32 type 4 Position actual value"));
    // Flag 16 marks the PDO as fixed; it is the one whose mapping object 0x1A01 refuses writes in
    // MappingFollowsTheDevicesRules.
    EXPECT_THAT(pdo(drive.txPdos[1]), ElementsAre("6657 sm 3 flags 16 Error", "24639:0 16 type 6 Error code"));

    const sii::Info io = sii::Decode(siiThroughLibrary(1));
    EXPECT_TRUE(io.ChecksumOk());
    EXPECT_EQ(io.u16PdiControl, 0x0004);
    EXPECT_EQ(io.u16SyncImpulseLen, 100);
    EXPECT_EQ(io.identity.u32ProductCode, 0x10208u);
    EXPECT_EQ(io.mailbox.u16Protocols, 0);
    EXPECT_EQ(io.mailbox.u16StdRecvSize, 0) << "no mailbox";
    ASSERT_TRUE(io.general);
    EXPECT_EQ(io.String(io.general->u8NameIdx), "Digital terminal 8DI/8DO") << "the English name";
    EXPECT_EQ(io.general->u8CoeDetails, 0);
    ASSERT_EQ(io.syncManagers.size(), 2u);
    EXPECT_THAT(sm(io.syncManagers[0]), ElementsAre(0x0F00, 1, 0x44, 1, 3));
    EXPECT_THAT(sm(io.syncManagers[1]), ElementsAre(0x1000, 3, 0x00, 1, 4)) << "two input PDOs, 24 bits";
    ASSERT_EQ(io.rxPdos.size(), 1u);
    EXPECT_EQ(io.rxPdos[0].u16Flags, 0x0013) << "mandatory, default, fixed";
    // The gap is an entry of its own. Without it the bits after it would move.
    EXPECT_EQ(io.rxPdos[0].entries.size(), 5u) << "with the gap";
    EXPECT_EQ(io.txPdos.size(), 2u);
    EXPECT_EQ(net.siiImage(1).size(), 1024u) << "Eeprom/ByteSize";
}

// An ENI network, and the same with the ESI folder.
class EsiEnriched : public NetworkHost {
protected:
    static NetworkDescription enriched()
    {
        std::string error;
        // The ENI is read first and the enrichment changes that network in place. A slave with no
        // fitting ESI device is no error: its position is reported, here 2, and it stays as the
        // ENI describes it.
        auto n = networkFromEniFile(kData + "/esi_eni.xml", error);
        EXPECT_TRUE(n) << error;
        std::vector<std::size_t> unmatched;
        EXPECT_TRUE(n && enrichFromEsiFolder(*n, kEsi, error, &unmatched)) << error;
        EXPECT_THAT(unmatched, ElementsAre(2u));
        return n ? *n : NetworkDescription{};
    }
    EsiEnriched() : NetworkHost(enriched()) {}
};

TEST_F(EsiEnriched, KeepsTheEniProcessImageWithTheVendorsDictionary)
{
    startInState(KYT_AL_SAFEOP);
    // Bits as the ENI maps them: drive 48 out / 64 in, terminal 8 / 24
    // (with padding), the slave without ESI 0 / 8.
    const ImagePlace expected[] = {{0, 48, 0, 64}, {48, 8, 64, 24}, {56, 0, 88, 8}};
    for (uint16_t s = 0; s < 3; ++s) {
        SCOPED_TRACE(s);
        EXPECT_EQ(net.place(s).outputBitOffset, expected[s].outputBitOffset);
        EXPECT_EQ(net.place(s).outputBits, expected[s].outputBits);
        EXPECT_EQ(net.place(s).inputBitOffset, expected[s].inputBitOffset);
        EXPECT_EQ(net.place(s).inputBits, expected[s].inputBits);
    }
    // The whole image in bytes: (48 + 8 + 0) / 8 = 7 out and (64 + 24 + 8) / 8 = 12 in.
    EXPECT_EQ(net.outputBytes(), 7u);
    EXPECT_EQ(net.inputBytes(), 12u);
    EXPECT_EQ(name(0), "Axis X") << "the ENI's name stays";
    EXPECT_EQ(sdoValue(0, 0x1C12, 1), 0x1601u) << "the ENI's assignment";
    EXPECT_EQ(sdoValue(0, 0x1601, 2), 0x60FF0020u);
    EXPECT_EQ(sdoValue(0, 0x2000, 0), 3000u) << "the vendor's object with its default";
    EXPECT_EQ(sdoValue(0, 0x1018, 4), 77u) << "the ENI's serial number";
    // siiImage() is indexed by word. Word 0x0E is the low half of the serial number, word 0x0A the
    // low half of the product code.
    EXPECT_EQ(net.siiImage(0)[0x0E], 77u) << "in the SII image too";
    EXPECT_EQ(net.siiImage(0)[0x0A], 0x2402u);
    EXPECT_NE(net.siiImage(2)[0x0A], 0x2402u) << "no ESI: the image made from the ENI";
}

TEST(EsiFolder, FilesThatCannotBeReadAreNamedAndSkipped)
{
    std::string error;
    auto network = networkFromEniFile(kData + "/esi_eni.xml", error);
    ASSERT_TRUE(network) << error;
    Scratch scratch;
    // Sorted before the good file, so it is read first.
    scratch.write("a_broken.xml", "<EtherCATInfo><Vendor><Id>#xABC</Id></Vendor>\n<Descriptions>\n</EtherCATInfo>");
    scratch.write("b_encoding.xml", "<?xml version=\"1.0\" encoding=\"KOI8-R\"?><EtherCATInfo/>");
    std::filesystem::copy_file(kEsi + "/drive.xml", scratch.path() + "/drive.xml");
    std::vector<std::size_t> unmatched;
    std::vector<std::string> skipped;
    // Unreadable files are put on the skipped list, with name, line and reason, and do not make
    // the call fail. A folder that does not exist does, as the last check shows.
    ASSERT_TRUE(enrichFromEsiFolder(*network, scratch.path(), error, &unmatched, &skipped)) << error;
    EXPECT_THAT(skipped, ElementsAre(HasSubstr("a_broken.xml:3: mismatched tag"), HasSubstr("b_encoding.xml:1:")));
    // The network read from the ENI alone has no image here; one appears when an ESI file has
    // supplied the device.
    EXPECT_FALSE(network->slaves[0].siiImage.empty()) << "the good file still counts";

    EXPECT_FALSE(enrichFromEsiFolder(*network, scratch.path() + "/none", error));
    EXPECT_THAT(error, HasSubstr("/none"));
}

TEST(EsiFolder, SimulatorValueWithEsiFolder)
{
    // networkFor() looks at the variable at the time of the call, so it has to be set first. It is
    // removed straight after, as it would otherwise hold for later tests in the same process; the
    // second call then shows that nothing of the folder is kept.
    ASSERT_EQ(::setenv("KYT_SIM_ESI", kEsi.c_str(), 1), 0);
    const NetworkDescription withEsi = networkFor((kData + "/esi_eni.xml").c_str());
    ASSERT_EQ(::unsetenv("KYT_SIM_ESI"), 0);
    const NetworkDescription without = networkFor((kData + "/esi_eni.xml").c_str());
    ASSERT_EQ(withEsi.slaves.size(), 3u);
    EXPECT_FALSE(withEsi.slaves[0].siiImage.empty());
    EXPECT_TRUE(without.slaves[0].siiImage.empty());
    EXPECT_EQ(networkFor((kData + "/esi_line.txt").c_str()).slaves.size(), 3u);
}

// A modular coupler built from the default module of each slot.
std::optional<SlaveDescription> coupler(std::vector<std::string> *notes = nullptr)
{
    std::string error;
    auto slave = slaveFromEsiFile(kEsi + "/modular.xml", 0x4C01, std::nullopt, error, notes);
    EXPECT_TRUE(slave) << error;
    return slave;
}

TEST(EsiModules, SlotsGetTheirDefaultModules)
{
    std::vector<std::string> notes;
    const auto s = coupler(&notes);
    ASSERT_TRUE(s);
    // A slot without a default module stays empty and earns a note. The device is still built from
    // the other two.
    EXPECT_THAT(notes, ElementsAre(HasSubstr("modular.xml:37: slot 'Slot 3' has no default module")));
    EXPECT_EQ(s->name, "Modular coupler MC-3 (3 Steckpl\xc3\xa4tze)");
    // Slot 1 keeps the module's indices; slot 2 moves by one PDO and 0x10.
    ASSERT_EQ(s->txPdos.size(), 1u);
    EXPECT_EQ(s->txPdos[0].index, 0x1A00);
    EXPECT_EQ(s->txPdos[0].entries.at(3).index, 0x6000);
    ASSERT_EQ(s->rxPdos.size(), 1u);
    // The shift grows with the position of the slot: the first has none, the second one step. So
    // PDO 0x1600 becomes 0x1601 and object 0x7000 becomes 0x7010, and the assignment below has to
    // follow the new number.
    EXPECT_EQ(s->rxPdos[0].index, 0x1601);
    EXPECT_EQ(s->rxPdos[0].entries.at(1).index, 0x7010);
    EXPECT_THAT(s->rxAssignment, ElementsAre(0x1601));
    EXPECT_THAT(s->txAssignment, ElementsAre(0x1A00));
}

class EsiModular : public NetworkHost {
protected:
    // value_or keeps the constructor from throwing when the coupler could not be read; the test
    // then fails on its own checks.
    EsiModular() : NetworkHost(NetworkDescription{{coupler().value_or(SlaveDescription{})}}) {}
};

TEST_F(EsiModular, ReachesOpWithTheModulesProcessData)
{
    startInState(KYT_AL_OP);
    EXPECT_EQ(stateOf(0), KYT_AL_OP);
    EXPECT_EQ(net.place(0).outputBits, 32u);
    EXPECT_EQ(net.place(0).inputBits, 8u);
    EXPECT_EQ(sdoValue(0, 0x8010, 0), 5u) << "the module's object, moved with its slot";
    EXPECT_EQ(sdoValue(0, 0x1C12, 1), 0x1601u);
}

// Vendor files' shapes: virtual PDOs (ESC registers, or an empty one the
// tool fills), a TxPDO numbered 0x1C00 on a second input sync manager, PDOs
// numbered by IDN list or in the other direction's range, a BOOL mapped as
// 16 bits, an assignment default naming a PDO the file lacks.
NetworkDescription fieldShapes()
{
    NetworkDescription n;
    // The order of the products fixes the slave positions 0 to 4 that the test uses. A device that
    // cannot be read leaves an empty slave in its place, so the positions of the others do not
    // move.
    for (const uint32_t product : {0x04E43052u, 0x04EE3052u, 0x13ED6012u, 0x1A243052u, 0x04570862u}) {
        std::string error;
        auto slave = slaveFromEsiFile(kEsi + "/field_shapes.xml", product, std::nullopt, error);
        EXPECT_TRUE(slave) << error;
        n.slaves.push_back(slave.value_or(SlaveDescription{}));
    }
    return n;
}

class EsiFieldShapes : public NetworkHost {
protected:
    EsiFieldShapes() : NetworkHost(fieldShapes()) {}
};

TEST_F(EsiFieldShapes, ReachOpWithTheImageTheirPdosGive)
{
    // Read a second time because the network given to the host is checked as running slaves, and
    // this part looks at the plain description before start-up.
    const NetworkDescription shapes = fieldShapes();
    const SlaveDescription &latch = shapes.slaves.at(0);
    std::vector<uint16_t> pdos;
    for (const PdoDescription &p : latch.txPdos)
        pdos.push_back(p.index);
    EXPECT_THAT(pdos, ElementsAre(0x1A00, 0x1A01, 0x1A02)) << "the virtual latch PDO is no PDO of the slave";
    EXPECT_THAT(latch.txAssignment, ElementsAre(0x1A00, 0x1A01, 0x1A02));

    startInState(KYT_AL_OP);
    for (uint8_t s = 0; s < 5; ++s)
        EXPECT_EQ(stateOf(s), KYT_AL_OP) << "slave " << int{s} << ", AL status " << info(s, 7, 2);
    EXPECT_EQ(net.place(0).inputBits, 8u);
    // The bits of a slave are added up over its input sync managers; counting the first one alone
    // would give a smaller image.
    EXPECT_EQ(net.place(1).inputBits, 24u) << "both input sync managers";
    EXPECT_EQ(net.place(2).outputBits, 48u);
    EXPECT_EQ(net.place(2).inputBits, 48u);
    // An empty PDO adds no bits but still counts in the assignment, so subindex 1 of 0x1C12 names
    // it.
    EXPECT_EQ(net.place(3).outputBits, 0u) << "the empty placeholder PDO stays assigned";
    EXPECT_EQ(sdoValue(3, 0x1C12, 1), 0x1600u);
    EXPECT_EQ(net.place(3).inputBits, 16u);
    EXPECT_EQ(sdoValue(3, 0x1C13, 0), 1u) << "0x1A05, described nowhere, is not assigned";
    // The direction of a PDO comes from how the file declares it and not from its number. The
    // drive refuses 0x1A00 as an output for the same reason: there it is declared as a TxPDO.
    EXPECT_EQ(net.place(4).outputBits, 8u) << "RxPDO 0x1A00";
    EXPECT_EQ(net.place(4).inputBits, 8u) << "TxPDO 0x1600";

    // Names travel in single bytes, as the device's SII holds them.
    EXPECT_EQ(name(0), "Latch terminal 2DI, 1\xb5s, DC latch");
    const sii::Info sii = sii::Decode(siiThroughLibrary(0));
    EXPECT_TRUE(sii.ChecksumOk());
    EXPECT_THAT(sii.strings, ::testing::Contains("Latch terminal 2DI, 1\xb5s, DC latch"));
    ASSERT_EQ(sii.syncManagers.size(), 2u);
    EXPECT_EQ(sii.syncManagers[0].u8Type, 4) << "inputs";
    // Sync managers are known by their position in the list. Dropping the unused one would
    // renumber any that came after it, so it is kept with type 0 and switched off.
    EXPECT_EQ(sii.syncManagers[1].u8Type, 0) << "the virtual one keeps its place, unused";
    EXPECT_EQ(sii.syncManagers[1].u8Enable, 0);
    EXPECT_EQ(sii.txPdos.size(), 3u);
}

} // namespace
