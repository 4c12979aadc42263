/*
 * PdoPlotWnd.h - a live plot of chosen process-data values over the last
 * minute: autoscaled, one coloured line per value with a legend, pause,
 * and saving as PNG or CSV.
 *
 * Drawn with QPainter rather than Qt Charts: Qt Charts is offered under
 * the GPL or a commercial licence only, which would bind the whole
 * workbench, and a few polylines need none of its weight.
 */
#ifndef KYT_PDO_PLOT_WND_H
#define KYT_PDO_PLOT_WND_H

#include "PdoTreeModel.h"
#include "PdoPlotData.h"

#include <QElapsedTimer>
#include <QWidget>

#include <functional>
#include <vector>

class QLabel;
class QPushButton;

// The painted plot area.
class PdoPlotCanvas : public QWidget {
    Q_OBJECT
public:
    explicit PdoPlotCanvas(QWidget *pParent = nullptr);
    void SetData(const PdoPlotData *pData) { m_pData = pData; update(); }
    QSize sizeHint() const override { return {640, 320}; }

protected:
    void paintEvent(QPaintEvent *pEvent) override;

private:
    const PdoPlotData *m_pData = nullptr;
};

class CPdoPlotWnd : public QWidget {
    Q_OBJECT
public:
    // Asks for a path to save to; empty means cancelled.
    using SaveChooser = std::function<QString(const QString &strCaption, const QString &strFilter)>;

    explicit CPdoPlotWnd(QWidget *pParent = nullptr);

    void SetSaveChooser(SaveChooser chooser) { m_chooser = std::move(chooser); }
    // Follows one more value; a value already followed is not added twice.
    void AddChannel(const PdoPlotChannel &channel);
    // The channel that follows the same value takes channel's name and
    // signed flag (the entry was named after it was added).
    void RenameChannel(const PdoPlotChannel &channel);
    int ChannelCnt() const { return static_cast<int>(m_aChannels.size()); }
    // Takes one sample of every value from the two images.
    void Sample(const PdoImage &rx, const PdoImage &tx);
    void SetPaused(bool bPaused);
    bool IsPaused() const { return m_bPaused; }
    // What the plot shows (frozen while paused).
    const PdoPlotData &Shown() const { return m_bPaused ? m_frozen : m_data; }

    bool SavePng(const QString &strPath);
    bool SaveCsv(const QString &strPath);

signals:
    // A save failed; the text says why.
    void saveFailed(const QString &strText);

private:
    void OnSave(bool bPng);

    std::vector<PdoPlotChannel> m_aChannels;
    PdoPlotData m_data;
    PdoPlotData m_frozen;
    bool m_bPaused = false;
    QElapsedTimer m_clock;
    PdoPlotCanvas *m_pCanvas;
    QPushButton *m_pPause;
    SaveChooser m_chooser;
};

#endif
