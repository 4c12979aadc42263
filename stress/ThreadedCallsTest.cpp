// Two threads calling the library at once, as the workbench's window
// thread and its cyclic worker do: the library lock must keep every
// transaction whole. Built and run under ThreadSanitizer too (label tsan).
#include "ChipBridge.hpp"

#include "KytPlatform.h"
#include "KytUsrDriver.h"
#include "kyt/sim/Network.hpp"
#include "kyt/sim/VirtualChip.hpp"

#include <gtest/gtest.h>

#include <array>
#include <cstring>
#include <thread>

namespace {

constexpr uint32_t kSdoTimeout = 2000000000u;
constexpr int kSdoRounds = 200;
constexpr int kCycles = 2000;

kyt::sim::ChipConfig bigRecord()
{
    kyt::sim::ChipConfig config;
    config.recordCapacity = 100000;
    return config;
}

TEST(ThreadedCalls, ConfigurationCallsAndCyclicExchangeNeverInterleave)
{
    kyt::stress::CountingClock clock;
    kyt::sim::VirtualChip chip(bigRecord());
    kyt::sim::VirtualNetwork net;
    net.install(chip);
    kyt::stress::ChipBridge bridge(chip);
    ZQ_SetDevType(ZQ_DEV_PCIE);
    ASSERT_EQ(UserSys_Init(24000000), 1);
    ASSERT_NE(KYT_InitLibrary(nullptr, SPI_CRC_TYPE_CRC32), 0);
    ASSERT_EQ(KYT_EcatInit(0, 1000000, 1), 1);
    ASSERT_EQ(KYT_StateCheck(KYT_ALL_SLAVES, KYT_AL_PREOP, 1000), 1);
    chip.clearRecord();

    // The cyclic side: direct exchanges of the output image, each followed
    // by a checked read. A direct exchange is one transfer and sees the
    // answer to the frame before it (the chip answers one frame late), so
    // its result says nothing here; the chip's record counts it instead.
    const uint8_t slaves = KYT_EcatSlvCntGet();
    ASSERT_EQ(slaves, net.slaveCount());
    int cyclicFailures = 0;
    std::thread cyclic([&] {
        std::array<uint8_t, SPI_DATA_SIZE_MAX> out{}, in{};
        for (int i = 0; i < kCycles; ++i) {
            out[0] = static_cast<uint8_t>(i);
            uint16_t size = 8;
            KYT_EcatPdoDataExchange(0, out.data(), in.data(), &size);
            if (KYT_EcatSlvCntGet() != slaves)
                ++cyclicFailures;
        }
    });

    // The window side meanwhile: SDO writes, each read back.
    int sdoFailures = 0;
    for (int i = 0; i < kSdoRounds; ++i) {
        auto value = static_cast<uint32_t>(0x10000 + i);
        uint8_t bytes[4];
        std::memcpy(bytes, &value, 4);
        if (KYT_EcatSdoWrite(0, 0x607A, 0, 4, kSdoTimeout, bytes) != 1) {
            ++sdoFailures;
            continue;
        }
        uint8_t back[SPI_DATA_SIZE_MAX] = {};
        if (KYT_EcatSdoRead(0, 0x607A, 0, 4, kSdoTimeout, back) != 4 || std::memcmp(back, bytes, 4) != 0)
            ++sdoFailures;
    }
    cyclic.join();

    EXPECT_EQ(cyclicFailures, 0);
    EXPECT_EQ(sdoFailures, 0);
    // Each request was executed once: nothing of the other thread's frames
    // slipped between a command and its resend.
    std::size_t writes = 0, exchanges = 0;
    for (const auto &e : chip.record()) {
        if (e.cmd == KYT_CMD_SDO_REQ && !e.payload.empty() && e.payload[0] == 0)
            ++writes;
        if (e.cmd == KYT_CMD_PDO_DATA)
            ++exchanges;
    }
    EXPECT_EQ(writes, static_cast<std::size_t>(kSdoRounds));
    EXPECT_EQ(exchanges, static_cast<std::size_t>(kCycles));

    UserSys_Close();
    KYT_CloseLibrary();
}

} // namespace
