#include "PdoRunCtrl.h"

#include "EcatNetInfo.h"
#include "PdoImage.h"
#include "PdoPlotWnd.h"

#include <utility>

bool RunAllowed(uint8_t u8AllState)
{
    return (u8AllState & 0x0C) != 0;
}

CPdoRunCtrl::CPdoRunCtrl(MyNewTreeCtrl *pRxTree, MyNewTreeCtrl *pTxTree, QWidget *pWindow)
    : QObject(pWindow), m_pWindow(pWindow)
{
    connect(&m_worker, &CCyclicWorker::logLine, this, &CPdoRunCtrl::logLine);
    connect(&m_worker, &CCyclicWorker::linkLost, this, &CPdoRunCtrl::linkLost);
    connect(&m_worker, &CCyclicWorker::inputsUpdated, this, &CPdoRunCtrl::OnInputs);
    connect(&m_worker, &CCyclicWorker::statsUpdated, this,
            [this](const CycleStatsSnapshot &s) { emit statsText(CycleStatsText(s)); });
    connect(&m_worker, &CCyclicWorker::stopped, this, [this] {
        m_worker.JoinEnded();
        // Queued after every signal of the last pass: what waits for the
        // end goes on now.
        for (auto &then : std::exchange(m_afterStop, {}))
            then();
        if (m_worker.IsRunning())
            return;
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
    delete m_pPlot.data();
}

int CPdoRunCtrl::UpdatePdoTree(CEcatNetInfo &net)
{
    m_rxModel.Build(net);
    m_txModel.Build(net);
    return 0;
}

void CPdoRunCtrl::TakeNames(CEcatNetInfo &net)
{
    for (PdoTreeModel *pModel : {&m_rxModel, &m_txModel}) {
        pModel->TakeNames(net);
        if (m_pPlot)
            for (int i = 0; i < pModel->ValueCount(); ++i)
                m_pPlot->RenameChannel(pModel->PlotChannel(pModel->ValueIndex(i)));
    }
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

void CPdoRunCtrl::StopThen(std::function<void()> then)
{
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
    if (!m_pPlot) {
        // A window of its own, so it can sit beside the main window.
        m_pPlot = new CPdoPlotWnd(nullptr);
        m_pPlot->setAttribute(Qt::WA_DeleteOnClose);
        m_pPlot->resize(720, 400);
        m_pPlot->SetSaveChooser(m_chooseFile);
        connect(m_pPlot, &CPdoPlotWnd::saveFailed, this, [this](const QString &strText) {
            if (m_warn)
                m_warn(strText);
        });
        emit plotCreated(m_pPlot);
    }
    m_pPlot->AddChannel(channel);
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
    if (m_pPlot)
        m_pPlot->SetSaveChooser(m_chooseFile);
}
