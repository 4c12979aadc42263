/*
 * CHexEditDlg.h - the SII editor: a slave's SII EEPROM (or an image file)
 * in the hex edit control, written back to the slave or saved, with a small
 * state control that steps the selected slave one AL state at a time.
 * EEPROM reads and writes run on a worker thread with a progress bar and
 * Cancel. The header checksum is checked on every read and load and shown
 * with a decode of the image beside the control.
 *
 * The dialog lives as long as the main window; the image stays in the
 * control between openings.
 */
#ifndef KYT_CHEXEDITDLG_H
#define KYT_CHEXEDITDLG_H

#include "SiiTransfer.h"

#include <QDialog>
#include <QPointer>
#include <QThread>

#include <array>
#include <atomic>
#include <cstdint>
#include <functional>

class CEcatNetInfo;
class CHexEdit;
class Prompt;
class QButtonGroup;
class QCheckBox;
class QComboBox;
class QLabel;
class QLineEdit;
class QListWidget;
class QPlainTextEdit;
class QProgressBar;
class QPushButton;
class QRadioButton;
class QSlider;

// What the editor shares with the main window.
struct SiiEditorContext {
    Prompt *pPrompt = nullptr;
    // The network model of the last scan (may be null or change between openings).
    std::function<const CEcatNetInfo *()> network;
    std::array<uint8_t, 256> *pEcState = nullptr; // remembered AL state per slave
    uint8_t *pSlvIdx = nullptr;                   // the application's selected slave
};

class CHexEditDlg : public QDialog {
    Q_OBJECT

public:
    explicit CHexEditDlg(SiiEditorContext ctx, QWidget *pParent = nullptr);
    ~CHexEditDlg() override;

    void OnInitDialog();
    int exec() override;
    bool IsBusy() const { return m_pWorker != nullptr; }
    // The image as the control holds it, cut or padded with 0xFF to 4096 bytes.
    SiiImageBuf Image() const;

public slots:
    void OnBnClickedBtnRd();
    void OnBnClickedBtnWr();
    void OnBnClickedBtnClearbuf();
    void OnBnClickedRdoSlv();
    void OnCbnSelchangeCbxSiiSlvIdx();
    void OnBnClickedChkEnableStatectrl();
    void OnBnClickedBtnSiiStateLs(); // Forward
    void OnBnClickedBtnSiiStateRs(); // Backward
    void OnHScroll();
    void OnFixChecksum();
    void CancelTransfer();

protected:
    void reject() override;

private:
    void BuildControls();
    void AddInfo(const QString &strLine);
    void ReplaceLastInfo(const QString &strLine);
    void ShowImage(const SiiImageBuf &image);
    void RefreshDecode();
    void SetImageLoaded(bool bLoaded);
    void SetBusy(bool bBusy);
    bool FileMode() const;
    int SelectedSlave() const;
    const CEcatNetInfo *Network() const;
    void ShowIdentity(int nSlv);
    void SetStateString(uint8_t u8State);
    int SetEcStateAndUpdateRes(uint8_t u8New);
    int GetEcStateAndUpdateRes(int nSlv);
    // Offers to fix a wrong checksum; false when the user cancelled.
    bool OfferChecksumFix();
    void ReadSlave(int nSlv);
    void WriteSlave(int nSlv, const SiiImageBuf &image);
    void ReadFile();
    void WriteFile();
    using Transfer = std::function<int(const SiiTransferSink &, bool *pbCancelled)>;
    void RunTransfer(Transfer work, std::function<void(int nResult, bool bCancelled)> done);

    SiiEditorContext m_ctx;
    QString m_strPath;
    QPointer<QThread> m_pWorker;
    std::atomic<bool> m_bCancel{false};
    bool m_bCloseWhenStopped = false; // a close waits for the transfer to stop
    bool m_bImageLoaded = false;

    CHexEdit *m_pHexEdit = nullptr;
    QSlider *m_pColumns = nullptr;
    QRadioButton *m_pSlaveRadio = nullptr;
    QRadioButton *m_pFileRadio = nullptr;
    QComboBox *m_pSlave = nullptr;
    QLineEdit *m_pIdentity = nullptr;
    QLineEdit *m_pPath = nullptr;
    QPushButton *m_pRead = nullptr;
    QPushButton *m_pWrite = nullptr;
    QPushButton *m_pClear = nullptr;
    QCheckBox *m_pStateCtrl = nullptr;
    QLineEdit *m_pState = nullptr;
    QPushButton *m_pForward = nullptr;
    QPushButton *m_pBackward = nullptr;
    QListWidget *m_pLog = nullptr;
    QProgressBar *m_pProgress = nullptr;
    QPushButton *m_pCancel = nullptr;
    QLabel *m_pChecksum = nullptr;
    QPushButton *m_pFixChecksum = nullptr;
    QPlainTextEdit *m_pDecode = nullptr;
};

#endif
