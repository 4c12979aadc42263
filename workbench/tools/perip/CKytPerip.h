/*
 * CKytPerip.h - the peripheral panel: twenty GPIO pins, the encoder, the ADC
 * and the DAC of the chip, driven by a worker every 100 ms between "Run" and
 * "Stop". Rules and steps live in CPeripModel/CPeripSteps; the worker
 * reaches the widgets only through queued signals. The panel cannot close
 * under a running worker.
 */
#ifndef KYT_CKYTPERIP_H
#define KYT_CKYTPERIP_H

#include "PeripModel.h"

#include <QDialog>

#include <array>
#include <memory>

class Prompt;
class QCheckBox;
class QComboBox;
class QLineEdit;
class QPushButton;
class QRadioButton;
class CPeripWorker;

class CKytPerip : public QDialog {
    Q_OBJECT

public:
    static constexpr int kCycleMs = 100;

    explicit CKytPerip(Prompt &prompt, QWidget *pParent = nullptr);
    ~CKytPerip() override;

    CPeripModel &Model() { return m_model; }

    // Runs the panel modally. The panel keeps its pin settings and DAC text
    // from one run to the next; the encoder mode starts at "4X" each time.
    int exec() override;

    // "Run" / "Stop".
    void OnBnClickedBtnRunPerip();
    // Cancel, Esc and the close box: refused while the worker runs.
    void reject() override;

protected:
    void keyPressEvent(QKeyEvent *pEvent) override;

private:
    void OnInitDialog();
    void UpdateData();
    void SetRunSettingsEnabled(bool bEnabled);
    void OnWorkerFinished();
    bool m_bCloseWhenStopped = false; // a close waits for the worker's last cycle

    Prompt &m_prompt;
    CPeripModel m_model;
    std::unique_ptr<CPeripWorker> m_pWorker;

    std::array<QRadioButton *, CPeripModel::kPinCount> m_apIn{};
    std::array<QRadioButton *, CPeripModel::kPinCount> m_apOut{};
    std::array<QCheckBox *, CPeripModel::kPinCount> m_apData{};
    QLineEdit *m_pEnc = nullptr;
    QComboBox *m_pEncMode = nullptr;
    QLineEdit *m_pAdc = nullptr;
    QCheckBox *m_pDifferential = nullptr;
    QLineEdit *m_pDac = nullptr;
    QPushButton *m_pRun = nullptr;
};

#endif
