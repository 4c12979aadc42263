// The default backends: KYT_SIMULATOR chooses the virtual bridges, and a
// build without them offers no bridge at all rather than real hardware.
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
        clock.tickStepUs = 1000;
        ::setenv("KYT_SIMULATOR", "1", 1);
    }
    void TearDown() override
    {
        ZQ_SetDevType(ZQ_DEV_USB);
        UserSys_Close();
        ZQ_SetDevType(ZQ_DEV_PCIE);
        UserSys_Close();
        ::unsetenv("KYT_SIMULATOR");
    }

    kyt::testing::FakeClock clock;
};

#if defined(KYT_HAVE_SIM)

TEST_F(BackendSelection, SimulatorVariableOpensTheVirtualBridges)
{
    std::array<uint8_t, 1024> tx{}, rx{};
    for (const int32_t type : {ZQ_DEV_USB, ZQ_DEV_PCIE}) {
        ZQ_SetDevType(type);
        ASSERT_EQ(UserSys_Init(24000000), 1) << "type " << type;
        CaptureStdout();
        const int32_t result = UserSpiDataExchange(tx.data(), rx.data(), 1024);
        EXPECT_EQ(GetCapturedStdout(), "") << "type " << type;
        EXPECT_EQ(result, type == ZQ_DEV_USB ? 1024 : 1) << "type " << type;
    }
    uint32_t word = 0;
    EXPECT_EQ(UserGetGpioDir(&word), 1) << "the virtual AX99100 has GPIO words";
}

#else

TEST_F(BackendSelection, SimulatorVariableWithoutSimulatorOffersNoBridge)
{
    ZQ_SetDevType(ZQ_DEV_USB);
    CaptureStderr();
    EXPECT_EQ(UserSys_Init(24000000), -1);
    EXPECT_NE(GetCapturedStderr().find("no simulator"), std::string::npos);

    ZQ_SetDevType(ZQ_DEV_PCIE);
    CaptureStderr();
    CaptureStdout();
    EXPECT_EQ(UserSys_Init(24000000), -1);
    EXPECT_EQ(GetCapturedStdout(), "Init error: invalid handle\n");
    EXPECT_NE(GetCapturedStderr().find("no simulator"), std::string::npos);
}

#endif

} // namespace
