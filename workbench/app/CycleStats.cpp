/*
 * Turns the start time and duration of every exchange into running figures, without keeping a
 * history beyond one second of start times. AddExchange updates the sums, Snapshot derives means,
 * jitter and rate from them, and CycleStatsText formats the result. There is no locking here, so
 * the caller must serialise access.
 */
#include "CycleStats.h"

#include <algorithm>
#include <cmath>

namespace {

double Ms(CycleStats::Clock::duration d)
{
    return std::chrono::duration<double, std::milli>(d).count();
}

} // namespace

void CycleStats::Reset()
{
    *this = CycleStats{};
}

void CycleStats::AddExchange(Clock::time_point tStart, Clock::duration latency)
{
    // The first exchange has no predecessor, so n exchanges give n - 1 periods.
    if (m_u64Exchanges > 0) {
        const double dPeriod = Ms(tStart - m_tLastStart);
        ++m_u64Periods;
        const double dDelta = dPeriod - m_dPeriodMean;
        m_dPeriodMean += dDelta / static_cast<double>(m_u64Periods);
        // Uses the mean before and after the update. Periods 50 and 54: delta is 4, the mean
        // becomes 52, M2 grows by 4 * 2 = 8, and the jitter is sqrt(8 / 2) = 2 ms.
        m_dPeriodM2 += dDelta * (dPeriod - m_dPeriodMean);
        m_dPeriodMin = m_u64Periods == 1 ? dPeriod : std::min(m_dPeriodMin, dPeriod);
        m_dPeriodMax = m_u64Periods == 1 ? dPeriod : std::max(m_dPeriodMax, dPeriod);
    }
    ++m_u64Exchanges;
    m_tLastStart = tStart;
    m_atRecent.push_back(tStart);
    while (!m_atRecent.empty() && tStart - m_atRecent.front() >= std::chrono::seconds(1))
        m_atRecent.pop_front();
    const double dLatency = Ms(latency);
    m_dLatencySum += dLatency;
    m_dLatencyMax = std::max(m_dLatencyMax, dLatency);
}

void CycleStats::SetCounters(int nCrcCnt, int nWkcCnt)
{
    m_nCrcCnt = nCrcCnt;
    m_nWkcCnt = nWkcCnt;
}

CycleStatsSnapshot CycleStats::Snapshot(Clock::time_point tNow) const
{
    CycleStatsSnapshot s;
    s.u64Exchanges = m_u64Exchanges;
    // Counted again against tNow, since old starts are dropped only when an exchange is added;
    // after a stall the rate thus falls to 0.
    s.dPerSecond = static_cast<double>(std::count_if(m_atRecent.begin(), m_atRecent.end(), [&](auto t) {
        return tNow - t < std::chrono::seconds(1);
    }));
    s.dPeriodMeanMs = m_dPeriodMean;
    s.dPeriodMinMs = m_dPeriodMin;
    s.dPeriodMaxMs = m_dPeriodMax;
    s.dJitterMs = m_u64Periods > 1 ? std::sqrt(m_dPeriodM2 / static_cast<double>(m_u64Periods)) : 0.0;
    s.dLatencyMeanMs = m_u64Exchanges ? m_dLatencySum / static_cast<double>(m_u64Exchanges) : 0.0;
    s.dLatencyMaxMs = m_dLatencyMax;
    s.nCrcCnt = m_nCrcCnt;
    s.nWkcCnt = m_nWkcCnt;
    return s;
}

QString CycleStatsText(const CycleStatsSnapshot &s)
{
    return QString::asprintf("%.0f exchanges/s | period %.2f ms (min %.2f, max %.2f, jitter %.2f) | "
                             "exchange %.2f ms (max %.2f) | CRC %d WKC %d",
                             s.dPerSecond, s.dPeriodMeanMs, s.dPeriodMinMs, s.dPeriodMaxMs, s.dJitterMs,
                             s.dLatencyMeanMs, s.dLatencyMaxMs, s.nCrcCnt, s.nWkcCnt);
}
