/*
 * CKytOxaDlg.h - the workbench's main window: device type, Open/Close,
 * Reset and "Pin12 ", the DC and cycle-time settings, the AL state of one
 * or all slaves, the log and the process-data trees, and the menus that
 * lead to the tools.
 *
 * The rules live in StateRules (enable sets, state images, one-step rule)
 * and DeviceOps (the library sequences); this class wires them to the
 * controls. Library sequences run on a worker thread one at a time; their
 * log lines arrive through queued calls and the window applies the outcome
 * when the sequence has ended (TaskFinished). The trees and the cyclic run
 * are CPdoRunCtrl's. Questions and file choosers go through the window's
 * Prompt.
 */
#ifndef KYT_CKYTOXA_DLG_H
#define KYT_CKYTOXA_DLG_H

#include "DeviceOps.h"
#include "KytOxaApp.h"
#include "ObjDictStore.h"
#include "PdoConfTbl.h"
#include "PdoRunCtrl.h"
#include "StateRules.h"

#include <QMainWindow>
#include <QPixmap>
#include <QPointer>
#include <QProgressDialog>
#include <QThread>

#include <array>
#include <atomic>
#include <chrono>
#include <functional>
#include <memory>
#include <span>
#include <vector>

class QAction;
class QButtonGroup;
class QCheckBox;
class QComboBox;
class QLabel;
class QListWidget;
class QProgressBar;
class QPushButton;
class QRadioButton;
class MyNewTreeCtrl;
class Prompt;
class QDockWidget;
class QTableView;
class SlaveTableModel;

// The tool dialogs the window leads to. A tool whose function is empty
// leaves its button or menu entry disabled.
struct ToolHooks {
    // SDO dialog, modal; gets the number of online slaves.
    std::function<void(QWidget *pParent, uint8_t u8SlvCnt)> runSdoDialog;
    // SII editor, modal.
    std::function<void(QWidget *pParent)> runSiiEditor;
    // Peripheral panel, modal.
    std::function<void(QWidget *pParent)> runPeripheral;
    // Code generator, modal; gets the PDO table (empty when no record is filled).
    std::function<void(QWidget *pParent, std::span<const pdo_config_t> tbl)> runCodeGenerator;
    // Chip firmware update, modeless: the new window (shown by the caller),
    // or nullptr when it could not be created.
    std::function<QWidget *(QWidget *pParent)> createFwUpdateDialog;
    // Network diagnostics, modeless: shows its one window, or raises it.
    std::function<void(QWidget *pParent)> showNetDiag;
};

class CKytOxaDlg : public QMainWindow {
    Q_OBJECT

public:
    struct Options {
        Prompt *pPrompt = nullptr;   // null: real Qt dialogs
        bool bRestoreSettings = false; // window size, device type, cycle time, DC
        bool bSimulated = false;     // the chip is the virtual one
        // Why the virtual chip has no slaves (its network file could not
        // be used); shown when an Open finds none.
        QString strSimProblem;
    };

    explicit CKytOxaDlg(CKytOxaApp &app, Options options, QWidget *pParent = nullptr);
    ~CKytOxaDlg() override;

    // ---- Hook points for the tools and the cyclic exchange ----
    void SetToolHooks(ToolHooks hooks);
    const ToolHooks &Hooks() const { return m_hooks; }
    // Trees, Run/Stop and the cyclic worker.
    CPdoRunCtrl &RunCtrl() { return *m_pRunCtrl; }
    Prompt &GetPrompt() { return *m_pPrompt; }
    ObjDictStore &ObjDict() { return m_objDict; }
    MyNewTreeCtrl *RxPdoTree() const { return m_pRxTree; }
    MyNewTreeCtrl *TxPdoTree() const { return m_pTxTree; }
    std::span<pdo_config_t> PdoCfgTbl() { return m_PdoCfgTbl; }
    int PdoCfgCnt() const { return m_nPdoCfgCnt; }
    uint32_t CycleTimeNs() const { return m_nCycleTimeNs; }
    const std::array<uint8_t, 16> &ChipUid() const { return m_au8ChipUid; }

    // ---- Operations other windows use ----
    void AddInfo(const QString &strText);
    // State change of the selected slave (or all) to 0x01, 0x02, 0x04 or
    // 0x08 with the one-step rule; runs as a sequence (TaskFinished).
    void SetEcStateAndUpdateRes(uint8_t u8Target);
    // State display of a slave (255: all), on the calling (window) thread.
    void GetEcStateAndUpdateRes(uint8_t u8Slv, uint8_t *pu8State = nullptr);
    // Starts or stops the cyclic exchange as the Run button does.
    void StartCyclic();
    void StopCyclic();
    bool IsRunning() const { return m_pRunCtrl->IsRunning(); }

    bool IsDeviceOpen() const { return m_bDeviceOpen; }
    bool IsNetReady() const { return m_bNetReady; }
    bool IsBusy() const { return m_bBusy; }
    // The slave table's background read runs; it never makes the window
    // busy and stops between slaves when a click starts a sequence.
    bool IsReadingSlaves() const { return m_pSlaveRead != nullptr; }
    // Time the last sequence spent on the worker thread (library calls and
    // their waits), and on the window thread applying its outcome.
    std::chrono::nanoseconds LastTaskWorkTime() const { return m_lastWorkTime; }
    std::chrono::nanoseconds LastTaskApplyTime() const { return m_lastApplyTime; }
    const MainControls &Controls() const { return m_ctl; }
    QPixmap StatePixmap(int nBtn, StateImage kind) const;
    // Read again in the background after every sequence.
    SlaveTableModel &SlaveTable() const { return *m_pSlaveModel; }

signals:
    // A library sequence has ended and its outcome is shown.
    void TaskFinished();
    // The network model (g_pEcatNetInfo), the PDO table and the trees were
    // rebuilt, or emptied at Close.
    void NetworkModelChanged();
    // A library sequence starts (true) or has ended (false).
    void BusyChanged(bool bBusy);

public slots:
    void OnBnClickedBtnOpen();
    void OnBnClickedBtnRun();
    void OnBnClickedBtnScan();
    void OnBnClickedButton1(); // Reset
    void OnBnClickedBtnConf(); // Load ENI
    void OnToolsUpdatepdosizeinfo();
    void OnToolsUpdate3k3mfw();
    void OnAbout();
    // Help: the installed manual's start page and the API reference, in the
    // desktop's browser.
    void OnHelpManual();
    void OnHelpApiReference();

protected:
    void closeEvent(QCloseEvent *pEvent) override;

private:
    void BuildControls();
    void BuildMenus();
    void LoadStateImages();
    void RestoreSettings();
    void SaveSettings() const;
    void ApplyControls();
    void UpdateData(); // reads the settings controls into the members

    // A library sequence on the worker thread; done runs on the window thread.
    template <typename R> void RunTask(std::function<R()> work, std::function<void(R &)> done);
    LogFn WorkerLog();
    void StartTask(QThread *pThread, std::function<void()> finish);
    void SetBusy(bool bBusy);
    // True (and says so in the status bar) while a sequence runs: a click
    // then is refused, never run beside it.
    bool RefuseWhileBusy();
    void TrimLog();
    void OnLinkLost(int nFailed, int nResult);

    int OpenDaFile();
    void OpenDevice();
    void CloseDevice(std::function<void()> then = {});
    void FinishOpen(OpenOutcome &out);
    void ApplyScan(std::unique_ptr<CEcatNetInfo> &pNet, bool bScanned);
    // The slaves, sizes, states and trees a rescan found; entries named
    // from pNames where given.
    void ShowReScan(ReScanOutcome &out, const CEcatNetInfo *pNames = nullptr);
    void FillSlaveCombo(int nSlvCnt);
    void UpdatePdoTree();
    void OnRunningChanged(bool bRunning);
    void ShowState(uint8_t u8Slv, const StateRead &read);

    OpenSettings CurrentSettings() const;
    uint8_t SelectedSlave() const;
    void OnStateButton(int nBtn);
    void OnSlaveSelected(int nIdx);
    void OnDevTypeClicked();
    void OnPin12Clicked(bool bChecked);
    void OnKytStatus();
    void OnToolsSii();
    void OnToolsPeriphral();
    void OnToolsCodegenerate();
    void OnToolsConfigureNetwork();
    void OnToolsApplyEni();
    void OnToolsNetDiag();
    void OnSdoButton();
    void RunBoardFirmware(uint8_t u8Slv, const QString &strPath, QByteArray fw);
    // The slave table and the trees' dictionary names (CKytOxaDlgSlaves.cpp).
    void BuildSlaveViews();
    void ResetSlaveTable();
    void RefreshSlaveTable();
    void StopSlaveRead();

    CKytOxaApp &m_app;
    Options m_options;
    std::unique_ptr<Prompt> m_pOwnPrompt;
    Prompt *m_pPrompt = nullptr;
    ToolHooks m_hooks;
    CPdoRunCtrl *m_pRunCtrl = nullptr;

    bool m_bDeviceOpen = false;
    bool m_bNetReady = false;
    bool m_bBusy = false;
    uint32_t m_nCycleTimeNs = 2000000;
    bool m_bDcActive = true;
    int m_nDevType = 0;
    std::array<uint8_t, 16> m_au8ChipUid{};
    std::vector<pdo_config_t> m_PdoCfgTbl;
    int m_nPdoCfgCnt = 0;
    ObjDictStore m_objDict;
    MainControls m_ctl;
    QPointer<QThread> m_pTask;
    std::chrono::nanoseconds m_lastWorkTime{0};
    std::chrono::nanoseconds m_lastApplyTime{0};
    std::shared_ptr<std::chrono::nanoseconds> m_pWorkTime = std::make_shared<std::chrono::nanoseconds>(0);

    std::array<std::array<QPixmap, 3>, kStateBtnCnt> m_aStateImg;
    QPointer<QProgressDialog> m_pBoardFwProgress;

    QRadioButton *m_pUsbRadio = nullptr;
    QRadioButton *m_pPcieRadio = nullptr;
    QPushButton *m_pOpenBtn = nullptr;
    QPushButton *m_pResetBtn = nullptr;
    QCheckBox *m_pPin12 = nullptr;
    QPushButton *m_pRunBtn = nullptr;
    QPushButton *m_pLoadEniBtn = nullptr;
    QPushButton *m_pSdoBtn = nullptr;
    QPushButton *m_pReScanBtn = nullptr;
    QComboBox *m_pCycleTime = nullptr;
    QCheckBox *m_pDcActive = nullptr;
    QRadioButton *m_pMasterShift = nullptr;
    QRadioButton *m_pBusShift = nullptr;
    QComboBox *m_pSlaveCombo = nullptr;
    std::array<QPushButton *, kStateBtnCnt> m_apStateBtn{};
    QListWidget *m_pLog = nullptr;
    MyNewTreeCtrl *m_pRxTree = nullptr;
    MyNewTreeCtrl *m_pTxTree = nullptr;
    QLabel *m_pStats = nullptr;
    QProgressBar *m_pBusyBar = nullptr;
    SlaveTableModel *m_pSlaveModel = nullptr;
    QTableView *m_pSlaveView = nullptr;
    QDockWidget *m_pSlaveDock = nullptr;
    QThread *m_pSlaveRead = nullptr;
    std::shared_ptr<std::atomic<bool>> m_pSlaveReadStop;
    bool m_bSlaveReadAgain = false; // a sequence ended while the table was read
    bool m_bCloseAfterSlaveRead = false;
    bool m_bTaskWaitsForSlaveRead = false; // m_pTask starts when the read ends

    QAction *m_pFwUpdateAct = nullptr;
    QAction *m_pSiiAct = nullptr;
    QAction *m_pPeriphralAct = nullptr;
    QAction *m_pCyclicTestAct = nullptr;
    QAction *m_pCodeGenAct = nullptr;
    QAction *m_pConfigureNetAct = nullptr;
    QAction *m_pApplyEniAct = nullptr;
    QAction *m_pNetDiagAct = nullptr;
    QAction *m_pPdoSizeAct = nullptr;
    QAction *m_pBoardFwAct = nullptr;
    QAction *m_pAboutAct = nullptr;
    void OpenDocPage(const char *pszPage, const QString &strWhat);
};

template <typename R> void CKytOxaDlg::RunTask(std::function<R()> work, std::function<void(R &)> done)
{
    auto pResult = std::make_shared<R>();
    QThread *pThread = QThread::create([pResult, pTime = m_pWorkTime, work = std::move(work)] {
        const auto start = std::chrono::steady_clock::now();
        *pResult = work();
        *pTime = std::chrono::steady_clock::now() - start;
    });
    StartTask(pThread, [pResult, done = std::move(done)] { done(*pResult); });
}

#endif
