/*
 * Lays out the About box in one grid: the icon spans the first two rows of the left column, the
 * bold name and the version stand beside it, and the OK button runs across the bottom and ends the
 * dialog through accept(). The dialog is the parent of the widgets, so Qt deletes them with it.
 */
#include "AboutDlg.h"

#include "KytOxaApp.h"

#include <QDialogButtonBox>
#include <QGridLayout>
#include <QIcon>
#include <QLabel>

CAboutDlg::CAboutDlg(QWidget *pParent) : QDialog(pParent)
{
    setObjectName(QStringLiteral("CAboutDlg"));
    setWindowTitle(QStringLiteral("About KytOxa"));
    auto *pGrid = new QGridLayout(this);
    auto *pIcon = new QLabel(this);
    pIcon->setPixmap(QIcon(QStringLiteral(":/kytoxa/KytOxa.png")).pixmap(48, 48));
    pGrid->addWidget(pIcon, 0, 0, 2, 1, Qt::AlignTop);
    auto *pName = new QLabel(QStringLiteral("KytOxa"), this);
    QFont font = pName->font();
    font.setBold(true);
    pName->setFont(font);
    pGrid->addWidget(pName, 0, 1);
    auto *pVersion = new QLabel(QLatin1String(kAppVersion), this);
    pVersion->setObjectName(QStringLiteral("versionLabel"));
    pGrid->addWidget(pVersion, 1, 1);
    auto *pButtons = new QDialogButtonBox(QDialogButtonBox::Ok, this);
    pButtons->setObjectName(QStringLiteral("aboutButtons"));
    connect(pButtons, &QDialogButtonBox::accepted, this, &QDialog::accept);
    pGrid->addWidget(pButtons, 2, 0, 1, 2);
}
