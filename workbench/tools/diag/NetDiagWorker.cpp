#include "NetDiagWorker.h"

#include <QThread>

#include <algorithm>

namespace kyt::diag {

NetDiagWorker::NetDiagWorker(std::shared_ptr<std::atomic<quint64>> pPause, std::chrono::milliseconds period)
    : m_pPause(std::move(pPause)), m_period(period), m_timer(this)
{
    // One chain of steps: starting the timer again replaces a pending step.
    m_timer.setSingleShot(true);
    connect(&m_timer, &QTimer::timeout, this, &NetDiagWorker::Step);
}

// Releasing pause 3 while 4 is stored changes nothing.
void NetDiagWorker::Release(quint64 u64Pause)
{
    // A newer pause stays.
    m_pPause->compare_exchange_strong(u64Pause, 0);
}

void NetDiagWorker::Begin(const QStringList &names, quint64 u64Pause)
{
    if (m_bEnded)
        return;
    Release(u64Pause);
    m_diag = services::NetDiag{};
    std::vector<std::string> utf8;
    for (const QString &name : names)
        utf8.push_back(name.toStdString());
    m_diag.setSlaves(utf8);
    m_dc.setSlaves(utf8);
    m_nNext = 0;
    m_bClearWanted = false;
    m_sweepStart = std::chrono::steady_clock::now();
    if (names.isEmpty())
        m_timer.stop();
    else
        m_timer.start(0);
}

// Only notes the wish, so a clear asked for during a pause waits for Resume.
void NetDiagWorker::ClearCounters()
{
    if (m_bEnded || m_diag.slaveCount() == 0)
        return;
    m_bClearWanted = true;
    m_timer.start(0);
}

void NetDiagWorker::Resume(quint64 u64Pause)
{
    Release(u64Pause);
    // A running timer is left alone, so the wait for the next sweep is not cut short.
    if (!m_bEnded && m_diag.slaveCount() > 0 && !m_timer.isActive())
        m_timer.start(0);
}

void NetDiagWorker::End()
{
    m_bEnded = true;
    m_timer.stop();
    thread()->quit();
}

void NetDiagWorker::Step()
{
    if (m_bEnded || m_diag.slaveCount() == 0 || m_pPause->load() != 0)
        return; // Resume starts again
    if (m_bClearWanted) {
        m_bClearWanted = false;
        QList<int> failed;
        for (int i = 0; i < m_diag.slaveCount(); ++i)
            if (!m_diag.clearCounters(i))
                failed << i;
        emit Cleared(failed);
        // What the window shows next is read after the clear.
        m_nNext = 0;
        m_sweepStart = std::chrono::steady_clock::now();
        m_timer.start(0);
        return;
    }
    if (m_nNext < m_diag.slaveCount()) {
        // One slave's ports, then its clock: each read is short, and the
        // timer lets the window's requests in between.
        if (m_diag.readSlave(m_nNext))
            m_dc.readSlave(m_nNext);
        ++m_nNext;
        m_timer.start(0);
        return;
    }
    m_diag.finishSweep();
    m_dc.finishSweep();
    emit Swept(std::make_shared<const services::NetDiag>(m_diag));
    emit DcSwept(std::make_shared<const services::DcReport>(m_dc.report()));
    m_nNext = 0;
    // Sweeps start one period apart; a slow sweep is followed at once.
    const auto next = m_sweepStart + m_period;
    const auto now = std::chrono::steady_clock::now();
    m_sweepStart = std::max(next, now);
    m_timer.start(std::chrono::duration_cast<std::chrono::milliseconds>(std::max(next - now, std::chrono::steady_clock::duration::zero())));
}

} // namespace kyt::diag
