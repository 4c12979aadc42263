// Soak: 100,000 library calls against the virtual chip while it spoils 1 %
// of its check words, answers 1 % not ready, loses 1 % of its replies,
// completes commands slowly at random, and the bridge goes silent now and
// then. Every command must run exactly once on the chip, every result must
// follow the library's convention, and no call may take long.
#include "ChipBridge.hpp"

#include "KytPlatform.h"
#include "KytUsrDriver.h"
#include "kyt/sim/Network.hpp"
#include "kyt/sim/VirtualChip.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <map>
#include <random>

namespace {

using kyt::sim::ReplyFault;

constexpr int kCalls = 100000;
constexpr uint32_t kSdoTimeout = 2000000000u;
constexpr int kSilenceEvery = 10000;  // calls between silent spells of the bridge
constexpr uint64_t kMaxCallTransfers = 400;
constexpr uint64_t kMaxCallWaitUs = 2000000; // waits a call may ask for, in all

struct Tally {
    int ok = 0;
    int failedInSilence = 0;
    int restarts = 0;
    uint64_t maxTransfers = 0;
    uint64_t maxWaitUs = 0;
    double maxWallMs = 0;
};

class Soak : public ::testing::Test {
protected:
    Soak() : chip(config())
    {
        net.install(chip);
        ZQ_SetDevType(ZQ_DEV_PCIE);
    }
    static kyt::sim::ChipConfig config()
    {
        kyt::sim::ChipConfig c;
        c.recordCapacity = 4096;
        return c;
    }

    // Start or restart as an application does after the link failed.
    bool start()
    {
        return KYT_InitLibrary(nullptr, SPI_CRC_TYPE_CRC32) != 0;
    }

    // The commands the chip executed since the last look, by code (status
    // polls left out: a wait makes many).
    static std::map<uint8_t, std::size_t> executed(const std::vector<kyt::sim::ExecutedCommand> &record)
    {
        std::map<uint8_t, std::size_t> counts;
        for (const auto &e : record)
            if (e.cmd != KYT_CMD_INFO)
                ++counts[e.cmd];
        return counts;
    }

    static int32_t writeTarget(uint32_t value)
    {
        uint8_t bytes[4];
        std::memcpy(bytes, &value, 4);
        return KYT_EcatSdoWrite(0, 0x607A, 0, 4, kSdoTimeout, bytes);
    }

    void injectFaults()
    {
        const int roll = dice(rng);
        if (roll < 10)
            chip.injectReplyFault(ReplyFault::badCheckWord);
        else if (roll < 20)
            chip.injectReplyFault(ReplyFault::notReady);
        else if (roll < 30)
            chip.injectReplyFault(ReplyFault::lost);
        else if (roll < 60)
            chip.injectSlowCompletion(static_cast<unsigned>(1 + roll % 40));
    }

    kyt::stress::CountingClock clock;
    kyt::sim::VirtualChip chip;
    kyt::sim::VirtualNetwork net;
    kyt::stress::ChipBridge bridge{chip};
    std::mt19937 rng{20261216};
    std::uniform_int_distribution<int> dice{0, 999};
};

TEST_F(Soak, HundredThousandCallsWithFaults)
{
    ASSERT_EQ(UserSys_Init(24000000), 1);
    ASSERT_TRUE(start());
    ASSERT_EQ(KYT_EcatInit(0, 1000000, 1), 1);
    ASSERT_EQ(KYT_StateCheck(KYT_ALL_SLAVES, KYT_AL_PREOP, 1000), 1);

    Tally tally;
    uint32_t written = 0;
    uint8_t wkcLimit = 0;
    ASSERT_EQ(KYT_EcatWkcErrorMaxGet(&wkcLimit), 1);
    std::uniform_int_distribution<uint32_t> silentSpell{5, 40};
    const auto began = std::chrono::steady_clock::now();
    for (int call = 0; call < kCalls; ++call) {
        if (call % kSilenceEvery == kSilenceEvery / 2)
            bridge.silence(silentSpell(rng));
        const bool silentBefore = bridge.silent();
        injectFaults();
        chip.clearRecord();
        const uint64_t transfersBefore = bridge.transfers();
        const uint64_t waitedBefore = clock.waitedUs();
        const auto wallBefore = std::chrono::steady_clock::now();

        // What the call returned, what success looks like, and the command
        // that must have run once when it succeeded.
        int32_t result = 0, success = 1;
        uint8_t cmd = 0;
        bool valueOk = true;
        uint32_t value = 0;
        switch (call % 4) {
        case 0: {
            value = static_cast<uint32_t>(call);
            result = writeTarget(value);
            cmd = KYT_CMD_SDO_REQ;
            break;
        }
        case 1: {
            uint8_t back[SPI_DATA_SIZE_MAX] = {};
            result = KYT_EcatSdoRead(0, 0x607A, 0, 4, kSdoTimeout, back);
            success = 4;
            cmd = KYT_CMD_SDO_GET;
            std::memcpy(&value, back, 4);
            valueOk = result != 4 || value == written;
            break;
        }
        case 2: {
            value = static_cast<uint8_t>(call);
            result = KYT_EcatWkcErrorMaxSet(static_cast<uint8_t>(value));
            cmd = KYT_CMD_WKC_ERR_MAX_SET;
            break;
        }
        default: {
            uint8_t limit = 0;
            result = KYT_EcatWkcErrorMaxGet(&limit);
            cmd = KYT_CMD_WKC_ERR_MAX_GET;
            valueOk = result != 1 || limit == wkcLimit;
            break;
        }
        }

        const std::vector<kyt::sim::ExecutedCommand> record = chip.record();
        const uint64_t transfers = bridge.transfers() - transfersBefore;
        const uint64_t waitedUs = clock.waitedUs() - waitedBefore;
        const double wallMs =
            std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - wallBefore).count();
        tally.maxTransfers = std::max(tally.maxTransfers, transfers);
        tally.maxWaitUs = std::max(tally.maxWaitUs, waitedUs);
        tally.maxWallMs = std::max(tally.maxWallMs, wallMs);

        ASSERT_LE(transfers, kMaxCallTransfers) << "call " << call;
        ASSERT_LE(waitedUs, kMaxCallWaitUs) << "call " << call;
        ASSERT_TRUE(valueOk) << "call " << call << " read back another value";
        const std::map<uint8_t, std::size_t> ran = executed(record);
        for (const auto &[code, count] : ran)
            ASSERT_EQ(count, 1u) << "call " << call << " ran command " << int{code} << " " << count << " times";
        if (result == success) {
            if (cmd == KYT_CMD_SDO_REQ)
                written = value;
            if (cmd == KYT_CMD_WKC_ERR_MAX_SET)
                wkcLimit = static_cast<uint8_t>(value);
            ++tally.ok;
            ASSERT_EQ(ran.count(cmd), 1u) << "call " << call << " succeeded without running";
            continue;
        }
        // Only a bridge that went silent may fail a call; then the library
        // refuses until it is started again, as its convention says.
        ASSERT_TRUE(silentBefore || bridge.silent()) << "call " << call << " returned " << result;
        ASSERT_EQ(result, 0) << "call " << call;
        ++tally.failedInSilence;
        // Started again, the library brings the slaves back to INIT.
        while (!start())
            ++tally.restarts;
        ++tally.restarts;
        ASSERT_EQ(KYT_StateCheck(KYT_ALL_SLAVES, KYT_AL_PREOP, 1000), 1);
        // A write cut off by the silence may or may not have been carried
        // out: write known values again.
        ASSERT_EQ(writeTarget(written), 1);
        ASSERT_EQ(KYT_EcatWkcErrorMaxSet(wkcLimit), 1);
    }
    const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - began).count();
    std::printf("soak: %d calls in %.1f s: %d succeeded, %d failed while the bridge was silent, %d restarts; "
                "per call at most %llu transfers, %.1f ms of waits asked, %.2f ms wall\n",
                kCalls, seconds, tally.ok, tally.failedInSilence, tally.restarts,
                static_cast<unsigned long long>(tally.maxTransfers), static_cast<double>(tally.maxWaitUs) / 1000.0,
                tally.maxWallMs);
    EXPECT_EQ(tally.ok + tally.failedInSilence, kCalls);
    EXPECT_GT(tally.failedInSilence, 0) << "the silent spells reached the library";

    UserSys_Close();
    KYT_CloseLibrary();
}

} // namespace
