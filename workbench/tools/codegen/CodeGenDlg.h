/*
 * CodeGenDlg.h - the code generator dialog: "KytPdoConfig.c" (with
 * "CngTbl.bin") from an ENI file and "KytPdoDefine.h" from the main
 * window's live PDO table, into a folder the user picks. It lives as long
 * as the main window, so the ENI path and folder survive between openings.
 * What the ENI reader had to say about the file is shown beside the
 * controls, so that a file that yields nothing says why.
 */
#ifndef KYT_CODE_GEN_DLG_H
#define KYT_CODE_GEN_DLG_H

#include "PdoConfTbl.h"

#include <QDialog>

#include <vector>

class Prompt;
class QCheckBox;
class QLineEdit;
class QPlainTextEdit;
class QPushButton;

class CCodeGenDlg : public QDialog {
    Q_OBJECT

public:
    explicit CCodeGenDlg(Prompt &prompt, QWidget *pParent = nullptr);

    // Keeps a copy of the main window's table of nCnt records for the
    // structure header. -1 when pTbl is null, -2 when nCnt is 0 (nothing
    // kept in either case), 0 otherwise.
    int CopyPdoTblInto(const pdo_config_t *pTbl, int nCnt);
    void OnInitDialog();
    int exec() override;

    QString EniPath() const { return m_strEniPath; }
    QString Folder() const { return m_strFolder; }

public slots:
    void OnBnClickedChkCfileCc();
    void OnBnClickedBtnGencode();

private:
    void GenerateConfig(const QString &strPath);
    void GenerateHeader(const QString &strPath);
    void Report(const QString &strText);

    Prompt &m_prompt;
    QString m_strEniPath;
    QString m_strFolder;
    std::vector<pdo_config_t> m_tbl; // handed over by the main window

    QCheckBox *m_pConfigCode = nullptr;
    QCheckBox *m_pStructDefine = nullptr;
    QLineEdit *m_pEniPath = nullptr;
    QLineEdit *m_pFolder = nullptr;
    QPushButton *m_pGenerate = nullptr;
    QPushButton *m_pCancel = nullptr;
    QPlainTextEdit *m_pReport = nullptr;
};

#endif
