#pragma once

// The "Distributed clocks" page of Network diagnostics: the table of every
// slave's clock, a plot of each DC slave's system time difference over the
// last minute with the threshold drawn (a clock that does not settle stays
// above it, drawn thick), and the findings in words. Fed by the window
// with each DC sweep its worker reads.

#include "DcHistory.h"
#include "DcTableModel.h"

#include <QElapsedTimer>
#include <QWidget>

class QLabel;
class QPlainTextEdit;
class QTableView;

namespace kyt::diag {

class DcPlotView : public QWidget {
    Q_OBJECT

public:
    explicit DcPlotView(const DcHistory &history, QWidget *pParent = nullptr);
    QSize sizeHint() const override { return {600, 220}; }

protected:
    void paintEvent(QPaintEvent *) override;

private:
    const DcHistory &m_history;
};

class DcPage : public QWidget {
    Q_OBJECT

public:
    explicit DcPage(QWidget *pParent = nullptr);

    void showReport(const services::DcReport &report);
    // Another network: the table and the curves start again.
    void clear();

    const DcHistory &history() const { return m_history; }
    DcTableModel &table() { return m_model; }

private:
    DcHistory m_history;
    DcTableModel m_model;
    QElapsedTimer m_clock;
    QTableView *m_pTable = nullptr;
    DcPlotView *m_pPlot = nullptr;
    QPlainTextEdit *m_pFindings = nullptr;
};

} // namespace kyt::diag
