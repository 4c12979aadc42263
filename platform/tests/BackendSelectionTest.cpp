// The default backends: KYT_SIMULATOR chooses the virtual bridges of the
// plug-in that sits in kytzq/ beside this build's platform library.
#include "FakeClock.hpp"
#include "KytPlatform.h"

#include <gtest/gtest.h>

#include <array>
#include <cstdlib>

using ::testing::internal::CaptureStderr;
using ::testing::internal::CaptureStdout;
using ::testing::internal::GetCapturedStderr;
using ::testing::internal::GetCapturedStdout;

namespace {

class BackendSelection : public ::testing::Test {
protected:
    void SetUp() override
    {
        // The fake clock is set up before the first open, since the polling of a transfer reads
        // its ticks.
        clock.tickStepUs = 1000;
        ::setenv("KYT_SIMULATOR", "1", 1);
        ::unsetenv("KYT_SIM_PLUGIN");
    }
    void TearDown() override
    {
        // UserSys_Close acts only on the link of the type in force, so each bridge has to be
        // selected before it is closed. Ending on PCIe also leaves the default type for the next
        // test.
        ZQ_SetDevType(ZQ_DEV_USB);
        UserSys_Close();
        ZQ_SetDevType(ZQ_DEV_PCIE);
        UserSys_Close();
        ::unsetenv("KYT_SIMULATOR");
    }

    kyt::testing::FakeClock clock;
};

#if defined(KYT_HAVE_SIM_PLUGIN)

TEST_F(BackendSelection, SimulatorVariableOpensTheVirtualBridges)
{
    std::array<uint8_t, 1024> tx{}, rx{};
    CaptureStderr();
    // Neither bridge is closed between rounds. PCIe comes last, so its link is open for the GPIO
    // check after the loop.
    for (const int32_t type : {ZQ_DEV_USB, ZQ_DEV_PCIE}) {
        ZQ_SetDevType(type);
        ASSERT_EQ(UserSys_Init(24000000), 1) << "type " << type;
        CaptureStdout();
        const int32_t result = UserSpiDataExchange(tx.data(), rx.data(), 1024);
        EXPECT_EQ(GetCapturedStdout(), "") << "type " << type;
        // Success looks different per bridge: USB gives the number of bytes received, PCIe a plain
        // 1.
        EXPECT_EQ(result, type == ZQ_DEV_USB ? 1024 : 1) << "type " << type;
    }
    uint32_t word = 0;
    EXPECT_EQ(UserGetGpioDir(&word), 1) << "the virtual AX99100 has GPIO words";
    EXPECT_EQ(GetCapturedStderr(), "");
}

#else

TEST_F(BackendSelection, SimulatorVariableWithoutPluginOffersNoBridge)
{
    ZQ_SetDevType(ZQ_DEV_USB);
    CaptureStderr();
    EXPECT_EQ(UserSys_Init(24000000), -1);
    // Only the file name is looked for, so the wording around it may change.
    EXPECT_NE(GetCapturedStderr().find("libkyt_sim.so"), std::string::npos);
}

#endif

} // namespace
