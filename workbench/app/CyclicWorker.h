/*
 * CyclicWorker.h - the cyclic process-data exchange on its own thread.
 *
 * Three warm-up exchanges record the chip's CRC and WKC error counters;
 * then, while m_bRun holds, one exchange, a report of counter changes
 * against the warm-up, a 50 ms wait and a refresh of the input tree.
 * kLinkLostAfter failed exchanges in a row (a pulled cable, a dead bridge)
 * end the run: the thread clears m_bRun, reports linkLost and stops.
 * The thread touches no widget: it reaches the window thread only through
 * queued signals (log lines always; input refreshes and figures coalesced,
 * so a busy window never makes them pile up).
 */
#ifndef KYT_CYCLIC_WORKER_H
#define KYT_CYCLIC_WORKER_H

#include "CycleStats.h"

#include <QObject>
#include <QString>

#include <array>
#include <atomic>
#include <chrono>
#include <cstdint>
#include <memory>
#include <string>
#include <condition_variable>
#include <mutex>
#include <thread>

namespace kyt::services {
class Recorder;
}

class CCyclicWorker : public QObject {
    Q_OBJECT
public:
    static constexpr std::chrono::milliseconds kPeriod{50};
    static constexpr int kWarmUpExchanges = 3;
    static constexpr int kLinkLostAfter = 5;

    explicit CCyclicWorker(QObject *pParent = nullptr);
    // Stops the thread and waits for it.
    ~CCyclicWorker() override;

    // Sets m_bRun and starts the thread (a thread of an earlier run that
    // has not ended yet is waited for first). False when already running.
    bool Start();
    // Clears m_bRun; the thread ends at the top of its loop. Its waits end
    // early, so it ends within one exchange.
    void Stop();
    bool IsRunning() const { return m_bRun.load(); }
    // The thread exists and has not finished its last pass.
    bool IsThreadAlive() const { return m_bThreadAlive.load(); }
    // Joins a thread that has ended its last pass (after stopped).
    void JoinEnded();

    // A recorder that gets every exchange from now on (nullptr: none). The
    // run's end ends the recording, with the reason given last (else "the
    // cyclic run stopped"; a lost link says so itself).
    void SetRecorder(std::shared_ptr<kyt::services::Recorder> pRecorder);
    void SetRecordEndReason(std::string strReason);

    // The latest figures of this run.
    CycleStatsSnapshot Stats() const;

signals:
    void logLine(const QString &strLine);
    // The input image has been refreshed; rewrite what shows it.
    void inputsUpdated();
    void statsUpdated(const CycleStatsSnapshot &stats);
    // The run ended by itself: nFailed exchanges in a row failed, the last
    // with result nResult.
    void linkLost(int nFailed, int nResult);
    // The thread has ended its last pass.
    void stopped();

private slots:
    void DeliverInputs();
    void DeliverStats();

private:
    static int MyThreadProc(CCyclicWorker *pWorker);
    void Run();
    int Exchange(uint8_t &u8Crc, uint8_t &u8Wkc);
    // Counts a failed exchange (r <= 0) and ends the run after
    // kLinkLostAfter in a row; false once it has.
    bool CountResult(int r);
    // Sleeps for d or until Stop; false when stopped.
    bool Pause(std::chrono::milliseconds d);
    void JoinThread();

    std::atomic<bool> m_bRun{false};
    std::atomic<bool> m_bThreadAlive{false};
    std::atomic<bool> m_bInputsPending{false};
    std::atomic<bool> m_bStatsPending{false};
    int m_nFailedInRow = 0; // worker thread only
    void RecordExchange(int r, uint8_t u8Crc, uint8_t u8Wkc, std::chrono::steady_clock::time_point when);
    void EndRecording(const std::string &strReason);
    std::mutex m_mtxRecorder; // the pointer and the reason only
    std::shared_ptr<kyt::services::Recorder> m_pRecorder;
    std::string m_strRecordEnd;
    uint64_t m_u64Exchange = 0; // worker thread only
    std::array<uint8_t, 1408> m_au8Out{}; // the last exchange's images, worker thread only
    std::array<uint8_t, 1408> m_au8In{};
    uint16_t m_u16OutBytes = 0;
    bool m_bInputs = false;
    std::thread m_thread;
    std::mutex m_mtxWake;
    std::condition_variable m_cvWake;
    mutable std::mutex m_mtxStats;
    CycleStats m_stats;
};

#endif
