/*
 * Drives the dialog through one open and one close, then reports a verdict and an exit code. Start
 * triggers the open, and each TaskFinished signal brings OnTaskFinished to check the result and
 * move on to the close. The timer, a recorded prompt, a failed check and success all end in
 * Finish. After Start everything runs on signals, so an event loop is needed.
 */
#include "SelfTest.h"

#include "CKytOxaDlg.h"
#include "KytOxaApp.h"
#include "ScriptedPrompt.h"

#include <QListWidget>

CSelfTest::CSelfTest(CKytOxaDlg &dlg, ScriptedPrompt &prompt, std::chrono::milliseconds limit,
                     std::function<void(const QString &)> report, std::function<void(int)> end)
    : QObject(&dlg), m_dlg(dlg), m_prompt(prompt), m_report(std::move(report)), m_end(std::move(end))
{
    // The timer is started once, in Start, so the limit covers opening and closing together.
    m_limit.setSingleShot(true);
    m_limit.setInterval(limit);
    connect(&m_limit, &QTimer::timeout, this, [this] {
        Finish(false, m_stage == Stage::Opening ? QStringLiteral("Open did not end in time")
                                                : QStringLiteral("Close did not end in time"));
    });
    connect(&m_dlg, &CKytOxaDlg::TaskFinished, this, &CSelfTest::OnTaskFinished);
}

void CSelfTest::Start()
{
    // The stage is set before the button handler runs, so a TaskFinished emitted inside that call
    // is already judged by the right stage.
    m_stage = Stage::Opening;
    m_limit.start();
    m_dlg.OnBnClickedBtnOpen();
}

void CSelfTest::OnTaskFinished()
{
    // A signal that arrives while the dialog is still busy is skipped, and a later one carries the
    // test on.
    if (m_stage == Stage::Done || m_dlg.IsBusy())
        return;
    // Prompts are checked first, so a failure that raised a message box is reported with the text
    // of that box.
    if (PromptsShown())
        return;
    if (m_stage == Stage::Opening) {
        if (!m_dlg.IsDeviceOpen() || !m_dlg.IsNetReady()) {
            Finish(false, QStringLiteral("the device did not open or the network did not start"));
            return;
        }
        if (g_nSlvCntOnline <= 0) {
            Finish(false, QStringLiteral("the network has no slaves"));
            return;
        }
        ReportLog();
        m_report(QStringLiteral("KytOxa self-test: open, %1 slaves").arg(g_nSlvCntOnline));
        m_stage = Stage::Closing;
        m_dlg.OnBnClickedBtnOpen();
        return;
    }
    if (m_dlg.IsDeviceOpen()) {
        Finish(false, QStringLiteral("the device did not close"));
        return;
    }
    Finish(true, QStringLiteral("closed"));
}

bool CSelfTest::PromptsShown()
{
    const auto &shown = m_prompt.Log();
    if (shown.size() == m_nPromptsReported)
        return false;
    for (std::size_t i = m_nPromptsReported; i < shown.size(); ++i)
        m_report(QStringLiteral("KytOxa self-test: a prompt asked for the user: %1").arg(shown[i].strText));
    m_nPromptsReported = shown.size();
    Finish(false, QStringLiteral("a prompt needed an answer"));
    return true;
}

void CSelfTest::ReportLog()
{
    const auto *pLog = m_dlg.findChild<QListWidget *>(QStringLiteral("logList"));
    if (!pLog)
        return;
    // The counter lives across calls, so the report after opening and the one in Finish do not
    // repeat lines.
    for (; m_nLogReported < pLog->count(); ++m_nLogReported)
        m_report(pLog->item(m_nLogReported)->text());
}

void CSelfTest::Finish(bool bPassed, const QString &strWhy)
{
    if (m_stage == Stage::Done)
        return;
    // Marking the run as done before the callbacks lets the first verdict stand; a later signal or
    // timeout finds Done and returns.
    m_stage = Stage::Done;
    m_limit.stop();
    ReportLog();
    m_report(bPassed ? QStringLiteral("KytOxa self-test: passed (%1)").arg(strWhy)
                     : QStringLiteral("KytOxa self-test: FAILED: %1").arg(strWhy));
    m_end(bPassed ? 0 : 1);
}
