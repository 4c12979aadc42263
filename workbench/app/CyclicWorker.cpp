/*
 * Runs the process-data exchange on a std::thread that Start launches and Stop asks to end. Each
 * pass moves the output image to the chip and the inputs back, feeds the statistics and posts
 * refreshes to the window thread. m_mtxWake pairs with m_cvWake to make the waits interruptible,
 * while m_mtxStats guards the figures read from other threads.
 */
#include "CyclicWorker.h"

#include "PdoImage.h"

#include "KytUsrDriver.h"

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QThread>

#include <algorithm>
#include <array>

namespace {

constexpr uint8_t kFifoFlags = 3; // push outputs, request inputs

} // namespace

CCyclicWorker::CCyclicWorker(QObject *pParent) : QObject(pParent)
{
    qRegisterMetaType<CycleStatsSnapshot>();
}

CCyclicWorker::~CCyclicWorker()
{
    // Both calls are needed: destroying a std::thread that is still joinable terminates the
    // program.
    Stop();
    JoinThread();
}

bool CCyclicWorker::Start()
{
    if (m_bRun.load())
        return false;
    // Assigning to a joinable std::thread would terminate the program, so an earlier one is joined
    // first, even if it has already finished.
    JoinThread();
    {
        std::lock_guard lock(m_mtxStats);
        m_stats.Reset();
    }
    // Set before the thread exists, because Run returns at once when it finds the flag cleared.
    m_bRun = true;
    m_bThreadAlive = true;
    m_thread = std::thread(&CCyclicWorker::MyThreadProc, this);
    return true;
}

void CCyclicWorker::Stop()
{
    {
        // Clearing the flag under the lock keeps it from falling between a waiter's test and its
        // sleep, where the notification would be lost.
        std::lock_guard lock(m_mtxWake);
        m_bRun = false;
    }
    m_cvWake.notify_all();
}

void CCyclicWorker::JoinEnded()
{
    if (!m_bThreadAlive.load())
        JoinThread();
}

CycleStatsSnapshot CCyclicWorker::Stats() const
{
    std::lock_guard lock(m_mtxStats);
    return m_stats.Snapshot(CycleStats::Clock::now());
}

void CCyclicWorker::DeliverInputs()
{
    // Cleared before the signal, so an exchange that finishes while the slots run can queue
    // another refresh.
    m_bInputsPending = false;
    emit inputsUpdated();
}

void CCyclicWorker::DeliverStats()
{
    m_bStatsPending = false;
    emit statsUpdated(Stats());
}

int CCyclicWorker::MyThreadProc(CCyclicWorker *pWorker)
{
    pWorker->Run();
    // Cleared before stopped is posted, so a receiver that calls JoinEnded finds the flag down and
    // really joins.
    pWorker->m_bThreadAlive = false;
    QMetaObject::invokeMethod(pWorker, &CCyclicWorker::stopped, Qt::QueuedConnection);
    return 0;
}

int CCyclicWorker::Exchange(uint8_t &u8Crc, uint8_t &u8Wkc)
{
    // The library copies a whole reply payload into the input buffer, so
    // both buffers hold the largest payload; the output snapshot is taken
    // under the image's lock, so an editor write is sent whole or not yet.
    static_assert(SPI_DATA_SIZE_MAX >= kPdoImageSize);
    std::array<uint8_t, SPI_DATA_SIZE_MAX> au8Out{};
    std::array<uint8_t, SPI_DATA_SIZE_MAX> au8In{};
    const PdoImage::Bytes rx = g_u8RxPDO.Snapshot();
    std::copy(rx.begin(), rx.end(), au8Out.begin());
    // Preloading the current inputs means bytes the reply does not write keep their old value when
    // the buffer is stored.
    const PdoImage::Bytes tx = g_u8TxPDO.Snapshot();
    std::copy(tx.begin(), tx.end(), au8In.begin());
    const auto u16Size = static_cast<uint16_t>(std::min<std::size_t>(g_u16RxPDOSize.load(), kPdoImageSize));
    const int32_t r = KYT_EcatPdoFifoDataExchangeAdv(kFifoFlags, 1, au8Out.data(), au8In.data(), u16Size, nullptr,
                                                     &u8Crc, &u8Wkc, nullptr);
    if (r > 0 && (r & 1) != 0) // 5 or 7: input data delivered
        g_u8TxPDO.Store(std::span(au8In).first(kPdoImageSize));
    return r;
}

bool CCyclicWorker::Pause(std::chrono::milliseconds d)
{
    std::unique_lock lock(m_mtxWake);
    return !m_cvWake.wait_for(lock, d, [this] { return !m_bRun.load(); });
}

bool CCyclicWorker::CountResult(int r)
{
    if (r > 0) {
        m_nFailedInRow = 0;
        return true;
    }
    // Four failures and then a success start again from zero; the fifth in a row ends the run.
    if (++m_nFailedInRow < kLinkLostAfter)
        return true;
    {
        std::lock_guard lock(m_mtxWake);
        m_bRun = false;
    }
    emit linkLost(m_nFailedInRow, r);
    return false;
}

void CCyclicWorker::Run()
{
    if (!m_bRun.load())
        return;
    m_nFailedInRow = 0;
    uint8_t u8Crc = 0;
    uint8_t u8Wkc = 0;
    // Failures here count towards the limit too: three failed warm-ups and two failed cyclic
    // exchanges make five.
    for (int i = 0; i < kWarmUpExchanges; ++i) {
        if (!CountResult(Exchange(u8Crc, u8Wkc)))
            return;
        Pause(kPeriod);
    }
    const int nCrcBase = u8Crc;
    const int nWkcBase = u8Wkc;
    emit logLine(QString::asprintf("Start : CRC CNT(%d) WKC CNT(%d)", nCrcBase, nWkcBase));

    while (m_bRun.load()) {
        const auto tStart = CycleStats::Clock::now();
        const int r = Exchange(u8Crc, u8Wkc);
        const auto latency = CycleStats::Clock::now() - tStart;
        if (!CountResult(r))
            return;
        if (r > 0) {
            // A failed exchange is no exchange: the figures count only those
            // that reached the chip.
            std::lock_guard lock(m_mtxStats);
            m_stats.AddExchange(tStart, latency);
            m_stats.SetCounters(u8Crc, u8Wkc);
        }
        if (r > 0 && (u8Crc != nCrcBase || u8Wkc != nWkcBase))
            emit logLine(QString::asprintf("CRC(%d) WKC(%d)", u8Crc - nCrcBase, u8Wkc - nWkcBase));
        // exchange(true) returns the old value, so an event is posted only when none is waiting.
        if (!m_bStatsPending.exchange(true))
            QMetaObject::invokeMethod(this, &CCyclicWorker::DeliverStats, Qt::QueuedConnection);
        Pause(kPeriod);
        if (!m_bInputsPending.exchange(true))
            QMetaObject::invokeMethod(this, &CCyclicWorker::DeliverInputs, Qt::QueuedConnection);
    }
}

void CCyclicWorker::JoinThread()
{
    if (m_thread.joinable())
        m_thread.join();
}
