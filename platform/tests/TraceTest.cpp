/*
 * Runs transfers over the USB and PCIe paths and compares the text they add to the trace file with
 * exact expected lines. A global environment points KYT_TRACE at a file named after the process
 * before any test runs and deletes it at the end. Both tests add to that one file, so the fixture
 * counts the lines present at its start and later returns only those beyond that count. Time
 * stamps vary between runs, so they are matched by pattern and cut off before the comparison.
 */
#include "TransportFixture.hpp"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <array>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>
#include <unistd.h>
#include <vector>

using kyt::testing::FakeHid;
using ::testing::ElementsAre;
using ::testing::MatchesRegex;

namespace {

// The trace file is chosen once per process, at the first transfer, so the
// variable is set before any test runs.
std::string tracePath()
{
    static const std::string path = ::testing::TempDir() + "kyt_trace_" + std::to_string(::getpid()) + ".txt";
    return path;
}

class TraceEnvironment : public ::testing::Environment {
public:
    void SetUp() override
    {
        // A process ID can be reused, so a file left by an earlier run is removed before it could
        // add lines.
        std::remove(tracePath().c_str());
        ::setenv("KYT_TRACE", tracePath().c_str(), 1);
    }
    void TearDown() override { std::remove(tracePath().c_str()); }
};

// Registration has to happen before RUN_ALL_TESTS, which a namespace-scope initialiser ensures
// without a custom main. GoogleTest takes ownership of the object and deletes it.
const auto *const s_environment = ::testing::AddGlobalTestEnvironment(new TraceEnvironment);

class Trace : public kyt::testing::TransportTest {
protected:
    void SetUp() override { skipped_ = readLines().size(); }

    // Lines written since the test began, without their time stamps (checked
    // separately).
    std::vector<std::string> newLines() const
    {
        std::vector<std::string> lines = readLines();
        // Needs at least skipped_ lines in the file: if it had shrunk since SetUp, this range
        // would run past the end.
        lines.erase(lines.begin(), lines.begin() + static_cast<std::ptrdiff_t>(skipped_));
        for (std::string &line : lines) {
            EXPECT_THAT(line, MatchesRegex("[0-9]{4}-[0-9]{2}-[0-9]{2} [0-9]{2}:[0-9]{2}:[0-9]{2}\\.[0-9]{6} .*"));
            // Cuts through the second space: the date fills indexes 0 to 9, the time 11 to 25, so
            // the space at 26 goes too and 27 characters are erased. A line with no space is left
            // whole.
            line.erase(0, line.find(' ', line.find(' ') + 1) + 1);
        }
        return lines;
    }

private:
    static std::vector<std::string> readLines()
    {
        // A file that does not exist yet reads as no lines, which makes skipped_ 0 rather than an
        // error.
        std::ifstream in(tracePath());
        std::vector<std::string> lines;
        for (std::string line; std::getline(in, line);)
            lines.push_back(line);
        return lines;
    }

    std::size_t skipped_ = 0;
};

std::string hexCounting(uint8_t first, std::size_t n)
{
    std::ostringstream out;
    for (std::size_t i = 0; i < n; ++i) {
        static constexpr char kDigits[] = "0123456789abcdef";
        // The cast wraps at 256, as the fake's reports do, so 1024 bytes from 0 are 00 to ff four
        // times over.
        const auto b = static_cast<uint8_t>(first + i);
        out << kDigits[b >> 4] << kDigits[b & 0xF];
    }
    return out.str();
}

TEST_F(Trace, UsbTransfersShowTheReportDataAndWriteOnlyShowsNoAnswer)
{
    ZQ_SetDevType(ZQ_DEV_USB);
    ASSERT_EQ(UserSys_Init(24000000), 1);
    // Only one answer is queued: the first exchange uses it up and the second finds none.
    hid.inputReports = {FakeHid::countingReport(0x00)};
    const std::array<uint8_t, 3> tx{0x01, 0xAB, 0xFF};
    std::array<uint8_t, 1024> rx{};

    UserSpiDataExchange(tx.data(), rx.data(), 3);
    testing::internal::CaptureStdout();
    UserSpiDataExchange(tx.data(), rx.data(), 3); // no answer this time
    testing::internal::GetCapturedStdout();
    UsbSpiDataWrite(tx.data(), nullptr, 3);

    EXPECT_THAT(newLines(), ElementsAre("USB len=3 result=1024 tx=01abff rx=" + hexCounting(0, 1024),
                                        "USB len=3 result=0 tx=01abff", "USB len=3 result=0 tx=01abff"));
}

TEST_F(Trace, PcieTransfersShowTheirLengthOfBytes)
{
    ZQ_SetDevType(ZQ_DEV_PCIE);
    ASSERT_EQ(UserSys_Init(24000000), 1);
    const std::array<uint8_t, 3> tx{0xA1, 0xA2, 0xA3};
    std::array<uint8_t, 3> rx{};

    UserSpiDataExchange(tx.data(), rx.data(), 3);
    // The fake reads register 0x14 as 0x01 by default; holding it at 0 is what makes the next
    // exchange give up with result 0.
    ax9.steadyReads[0x14] = 0;
    testing::internal::CaptureStdout();
    UserSpiDataExchange(tx.data(), rx.data(), 3); // times out
    testing::internal::GetCapturedStdout();
    UserSpiDataExchange(tx.data(), rx.data(), 0); // refused

    // The received bytes 40 41 42 come from the fake's default seed 0x40. The failed and refused
    // transfers have no rx field, while tx= stays even with no bytes to show.
    EXPECT_THAT(newLines(), ElementsAre("PCIe len=3 result=1 tx=a1a2a3 rx=404142", "PCIe len=3 result=0 tx=a1a2a3",
                                        "PCIe len=0 result=-2 tx="));
}

} // namespace
