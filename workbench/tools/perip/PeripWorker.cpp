/*
 * Runs the peripheral steps on a thread of its own, sleeping for the cycle time inside each cycle,
 * and passes results on as signals.
 */
#include "PeripWorker.h"

#include <chrono>

CPeripWorker::CPeripWorker(CPeripModel &model, int nCycleMs) : m_model(model), m_nCycleMs(nCycleMs) {}

CPeripWorker::~CPeripWorker() { Join(); }

void CPeripWorker::Start()
{
    // Assigning to a std::thread that is still joinable would call std::terminate, so an earlier
    // run is joined first.
    Join();
    m_thread = std::thread([this] {
        CPeripSteps steps(m_model, *this);
        steps.Run([this] { std::this_thread::sleep_for(std::chrono::milliseconds(m_nCycleMs)); });
        emit Finished();
    });
}

void CPeripWorker::Join()
{
    if (m_thread.joinable())
        m_thread.join();
}

void CPeripWorker::ShowAdc(uint32_t u32Value) { emit AdcText(QString::asprintf("%u", u32Value)); }

void CPeripWorker::ShowEnc(uint32_t u32Count) { emit EncText(QString::asprintf("%u", u32Count)); }

void CPeripWorker::ShowPinData(int nPin, bool bHigh) { emit PinData(nPin, bHigh); }
