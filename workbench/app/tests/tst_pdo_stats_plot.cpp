// Cycle figures and the plot's samples.
#include "CycleStats.h"
#include "PdoPlotData.h"

#include <gtest/gtest.h>

#include <QStringList>

namespace {

using namespace std::chrono_literals;

TEST(CycleStats, PeriodLatencyAndRate)
{
    CycleStats stats;
    // Fixed time points instead of the real clock make the expected figures exact.
    const auto t0 = CycleStats::Clock::time_point{} + 10s;
    stats.AddExchange(t0, 1ms);
    stats.AddExchange(t0 + 50ms, 2ms);
    stats.AddExchange(t0 + 100ms, 1ms);
    stats.AddExchange(t0 + 160ms, 4ms);
    stats.SetCounters(3, 1);

    const CycleStatsSnapshot s = stats.Snapshot(t0 + 170ms);
    EXPECT_EQ(s.u64Exchanges, 4u);
    EXPECT_DOUBLE_EQ(s.dPerSecond, 4);
    // Four exchanges give three periods: (50 + 50 + 60) / 3 = 53.33 ms.
    EXPECT_NEAR(s.dPeriodMeanMs, 160.0 / 3, 1e-9);
    EXPECT_NEAR(s.dPeriodMinMs, 50, 1e-9);
    EXPECT_NEAR(s.dPeriodMaxMs, 60, 1e-9);
    // The squared deviations are divided by 3, the number of periods, and not by 2.
    EXPECT_NEAR(s.dJitterMs, 4.714045, 1e-5); // standard deviation of 50, 50, 60
    EXPECT_NEAR(s.dLatencyMeanMs, 2, 1e-9);
    EXPECT_NEAR(s.dLatencyMaxMs, 4, 1e-9);

    // The last second starts at t0 + 100 ms. The exchange exactly on that edge no longer counts,
    // which leaves the one at 160 ms.
    EXPECT_DOUBLE_EQ(stats.Snapshot(t0 + 1100ms).dPerSecond, 1) << "only the last second counts";
    const QString strText = CycleStatsText(s);
    EXPECT_TRUE(strText.contains(QStringLiteral("period 53.33 ms (min 50.00, max 60.00, jitter 4.71)"))) << qPrintable(strText);
    EXPECT_TRUE(strText.contains(QStringLiteral("CRC 3 WKC 1"))) << qPrintable(strText);

    stats.Reset();
    EXPECT_EQ(stats.Snapshot(t0).u64Exchanges, 0u);
}

TEST(PdoPlotData, KeepsTheLastMinuteAndScales)
{
    PdoPlotData data;
    const int a = data.AddSeries(QStringLiteral("pos"));
    const int b = data.AddSeries(QStringLiteral("say \"hi\""));
    data.Append(a, 0.0, 10);
    data.Append(a, 30.0, 20);
    data.Append(a, 61.0, 30);
    data.Append(b, 61.0, -10);
    data.Append(7, 61.0, 1000); // no such series: ignored

    // The newest sample is at 61 s, so the limit is 1 s and the sample at 0 s goes.
    ASSERT_EQ(data.Series(a).aSamples.size(), 2u) << "older than a minute is dropped";
    EXPECT_DOUBLE_EQ(data.Series(a).aSamples.front().dTimeS, 30.0);
    EXPECT_DOUBLE_EQ(data.LastTime(), 61.0);
    const PdoPlotData::Range range = data.ValueRange();
    // The values left run from -10 to 30. A margin of 2, one twentieth of that span of 40, is
    // added at each end.
    EXPECT_DOUBLE_EQ(range.dMin, -12);
    EXPECT_DOUBLE_EQ(range.dMax, 32);

    const QStringList rows = data.ToCsv().split(QLatin1Char('\n'), Qt::SkipEmptyParts);
    ASSERT_EQ(rows.size(), 3);
    // A quote inside a name is doubled, as CSV requires.
    EXPECT_EQ(rows[0], QStringLiteral("time_s,\"pos\",\"say \"\"hi\"\"\""));
    EXPECT_EQ(rows[1], QStringLiteral("30.000,20,")) << "no sample of the second series then";
    EXPECT_EQ(rows[2], QStringLiteral("61.000,30,-10"));

    PdoPlotData flat;
    flat.Append(flat.AddSeries(QStringLiteral("x")), 1.0, 5);
    EXPECT_LT(flat.ValueRange().dMin, 5);
    EXPECT_GT(flat.ValueRange().dMax, 5) << "a flat line still has a range";
    // Without samples the range still has a usable upper end.
    EXPECT_DOUBLE_EQ(PdoPlotData{}.ValueRange().dMax, 1);
}

} // namespace
