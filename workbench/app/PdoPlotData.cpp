/*
 * Collects timed samples per series and derives the plot's time end, value range and CSV text from
 * them on request. Callers address a series by the position AddSeries returned, which stays valid
 * because series are never removed.
 */
#include "PdoPlotData.h"

#include <algorithm>
#include <cmath>
#include <map>

int PdoPlotData::AddSeries(const QString &strName)
{
    m_aSeries.push_back(PlotSeries{strName, {}});
    return SeriesCnt() - 1;
}

void PdoPlotData::Append(int nSeries, double dTimeS, double dValue)
{
    if (nSeries < 0 || nSeries >= SeriesCnt())
        return;
    auto &samples = m_aSeries[static_cast<std::size_t>(nSeries)].aSamples;
    samples.push_back(PlotSample{dTimeS, dValue});
    // A sample exactly 60 s old stays. Trimming happens on append, so a series that gets no new
    // samples keeps its old ones.
    while (!samples.empty() && samples.front().dTimeS < dTimeS - kWindowS)
        samples.pop_front();
}

void PdoPlotData::Clear()
{
    for (PlotSeries &s : m_aSeries)
        s.aSamples.clear();
}

double PdoPlotData::LastTime() const
{
    double dLast = 0;
    for (const PlotSeries &s : m_aSeries)
        if (!s.aSamples.empty())
            dLast = std::max(dLast, s.aSamples.back().dTimeS);
    return dLast;
}

PdoPlotData::Range PdoPlotData::ValueRange() const
{
    bool bAny = false;
    double dMin = 0;
    double dMax = 0;
    for (const PlotSeries &s : m_aSeries) {
        for (const PlotSample &p : s.aSamples) {
            dMin = bAny ? std::min(dMin, p.dValue) : p.dValue;
            dMax = bAny ? std::max(dMax, p.dValue) : p.dValue;
            bAny = true;
        }
    }
    if (!bAny)
        return {};
    // The padding keeps the range from being zero, by which the canvas divides. A flat 100 gives
    // 95 to 105; a flat 0 gives -1 to 1.
    if (dMax == dMin) {
        const double dPad = std::max(1.0, std::abs(dMin) * 0.05);
        return {dMin - dPad, dMax + dPad};
    }
    const double dPad = (dMax - dMin) * 0.05;
    return {dMin - dPad, dMax + dPad};
}

QString PdoPlotData::ToCsv() const
{
    QString strCsv = QStringLiteral("time_s");
    for (const PlotSeries &s : m_aSeries) {
        QString strName = s.strName;
        // A quote inside a quoted CSV field is written twice.
        strName.replace(QLatin1Char('"'), QStringLiteral("\"\""));
        strCsv += QStringLiteral(",\"") + strName + QLatin1Char('"');
    }
    strCsv += QLatin1Char('\n');
    // Rows by sample time; the series of one refresh share their time.
    std::map<double, std::vector<QString>> rows;
    for (std::size_t i = 0; i < m_aSeries.size(); ++i) {
        for (const PlotSample &p : m_aSeries[i].aSamples) {
            auto &cells = rows[p.dTimeS];
            cells.resize(m_aSeries.size());
            // 17 significant digits let a double be read back unchanged.
            cells[i] = QString::number(p.dValue, 'g', 17);
        }
    }
    for (const auto &[dTime, cells] : rows) {
        strCsv += QString::number(dTime, 'f', 3);
        for (const QString &cell : cells)
            strCsv += QLatin1Char(',') + cell;
        strCsv += QLatin1Char('\n');
    }
    return strCsv;
}
