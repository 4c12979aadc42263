#pragma once

// What the "Distributed clocks" page draws: each DC slave's system time
// difference over the last minute, sweep by sweep, and the findings in
// words. No widgets, so it is tested without a window.

#include "kyt/services/DcSweep.h"

#include <QString>

#include <cstdint>
#include <vector>

namespace kyt::diag {

struct DcPoint {
    double dSeconds = 0; // since the first sweep
    int64_t n64DifferenceNs = 0;
};

struct DcSeries {
    int nPosition = 0;
    QString strName;
    std::vector<DcPoint> points;
    bool bSettled = true; // in the last sweep
};

class DcHistory {
public:
    static constexpr double kSpanSeconds = 60;

    // A sweep at a time (seconds of a steady clock); points older than the
    // span go. The reference clock has no curve.
    void add(const services::DcReport &report, double dSeconds);
    void clear() { m_series.clear(); }
    const std::vector<DcSeries> &series() const { return m_series; }
    // The time of the newest point, 0 before the first.
    double latest() const { return m_dLatest; }

private:
    std::vector<DcSeries> m_series;
    double m_dLatest = 0;
};

// The findings in words, one a line, the DC-stable flag first.
QString DcFindingsText(const services::DcReport &report);

} // namespace kyt::diag
