/*
 * PeripWorker.h - the peripheral panel's worker thread. It runs
 * CPeripSteps and turns what they show into signals, which the panel
 * connects queued, so the widgets are touched on the window thread only.
 */
#ifndef KYT_PERIP_WORKER_H
#define KYT_PERIP_WORKER_H

#include "PeripModel.h"

#include <QObject>
#include <QString>

#include <thread>

class CPeripWorker final : public QObject, private CPeripSink {
    Q_OBJECT

public:
    CPeripWorker(CPeripModel &model, int nCycleMs);
    ~CPeripWorker() override; // waits for the thread

    // Runs the steps until the model's run state leaves "running".
    void Start();
    // Waits for a thread that has ended or is ending.
    void Join();

signals:
    void AdcText(const QString &strText);
    void EncText(const QString &strText);
    void PinData(int nPin, bool bHigh);
    void Finished();

private:
    void ShowAdc(uint32_t u32Value) override;
    void ShowEnc(uint32_t u32Count) override;
    void ShowPinData(int nPin, bool bHigh) override;

    CPeripModel &m_model;
    int m_nCycleMs;
    std::thread m_thread;
};

#endif
