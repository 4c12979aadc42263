/*
 * PdoPlotWnd.h - a live plot of chosen process-data values over the last
 * minute: autoscaled, one coloured line per value with a legend, pause,
 * and saving as PNG or CSV. "Record…" writes every exchange of the cyclic
 * run to a file through the application library's recorder; "Open
 * recording…" shows such a file, also a long one, with zoom, pan and a
 * cursor that reads each value at a time.
 *
 * Drawn with QPainter rather than Qt Charts: Qt Charts is offered under
 * the GPL or a commercial licence only, which would bind the whole
 * workbench, and a few polylines need none of its weight.
 */
#ifndef KYT_PDO_PLOT_WND_H
#define KYT_PDO_PLOT_WND_H

#include "PdoTreeModel.h"
#include "PdoPlotData.h"
#include "RecordDlg.h"
#include "RecordingView.h"

#include "kyt/services/Recorder.h"

#include <QElapsedTimer>
#include <QWidget>

#include <atomic>
#include <functional>
#include <memory>
#include <optional>
#include <vector>

class QLabel;
class QProgressBar;
class QPushButton;
class QThread;
class QTimer;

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

// The painted plot of an opened recording: the wheel zooms around the
// mouse, a drag pans, a click puts the cursor.
class RecordingCanvas : public QWidget {
    Q_OBJECT
public:
    explicit RecordingCanvas(RecordingView &view, QWidget *pParent = nullptr);
    QSize sizeHint() const override { return {640, 320}; }
    // The plot area's left and right edge in pixels, and time at a pixel.
    QRect PlotRect() const;
    double TimeAt(int x) const;

signals:
    void viewChanged();

protected:
    void paintEvent(QPaintEvent *pEvent) override;
    void wheelEvent(QWheelEvent *pEvent) override;
    void mousePressEvent(QMouseEvent *pEvent) override;
    void mouseMoveEvent(QMouseEvent *pEvent) override;
    void mouseReleaseEvent(QMouseEvent *pEvent) override;

private:
    RecordingView &m_view;
    int m_nPressX = -1;
    int m_nLastX = 0;
    bool m_bDragged = false;
};

class CPdoPlotWnd : public QWidget {
    Q_OBJECT
public:
    // Asks for a path to save to; empty means cancelled.
    using SaveChooser = std::function<QString(const QString &strCaption, const QString &strFilter)>;

    explicit CPdoPlotWnd(QWidget *pParent = nullptr);

    void SetSaveChooser(SaveChooser chooser) { m_chooser = std::move(chooser); }
    // Asks for a recording to open; empty means cancelled.
    void SetOpenChooser(SaveChooser chooser) { m_openChooser = std::move(chooser); }

    // What the window needs from its owner to record: the columns of the
    // chosen entries (plotted: those of these channels), or the reason
    // there are none; and handing the recorder to the cyclic run (nullptr
    // takes it back).
    struct RecordHooks {
        std::function<std::vector<kyt::services::RecordColumn>(RecordEntries, const std::vector<PdoPlotChannel> &,
                                                               QString &strWhy)>
            columns;
        std::function<void(std::shared_ptr<kyt::services::Recorder>)> attach;
    };
    void SetRecordHooks(RecordHooks hooks) { m_hooks = std::move(hooks); }
    const std::vector<PdoPlotChannel> &Channels() const { return m_aChannels; }
    // Starts recording; the reason when it cannot (also shown).
    QString StartRecording(const RecordSettings &settings);
    // Ends the recording ("stopped").
    void StopRecording();
    bool IsRecording() const { return m_pRecorder != nullptr; }
    // The status bar's text about the recording.
    QString RecordStatusText() const;

    // Reads a recording on a worker and shows it (recordingOpened or
    // recordingFailed follow).
    void OpenRecording(const QString &strPath);
    RecordingView &View() { return m_view; }
    // Back to the live plot.
    void ShowLive();
    // Follows one more value; a value already followed is not added twice.
    void AddChannel(const PdoPlotChannel &channel);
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
    // A recording could not start or ended early; the text says why.
    void recordFailed(const QString &strText);
    void recordingOpened();
    void recordingFailed(const QString &strText);

protected:
    void closeEvent(QCloseEvent *pEvent) override;

private:
    void OnSave(bool bPng);
    void OnRecord();
    void OnOpenRecording();
    void UpdateRecordStatus();
    void UpdateCursor();
    void ShowRecordingControls(bool bRecording);

    struct OpenJob {
        std::atomic<bool> bCancel{false};
        std::atomic<uint64_t> u64Bytes{0};
        std::optional<kyt::services::Recording> result;
        QString strError;
    };

    std::vector<PdoPlotChannel> m_aChannels;
    PdoPlotData m_data;
    PdoPlotData m_frozen;
    bool m_bPaused = false;
    QElapsedTimer m_clock;
    PdoPlotCanvas *m_pCanvas;
    QPushButton *m_pPause;
    SaveChooser m_chooser;
    SaveChooser m_openChooser;
    RecordHooks m_hooks;
    RecordSettings m_lastSettings;
    std::shared_ptr<kyt::services::Recorder> m_pRecorder;
    QString m_strRecordPath;
    QString m_strLastStatus;
    bool m_bEndReported = false;
    QTimer *m_pStatusTimer;
    QPushButton *m_pRecord;
    QPushButton *m_pStop;
    QPushButton *m_pOpen;
    QPushButton *m_pZoomAll;
    QPushButton *m_pLive;
    QPushButton *m_pOpenCancel;
    QLabel *m_pRecordStatus;
    QLabel *m_pCursor;
    QProgressBar *m_pOpenProgress;
    RecordingView m_view;
    RecordingCanvas *m_pRecCanvas;
    std::shared_ptr<OpenJob> m_pOpenJob;
    QThread *m_pOpenThread = nullptr;
};

#endif
