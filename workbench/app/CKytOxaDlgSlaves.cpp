// Main window: the slave table dock, and what the process-data trees take
// from the fetched dictionaries (entry names, "Object Info").
#include "CKytOxaDlg.h"

#include "MyNewTreeCtrl.h"
#include "Prompt.h"
#include "SlaveTable.h"

#include <QDockWidget>
#include <QHeaderView>
#include <QTableView>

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

    for (MyNewTreeCtrl *pTree : {m_pRxTree, m_pTxTree}) {
        pTree->SetObjDict(&m_objDict);
        connect(pTree, &MyNewTreeCtrl::objectInfoRequested, this,
                [this](const QString &strText) { m_pPrompt->Inform(this, strText, QStringLiteral("Object Info")); });
    }
}

void CKytOxaDlg::ResetSlaveTable()
{
    m_pSlaveModel->SetSlaves(
        m_bDeviceOpen ? SlavesOfNetwork(g_pEcatNetInfo.get(), g_nSlvCntOnline) : std::vector<SlaveStatus>{});
}

void CKytOxaDlg::RefreshSlaveTable()
{
    // The end of the read below is a finished sequence too.
    if (m_bSlaveTableRead) {
        m_bSlaveTableRead = false;
        return;
    }
    if (!m_bDeviceOpen) {
        m_pSlaveModel->SetSlaves({});
        return;
    }
    if (!m_bNetReady || m_bBusy)
        return;
    if (m_pSlaveModel->rowCount() == 0)
        ResetSlaveTable();
    std::vector<SlaveStatus> slaves = m_pSlaveModel->Slaves();
    if (slaves.empty())
        return;
    // Each state read waits for the chip's state refresh (a tenth of a
    // second and more per slave): a sequence of its own on the worker.
    RunTask<std::vector<SlaveStatus>>(
        [slaves]() mutable {
            ReadSlaveStatus(slaves);
            return slaves;
        },
        [this](std::vector<SlaveStatus> &read) {
            m_pSlaveModel->UpdateStatus(read);
            m_bSlaveTableRead = true;
        });
}
