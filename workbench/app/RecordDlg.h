/*
 * RecordDlg.h - "Record…" of the plot window: the file, which entries (the
 * plotted ones, those selected in the trees, all inputs and outputs) and a
 * trigger with its pre- and post-trigger time. "Start" accepts it; the
 * settings are checked (the trigger's text) before it closes.
 */
#ifndef KYT_RECORD_DLG_H
#define KYT_RECORD_DLG_H

#include <QDialog>
#include <QString>

#include <functional>

class QCheckBox;
class QDoubleSpinBox;
class QLabel;
class QLineEdit;
class QRadioButton;

enum class RecordEntries { plotted, selected, all };

struct RecordSettings {
    QString strPath;
    RecordEntries entries = RecordEntries::plotted;
    QString strTrigger; // empty: every exchange
    double dPreS = 0;
    double dPostS = 1;
    bool bRearm = false;
};

class CRecordDlg : public QDialog {
    Q_OBJECT
public:
    // chooseFile asks for the file (the window's prompt); empty means cancelled.
    CRecordDlg(const RecordSettings &initial, std::function<QString()> chooseFile, QWidget *pParent = nullptr);
    RecordSettings Settings() const;

public slots:
    void accept() override;

private:
    std::function<QString()> m_chooseFile;
    QLineEdit *m_pPath;
    QRadioButton *m_pPlotted;
    QRadioButton *m_pSelected;
    QRadioButton *m_pAll;
    QLineEdit *m_pTrigger;
    QDoubleSpinBox *m_pPre;
    QDoubleSpinBox *m_pPost;
    QCheckBox *m_pRearm;
    QLabel *m_pError;
};

#endif
