/*
 * EniDialogs.h - the two windows between the workbench and ENI files:
 * "Configure network" (per-slave PDO choice with the device's rules kept,
 * saved as an ENI file) and the comparison shown before "Apply ENI".
 * The rules live in EniSlaveCfg and EniSlaveMatch; these windows show them.
 */
#ifndef KYT_ENI_DIALOGS_H
#define KYT_ENI_DIALOGS_H

#include "EniApply.h"
#include "EniWriter.h"

#include <QDialog>

class Prompt;
class QCheckBox;
class QLabel;
class QListWidget;
class QListWidgetItem;
class QPushButton;
class QTableWidget;

class CEniConfigDlg : public QDialog {
    Q_OBJECT

public:
    CEniConfigDlg(EniNetworkCfg cfg, const QStringList &astrWarnings, Prompt &prompt, QWidget *pParent = nullptr);
    const EniNetworkCfg &Config() const { return m_cfg; }
    // The file saved last, empty before.
    const QString &SavedPath() const { return m_strSaved; }

private:
    void ShowSlave(int nRow);
    void OnPdoChanged(int nDir, QListWidgetItem *pItem);
    void OnSave();

    EniNetworkCfg m_cfg;
    Prompt &m_prompt;
    QString m_strSaved;
    bool m_bFilling = false;
    QListWidget *m_pSlaves = nullptr;
    std::array<QListWidget *, 2> m_apPdos{};
    QLabel *m_pSource = nullptr;
    QLabel *m_pRule = nullptr;
    QListWidget *m_pWarnings = nullptr;
    QPushButton *m_pSave = nullptr;
};

class CEniApplyDlg : public QDialog {
    Q_OBJECT

public:
    CEniApplyDlg(const QString &strFile, const std::vector<EniSlaveMatch> &table, QWidget *pParent = nullptr);

protected:
    void showEvent(QShowEvent *pEvent) override;

private:
    // Wide enough that every column shows without scrolling sideways.
    void FitTable();

    QTableWidget *m_pTable = nullptr;
    QCheckBox *m_pOverride = nullptr;
    QPushButton *m_pApply = nullptr;
};

#endif
