/*
 * Keeps a time window and a cursor over one recording and reduces its rows to what a plot can
 * draw. ZoomAt and Pan work out a new window and pass it to SetView, which holds it inside the
 * recording. Columns and ValueRange then look up the rows of that window by binary search, so the
 * recording's times must ascend.
 */
#include "RecordingView.h"

#include <algorithm>
#include <cmath>
#include <limits>

namespace {

// Keeps the window wider than zero, as ZoomAt divides by its width.
constexpr double kSpanMinS = 1e-6;

} // namespace

void RecordingView::SetRecording(kyt::services::Recording rec)
{
    m_rec = std::move(rec);
    ZoomAll();
    m_dCursor = m_rec.rows() ? m_rec.times.front() : 0;
}

void RecordingView::ZoomAll()
{
    if (!IsOpen()) {
        m_dStart = 0;
        m_dEnd = 1;
        return;
    }
    m_dStart = m_rec.times.front();
    // A single row has equal first and last times; the minimum span still gives it a window.
    m_dEnd = std::max(m_rec.times.back(), m_dStart + kSpanMinS);
}

// Limits the width first, then shifts the start so that the width survives at the edges. For a
// recording of 0..10 s, a view of 8..12 keeps its 4 s and becomes 6..10.
void RecordingView::SetView(double dT0, double dT1)
{
    if (!(dT1 > dT0))
        std::swap(dT0, dT1);
    double dSpan = std::max(dT1 - dT0, kSpanMinS);
    if (IsOpen()) {
        const double dFirst = m_rec.times.front();
        const double dLast = std::max(m_rec.times.back(), dFirst + kSpanMinS);
        dSpan = std::min(dSpan, dLast - dFirst);
        dT0 = std::clamp(dT0, dFirst, dLast - dSpan);
    }
    m_dStart = dT0;
    m_dEnd = dT0 + dSpan;
}

// Keeps dT at the same fraction of the window: with 0..10 in view, factor 2 at t = 2 gives a span
// of 5 and a fraction of 0.2, hence 1..6.
void RecordingView::ZoomAt(double dFactor, double dT)
{
    if (!(dFactor > 0))
        return;
    const double dSpan = (m_dEnd - m_dStart) / dFactor;
    const double dAt = (dT - m_dStart) / (m_dEnd - m_dStart);
    SetView(dT - dAt * dSpan, dT - dAt * dSpan + dSpan);
}

void RecordingView::Pan(double dDt)
{
    SetView(m_dStart + dDt, m_dEnd + dDt);
}

void RecordingView::SetCursor(double dT)
{
    m_dCursor = dT;
}

QString RecordingView::CursorText() const
{
    if (!IsOpen())
        return {};
    const std::size_t nRow = CursorRow();
    QString str = QString::asprintf("t = %.6f s, exchange %llu", m_rec.times[nRow],
                                    static_cast<unsigned long long>(m_rec.exchanges[nRow]));
    for (const kyt::services::RecordedColumn &c : m_rec.columns) {
        const std::string strValue = c.text(nRow);
        str += QLatin1Char('\n') + QString::fromStdString(c.header) + QStringLiteral(" = ") +
               (strValue.empty() ? QStringLiteral("-") : QString::fromStdString(strValue));
    }
    return str;
}

std::vector<std::pair<double, double>> RecordingView::Columns(std::size_t c, int nWidth) const
{
    constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();
    std::vector<std::pair<double, double>> out(static_cast<std::size_t>(std::max(nWidth, 0)), {kNaN, kNaN});
    if (!IsOpen() || c >= m_rec.columns.size() || nWidth <= 0)
        return out;
    const auto &t = m_rec.times;
    const double dPerPixel = (m_dEnd - m_dStart) / nWidth;
    auto itFrom = std::lower_bound(t.begin(), t.end(), m_dStart);
    // Each pixel takes up where the last one stopped, so no row is counted twice. A row exactly on
    // a border goes to the left pixel.
    for (int x = 0; x < nWidth; ++x) {
        const double dTo = m_dStart + (x + 1) * dPerPixel;
        const auto itTo = std::upper_bound(itFrom, t.end(), dTo);
        if (itTo != itFrom)
            out[static_cast<std::size_t>(x)] =
                m_rec.columns[c].range(static_cast<std::size_t>(itFrom - t.begin()), static_cast<std::size_t>(itTo - t.begin()));
        itFrom = itTo;
    }
    return out;
}

std::pair<double, double> RecordingView::ValueRange() const
{
    double dMin = std::numeric_limits<double>::infinity();
    double dMax = -dMin;
    if (IsOpen()) {
        const auto &t = m_rec.times;
        const auto nFrom = static_cast<std::size_t>(std::lower_bound(t.begin(), t.end(), m_dStart) - t.begin());
        const auto nTo = static_cast<std::size_t>(std::upper_bound(t.begin(), t.end(), m_dEnd) - t.begin());
        for (const kyt::services::RecordedColumn &c : m_rec.columns) {
            const auto [dLo, dHi] = c.range(nFrom, nTo);
            if (!std::isnan(dLo)) {
                dMin = std::min(dMin, dLo);
                dMax = std::max(dMax, dHi);
            }
        }
    }
    // Still inverted infinities when no series had a value in view.
    if (!(dMax >= dMin))
        return {0, 1};
    // A flat line would give an axis of no height: 100 becomes 95..105, and 0 becomes -0.5..0.5.
    if (dMax - dMin < 1e-9) {
        const double dPad = std::max(std::fabs(dMax) * 0.05, 0.5);
        return {dMin - dPad, dMax + dPad};
    }
    const double dPad = (dMax - dMin) * 0.05;
    return {dMin - dPad, dMax + dPad};
}
