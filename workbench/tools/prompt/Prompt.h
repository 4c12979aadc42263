/*
 * Prompt.h - every question, message box and file or folder chooser of the
 * workbench goes through this interface, so that a test can answer it and
 * read what was shown. QtPrompt shows real dialogs; ScriptedPrompt answers
 * from a script.
 */
#ifndef KYT_PROMPT_H
#define KYT_PROMPT_H

#include <QString>

class QWidget;

class Prompt {
public:
    enum class Buttons { Ok, OkCancel, YesNo, YesNoCancel };
    enum class Icon { None, Information, Question, Warning, Critical };
    enum class Answer { Ok, Cancel, Yes, No };

    // What a file chooser offers. filter uses Qt's syntax ("Text (*.txt);;All (*)").
    struct FileRequest {
        QString strCaption;
        QString strDir;
        QString strFilter;
        QString strDefaultSuffix; // appended to a typed name without one
    };

    virtual ~Prompt() = default;

    // A message box; empty caption means the application's name.
    // Returns the button pressed (Cancel / No when the box was closed).
    virtual Answer Message(QWidget *pParent, const QString &strText, const QString &strCaption, Buttons buttons,
                           Icon icon) = 0;
    // The chosen path, empty when the user cancelled.
    virtual QString OpenFile(QWidget *pParent, const FileRequest &request) = 0;
    virtual QString SaveFile(QWidget *pParent, const FileRequest &request) = 0;
    virtual QString Folder(QWidget *pParent, const QString &strCaption, const QString &strDir) = 0;

    // Shortcuts for the common forms.
    void Inform(QWidget *pParent, const QString &strText, const QString &strCaption = {})
    {
        Message(pParent, strText, strCaption, Buttons::Ok, Icon::Information);
    }
    void Warn(QWidget *pParent, const QString &strText, const QString &strCaption = {})
    {
        Message(pParent, strText, strCaption, Buttons::Ok, Icon::Warning);
    }
    // OK/Cancel question; true for OK.
    bool AskOkCancel(QWidget *pParent, const QString &strText, const QString &strCaption = {},
                     Icon icon = Icon::Question)
    {
        return Message(pParent, strText, strCaption, Buttons::OkCancel, icon) == Answer::Ok;
    }
};

#endif
