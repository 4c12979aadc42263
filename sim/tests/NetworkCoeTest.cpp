// CoE SDO access with its rules, PDO reconfiguration and the process image
// layout, through the master library.
#include "NetworkHost.hpp"

#include <gmock/gmock.h>

using namespace kyt::sim;
using namespace kyt::sim::testing;
using ::testing::ElementsAre;

namespace {

using Coe = NetworkHost;

// Stops at slave 2 because slave 3 has no mailbox and cannot answer an SDO. Subindexes 1 to 3 of
// the identity object line up with information codes 0 to 2.
TEST_F(Coe, IdentityObjectMatchesTheSlaveInformation)
{
    start();
    for (uint8_t s = 0; s < 3; ++s) {
        SCOPED_TRACE(s);
        EXPECT_EQ(sdoValue(s, 0x1018, 1), info(s, 0, 4));
        EXPECT_EQ(sdoValue(s, 0x1018, 2), info(s, 1, 4));
        EXPECT_EQ(sdoValue(s, 0x1018, 3), info(s, 2, 4));
        const std::vector<uint8_t> deviceName = sdoRead(s, 0x1008, 0, 64);
        EXPECT_EQ(std::string(deviceName.begin(), deviceName.end()), name(s));
    }
    EXPECT_EQ(sdoValue(0, 0x1000, 0), 0x00020192u) << "CiA 402 servo";
    EXPECT_EQ(sdoRead(0, 0x6060, 0, 4).size(), 1u) << "a read returns the entry's own length";
}

TEST_F(Coe, RefusalsCarryTheirAbortCode)
{
    // Serves for reads as well: value is then ignored and size is the number of bytes asked for.
    struct Write {
        uint16_t index;
        uint8_t sub;
        uint32_t value;
        uint16_t size;
    };
    // One request that must be refused, with the AL state it is made in (1 INIT, 2 PREOP, 4
    // SAFEOP, 8 OP) and the writes that prepare it. Several cases first set a count in subindex 0
    // to 0, because otherwise the check for a mapping in use would refuse them before the rule
    // under test is reached.
    struct Case {
        const char *name;
        uint8_t slave;
        uint8_t state;
        std::vector<Write> before;
        bool read;
        Write request;
        uint32_t abort; // 0: no answer at all
    } cases[] = {
        {"write to a read-only object", 0, 2, {}, false, {0x6041, 0, 0, 2}, 0x06010002},
        {"no such object", 0, 2, {}, true, {0x5000, 0, 0, 4}, 0x06020000},
        {"no such subindex", 0, 2, {}, true, {0x1018, 9, 0, 4}, 0x06090011},
        {"shorter than the entry", 0, 2, {}, false, {0x607A, 0, 5, 2}, 0x06070013},
        {"longer than the entry", 0, 2, {}, false, {0x6040, 0, 6, 4}, 0x06070012},
        {"mapping entry while in use", 0, 2, {}, false, {0x1600, 1, 0x60400010, 4}, 0x06010003},
        {"entry not mappable as an output", 0, 2, {{0x1600, 0, 0, 1}}, false, {0x1600, 1, 0x60410010, 4},
         0x06040041},
        {"entry mapped with a wrong length", 0, 2, {{0x1600, 0, 0, 1}}, false, {0x1600, 1, 0x60400020, 4},
         0x06040041},
        {"an empty entry brought into use", 0, 2, {}, false, {0x1600, 0, 4, 1}, 0x06040041},
        {"a TxPDO assigned to the outputs", 0, 2, {{0x1C12, 0, 0, 1}}, false, {0x1C12, 1, 0x1A00, 2},
         0x06090030},
        {"more PDOs than the assignment holds", 0, 2, {{0x1C12, 0, 0, 1}}, false, {0x1C12, 0, 3, 1}, 0x06090031},
        {"mapping changed in SAFEOP", 0, 4, {}, false, {0x1600, 0, 0, 1}, 0x08000022},
        {"assignment changed in OP", 0, 8, {}, false, {0x1C13, 0, 0, 1}, 0x08000022},
        {"fixed PDO mapping", 2, 2, {}, false, {0x1A00, 0, 0, 1}, 0x06010002},
        {"fixed PDO assignment", 2, 2, {}, false, {0x1C12, 0, 0, 1}, 0x06010002},
        {"slave without a mailbox", 3, 2, {}, true, {0x1018, 1, 0, 4}, 0},
        {"mailbox closed in INIT", 0, 1, {}, true, {0x1018, 1, 0, 4}, 0},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        start();
        for (const Write &w : c.before)
            ASSERT_EQ(sdoWrite(c.slave, w.index, w.sub, w.value, w.size), 1);
        // INIT lies below the PREOP that start() leaves, so it needs its own request; the loop
        // after it only climbs.
        if (c.state == KYT_AL_INIT) {
            ASSERT_EQ(KYT_EcatStateSet(c.slave, KYT_AL_INIT), 1);
        }
        // Takes each state up to the wanted one in order, since PREOP to OP is refused. State 8
        // makes both steps, state 4 only the first, and states 1 and 2 make none.
        for (const uint8_t step : {uint8_t{KYT_AL_SAFEOP}, uint8_t{KYT_AL_OP}}) {
            if (step <= c.state) {
                ASSERT_EQ(KYT_EcatStateSet(c.slave, step), 1);
            }
        }
        const Write &r = c.request;
        if (c.read) {
            // A refused read shows as an empty result, while a refused write returns -1.
            EXPECT_TRUE(sdoRead(c.slave, r.index, r.sub, r.size).empty());
        } else {
            EXPECT_EQ(sdoWrite(c.slave, r.index, r.sub, r.value, r.size), -1);
        }
        // The cases that expect 0 come after ones that aborted, so this also shows that an old
        // abort code does not linger when no answer arrives.
        EXPECT_EQ(net.lastSdoAbort(), c.abort);
    }
}

// In OP the objects of the drive stay writable, unlike the PDO mapping and assignment. The mode is
// written to 0x6060 but read back from 0x6061, which shows that the drive acted on it and did not
// merely store it.
TEST_F(Coe, WritesTakeEffectWhereTheAccessAllows)
{
    startInState(KYT_AL_OP);
    EXPECT_EQ(sdoWrite(0, 0x6081, 0, 5000, 4), 1) << "read-write in OP";
    EXPECT_EQ(sdoValue(0, 0x6081, 0), 5000u);
    EXPECT_EQ(sdoWrite(0, 0x6060, 0, 9, 1), 1);
    EXPECT_EQ(sdoValue(0, 0x6061, 0), 9u) << "the drive takes the new mode";
    EXPECT_EQ(net.lastSdoAbort(), 0u);
}

TEST_F(Coe, CompleteAccessCoversTheWholeObject)
{
    start();
    std::vector<uint8_t> buf(SPI_DATA_SIZE_MAX);
    // The first argument selects the direction, 1 to read and 0 to write, and the second is the
    // slave. A read is fetched afterwards with KYT_EcatSdoGet, which returns the length received.
    ASSERT_EQ(KYT_EcatSdoCAReq(1, 0, 0x1C12, 0, 64, kSdoTimeout, buf.data()), 1);
    EXPECT_EQ(KYT_EcatSdoGet(buf.data()), 4);
    EXPECT_THAT(std::vector<uint8_t>(buf.begin(), buf.begin() + 4), ElementsAre(1, 0, 0x00, 0x16))
        << "subindex 0 padded to 16 bits, then the PDO in use";

    // Starting at subindex 1 leaves out the padded count, so 32 inputs of one bit give exactly 4
    // bytes.
    ASSERT_EQ(KYT_EcatSdoCAReq(1, 2, 0x6000, 1, 64, kSdoTimeout, buf.data()), 1);
    EXPECT_EQ(KYT_EcatSdoGet(buf.data()), 4) << "32 BOOL inputs packed in four bytes";

    // Little-endian layout: a count of 2, one padding byte, then 0x1600 and 0x1601. The output
    // size grows from 7 to 13 bytes without a separate reconfiguration.
    uint8_t both[] = {2, 0, 0x00, 0x16, 0x01, 0x16};
    ASSERT_EQ(KYT_EcatSdoCAReq(0, 0, 0x1C12, 0, sizeof both, kSdoTimeout, both), 1);
    EXPECT_EQ(info(0, 8, 2), 7u + 6u) << "0x1601 adds target velocity and torque";
    // The count announces two PDOs but only one follows, so the length does not match and the
    // write is aborted.
    uint8_t shortOne[] = {2, 0, 0x00, 0x16};
    EXPECT_EQ(KYT_EcatSdoCAReq(0, 0, 0x1C12, 0, sizeof shortOne, kSdoTimeout, shortOne), -1);
    EXPECT_EQ(net.lastSdoAbort(), 0x06070010u);
    // The length fits the count this time, but 0x1A00 is an input PDO. The size staying at 13
    // shows that the earlier assignment was not cleared before the refusal.
    uint8_t tx[] = {1, 0, 0x00, 0x1A};
    EXPECT_EQ(KYT_EcatSdoCAReq(0, 0, 0x1C12, 0, sizeof tx, kSdoTimeout, tx), -1) << "all or nothing";
    EXPECT_EQ(info(0, 8, 2), 13u);
    // Complete access was accepted from subindex 0 and 1 above; starting at 2 is refused.
    EXPECT_EQ(KYT_EcatSdoCAReq(1, 0, 0x1018, 2, 16, kSdoTimeout, buf.data()), -1);
    EXPECT_EQ(net.lastSdoAbort(), 0x06010000u);
}

// Writes the records over SDO, rebuilds the image and reads them back. Only the two drives accept
// them; the I/O slaves keep their 4 and 2 bytes, giving 34 output and 38 input bytes.
TEST_F(Coe, BuiltInDriveRecordsReconfigureTheProcessImage)
{
    start();
    ASSERT_EQ(KYT_FifoRxPdoSizeGet(), 20);
    ASSERT_EQ(KYT_FifoTxPdoSizeGet(), 20);
    for (uint8_t s = 0; s < 4; ++s) {
        for (const bool outputs : {true, false}) {
            pdo_config_t rec = driveRecord(s, outputs);
            EXPECT_EQ(KYT_EcatSdoSetPdoConfig(&rec), s < 2 ? 1 : -1) << "slave " << int{s};
        }
    }
    // The FIFO sizes are read after this call, which lays out the image again from the new
    // mappings.
    ASSERT_EQ(KYT_EcatReconfig(), 1);
    EXPECT_EQ(KYT_FifoRxPdoSizeGet(), 14 + 14 + 4 + 2);
    EXPECT_EQ(KYT_FifoTxPdoSizeGet(), 16 + 16 + 4 + 2);
    EXPECT_EQ(info(1, 8, 2), 14u);
    EXPECT_EQ(info(1, 9, 2), 16u);
    // Both drives come first with 14 output bytes each, so slave 2 starts at bit 224.
    EXPECT_EQ(net.place(2).outputBitOffset, 2 * 14 * 8u);

    for (const bool outputs : {true, false}) {
        pdo_config_t read{};
        ASSERT_EQ(KYT_GetPDOConfig(1, outputs ? 0x1C12 : 0x1C13, &read), 1);
        const pdo_config_t expected = driveRecord(1, outputs);
        // Compares every byte of the struct, unused entries included, so the read must leave those
        // equal to the built record too.
        EXPECT_EQ(std::memcmp(&read, &expected, sizeof read), 0);
    }
    pdo_config_t fixed{};
    ASSERT_EQ(KYT_GetPDOConfig(3, 0x1C13, &fixed), 1) << "a slave without CoE shows its fixed PDOs";
    EXPECT_EQ(fixed.PDOCnt, 1);
    EXPECT_EQ(fixed.MapIdx[0], 0x1A00);
    // The packed entry stands for index 0x6010, subindex 2 and 8 bits.
    EXPECT_EQ(KYT_PdoEntryValue(fixed.Entry[1]), 0x60100208u);
    EXPECT_EQ(KYT_StateCheck(KYT_ALL_SLAVES, KYT_AL_SAFEOP, 1000), 1);
}

TEST_F(Coe, RecordsHandedToTheChipAreAppliedAllOrNothing)
{
    // The host's geometry outlives the test's chip: put it back on every path.
    struct DefaultGeometry {
        // Created before the first assertion, because a failed ASSERT returns from the test at
        // once and only a destructor still runs then.
        ~DefaultGeometry() { KYT_SetSpiDataSize(SPI_DATA_SIZE_DEF); }
    } restore;
    ASSERT_EQ(KYT_SetSpiDataSize(1104), 1) << "a record needs 1100 payload bytes";
    start();
    pdo_config_t rec = driveRecord(0, true);
    rec.PDOCnt = 2;
    rec.MapIdx[1] = 0x1601;
    // A count of 0 assigns 0x1601 without rewriting its mapping, which adds its own 6 bytes to the
    // 14 of the first PDO.
    rec.EntryCnt[1] = 0; // assigned as it is
    EXPECT_EQ(KYT_EcatPdoConfigSet(0, &rec), 1);
    EXPECT_EQ(info(0, 8, 2), 14u + 6u);

    pdo_config_t bad = driveRecord(1, true);
    // The entries before this one are valid, so a record applied step by step would leave part of
    // itself behind. The size staying at 7 and the first entry at 0x60400010 rule that out.
    bad.Entry[5] = KYT_PdoEntryOf(0x60410010); // the statusword is no output
    EXPECT_EQ(KYT_EcatPdoConfigSet(1, &bad), -1);
    EXPECT_EQ(net.lastSdoAbort(), 0x06040041u);
    EXPECT_EQ(info(1, 8, 2), 7u) << "nothing of the record stays";
    EXPECT_EQ(sdoValue(1, 0x1600, 1), 0x60400010u);
    pdo_config_t noCoe = driveRecord(3, true);
    EXPECT_EQ(KYT_EcatPdoConfigSet(3, &noCoe), -1);
}

// Builds a slave with four input and four output bits and puts the built-in drive behind it, so
// that the drive's data begins in the middle of a byte.
NetworkDescription nibbleThenDrive()
{
    SlaveDescription nibble;
    nibble.vendorId = 0x1234;
    nibble.productCode = 0x4;
    nibble.name = "Nibble";
    nibble.kind = SlaveKind::ioModule;
    // Subindex 0 holds the number of channels, 4, and the four BOOL entries of one bit follow it.
    // The access argument decides whether the object can be mapped as an input or an output.
    const auto channels = [](uint16_t index, uint16_t access) {
        ObjectDescription o{index, "Channels", coe::kArray, coe::kBoolean, {}};
        o.entries.push_back(EntryDescription{0, "SubIndex 000", coe::kUnsigned8, 8, coe::kReadOnly, {4}});
        for (uint8_t s = 1; s <= 4; ++s)
            o.entries.push_back(EntryDescription{s, "Channel", coe::kBoolean, 1, access, {}});
        return o;
    };
    nibble.objects = {channels(0x6000, coe::kReadOnly | coe::kTxPdoMappable),
                      channels(0x7000, coe::kReadWrite | coe::kRxPdoMappable)};
    // Maps the same four subindexes that channels() creates, one bit each; the two loops have to
    // agree.
    const auto pdo = [](uint16_t index, uint16_t object) {
        PdoDescription p{index, "Nibble", true, 0, {}};
        for (uint8_t s = 1; s <= 4; ++s)
            p.entries.push_back(PdoEntryDescription{object, s, 1, coe::kBoolean});
        return p;
    };
    nibble.rxPdos = {pdo(0x1600, 0x7000)};
    nibble.txPdos = {pdo(0x1A00, 0x6000)};
    nibble.rxAssignment = {0x1600};
    nibble.txAssignment = {0x1A00};
    nibble.assignmentFixed = true;
    return NetworkDescription{{nibble, builtInNetwork().slaves[0]}};
}

class BitPacking : public NetworkHost {
protected:
    BitPacking() : NetworkHost(nibbleThenDrive()) {}
};

// Slaves are packed without padding between them: 4 + 56 = 60 bits fill 8 bytes, while the sizes
// per slave round up to 1 and 7 bytes.
TEST_F(BitPacking, SlavesFollowEachOtherBitByBit)
{
    startInState(KYT_AL_OP);
    EXPECT_EQ(info(0, 8, 2), 1u) << "four bits take a byte of their own";
    EXPECT_EQ(info(1, 8, 2), 7u);
    EXPECT_EQ(KYT_FifoRxPdoSizeGet(), 8) << "4 + 56 bits";
    EXPECT_EQ(net.place(1).outputBitOffset, 4u);
    EXPECT_EQ(net.place(1).inputBitOffset, 4u);

    // Nibble outputs 0b1010, drive controlword 0x0006 (shut down) right behind.
    std::vector<uint8_t> out = {0x6A, 0x00, 0, 0, 0, 0, 0, 0}, in(SPI_DATA_SIZE_MAX);
    // Replies lag by one frame, so a single exchange would not yet return inputs that reflect
    // these outputs.
    for (int i = 0; i < 3; ++i) {
        uint16_t size = static_cast<uint16_t>(out.size());
        KYT_EcatPdoDataExchange(0, out.data(), in.data(), &size);
    }
    // The controlword is split over two bytes: the high half of 0x6A gives its low four bits, 6,
    // and the following 0x00 supplies the next ones.
    EXPECT_THAT(net.objectValue(1, 0x6040, 0), ElementsAre(0x06, 0x00));
    EXPECT_EQ(in[0] & 0x0F, 0x0A) << "the nibble mirrors its outputs";
    // Joins the low byte of the statusword from the high half of in[0] and the low half of in[1].
    // The mask keeps the CiA 402 state bits, for which 0x21 means ready to switch on, and drops
    // what the shift carried above them.
    EXPECT_EQ((in[0] >> 4 | in[1] << 4) & 0x6F, 0x21) << "the drive became ready to switch on";
}

} // namespace
