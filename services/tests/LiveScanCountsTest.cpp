// The live scan against a device that reports counts no PDO configuration
// record can hold. The scan must stay within a record (16 PDOs, 256
// entries per slave and direction) and end.
#include "kyt/services/LiveScan.h"

#include "KytPlatform.h"
#include "KytPlatformSeams.hpp"
#include "KytUsrDriver.h"
#include "NoWaitClock.hpp"
#include "kyt/common/ByteOrder.hpp"

#include <gtest/gtest.h>

#include <cstring>
#include <map>
#include <string>
#include <vector>
#include <utility>

namespace {

using namespace kyt::services;

// A chip on the PCIe link that answers each command at once: slave
// information codes and SDO reads from the tables a test fills.
class CountingDevice final : public kyt::platform::PcieLink {
public:
    // Installs itself on construction and keeps the link it replaced, which the destructor puts
    // back. Devices that overlap in time must therefore be destroyed in reverse order.
    CountingDevice() { previous_ = kyt::platform::installPcieLink(this); }
    ~CountingDevice() override { kyt::platform::installPcieLink(previous_); }
    // A copy would hold the same previous link and restore it a second time, while the installed
    // pointer still names the first object.
    CountingDevice(const CountingDevice &) = delete;
    CountingDevice &operator=(const CountingDevice &) = delete;

    std::map<uint8_t, uint32_t> info;                        // information code -> value
    std::map<std::pair<uint16_t, uint8_t>, uint32_t> objects; // (index, subindex) -> value

    int32_t open(uint32_t) override { return 1; }
    void close() override {}
    // GPIO access fails, so this device can be driven only through exchange().
    int32_t gpioGet(kyt::platform::GpioWord, uint32_t &) override { return -1; }
    int32_t gpioSet(kyt::platform::GpioWord, uint32_t) override { return -1; }
    int32_t exchange(const uint8_t *tx, uint8_t *rx, uint32_t length) override
    {
        // Clearing the reply first makes header bytes and payload that are not set below read as
        // zero. The caller's length has to hold the head, four payload bytes and the eight closing
        // bytes.
        std::memset(rx, 0, length);
        const uint8_t cmd = tx[12];
        uint8_t *payload = rx + SPI_HEAD_SIZE;
        uint16_t size = 0;
        if (cmd == KYT_CMD_SLAVE_INFO) {
            // tx[4] carries the information code. A code the test did not list is answered with
            // size 0, so it differs from a listed code whose value is 0.
            const auto it = info.find(tx[4]);
            if (it != info.end()) {
                kyt::storeLe32(payload, it->second);
                size = 4;
            }
        } else if (cmd == KYT_CMD_SDO_REQ) {
            // An SDO read takes two commands: this request only remembers index and subindex, and
            // the KYT_CMD_SDO_GET that follows returns the value. A second request before the get
            // replaces the first.
            pending_ = {kyt::loadLe16(tx + SPI_HEAD_SIZE + 2), tx[SPI_HEAD_SIZE + 4]};
        } else if (cmd == KYT_CMD_SDO_GET) {
            // operator[] creates an absent object with value 0, so an object the test never filled
            // reads as 0 and not as an abort.
            kyt::storeLe32(payload, objects[pending_]);
            size = 4;
        }
        kyt::storeLe32(rx, SPI_PACK_SYNC);
        rx[9] = KYT_ERR_LINK;
        rx[10] = KYT_STS_WIRE;
        // The reply echoes byte 11 and the command of the request it belongs to.
        rx[11] = tx[11];
        rx[12] = cmd;
        kyt::storeLe16(rx + 14, size);
        // The last eight bytes of a pack are the CRC word and then the tail, so both are placed
        // from the end, whatever the length.
        kyt::storeLe32(rx + length - 8, SPI_CRC_NONE);
        kyt::storeLe32(rx + length - 4, SPI_PACK_TAIL);
        return 1;
    }

private:
    kyt::platform::PcieLink *previous_ = nullptr;
    std::pair<uint16_t, uint8_t> pending_{};
};

class LiveScanCounts : public ::testing::Test {
protected:
    // The device is a fixture member, so its link is already installed when the library is set up
    // here.
    void SetUp() override
    {
        previousClock_ = kyt::platform::installClock(&clock_);
        ZQ_SetDevType(ZQ_DEV_PCIE);
        KYT_InitCmdPack(static_cast<uint16_t>(g_u32SpiDataSize));
    }

    // One slave read as the scan reads it: identity first.
    void ReadSlave(std::map<uint8_t, uint32_t> info)
    {
        // insert() leaves existing keys alone, so a value the test passes for codes 1 to 4 wins
        // over these defaults.
        info.insert({{1, 0x10}, {2, 1}, {3, 0x41}, {4, 0}});
        device.info = std::move(info);
        // A failed ASSERT leaves only this helper; the calling test goes on.
        ASSERT_EQ(scan.readSlaves(1), 1) << Log();
    }
    // The previous clock has to be back before clock_ is destroyed with the fixture.
    void TearDown() override { kyt::platform::installClock(previousClock_); }

    // Sums over the PDOs of one direction, because the 256 entries are a limit per direction and
    // not per PDO. Direction 0 is filled by kSmaRx, direction 1 by kSmaTx.
    std::size_t entries(int nDir) const
    {
        std::size_t total = 0;
        for (const ScanPdo &p : pdos(nDir))
            total += p.entries.size();
        return total;
    }
    const std::vector<ScanPdo> &pdos(int nDir) const { return scan.slaves().at(0).pdos[static_cast<std::size_t>(nDir)]; }
    std::string Log() const
    {
        std::string text;
        for (const std::string &line : log)
            text += line + "\n";
        return text;
    }

    CountingDevice device;
    std::vector<std::string> log;
    // Declared after log, which its callback appends to: log is built first and destroyed last.
    LiveScan scan{[this](const std::string &line) { log.push_back(line); }};

private:
    kyt::testing::NoWaitClock clock_;
    kyt::platform::Clock *previousClock_ = nullptr;
};

TEST_F(LiveScanCounts, ByteCountOfASlaveWithoutCoeIsBoundedByTheRecord)
{
    // Code 9 reports 100000 input bytes, which would make 100000 entries. The scan keeps 256,
    // still returns 1 and logs the cut as a warning.
    ReadSlave({{0, 0x2}, {9, 100000}}); // no mailbox: one entry per input byte
    EXPECT_EQ(scan.readPdos(1, kSmaTx), 1) << Log();
    EXPECT_EQ(entries(1), 256u);
    EXPECT_EQ(scan.slaves()[0].source[1], PdoSource::Bytes);
    EXPECT_NE(Log().find("WARNING : Slave0 SmaIdx(0x1C13) entry count 100000, room for 256"), std::string::npos);
}

TEST_F(LiveScanCounts, EntryCountsOfCoePdosShareTheRecordsRoom)
{
    ReadSlave({{0, 0x2}, {40, kMailboxCoe}, {8, 64}});
    // Three PDOs of 200 entries claim 600. The first takes 200, the second the 56 that remain of
    // 256, and the third is kept in the list with none.
    device.objects[{0x1C12, 0}] = 3;
    for (uint8_t k = 1; k <= 3; ++k) {
        const auto pdo = static_cast<uint16_t>(0x1600 + k - 1);
        device.objects[{0x1C12, k}] = pdo;
        device.objects[{pdo, 0}] = 200;
        for (int e = 1; e <= 200; ++e)
            device.objects[{pdo, static_cast<uint8_t>(e)}] = 0x70000008u;
    }
    // Running out of entries is not a failure: the result is 1, unlike the -6 for too many PDOs.
    EXPECT_EQ(scan.readPdos(1, kSmaRx), 1) << Log();
    ASSERT_EQ(pdos(0).size(), 3u);
    EXPECT_EQ(pdos(0)[0].entries.size(), 200u);
    EXPECT_EQ(pdos(0)[1].entries.size(), 56u);
    EXPECT_EQ(pdos(0)[2].entries.size(), 0u);
    EXPECT_EQ(entries(0), 256u);
}

TEST_F(LiveScanCounts, MoreThanSixteenPdosStopAtTheAssignmentList)
{
    ReadSlave({{0, 0x2}, {40, kMailboxCoe}, {8, 64}});
    device.objects[{0x1C12, 0}] = 255;
    // k is an int because a uint8_t can never exceed 255 and the loop would not end.
    for (int k = 1; k <= 255; ++k)
        device.objects[{0x1C12, static_cast<uint8_t>(k)}] = 0x1600;
    // The assignment claims 255 PDOs and the seventeenth no longer fits. The read fails, but the
    // 16 already stored stay in the record.
    EXPECT_EQ(scan.readPdos(1, kSmaRx), -6);
    EXPECT_EQ(pdos(0).size(), 16u);
    EXPECT_NE(Log().find("ERR: Slave0 AddSmPdo(0x1C12 ,0x1600)"), std::string::npos);
}

} // namespace
