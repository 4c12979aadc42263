// KYT_SIMULATOR with a plug-in that cannot be used: every open fails with
// one line on standard error that says where the plug-in was looked for and
// why it was refused, and no real device is opened in its place. Its own
// process: a plug-in that loads stays loaded.
#include "FakeClock.hpp"
#include "KytPlatform.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <string>

using ::testing::internal::CaptureStderr;
using ::testing::internal::CaptureStdout;
using ::testing::internal::GetCapturedStderr;
using ::testing::internal::GetCapturedStdout;

namespace {

struct Refusal {
    const char *name;
    std::string path;
    const char *reason; // part of the message
};

class SimPluginRefused : public ::testing::TestWithParam<Refusal> {
protected:
    void SetUp() override
    {
        ::setenv("KYT_SIMULATOR", "1", 1);
        ::setenv("KYT_SIM_PLUGIN", GetParam().path.c_str(), 1);
    }
    void TearDown() override
    {
        ::unsetenv("KYT_SIM_PLUGIN");
        ::unsetenv("KYT_SIMULATOR");
    }

    kyt::testing::FakeClock clock;
};

TEST_P(SimPluginRefused, OpenFailsWithOneLineNamingThePlugin)
{
    const Refusal &r = GetParam();
    for (const int32_t type : {ZQ_DEV_USB, ZQ_DEV_PCIE}) {
        SCOPED_TRACE(type);
        ZQ_SetDevType(type);
        CaptureStdout();
        CaptureStderr();
        EXPECT_EQ(UserSys_Init(24000000), -1);
        const std::string err = GetCapturedStderr();
        const std::string out = GetCapturedStdout();
        EXPECT_EQ(out, type == ZQ_DEV_PCIE ? "Init error: invalid handle\n" : "");
        EXPECT_EQ(std::count(err.begin(), err.end(), '\n'), 1) << err;
        EXPECT_NE(err.find("libkyt_sim.so"), std::string::npos) << err;
        EXPECT_NE(err.find(r.path), std::string::npos) << err;
        EXPECT_NE(err.find(r.reason), std::string::npos) << err;
    }
}

INSTANTIATE_TEST_SUITE_P(
    Plugins, SimPluginRefused,
    ::testing::Values(Refusal{"Missing", KYT_TEST_MISSING_PLUGIN, "No such file"},
                      Refusal{"NoEntryPoints", KYT_TEST_PLATFORM_LIBRARY, "not a virtual chip plug-in"},
                      Refusal{"OtherVersion", KYT_TEST_OTHER_VERSION_PLUGIN,
                              "plug-in interface version 3, this library needs 2"}),
    [](const ::testing::TestParamInfo<Refusal> &row) { return row.param.name; });

} // namespace
