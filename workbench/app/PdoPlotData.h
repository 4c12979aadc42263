/*
 * PdoPlotData.h - the samples behind the live plot: several named series,
 * each a list of (time, value) kept for the last minute, with the
 * autoscaled value range and a CSV form. Plain data, no widgets.
 */
#ifndef KYT_PDO_PLOT_DATA_H
#define KYT_PDO_PLOT_DATA_H

#include <QString>

#include <deque>
#include <vector>

struct PlotSample {
    double dTimeS = 0; // seconds since the plot started
    double dValue = 0;
};

struct PlotSeries {
    QString strName;
    std::deque<PlotSample> aSamples;
};

class PdoPlotData {
public:
    static constexpr double kWindowS = 60.0;

    // Adds a series and returns its position.
    int AddSeries(const QString &strName);
    int SeriesCnt() const { return static_cast<int>(m_aSeries.size()); }
    const PlotSeries &Series(int i) const { return m_aSeries[static_cast<std::size_t>(i)]; }
    void RenameSeries(int i, const QString &strName) { m_aSeries[static_cast<std::size_t>(i)].strName = strName; }
    // Appends a sample and drops what is older than one window before it.
    void Append(int nSeries, double dTimeS, double dValue);
    void Clear();

    // Latest sample time over all series (0 when empty).
    double LastTime() const;
    // Value range of the samples in view, widened a little so a flat line
    // is still visible; {0, 1} when there is nothing.
    struct Range {
        double dMin = 0;
        double dMax = 1;
    };
    Range ValueRange() const;

    // "time_s,<name>,<name>..." then one row per sample time; a series
    // without a sample at that time leaves its cell empty.
    QString ToCsv() const;

private:
    std::vector<PlotSeries> m_aSeries;
};

#endif
