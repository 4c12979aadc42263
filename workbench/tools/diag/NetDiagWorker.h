#pragma once

// The diagnostics window's background reads, on a thread of their own: a
// sweep of one slave at a time every period (its ports and counters, then
// its clock), reported by queued signals.
// Each slave is one datagram under the library's lock, so the main
// window's calls and the cyclic worker's wait for one datagram at most.
// Requests (a new network, Clear counters, the end) are queued to it and
// run between two slave reads. While the pause word is not 0 (the main
// window runs a sequence) it reads nothing; only Begin or Resume with that
// pause's number lift it, so a pause made after they were sent holds.

#include "kyt/services/DcSweep.h"
#include "kyt/services/NetDiag.h"

#include <QObject>
#include <QStringList>
#include <QTimer>

#include <atomic>
#include <chrono>
#include <memory>

namespace kyt::diag {

using DiagSnapshot = std::shared_ptr<const services::NetDiag>;
using DcSnapshot = std::shared_ptr<const services::DcReport>;

class NetDiagWorker : public QObject {
    Q_OBJECT

public:
    NetDiagWorker(std::shared_ptr<std::atomic<quint64>> pPause, std::chrono::milliseconds period);

public slots:
    // Sweeps a network of these slaves from slave 0 on; none: reads
    // nothing. Lifts the pause of that number.
    void Begin(const QStringList &names, quint64 u64Pause);
    // Clears every slave's counters before the next slave read, then
    // sweeps again from slave 0.
    void ClearCounters();
    // Lifts the pause of that number and goes on.
    void Resume(quint64 u64Pause);
    // Reads nothing more and ends the thread's event loop.
    void End();

signals:
    void Swept(kyt::diag::DiagSnapshot snapshot);
    void DcSwept(kyt::diag::DcSnapshot snapshot);
    // Slaves whose counters could not be cleared (they did not answer).
    void Cleared(QList<int> failed);

private:
    void Step();
    void Release(quint64 u64Pause);

    std::shared_ptr<std::atomic<quint64>> m_pPause;
    std::chrono::milliseconds m_period;
    QTimer m_timer;
    services::NetDiag m_diag;
    services::DcSweep m_dc;
    int m_nNext = 0;
    bool m_bClearWanted = false;
    bool m_bEnded = false;
    std::chrono::steady_clock::time_point m_sweepStart;
};

} // namespace kyt::diag

Q_DECLARE_METATYPE(kyt::diag::DiagSnapshot)
Q_DECLARE_METATYPE(kyt::diag::DcSnapshot)
