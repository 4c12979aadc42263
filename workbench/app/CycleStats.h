/*
 * CycleStats.h - timing of the cyclic exchange: exchanges per second, the
 * real period between exchange starts (mean, min, max, jitter as the
 * standard deviation) and the time the exchange call itself takes.
 * Plain data; the worker feeds it and the window shows its text.
 */
#ifndef KYT_CYCLE_STATS_H
#define KYT_CYCLE_STATS_H

#include <QMetaType>
#include <QString>

#include <chrono>
#include <cstdint>
#include <deque>

struct CycleStatsSnapshot {
    uint64_t u64Exchanges = 0;  // since the run started
    double dPerSecond = 0;      // exchanges started in the last second
    double dPeriodMeanMs = 0;
    double dPeriodMinMs = 0;
    double dPeriodMaxMs = 0;
    double dJitterMs = 0;       // standard deviation of the period
    double dLatencyMeanMs = 0;  // duration of the exchange call
    double dLatencyMaxMs = 0;
    int nCrcCnt = 0;            // the chip's CRC and WKC error counters
    int nWkcCnt = 0;
};
Q_DECLARE_METATYPE(CycleStatsSnapshot)

class CycleStats {
public:
    using Clock = std::chrono::steady_clock;

    void Reset();
    // One exchange that started at tStart and took latency.
    void AddExchange(Clock::time_point tStart, Clock::duration latency);
    void SetCounters(int nCrcCnt, int nWkcCnt);
    // Figures as of tNow (the rate counts the starts of the last second).
    CycleStatsSnapshot Snapshot(Clock::time_point tNow) const;

private:
    uint64_t m_u64Exchanges = 0;
    Clock::time_point m_tLastStart{};
    std::deque<Clock::time_point> m_atRecent; // starts within the last second
    // Period by Welford's running mean and variance.
    uint64_t m_u64Periods = 0;
    double m_dPeriodMean = 0;
    double m_dPeriodM2 = 0;
    double m_dPeriodMin = 0;
    double m_dPeriodMax = 0;
    double m_dLatencySum = 0;
    double m_dLatencyMax = 0;
    int m_nCrcCnt = 0;
    int m_nWkcCnt = 0;
};

// One line for the status bar.
QString CycleStatsText(const CycleStatsSnapshot &s);

#endif
