/*
 * CNetDiagDlg.h - "Tools" > "Network diagnostics…": the network drawn by
 * ports with the cable where errors enter in red, every port's counters
 * read again each period, "Clear counters", and the findings in words; a
 * second page, "Distributed clocks", with every slave's clock (DcPage.h).
 *
 * Modeless beside the main window. The reads run on NetDiagWorker's thread
 * and share the library with the main window and the cyclic worker; they
 * pause while the main window runs a sequence, until it has shown its
 * outcome (the device may have been closed meanwhile). Closing asks
 * the worker to end and finishes on the thread's finished signal.
 * The window deletes itself when it is closed: make it with new.
 */
#ifndef KYT_CNETDIAGDLG_H
#define KYT_CNETDIAGDLG_H

#include "DcPage.h"
#include "DiagCounterModel.h"
#include "DiagTopologyView.h"
#include "NetDiagWorker.h"

#include <QDialog>
#include <QThread>

#include <chrono>
#include <functional>
#include <memory>

class QLabel;
class QPlainTextEdit;
class QPushButton;
class QScrollArea;
class QSplitter;
class QTabWidget;
class QTableView;

namespace kyt::diag {

struct NetDiagContext {
    // The slaves' names by position while the network is up; none when it is not.
    std::function<QStringList()> slaves;
    std::chrono::milliseconds period{1000};
    bool bStartPaused = false; // the main window runs a sequence now
};

// The findings in words, with the counters that rose since the sweep
// before; a clean network says so.
QString FindingsText(const services::NetDiag &diag);

class CNetDiagDlg : public QDialog {
    Q_OBJECT

public:
    explicit CNetDiagDlg(NetDiagContext ctx, QWidget *pParent = nullptr);
    ~CNetDiagDlg() override;

    DiagCounterModel &Counters() { return m_model; }
    DcPage &Clocks() { return *m_pDcPage; }
    const DiagTopologyView &Topology() const { return *m_pTopology; }
    // The reads' thread runs (it ends after a close).
    bool Reading() const { return m_thread.isRunning(); }

public slots:
    // The main window runs a sequence: no read until NetworkChanged.
    void SequenceStarted();
    // The main window ended a sequence: the network may be up, down or
    // another; the reads go on.
    void NetworkChanged();

signals:
    // A sweep is shown.
    void SweepShown();
    // A DC sweep is shown.
    void DcSweepShown();

protected:
    void done(int nResult) override;

private:
    void OnSwept(const DiagSnapshot &snapshot);
    void OnDcSwept(const DcSnapshot &snapshot);
    void OnCleared(const QList<int> &failed);
    void OnClearClicked();
    void OnThreadFinished();
    void ShowStatus();
    void FitTopology();

    NetDiagContext m_ctx;
    DiagCounterModel m_model;
    std::shared_ptr<std::atomic<quint64>> m_pPause = std::make_shared<std::atomic<quint64>>(0);
    quint64 m_u64LastPause = 0;
    bool m_bPaused = false;
    QThread m_thread;
    std::unique_ptr<NetDiagWorker> m_pWorker;
    QStringList m_names;
    bool m_bNetworkKnown = false;
    bool m_bClosing = false;
    int m_nResult = 0;
    QString m_strSweep; // what the last sweep found, for the status line
    QString m_strNote;  // the outcome of the last Clear counters

    int m_nDrawnHeight = 0;

    QTabWidget *m_pPages = nullptr;
    DcPage *m_pDcPage = nullptr;
    QSplitter *m_pSplitter = nullptr;
    QScrollArea *m_pTopologyArea = nullptr;
    DiagTopologyView *m_pTopology = nullptr;
    QTableView *m_pCounters = nullptr;
    QPlainTextEdit *m_pFindings = nullptr;
    QLabel *m_pStatus = nullptr;
    QPushButton *m_pClear = nullptr;
    QPushButton *m_pClose = nullptr;
};

} // namespace kyt::diag

#endif
