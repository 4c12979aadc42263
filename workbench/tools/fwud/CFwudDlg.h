/*
 * CFwudDlg.h - the chip's firmware update through KytFWU, over the USB or the
 * PCIe bridge, as a modeless window. The programming runs on a worker
 * thread; the window keeps handling events meanwhile and its progress bar
 * follows the percentage KytFWU keeps.
 */
#ifndef KYT_CFWUDDLG_H
#define KYT_CFWUDDLG_H

#include <QDialog>
#include <QTimer>

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <thread>

namespace kyt::fwu {
class Interface;
}
class Prompt;
class QProgressBar;
class QPushButton;
class QRadioButton;

// Shared with the worker thread.
extern std::wstring g_szFirmwarePath;
extern uint32_t g_unPercentage;          // written by KytFWU, read atomically
extern std::atomic<int32_t> g_nThreadRun; // 1 programming, 0 done, 2 failed

class CFwudDlg : public QDialog {
    Q_OBJECT

public:
    enum Device : int32_t { kUsb = 0, kPcie = 1 };
    // Makes the programming interface for a device choice; nullptr when it
    // cannot be created.
    using InterfaceFactory = std::function<std::unique_ptr<kyt::fwu::Interface>(int32_t nDevice)>;

    static constexpr uint16_t kVendorId = 0x16C0;
    static constexpr uint16_t kProductId = 0xB007;
    static constexpr int kPollMs = 100;

    // An empty factory makes KytFWU's HID or PCIE.
    explicit CFwudDlg(Prompt &prompt, QWidget *pParent = nullptr, InterfaceFactory factory = {});
    ~CFwudDlg() override;

    // "Update".
    void OnBnClickedBtnUdfw();
    bool Updating() const { return static_cast<bool>(m_pFwu) && m_worker.joinable(); }
    // Cancel, Esc and the close box; ignored while an update runs.
    void reject() override;

signals:
    // An update ended; bDone when the chip was programmed.
    void UpdateFinished(bool bDone);

private:
    void Poll();
    void EndUpdate();
    void SetControlsEnabled(bool bEnabled);

    Prompt &m_prompt;
    InterfaceFactory m_factory;
    int32_t m_nDevice = kUsb;
    std::unique_ptr<kyt::fwu::Interface> m_pFwu;
    std::thread m_worker;
    QTimer m_timer;
    uint32_t m_u32LastPercent = 0;

    QRadioButton *m_pUsb = nullptr;
    QRadioButton *m_pPcie = nullptr;
    QProgressBar *m_pProgress = nullptr;
    QPushButton *m_pUpdate = nullptr;
    QPushButton *m_pCancel = nullptr;
};

#endif
