// Firmware updates over both virtual bridges: KytFWU talks to the boot
// loader of a virtual chip; the master library then reports which firmware
// the chip runs after its restart.
#include "FirmwareImage.hpp"
#include "KytFWU.h"
#include "KytPlatform.h"
#include "KytPlatformSeams.hpp"
#include "KytUsrDriver.h"
#include "NoWaitClock.hpp"
#include "kyt/sim/VirtualAx99100.hpp"
#include "kyt/sim/VirtualBootLoader.hpp"
#include "kyt/sim/VirtualChip.hpp"
#include "kyt/sim/VirtualHidBridge.hpp"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <functional>
#include <memory>
#include <random>
#include <string>
#include <system_error>

#include <unistd.h>

using namespace kyt::sim;
using kyt::fwu::Interface;
using Op = VirtualBootLoader::Op;

namespace {

constexpr uint16_t kVendor = 0x16C0;
constexpr uint16_t kBootProduct = 0xB007;
// Taken from the virtual chip's default identity, so it follows the simulator if that changes.
constexpr uint32_t kOldVersion = FirmwareIdentity{}.versionWord;
constexpr uint32_t kNewVersion = 0x00020007;
constexpr uint8_t kNewVersionByte = 0x27;

// The generator is seeded by the caller, so a failing case sees the same bytes on the next run.
std::vector<uint8_t> randomBody(std::size_t n, unsigned seed)
{
    std::mt19937 rng(seed);
    std::vector<uint8_t> b(n);
    for (auto &x : b)
        x = static_cast<uint8_t>(rng());
    return b;
}

// Fixture that runs each case once per bridge; the parameter is the device type the master library
// takes. The virtual chip and boot loader are shared by both bridges, so what KytFWU programs is
// what the master library later reads back.
class Update : public ::testing::TestWithParam<int32_t> {
protected:
    void SetUp() override
    {
        boot.install(chip);
        kyt::platform::installClock(&clock);
        kyt::platform::installHidBackend(&hid);
        kyt::platform::installDeviceControl(&ax);
        // One folder per process: CTest runs the USB and PCIe cases at once.
        dir = std::filesystem::path(::testing::TempDir()) / ("fwu_update_" + std::to_string(::getpid()));
        std::filesystem::create_directories(dir);
    }
    void TearDown() override
    {
        // The interface goes first because its destructor closes the bridge, which still needs the
        // virtual devices and clock installed below.
        fwu.reset();
        std::error_code ignored;
        std::filesystem::remove_all(dir, ignored);
        kyt::platform::installDeviceControl(nullptr);
        kyt::platform::installHidBackend(nullptr);
        kyt::platform::installClock(nullptr);
    }

    bool usb() const { return GetParam() == ZQ_DEV_USB; }

    std::unique_ptr<Interface> make() const
    {
        if (usb())
            return std::make_unique<kyt::fwu::HID>();
        return std::make_unique<kyt::fwu::PCIE>();
    }

    std::wstring writeFile(const std::string &name, const std::vector<uint8_t> &bytes) const
    {
        const auto path = dir / name;
        // The temporary stream is closed at the end of this statement, so the file is complete
        // before its path is handed out.
        std::ofstream(path, std::ios::binary | std::ios::trunc)
            .write(reinterpret_cast<const char *>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
        return path.wstring();
    }

    // The default size leaves a short last block on both bridges: the file is 102407 + 32 = 102439
    // bytes, which is 101 blocks of 1008 plus 631 bytes over USB, or 25 blocks of 4096 plus 39
    // over PCIe. The image stays in the fixture for later comparison.
    std::wstring goodImage(std::size_t bodySize = 100 * 1024 + 7)
    {
        image = kyt::fwu::buildImage(randomBody(bodySize, 5), kNewVersion, kNewVersionByte);
        return writeFile("good.bin", image);
    }

    int32_t program(const std::wstring &path)
    {
        fwu = make();
        // 100 is no result of Program, so a failed Open can't be mistaken for one.
        if (fwu->Open(kVendor, kBootProduct, -1) == 0)
            return 100;
        // A value Program never reports, so a test that checks progress also proves that Program
        // wrote it.
        progress = 12345;
        const int32_t result = fwu->Program(path.c_str(), &progress);
        fwu->Close();
        return result;
    }

    // The firmware the chip runs, as the master library reads it.
    uint32_t runningVersion() const
    {
        // Call this only while KytFWU is closed, since both libraries use the same bridge. It
        // returns 0 when the chip can't be read, which matches neither version constant.
        ZQ_SetDevType(GetParam());
        if (UserSys_Init(24000000) <= 0)
            return 0;
        uint16_t size = 992;
        uint8_t byte = 0;
        uint32_t word = 0;
        if (KYT_InitLibrary(usb() ? nullptr : &size, 0) == 0 || KYT_GetFirmwareVer(&byte, &word, nullptr) != 1)
            word = 0;
        EXPECT_EQ(byte, word == kNewVersion ? kNewVersionByte : FirmwareIdentity{}.versionByte);
        KYT_CloseLibrary();
        UserSys_Close();
        return word;
    }

    kyt::testing::NoWaitClock clock;
    VirtualChip chip;
    VirtualBootLoader boot;
    // The bridges refer to chip and boot, so those two must stay declared above them.
    VirtualHidBridge hid{chip, &boot};
    VirtualAx99100 ax{chip, {}, &boot};
    std::filesystem::path dir;
    std::unique_ptr<Interface> fwu;
    std::vector<uint8_t> image;
    uint32_t progress = 0;
};

TEST_P(Update, NewFirmwareRunsAfterTheRestart)
{
    ASSERT_EQ(runningVersion(), kOldVersion);
    EXPECT_EQ(program(goodImage()), 1);
    EXPECT_EQ(progress, 100u);
    EXPECT_EQ(boot.activeSlot(), 1u);
    const auto slot = boot.slot(1);
    // The comparison includes the 32-byte header, since Program writes the file from its first
    // byte.
    EXPECT_TRUE(std::equal(image.begin(), image.end(), slot.begin())) << "the file lands in the slot as it is";
    EXPECT_EQ(runningVersion(), kNewVersion);

    // The next update goes into the other slot again.
    image = kyt::fwu::buildImage(randomBody(5000, 9), kOldVersion, FirmwareIdentity{}.versionByte);
    EXPECT_EQ(program(writeFile("back.bin", image)), 1);
    EXPECT_EQ(boot.activeSlot(), 0u);
    EXPECT_EQ(runningVersion(), kOldVersion);
}

TEST_P(Update, AFileWhoseNameIsNotAsciiIsRead)
{
    image = kyt::fwu::buildImage(randomBody(3000, 7), kNewVersion, kNewVersionByte);
    // The file is made through the UTF-8 name (the wide one would need a
    // locale on Linux); the library gets the wide one, as callers pass it.
    const std::filesystem::path name(u8"J\u00f6rg \u00e9t\u00e9 \u4e2d.bin");
    std::ofstream(dir / name, std::ios::binary)
        .write(reinterpret_cast<const char *>(image.data()), static_cast<std::streamsize>(image.size()));
    const std::wstring wide = dir.wstring() + L"/J\u00f6rg \u00e9t\u00e9 \u4e2d.bin";
    EXPECT_EQ(program(wide), 1);
    EXPECT_EQ(runningVersion(), kNewVersion);
}

TEST_P(Update, BadFilesAreRefusedBeforeAnythingIsErased)
{
    // Each case changes its own copy of the good image, so damage does not add up from one case to
    // the next.
    struct Case {
        const char *what;
        std::function<std::vector<uint8_t>(std::vector<uint8_t>)> make;
        int32_t expected;
    };
    // The first four cases fail the image check. The last is a sound image, so its -2 comes from
    // the slot size, which Program compares after asking the boot loader and before erasing.
    const Case cases[] = {
        {"one body byte changed", [](auto f) { f[5000] ^= 0x01; return f; }, -2},
        {"header version changed", [](auto f) { f[8] ^= 0x01; return f; }, -2},
        {"cut short", [](auto f) { f.resize(f.size() / 2); return f; }, -2},
        {"a plain binary", [](auto f) { return std::vector<uint8_t>(f.begin() + 32, f.end()); }, -2},
        {"larger than a slot",
         [](auto) { return kyt::fwu::buildImage(randomBody(600 * 1024, 3), kNewVersion, kNewVersionByte); }, -2},
    };
    goodImage();
    for (const Case &c : cases) {
        EXPECT_EQ(program(writeFile("bad.bin", c.make(image))), c.expected) << c.what;
        EXPECT_LT(progress, 100u) << c.what;
    }
    EXPECT_EQ(program((dir / "missing.bin").wstring()), -1);
    EXPECT_EQ(boot.executedCount(Op::erase), 0u);
    EXPECT_EQ(boot.executedCount(Op::write), 0u);
    EXPECT_EQ(boot.activeSlot(), 0u);
    EXPECT_EQ(runningVersion(), kOldVersion);
}

TEST_P(Update, TransferBrokenOffHalfwayKeepsTheOldFirmware)
{
    const auto path = goodImage(256 * 1024);
    // Block count rounded up, with 1008 payload bytes a frame over USB and 4096 over PCIe. The
    // file has 262144 + 32 = 262176 bytes, which makes 261 blocks or 65, so the break is set at
    // 130 or 32.
    const std::size_t blocks = (image.size() + (usb() ? 1007 : 4095)) / (usb() ? 1008 : 4096);
    boot.injectBreakOff(static_cast<unsigned>(blocks / 2));
    EXPECT_EQ(program(path), 0);
    // Half the blocks give about 47 percent on either bridge (130 * 1008 * 96 / 262176 = 47); the
    // wide bounds leave room for where exactly the break falls.
    EXPECT_GT(progress, 30u);
    EXPECT_LT(progress, 70u);
    EXPECT_EQ(boot.executedCount(Op::verify), 0u);
    EXPECT_EQ(boot.executedCount(Op::switchSlot), 0u);
    EXPECT_EQ(runningVersion(), kOldVersion);

    // Program keeps no position between calls: it erases again and writes from offset 0.
    EXPECT_EQ(program(path), 1) << "a second attempt starts over";
    EXPECT_EQ(runningVersion(), kNewVersion);
}

TEST_P(Update, DamagedFramesAreSentAgain)
{
    // Six is below the 16 sends allowed per request, so the update gets through even if every
    // damaged frame hits the same request.
    boot.injectDamagedFrames(6);
    EXPECT_EQ(program(goodImage()), 1);
    EXPECT_EQ(runningVersion(), kNewVersion);
}

TEST_P(Update, NoSwitchWithoutAVerifiedImage)
{
    boot.injectFlashFault();
    // The boot loader answers but refuses the verify, hence -3 and not the 0 of a lost connection.
    // The counts below show that the verify ran once and the switch was never requested.
    EXPECT_EQ(program(goodImage()), -3);
    EXPECT_EQ(boot.executedCount(Op::verify), 1u);
    EXPECT_EQ(boot.executedCount(Op::switchSlot), 0u);
    EXPECT_EQ(boot.activeSlot(), 0u);
    EXPECT_EQ(runningVersion(), kOldVersion);
}

TEST_P(Update, NothingHappensWithoutAnOpenBootLoader)
{
    const auto path = goodImage();
    auto closed = make();
    uint32_t percent = 7;
    // Program clears the progress value before it looks for an open boot loader, so 7 becomes 0
    // even though nothing is done.
    EXPECT_EQ(closed->Program(path.c_str(), &percent), 0);
    EXPECT_EQ(percent, 0u);
    if (usb()) {
        EXPECT_EQ(closed->Open(kVendor, 0x2020, -1), 0) << "the SPI interface is no boot loader";
        EXPECT_EQ(closed->Open(kVendor, kBootProduct, 1), 0) << "there is only one";
        hid.setPlugged(false);
        EXPECT_EQ(closed->Open(kVendor, kBootProduct, -1), 0);
        hid.setPlugged(true);
    } else {
        // PCIe takes only the selectors -1 and 0.
        EXPECT_EQ(closed->Open(kVendor, kBootProduct, 3), 0);
        ZQ_SetDevType(ZQ_DEV_PCIE);
        ASSERT_EQ(UserSys_Init(24000000), 1);
        // PCIE::Open finds that the GPIO lines already answer, takes the link as in use and
        // returns before it resets the chip.
        EXPECT_EQ(closed->Open(kVendor, kBootProduct, -1), 0) << "the master library has the bridge";
        uint32_t direction = 0;
        // Reading the direction works only on an open bridge, so this shows that the refused Open
        // did not close it.
        EXPECT_EQ(UserGetGpioDir(&direction), 1) << "and keeps it";
        UserSys_Close();
    }
    EXPECT_EQ(boot.transfers() > 0, false) << "no device, no transfer";
    EXPECT_EQ(runningVersion(), kOldVersion);
}

// The name generator makes the two runs of each case end in Usb and Pcie instead of a bare index.
INSTANTIATE_TEST_SUITE_P(Bridges, Update, ::testing::Values(ZQ_DEV_USB, ZQ_DEV_PCIE),
                         [](const auto &p) { return p.param == ZQ_DEV_USB ? "Usb" : "Pcie"; });

} // namespace
