/*
 * ScriptedPrompt.h - the prompt interface for tests: answers come from a
 * script filled beforehand, and everything shown is recorded.
 *
 * The script is one queue in the order the prompts will come: a button for
 * a message box, a path (empty = cancelled) for a file or folder chooser. A
 * prompt that finds the script empty, or finds the wrong kind of answer at
 * its head, is answered as cancelled and counted in Unexpected().
 */
#ifndef KYT_SCRIPTED_PROMPT_H
#define KYT_SCRIPTED_PROMPT_H

#include "Prompt.h"

#include <QString>
#include <QStringList>

#include <deque>
#include <variant>
#include <vector>

class ScriptedPrompt final : public Prompt {
public:
    enum class Kind { Message, OpenFile, SaveFile, Folder };

    // One prompt as it was shown.
    struct Shown {
        Kind kind = Kind::Message;
        QString strText; // message text; empty for choosers
        QString strCaption;
        Buttons buttons = Buttons::Ok;
        Icon icon = Icon::None;
        FileRequest request; // choosers only (Folder: caption and dir)
    };

    // Script: the next answers, in order.
    ScriptedPrompt &Reply(Prompt::Answer answer);
    ScriptedPrompt &ReplyPath(const QString &strPath);

    const std::vector<Shown> &Log() const { return m_shown; }
    // Message texts in the order shown.
    QStringList Texts() const;
    int Unexpected() const { return m_nUnexpected; }
    int Pending() const { return static_cast<int>(m_script.size()); }
    void Clear();

    Prompt::Answer Message(QWidget *pParent, const QString &strText, const QString &strCaption, Buttons buttons,
                           Icon icon) override;
    QString OpenFile(QWidget *pParent, const FileRequest &request) override;
    QString SaveFile(QWidget *pParent, const FileRequest &request) override;
    QString Folder(QWidget *pParent, const QString &strCaption, const QString &strDir) override;

private:
    QString NextPath();

    std::deque<std::variant<Prompt::Answer, QString>> m_script;
    std::vector<Shown> m_shown;
    int m_nUnexpected = 0;
};

#endif
