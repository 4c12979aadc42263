/*
 * Turns successive sweep reports into one curve for each DC slave, and a report's findings into
 * text. A sweep is merged by slave position: a slave that answers gains a point and loses those
 * older than the span. The series stay sorted by position, which the search for the insertion
 * point relies on.
 */
#include "DcHistory.h"

#include <QCoreApplication>
#include <QStringList>

#include <algorithm>
#include <cstdlib>

namespace kyt::diag {

void DcHistory::add(const services::DcReport &report, double dSeconds)
{
    m_dLatest = dSeconds;
    for (const services::DcSlave &s : report.slaves) {
        auto it = std::find_if(m_series.begin(), m_series.end(), [&](const DcSeries &x) { return x.nPosition == s.nPosition; });
        if (!s.bDc || s.bReference || !s.bAnswered) {
            // A slave that merely failed to answer keeps its curve and gets no point for this
            // sweep. The curve goes when the slave has no DC or has become the reference clock.
            if (it != m_series.end() && (!s.bDc || s.bReference))
                m_series.erase(it);
            continue;
        }
        if (it == m_series.end()) {
            it = m_series.insert(std::upper_bound(m_series.begin(), m_series.end(), s.nPosition,
                                                  [](int p, const DcSeries &x) { return p < x.nPosition; }),
                                 DcSeries{s.nPosition, QString::fromStdString(s.strName), {}, true});
        }
        it->points.push_back({dSeconds, s.n64DifferenceNs});
        it->bSettled = std::abs(s.n64DifferenceNs) < services::kDcThresholdNs;
        const double oldest = dSeconds - kSpanSeconds;
        // Points are in time order, so everything before the first recent one can go: at 75 s,
        // points from before 15 s are erased.
        it->points.erase(it->points.begin(),
                         std::find_if(it->points.begin(), it->points.end(), [&](const DcPoint &p) { return p.dSeconds >= oldest; }));
    }
}

QString DcFindingsText(const services::DcReport &report)
{
    QStringList lines;
    lines << (report.bStable ? QCoreApplication::translate("DcPage", "The chip reports DC stable.")
                             : QCoreApplication::translate("DcPage", "The chip does not report DC stable."));
    for (const services::DcFinding &f : report.findings)
        lines << QStringLiteral("• ") + QString::fromStdString(f.strText);
    return lines.join(QLatin1Char('\n'));
}

} // namespace kyt::diag
