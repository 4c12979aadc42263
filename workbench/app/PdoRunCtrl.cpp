#include "PdoRunCtrl.h"

#include "EcatNetInfo.h"
#include "PdoImage.h"
#include "PdoPlotWnd.h"

bool RunAllowed(uint8_t u8AllState)
{
    return (u8AllState & 0x0C) != 0;
}

CPdoRunCtrl::CPdoRunCtrl(MyNewTreeCtrl *pRxTree, MyNewTreeCtrl *pTxTree, QWidget *pWindow)
    : QObject(pWindow), m_pRxTree(pRxTree), m_pTxTree(pTxTree), m_pWindow(pWindow)
{
    connect(&m_worker, &CCyclicWorker::logLine, this, &CPdoRunCtrl::logLine);
    connect(&m_worker, &CCyclicWorker::linkLost, this, &CPdoRunCtrl::linkLost);
    connect(&m_worker, &CCyclicWorker::inputsUpdated, this, &CPdoRunCtrl::OnInputs);
    connect(&m_worker, &CCyclicWorker::statsUpdated, this,
            [this](const CycleStatsSnapshot &s) { emit statsText(CycleStatsText(s)); });
    connect(&m_worker, &CCyclicWorker::stopped, this, [this] {
        if (m_worker.IsRunning())
            return;
        emit runningChanged(false);
        emit statsText(QString()); // the figures are of a run that is over
    });
    for (MyNewTreeCtrl *pTree : {m_pRxTree, m_pTxTree})
        connect(pTree, &MyNewTreeCtrl::plotRequested, this, &CPdoRunCtrl::ShowPlot);
}

CPdoRunCtrl::~CPdoRunCtrl()
{
    m_worker.Stop();
    delete m_pPlot.data();
}

int CPdoRunCtrl::UpdatePdoTree(CEcatNetInfo &net)
{
    // Registered items die with the rebuild; a refresh queued before it
    // then finds the new registry.
    m_apValueItem.clear();
    BuildPdoTree(*m_pRxTree, net, kPdoDirRx, g_u8RxPDO, m_apValueItem);
    m_apValueItem.clear();
    BuildPdoTree(*m_pTxTree, net, kPdoDirTx, g_u8TxPDO, m_apValueItem);
    return 0;
}

void CPdoRunCtrl::ClearTrees()
{
    m_apValueItem.clear();
    m_pRxTree->DeleteAllItems();
    m_pTxTree->DeleteAllItems();
}

int CPdoRunCtrl::TestPdoTree()
{
    RefreshPdoValues(m_apValueItem, g_u8TxPDO);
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

bool CPdoRunCtrl::StopAndWait(int nTimeoutMs)
{
    const bool bWasRunning = m_worker.IsRunning();
    m_worker.Stop();
    if (bWasRunning)
        emit runningChanged(false);
    if (!m_worker.IsThreadAlive())
        return true;
    return m_worker.WaitEnded(200, nTimeoutMs);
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
