/*
 * Runs the cyclic exchange through one worker and passes its results on to the window, the two
 * process-data trees and the plot window. Each input update refreshes a tree model and gives the
 * plot one sample from the global images. Stopping has two stages: the worker is told to stop, and
 * its queued stopped signal later joins the thread and runs whatever waited for that. The models
 * built from the network are also the source of the columns for a recording, so they have to be
 * built before one starts.
 */
#include "PdoRunCtrl.h"

#include "EcatNetInfo.h"
#include "PdoImage.h"
#include "PdoPlotWnd.h"

#include <QItemSelectionModel>

#include <algorithm>
#include <set>
#include <utility>

bool RunAllowed(uint8_t u8AllState)
{
    // True when bit 2 or bit 3 is set: 0x04 and 0x08 pass, while 0x02 & 0x0C gives 0 and is
    // refused.
    return (u8AllState & 0x0C) != 0;
}

CPdoRunCtrl::CPdoRunCtrl(MyNewTreeCtrl *pRxTree, MyNewTreeCtrl *pTxTree, QWidget *pWindow)
    : QObject(pWindow), m_pWindow(pWindow), m_pRxTree(pRxTree), m_pTxTree(pTxTree)
{
    connect(&m_worker, &CCyclicWorker::logLine, this, &CPdoRunCtrl::logLine);
    connect(&m_worker, &CCyclicWorker::linkLost, this, &CPdoRunCtrl::linkLost);
    connect(&m_worker, &CCyclicWorker::inputsUpdated, this, &CPdoRunCtrl::OnInputs);
    connect(&m_worker, &CCyclicWorker::statsUpdated, this,
            [this](const CycleStatsSnapshot &s) { emit statsText(CycleStatsText(s)); });
    // The waiting callbacks are moved out of m_afterStop before they run, so one that calls
    // StopThen again adds to a fresh list and not to the one being walked.
    connect(&m_worker, &CCyclicWorker::stopped, this, [this] {
        m_worker.JoinEnded();
        // Queued after every signal of the last pass: what waits for the
        // end goes on now.
        for (auto &then : std::exchange(m_afterStop, {}))
            then();
        // A callback, or an OnRun before this signal arrived, may have started the worker again;
        // reporting the end now would contradict that run.
        if (m_worker.IsRunning())
            return;
        // Stop, StopThen and OnRun already report false when they end a run, so receivers must
        // accept it twice.
        emit runningChanged(false);
        emit statsText(QString()); // the figures are of a run that is over
    });
    const std::pair<MyNewTreeCtrl *, PdoTreeModel *> views[] = {{pRxTree, &m_rxModel}, {pTxTree, &m_txModel}};
    for (const auto &[pTree, pModel] : views) {
        if (!pTree)
            continue;
        pTree->SetPdoModel(pModel);
        connect(pTree, &MyNewTreeCtrl::plotRequested, this, &CPdoRunCtrl::ShowPlot);
    }
}

CPdoRunCtrl::~CPdoRunCtrl()
{
    m_worker.Stop();
    // The plot has no parent to delete it. It goes here, while m_worker still exists, because its
    // record hook calls into the worker.
    delete m_pPlot.data();
}

int CPdoRunCtrl::UpdatePdoTree(CEcatNetInfo &net)
{
    m_rxModel.Build(net);
    m_txModel.Build(net);
    return 0;
}

void CPdoRunCtrl::ClearTrees()
{
    m_rxModel.Clear();
    m_txModel.Clear();
}

int CPdoRunCtrl::TestPdoTree()
{
    m_txModel.Refresh();
    return 0;
}

// Toggles the run. The state check comes first and so applies to stopping as well; Stop and
// StopThen do not look at the state.
CPdoRunCtrl::RunResult CPdoRunCtrl::OnRun(uint8_t u8AllState)
{
    if (!RunAllowed(u8AllState))
        return RunResult::Refused;
    if (m_worker.IsRunning()) {
        m_worker.Stop();
        emit runningChanged(false);
        return RunResult::Stopped;
    }
    m_worker.Start();
    emit runningChanged(true);
    return RunResult::Started;
}

void CPdoRunCtrl::Stop()
{
    if (!m_worker.IsRunning())
        return;
    m_worker.Stop();
    emit runningChanged(false);
}

// Calls then once the worker's thread has ended: at once, before returning, if no thread is alive,
// otherwise from the stopped handler. Whatever then captures must live that long.
void CPdoRunCtrl::StopThen(std::function<void()> then)
{
    // Read before Stop, so that the change is reported only if there was a run to end.
    const bool bWasRunning = m_worker.IsRunning();
    m_worker.Stop();
    if (bWasRunning)
        emit runningChanged(false);
    if (!m_worker.IsThreadAlive()) {
        m_worker.JoinEnded();
        then();
        return;
    }
    m_afterStop.push_back(std::move(then));
}

CPdoPlotWnd *CPdoRunCtrl::ShowPlot(const PdoPlotChannel &channel)
{
    ShowPlotWindow()->AddChannel(channel);
    return m_pPlot;
}

namespace {

// Expects an entry that RecordColumns has let through: with a length of 1 to 64 bits, the
// narrowing to 16 bits loses nothing.
kyt::services::RecordColumn ColumnOf(const PdoTreeEntry &e)
{
    kyt::services::RecordColumn c;
    c.nSlave = e.nSlave;
    c.u16Index = e.u16Index;
    c.u8SubIndex = e.u8SubIdx;
    // The label is "0xIIII:SS name".
    const qsizetype nSpace = e.strLabel.indexOf(QLatin1Char(' '));
    // "0x6000:01 Motor speed" has its first space at 9, so the name is "Motor speed"; later spaces
    // stay. A label without a space gives an empty name.
    c.name = (nSpace < 0 ? QString() : e.strLabel.mid(nSpace + 1)).toStdString();
    c.bOutput = e.nDir == kPdoDirRx;
    c.u32BitOffset = static_cast<uint32_t>(e.nBitOffset);
    c.u16BitLength = static_cast<uint16_t>(e.nBitLen);
    c.type = kyt::services::entryType(e.strModelType.toStdString(), c.u16BitLength, e.bSigned);
    return c;
}

} // namespace

// Collects the columns for the chosen kind of entries. strWhy is written only when the result is
// empty, which also happens if the length check drops every candidate.
std::vector<kyt::services::RecordColumn> CPdoRunCtrl::RecordColumns(int nEntries,
                                                                    const std::vector<PdoPlotChannel> &plotted,
                                                                    QString &strWhy) const
{
    std::vector<kyt::services::RecordColumn> columns;
    const auto add = [&](const PdoTreeEntry &e) {
        if (e.nBitLen > 0 && e.nBitLen <= 64)
            columns.push_back(ColumnOf(e));
    };
    const auto entry = static_cast<RecordEntries>(nEntries);
    if (entry == RecordEntries::all) {
        for (const PdoTreeModel *pModel : {&m_rxModel, &m_txModel})
            for (const PdoTreeEntry &e : pModel->Entries())
                add(e);
        if (columns.empty())
            strWhy = tr("the network maps no process data");
    } else if (entry == RecordEntries::plotted) {
        // A channel is matched by direction, bit offset and bit length, not by name. One that
        // matches nothing in the present models adds no column.
        for (const PdoPlotChannel &ch : plotted)
            for (const PdoTreeModel *pModel : {&m_rxModel, &m_txModel})
                for (const PdoTreeEntry &e : pModel->Entries())
                    if (e.nDir == ch.nDir && e.nBitOffset == ch.nBitOffset && e.nBitLen == ch.nBitLen)
                        add(e);
        if (columns.empty())
            strWhy = tr("no values are plotted (\"Plot\" in a tree's menu)");
    } else {
        for (MyNewTreeCtrl *pTree : {m_pRxTree, m_pTxTree}) {
            if (!pTree || !pTree->selectionModel())
                continue;
            const auto *pModel = qobject_cast<const PdoTreeModel *>(pTree->model());
            if (!pModel)
                continue;
            // The selection lists cells, so a row selected across several columns comes up
            // repeatedly; the set keeps one column per entry.
            std::set<const PdoTreeEntry *> seen;
            for (const QModelIndex &idx : pTree->selectionModel()->selectedIndexes()) {
                const PdoTreeEntry *pEntry = pModel->Entry(idx);
                // An Entry node for which the model returns no entry is resolved through its first
                // child.
                if (!pEntry && pModel->NodeOf(idx) == PdoTreeModel::Node::Entry)
                    pEntry = pModel->Entry(pModel->index(0, 0, idx));
                if (pEntry && seen.insert(pEntry).second)
                    add(*pEntry);
            }
        }
        if (columns.empty())
            strWhy = tr("no entries are selected in the trees");
    }
    return columns;
}

CPdoPlotWnd *CPdoRunCtrl::ShowPlotWindow()
{
    if (!m_pPlot) {
        // A window of its own, so it can sit beside the main window.
        m_pPlot = new CPdoPlotWnd(nullptr);
        // Closing destroys the window, so the next call builds a new one, with no channels, and
        // wires it again.
        m_pPlot->setAttribute(Qt::WA_DeleteOnClose);
        m_pPlot->resize(720, 400);
        m_pPlot->SetSaveChooser(m_chooseFile);
        m_pPlot->SetOpenChooser(m_chooseOpen);
        // m_warn is looked up when the signal arrives, so a later SetPlotPrompts takes effect
        // without reconnecting.
        connect(m_pPlot, &CPdoPlotWnd::saveFailed, this, [this](const QString &strText) {
            if (m_warn)
                m_warn(strText);
        });
        for (const auto pSignal : {&CPdoPlotWnd::recordFailed, &CPdoPlotWnd::recordingFailed})
            connect(m_pPlot, pSignal, this, [this](const QString &strText) {
                if (m_warn)
                    m_warn(strText);
            });
        m_pPlot->SetRecordHooks(CPdoPlotWnd::RecordHooks{
            [this](RecordEntries entries, const std::vector<PdoPlotChannel> &plotted, QString &strWhy) {
                return RecordColumns(static_cast<int>(entries), plotted, strWhy);
            },
            [this](std::shared_ptr<kyt::services::Recorder> pRecorder) { m_worker.SetRecorder(std::move(pRecorder)); }});
        // Sent once per new window, before it is shown.
        emit plotCreated(m_pPlot);
    }
    m_pPlot->show();
    m_pPlot->raise();
    return m_pPlot;
}

void CPdoRunCtrl::OnInputs()
{
    TestPdoTree();
    if (m_pPlot)
        m_pPlot->Sample(g_u8RxPDO, g_u8TxPDO);
}

CPdoPlotWnd *CPdoRunCtrl::PlotWnd() const
{
    return m_pPlot;
}

void CPdoRunCtrl::SetPlotPrompts(std::function<QString(const QString &, const QString &)> chooseFile,
                                 std::function<void(const QString &)> warn)
{
    m_chooseFile = std::move(chooseFile);
    m_warn = std::move(warn);
    // The window holds its own copy of the chooser, so an open one has to be given the new one.
    if (m_pPlot)
        m_pPlot->SetSaveChooser(m_chooseFile);
}

void CPdoRunCtrl::SetPlotOpenChooser(std::function<QString(const QString &, const QString &)> chooseFile)
{
    m_chooseOpen = std::move(chooseFile);
    if (m_pPlot)
        m_pPlot->SetOpenChooser(m_chooseOpen);
}
