#include "kyt/services/DcSweep.h"

#include "KytUsrDriver.h"
#include "kyt/services/AlState.h"
#include "kyt/services/EcatCodes.h"
#include "kyt/services/EscRegisters.h"
#include "kyt/services/NetDiag.h"

#include <algorithm>
#include <array>
#include <cstdio>
#include <cstdlib>

namespace kyt::services {

namespace {

constexpr uint16_t kDcFeatures = 0x0008;
constexpr uint16_t kDcAlStatus = 0x0130;
constexpr uint16_t kClockFirst = 0x0910;
constexpr uint16_t kSyncLast = 0x09A3;
// A difference that grows by this much over the threshold between two
// sweeps of a settled slave is a jump, not a slow drift.
constexpr int64_t kJumpFactor = 10;

uint64_t dcLe(const uint8_t *p, unsigned bytes)
{
    uint64_t v = 0;
    for (unsigned i = bytes; i-- > 0;)
        v = v << 8 | p[i];
    return v;
}

std::string dcWho(const DcSlave &s)
{
    std::string t = "slave " + std::to_string(s.nPosition);
    if (!s.strName.empty())
        t += " (" + s.strName + ")";
    return t;
}

std::string dcNs(int64_t v) { return std::to_string(v) + " ns"; }

std::string dcHex(unsigned v, int digits)
{
    char b[16];
    std::snprintf(b, sizeof b, "0x%0*X", digits, v);
    return b;
}

} // namespace

bool isDcAlStatus(uint16_t u16Code)
{
    return u16Code == 0x002C || u16Code == 0x002D || u16Code == 0x0030 || (u16Code >= 0x0032 && u16Code <= 0x0037);
}

void DcSweep::setSlaves(const std::vector<std::string> &names)
{
    m_next.assign(names.size(), DcSlave{});
    for (std::size_t i = 0; i < names.size(); ++i) {
        m_next[i].nPosition = static_cast<int>(i);
        m_next[i].strName = names[i];
    }
    m_featuresRead.assign(names.size(), false);
    m_lastDifference.assign(names.size(), 0);
    m_wasSettled.assign(names.size(), false);
    m_jumped.assign(names.size(), false);
    m_bRangeFresh = true;
    m_bSwept = false;
    m_report = DcReport{};
}

void DcSweep::setSlavesFromChip(int nCount) { setSlaves(chipSlaveNames(nCount)); }

bool DcSweep::readSlave(int nPosition)
{
    if (nPosition < 0 || nPosition >= slaveCount())
        return false;
    DcSlave &s = m_next[static_cast<std::size_t>(nPosition)];
    std::array<uint8_t, 6> al{};
    s.bAnswered = readRegisters(nPosition, kDcAlStatus, al);
    if (!s.bAnswered)
        return false;
    s.u8AlState = al[0];
    s.u16AlStatusCode = static_cast<uint16_t>(dcLe(&al[4], 2));
    if (!m_featuresRead[static_cast<std::size_t>(nPosition)]) {
        std::array<uint8_t, 1> f{};
        if (!readRegisters(nPosition, kDcFeatures, f))
            return s.bAnswered = false;
        s.bDc = (f[0] & 0x04) != 0;
        s.nBits = s.bDc ? ((f[0] & 0x08) ? 64 : 32) : 0;
        m_featuresRead[static_cast<std::size_t>(nPosition)] = true;
    }
    if (!s.bDc)
        return true;

    // The clock and the SYNC registers in one datagram: the bytes between
    // them cost less than a second transaction.
    std::array<uint8_t, kSyncLast - kClockFirst + 1> c{};
    if (!readRegisters(nPosition, kClockFirst, c))
        return s.bAnswered = false;
    const auto at = [&](uint16_t address) { return &c[address - kClockFirst]; };
    const bool wide = s.nBits == 64;
    const unsigned timeBytes = wide ? 8 : 4;
    s.u64SystemTimeNs = dcLe(at(0x0910), timeBytes);
    const uint64_t offset = dcLe(at(0x0920), timeBytes);
    s.n64OffsetNs = wide ? static_cast<int64_t>(offset) : static_cast<int32_t>(static_cast<uint32_t>(offset));
    s.u32DelayNs = static_cast<uint32_t>(dcLe(at(0x0928), 4));
    const auto raw = static_cast<uint32_t>(dcLe(at(0x092C), 4));
    const int64_t magnitude = raw & 0x7FFFFFFF;
    s.n64DifferenceNs = (raw & 0x80000000u) ? -magnitude : magnitude;
    s.u16SpeedStart = static_cast<uint16_t>(dcLe(at(0x0930), 2));
    s.n16SpeedDiff = static_cast<int16_t>(dcLe(at(0x0932), 2));
    const auto sync = at;
    s.u8Activation = *sync(0x0981);
    s.bSync0 = (s.u8Activation & 0x03) == 0x03;
    s.u64StartTimeNs = dcLe(sync(0x0990), timeBytes);
    s.u32CycleNs = static_cast<uint32_t>(dcLe(sync(0x09A0), 4));
    if (m_bRangeFresh || !m_bSwept) {
        s.n64MinDifferenceNs = s.n64MaxDifferenceNs = s.n64DifferenceNs;
    } else {
        s.n64MinDifferenceNs = std::min(s.n64MinDifferenceNs, s.n64DifferenceNs);
        s.n64MaxDifferenceNs = std::max(s.n64MaxDifferenceNs, s.n64DifferenceNs);
    }
    return true;
}

void DcSweep::finishSweep()
{
    m_report.bStable = KYT_CheckDCStable() == 1;
    m_report.nReference = -1;
    for (DcSlave &s : m_next)
        s.bReference = false;
    const auto dcSlave = [&](int p) {
        return p >= 0 && p < slaveCount() && m_next[static_cast<std::size_t>(p)].bDc;
    };
    if (dcSlave(m_nNamedReference))
        m_report.nReference = m_nNamedReference;
    for (const DcSlave &s : m_next)
        if (m_report.nReference < 0 && s.bDc && s.bAnswered && s.u32DelayNs == 0)
            m_report.nReference = s.nPosition;
    for (const DcSlave &s : m_next)
        if (m_report.nReference < 0 && s.bDc)
            m_report.nReference = s.nPosition;
    if (m_report.nReference >= 0)
        m_next[static_cast<std::size_t>(m_report.nReference)].bReference = true;
    m_report.slaves = m_next;
    word();
    for (const DcSlave &s : m_next) {
        const auto i = static_cast<std::size_t>(s.nPosition);
        m_lastDifference[i] = s.n64DifferenceNs;
        m_wasSettled[i] = s.bAnswered && std::abs(s.n64DifferenceNs) < kDcThresholdNs;
    }
    m_bRangeFresh = false;
    m_bSwept = true;
}

bool DcSweep::sweep(const std::function<bool(int, int)> &progress)
{
    for (int p = 0; p < slaveCount(); ++p) {
        readSlave(p);
        if (progress && !progress(p + 1, slaveCount()))
            return false;
    }
    finishSweep();
    return true;
}

void DcSweep::word()
{
    std::vector<DcFinding> &out = m_report.findings;
    out.clear();
    int nDc = 0;
    int nUnsettled = 0;
    int64_t largest = 0;
    // DC not running: the chip does not report it stable, no slave's cyclic
    // unit runs, and the differences stand still at what they last were
    // (zero on controllers no master set up), so they mean nothing.
    bool bUntouched = !m_report.bStable;
    for (const DcSlave &s : m_report.slaves)
        if (s.bDc && s.bAnswered)
            bUntouched = bUntouched && s.u8Activation == 0 && std::abs(s.n64DifferenceNs) < kDcThresholdNs;
    for (const DcSlave &s : m_report.slaves) {
        const auto i = static_cast<std::size_t>(s.nPosition);
        if (!s.bAnswered) {
            out.push_back({s.nPosition, "missing", dcWho(s) + " does not answer"});
            continue;
        }
        if (hasError(s.u8AlState) && isDcAlStatus(s.u16AlStatusCode))
            out.push_back({s.nPosition, "refused",
                           dcWho(s) + " is in " + stateName(s.u8AlState) + ": AL status " +
                               AlStatusCodeLine(s.u16AlStatusCode)});
        if (!s.bDc)
            continue;
        ++nDc;
        const bool expects = (i < m_expectsSync0.size() && m_expectsSync0[i]) ||
                             (hasError(s.u8AlState) && isDcAlStatus(s.u16AlStatusCode));
        // Cyclic operation on with SYNC0 off: the unit was set up for SYNC0
        // and it stopped.
        const bool stopped = (s.u8Activation & 0x03) == 0x01;
        if (!s.bSync0 && (expects || stopped))
            out.push_back({s.nPosition, "sync0",
                           dcWho(s) + (stopped ? ": SYNC0 is off while its cyclic unit runs (0x0981 = "
                                               : ": SYNC0 is off where its description asks for it (0x0981 = ") +
                               dcHex(s.u8Activation, 2) + ")"});
        if (s.bReference || bUntouched)
            continue;
        const int64_t d = s.n64DifferenceNs;
        if (std::abs(d) < kDcThresholdNs) {
            largest = std::max(largest, std::abs(d));
            m_jumped[i] = false;
            continue;
        }
        ++nUnsettled;
        const int limit = s.u16SpeedStart > 0x7F ? s.u16SpeedStart - 0x7F : 0;
        const bool atLimit = limit > 0 && std::abs(int{s.n16SpeedDiff}) >= limit - limit / 64;
        const bool jumpNow = m_bSwept && m_wasSettled[i] && std::abs(d) >= kJumpFactor * kDcThresholdNs;
        m_jumped[i] = !atLimit && (m_jumped[i] || jumpNow);
        const std::string head = dcWho(s) + ": system time difference " + dcNs(d);
        if (atLimit)
            out.push_back({s.nPosition, "drift",
                           head + "; its clock drifts beyond what the control loop can follow (speed counter "
                                  "difference " +
                               std::to_string(s.n16SpeedDiff) + " at the end of its range +-" +
                               std::to_string(limit) + ")"});
        else if (m_jumped[i])
            out.push_back({s.nPosition, "jump",
                           head + (jumpNow ? "; its local time jumped (" + dcNs(m_lastDifference[i]) + " at the sweep "
                                                 "before)"
                                           : "; its local time jumped") +
                               ", the control loop pulls it back"});
        else if (s.nBits == 32 && m_bSwept && std::abs(d) >= std::abs(m_lastDifference[i]))
            out.push_back({s.nPosition, "32bit",
                           head + "; it has a 32-bit clock (its system time wraps every 4.3 s), which a master "
                                  "comparing 64-bit times misjudges"});
        else
            out.push_back({s.nPosition, "unsettled",
                           head + (m_bSwept && std::abs(d) >= std::abs(m_lastDifference[i]) ? "; not settling"
                                                                                            : "; not settled yet")});
    }
    if (nDc == 0) {
        out.push_back({-1, "nodc", "no slave has a distributed clock"});
    } else if (bUntouched) {
        out.insert(out.begin(), {-1, "off",
                                 "DC is not running: the chip does not report DC stable and no slave's cyclic unit "
                                 "runs, so no clock follows the reference clock (the network was started without "
                                 "DC?)"});
    } else if (nUnsettled == 0) {
        const DcSlave &ref = m_report.slaves[static_cast<std::size_t>(m_report.nReference)];
        out.insert(out.begin(), {-1, "settled",
                                 "every DC slave within " + dcNs(kDcThresholdNs) + " of the reference clock, " + dcWho(ref) +
                                     " (largest difference " + dcNs(largest) + ")" +
                                     (m_report.bStable ? "; the chip reports DC stable"
                                                       : "; the chip does not report DC stable")});
    }
}

} // namespace kyt::services
