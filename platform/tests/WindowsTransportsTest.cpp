// The Windows transports over scripted Windows calls: the HID backend on
// HidD_*/SetupDi*/overlapped file calls beneath the USB link, and the
// AX99100 transport on the Windows driver's control codes. Under Wine and on
// Linux alike, since no real bridge or vendor driver is reachable there.
#include "FakeClock.hpp"
#include "KytPlatform.h"
#include "ScriptedWin32.hpp"
#include "pcie/Ax99100WinTransport.hpp"
#include "usb/WinHidBackend.hpp"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <array>
#include <string>
#include <vector>

using kyt::platform::Ax99100WinTransport;
using kyt::platform::WinHidBackend;
using kyt::testing::FakeClock;
using kyt::testing::IoCall;
using kyt::testing::ScriptedAx99100Driver;
using kyt::testing::ScriptedHidCalls;
using ::testing::ElementsAre;
using ::testing::HasSubstr;
using ::testing::internal::CaptureStdout;
using ::testing::internal::GetCapturedStdout;

namespace {

// All three paths have 27 characters, so one expected detail size fits them all: 4 + 28 * 2 = 60
// bytes.
const std::u16string kBridge = u"\\\\?\\hid#vid_16c0&pid_2020#1";
const std::u16string kOther = u"\\\\?\\hid#vid_16c0&pid_2021#1";
const std::u16string kMouse = u"\\\\?\\hid#vid_046d&pid_c077#1";

// Keeps the calls that start with prefix, in their order. Searching backwards from position 0 can
// only match at the very start.
std::vector<std::string> matching(const std::vector<std::string> &calls, const std::string &prefix)
{
    std::vector<std::string> out;
    for (const std::string &c : calls)
        if (c.rfind(prefix, 0) == 0)
            out.push_back(c);
    return out;
}

// Puts a WinHidBackend over scripted calls beneath the public interface. The backend uses calls
// while it is being built, so calls must stay declared before it; that order also destroys the
// backend first.
class WindowsUsb : public ::testing::Test {
protected:
    WindowsUsb() : backend(calls)
    {
        previous = kyt::platform::installHidBackend(&backend);
        ZQ_SetDevType(ZQ_DEV_USB);
        // The bridge comes last, so a search has to pass a foreign vendor and a foreign product
        // before finding it.
        calls.interfaces = {{kMouse, 0x046D, 0xC077}, {kOther, 0x16C0, 0x2021}, {kBridge, 0x16C0, 0x2020}};
    }
    ~WindowsUsb() override
    {
        // Closed while this backend is still installed and alive. Restoring the previous one first
        // would leave the link's handles behind.
        UserSys_Close();
        kyt::platform::installHidBackend(previous);
        ZQ_SetDevType(ZQ_DEV_PCIE);
    }

    // Drops the calls made by the open, so that a test sees only its own. A failed ASSERT here
    // leaves this helper, not the test that called it.
    void open()
    {
        ASSERT_EQ(UserSys_Init(24000000), 1);
        calls.calls.clear();
    }

    ScriptedHidCalls calls;
    WinHidBackend backend;
    kyt::platform::HidBackend *previous = nullptr;
};

// Nothing else in the fixture's constructor reaches the scripted calls, so the log holds just
// these three. A manual-reset event stays signalled until ResetEvent, which is why the transfers
// below reset theirs after a wait.
TEST_F(WindowsUsb, ThreeManualResetEventsNotSignalledAtConstruction)
{
    EXPECT_THAT(calls.calls, ElementsAre("CreateEventW manual 1 initial 0", "CreateEventW manual 1 initial 0",
                                         "CreateEventW manual 1 initial 0"));
}

// The search opens each interface with access 0, enough to ask for its attributes, and closes it
// again. Only when the list is released is the bridge opened for reports, once for reading
// (0x80000000) and once for writing (0x40000000), both overlapped (flags 0x40000000). Handle
// numbers run on: 103 to 105 for the three probes, then 106 for reading and 107 for writing,
// numbers the later tests rely on.
TEST_F(WindowsUsb, FindsTheBridgeThroughTheHidClassAndOpensItForOverlappedReportIo)
{
    // Removes the three event creations made by the constructor.
    calls.calls.clear();
    ASSERT_EQ(UserSys_Init(24000000), 1);
    const std::string bridge = ScriptedHidCalls::narrow(kBridge);
    // The record: a 4-byte size, then the zero-terminated UTF-16 path (all
    // three paths are as long).
    const std::string detail = "SetupDiGetDeviceInterfaceDetailW " + std::to_string(4 + (kBridge.size() + 1) * 2);
    const std::vector<std::string> expected = {
        "HidD_GetHidGuid",
        "SetupDiGetClassDevsW 0x4D1E55B2 flags 0x12",
        "SetupDiEnumDeviceInterfaces 0",
        "SetupDiGetDeviceInterfaceDetailW 0",
        detail,
        "CreateFileW " + ScriptedHidCalls::narrow(kMouse) + " access 0x0 share 0x3 creation 3 flags 0x0",
        "HidD_GetAttributes",
        "CloseHandle 103",
        "SetupDiEnumDeviceInterfaces 1",
        "SetupDiGetDeviceInterfaceDetailW 0",
        detail,
        "CreateFileW " + ScriptedHidCalls::narrow(kOther) + " access 0x0 share 0x3 creation 3 flags 0x0",
        "HidD_GetAttributes",
        "CloseHandle 104",
        "SetupDiEnumDeviceInterfaces 2",
        "SetupDiGetDeviceInterfaceDetailW 0",
        detail,
        "CreateFileW " + bridge + " access 0x0 share 0x3 creation 3 flags 0x0",
        "HidD_GetAttributes",
        "CloseHandle 105",
        "SetupDiEnumDeviceInterfaces 3",
        "SetupDiDestroyDeviceInfoList",
        "CreateFileW " + bridge + " access 0x80000000 share 0x3 creation 3 flags 0x40000000",
        "CreateFileW " + bridge + " access 0x40000000 share 0x3 creation 3 flags 0x40000000",
    };
    EXPECT_EQ(calls.calls, expected);
    EXPECT_EQ(UserSys_Init(24000000), 0) << "already open";
}

TEST_F(WindowsUsb, DevicesThatCannotBeOpenedOrQueriedAreSkippedAndNoBridgeFails)
{
    // The first two rows have the right vendor and product but carry one fault flag each. The
    // third has no fault but is another product, so no row is usable.
    calls.interfaces = {{kBridge, 0x16C0, 0x2020, false, true}, {kBridge + u"x", 0x16C0, 0x2020, true, false},
                        {kOther, 0x16C0, 0x2021}};
    EXPECT_EQ(UserSys_Init(24000000), -1);
    EXPECT_EQ(calls.openCount(), 0u) << "nothing stays open";
    // The list is released even when nothing was found, and no report open follows it.
    EXPECT_EQ(calls.calls.back(), "SetupDiDestroyDeviceInfoList");
}

TEST_F(WindowsUsb, OfTwoBridgesTheFirstEnumeratedIsOpened)
{
    calls.interfaces = {{kBridge + u"a", 0x16C0, 0x2020}, {kBridge + u"b", 0x16C0, 0x2020}};
    ASSERT_EQ(UserSys_Init(24000000), 1);
    // The report handles are the overlapped opens.
    const auto reportOpens = [&](const char *which) {
        std::size_t n = 0;
        for (const std::string &c : matching(calls.calls, "CreateFileW " + ScriptedHidCalls::narrow(kBridge) + which))
            n += c.ends_with("flags 0x40000000");
        return n;
    };
    // One handle for reading and one for writing.
    EXPECT_EQ(reportOpens("a"), 2u);
    EXPECT_EQ(reportOpens("b"), 0u);
}

TEST_F(WindowsUsb, OneExchangeIsOne1025ByteReportEachWayWithHundredMillisecondWaits)
{
    open();
    // Starts at 1 because byte 0 is the report ID. Values wrap, so byte 1024 holds 0; without the
    // ID it arrives as rx[1023].
    for (std::size_t i = 1; i < calls.inputReport.size(); ++i)
        calls.inputReport[i] = static_cast<uint8_t>(i);
    const std::array<uint8_t, 10> tx{1, 2, 3, 4, 5, 6, 7, 8, 9, 10};
    std::array<uint8_t, 1024> rx{};
    EXPECT_EQ(UserSpiDataExchange(tx.data(), rx.data(), tx.size()), 1024);

    ASSERT_EQ(calls.written.size(), 1u);
    const std::vector<uint8_t> &report = calls.written[0];
    ASSERT_EQ(report.size(), 1025u);
    EXPECT_EQ(report[0], 0x00);
    EXPECT_TRUE(std::equal(tx.begin(), tx.end(), report.begin() + 1));
    // Ten data bytes fill 1 to 10, so the fill runs from 11 to the end.
    EXPECT_TRUE(std::all_of(report.begin() + 11, report.end(), [](uint8_t b) { return b == 0xCC; }));
    EXPECT_EQ(rx[0], 1);
    EXPECT_EQ(rx[1023], static_cast<uint8_t>(1024));

    const std::string abortEvent = std::to_string(backend.abortEvent());
    // The backend uses its first event for reads and its second for writes.
    const std::string readEvent = std::to_string(calls.events[0]);
    const std::string writeEvent = std::to_string(calls.events[1]);
    // The abort event stands first in each wait, so index 0 means abort and index 1 means the
    // transfer is done. The event is reset before the result is fetched, ready for the next
    // transfer. The read starts only after the write has been settled.
    EXPECT_THAT(calls.calls, ElementsAre("WriteFile 107 1025 event " + writeEvent,
                                         "WaitForMultipleObjects " + abortEvent + " " + writeEvent + " all 0 timeout 100",
                                         "ResetEvent " + writeEvent, "GetOverlappedResult wait 1",
                                         "ReadFile 106 1025 event " + readEvent,
                                         "WaitForMultipleObjects " + abortEvent + " " + readEvent + " all 0 timeout 100",
                                         "ResetEvent " + readEvent, "GetOverlappedResult wait 1"));
}

TEST_F(WindowsUsb, ABridgeThatNeverAnswersCostsOneHundredMillisecondWaitAndTheReadIsCancelled)
{
    open();
    // Scripted wait results, used up in order: 1 is the index of the transfer's own event, 0x102
    // is WAIT_TIMEOUT.
    calls.waits = {1, 0x102}; // the write completes, the read times out
    std::array<uint8_t, 1024> rx{};
    rx.fill(0x5A);
    const std::array<uint8_t, 4> tx{1, 2, 3, 4};
    CaptureStdout();
    EXPECT_EQ(UserSpiDataExchange(tx.data(), rx.data(), tx.size()), 0);
    EXPECT_EQ(GetCapturedStdout(), "ERROR: Read command error!\n");
    EXPECT_TRUE(std::all_of(rx.begin(), rx.end(), [](uint8_t b) { return b == 0x5A; })) << "rx unchanged";
    // Cancelled and awaited before the report buffer is used again.
    const auto tail = std::vector<std::string>(calls.calls.end() - 3, calls.calls.end());
    // Cancelling only asks for the end; the waiting GetOverlappedResult makes sure of it. The
    // reset comes last because a cancelled read also signals its event, which would otherwise end
    // the next wait at once.
    EXPECT_THAT(tail, ElementsAre("CancelIo 106", "GetOverlappedResult wait 1", "ResetEvent " + std::to_string(calls.events[0])));
}

// Failed reports do not close the link: a new UserSys_Init still answers 0, and the handles stay
// until UserSys_Close.
TEST_F(WindowsUsb, AnUnpluggedBridgeFailsBothReportsAndStaysOpenUntilClosed)
{
    open();
    calls.writeFails = true;
    calls.readFails = true;
    std::array<uint8_t, 1024> rx{};
    const std::array<uint8_t, 4> tx{1, 2, 3, 4};
    CaptureStdout();
    EXPECT_EQ(UserSpiDataExchange(tx.data(), rx.data(), tx.size()), 0);
    EXPECT_EQ(GetCapturedStdout(), "ERROR: Write command error!\nERROR: Read command error!\n");
    EXPECT_EQ(UsbSpiDataWrite(tx.data(), nullptr, tx.size()), -1);
    EXPECT_EQ(UserSys_Init(24000000), 0) << "still open";
    UserSys_Close();
    EXPECT_THAT(calls.calls.end()[-4], "CancelIo 106");
    // Each handle is cancelled before it is closed, the read handle first, though no transfer is
    // pending here.
    EXPECT_THAT(std::vector<std::string>(calls.calls.end() - 4, calls.calls.end()),
                ElementsAre("CancelIo 106", "CloseHandle 106", "CancelIo 107", "CloseHandle 107"));
}

TEST_F(WindowsUsb, AWriteThatFailsStillReadsTheAnswer)
{
    open();
    calls.waits = {0x102, 1}; // the write is not done in 100 ms, the read is
    std::array<uint8_t, 1024> rx{};
    const std::array<uint8_t, 4> tx{1, 2, 3, 4};
    CaptureStdout();
    // The result comes from the read alone, so the late write still gives the full 1024 bytes.
    EXPECT_EQ(UserSpiDataExchange(tx.data(), rx.data(), tx.size()), 1024);
    EXPECT_EQ(GetCapturedStdout(), "ERROR: Write command error!\n");
}

// Calls 0 and 1 are the WriteFile and its wait, so call 2 is the first reaction to the abort. The
// abort event is manual-reset: left signalled, it would end each later wait too.
TEST_F(WindowsUsb, TheAbortEventEndsAWaitAndIsReset)
{
    open();
    calls.waits = {0}; // WAIT_OBJECT_0: the abort event
    const std::array<uint8_t, 4> tx{1, 2, 3, 4};
    EXPECT_EQ(UsbSpiDataWrite(tx.data(), nullptr, tx.size()), -1);
    ASSERT_GE(calls.calls.size(), 3u);
    EXPECT_EQ(calls.calls[2], "ResetEvent " + std::to_string(backend.abortEvent()));
}

// The AX99100 transport over the driver's control codes.
ScriptedAx99100Driver *s_driver = nullptr;
// The transport takes functions, not objects. These lead to the current fixture's driver and clock
// through the two pointers, which the fixture sets after the transport is built but before its
// first use.
FakeClock *s_clock = nullptr;
kyt::platform::DeviceControl &driver() { return *s_driver; }
kyt::platform::Clock &clockInForce() { return *s_clock; }

constexpr uint32_t kRegSet = 0x222028, kRegGet = 0x22202C, kMemSet = 0x22203C, kMemGet = 0x222040;
constexpr uint32_t kTxLoad = 0x222054, kLengthA = 0x222068, kLengthB = 0x22206C, kRxFetch = 0x222058;
// A 4-byte length and 131072 data bytes, the size of the block that goes with a transfer in either
// direction.
constexpr uint32_t kBlock = 131076;

// An IoCall holds the control code, the leading input bytes, the input size and the output size.
// Setting a register sends 2 bytes and gets none back; reading one sends its number and gets 1
// byte.
IoCall regSet(uint8_t reg, uint8_t value) { return {kRegSet, {reg, value}, 2, 0}; }
IoCall regGet(uint8_t reg) { return {kRegGet, {reg}, 1, 1}; }
// Lays out 32-bit words with the low byte first: 0x3C4 becomes C4 03 00 00.
std::vector<uint8_t> le(std::initializer_list<uint32_t> words)
{
    std::vector<uint8_t> out;
    for (uint32_t w : words)
        for (int i = 0; i < 4; ++i)
            out.push_back(static_cast<uint8_t>(w >> (8 * i)));
    return out;
}
// Three words of 4 bytes make the 12: memSet(2, 0x3C0, 3) is 02 00 00 00 C0 03 00 00 03 00 00 00.
// A read sends the same record with a zero value and gets 4 bytes back.
IoCall memSet(uint32_t space, uint32_t offset, uint32_t value) { return {kMemSet, le({space, offset, value}), 12, 0}; }
IoCall memGet(uint32_t space, uint32_t offset) { return {kMemGet, le({space, offset, 0}), 12, 4}; }

// Puts the AX99100 transport over a scripted driver and a fake clock. The transport is declared
// after both, so it is destroyed before them.
class WindowsPcie : public ::testing::Test {
protected:
    WindowsPcie() : transport(driver, clockInForce)
    {
        s_driver = &ax9;
        s_clock = &clock;
        // Moves the fake clock in steps of one millisecond, so poll limits run out without real
        // waiting. The count of 101 reads below depends on this step.
        clock.tickStepUs = 1000;
        previous = kyt::platform::installPcieLink(&transport);
        ZQ_SetDevType(ZQ_DEV_PCIE);
    }
    ~WindowsPcie() override
    {
        // Closed while this transport is still the installed link.
        UserSys_Close();
        kyt::platform::installPcieLink(previous);
    }
    void open()
    {
        ASSERT_EQ(UserSys_Init(24000000), 1);
        ax9.calls.clear();
    }

    FakeClock clock;
    ScriptedAx99100Driver ax9;
    Ax99100WinTransport transport;
    kyt::platform::PcieLink *previous = nullptr;
};

TEST_F(WindowsPcie, OpenTriesTheTenDeviceObjectsInOrderTenMillisecondsApartThenConfigures)
{
    // Only the fourth name exists: three failed attempts give three waits of 10 ms, and none
    // follows the success.
    ax9.present = {"\\\\.\\AX99100SpiDevice3"};
    EXPECT_EQ(UserSys_Init(24000000), 1);
    EXPECT_THAT(ax9.openAttempts, ElementsAre("\\\\.\\AX99100SpiDevice0", "\\\\.\\AX99100SpiDevice1",
                                              "\\\\.\\AX99100SpiDevice2", "\\\\.\\AX99100SpiDevice3"));
    EXPECT_THAT(clock.sleptMs, ElementsAre(10, 10, 10));
    // Register 0x04 receives 4, the divider that the test of the dividers expects for 24 MHz.
    EXPECT_THAT(ax9.calls, ElementsAre(memSet(0, 0x238, 1), regSet(0x01, 0x01), regSet(0x04, 4), regSet(0x01, 0x05),
                                       regSet(0x10, 0xFF), regSet(0x11, 0x03), regSet(0x00, 0xB0), regSet(0x12, 0x06),
                                       regSet(0x13, 0x00)));
    // Unlike USB, a second init answers 1, not 0. The new clock of 1 MHz is ignored, so the count
    // stays at nine calls.
    EXPECT_EQ(UserSys_Init(1000000), 1) << "already open: nothing reconfigured";
    EXPECT_EQ(ax9.calls.size(), 9u);
}

TEST_F(WindowsPcie, NoDeviceObjectAfterTenAttempts)
{
    ax9.present.clear();
    CaptureStdout();
    EXPECT_EQ(UserSys_Init(24000000), -1);
    EXPECT_EQ(GetCapturedStdout(), "Init error: invalid handle\n");
    EXPECT_EQ(ax9.openAttempts.size(), 10u);
    // Ten waits for ten attempts: the last failure is followed by one too.
    EXPECT_EQ(clock.sleptMs.size(), 10u);
    // Succeeds without trying a device, although the link is closed.
    EXPECT_EQ(UserSys_Init(0), 1) << "clock 0 opens nothing";
    EXPECT_EQ(ax9.openAttempts.size(), 10u);
}

// The pairs fit 100 MHz divided by the wanted clock and held between 3 and 255. For 24 MHz that is
// 4.17, giving 4; 50 MHz would give 2 and is raised to 3; 390625 Hz would give 256 and is capped
// at 255.
TEST_F(WindowsPcie, ClockDividers)
{
    for (const auto &[hz, divider] : std::vector<std::pair<uint32_t, uint8_t>>{
             {24000000, 4}, {1000000, 100}, {50000000, 3}, {200000000, 3}, {390625, 0xFF}, {100000, 0xFF}})
        EXPECT_EQ(kyt::platform::ax99100ClockDivider(hz), divider) << hz;
}

// The order is: load the block, set both lengths, start through register 0x13, poll 0x14 until it
// reads 1, write 1 to it, poll 0x13, and only then fetch the answer.
TEST_F(WindowsPcie, ATransferPassesTheWholeStagingBlocksAndPollsTheTwoRegisters)
{
    open();
    ax9.chipAnswer = {0xA4};
    const uint8_t tx = 0x42;
    uint8_t rx = 0;
    // 1 means success here, not a byte count; the largest transfer below returns 1 as well.
    EXPECT_EQ(UserSpiDataExchange(&tx, &rx, 1), 1);
    EXPECT_EQ(rx, 0xA4);
    // The block starts with the length, low byte first, then the data. Only its first 12 bytes are
    // compared, while the size shows that the whole block was passed.
    const IoCall load{kTxLoad, {1, 0, 0, 0, 0x42, 0, 0, 0, 0, 0, 0, 0}, kBlock, 0};
    EXPECT_THAT(ax9.calls, ElementsAre(load, IoCall{kLengthA, le({1}), 4, 0}, IoCall{kLengthB, le({1}), 4, 0},
                                       regSet(0x13, 0x0B), regGet(0x14), regSet(0x14, 1), regGet(0x13),
                                       IoCall{kRxFetch, le({1}), 4, kBlock}));
}

TEST_F(WindowsPcie, RefusedTransfersSendNothing)
{
    // One byte more than the largest transfer, so the buffers really hold what the refused call
    // asks for.
    std::vector<uint8_t> big(131073), rx(131073);
    EXPECT_EQ(UserSpiDataExchange(big.data(), rx.data(), 4), -1) << "not open";
    open();
    EXPECT_EQ(UserSpiDataExchange(nullptr, rx.data(), 4), -2);
    EXPECT_EQ(UserSpiDataExchange(big.data(), nullptr, 4), -2);
    EXPECT_EQ(UserSpiDataExchange(big.data(), rx.data(), 0), -2);
    EXPECT_EQ(UserSpiDataExchange(big.data(), rx.data(), 131073), -2) << "beyond the staging blocks";
    EXPECT_TRUE(ax9.calls.empty());
    // 131072 is accepted and 131073 refused, which fixes the limit exactly.
    EXPECT_EQ(UserSpiDataExchange(big.data(), rx.data(), 131072), 1) << "the largest transfer";
}

TEST_F(WindowsPcie, APollThatNeverSeesItsValueTimesOutAfterMoreThanHundredMillisecondsAndTheNextTransferWorks)
{
    open();
    // Register 0x14 never shows the awaited 1, so the first of the two polls runs out.
    ax9.readRegister = [](uint8_t reg) { return uint8_t(reg == 0x14 ? 0 : 0x08); };
    std::array<uint8_t, 8> tx{}, rx{};
    rx.fill(0x5A);
    CaptureStdout();
    EXPECT_EQ(UserSpiDataExchange(tx.data(), rx.data(), tx.size()), 0);
    EXPECT_EQ(GetCapturedStdout(), "Timeout: polling\n");
    EXPECT_EQ(rx[0], 0x5A);
    std::size_t polls = 0;
    for (const IoCall &c : ax9.calls)
        polls += c.code == kRegGet;
    // The limit is passed only when more than 100 ms have gone by, so with one tick per read the
    // 101st read is the last. The second poll is never reached and adds none.
    EXPECT_EQ(polls, 101u) << "one read per millisecond tick until more than 100 ms passed";
    // No fetch follows a timeout, which is why rx keeps its marker.
    EXPECT_NE(ax9.calls.back().code, kRxFetch);

    // The second poll: done is seen, the busy bit never clears.
    ax9.readRegister = [](uint8_t reg) { return uint8_t(reg == 0x14 ? 1 : 0x08); };
    CaptureStdout();
    EXPECT_EQ(UserSpiDataExchange(tx.data(), rx.data(), tx.size()), 0);
    EXPECT_EQ(GetCapturedStdout(), "Timeout: polling\n");

    // Both registers read as finished again. No reopening is needed after two timeouts.
    ax9.readRegister = [](uint8_t reg) { return uint8_t(reg == 0x14 ? 1 : 0); };
    EXPECT_EQ(UserSpiDataExchange(tx.data(), rx.data(), tx.size()), 1);
}

TEST_F(WindowsPcie, GpioWordsAreSpaceTwoRegisters)
{
    uint32_t word = 0;
    int32_t level = 0;
    // On a closed link reading answers -1 but setting answers 0. With the link open, a driver
    // failure gives 0 for both, as the end of this test shows.
    EXPECT_EQ(UserGetGpioData_u32(&word), -1);
    EXPECT_EQ(UserSetGpioData(1, 1), 0);
    open();
    // The scripted memory is keyed by the space in the upper half and the offset in the lower:
    // space 2, offset 0x3C0 is 0x203C0.
    ax9.memory[2u << 16 | 0x3C0] = 0x2;
    EXPECT_EQ(UserGetGpioData(33, &level), 1);
    EXPECT_EQ(level, 1) << "pin 33 is bit 1";
    // Setting one pin reads the word, changes its bit and writes the whole word back: 0x2 with bit
    // 0 set becomes 0x3, so pin 33 keeps its level. The direction call writes its word without
    // reading first.
    EXPECT_EQ(UserSetGpioData(0, 1), 1);
    EXPECT_EQ(UserSetGpioDir(0xFFFFFC), 1);
    EXPECT_EQ(UserGetGpioDir(&word), 1);
    EXPECT_EQ(word, 0xFFFFFCu);
    EXPECT_THAT(ax9.calls, ElementsAre(memGet(2, 0x3C0), memGet(2, 0x3C0), memSet(2, 0x3C0, 0x3),
                                       memSet(2, 0x3C4, 0xFFFFFC), memGet(2, 0x3C4)));
    ax9.fail = true;
    EXPECT_EQ(UserSetGpioData_u32(1), 0);
    EXPECT_EQ(UserGetGpioDir(&word), 0);
}

} // namespace

#if defined(_WIN32)
#include <windows.h>

namespace {

// Wine's ntdll exports wine_get_version and the one from Windows does not, so finding the name is
// enough.
bool underWine()
{
    const HMODULE ntdll = GetModuleHandleW(L"ntdll.dll");
    return ntdll && GetProcAddress(ntdll, "wine_get_version");
}

// The library's own Windows calls, where Wine has no bridge and no AX99100
// driver: the HID class is enumerated and every device object tried.
TEST(WindowsSystem, WithoutBridgesBothOpensFailAsOnAMachineWithNone)
{
    // With real hardware attached the opens below could succeed, so the result is only predictable
    // under Wine.
    if (!underWine())
        GTEST_SKIP() << "a real Windows machine may have a bridge";
    // No fixture is used, so no scripted backend or link is installed and the calls reach the
    // system.
    ZQ_SetDevType(ZQ_DEV_USB);
    EXPECT_EQ(UserSys_Init(24000000), -1);
    ZQ_SetDevType(ZQ_DEV_PCIE);
    CaptureStdout();
    EXPECT_EQ(UserSys_Init(24000000), -1);
    EXPECT_EQ(GetCapturedStdout(), "Init error: invalid handle\n");
    uint32_t word = 0;
    // Both opens failed, so the link is closed and the read answers -1.
    EXPECT_EQ(UserGetGpioData_u32(&word), -1);
}

} // namespace
#endif
