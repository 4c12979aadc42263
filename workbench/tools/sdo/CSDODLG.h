/*
 * CSDODLG.h - the SDO dialog: a slave's object dictionary ("Get OD", kept
 * per slave in the main window's store) and single-object Read and Write.
 * The fetch runs on a worker thread with a progress bar and Cancel; Read
 * and Write are single short library calls on the window thread.
 */
#ifndef KYT_CSDODLG_H
#define KYT_CSDODLG_H

#include "ObjDictStore.h"
#include "kyt/services/CoeTypes.h"

#include <QDialog>
#include <QPointer>
#include <QThread>

#include <array>
#include <atomic>
#include <cstdint>
#include <memory>
#include <optional>
#include <span>

class QCheckBox;
class QComboBox;
class QLineEdit;
class QListWidget;
class QProgressBar;
class QPushButton;
class QTreeWidget;
class Prompt;

class CSDODLG : public QDialog {
    Q_OBJECT

public:
    // Refusals and failures are shown through pPrompt (null: real message boxes).
    CSDODLG(ObjDictStore &store, QWidget *pParent = nullptr, Prompt *pPrompt = nullptr);
    ~CSDODLG() override;

    // Number of slaves found by the last scan; set before the dialog runs.
    void SetSlaveCount(uint8_t u8SlvCnt) { m_u8SlvCnt = u8SlvCnt; }
    // Fills the lists and shows slave 0's stored rows (also on every exec).
    void OnInitDialog();
    int exec() override;

    bool IsFetching() const { return m_pFetch != nullptr; }

public slots:
    void OnBnClickedBtnGetod();
    void OnBnClickedBtnSdoDown(); // Read
    void OnBnClickedBtnSdoUp();   // Write
    void OnBnClickedChkHexSdo();
    void OnNMClickListObject();
    void CancelFetch();

protected:
    void reject() override;
    void showEvent(QShowEvent *pEvent) override;

private:
    void BuildControls();
    void SetColumnWidths();
    void ShowOd(int nSlv);
    void AddRowLine(int nRow, const ObjDictRow &row);
    void AddInfo(const QString &strLine);
    void SetFetching(bool bFetching);
    void FetchFinished(int nSlv, int nObjects, int nDone, bool bCancelled);
    int SelectedSlave() const;
    int Size() const;
    // Index and subindex of the request, or a message and nullopt.
    struct Target {
        int nSlv;
        uint16_t u16Index;
        uint8_t u8SubIdx;
    };
    std::optional<Target> RequestTarget(const char *pszWhat);
    void Refuse(const QString &strText);
    void ReportFailure(bool bWrite, const Target &t, int nSize, int32_t nRet);
    // A string or real the fetched dictionary knows is written from its text.
    std::optional<kyt::services::CoeType> TextType(const Target &t) const;
    void WriteTyped(const Target &t, const kyt::services::CoeType &type);
    void Write(const Target &t, std::span<const uint8_t> bytes);

    ObjDictStore &m_store;
    std::unique_ptr<Prompt> m_pOwnPrompt;
    Prompt *m_pPrompt = nullptr;
    uint8_t m_u8SlvCnt = 0;
    std::array<uint8_t, 8> m_au8Data{}; // value of Read and Write, little-endian
    bool m_bStoreFull = false;

    QPointer<QThread> m_pFetch;
    std::atomic<bool> m_bCancel{false};
    bool m_bCloseWhenStopped = false; // a close waits for the fetch to stop

    QTreeWidget *m_pObjList = nullptr;
    QListWidget *m_pLog = nullptr;
    QComboBox *m_pSlave = nullptr;
    QPushButton *m_pGetOd = nullptr;
    QLineEdit *m_pIndex = nullptr;
    QComboBox *m_pSubIndex = nullptr;
    QComboBox *m_pByteLen = nullptr;
    QLineEdit *m_pValue = nullptr;
    QCheckBox *m_pHex = nullptr;
    QPushButton *m_pRead = nullptr;
    QPushButton *m_pWrite = nullptr;
    QProgressBar *m_pProgress = nullptr;
    QPushButton *m_pCancelFetch = nullptr;
};

#endif
