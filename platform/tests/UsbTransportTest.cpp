/*
 * Drives the public C calls over a fake HID layer and checks return codes, printed messages and
 * the traffic below. The fixture's hid serves both ways: a test scripts devices, input reports and
 * faults in it, then reads back the reports, paths, timeouts and handles it recorded. Scripts and
 * records last for the whole test, so loops clear or refill what they use. Most exchanges need
 * UserSys_Init first; those made without it check the closed link.
 */
#include "TransportFixture.hpp"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <array>
#include <numeric>
#include <optional>
#include <vector>

using kyt::testing::FakeHid;
using ::testing::ElementsAre;
using ::testing::Each;
using ::testing::IsEmpty;
using ::testing::internal::CaptureStdout;
using ::testing::internal::GetCapturedStdout;

namespace {

class UsbTransport : public kyt::testing::TransportTest {
protected:
    // Selected again before each test, because one test below switches the type to PCIe.
    void SetUp() override { ZQ_SetDevType(ZQ_DEV_USB); }

    // Bytes wrap at 256: counting(1500, 1) holds 255 at index 254 and 0 at index 255.
    static std::vector<uint8_t> counting(std::size_t n, uint8_t first)
    {
        std::vector<uint8_t> v(n);
        std::iota(v.begin(), v.end(), first);
        return v;
    }
};

// A length of 10 gives the ID byte 0, the ten data bytes at 1 to 10, and 1014 fill bytes at 11 to
// 1024. A length of 1500 sends its first 1024 bytes in one report; the rest is not sent.
TEST_F(UsbTransport, OutputReportIsIdZeroThenAtMost1024BytesThenFill)
{
    struct Case {
        std::size_t length;
        std::size_t copied;
    };
    const Case cases[] = {{10, 10}, {1500, 1024}, {1024, 1024}, {1, 1}, {0, 0}};
    ASSERT_EQ(UserSys_Init(24000000), 1);
    for (const Case &c : cases) {
        // The fake keeps adding to writes, so it is emptied for the size check below. One answer
        // is queued for the one exchange of this round.
        hid.writes.clear();
        hid.inputReports = {FakeHid::countingReport(0x10)};
        const std::vector<uint8_t> tx = counting(c.length, 1);
        std::array<uint8_t, 1024> rx{};

        // The result counts the bytes received, not those sent, so a length of 1 or 0 also gives
        // 1024.
        EXPECT_EQ(UserSpiDataExchange(tx.data(), rx.data(), static_cast<uint32_t>(c.length)), 1024) << c.length;

        ASSERT_EQ(hid.writes.size(), 1u);
        const std::vector<uint8_t> &report = hid.writes[0];
        ASSERT_EQ(report.size(), 1025u);
        EXPECT_EQ(report[0], 0x00);
        EXPECT_TRUE(std::equal(tx.begin(), tx.begin() + static_cast<std::ptrdiff_t>(c.copied), report.begin() + 1))
            << c.length;
        EXPECT_THAT(std::vector<uint8_t>(report.begin() + 1 + static_cast<std::ptrdiff_t>(c.copied), report.end()),
                    Each(0xCC))
            << c.length;
        // Every transfer stores a whole report, whatever the length.
        EXPECT_EQ(rx[0], 0x10);
        // 0x10 + 1023 is 1039, which leaves 0x0F in a byte.
        EXPECT_EQ(rx[1023], static_cast<uint8_t>(0x10 + 1023)) << c.length;
    }
    EXPECT_THAT(hid.timeouts, Each(100));
}

// The return value reports the read alone; the failed write shows only in the printed line.
TEST_F(UsbTransport, FailedWriteStillReadsTheAnswer)
{
    ASSERT_EQ(UserSys_Init(24000000), 1);
    hid.writeResult = -1;
    hid.inputReports = {FakeHid::countingReport(0x20)};
    std::array<uint8_t, 1024> tx{}, rx{};

    CaptureStdout();
    EXPECT_EQ(UserSpiDataExchange(tx.data(), rx.data(), 1024), 1024);
    EXPECT_EQ(GetCapturedStdout(), "ERROR: Write command error!\n");
    EXPECT_EQ(rx[0], 0x20);
    EXPECT_EQ(hid.readPaths.size(), 1u);
}

TEST_F(UsbTransport, MessagesReachAnInstalledHandlerInsteadOfStandardOutput)
{
    ASSERT_EQ(UserSys_Init(24000000), 1);
    hid.writeResult = -1;
    // Two answers, one for each of the two exchanges below.
    hid.inputReports = {FakeHid::countingReport(0x20), FakeHid::countingReport(0x20)};
    std::array<uint8_t, 1024> tx{}, rx{};
    std::string strMessages;
    const auto collect = [](const char *pszText, void *pUser) { *static_cast<std::string *>(pUser) += pszText; };

    ASSERT_EQ(ZQ_SetMessageHandler(collect, &strMessages), 1);
    CaptureStdout();
    UserSpiDataExchange(tx.data(), rx.data(), 1024);
    EXPECT_EQ(GetCapturedStdout(), "");
    EXPECT_EQ(strMessages, "ERROR: Write command error!\n");

    // A null handler brings standard output back. It also ends the use of strMessages, which lives
    // only as long as this test.
    ASSERT_EQ(ZQ_SetMessageHandler(nullptr, nullptr), 1);
    CaptureStdout();
    UserSpiDataExchange(tx.data(), rx.data(), 1024);
    EXPECT_EQ(GetCapturedStdout(), "ERROR: Write command error!\n");
    // Still one line: the removed handler was not called for the second failure.
    EXPECT_EQ(strMessages, "ERROR: Write command error!\n");
}

TEST_F(UsbTransport, UnreadAnswerLeavesTheReceiveBufferAndTheLinkAsTheyWere)
{
    ASSERT_EQ(UserSys_Init(24000000), 1);
    std::array<uint8_t, 1024> tx{};
    std::array<uint8_t, 1024> rx;
    // A marker value, so that any byte stored by a failed read would show.
    rx.fill(0x77);

    struct Case {
        const char *what;
        bool readError;
        // Empty leaves the fake's normal write result in force; -1 makes the write fail.
        std::optional<int> writeResult;
        const char *printed;
    };
    // No input report is queued for these rows, so the first one fails without any scripted error.
    // When both directions fail, the lines come in the order of the work, write first.
    const Case cases[] = {
        {"nothing within 100 ms", false, {}, "ERROR: Read command error!\n"},
        {"read error", true, {}, "ERROR: Read command error!\n"},
        {"write and read fail", true, -1, "ERROR: Write command error!\nERROR: Read command error!\n"},
    };
    for (const Case &c : cases) {
        hid.readError = c.readError;
        hid.writeResult = c.writeResult;
        CaptureStdout();
        EXPECT_EQ(UserSpiDataExchange(tx.data(), rx.data(), 1024), 0) << c.what;
        EXPECT_EQ(GetCapturedStdout(), c.printed) << c.what;
        EXPECT_THAT(rx, Each(0x77)) << c.what;
    }

    // The link stays open: the next answer arrives normally.
    hid.readError = false;
    // Both faults must be taken back, or the last row's settings would spoil this exchange too.
    hid.writeResult.reset();
    hid.inputReports = {FakeHid::countingReport(0)};
    EXPECT_EQ(UserSpiDataExchange(tx.data(), rx.data(), 1024), 1024);
}

// The ID byte is not data: a report of 4 bytes stores 3 and returns 3, and rx[3] keeps its marker.
// A report of 1 byte returns 0, the same result as no answer.
TEST_F(UsbTransport, ShortInputReportStoresOnlyItsDataBytes)
{
    ASSERT_EQ(UserSys_Init(24000000), 1);
    hid.inputReports = {{0x00, 0xA1, 0xA2, 0xA3}, {0x00}};
    std::array<uint8_t, 1024> tx{};
    std::array<uint8_t, 1024> rx;
    rx.fill(0x77);

    EXPECT_EQ(UserSpiDataExchange(tx.data(), rx.data(), 1024), 3);
    EXPECT_THAT(std::vector<uint8_t>(rx.begin(), rx.begin() + 4), ElementsAre(0xA1, 0xA2, 0xA3, 0x77));
    EXPECT_EQ(UserSpiDataExchange(tx.data(), rx.data(), 1024), 0) << "a report of only its ID byte";
}

// Vendor and product must both match. Two devices here do, and the earlier one is taken for both
// handles.
TEST_F(UsbTransport, OpensTheFirstMatchingDeviceInEnumerationOrder)
{
    hid.devices = {
        {"/dev/hidraw0", 0x16C0, 0x2021}, // same vendor, other product
        {"/dev/hidraw1", 0x1234, 0x2020}, // other vendor
        {"/dev/hidraw2", 0x16C0, 0x2020},
        {"/dev/hidraw3", 0x16C0, 0x2020}, // a second bridge
    };
    ASSERT_EQ(UserSys_Init(24000000), 1);
    EXPECT_THAT(hid.openedPaths, ElementsAre("/dev/hidraw2", "/dev/hidraw2")) << "one read and one write handle";

    hid.inputReports = {FakeHid::countingReport(0)};
    std::array<uint8_t, 1024> tx{}, rx{};
    UserSpiDataExchange(tx.data(), rx.data(), 1024);
    EXPECT_THAT(hid.writePaths, ElementsAre("/dev/hidraw2"));
    EXPECT_THAT(hid.readPaths, ElementsAre("/dev/hidraw2"));
}

TEST_F(UsbTransport, ABridgeThatCannotBeOpenedIsSkipped)
{
    hid.devices = {{"/dev/hidraw4", 0x16C0, 0x2020}, {"/dev/hidraw5", 0x16C0, 0x2020}};
    hid.unopenable = {"/dev/hidraw4"};
    ASSERT_EQ(UserSys_Init(24000000), 1);
    // The list shows successful opens only, so the refused hidraw4 does not appear.
    EXPECT_THAT(hid.openedPaths, ElementsAre("/dev/hidraw5", "/dev/hidraw5"));
}

TEST_F(UsbTransport, NoUsableBridgeFailsTheOpenAndLeavesNothingOpen)
{
    struct Case {
        const char *what;
        std::vector<kyt::platform::HidDeviceInfo> devices;
        bool enumerationFails;
    };
    const Case cases[] = {
        {"no HID device", {}, false},
        {"only other products", {{"/dev/hidraw0", 0x16C0, 0x0001}}, false},
        {"enumeration failed", {{"/dev/hidraw0", 0x16C0, 0x2020}}, true},
        {"the bridge cannot be opened", {{"/dev/hidraw9", 0x16C0, 0x2020}}, false},
    };
    // Set once for all rows, but only the last row lists this path.
    hid.unopenable = {"/dev/hidraw9"};
    for (const Case &c : cases) {
        hid.devices = c.devices;
        hid.enumerationFails = c.enumerationFails;
        EXPECT_EQ(UserSys_Init(24000000), -1) << c.what;
        EXPECT_THAT(hid.openHandles, IsEmpty()) << c.what;
        std::array<uint8_t, 1024> tx{}, rx{};
        // A failed open leaves the link closed, and an exchange on a closed link gives -1, unlike
        // the 0 of an unanswered one.
        EXPECT_EQ(UserSpiDataExchange(tx.data(), rx.data(), 1024), -1) << c.what;
    }
    EXPECT_THAT(hid.writes, IsEmpty());
}

TEST_F(UsbTransport, SecondInitKeepsTheLinkAndCloseThenInitEnumeratesAgain)
{
    EXPECT_EQ(UserSys_Init(24000000), 1);
    // 1 means the link was opened now, 0 that it was open already. The second call neither
    // enumerates nor opens more handles.
    EXPECT_EQ(UserSys_Init(24000000), 0);
    EXPECT_EQ(hid.enumerations, 1);
    EXPECT_EQ(hid.openHandles.size(), 2u);

    UserSys_Close();
    EXPECT_THAT(hid.openHandles, IsEmpty());
    std::array<uint8_t, 1024> tx{}, rx{};
    EXPECT_EQ(UserSpiDataExchange(tx.data(), rx.data(), 1024), -1);
    UserSys_Close(); // closing a closed link does nothing

    EXPECT_EQ(UserSys_Init(24000000), 1);
    EXPECT_EQ(hid.enumerations, 2);
    EXPECT_EQ(hid.openHandles.size(), 2u);
}

// On a closed link the write-only call returns 0, the same as after a successful write; only a
// failed write gives -1.
TEST_F(UsbTransport, WriteOnlySendsOneReportAndReadsNothing)
{
    const std::vector<uint8_t> tx = counting(10, 1);
    EXPECT_EQ(UsbSpiDataWrite(tx.data(), nullptr, 10), 0);
    EXPECT_THAT(hid.writes, IsEmpty()) << "nothing is sent on a closed link";

    ASSERT_EQ(UserSys_Init(24000000), 1);
    ZQ_SetDevType(ZQ_DEV_PCIE); // the write-only path ignores the type
    EXPECT_EQ(UsbSpiDataWrite(tx.data(), nullptr, 10), 0);
    ASSERT_EQ(hid.writes.size(), 1u);
    EXPECT_EQ(hid.writes[0][0], 0x00);
    // Data byte n sits at index n, after the ID byte, so 10 is the last data byte and index 11 the
    // first fill byte.
    EXPECT_EQ(hid.writes[0][10], 10);
    EXPECT_EQ(hid.writes[0][11], 0xCC);
    EXPECT_THAT(hid.readPaths, IsEmpty());

    hid.writeResult = -1;
    CaptureStdout();
    EXPECT_EQ(UsbSpiDataWrite(tx.data(), nullptr, 10), -1);
    EXPECT_EQ(GetCapturedStdout(), "") << "the write-only path prints nothing";
}

TEST_F(UsbTransport, NullBuffersAreRefusedBeforeAnythingIsSent)
{
    ASSERT_EQ(UserSys_Init(24000000), 1);
    std::array<uint8_t, 1024> buffer{};
    // The two calls refuse differently: -2 from the exchange, -1 from the write-only path.
    EXPECT_EQ(UserSpiDataExchange(buffer.data(), nullptr, 1024), -2);
    EXPECT_EQ(UserSpiDataExchange(nullptr, buffer.data(), 10), -2);
    EXPECT_EQ(UsbSpiDataWrite(nullptr, nullptr, 10), -1);
    EXPECT_THAT(hid.writes, IsEmpty());

    // No data at all is a report of fill bytes, not a fault.
    hid.inputReports = {FakeHid::countingReport(0)};
    // A null tx is accepted only because the length is 0; with length 10 it was refused above.
    EXPECT_EQ(UserSpiDataExchange(nullptr, buffer.data(), 0), 1024);
    ASSERT_EQ(hid.writes.size(), 1u);
    EXPECT_THAT(std::vector<uint8_t>(hid.writes[0].begin() + 1, hid.writes[0].end()), Each(0xCC));
}

} // namespace
