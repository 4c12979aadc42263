/*
 * PdoRunCtrl.h - what the main window does with its two process-data
 * trees and the cyclic run: building the trees from the network model,
 * refreshing the input values, Run/Stop with the worker, the cycle figures
 * and the live plot. The window owns it and wires its controls to it.
 */
#ifndef KYT_PDO_RUN_CTRL_H
#define KYT_PDO_RUN_CTRL_H

#include "CyclicWorker.h"
#include "MyNewTreeCtrl.h"
#include "PdoImage.h"
#include "PdoTreeModel.h"

#include "kyt/services/Recorder.h"

#include <QObject>
#include <QPointer>

#include <cstdint>
#include <functional>
#include <vector>

class CEcatNetInfo;
class CPdoPlotWnd;

// Run is offered only while all slaves show SAFEOP or OP.
bool RunAllowed(uint8_t u8AllState);
inline constexpr const char *kRunRefusedText = "Please set EC state to SAFE_OP or OPERATIONAL first";

class CPdoRunCtrl : public QObject {
    Q_OBJECT
public:
    enum class RunResult { Refused, Stopped, Started };

    // The two views show the models of the two images (either may be null).
    CPdoRunCtrl(MyNewTreeCtrl *pRxTree, MyNewTreeCtrl *pTxTree, QWidget *pWindow);
    ~CPdoRunCtrl() override;

    // Rebuilds both trees from the network model (outputs, then inputs).
    // Returns 0.
    int UpdatePdoTree(CEcatNetInfo &net);
    // Empties both trees.
    void ClearTrees();
    // Shows what changed in the input image since the last refresh. Returns 0.
    int TestPdoTree();

    // The Run/Stop button: refused unless u8AllState has SAFEOP or OP;
    // stops a running exchange, else starts it.
    RunResult OnRun(uint8_t u8AllState);
    // Clears the run flag; the worker ends by itself (INIT, PREOP).
    void Stop();
    // Stops, and calls then once the worker has ended and its last pass has
    // been delivered (at once when no worker thread is left): a close goes
    // on from there, without waiting in a loop of its own.
    void StopThen(std::function<void()> then);
    bool IsRunning() const { return m_worker.IsRunning(); }
    CCyclicWorker &Worker() { return m_worker; }

    // Values the refresh follows: those of the input tree.
    int ValueItemCnt() const { return m_txModel.ValueCount(); }
    PdoTreeModel &RxModel() { return m_rxModel; }
    PdoTreeModel &TxModel() { return m_txModel; }

    // The plot window, created on the first "Plot".
    CPdoPlotWnd *PlotWnd() const;
    CPdoPlotWnd *ShowPlot(const PdoPlotChannel &channel);
    // The plot window without a new value (to record or open a recording).
    CPdoPlotWnd *ShowPlotWindow();
    // How the plot asks for a recording to open.
    void SetPlotOpenChooser(std::function<QString(const QString &strCaption, const QString &strFilter)> chooseFile);
    // How the plot asks for a file to save to and reports a failed save
    // (the window's prompt interface).
    void SetPlotPrompts(std::function<QString(const QString &strCaption, const QString &strFilter)> chooseFile,
                        std::function<void(const QString &strText)> warn);

signals:
    void logLine(const QString &strLine);
    void statsText(const QString &strText);
    // The run started or stopped (the button reads "Stop" or "Run").
    void runningChanged(bool bRunning);
    // The worker ended the run after nFailed failed exchanges in a row.
    void linkLost(int nFailed, int nResult);
    void plotCreated(CPdoPlotWnd *pPlot);

private:
    void OnInputs();
    std::vector<kyt::services::RecordColumn> RecordColumns(int nEntries, const std::vector<PdoPlotChannel> &plotted,
                                                           QString &strWhy) const;

    QWidget *m_pWindow;
    PdoTreeModel m_rxModel{kPdoDirRx, g_u8RxPDO};
    PdoTreeModel m_txModel{kPdoDirTx, g_u8TxPDO};
    CCyclicWorker m_worker;
    std::vector<std::function<void()>> m_afterStop;
    QPointer<CPdoPlotWnd> m_pPlot;
    std::function<QString(const QString &, const QString &)> m_chooseFile;
    std::function<QString(const QString &, const QString &)> m_chooseOpen;
    MyNewTreeCtrl *m_pRxTree;
    MyNewTreeCtrl *m_pTxTree;
    std::function<void(const QString &)> m_warn;
};

#endif
