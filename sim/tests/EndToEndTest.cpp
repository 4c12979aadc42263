// The real master and platform libraries over the virtual bridges: the
// transports' code runs unchanged, only the device under the seam is ours.
#include "Frames.hpp"
#include "KytPlatform.h"
#include "NoWaitClock.hpp"
#include "KytPlatformSeams.hpp"
#include "KytUsrDriver.h"
#include "kyt/sim/VirtualAx99100.hpp"
#include "kyt/sim/VirtualChip.hpp"
#include "kyt/sim/VirtualHidBridge.hpp"
#include "kyt/sim/Wire.hpp"

#include <gmock/gmock.h>

#include <array>
#include <cstdlib>

using namespace kyt::sim;
namespace w = kyt::sim::wire;

namespace {

// Delays pass at once; every tick read moves time on by 1 ms, so a poll
// that never ends still times out.
using kyt::testing::NoWaitClock;

constexpr uint8_t kAsyncCmd = 0x60;
// KYT_InitLibrary returns the chip's version byte on success, so the tests compare against the
// default identity that the fixture's chip is built with.
constexpr uint8_t kVersion = FirmwareIdentity{}.versionByte;

// The parameter is the device type, so each test runs once for every bridge it is instantiated
// with. Both bridges lead to the same chip, which lets a test check the library's result and the
// chip's own record side by side.
class EndToEnd : public ::testing::TestWithParam<int32_t> {
protected:
    void SetUp() override
    {
        // The seams are installed before UserSys_Init, because that call has to find the virtual
        // bridges when it opens the device.
        kyt::platform::installClock(&clock);
        kyt::platform::installHidBackend(&hid);
        kyt::platform::installDeviceControl(&ax);
        // Host state a previous test in this process may have left.
        kyt::drv::applyGeometry(w::kDefaultDataSize);
        kyt::drv::g_u8CrcType = 0;
        ZQ_SetDevType(GetParam());
        ASSERT_GT(UserSys_Init(24000000), 0);
    }
    void TearDown() override
    {
        // The library and the device are closed while the virtual bridges are still installed. The
        // seams are cleared after that, before the members they point to are destroyed.
        KYT_CloseLibrary();
        UserSys_Close();
        kyt::platform::installDeviceControl(nullptr);
        kyt::platform::installHidBackend(nullptr);
        kyt::platform::installClock(nullptr);
    }

    bool pcie() const { return GetParam() == ZQ_DEV_PCIE; }
    uint8_t start(uint8_t crcType)
    {
        // Only PCIe passes a size to negotiate; USB passes null, which leaves the size command out
        // of start-up. The size reported back is dropped here, so a test that needs it calls
        // KYT_InitLibrary itself.
        uint16_t size = w::kDefaultDataSize;
        return KYT_InitLibrary(pcie() ? &size : nullptr, crcType);
    }

    NoWaitClock clock;
    VirtualChip chip;
    // Both bridges are built on the chip, so the chip has to be declared before them.
    VirtualHidBridge hid{chip};
    VirtualAx99100 ax{chip};
};

TEST_P(EndToEnd, StartsUpWithCrc32)
{
    EXPECT_EQ(start(w::kCrcType32), kVersion);
    EXPECT_TRUE(chip.crc32());
    EXPECT_EQ(chip.executedCount(w::kCmdCrcType), 1u);
    EXPECT_EQ(chip.executedCount(w::kCmdSpiSizeSet), pcie() ? 1u : 0u) << "the size is negotiated on PCIe only";
    uint8_t version = 0;
    uint32_t word = 0;
    std::array<uint8_t, 16> id{};
    EXPECT_EQ(KYT_GetFirmwareVer(&version, &word, id.data()), 1);
    EXPECT_EQ(word, FirmwareIdentity{}.versionWord);
    EXPECT_EQ(id, FirmwareIdentity{}.uid);
}

TEST_P(EndToEnd, UniversalCmdGetsItsAnswerOnThePipelineResend)
{
    ASSERT_EQ(start(0), kVersion);
    chip.clearRecord();
    // Start-up has already made transfers, so the test counts from here and looks at the
    // difference.
    const uint64_t before = chip.transferCount();
    uint8_t ret = 0, status = 0, err = 0;
    uint16_t size = 0;
    std::array<uint8_t, 992> data{};
    EXPECT_EQ(KytUniversalCmd(w::kCmdSpiSizeGet, 0, 0, 0, 0, 0, &ret, &status, &err, &size, data.data()), 1);
    EXPECT_EQ(size, 2);
    EXPECT_EQ(w::loadLe16(data.data()), 992);
    // A transfer brings back the answer to the frame before it, so one command takes two: the
    // first delivers it, the second fetches its answer. The execution count of 1 below shows that
    // the chip does not run the resent frame again.
    EXPECT_EQ(chip.transferCount() - before, 2u) << "the answer to the frame before, then its own";
    EXPECT_EQ(chip.executedCount(w::kCmdSpiSizeGet), 1u);
    EXPECT_EQ(status & w::kStsWire, w::kStsWire);
    EXPECT_EQ(err, w::kErrLink);
}

TEST_P(EndToEnd, CompletedCommandAndBusyPolls)
{
    chip.registerCommand(kAsyncCmd, [](CommandContext &c) {
        c.runAsync(5, [](AsyncOutcome &o) { o.ret = 0x5A; });
    });
    ASSERT_EQ(start(w::kCrcType32), kVersion);

    uint8_t ret = 0;
    EXPECT_EQ(KytUniversalCmd(kAsyncCmd, 0, 0, 0, 0, 0, &ret, nullptr, nullptr, nullptr, nullptr), 1);
    EXPECT_EQ(ret, 0x5A) << "the poll that ended the wait carries the outcome";

    // Started without waiting, the command keeps the poll busy exactly five times.
    uint16_t size = 0;
    std::array<uint8_t, 992> data{};
    // This time the busy polls are left to the caller, so the loop below can count them one by
    // one.
    ASSERT_EQ(KytUniversalCmd(kAsyncCmd, 0, 0, 0, 0, 0, nullptr, nullptr, nullptr, &size, data.data()), 1);
    int busy = 0;
    // The loop ends on idle and on an error alike. The limit of 100 keeps a chip that stays busy
    // from hanging the test.
    while (KYT_IsAsyncBusy() == 1 && busy < 100)
        ++busy;
    EXPECT_EQ(busy, 5);
    // One execution for each of the two calls: neither waiting nor polling runs the command again.
    EXPECT_EQ(chip.executedCount(kAsyncCmd), 2u);

    // A poll that gets no usable answer reports -1, which is distinct from busy (1) and idle (0).
    // The fault is used up by that poll, so the next one reads idle.
    chip.injectReplyFault(ReplyFault::notReady);
    EXPECT_EQ(KYT_IsAsyncBusy(), -1);
    EXPECT_EQ(KYT_IsAsyncBusy(), 0);
}

TEST_P(EndToEnd, ExchangeRidesOutInjectedFaults)
{
    ASSERT_EQ(start(w::kCrcType32), kVersion);
    chip.clearRecord();
    // Five spoiled replies and one damaged command are lined up against a single call. The library
    // has to retry through them all, and the chip must still execute the command only once, since
    // a repeated frame asks for the answer and not for another run.
    chip.injectReplyFault(ReplyFault::notReady, 2);
    chip.injectReplyFault(ReplyFault::lost);
    chip.injectReplyFault(ReplyFault::badCheckWord);
    chip.injectReplyFault(ReplyFault::garbage);
    chip.injectDamagedCommands(1);
    uint8_t ret = 0;
    uint16_t size = 0;
    std::array<uint8_t, 992> data{};
    EXPECT_EQ(KytUniversalCmd(w::kCmdFwVersion, 0, 0, 0, 0, 0, &ret, nullptr, nullptr, &size, data.data()), 1);
    EXPECT_EQ(ret, kVersion);
    EXPECT_EQ(size, 20);
    EXPECT_EQ(chip.executedCount(w::kCmdFwVersion), 1u);

    // Error bits arrive in a well-formed answer, so this is a failure the chip reports and not a
    // transfer to repeat: the call returns -1.
    chip.injectErrorBits(w::kErrFifo);
    EXPECT_EQ(KytUniversalCmd(w::kCmdFwVersion, 0, 0, 0, 0, 0, nullptr, nullptr, nullptr, &size, data.data()), -1);
    EXPECT_EQ(KytUniversalCmd(0x5F, 0, 0, 0, 0, 0, nullptr, nullptr, nullptr, nullptr, nullptr), -1)
        << "unknown command";
}

TEST_P(EndToEnd, ResetSilenceThenStartAgain)
{
    ASSERT_EQ(start(w::kCrcType32), kVersion);
    EXPECT_EQ(KYT_Reset(), 1);
    EXPECT_EQ(chip.executedCount(w::kCmdReset), 1u);
    EXPECT_TRUE(chip.silent());
    // The reset also drops the chip back to its default check word. The new start therefore has to
    // end the silence and switch CRC-32 on again, which the last two checks confirm.
    EXPECT_FALSE(chip.crc32());
    KYT_CloseLibrary();
    EXPECT_EQ(start(w::kCrcType32), kVersion);
    EXPECT_FALSE(chip.silent());
    EXPECT_TRUE(chip.crc32());
}

INSTANTIATE_TEST_SUITE_P(Bridges, EndToEnd, ::testing::Values(ZQ_DEV_USB, ZQ_DEV_PCIE),
                         [](const auto &p) { return p.param == ZQ_DEV_USB ? "Usb" : "Pcie"; });

// A suite of its own lets the tests below be instantiated for PCIe alone. The tests of the base
// fixture are not repeated for it.
class EndToEndPcie : public EndToEnd {};

TEST_P(EndToEndPcie, SizeChangeAndHardwareReset)
{
    ASSERT_EQ(start(0), kVersion);
    // A frame is the data size plus 32 bytes: 992 gives 1024 here, and 500 gives 532 after the
    // change.
    EXPECT_EQ(KytSpiPackSizeCal(), 1024u);
    EXPECT_EQ(KYT_SetSpiDataSize(500), 1);
    EXPECT_EQ(chip.packSize(), 532u);
    uint16_t size = 0;
    EXPECT_EQ(KYT_GetSpiDataSize(&size), 1);
    EXPECT_EQ(size, 500);

    EXPECT_EQ(KYT_HwReset(), 0) << "started in normal mode: the configuration pin reads low";
    EXPECT_EQ(chip.packSize(), 1024u) << "restarted with power-on defaults";
    EXPECT_FALSE(chip.silent());
}

// Start-up asks the chip for a size other than the host's: the host follows
// the chip, and frames flow at the new size, also when started again.
TEST_P(EndToEndPcie, StartUpWithAnotherDataSize)
{
    // The sizes shrink from the default 992 to 512, grow to 1408 and come back to 992, all on the
    // same chip, so each start meets what the round before left behind.
    for (const uint16_t wanted : {uint16_t{512}, uint16_t{1408}, uint16_t{992}}) {
        SCOPED_TRACE(wanted);
        uint16_t size = wanted;
        ASSERT_EQ(KYT_InitLibrary(&size, w::kCrcType32), kVersion);
        EXPECT_EQ(size, wanted) << "the size the chip reports";
        EXPECT_EQ(chip.packSize(), wanted + 32u);
        EXPECT_EQ(g_u32SpiDataSize, wanted);
        EXPECT_EQ(g_u32SpiPackSize, wanted + 32u);
        EXPECT_TRUE(chip.crc32());
        uint8_t version = 0;
        EXPECT_EQ(KYT_GetFirmwareVer(&version, nullptr, nullptr), 1);
        EXPECT_EQ(version, kVersion);
        KYT_CloseLibrary();
    }
}

// The workbench's reset: the configuration pin held low through the reset
// selects the firmware-upgrade boot loader, released it selects normal mode.
TEST_P(EndToEndPcie, ResetSequenceSelectsTheMode)
{
    ASSERT_EQ(start(0), kVersion);
    // The upgrade round comes first, so the second round also proves that a normal reset leads out
    // of the boot loader.
    for (const bool upgrade : {true, false}) {
        SCOPED_TRACE(upgrade);
        ASSERT_EQ(AX9_SetGpioVal(0), 1);
        // With the output values at 0, a cleared direction bit pulls its pin low. Bit 1 is the
        // reset and bit 0 the configuration pin: 0xFFFFFC holds both low, 0xFFFFFD only the reset.
        ASSERT_EQ(AX9_SetGpioDir(upgrade ? 0xFFFFFC : 0xFFFFFD), 1);
        EXPECT_TRUE(chip.silent()) << "held in reset";
        // The reset is released first, with the configuration pin still low in the upgrade round,
        // because the chip picks its mode at that moment. Releasing both in one step would lose
        // the selection.
        ASSERT_EQ(AX9_SetGpioDir(upgrade ? 0xFFFFFE : 0xFFFFFF), 1);
        ASSERT_EQ(AX9_SetGpioDir(0xFFFFFF), 1);
        int32_t pin = -1;
        ASSERT_EQ(AX9_GetConfigPin(&pin), 1);
        EXPECT_EQ(pin, upgrade ? 1 : 0);
        EXPECT_EQ(chip.silent(), upgrade) << "the boot loader does not answer frames";
    }
    EXPECT_EQ(start(0), kVersion) << "normal mode answers again";
}

INSTANTIATE_TEST_SUITE_P(Bridges, EndToEndPcie, ::testing::Values(ZQ_DEV_PCIE),
                         [](const auto &) { return "Pcie"; });

// With KYT_SIMULATOR set and nothing installed, the platform library opens
// its own virtual bridges; start-up runs on each in turn, on one chip.
TEST(SimulatorSelection, KytSimulatorOffersTheVirtualBridges)
{
    NoWaitClock clock;
    kyt::platform::installClock(&clock);
    ASSERT_EQ(setenv("KYT_SIMULATOR", "1", 1), 0);
    for (const int32_t type : {ZQ_DEV_USB, ZQ_DEV_PCIE}) {
        // There is no fixture here, so the host's size and CRC type are put back by hand in each
        // round. Otherwise the second bridge would start with what the first one negotiated.
        kyt::drv::applyGeometry(w::kDefaultDataSize);
        kyt::drv::g_u8CrcType = 0;
        ZQ_SetDevType(type);
        ASSERT_GT(UserSys_Init(24000000), 0) << type;
        uint16_t size = w::kDefaultDataSize;
        EXPECT_EQ(KYT_InitLibrary(type == ZQ_DEV_PCIE ? &size : nullptr, w::kCrcType32), kVersion) << type;
        KYT_CloseLibrary();
        UserSys_Close();
    }
    unsetenv("KYT_SIMULATOR");
    kyt::platform::installClock(nullptr);
}

} // namespace
