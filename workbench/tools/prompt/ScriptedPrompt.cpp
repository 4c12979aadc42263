/*
 * Answers prompts from a queue of prepared replies, so calling code runs without a user. Each
 * prompt is recorded first and then takes the front entry if its type fits: a button for messages,
 * a path for the choosers. An entry of the wrong type stays at the front for a later prompt.
 */
#include "ScriptedPrompt.h"

#include <QStringList>

ScriptedPrompt &ScriptedPrompt::Reply(Prompt::Answer answer)
{
    m_script.emplace_back(answer);
    // Returning the object lets replies be chained in the order of the prompts.
    return *this;
}

ScriptedPrompt &ScriptedPrompt::ReplyPath(const QString &strPath)
{
    m_script.emplace_back(strPath);
    return *this;
}

QStringList ScriptedPrompt::Texts() const
{
    QStringList texts;
    for (const Shown &shown : m_shown) {
        if (shown.kind == Kind::Message)
            texts << shown.strText;
    }
    return texts;
}

void ScriptedPrompt::Clear()
{
    // Unused replies are dropped along with the log, so Pending() and Unexpected() have to be read
    // before this.
    m_script.clear();
    m_shown.clear();
    m_nUnexpected = 0;
}

Prompt::Answer ScriptedPrompt::Message(QWidget *, const QString &strText, const QString &strCaption,
                                       Buttons buttons, Icon icon)
{
    m_shown.push_back({Kind::Message, strText, strCaption, buttons, icon, {}});
    const Prompt::Answer cancelled = buttons == Buttons::YesNo ? Prompt::Answer::No : Prompt::Answer::Cancel;
    if (buttons == Buttons::Ok) {
        // A plain message box has one way out; the script need not name it,
        // but an answer queued for it is taken.
        if (!m_script.empty() && std::holds_alternative<Prompt::Answer>(m_script.front()))
            m_script.pop_front();
        return Prompt::Answer::Ok;
    }
    // With a path queued ahead of Yes, a Yes/No question is counted as unexpected and answered No,
    // and both entries stay queued.
    if (m_script.empty() || !std::holds_alternative<Prompt::Answer>(m_script.front())) {
        ++m_nUnexpected;
        return cancelled;
    }
    const Prompt::Answer answer = std::get<Prompt::Answer>(m_script.front());
    m_script.pop_front();
    return answer;
}

QString ScriptedPrompt::NextPath()
{
    // A queued empty path is taken without being counted; a missing one is counted. The caller
    // gets an empty string either way.
    if (m_script.empty() || !std::holds_alternative<QString>(m_script.front())) {
        ++m_nUnexpected;
        return {};
    }
    QString strPath = std::get<QString>(m_script.front());
    m_script.pop_front();
    return strPath;
}

QString ScriptedPrompt::OpenFile(QWidget *, const FileRequest &request)
{
    m_shown.push_back({Kind::OpenFile, {}, request.strCaption, Buttons::OkCancel, Icon::None, request});
    return NextPath();
}

QString ScriptedPrompt::SaveFile(QWidget *, const FileRequest &request)
{
    m_shown.push_back({Kind::SaveFile, {}, request.strCaption, Buttons::OkCancel, Icon::None, request});
    return NextPath();
}

QString ScriptedPrompt::Folder(QWidget *, const QString &strCaption, const QString &strDir)
{
    FileRequest request{strCaption, strDir, {}, {}};
    m_shown.push_back({Kind::Folder, {}, strCaption, Buttons::OkCancel, Icon::None, request});
    return NextPath();
}
