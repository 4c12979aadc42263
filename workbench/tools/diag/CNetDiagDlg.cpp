/*
 * Shows the health of the network in a modeless window whose slave reads run on a second thread.
 * Requests go to the worker as queued calls, and its snapshots come back through queued signals,
 * so widgets are touched on the window's thread alone. The exception is the pause number, an
 * atomic shared by both sides that takes effect without waiting in the queue. Each snapshot is
 * checked against the current slave names before it is shown. Closing takes two passes through
 * done(): one asks the worker to end, the other closes the window once the thread has finished.
 */
#include "CNetDiagDlg.h"

#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QScrollArea>
#include <QScrollBar>
#include <QSplitter>
#include <QTabWidget>
#include <QTableView>
#include <QTime>
#include <QVBoxLayout>

#include <algorithm>
#include <utility>

namespace kyt::diag {

// The "no errors" sentence stands in for an empty findings list only. Counters that rose are added
// below it in either case, after an empty line.
QString FindingsText(const services::NetDiag &diag)
{
    QStringList lines;
    for (const services::DiagFinding &f : diag.findings())
        lines << QStringLiteral("• ") + QString::fromStdString(f.strText);
    if (lines.isEmpty())
        lines << QObject::tr("No errors found: every slave answers, and no port has counted damaged frames or lost "
                             "links since the counters were cleared.");
    const std::vector<std::string> rises = diag.rises();
    if (!rises.empty()) {
        lines << QString() << QObject::tr("Rose since the sweep before:");
        for (const std::string &r : rises)
            lines << QStringLiteral("  ") + QString::fromStdString(r);
    }
    return lines.join(QLatin1Char('\n'));
}

// The period is read from m_ctx because ctx has already been moved from. This relies on m_ctx and
// m_pPause being declared before m_pWorker, since members are initialised in the order of their
// declaration.
CNetDiagDlg::CNetDiagDlg(NetDiagContext ctx, QWidget *pParent)
    : QDialog(pParent), m_ctx(std::move(ctx)), m_pWorker(std::make_unique<NetDiagWorker>(m_pPause, m_ctx.period))
{
    // The snapshots cross threads as arguments of queued signals, which Qt must be able to copy
    // and store by type.
    qRegisterMetaType<DiagSnapshot>();
    qRegisterMetaType<DcSnapshot>();
    setObjectName(QStringLiteral("netDiagDlg"));
    setWindowTitle(tr("Network diagnostics"));
    setModal(false);

    m_pTopology = new DiagTopologyView;
    m_pTopology->setObjectName(QStringLiteral("diagTopology"));
    m_pTopologyArea = new QScrollArea;
    m_pTopologyArea->setWidget(m_pTopology);
    m_pTopologyArea->setWidgetResizable(true);
    // One box with its margin above and below stays visible however far the splitter is dragged;
    // the 8 pixels are spare room.
    m_pTopologyArea->setMinimumHeight(DiagTopologyLayout::kBoxHeight + 2 * DiagTopologyLayout::kMargin + 8);

    m_pCounters = new QTableView;
    m_pCounters->setObjectName(QStringLiteral("diagCounters"));
    m_pCounters->setModel(&m_model);
    m_pCounters->setEditTriggers(QAbstractItemView::NoEditTriggers);
    m_pCounters->setSelectionBehavior(QAbstractItemView::SelectRows);
    m_pCounters->verticalHeader()->setVisible(false);
    m_pCounters->verticalHeader()->setDefaultSectionSize(m_pCounters->fontMetrics().height() + 6);
    // The counters take the width their numbers need and the names the rest,
    // elided with the whole name in the tooltip: no sideways scrolling.
    m_pCounters->horizontalHeader()->setSectionResizeMode(QHeaderView::ResizeToContents);
    m_pCounters->horizontalHeader()->setSectionResizeMode(DiagCounterModel::ColSlave, QHeaderView::Stretch);
    m_pCounters->horizontalHeader()->setMinimumSectionSize(m_pCounters->fontMetrics().horizontalAdvance(QStringLiteral("00 ")));
    m_pCounters->setTextElideMode(Qt::ElideRight);

    m_pFindings = new QPlainTextEdit;
    m_pFindings->setObjectName(QStringLiteral("diagFindings"));
    m_pFindings->setReadOnly(true);
    m_pFindings->setMinimumHeight(m_pFindings->fontMetrics().height() * 5);

    m_pSplitter = new QSplitter(Qt::Vertical);
    m_pSplitter->addWidget(m_pTopologyArea);
    m_pSplitter->addWidget(m_pCounters);
    m_pSplitter->addWidget(m_pFindings);
    m_pSplitter->setStretchFactor(0, 3);
    m_pSplitter->setStretchFactor(1, 4);
    m_pSplitter->setStretchFactor(2, 1);
    m_pSplitter->setChildrenCollapsible(false);

    m_pStatus = new QLabel;
    m_pStatus->setObjectName(QStringLiteral("diagStatus"));
    m_pStatus->setWordWrap(true);
    m_pClear = new QPushButton(tr("Clear counters"));
    m_pClear->setObjectName(QStringLiteral("btnClearCounters"));
    m_pClose = new QPushButton(tr("Close"));
    m_pClose->setObjectName(QStringLiteral("btnClose"));
    m_pClose->setAutoDefault(false);
    m_pClear->setAutoDefault(false);
    auto *pButtons = new QHBoxLayout;
    pButtons->addWidget(m_pStatus, 1);
    pButtons->addWidget(m_pClear);
    pButtons->addWidget(m_pClose);

    m_pDcPage = new DcPage;
    m_pPages = new QTabWidget;
    m_pPages->setObjectName(QStringLiteral("diagPages"));
    m_pPages->addTab(m_pSplitter, tr("Ports and cables"));
    m_pPages->addTab(m_pDcPage, tr("Distributed clocks"));

    auto *pLayout = new QVBoxLayout(this);
    pLayout->addWidget(m_pPages, 1);
    pLayout->addLayout(pButtons);
    resize(1040, 720);

    connect(m_pClear, &QPushButton::clicked, this, &CNetDiagDlg::OnClearClicked);
    connect(m_pClose, &QPushButton::clicked, this, &QDialog::reject);

    // After the move, queued calls to the worker run on m_thread. The connections back are queued
    // too, so the slots run on the window's thread and may use widgets.
    m_pWorker->moveToThread(&m_thread);
    connect(m_pWorker.get(), &NetDiagWorker::Swept, this, &CNetDiagDlg::OnSwept, Qt::QueuedConnection);
    connect(m_pWorker.get(), &NetDiagWorker::Cleared, this, &CNetDiagDlg::OnCleared, Qt::QueuedConnection);
    connect(m_pWorker.get(), &NetDiagWorker::DcSwept, this, &CNetDiagDlg::OnDcSwept, Qt::QueuedConnection);
    connect(&m_thread, &QThread::finished, this, &CNetDiagDlg::OnThreadFinished);
    m_thread.setObjectName(QStringLiteral("netDiagReads"));
    if (m_ctx.bStartPaused)
        SequenceStarted();
    m_thread.start();
    NetworkChanged();
}

CNetDiagDlg::~CNetDiagDlg()
{
    // A destructor cannot wait for a signal: the window goes, the reads end now.
    if (m_thread.isRunning()) {
        QMetaObject::invokeMethod(m_pWorker.get(), &NetDiagWorker::End, Qt::QueuedConnection);
        // The wait has to finish before the members are destroyed: the worker goes first, then
        // m_thread, and destroying a QThread that still runs aborts the program.
        m_thread.wait();
    }
}

// Restarts the reads after a sequence. If the names are the same as before, the worker only
// resumes and the shown results stay. On the first call or with other names it begins anew, and
// the clock page and status texts of the former network are dropped.
void CNetDiagDlg::NetworkChanged()
{
    if (m_bClosing)
        return;
    const QStringList names = m_ctx.slaves ? m_ctx.slaves() : QStringList{};
    NetDiagWorker *pWorker = m_pWorker.get();
    // The number is copied into the queued call, so the call names the pause it ends even if
    // SequenceStarted has counted further by the time the worker runs it.
    const quint64 u64Pause = m_u64LastPause;
    m_bPaused = false;
    if (m_bNetworkKnown && names == m_names) {
        QMetaObject::invokeMethod(pWorker, [pWorker, u64Pause] { pWorker->Resume(u64Pause); }, Qt::QueuedConnection);
        ShowStatus();
        return;
    }
    m_bNetworkKnown = true;
    m_names = names;
    m_pDcPage->clear();
    m_strSweep.clear();
    m_strNote.clear();
    QMetaObject::invokeMethod(
        pWorker, [pWorker, names, u64Pause] { pWorker->Begin(names, u64Pause); }, Qt::QueuedConnection);
    m_pClear->setEnabled(!names.isEmpty());
    ShowStatus();
}

void CNetDiagDlg::SequenceStarted()
{
    // Set here at once: the worker sees it before its next slave read.
    m_pPause->store(++m_u64LastPause);
    m_bPaused = true;
    ShowStatus();
}

void CNetDiagDlg::OnSwept(const DiagSnapshot &snapshot)
{
    // Snapshots are queued and can arrive after the network has changed or the close has begun.
    // With three names known, for example, a snapshot of five slaves is dropped.
    if (m_bClosing || snapshot->slaveCount() != m_names.size())
        return; // a sweep of the network before
    const services::NetDiag &diag = *snapshot;
    m_model.setSweep(diag.slaves());
    m_pTopology->setSweep(diag);
    // The splitter is refitted only when the drawing's height changes, so sizes the user has
    // dragged survive the following sweeps.
    if (m_pTopology->layout().height() != m_nDrawnHeight)
        FitTopology();
    m_pFindings->setPlainText(FindingsText(diag));
    const auto nAnswered =
        std::count_if(diag.slaves().begin(), diag.slaves().end(), [](const services::DiagSlave &s) { return s.bAnswered; });
    m_strSweep = tr("Last sweep %1: %2 slave(s), %3 answered")
                     .arg(QTime::currentTime().toString(QStringLiteral("HH:mm:ss")))
                     .arg(diag.slaveCount())
                     .arg(nAnswered);
    // With five slaves of which three answered, the line adds that 2 do not answer. None answering
    // gets its own text, because the cause then lies at the chip or the first cable.
    if (nAnswered == 0)
        m_strSweep += tr(". No slave answers: the chip's datagrams fail or the cable to slave 0 is out");
    else if (nAnswered < diag.slaveCount())
        m_strSweep += tr(". %1 slave(s) do not answer: see the findings").arg(diag.slaveCount() - nAnswered);
    ShowStatus();
    emit SweepShown();
}

void CNetDiagDlg::OnDcSwept(const DcSnapshot &snapshot)
{
    if (m_bClosing || static_cast<int>(snapshot->slaves.size()) != m_names.size())
        return; // a sweep of the network before
    m_pDcPage->showReport(*snapshot);
    emit DcSweepShown();
}

void CNetDiagDlg::FitTopology()
{
    // The whole drawing where it fits in half the window; the table takes
    // most of the rest.
    m_nDrawnHeight = m_pTopology->layout().height();
    QList<int> sizes = m_pSplitter->sizes();
    int nTotal = 0;
    for (const int n : sizes)
        nTotal += n;
    // The sizes add up to zero while the splitter has no layout, and there is nothing to divide.
    if (nTotal <= 0 || sizes.size() != 3)
        return;
    // The scroll area's frame and a horizontal scroll bar are added, so that the bar does not
    // cover the drawing when it appears.
    const int nFrame = 2 * m_pTopologyArea->frameWidth() + m_pTopologyArea->horizontalScrollBar()->sizeHint().height();
    // Of 600 pixels, a drawing that needs 220 gets them all. The findings take a quarter of the
    // remaining 380, which is 95 unless their minimum is larger, and the table gets 285. The
    // table's share is computed last so that the three add up to the total.
    sizes[0] = std::min(m_nDrawnHeight + nFrame, nTotal / 2);
    sizes[2] = std::max(m_pFindings->minimumHeight(), (nTotal - sizes[0]) / 4);
    sizes[1] = nTotal - sizes[0] - sizes[2];
    m_pSplitter->setSizes(sizes);
}

// The list holds the positions of the slaves whose counters could not be cleared. An answer that
// arrives during a close is stored, but ShowStatus leaves the note out then.
void CNetDiagDlg::OnCleared(const QList<int> &failed)
{
    const QString strTime = QTime::currentTime().toString(QStringLiteral("HH:mm:ss"));
    if (failed.isEmpty()) {
        m_strNote = tr("Counters cleared at %1").arg(strTime);
    } else {
        QStringList slaves;
        for (const int n : failed)
            slaves << QString::number(n);
        m_strNote = tr("Counters cleared at %1, except on slave(s) %2, which did not answer")
                        .arg(strTime, slaves.join(QStringLiteral(", ")));
    }
    ShowStatus();
}

void CNetDiagDlg::OnClearClicked()
{
    if (m_bClosing || m_names.isEmpty())
        return;
    // This note stands until OnCleared replaces it with the outcome, as the clearing itself runs
    // on the worker's thread.
    m_strNote = tr("Clearing the counters…");
    ShowStatus();
    QMetaObject::invokeMethod(m_pWorker.get(), &NetDiagWorker::ClearCounters, Qt::QueuedConnection);
}

// Builds the line from at most one state, where the first match wins in the order closing, no
// network, paused, first sweep pending. The last sweep and the clear note follow it, so a paused
// window still shows what was found before.
void CNetDiagDlg::ShowStatus()
{
    QStringList parts;
    if (m_bClosing)
        parts << tr("Stopping the reads…");
    else if (m_names.isEmpty())
        parts << tr("The network is not up: open the device in the main window; reading starts by itself");
    else if (m_bPaused)
        parts << tr("Paused while the main window works with the device");
    else if (m_strSweep.isEmpty())
        parts << tr("Reading %1 slave(s)…").arg(m_names.size());
    if (!m_bClosing && !m_names.isEmpty() && !m_strSweep.isEmpty())
        parts << m_strSweep;
    if (!m_bClosing && !m_strNote.isEmpty())
        parts << m_strNote;
    m_pStatus->setText(parts.join(QStringLiteral(". ")));
}

// Close, Esc and the window's close button all end up here. While the thread runs, the window
// stays open and only the result is kept; the second call, from OnThreadFinished, really closes
// it. deleteLater is used because the dialog's own handlers are still on the call stack.
void CNetDiagDlg::done(int nResult)
{
    if (!m_thread.isRunning()) {
        QDialog::done(nResult);
        deleteLater();
        return;
    }
    // Finishes when the reads have ended (OnThreadFinished).
    m_nResult = nResult;
    // exchange returns the former value, so closing again during the wait updates the result but
    // does not ask the worker to end twice.
    if (std::exchange(m_bClosing, true))
        return;
    m_pClear->setEnabled(false);
    m_pClose->setEnabled(false);
    ShowStatus();
    QMetaObject::invokeMethod(m_pWorker.get(), &NetDiagWorker::End, Qt::QueuedConnection);
}

void CNetDiagDlg::OnThreadFinished()
{
    // The thread no longer runs at this point, so done() takes its first branch.
    if (m_bClosing)
        done(m_nResult);
}

} // namespace kyt::diag
