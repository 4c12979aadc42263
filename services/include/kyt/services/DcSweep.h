// The distributed-clock sweep: each slave's DC registers read by position
// through the chip's datagram service (EscRegisters.h), the chip's
// DC-stable status, and findings in words: every DC slave within the
// threshold of the reference clock, or each slave that has not settled
// with its difference and the likely cause, and slaves the AL state machine
// refused for DC reasons with their AL status.
//
// Read per slave and sweep, in two datagrams: AL status 0x0130-0x0135, and
// 0x0910-0x09A3 (system time, offset, delay, difference, speed counter;
// activation, start time, SYNC0 cycle); the features byte 0x0008 once;
// slaves without DC only their AL status.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

namespace kyt::services {

// Vendors call a system time difference below 100 ns adequate, below 10 ns good.
inline constexpr int64_t kDcThresholdNs = 100;

struct DcSlave {
    int nPosition = 0;
    std::string strName;
    bool bAnswered = false;
    bool bDc = false;      // 0x0008 bit 2
    int nBits = 0;         // 32 or 64 (0x0008 bit 3); 0 without DC
    bool bReference = false;
    uint32_t u32DelayNs = 0;   // 0x0928
    int64_t n64OffsetNs = 0;   // 0x0920, as the signed offset it is
    int64_t n64DifferenceNs = 0; // 0x092C: negative when the local copy is behind
    int64_t n64MinDifferenceNs = 0; // its range since the range was reset
    int64_t n64MaxDifferenceNs = 0;
    uint64_t u64SystemTimeNs = 0;
    uint16_t u16SpeedStart = 0;
    int16_t n16SpeedDiff = 0;
    uint8_t u8Activation = 0;  // 0x0981
    bool bSync0 = false;       // cyclic unit and SYNC0 both on
    uint32_t u32CycleNs = 0;   // 0x09A0
    uint64_t u64StartTimeNs = 0; // 0x0990
    uint8_t u8AlState = 0;
    uint16_t u16AlStatusCode = 0;
};

struct DcFinding {
    int nSlave = -1; // -1: the network as a whole
    // "settled", "off" (DC not running), "drift", "sync0", "32bit", "jump",
    // "unsettled", "refused", "nodc", "missing"
    std::string strCause;
    std::string strText;
};

struct DcReport {
    std::vector<DcSlave> slaves;
    bool bStable = false; // the chip's DC-stable status
    int nReference = -1;
    std::vector<DcFinding> findings;
};

// True for the AL status codes of DC synchronisation (0x002C, 0x002D,
// 0x0030, 0x0032-0x0037).
bool isDcAlStatus(uint16_t u16Code);

class DcSweep {
public:
    // The slaves' names by position; their count is the network's. A new
    // list forgets what earlier sweeps saw.
    void setSlaves(const std::vector<std::string> &names);
    // setSlaves with the names the chip reports for nCount slaves.
    void setSlavesFromChip(int nCount);
    // Positions whose description runs them on SYNC0 (an ENI cycle, a
    // device without a free-run mode): SYNC0 off there is a finding.
    void setExpectsSync0(std::vector<bool> expects) { m_expectsSync0 = std::move(expects); }
    // The reference clock where the configuration names it; else the first
    // DC slave with no delay.
    void setReference(int nPosition) { m_nNamedReference = nPosition; }
    int slaveCount() const { return static_cast<int>(m_next.size()); }

    // Reads one slave into the sweep under way; false when it does not answer.
    bool readSlave(int nPosition);
    // Ends the sweep: reads the chip's DC-stable status, makes the slaves
    // read the current ones and words the findings.
    void finishSweep();
    // readSlave for every slave (progress after each, false from it
    // cancels), then finishSweep. False when cancelled.
    bool sweep(const std::function<bool(int nDone, int nCount)> &progress = {});
    // Starts the difference range anew (a watch's first sweep).
    void resetRange() { m_bRangeFresh = true; }

    const DcReport &report() const { return m_report; }

private:
    void word();

    std::vector<DcSlave> m_next;
    std::vector<bool> m_featuresRead;
    std::vector<bool> m_expectsSync0;
    std::vector<int64_t> m_lastDifference; // previous sweep's, per slave
    std::vector<bool> m_wasSettled;
    std::vector<bool> m_jumped; // a jump seen, not settled since
    int m_nNamedReference = -1;
    bool m_bRangeFresh = true;
    bool m_bSwept = false;
    DcReport m_report;
};

} // namespace kyt::services
