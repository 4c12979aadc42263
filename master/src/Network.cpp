// Network start, AL states, slave information and network-wide options.
#include "Exchange.hpp"
#include "Frames.hpp"
#include "KytPlatform.h"
#include "LibraryLock.hpp"
#include "Transaction.hpp"

#include <algorithm>
#include <cstring>

using namespace kyt::drv;

namespace {

constexpr uint8_t kAllSlaves = 0xFF;
constexpr uint8_t kDcRecordTag = 0x81;
constexpr uint32_t kStateUpdatePauseUs = 100000;
// Busy answers KYT_EcatStateUpdate waits through before it gives up (60 s).
constexpr int kStateUpdateBusyPolls = 600;

// The 16-byte DC sync record shared by the network start and per-slave DC.
void putDcRecord(Transaction &t, uint8_t slave, uint16_t activation, uint32_t cycleNs, uint32_t secondCycleNs)
{
    uint8_t *p = t.payload();
    p[0] = slave;
    p[1] = kDcRecordTag;
    storeLe16(p + 2, activation);
    storeLe32(p + 4, cycleNs);
    storeLe32(p + 8, secondCycleNs);
    // Half the cycle, rounded down: 1000000 ns gives 500000.
    storeLe32(p + 12, cycleNs / 2);
}

// The state arrives in the reply's return byte, which callers read after the transaction here has
// ended; they hold the lock around both so no other reply slips in.
int32_t readState(uint8_t slave)
{
    Transaction t(KYT_CMD_STATE_GET);
    t.param(slave);
    return t.exchange(10000);
}

} // namespace

extern "C" {

int32_t KYT_EcatInit(uint16_t u16DcActivation, uint32_t u32CycleTimeNs, int32_t nMasterShift)
{
    Transaction t(KYT_CMD_ECAT_INIT);
    putDcRecord(t, kAllSlaves, u16DcActivation, u32CycleTimeNs, u32CycleTimeNs);
    t.size(16).param(g_u8EcatInitMode);
    // The shift amount is not sent; any nonzero value just adds bit 12, turning 0x0800 into
    // 0x1800.
    CmdFrame::setReserve(nMasterShift != 0 ? 0x1800 : 0x0800);
    return t.execute(10000);
}

uint8_t KYT_SetEcatInitMode(uint8_t u8Mode)
{
    // Nothing is sent here; the next KYT_EcatInit passes the value on.
    g_u8EcatInitMode = u8Mode;
    return u8Mode;
}

int32_t KYT_EcatSetCycTime(void)
{
    Transaction t(KYT_CMD_CYCLE_TIME);
    t.size(4);
    std::memset(t.payload(), 0xFF, 4);
    return t.single();
}

int32_t KYT_EcatSetDCSync(uint8_t u8Slave, uint16_t u16DcActivation, uint32_t u32CycleTimeNs)
{
    Transaction t(KYT_CMD_ECAT_DCSYNC);
    putDcRecord(t, u8Slave, u16DcActivation, u32CycleTimeNs, 0);
    return t.execute(10000);
}

int32_t KYT_EcatReconfig(void)
{
    Transaction t(KYT_CMD_ECAT_CONFIG);
    return t.execute(10000);
}

uint8_t KYT_EcatSlvCntGet(void)
{
    Transaction t(KYT_CMD_SLAVE_COUNT);
    // 0xFF marks a failed exchange rather than a count.
    return t.exchange(1000) == 1 ? RetFrame::ret() : 0xFF;
}

int32_t KYT_EcatStateSet(uint8_t u8Slave, uint8_t u8State)
{
    Transaction t(KYT_CMD_STATE_SET);
    t.param(u8Slave).args(u8State).ctrl(CmdFrame::ctrl() | 0x01);
    return t.execute(1000000);
}

int32_t KYT_EcatStateUpdate(void)
{
    // The lock is released between polls so the cyclic exchange can run.
    uint8_t status = 0;
    // Polls 1 to 600 go ahead, and the next pass gives up with -2 before pausing.
    int polls = 0;
    do {
        if (polls++ == kStateUpdateBusyPolls)
            return -2;
        // The pause comes before the lock is taken, so it blocks no other thread, and an idle chip
        // still costs one full 100 ms.
        UserDelay(kStateUpdatePauseUs);
        auto lock = LibraryLock::hold();
        // A failed poll keeps the last status: after a busy answer the loop goes on, while a first
        // poll that fails leaves status 0 and ends it.
        if (spiStatusPoll() == 1)
            status = RetFrame::status();
        else if (exchangeRefused())
            break;
    } while (status & KYT_STS_BUSY);

    Transaction t(KYT_CMD_STATE_UPDATE);
    return t.execute(1000000);
}

int32_t KYT_EcatStateGet(uint8_t u8Slave, uint8_t *pu8State)
{
    KYT_EcatStateUpdate();
    auto lock = LibraryLock::hold();
    if (readState(u8Slave) != 1)
        return 0;
    if (pu8State)
        *pu8State = RetFrame::ret();
    return 1;
}

int32_t KYT_EcatStateGetAll(uint8_t *pu8States, uint16_t u16Count)
{
    // Positions 0..254; 255 is the all-slaves address, not a slave.
    if (!pu8States || u16Count == 0 || u16Count > kAllSlaves)
        return 0;
    // One refresh serves every read: the refresh is what costs 100 ms.
    const int32_t refreshed = KYT_EcatStateUpdate();
    if (refreshed == -2)
        return -2;
    auto lock = LibraryLock::hold();
    for (uint16_t slave = 0; slave < u16Count; ++slave) {
        // On a failed read the entries before this slave are already filled and the rest are
        // untouched.
        if (readState(static_cast<uint8_t>(slave)) != 1)
            return 0;
        pu8States[slave] = RetFrame::ret();
    }
    return 1;
}

int32_t KYT_StateCheck(uint8_t u8Slave, uint8_t u8State, int32_t nBudget)
{
    // The budget is divided into attempts, at least 3: 25 gives 3 and 105 gives 10. It is no time
    // limit, as the refresh alone takes 100 ms or more per attempt.
    const int32_t attempts = std::max(nBudget, int32_t{30}) / 10;
    for (int32_t attempt = 0; attempt < attempts && !exchangeRefused(); ++attempt) {
        KYT_EcatStateUpdate();
        {
            auto lock = LibraryLock::hold();
            if (readState(u8Slave) == 1) {
                const uint8_t state = RetFrame::ret();
                // The state was copied first because the return frame may change once the lock is
                // released.
                lock.unlock();
                if (state == u8State)
                    return 1;
                // A mismatch requests the state again and leaves the verdict to the next attempt's
                // read; after the last attempt the answer is 0.
                if (KYT_EcatStateSet(u8Slave, u8State) != 1)
                    return -2;
            }
        }
        UserDelay(10);
    }
    return 0;
}

int32_t KYT_SlaveInfoGet(uint8_t u8Slave, uint8_t u8Code, uint8_t *pData)
{
    Transaction t(KYT_CMD_SLAVE_INFO);
    t.param(u8Slave).args(u8Code);
    if (t.exchange(1000) != 1)
        return 0;
    const uint16_t length = RetFrame::boundedSize();
    // A null pData asks just for the length; otherwise the buffer must take up to
    // payloadCapacity() bytes.
    if (pData)
        std::memcpy(pData, RetFrame::payload(), length);
    return length;
}

int32_t KYT_SetEcatIntEnable(uint32_t u32Mask, uint8_t u8ValueA, uint8_t u8ValueB, uint8_t u8Mode)
{
    Transaction t(KYT_CMD_ECAT_INT_SET);
    t.size(6).param(u8Mode & 3u);
    storeLe32(t.payload(), u32Mask);
    t.payload()[4] = u8ValueA;
    t.payload()[5] = u8ValueB;
    return t.exchange(10000);
}

int32_t KYT_GetEcatIntEnable(uint32_t *pu32Mask, uint8_t *pu8ValueA, uint8_t *pu8ValueB, uint8_t *pu8Mode)
{
    if (!pu32Mask || !pu8ValueA || !pu8ValueB)
        return -1;
    uint8_t reply[6] = {};
    uint16_t length = 0;
    int32_t r = 0;
    {
        Transaction t(KYT_CMD_ECAT_INT_GET);
        t.param(0).args(0, 0, 0, 0);
        r = t.fetch(1000, &length, reply, sizeof reply);
        // Read while the transaction still holds the lock, before another reply can replace the
        // return byte.
        if (r > 0 && pu8Mode)
            *pu8Mode = RetFrame::ret();
    }
    if (r != 1)
        return 0;
    // The three outputs change only for a full six-byte record, so callers compare the result with
    // 6 before using them.
    if (length == sizeof reply) {
        *pu32Mask = loadLe32(reply);
        *pu8ValueA = reply[4];
        *pu8ValueB = reply[5];
    }
    return length;
}

int32_t KYT_EcatWkcErrorMaxSet(uint8_t u8Limit)
{
    Transaction t(KYT_CMD_WKC_ERR_MAX_SET);
    t.param(u8Limit).args(0, 0, 0, 0);
    return t.execute(1000);
}

int32_t KYT_EcatWkcErrorMaxGet(uint8_t *pu8Limit)
{
    Transaction t(KYT_CMD_WKC_ERR_MAX_GET);
    t.param(0).args(0, 0, 0, 0);
    const int32_t r = t.execute(1000);
    // The poll reply that ended the wait carries the limit.
    if (r > 0 && pu8Limit)
        *pu8Limit = RetFrame::ret();
    return r;
}

int32_t KYT_DirectAssign(uint8_t u8Slave, uint8_t u8Value, uint16_t u16OutputBits, uint16_t u16InputBits)
{
    // One lock spans the three steps, so no other thread's frame falls between them; the first
    // failing step ends the sequence.
    auto lock = LibraryLock::hold();
    const auto step = [](uint8_t param, uint8_t d0, uint8_t d1, uint16_t bits, bool setBits) {
        Transaction t(KYT_CMD_DIRECT_ASSIGN);
        t.param(param).args(d0, d1);
        if (setBits) {
            // Low byte first: 0x1234 puts 0x34 in argument byte 2 and 0x12 in byte 3.
            CmdFrame::data(2) = static_cast<uint8_t>(bits);
            CmdFrame::data(3) = static_cast<uint8_t>(bits >> 8);
        }
        return t.exchange(1000);
    };
    int32_t r = step(0, u8Slave, 0, u16OutputBits, true);
    if (r <= 0)
        return r;
    r = step(0, u8Slave, 1, u16InputBits, true);
    if (r <= 0)
        return r;
    return step(1, u8Slave, u8Value, 0, false);
}

int32_t KYT_EnableLRW(uint8_t u8Enable)
{
    Transaction t(KYT_CMD_LRW_ENABLE);
    // Any nonzero argument is sent as 1.
    t.param(u8Enable != 0 ? 1 : 0);
    return t.exchange(1000);
}

} // extern "C"
