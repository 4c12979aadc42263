// A virtual chip with a virtual network under the real master library: a
// PCIe link that clocks straight into the chip, a clock that never waits,
// and helpers that read like the workbench's calls.
#pragma once

#include "ChipLink.hpp"
#include "FakeClock.hpp"
#include "KytPlatform.h"
#include "KytPlatformSeams.hpp"
#include "KytUsrDriver.h"
#include "kyt/sim/Network.hpp"
#include "kyt/sim/VirtualChip.hpp"

#include <gtest/gtest.h>

#include <cstring>
#include <initializer_list>
#include <string>
#include <vector>

namespace kyt::sim::testing {

inline constexpr uint32_t kSdoTimeout = 2000000000u;
inline constexpr uint32_t kCycleNs = 1000000u;

// The library started with CRC-32 on a chip with the given network.
class NetworkHost : public ::testing::Test {
protected:
    explicit NetworkHost(NetworkDescription description = builtInNetwork()) : net(std::move(description)) {}

    void SetUp() override
    {
        net.install(chip);
        ZQ_SetDevType(1);
        ASSERT_EQ(UserSys_Init(24000000), 1);
        ASSERT_EQ(KYT_InitLibrary(nullptr, 3), 0x21);
        KYT_SetEcatInitMode(0x31); // process-wide; a test may have changed it
    }
    void TearDown() override
    {
        UserSys_Close();
        KYT_CloseLibrary();
    }

    void start(uint16_t dcActivation = 0)
    {
        ASSERT_EQ(KYT_EcatInit(dcActivation, kCycleNs, 1), 1);
    }
    // Network started and every slave taken to `state` one step at a time.
    void startInState(uint8_t state)
    {
        start();
        for (const uint8_t step : {uint8_t{KYT_AL_PREOP}, uint8_t{KYT_AL_SAFEOP}, uint8_t{KYT_AL_OP}}) {
            if (step > state)
                break;
            ASSERT_EQ(KYT_StateCheck(KYT_ALL_SLAVES, step, 1000), 1) << "state " << int{step};
        }
    }
    uint8_t stateOf(uint8_t slave)
    {
        uint8_t state = 0xEE;
        EXPECT_EQ(KYT_EcatStateGet(slave, &state), 1);
        return state;
    }
    uint32_t info(uint8_t slave, uint8_t code, int32_t expectedLength)
    {
        uint8_t buf[SPI_DATA_SIZE_MAX] = {};
        EXPECT_EQ(KYT_SlaveInfoGet(slave, code, buf), expectedLength) << "slave " << int{slave} << " code "
                                                                       << int{code};
        uint32_t v = 0;
        std::memcpy(&v, buf, std::min<std::size_t>(4, static_cast<std::size_t>(std::max(expectedLength, 0))));
        return v;
    }
    std::string name(uint8_t slave)
    {
        char buf[SPI_DATA_SIZE_MAX] = {};
        const int32_t n = KYT_SlaveInfoGet(slave, 3, reinterpret_cast<uint8_t *>(buf));
        EXPECT_GT(n, 0);
        EXPECT_EQ(buf[n - 1], '\0') << "the name comes with its zero";
        return buf;
    }
    // The bytes a read returned; empty when it failed.
    std::vector<uint8_t> sdoRead(uint8_t slave, uint16_t index, uint8_t sub, uint16_t size = 4)
    {
        std::vector<uint8_t> buf(SPI_DATA_SIZE_MAX);
        const int32_t n = KYT_EcatSdoRead(slave, index, sub, size, kSdoTimeout, buf.data());
        buf.resize(n > 0 ? static_cast<std::size_t>(n) : 0);
        return buf;
    }
    uint64_t sdoValue(uint8_t slave, uint16_t index, uint8_t sub)
    {
        const std::vector<uint8_t> b = sdoRead(slave, index, sub);
        uint64_t v = 0;
        for (std::size_t i = 0; i < b.size() && i < 8; ++i)
            v |= uint64_t{b[i]} << (8 * i);
        return v;
    }
    int32_t sdoWrite(uint8_t slave, uint16_t index, uint8_t sub, uint32_t value, uint16_t size)
    {
        uint8_t b[4];
        std::memcpy(b, &value, 4);
        return KYT_EcatSdoWrite(slave, index, sub, size, kSdoTimeout, b);
    }

    kyt::testing::FakeClock clock;
    VirtualChip chip;
    VirtualNetwork net;
    ChipLink link{chip};
};

// The workbench's built-in drive records (one PDO each).
inline pdo_config_t driveRecord(uint8_t slave, bool outputs)
{
    pdo_config_t rec{};
    rec.VendorId = 0x78557;
    rec.ProductId = 0x15370;
    rec.SlvIdx = slave;
    rec.PDOCnt = 1;
    rec.SmaIdx = outputs ? 0x1C12 : 0x1C13;
    rec.MapIdx[0] = outputs ? 0x1600 : 0x1A00;
    const std::vector<uint32_t> rx = {0x607A0020, 0x60FF0020, 0x60710010, 0x60400010, 0x60600008, 0x20010008};
    const std::vector<uint32_t> tx = {0x60640020, 0x606C0020, 0x60770010, 0x60410010,
                                      0x603F0010, 0x60610008, 0x20000008};
    const std::vector<uint32_t> &entries = outputs ? rx : tx;
    rec.EntryCnt[0] = static_cast<uint16_t>(entries.size());
    for (std::size_t k = 0; k < entries.size(); ++k)
        rec.Entry[k] = KYT_PdoEntryOf(entries[k]);
    return rec;
}

} // namespace kyt::sim::testing
