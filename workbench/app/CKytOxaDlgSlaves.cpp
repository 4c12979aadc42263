// Main window: the slave table dock, and what the process-data trees take
// from the fetched dictionaries (entry names, "Object Info").
#include "CKytOxaDlg.h"

#include "MyNewTreeCtrl.h"
#include "Prompt.h"
#include "SlaveTable.h"

#include <QDockWidget>
#include <QHeaderView>
#include <QTableView>

#include <algorithm>
#include <utility>

void CKytOxaDlg::BuildSlaveViews()
{
    m_pSlaveModel = new SlaveTableModel(this);
    m_pSlaveView = new QTableView(this);
    m_pSlaveView->setObjectName(QStringLiteral("slaveTable"));
    m_pSlaveView->setModel(m_pSlaveModel);
    m_pSlaveView->setSelectionBehavior(QAbstractItemView::SelectRows);
    m_pSlaveView->setEditTriggers(QAbstractItemView::NoEditTriggers);
    m_pSlaveView->setAlternatingRowColors(true);
    m_pSlaveView->verticalHeader()->setVisible(false);
    m_pSlaveView->horizontalHeader()->setStretchLastSection(true);
    m_pSlaveView->horizontalHeader()->setSectionResizeMode(QHeaderView::ResizeToContents);
    m_pSlaveDock = new QDockWidget(tr("Slaves"), this);
    m_pSlaveDock->setObjectName(QStringLiteral("slaveTableDock"));
    m_pSlaveDock->setFeatures(QDockWidget::DockWidgetMovable | QDockWidget::DockWidgetFloatable);
    m_pSlaveDock->setWidget(m_pSlaveView);
    addDockWidget(Qt::BottomDockWidgetArea, m_pSlaveDock);

    // Every sequence may have changed states; a new model changes the rows.
    connect(this, &CKytOxaDlg::NetworkModelChanged, this, &CKytOxaDlg::ResetSlaveTable);
    connect(this, &CKytOxaDlg::TaskFinished, this, &CKytOxaDlg::RefreshSlaveTable);
    connect(this, &CKytOxaDlg::TaskFinished, this, &CKytOxaDlg::NameFromDictionaries);

    for (MyNewTreeCtrl *pTree : {m_pRxTree, m_pTxTree}) {
        pTree->SetObjDict(&m_objDict);
        connect(pTree, &MyNewTreeCtrl::objectInfoRequested, this,
                [this](const QString &strText) { m_pPrompt->Inform(this, strText, QStringLiteral("Object Info")); });
    }
}

void CKytOxaDlg::ResetSlaveTable()
{
    // The window's tables hold the first 64 slaves of a longer line.
    m_pSlaveModel->SetSlaves(m_bDeviceOpen ? SlavesOfNetwork(g_pEcatNetInfo.get(),
                                                             std::min(g_nSlvCntOnline, kPdoCfgTblSize / 2))
                                           : std::vector<SlaveStatus>{});
}

void CKytOxaDlg::RefreshSlaveTable()
{
    if (!m_bDeviceOpen) {
        m_pSlaveModel->SetSlaves({});
        return;
    }
    if (!m_bNetReady || m_bBusy)
        return;
    if (m_pSlaveRead) {
        m_bSlaveReadAgain = true;
        return;
    }
    if (m_pSlaveModel->rowCount() == 0)
        ResetSlaveTable();
    auto pSlaves = std::make_shared<std::vector<SlaveStatus>>(m_pSlaveModel->Slaves());
    if (pSlaves->empty())
        return;
    // A background read beside the window's sequences: the library lock
    // orders its calls, and StartTask stops it between slaves, so a click
    // never waits for a whole table.
    auto pStop = std::make_shared<std::atomic<bool>>(false);
    QThread *pThread =
        QThread::create([pSlaves, pStop] { ReadSlaveStatus(*pSlaves, [pStop] { return pStop->load(); }); });
    m_pSlaveRead = pThread;
    m_pSlaveReadStop = pStop;
    connect(pThread, &QThread::finished, this, [this, pThread, pSlaves] {
        pThread->deleteLater();
        m_pSlaveRead = nullptr;
        m_pSlaveReadStop.reset();
        if (m_bDeviceOpen)
            m_pSlaveModel->UpdateStatus(*pSlaves);
        if (m_bTaskWaitsForSlaveRead || m_bCloseAfterSlaveRead) {
            m_bSlaveReadAgain = false; // the task's end reads the table again
            AfterBackgroundRead();
            return;
        }
        if (std::exchange(m_bSlaveReadAgain, false))
            RefreshSlaveTable();
    });
    pThread->start();
}

void CKytOxaDlg::AfterBackgroundRead()
{
    if (m_pSlaveRead || m_pEntryNaming)
        return;
    if (std::exchange(m_bTaskWaitsForSlaveRead, false)) {
        if (m_pTask)
            m_pTask->start();
        return;
    }
    if (std::exchange(m_bCloseAfterSlaveRead, false))
        close();
}

void CKytOxaDlg::NameFromDictionaries()
{
    if (!m_pNamingScan || m_pEntryNaming || !m_bDeviceOpen || !m_bNetReady || m_bBusy)
        return;
    // Beside the window's sequences like the table's read; a click stops it
    // before its next request, and the end of the click's sequence starts
    // it again for the entries still unnamed.
    auto pScan = m_pNamingScan;
    auto pStop = std::make_shared<std::atomic<bool>>(false);
    auto pNamed = std::make_shared<int>(0);
    QThread *pThread = QThread::create([pScan, pStop, pNamed] {
        *pNamed = pScan->nameEntries({}, kyt::services::EntryNaming::dictionaries, [pStop] { return pStop->load(); });
    });
    m_pEntryNaming = pThread;
    m_pEntryNamingStop = pStop;
    connect(pThread, &QThread::finished, this, [this, pThread, pScan, pStop, pNamed] {
        pThread->deleteLater();
        m_pEntryNaming = nullptr;
        m_pEntryNamingStop.reset();
        // A new model or a close since then leaves these names unused.
        if (pScan == m_pNamingScan && g_pEcatNetInfo) {
            if (!pStop->load())
                m_pNamingScan.reset();
            if (*pNamed > 0) {
                CopyScannedNames(*g_pEcatNetInfo, pScan->slaves());
                m_pRunCtrl->TakeNames(*g_pEcatNetInfo);
            }
        }
        AfterBackgroundRead();
    });
    pThread->start();
}

void CKytOxaDlg::StopSlaveRead()
{
    if (m_pSlaveReadStop)
        m_pSlaveReadStop->store(true);
}
