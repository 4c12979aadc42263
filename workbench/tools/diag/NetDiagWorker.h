#pragma once

// The diagnostics window's background reads, on a thread of their own: a
// sweep of one slave at a time every period, reported by a queued signal.
// Each slave is one datagram under the library's lock, so the main
// window's calls and the cyclic worker's wait for one datagram at most.
// Requests (a new network, Clear counters, the end) are queued to it and
// run between two slave reads. While the pause flag is set (the main window
// runs a sequence) it reads nothing.

#include "NetDiag.h"

#include <QObject>
#include <QStringList>
#include <QTimer>

#include <atomic>
#include <chrono>
#include <memory>

namespace kyt::diag {

using DiagSnapshot = std::shared_ptr<const config::NetDiag>;

class NetDiagWorker : public QObject {
    Q_OBJECT

public:
    NetDiagWorker(std::shared_ptr<const std::atomic<bool>> pPaused, std::chrono::milliseconds period);

public slots:
    // Sweeps a network of these slaves from slave 0 on; none: reads nothing.
    void Begin(const QStringList &names);
    // Clears every slave's counters before the next slave read, then
    // sweeps again from slave 0.
    void ClearCounters();
    // Goes on after a pause.
    void Resume();
    // Reads nothing more and ends the thread's event loop.
    void End();

signals:
    void Swept(kyt::diag::DiagSnapshot snapshot);
    // Slaves whose counters could not be cleared (they did not answer).
    void Cleared(QList<int> failed);

private:
    void Step();

    std::shared_ptr<const std::atomic<bool>> m_pPaused;
    std::chrono::milliseconds m_period;
    QTimer m_timer;
    config::NetDiag m_diag;
    int m_nNext = 0;
    bool m_bClearWanted = false;
    bool m_bEnded = false;
    std::chrono::steady_clock::time_point m_sweepStart;
};

} // namespace kyt::diag

Q_DECLARE_METATYPE(kyt::diag::DiagSnapshot)
