// The real transports over fake backends and a clock that never waits.
// Both links are closed after each test, before the fakes go away.
#pragma once

#include "FakeAx99100.hpp"
#include "FakeClock.hpp"
#include "FakeHid.hpp"
#include "KytPlatform.h"

#include <gtest/gtest.h>

namespace kyt::testing {

class TransportTest : public ::testing::Test {
protected:
    TransportTest()
    {
        clock.tickStepUs = 1000; // every tick read moves time on by 1 ms
        hid.devices = {{"/dev/hidraw0", 0x16C0, 0x2020}};
    }

    void TearDown() override
    {
        ZQ_SetDevType(ZQ_DEV_USB);
        UserSys_Close();
        ZQ_SetDevType(ZQ_DEV_PCIE);
        UserSys_Close();
    }

    FakeClock clock;
    FakeHid hid;
    FakeAx99100 ax9;
};

} // namespace kyt::testing
