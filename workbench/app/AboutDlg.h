/*
 * AboutDlg.h - the About box: program name, icon and version.
 */
#ifndef KYT_ABOUT_DLG_H
#define KYT_ABOUT_DLG_H

#include <QDialog>

class CAboutDlg : public QDialog {
    Q_OBJECT

public:
    explicit CAboutDlg(QWidget *pParent = nullptr);
};

#endif
