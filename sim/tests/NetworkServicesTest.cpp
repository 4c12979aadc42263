// Slave services through the master library: dictionary browsing, SII
// EEPROM, FoE, datagrams and the chip's CiA 402 service.
#include "NetworkHost.hpp"

#include <gmock/gmock.h>

#include <map>
#include <numeric>

using namespace kyt::sim;
using namespace kyt::sim::testing;
using ::testing::ElementsAre;

namespace {

using Services = NetworkHost;

// Calls the slave services of the master library and checks the answers against fixed values or a
// second source, such as SDO reads, slave info or the simulated network itself. Several calls work
// in pairs through state held between them: a description is read before its fields are fetched,
// an EEPROM or datagram request comes before its get, and a file is staged before its download.
// The fixtures wrap such sequences, and the tests start the network before they use them.
struct Listed {
    uint16_t index;
    std::string name;
    // CANopen object codes: 7 is a variable, 8 an array, 9 a record.
    uint8_t objectCode;
    uint16_t dataType;
    uint8_t maxSub;
};

struct ListedEntry {
    std::string name;
    uint16_t dataType, bitLength, access;
};

TEST_F(Services, DictionaryBrowsesInListOrder)
{
    start();
    EXPECT_EQ(KYT_ReadODList(0), -1) << "no list memory yet";
    ASSERT_EQ(KYT_AllocODOEList(), 1);
    ASSERT_EQ(KYT_ReadODList(0), 1);
    uint16_t count = 0;
    ASSERT_EQ(KYT_GetODEntries(&count), 1);
    EXPECT_EQ(count, 12 + 17) << "communication and application objects of a drive";

    std::map<uint16_t, Listed> objects;
    std::map<std::pair<uint16_t, uint8_t>, ListedEntry> entries;
    uint16_t previous = 0;
    for (uint16_t p = 0; p < count; ++p) {
        Listed o{};
        char name[41] = {};
        // Loads the description that the getters below read. KYT_GetODMaxSub() and the ones after
        // it take no position, so they speak of the object read last.
        ASSERT_EQ(KYT_ReadODDesc(p), 1);
        ASSERT_EQ(KYT_GetODIndex(&o.index, p), 1);
        ASSERT_EQ(KYT_GetODMaxSub(&o.maxSub), 1);
        ASSERT_EQ(KYT_GetODName(name), 1);
        ASSERT_EQ(KYT_GetODObjcode(&o.objectCode), 1);
        ASSERT_EQ(KYT_GetODDatatype(&o.dataType), 1);
        o.name = name;
        EXPECT_GT(o.index, previous) << "ascending";
        previous = o.index;
        // maxSub is the highest subindex, not a count, so the bound is inclusive and an object
        // with maxSub 0 still has one entry.
        for (uint8_t s = 0; s <= o.maxSub; ++s) {
            ListedEntry e{};
            char entryName[41] = {};
            // Kept in a variable because -1 is the right answer for a gap; the getters are then
            // skipped, as no entry was read for them.
            const int32_t read = KYT_ReadOE(p, s);
            // 0x1C32 leaves subindices out, as real drives do: the chip
            // reports each gap as an error of its own.
            if (o.index == 0x1C32 && (s == 10 || (s >= 14 && s < 32))) {
                EXPECT_EQ(read, -1) << int{s};
                continue;
            }
            ASSERT_EQ(read, 1) << std::hex << o.index << ":" << int{s};
            ASSERT_EQ(KYT_GetOEName(entryName), 1);
            ASSERT_EQ(KYT_GetOEDataType(&e.dataType), 1);
            ASSERT_EQ(KYT_GetOEBitLength(&e.bitLength), 1);
            ASSERT_EQ(KYT_GetOEObjAccess(&e.access), 1);
            e.name = entryName;
            entries[{o.index, s}] = e;
        }
        objects[o.index] = o;
    }

    struct ObjectCase {
        uint16_t index;
        const char *name;
        uint8_t objectCode;
        uint16_t dataType;
        uint8_t maxSub;
    } objectCases[] = {
        {0x1000, "Device type", 7, 0x0007, 0},   {0x1008, "Device name", 7, 0x0009, 0},
        {0x100A, "Software version", 7, 0x0009, 0}, {0x1018, "Identity", 9, 0x0023, 4},
        {0x1600, "1st receive PDO mapping", 9, 0x0021, 16}, {0x1C12, "RxPDO assign", 8, 0x0006, 2},
        {0x6040, "Controlword", 7, 0x0006, 0},   {0x6064, "Position actual value", 7, 0x0004, 0},
    };
    for (const ObjectCase &c : objectCases) {
        SCOPED_TRACE(c.name);
        // Checked before the lookup, since operator[] would insert an empty object for a missing
        // index.
        ASSERT_TRUE(objects.count(c.index));
        const Listed &o = objects[c.index];
        EXPECT_EQ(o.name, c.name);
        EXPECT_EQ(o.objectCode, c.objectCode);
        EXPECT_EQ(o.dataType, c.dataType);
        EXPECT_EQ(o.maxSub, c.maxSub);
    }
    struct EntryCase {
        uint16_t index;
        uint8_t sub;
        const char *name;
        // Access bits in CoE: 0 to 2 allow reading in PREOP, SAFEOP and OP, 3 to 5 writing in the
        // same states, 6 and 7 mapping into RxPDOs and TxPDOs. So 0x000F can be read in all three
        // and written in PREOP, and 0x007F is writable throughout and mappable as output.
        uint16_t dataType, bitLength, access;
    } entryCases[] = {
        {0x1018, 1, "Vendor ID", 0x0007, 32, 0x0007},
        {0x1600, 0, "SubIndex 000", 0x0005, 8, 0x000F},
        {0x6040, 0, "Controlword", 0x0006, 16, 0x007F},
        {0x6041, 0, "Statusword", 0x0006, 16, 0x0087},
        {0x1008, 0, "Device name", 0x0009, 8 * 17, 0x0007},
    };
    for (const EntryCase &c : entryCases) {
        SCOPED_TRACE(c.name);
        const ListedEntry &e = entries[{c.index, c.sub}];
        EXPECT_EQ(e.name, c.name);
        EXPECT_EQ(e.dataType, c.dataType);
        EXPECT_EQ(e.bitLength, c.bitLength);
        EXPECT_EQ(e.access, c.access);
    }
    // Every listed entry is there for SDO too, with the listed length.
    for (const auto &[key, e] : entries) {
        // Entries without a read bit are passed over. The requested 64 bytes leave room for
        // strings: the device name has 136 bits, so 17 bytes come back.
        if (e.access & 0x0007) {
            EXPECT_EQ(sdoRead(0, key.first, key.second, 64).size(), (e.bitLength + 7u) / 8u)
                << std::hex << key.first << ":" << int{key.second};
        }
    }

    EXPECT_EQ(KYT_ReadODDesc(count), -1) << "beyond the list";
    EXPECT_EQ(KYT_ReadOE(0, 1), -1) << "0x1000 has no subindex 1";
    EXPECT_EQ(KYT_ReadODList(3), -1) << "no mailbox";
    ASSERT_EQ(KYT_FreeODOEList(), 1);
    EXPECT_EQ(KYT_GetODEntries(&count), -1) << "memory freed";
}

// CRC-8 of the configuration area, polynomial x^8 + x^2 + x + 1, start 0xFF.
uint8_t crc8(const std::vector<uint16_t> &words)
{
    // Covers 14 bytes, words 0 to 6, low byte first: i = 3 takes the high byte of words[1]. Word 7
    // holds the checksum itself and stays out.
    uint8_t crc = 0xFF;
    for (int i = 0; i < 14; ++i) {
        crc ^= static_cast<uint8_t>(words[static_cast<std::size_t>(i / 2)] >> (8 * (i % 2)));
        // A set top bit is shifted out and stands for x^8, so the XOR needs just the low part of
        // the polynomial, 0x07.
        for (int b = 0; b < 8; ++b)
            crc = static_cast<uint8_t>(crc & 0x80 ? (crc << 1) ^ 0x07 : crc << 1);
    }
    return crc;
}

class Sii : public NetworkHost {
protected:
    // -1 when the read failed.
    int32_t word(uint8_t slave, uint16_t address)
    {
        // The request comes first and KYT_EcatEepromGet() fetches its result. The int32_t return
        // keeps a valid 0xFFFF (65535) apart from -1.
        if (KYT_EcatEepromReq(0, slave, address, 0, 1000000) != 1)
            return -1;
        uint8_t buf[8] = {};
        if (KYT_EcatEepromGet(buf) != 1)
            return -1;
        // One request returns two words; the second is kept in next for tests that check it.
        next = static_cast<uint16_t>(buf[2] | buf[3] << 8);
        return buf[0] | buf[1] << 8;
    }
    // Words 0 to the end category, as an SII editor reads them.
    std::vector<uint16_t> image(uint8_t slave)
    {
        std::vector<uint16_t> w;
        for (uint16_t a = 0; a < 0x40; ++a)
            w.push_back(static_cast<uint16_t>(word(slave, a)));
        for (;;) {
            // Each word read is appended, so w.size() is the address of the next one. A failed
            // read of a type turns into 0xFFFF by the cast and ends the loop like the end
            // category; the 1024 limit stops an image without one.
            const auto type = static_cast<uint16_t>(word(slave, static_cast<uint16_t>(w.size())));
            w.push_back(type);
            if (type == 0xFFFF || w.size() > 1024)
                return w;
            const auto length = static_cast<uint16_t>(word(slave, static_cast<uint16_t>(w.size())));
            w.push_back(length);
            for (uint16_t i = 0; i < length; ++i)
                w.push_back(static_cast<uint16_t>(word(slave, static_cast<uint16_t>(w.size()))));
        }
    }
    // The data of the first category of a type.
    static std::vector<uint8_t> categoryData(const std::vector<uint16_t> &w, uint16_t type)
    {
        // Each category is a type word, a length in words and the data. With 8 data words at 0x40
        // the next category starts at 0x40 + 2 + 8 = 0x4A. The at + 1 test keeps the length word
        // inside the image.
        for (std::size_t at = 0x40; at + 1 < w.size() && w[at] != 0xFFFF; at += 2u + w[at + 1]) {
            if (w[at] != type)
                continue;
            std::vector<uint8_t> b;
            for (std::size_t i = 0; i < w[at + 1]; ++i) {
                b.push_back(static_cast<uint8_t>(w[at + 2 + i]));
                b.push_back(static_cast<uint8_t>(w[at + 2 + i] >> 8));
            }
            return b;
        }
        return {};
    }

    uint16_t next = 0;
};

TEST_F(Sii, ImagesCarryIdentityAndCategories)
{
    start();
    for (uint8_t s = 0; s < 4; ++s) {
        SCOPED_TRACE(s);
        const std::vector<uint16_t> w = image(s);
        ASSERT_EQ(w.back(), 0xFFFF);
        EXPECT_EQ(w[0x07] & 0xFF, crc8(w)) << "configuration area checksum";
        EXPECT_EQ(w[0x08] | uint32_t{w[0x09]} << 16, info(s, 0, 4));
        EXPECT_EQ(w[0x0A] | uint32_t{w[0x0B]} << 16, info(s, 1, 4));
        EXPECT_EQ(w[0x0C] | uint32_t{w[0x0D]} << 16, info(s, 2, 4));
        EXPECT_EQ(w[0x1C], info(s, 40, 2)) << "mailbox protocols";
        // The field holds the size in kbit less one. 16 kbit are 1024 words, so address 1024 is
        // the first one past the end.
        EXPECT_EQ(w[0x3E], 15) << "16 kbit";

        const std::vector<uint8_t> strings = categoryData(w, 10);
        ASSERT_FALSE(strings.empty());
        // Byte 0 counts the strings and byte 1 is the length of the first, whose text starts at
        // byte 2.
        const std::string first(strings.begin() + 2, strings.begin() + 2 + strings[1]);
        EXPECT_EQ(first, name(s));
        const std::vector<uint8_t> sms = categoryData(w, 41);
        // Four sync managers of 8 bytes each: the record of SM n starts at 8 * n, with the length
        // at + 2 and the enable byte at + 6.
        ASSERT_EQ(sms.size(), 32u);
        EXPECT_EQ(sms[16 + 2] | sms[16 + 3] << 8, info(s, 8, 2)) << "SM2 length";
        EXPECT_EQ(sms[24 + 2] | sms[24 + 3] << 8, info(s, 9, 2)) << "SM3 length";
        EXPECT_EQ(sms[0 + 6], w[0x1C] != 0 ? 1 : 0) << "SM0 enabled with a mailbox";
        const std::vector<uint8_t> rx = categoryData(w, 51);
        ASSERT_GE(rx.size(), 8u);
        EXPECT_EQ(rx[0] | rx[1] << 8, 0x1600);
    }
    EXPECT_EQ(word(0, 1024), -1) << "beyond the image";
}

TEST_F(Sii, WordsCanBeWrittenAndReadBack)
{
    start();
    EXPECT_EQ(word(1, 0x0300), 0xFFFF) << "erased";
    ASSERT_EQ(KYT_EcatEepromReq(1, 1, 0x0300, 0xBEEF, 1000000), 1);
    ASSERT_EQ(KYT_EcatEepromReq(1, 1, 0x0301, 0x1234, 1000000), 1);
    EXPECT_EQ(word(1, 0x0300), 0xBEEF);
    EXPECT_EQ(next, 0x1234) << "a read brings the next word too";
    EXPECT_EQ(word(0, 0x0300), 0xFFFF) << "each slave its own EEPROM";
    EXPECT_EQ(net.siiImage(1)[0x0301], 0x1234);
    EXPECT_EQ(KYT_EcatEepromReq(1, 1, 1024, 0, 1000000), -1);
    EXPECT_EQ(KYT_EcatEepromReq(1, 9, 0, 0, 1000000), -1) << "no such slave";
}

class Foe : public NetworkHost {
protected:
    // Staged as the workbench does: pieces at rising offsets.
    void stage(const std::vector<uint8_t> &bytes, std::size_t piece = 64)
    {
        for (std::size_t at = 0; at < bytes.size(); at += piece) {
            const auto n = static_cast<uint32_t>(std::min(piece, bytes.size() - at));
            ASSERT_EQ(KYT_EcatFoEDataWrite(static_cast<uint32_t>(at), n, bytes.data() + at), 1);
        }
    }
    std::vector<uint8_t> readBack(uint32_t size)
    {
        std::vector<uint8_t> out;
        uint8_t piece[256];
        for (uint32_t at = 0; at < size; at += 256) {
            // n goes in as the number of bytes asked for and is then taken as the number returned;
            // for 1000 bytes the last request is for 232.
            uint32_t n = std::min<uint32_t>(256, size - at);
            EXPECT_EQ(KYT_EcatFoEDataRead(at, &n, piece), 1);
            out.insert(out.end(), piece, piece + n);
        }
        return out;
    }
    std::string version(uint8_t slave)
    {
        const std::vector<uint8_t> v = sdoRead(slave, 0x100A, 0, 32);
        return std::string(v.begin(), v.end());
    }

    std::vector<uint8_t> file = [] {
        std::vector<uint8_t> f(1000);
        // Bytes 3, 10, 17 and so on: with the step of 7 the pattern repeats after 256 bytes, so
        // neighbouring pieces of 64 that changed places would show.
        for (std::size_t i = 0; i < f.size(); ++i)
            f[i] = static_cast<uint8_t>(i * 7 + 3);
        return f;
    }();
};

TEST_F(Foe, AFileGoesDownAndComesBackByteExact)
{
    start();
    stage(file);
    EXPECT_EQ(KYT_EcatFoEDownload(0, "params.bin", 1, 1000, 0, 0), -1) << "wrong password";
    EXPECT_FALSE(net.file(0, "params.bin"));
    ASSERT_EQ(KYT_EcatFoEDownload(0, "params.bin", 0, 1000, 0, 10000000), 1);
    EXPECT_EQ(net.file(0, "params.bin"), file);
    EXPECT_EQ(KYT_EcatFoEDownload(2, "params.bin", 0, 1000, 0, 0), -1) << "no FoE";
    EXPECT_EQ(KYT_EcatFoEDownload(0, "huge.bin", 0, 1001, 0, 0), -1) << "more than was staged";

    stage(std::vector<uint8_t>(1000, 0)); // the buffer must really be refilled
    uint32_t size = 0;
    ASSERT_EQ(KYT_EcatFoEUpload(0, "params.bin", 0, &size, 0, 0), 1);
    EXPECT_EQ(size, 1000u);
    EXPECT_EQ(readBack(size), file);

    // Seeded with 77 so that the 0 below proves a write by the failed call.
    size = 77;
    EXPECT_EQ(KYT_EcatFoEUpload(0, "missing.bin", 0, &size, 0, 0), -1);
    EXPECT_EQ(size, 0u) << "no size comes back";
    size = 77;
    EXPECT_EQ(KYT_EcatFoEUpload(1, "params.bin", 0, &size, 0, 0), -1) << "each drive its own files";
}

TEST_F(Foe, FirmwareInBootstrapShowsItsVersionAfterInit)
{
    struct Case {
        const char *fileName;
        // With two versions in the name the later one counts; a name without digits leaves 1.4 in
        // place.
        const char *version;
    } cases[] = {
        {"app_v2.3.bin", "2.3"},
        {"fw-10.2.1.bin", "10.2.1"},
        {"Drive_V7.bin", "7"},
        {"v1.0_to_v3.1.bin", "3.1"},
        {"firmware.bin", "1.4"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.fileName);
        // Puts the simulated firmware back to 1.4, so that a case does not see the version of the
        // one before.
        net.reset();
        start();
        ASSERT_EQ(version(1), "1.4");
        // Bootstrap is entered from INIT in the EtherCAT state machine, so the slaves go down
        // first.
        ASSERT_EQ(KYT_EcatStateSet(KYT_ALL_SLAVES, KYT_AL_INIT), 1);
        ASSERT_EQ(KYT_EcatStateSet(1, KYT_AL_BOOTSTRAP), 1);
        stage(file);
        ASSERT_EQ(KYT_EcatFoEDownload(1, c.fileName, 0, 1000, 0, 10000000), 1);
        EXPECT_EQ(KYT_EcatSdoRead(1, 0x100A, 0, 5, kSdoTimeout, std::vector<uint8_t>(32).data()), -1)
            << "no CoE in Bootstrap";
        // Bootstrap is left through INIT as well, and the SDO read of the version needs the CoE
        // mailbox of PREOP.
        ASSERT_EQ(KYT_EcatStateSet(1, KYT_AL_INIT), 1);
        ASSERT_EQ(KYT_EcatStateSet(KYT_ALL_SLAVES, KYT_AL_PREOP), 1);
        EXPECT_EQ(version(1), c.version);
        EXPECT_EQ(version(0), "1.4") << "the other drive keeps its firmware";
    }
}

class Datagrams : public NetworkHost {
protected:
    // Data read followed by the working counter.
    std::vector<uint8_t> datagram(uint16_t command, uint16_t address, uint16_t offset, uint16_t length,
                                  std::vector<uint8_t> data = {})
    {
        data.resize(length);
        EXPECT_EQ(KYT_EcatDatagramReq(command, address, offset, 0, length, 0, data.data()), 1);
        std::vector<uint8_t> out(SPI_DATA_SIZE_MAX);
        EXPECT_EQ(KYT_EcatDatagramGet(out.data()), 1);
        // The two extra bytes are the working counter, low byte first, so a 2-byte read compares
        // as four bytes.
        out.resize(length + 2u);
        return out;
    }
};

TEST_F(Datagrams, RegistersAnswerAsTheirSlaveStands)
{
    start();
    // PREOP to OP skips SAFEOP and is refused, which leaves slave 2 with the error the reads below
    // look for.
    ASSERT_EQ(KYT_EcatStateSet(2, KYT_AL_OP), -1); // 0x0011 for slave 2
    EXPECT_THAT(datagram(4, 0x1001, 0x0130, 2), ElementsAre(0x02, 0x00, 1, 0)) << "FPRD AL status of slave 0";
    // 0x12 is PREOP (0x02) with the error bit 0x10. Six bytes from 0x0130 reach the status code at
    // 0x0134.
    EXPECT_THAT(datagram(1, 2, 0x0130, 6), ElementsAre(0x12, 0x00, 0, 0, 0x11, 0x00, 1, 0))
        << "APRD AL status and code of slave 2";
    EXPECT_THAT(datagram(7, 0, 0x0000, 1), ElementsAre(0x01, 4, 0)) << "BRD: every slave answers";
    EXPECT_THAT(datagram(4, 0x7777, 0x0130, 2), ElementsAre(0, 0, 0, 0)) << "nobody has that address";

    // Must come before the FPWR below, which finds slave 3 by the new address.
    EXPECT_THAT(datagram(2, 3, 0x0010, 2, {0x34, 0x12}), ElementsAre(0x34, 0x12, 1, 0)) << "APWR station address";
    EXPECT_EQ(info(3, 5, 2), 0x1234u);
    EXPECT_THAT(datagram(5, 0x1234, 0x0120, 1, {0x01}), ElementsAre(0x01, 1, 0)) << "FPWR AL control: INIT";
    EXPECT_EQ(stateOf(3), KYT_AL_INIT);

    uint8_t raw[SPI_DATA_SIZE_MAX] = {};
    EXPECT_EQ(KYT_EcatRawCmdRead(1, 2, 1, 0x0010, 0, 0, raw), 4) << "raw APRD of slave 1's station address";
    EXPECT_THAT(std::vector<uint8_t>(raw, raw + 4), ElementsAre(0x02, 0x10, 1, 0));
    EXPECT_EQ(KYT_EcatDatagramReq(12, 0, 0, 0, 2, 0, raw), -1) << "LRW is the chip's own";
    net.dropSlave(0);
    EXPECT_THAT(datagram(7, 0, 0x0000, 1), ElementsAre(0x01, 3, 0)) << "a dropped slave does not count";
}

class DriveService : public NetworkHost {
protected:
    uint8_t stateByte(uint8_t slave)
    {
        uint8_t s = 0;
        EXPECT_EQ(KYT_Drv402SM_StateGet(slave, &s), 1);
        return s;
    }
    int checksUntil(uint8_t slave, uint8_t target)
    {
        // Counts from 1, and 0 means the target was not reached within five checks.
        for (int n = 1; n <= 5; ++n)
            if (KYT_Drv402SM_StateCheck(slave, target) == 1)
                return n;
        return 0;
    }
};

TEST_F(DriveService, TheChipLeadsADriveToTheRequestedState)
{
    startInState(KYT_AL_OP);
    EXPECT_EQ(KYT_Drv402SM_StateSet(0, 0x27), -1) << "not enabled";
    EXPECT_EQ(KYT_Drv402SM_Enable(2, 1), -1) << "no drive";
    EXPECT_EQ(KytUniversalCmd(0x1D, 0, 0x90, 0x5A, 1, 0, nullptr, nullptr, nullptr, nullptr, nullptr), -1)
        << "wrong confirmation byte";
    ASSERT_EQ(KYT_Drv402SM_Enable(0, 1), 1);
    ASSERT_EQ(KYT_Drv402SM_AdvConfig(0, 1, 2, 3), 1);
    EXPECT_EQ(KYT_Drv402SM_StateSet(0, 0x28), -1) << "no state";
    // The drive still stands in switch on disabled, so the transitions counted below are 0x21,
    // 0x23 and 0x27.
    EXPECT_EQ(stateByte(0) & 0x6F, 0x40);

    EXPECT_EQ(checksUntil(0, 0x27), 2) << "three transitions, two per check";
    // The raw byte keeps bit 4, voltage enabled; masked with 0x6F it is 0x27.
    EXPECT_EQ(stateByte(0), 0x37);
    EXPECT_EQ(checksUntil(0, 0x21), 1) << "one step down";

    // Cycles step the service too, whatever the output image says.
    ASSERT_EQ(KYT_Drv402SM_Enable(KYT_ALL_SLAVES, 0), 1);
    ASSERT_EQ(KYT_Drv402SM_StateSet(1, 0x27), 1);
    // The output image stays all zero. A controlword of 0 would disable the voltage in CiA 402, so
    // reaching 0x27 shows that the service leads the drive.
    std::vector<uint8_t> out(KYT_FifoRxPdoSizeGet(), 0), in(SPI_DATA_SIZE_MAX);
    for (int i = 0; i < 4; ++i) {
        uint16_t size = static_cast<uint16_t>(out.size());
        KYT_EcatPdoDataExchange(0, out.data(), in.data(), &size);
    }
    EXPECT_EQ(sdoValue(1, 0x6041, 0) & 0x6F, 0x27u);

    ASSERT_TRUE(net.injectDriveFault(1, 0x2310));
    EXPECT_EQ(checksUntil(1, 0x27), 3) << "fault reset, then up again";
    ASSERT_EQ(KYT_Drv402SM_Disable(1, 0), 1);
    EXPECT_EQ(KYT_Drv402SM_StateSet(1, 0x40), -1);
}

} // namespace
