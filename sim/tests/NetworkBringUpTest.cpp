// Network start, slave information, AL states and the status the chip
// reports, through the master library.
#include "NetworkHost.hpp"
#include "kyt/sim/EniNetwork.hpp"

#include <gmock/gmock.h>

using namespace kyt::sim;
using namespace kyt::sim::testing;

namespace {

using BringUp = NetworkHost;

// The order matters: counts are read before the start, the start's own settings from the log, then
// the slave information in PREOP, and only then are the slaves led on through SAFEOP to OP.
TEST_F(BringUp, StartListsTheSlavesAndTakesThemToOp)
{
    EXPECT_EQ(KYT_EcatSlvCntGet(), 0) << "nothing found before the start";
    EXPECT_EQ(KYT_IsSlaveAlive(0, nullptr, nullptr, nullptr), 0);

    ASSERT_EQ(KYT_EcatInit(0x0300, kCycleNs, 1), 1);
    const NetworkConfigLog log = net.configLog();
    // The three log entries are dereferenced below, so the test has to stop here if the start did
    // not send one of them.
    ASSERT_TRUE(log.initDc && log.initMode && log.initReserve);
    EXPECT_EQ(log.initDc->slave, 0xFF);
    EXPECT_EQ(log.initDc->activation, 0x0300);
    EXPECT_EQ(log.initDc->cycleNs, kCycleNs);
    EXPECT_EQ(log.initDc->shiftNs, kCycleNs / 2);
    EXPECT_EQ(*log.initMode, 0x31);
    EXPECT_EQ(*log.initReserve, 0x1800);

    ASSERT_EQ(KYT_EcatSlvCntGet(), 4);
    EXPECT_EQ(KYT_IsSlaveAlive(0, nullptr, nullptr, nullptr), 1);
    EXPECT_EQ(KYT_CheckDCStable(), 0) << "DC activated by the start, its clocks not settled yet";

    // One row per slave in line order. The apo column is the position counted down from zero in 16
    // bits, so slave 2 has 0 - 2 = 0xFFFE. The last two columns are the process data sizes in
    // bytes.
    struct Expected {
        uint32_t vendor, product;
        const char *name;
        uint16_t apo, mailbox, outBytes, inBytes;
    } expected[] = {
        {0x78557, 0x15370, "SD402 Servo Drive", 0x0000, 0x0C, 7, 7},
        {0x78557, 0x15370, "SD402 Servo Drive", 0xFFFF, 0x0C, 7, 7},
        {0x78557, 0x22020, "DIO 32DI/32DO", 0xFFFE, 0x04, 4, 4},
        {0x78557, 0x30202, "IO 2DI/2DO bytes", 0xFFFD, 0x00, 2, 2},
    };
    for (uint8_t s = 0; s < 4; ++s) {
        SCOPED_TRACE(s);
        const Expected &e = expected[s];
        EXPECT_EQ(info(s, 0, 4), e.vendor);
        EXPECT_EQ(info(s, 1, 4), e.product);
        EXPECT_NE(info(s, 2, 4), 0u);
        EXPECT_EQ(name(s), e.name);
        EXPECT_EQ(info(s, 4, 2), e.apo);
        EXPECT_EQ(info(s, 7, 2), 0u);
        EXPECT_EQ(info(s, 8, 2), e.outBytes);
        EXPECT_EQ(info(s, 9, 2), e.inBytes);
        EXPECT_EQ(info(s, 40, 2), e.mailbox);
        EXPECT_EQ(stateOf(s), KYT_AL_PREOP) << "the start takes every slave to PREOP";
    }
    EXPECT_EQ(info(0, 41, 0), 0u) << "unknown code";
    EXPECT_EQ(info(4, 0, 0), 0u) << "no such slave";
    // The image is the sum of the slaves' sizes in the table: 7 + 7 + 4 + 2 = 20 bytes in each
    // direction.
    EXPECT_EQ(KYT_FifoRxPdoSizeGet(), 20);
    EXPECT_EQ(KYT_FifoTxPdoSizeGet(), 20);

    // SAFEOP has to come before OP, since a slave in PREOP refuses a direct request for OP.
    EXPECT_EQ(KYT_StateCheck(KYT_ALL_SLAVES, KYT_AL_SAFEOP, 1000), 1);
    EXPECT_EQ(KYT_StateCheck(KYT_ALL_SLAVES, KYT_AL_OP, 1000), 1);
    for (uint8_t s = 0; s < 4; ++s)
        EXPECT_EQ(net.alState(s), KYT_AL_OP);
    EXPECT_EQ(stateOf(KYT_ALL_SLAVES), KYT_AL_OP);
    uint8_t status = 0;
    ASSERT_EQ(KYT_GetRetStatus(&status), 1);
    // Both bits of 0x50 must be set; the mask leaves the other status bits out of the check.
    EXPECT_EQ(status & 0x50, 0x50);
}

TEST_F(BringUp, AStartWithoutSlavesLeavesTheNetworkDown)
{
    // This network takes the place of the fixture's on the same chip. It must be installed before
    // start(), because the slaves are counted at the start.
    VirtualNetwork empty{NetworkDescription{}};
    empty.install(chip);
    start();
    EXPECT_EQ(KYT_EcatSlvCntGet(), 0);
    EXPECT_EQ(KYT_IsSlaveAlive(0, nullptr, nullptr, nullptr), 0);
}

TEST_F(BringUp, RefusedTransitionsFlagTheSlaveWithTheirCode)
{
    struct Case {
        const char *name;
        uint8_t slave;
        // Bit 0x80 is the test's own mark for a request that is allowed to fail, used to bring a
        // slave into the flagged state: 0x08 | 0x80 asks PREOP for OP and leaves 0x12.
        std::vector<uint8_t> before; // requests that must succeed first
        uint8_t request;
        int32_t result;
        // The low four bits hold the state and 0x10 is the error flag, so 0x12 is PREOP with the
        // flag set.
        uint8_t state;
        // The code stays as long as the flag does, even when the last request was accepted. In the
        // rows, 0x0011 goes with a change not possible from the present state, 0x0012 with a state
        // that does not exist and 0x0013 with a missing bootstrap.
        uint16_t code;
    } cases[] = {
        {"PREOP to OP skips SAFEOP", 0, {}, 0x08, -1, 0x12, 0x0011},
        {"INIT to SAFEOP", 0, {0x01}, 0x04, -1, 0x11, 0x0011},
        {"no such state", 0, {}, 0x05, -1, 0x12, 0x0012},
        {"Bootstrap only from INIT", 0, {}, 0x03, -1, 0x12, 0x0011},
        {"Bootstrap without FoE", 2, {0x01}, 0x03, -1, 0x11, 0x0013},
        {"Bootstrap with FoE", 0, {0x01}, 0x03, 1, 0x03, 0x0000},
        {"flagged: a higher state needs the acknowledge", 0, {0x08 | 0x80}, 0x04, -1, 0x12, 0x0011},
        {"flagged: acknowledge clears", 0, {0x08 | 0x80}, 0x12, 1, 0x02, 0x0000},
        {"flagged: a lower state is taken, the flag stays", 0, {0x04, 0x03 | 0x80}, 0x02, 1, 0x12, 0x0011},
        {"acknowledge with an invalid change flags again", 0, {0x08 | 0x80}, 0x18, -1, 0x12, 0x0011},
        {"OP down to INIT at once", 3, {0x04, 0x08}, 0x01, 1, 0x01, 0x0000},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        start(); // every slave back to PREOP, flags cleared
        for (const uint8_t r : c.before) {
            const bool mayFail = r & 0x80;
            // The mark is cut off before the request is sent, so 0x88 goes out as 0x08.
            const int32_t got = KYT_EcatStateSet(c.slave, r & 0x7F);
            if (!mayFail) {
                ASSERT_EQ(got, 1) << "request " << int{r};
            }
        }
        // Example, the lower state taken with the flag: from PREOP, 0x04 leads to SAFEOP, 0x03 is
        // refused there and sets the flag, then 0x02 succeeds with 1 but the state reads 0x12. In
        // the last flagged case 0x18 acknowledges and asks for OP at once, which PREOP refuses, so
        // the flag is back.
        EXPECT_EQ(KYT_EcatStateSet(c.slave, c.request), c.result);
        EXPECT_EQ(stateOf(c.slave), c.state);
        EXPECT_EQ(info(c.slave, 7, 2), c.code);
    }
}

TEST_F(BringUp, AllSlavesAnswerTogetherAndTheLowestStateIsReported)
{
    start();
    EXPECT_EQ(KYT_EcatStateSet(KYT_ALL_SLAVES, KYT_AL_INIT), 1);
    // One refusal makes the whole request fail, yet it is not undone on the slaves that accepted
    // it. A caller that gets -1 must read the states one by one.
    EXPECT_EQ(KYT_EcatStateSet(KYT_ALL_SLAVES, KYT_AL_BOOTSTRAP), -1) << "the I/O slaves have no FoE";
    EXPECT_EQ(stateOf(0), KYT_AL_BOOTSTRAP) << "the drives went anyway";
    EXPECT_EQ(stateOf(2), KYT_AL_INIT | KYT_AL_ERROR);
    // INIT (1) is below BOOTSTRAP (3), and the slave's flag is reported with it. The flag does not
    // count in the comparison, or 0x11 would rank above 0x03.
    EXPECT_EQ(stateOf(KYT_ALL_SLAVES), KYT_AL_INIT | KYT_AL_ERROR);

    // The update comes first so that the reply head in the shared g_SpiRet is fresh when byte 8 is
    // read.
    ASSERT_EQ(KYT_InfoUpdate(nullptr, nullptr, nullptr, nullptr), 1);
    EXPECT_EQ(g_SpiRet.pHead[8], KYT_AL_INIT | KYT_AL_ERROR) << "u8EcState";
}

TEST_F(BringUp, ATooShortSyncManagerLengthKeepsTheSlaveOutOfSafeop)
{
    start();
    // Drive 0 maps 7 output and 7 input bytes.
    ASSERT_EQ(KYT_EcatConfigSM(0, 2, 0x1000, 6, 0x64, 1), 1);
    // Six bytes told against seven mapped: the output length is checked on the way to SAFEOP, not
    // when it is configured, so the call above still returns 1.
    EXPECT_EQ(KYT_EcatStateSet(0, KYT_AL_SAFEOP), -1);
    EXPECT_EQ(info(0, 7, 2), 0x001Du);
    ASSERT_EQ(KYT_EcatConfigSM(0, 2, 0x1000, 7, 0x64, 1), 1);
    // The outputs are now right, which lets the check reach the inputs. Eight bytes against seven
    // mapped are refused too, so the length must match and not merely suffice.
    ASSERT_EQ(KYT_EcatConfigSM(0, 3, 0x1100, 8, 0x20, 1), 1);
    // The refusal before left the slave flagged, so each new request carries the error bit as its
    // acknowledge.
    EXPECT_EQ(KYT_EcatStateSet(0, KYT_AL_SAFEOP | KYT_AL_ERROR), -1);
    EXPECT_EQ(info(0, 7, 2), 0x001Eu);
    EXPECT_EQ(info(0, 9, 2), 8u) << "the told size is what the chip reserves";
    ASSERT_EQ(KYT_EcatReconfig(), 1) << "automatic mapping forgets told sizes";
    EXPECT_EQ(KYT_EcatStateSet(0, KYT_AL_SAFEOP | KYT_AL_ERROR), 1);

    const NetworkConfigLog log = net.configLog();
    // Each of the three calls is recorded, also the one whose length was refused later, and the
    // reconfiguration does not clear them. Entry 2 is the input sync manager.
    ASSERT_EQ(log.syncManagers.size(), 3u);
    EXPECT_EQ(log.syncManagers[2].startAddress, 0x1100);
    EXPECT_EQ(log.syncManagers[2].control, 0x20);
}

TEST_F(BringUp, DirectAssignmentSizesTheImageInInitModeWithoutMapping)
{
    // The mode must be set before start(), which sends it. It differs from the 0x31 of a normal
    // start in bit 0, the automatic mapping.
    KYT_SetEcatInitMode(0x30);
    start();
    // The sizes are given in bits: 32 / 8 = 4 output bytes and 24 / 8 = 3 input bytes, where the
    // slave itself maps 2 and 2.
    ASSERT_EQ(KYT_DirectAssign(3, 1, 32, 24), 1);
    EXPECT_EQ(info(3, 8, 2), 4u);
    EXPECT_EQ(info(3, 9, 2), 3u);
    ASSERT_EQ(KYT_EcatConfigMap(), 1);
    // The told 4 bytes replace the 2 that slave 3 maps, so the output image grows from 20 to 22
    // bytes.
    EXPECT_EQ(KYT_FifoRxPdoSizeGet(), 7 + 7 + 4 + 4);
    EXPECT_EQ(KYT_EcatReconfig(), 1);
    EXPECT_EQ(info(3, 8, 2), 4u) << "without automatic mapping the told sizes stay";
    EXPECT_EQ(KYT_EcatStateSet(3, KYT_AL_SAFEOP), -1) << "the slave maps 2 bytes, not 4";

    const NetworkConfigLog log = net.configLog();
    EXPECT_EQ(log.initMode, 0x30);
    // The single call above leaves three entries in the log, and the size check guards the
    // indexing below.
    ASSERT_EQ(log.directAssign.size(), 3u);
    EXPECT_EQ(log.directAssign[0].bits, 32);
    EXPECT_EQ(log.directAssign[1].selector, 1);
    // One build in all, although the map was configured and then reconfigured.
    EXPECT_EQ(log.mapBuilds, 1u);
}

TEST_F(BringUp, OptionsAreRecordedAndReadBack)
{
    start();
    ASSERT_EQ(KYT_EcatSetCycTime(), 1);
    // The last value is the mode: 6 is 110 in binary, and bits 0-1 of it read back as 2.
    ASSERT_EQ(KYT_SetEcatIntEnable(0x12345678, 0xAB, 0xCD, 6), 1);
    uint32_t mask = 0;
    uint8_t a = 0, b = 0, mode = 0;
    EXPECT_EQ(KYT_GetEcatIntEnable(&mask, &a, &b, &mode), 6);
    EXPECT_EQ(mask, 0x12345678u);
    EXPECT_EQ(a, 0xAB);
    EXPECT_EQ(b, 0xCD);
    EXPECT_EQ(mode, 2) << "only bits 0-1 of the mode";

    ASSERT_EQ(KYT_EcatWkcErrorMaxSet(7), 1);
    uint8_t limit = 0;
    EXPECT_EQ(KYT_EcatWkcErrorMaxGet(&limit), 1);
    EXPECT_EQ(limit, 7);
    ASSERT_EQ(KYT_EnableLRW(1), 1);
    EXPECT_EQ(KYT_EcatSetDCSync(1, 0, kCycleNs), 1);
    EXPECT_EQ(KYT_EcatSetDCSync(9, 0, kCycleNs), -1) << "no slave 9";
    ASSERT_EQ(KYT_EcatConfigFMMU(2, 1, 2, 3, 4), 1);
    ASSERT_EQ(KYT_ConfigFIFO(1, 2, 3), 1);

    const NetworkConfigLog log = net.configLog();
    EXPECT_EQ(log.cycleTime, 0xFFFFFFFFu);
    EXPECT_EQ(log.wkcLimit, 7);
    EXPECT_EQ(log.lrw, true);
    // The refused call for slave 9 must leave no trace, so the one entry is that of slave 1.
    ASSERT_EQ(log.dcSync.size(), 1u);
    EXPECT_EQ(log.dcSync[0].slave, 1);
    EXPECT_EQ(log.dcSync[0].secondCycleNs, 0u);
    ASSERT_EQ(log.fmmus.size(), 1u);
    // The slave number 2 is not among the values; these are the four arguments after it.
    EXPECT_THAT(log.fmmus[0].values, ::testing::ElementsAre(1, 2, 3, 4));
    EXPECT_EQ(log.fifoConfig, (std::array<uint8_t, 3>{1, 2, 3}));
}

TEST_F(BringUp, ADroppedSlaveCountsWkcErrorsAndComesBackFlagged)
{
    startInState(KYT_AL_OP);
    std::vector<uint8_t> out(KYT_FifoRxPdoSizeGet()), in(SPI_DATA_SIZE_MAX);
    // One cycle each; the reply answers the frame before.
    const auto cycle = [&] {
        // The size goes in by address, so it is set afresh for each cycle.
        uint16_t size = static_cast<uint16_t>(out.size());
        return KYT_EcatPdoDataExchange(0, out.data(), in.data(), &size);
    };
    // The start values differ from all expected results, so a counter that was not written cannot
    // pass for a zero.
    uint8_t crc = 0xEE, wkc = 0xEE, alive = 0xEE;
    cycle();
    net.dropSlave(1);
    // The exchange keeps returning 6 with a slave missing. The loss shows in the counter instead,
    // by one for each of the three cycles.
    for (int i = 0; i < 3; ++i)
        EXPECT_EQ(cycle(), 6);
    ASSERT_EQ(KYT_InfoUpdate(nullptr, nullptr, &crc, &wkc), 1);
    EXPECT_EQ(wkc, 3);
    EXPECT_EQ(crc, 0);
    // The result falls to 0 although the dropped slave is number 1 and slave 0 is still there.
    EXPECT_EQ(KYT_IsSlaveAlive(0, nullptr, nullptr, nullptr), 0);
    EXPECT_EQ(stateOf(1), KYT_AL_INIT | KYT_AL_ERROR);
    EXPECT_EQ(info(1, 7, 2), VirtualNetwork::kDropOutCode);
    EXPECT_EQ(stateOf(KYT_ALL_SLAVES), KYT_AL_INIT | KYT_AL_ERROR);
    EXPECT_EQ(KYT_EcatStateSet(1, KYT_AL_INIT | KYT_AL_ERROR), -1) << "a dropped slave does not answer";

    net.restoreSlave(1);
    EXPECT_EQ(KYT_IsSlaveAlive(0, nullptr, nullptr, nullptr), 1);
    // A restored slave comes back in INIT with its flag set, so it needs the acknowledge before it
    // can be taken to PREOP.
    EXPECT_EQ(KYT_EcatStateSet(1, KYT_AL_INIT | KYT_AL_ERROR), 1);
    EXPECT_EQ(KYT_StateCheck(1, KYT_AL_PREOP, 1000), 1);

    // Two of the three cycles are lost and the third gets through. The working counter errors stay
    // at the 3 from the drop, as neither the restore nor the read before cleared them.
    net.injectLineErrors(2);
    for (int i = 0; i < 3; ++i)
        cycle();
    ASSERT_EQ(KYT_InfoUpdate(nullptr, nullptr, &crc, &wkc), 1);
    EXPECT_EQ(crc, 2);
    EXPECT_EQ(wkc, 3) << "a lost frame counts as a CRC error only";
    // The exchange is refused, yet the counters and the alive flag are still filled in.
    EXPECT_EQ(KYT_EcatPdoFifoDataExchangeAdv(3, 1, out.data(), in.data(), static_cast<uint16_t>(out.size()), nullptr,
                                             &crc, &wkc, &alive),
              0)
        << "the FIFOs are not running";
    EXPECT_EQ(alive, 1);
    EXPECT_EQ(crc, 2);
}

// A drive whose PDO list maps 0x2001 with 8 bits in 0x1600 and 16 bits in
// the assigned 0x1601 (0x2000 likewise in the inputs), and an I/O slave
// whose PDOs are fixed, as real ENI files describe them.
const char *const kEniTwoLengths = R"(<EtherCATConfig><Config>
  <Slave><Info><Name>Drive</Name><VendorId>492887</VendorId><ProductCode>86896</ProductCode></Info>
    <ProcessData><Sm2><Pdo>5633</Pdo></Sm2><Sm3><Pdo>6657</Pdo></Sm3>
      <RxPdo Fixed="0"><Index>#x1600</Index>
        <Entry><Index>#x6040</Index><SubIndex>0</SubIndex><BitLen>16</BitLen><DataType>UINT</DataType></Entry>
        <Entry><Index>#x2001</Index><SubIndex>0</SubIndex><BitLen>8</BitLen><DataType>USINT</DataType></Entry></RxPdo>
      <RxPdo Fixed="0"><Index>#x1601</Index>
        <Entry><Index>#x6040</Index><SubIndex>0</SubIndex><BitLen>16</BitLen><DataType>UINT</DataType></Entry>
        <Entry><Index>#x2001</Index><SubIndex>0</SubIndex><BitLen>16</BitLen><DataType>UINT</DataType></Entry></RxPdo>
      <TxPdo Fixed="0"><Index>#x1A00</Index>
        <Entry><Index>#x6041</Index><SubIndex>0</SubIndex><BitLen>16</BitLen><DataType>UINT</DataType></Entry>
        <Entry><Index>#x2000</Index><SubIndex>0</SubIndex><BitLen>8</BitLen><DataType>USINT</DataType></Entry></TxPdo>
      <TxPdo Fixed="0"><Index>#x1A01</Index>
        <Entry><Index>#x6041</Index><SubIndex>0</SubIndex><BitLen>16</BitLen><DataType>UINT</DataType></Entry>
        <Entry><Index>#x2000</Index><SubIndex>0</SubIndex><BitLen>32</BitLen><DataType>UDINT</DataType></Entry></TxPdo>
    </ProcessData><Mailbox><Protocol>CoE</Protocol></Mailbox></Slave>
  <Slave><Info><Name>IO</Name><VendorId>2</VendorId><ProductCode>7</ProductCode></Info>
    <ProcessData><Sm2><Pdo>5632</Pdo></Sm2><Sm3><Pdo>6656</Pdo></Sm3>
      <RxPdo Fixed="1"><Index>#x1600</Index>
        <Entry><Index>#x7000</Index><SubIndex>1</SubIndex><BitLen>8</BitLen><DataType>USINT</DataType></Entry></RxPdo>
      <TxPdo Fixed="1"><Index>#x1A00</Index>
        <Entry><Index>#x6000</Index><SubIndex>1</SubIndex><BitLen>8</BitLen><DataType>USINT</DataType></Entry></TxPdo>
    </ProcessData><Mailbox><Protocol>CoE</Protocol></Mailbox></Slave>
</Config></EtherCATConfig>)";

// EXPECT and not ASSERT, since ASSERT cannot be used in a function that returns a value. A file
// that does not parse fails the test with the parser's message and yields an empty network.
NetworkDescription fromEni(const char *xml)
{
    std::string error;
    auto net = networkFromEniText(xml, error);
    EXPECT_TRUE(net) << error;
    return net ? *net : NetworkDescription{};
}

// Runs the host on the file's two slaves: 0 is the drive with configurable PDOs, 1 the I/O slave
// with fixed ones.
class EniBringUp : public NetworkHost {
protected:
    EniBringUp() : NetworkHost(fromEni(kEniTwoLengths)) {}
};

TEST_F(EniBringUp, ObjectsAndImageFollowTheAssignedPdo)
{
    startInState(KYT_AL_OP);
    EXPECT_EQ(stateOf(0), KYT_AL_OP);
    EXPECT_EQ(info(0, 7, 2), 0u) << "no AL status code";
    // The file assigns PDO 5633, which is 0x1601: 16 + 16 bits make 4 bytes. Taking 0x1600 by
    // mistake would give 3. For the inputs 6657 is 0x1A01, with 16 + 32 bits or 6 bytes.
    EXPECT_EQ(info(0, 8, 2), 4u) << "0x6040 and 0x2001 with 16 bits";
    EXPECT_EQ(info(0, 9, 2), 6u) << "0x6041 and 0x2000 with 32 bits";
    // The objects take their length from the assigned PDO as well: 0x2000 has 4 bytes and not the
    // 1 byte of 0x1A00.
    EXPECT_EQ(sdoRead(0, 0x2000, 0).size(), 4u);
    EXPECT_EQ(sdoRead(0, 0x2001, 0).size(), 2u);
}

TEST_F(EniBringUp, FixedPdoMappingRefusesWritesAsAReadOnlyObject)
{
    start();
    EXPECT_EQ(sdoWrite(1, 0x1A00, 0, 0, 1), -1);
    EXPECT_EQ(net.lastSdoAbort(), 0x06010002u);
    // 0x70000108 reads as object 0x7000, subindex 01, 8 bits. This is the entry already there, so
    // even a write that changes nothing is refused.
    EXPECT_EQ(sdoWrite(1, 0x1600, 1, 0x70000108, 4), -1);
    EXPECT_EQ(net.lastSdoAbort(), 0x06010002u);
    EXPECT_EQ(sdoValue(1, 0x1600, 1), 0x70000108u) << "the mapping stays";
    // The drive's configurable PDOs take the same writes.
    EXPECT_EQ(sdoWrite(0, 0x1A01, 0, 0, 1), 1);
    // The entry is written after its count was set to 0 above. 0x60410010 maps 0x6041 with 0x10 =
    // 16 bits.
    EXPECT_EQ(sdoWrite(0, 0x1A01, 1, 0x60410010, 4), 1);
}

} // namespace
