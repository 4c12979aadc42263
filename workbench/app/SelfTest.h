/*
 * SelfTest.h - KytOxa --self-test: the window opens the device as its Open
 * button does, closes it again and the application ends with 0 when the
 * network came up and closed cleanly, 1 otherwise. Installations and CI use it
 * to prove the program, its libraries and the chip (virtual or real) work
 * together without anyone at the screen.
 */
#ifndef KYT_SELF_TEST_H
#define KYT_SELF_TEST_H

#include <QObject>
#include <QString>
#include <QTimer>

#include <chrono>
#include <functional>

class CKytOxaDlg;
class ScriptedPrompt;

class CSelfTest : public QObject {
    Q_OBJECT

public:
    // prompt is the window's: any message box it records fails the test,
    // since nobody is there to answer it. report receives the window's log
    // lines and the verdict; end the exit code.
    CSelfTest(CKytOxaDlg &dlg, ScriptedPrompt &prompt, std::chrono::milliseconds limit,
              std::function<void(const QString &)> report, std::function<void(int)> end);

    void Start();

private:
    enum class Stage { Idle, Opening, Closing, Done };

    void OnTaskFinished();
    bool PromptsShown();
    void ReportLog();
    void Finish(bool bPassed, const QString &strWhy);

    CKytOxaDlg &m_dlg;
    ScriptedPrompt &m_prompt;
    std::function<void(const QString &)> m_report;
    std::function<void(int)> m_end;
    QTimer m_limit;
    Stage m_stage = Stage::Idle;
    int m_nLogReported = 0;
    std::size_t m_nPromptsReported = 0;
};

#endif
