// Fixture for frame-core tests: a scripted chip on the PCIe link, a clock
// that never waits, and the library state of a fresh process.
#pragma once

#include "Exchange.hpp"
#include "FakeClock.hpp"
#include "Frames.hpp"
#include "KytPlatform.h"
#include "ScriptedChip.hpp"

#include <gtest/gtest.h>

#include <string>

namespace kyt::testing {

class FrameTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        ZQ_SetDevType(ZQ_DEV_PCIE);
        drv::applyGeometry(SPI_DATA_SIZE_DEF);
        KYT_InitCmdPack(SPI_DATA_SIZE_DEF);
        drv::g_u8CrcType = 0;
        drv::g_nAsyncBusyCnt = 0;
        drv::g_u8LastCmd = 0;
        drv::g_u8LastStatus = 0;
        chip.crc32On = false;
        chip.crc32FromFrame = SIZE_MAX;
        chip.script.clear();
        chip.sent.clear();
        chip.fallback = Reply{};
    }
    void TearDown() override { ZQ_SetDevType(ZQ_DEV_PCIE); }

    void startCapture() { ::testing::internal::CaptureStdout(); }
    std::string captured()
    {
        std::fflush(stdout);
        return ::testing::internal::GetCapturedStdout();
    }
    void useCrc32()
    {
        drv::g_u8CrcType = SPI_CRC_TYPE_CRC32;
        chip.crc32On = true;
    }

    FakeClock clock;
    ScriptedChip chip;
};

} // namespace kyt::testing
