/*
 * Translates prompt requests into QMessageBox and QFileDialog calls and their results back into
 * the interface's own types. The open and save choosers share one setup step and one run step and
 * differ in accept mode and file mode; the folder chooser uses Qt's static function instead.
 */
#include "QtPrompt.h"

#include <QApplication>
#include <QFileDialog>
#include <QMessageBox>

namespace {

QMessageBox::StandardButtons ButtonsOf(Prompt::Buttons buttons)
{
    switch (buttons) {
    case Prompt::Buttons::Ok:
        return QMessageBox::Ok;
    case Prompt::Buttons::OkCancel:
        return QMessageBox::Ok | QMessageBox::Cancel;
    case Prompt::Buttons::YesNo:
        return QMessageBox::Yes | QMessageBox::No;
    case Prompt::Buttons::YesNoCancel:
        return QMessageBox::Yes | QMessageBox::No | QMessageBox::Cancel;
    }
    // Only a value outside the enumeration gets here; it is given a plain OK button.
    return QMessageBox::Ok;
}

QMessageBox::Icon IconOf(Prompt::Icon icon)
{
    switch (icon) {
    case Prompt::Icon::None:
        return QMessageBox::NoIcon;
    case Prompt::Icon::Information:
        return QMessageBox::Information;
    case Prompt::Icon::Question:
        return QMessageBox::Question;
    case Prompt::Icon::Warning:
        return QMessageBox::Warning;
    case Prompt::Icon::Critical:
        return QMessageBox::Critical;
    }
    return QMessageBox::NoIcon;
}

QString CaptionOr(const QString &strCaption)
{
    return strCaption.isEmpty() ? QApplication::applicationDisplayName() : strCaption;
}

// One dialog set up from a request; the caller runs it.
void Prepare(QFileDialog &dlg, const Prompt::FileRequest &request)
{
    dlg.setWindowTitle(request.strCaption);
    // Empty request fields are skipped, which leaves the dialog's own defaults in place.
    if (!request.strDir.isEmpty())
        dlg.setDirectory(request.strDir);
    if (!request.strFilter.isEmpty())
        dlg.setNameFilter(request.strFilter);
    if (!request.strDefaultSuffix.isEmpty())
        dlg.setDefaultSuffix(request.strDefaultSuffix);
}

QString Chosen(QFileDialog &dlg)
{
    // A cancelled dialog gives a null string, which callers see as the empty path the interface
    // promises.
    if (dlg.exec() != QDialog::Accepted || dlg.selectedFiles().isEmpty())
        return {};
    return dlg.selectedFiles().constFirst();
}

} // namespace

Prompt::Answer QtPrompt::Message(QWidget *pParent, const QString &strText, const QString &strCaption,
                                 Buttons buttons, Icon icon)
{
    QMessageBox box(IconOf(icon), CaptionOr(strCaption), strText, ButtonsOf(buttons), pParent);
    switch (box.exec()) {
    case QMessageBox::Ok:
        return Answer::Ok;
    case QMessageBox::Yes:
        return Answer::Yes;
    case QMessageBox::No:
        return Answer::No;
    // Whatever is not Ok, Yes or No ends here, Cancel included. A Yes/No question offers no
    // Cancel, so it reports No instead.
    default:
        return buttons == Buttons::YesNo ? Answer::No : Answer::Cancel;
    }
}

QString QtPrompt::OpenFile(QWidget *pParent, const FileRequest &request)
{
    QFileDialog dlg(pParent);
    Prepare(dlg, request);
    dlg.setAcceptMode(QFileDialog::AcceptOpen);
    dlg.setFileMode(QFileDialog::ExistingFile);
    return Chosen(dlg);
}

QString QtPrompt::SaveFile(QWidget *pParent, const FileRequest &request)
{
    QFileDialog dlg(pParent);
    Prepare(dlg, request);
    dlg.setAcceptMode(QFileDialog::AcceptSave);
    // AnyFile accepts a name that does not exist yet; ExistingFile would refuse to save under a
    // new one.
    dlg.setFileMode(QFileDialog::AnyFile);
    return Chosen(dlg);
}

QString QtPrompt::Folder(QWidget *pParent, const QString &strCaption, const QString &strDir)
{
    // Qt returns a null string on cancel here too, so this matches the other choosers.
    return QFileDialog::getExistingDirectory(pParent, strCaption, strDir);
}
