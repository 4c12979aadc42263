/*
 * QtPrompt.h - the prompt interface with real Qt dialogs (QMessageBox,
 * QFileDialog), modal to the given parent.
 */
#ifndef KYT_QT_PROMPT_H
#define KYT_QT_PROMPT_H

#include "Prompt.h"

class QtPrompt final : public Prompt {
public:
    Answer Message(QWidget *pParent, const QString &strText, const QString &strCaption, Buttons buttons,
                   Icon icon) override;
    QString OpenFile(QWidget *pParent, const FileRequest &request) override;
    QString SaveFile(QWidget *pParent, const FileRequest &request) override;
    QString Folder(QWidget *pParent, const QString &strCaption, const QString &strDir) override;
};

#endif
