/*
 * Shows the distributed clocks as a table, a plot of the last minute and the findings in words.
 * Each report passes through showReport, which fills the table, adds a point in time to the
 * history and asks the plot to repaint. The plot keeps no curves of its own but draws from the
 * history on each paint. Times count from the page's own clock, so clear() has to restart that
 * clock and empty the history together.
 */
#include "DcPage.h"

#include <QHeaderView>
#include <QLabel>
#include <QPainter>
#include <QPainterPath>
#include <QPlainTextEdit>
#include <QSplitter>
#include <QTableView>
#include <QVBoxLayout>

#include <algorithm>
#include <cmath>
#include <cstdlib>

namespace kyt::diag {

namespace {

// The plot's vertical axis: |difference| from 1 ns to 1 ms, logarithmic.
constexpr double kLowNs = 1;
constexpr double kHighNs = 1e6;

// Gives the height in the plot as a fraction from 0 to 1, ignoring the sign. 100 ns is two of the
// six decades, so 0.33. The clamp keeps a difference of 0 away from the logarithm and puts
// anything above 1 ms on the top edge.
double logOf(int64_t ns)
{
    const double v = std::clamp(static_cast<double>(std::llabs(ns)), kLowNs, kHighNs);
    return (std::log10(v) - std::log10(kLowNs)) / (std::log10(kHighNs) - std::log10(kLowNs));
}

// The colours repeat after eight, so curve 8 looks like curve 0. Red is not among them, as it
// marks the threshold and clocks that have not settled.
QColor colourOf(int n)
{
    static const QColor kColours[] = {QColor(0x1F, 0x77, 0xB4), QColor(0x2C, 0xA0, 0x2C), QColor(0x94, 0x67, 0xBD),
                                      QColor(0x8C, 0x56, 0x4B), QColor(0x17, 0xBE, 0xCF), QColor(0xBC, 0xBD, 0x22),
                                      QColor(0xE3, 0x77, 0xC2), QColor(0x7F, 0x7F, 0x7F)};
    return kColours[static_cast<std::size_t>(n) % std::size(kColours)];
}

} // namespace

DcPlotView::DcPlotView(const DcHistory &history, QWidget *pParent) : QWidget(pParent), m_history(history)
{
    setMinimumHeight(160);
}

void DcPlotView::paintEvent(QPaintEvent *)
{
    QPainter p(this);
    p.fillRect(rect(), palette().base());
    const int nLeft = fontMetrics().horizontalAdvance(QStringLiteral("1 ms ")) + 6;
    // The 90 pixels on the right hold the threshold and slave labels, and the strip below holds
    // the caption. In a very small window these margins use up the plot, hence the check that
    // follows.
    const QRectF plot(nLeft, 8, width() - nLeft - 90, height() - 16 - fontMetrics().height());
    if (plot.width() < 20 || plot.height() < 20)
        return;
    // Screen y grows downward, so the height is subtracted from the bottom edge.
    const auto yOf = [&](int64_t ns) { return plot.bottom() - logOf(ns) * plot.height(); };
    // In the first minute the right edge stays at 60 s and the curves grow from the left. Later
    // the axis moves along: with the newest point at 75 s it spans 15 to 75, and a point at 45 s
    // lies in the middle.
    const double dRight = std::max(m_history.latest(), DcHistory::kSpanSeconds);
    const auto xOf = [&](double s) { return plot.left() + (s - (dRight - DcHistory::kSpanSeconds)) / DcHistory::kSpanSeconds * plot.width(); };

    p.setPen(palette().mid().color());
    p.drawRect(plot);
    const struct { int64_t ns; const char *label; } ticks[] = {{1, "1 ns"}, {10, "10 ns"}, {1000, "1 us"},
                                                               {100000, "100 us"}, {1000000, "1 ms"}};
    for (const auto &t : ticks) {
        p.setPen(palette().text().color());
        p.drawText(QPointF(2, yOf(t.ns) + fontMetrics().ascent() / 2.0), QString::fromLatin1(t.label));
        p.setPen(QPen(palette().mid().color(), 1, Qt::DotLine));
        p.drawLine(QPointF(plot.left(), yOf(t.ns)), QPointF(plot.right(), yOf(t.ns)));
    }
    // The threshold: a settled clock stays below it.
    p.setPen(QPen(QColor(0xD0, 0x20, 0x20), 1.5, Qt::DashLine));
    const double yThreshold = yOf(services::kDcThresholdNs);
    p.drawLine(QPointF(plot.left(), yThreshold), QPointF(plot.right(), yThreshold));
    p.drawText(QPointF(plot.right() + 4, yThreshold + fontMetrics().ascent() / 2.0), tr("100 ns"));
    p.setPen(palette().text().color());
    p.drawText(QPointF(plot.left(), plot.bottom() + fontMetrics().ascent() + 2), tr("last minute; |system time difference|"));

    p.setRenderHint(QPainter::Antialiasing);
    // Counts the labels drawn, not the series, so that skipped slaves leave no gaps in the column.
    int nLabel = 0;
    for (std::size_t i = 0; i < m_history.series().size(); ++i) {
        const DcSeries &s = m_history.series()[i];
        if (s.points.empty())
            continue;
        QPainterPath path;
        for (std::size_t k = 0; k < s.points.size(); ++k) {
            const QPointF pt(xOf(s.points[k].dSeconds), yOf(s.points[k].n64DifferenceNs));
            if (k == 0)
                path.moveTo(pt);
            else
                path.lineTo(pt);
        }
        const QColor c = s.bSettled ? colourOf(static_cast<int>(i)) : QColor(0xD0, 0x20, 0x20);
        p.setPen(QPen(c, s.bSettled ? 1.2 : 2.5));
        p.drawPath(path);
        // With more than eight curves the labels would crowd the margin, so only the unsettled
        // clocks are named.
        if (!s.bSettled || m_history.series().size() <= 8) {
            p.setPen(c);
            p.drawText(QPointF(plot.right() + 4, plot.top() + fontMetrics().height() * (2 + nLabel++)),
                       tr("slave %1").arg(s.nPosition));
        }
    }
}

DcPage::DcPage(QWidget *pParent) : QWidget(pParent)
{
    setObjectName(QStringLiteral("dcPage"));
    m_clock.start();
    m_pTable = new QTableView;
    m_pTable->setObjectName(QStringLiteral("dcTable"));
    m_pTable->setModel(&m_model);
    m_pTable->setEditTriggers(QAbstractItemView::NoEditTriggers);
    m_pTable->setSelectionBehavior(QAbstractItemView::SelectRows);
    m_pTable->verticalHeader()->setVisible(false);
    m_pTable->verticalHeader()->setDefaultSectionSize(m_pTable->fontMetrics().height() + 6);
    m_pTable->horizontalHeader()->setSectionResizeMode(QHeaderView::ResizeToContents);
    m_pTable->horizontalHeader()->setSectionResizeMode(DcTableModel::ColSlave, QHeaderView::Stretch);
    m_pTable->setTextElideMode(Qt::ElideRight);

    m_pPlot = new DcPlotView(m_history);
    m_pPlot->setObjectName(QStringLiteral("dcPlot"));

    m_pFindings = new QPlainTextEdit;
    m_pFindings->setObjectName(QStringLiteral("dcFindings"));
    m_pFindings->setReadOnly(true);
    m_pFindings->setMinimumHeight(m_pFindings->fontMetrics().height() * 4);

    auto *pSplitter = new QSplitter(Qt::Vertical);
    pSplitter->addWidget(m_pTable);
    // The plot was made without a parent; the splitter becomes its owner here, as it does for the
    // table and the findings.
    pSplitter->addWidget(m_pPlot);
    pSplitter->addWidget(m_pFindings);
    pSplitter->setStretchFactor(0, 3);
    pSplitter->setStretchFactor(1, 3);
    pSplitter->setStretchFactor(2, 1);
    pSplitter->setChildrenCollapsible(false);
    auto *pLayout = new QVBoxLayout(this);
    pLayout->setContentsMargins(0, 0, 0, 0);
    pLayout->addWidget(pSplitter);
}

void DcPage::showReport(const services::DcReport &report)
{
    m_model.setReport(report);
    // The clock gives milliseconds and the history wants seconds, so 2500 becomes 2.5. The point
    // has to be added before the repaint that shows it.
    m_history.add(report, static_cast<double>(m_clock.elapsed()) / 1000.0);
    m_pFindings->setPlainText(DcFindingsText(report));
    m_pPlot->update();
}

void DcPage::clear()
{
    m_history.clear();
    m_model.setReport({});
    m_pFindings->clear();
    // Times start again from 0 for the next network. Points kept from before would carry later
    // times than the new ones and break the time order that the history's trimming needs.
    m_clock.restart();
    m_pPlot->update();
}

} // namespace kyt::diag
