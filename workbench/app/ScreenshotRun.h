/*
 * ScreenshotRun.h - KytOxa --screenshots=DIR: on the virtual chip the window
 * walks through what the user's manual shows (Open, OP, a cyclic run with
 * its plot, the output editor, each tool, the network diagnostics with a
 * damaged and a pulled cable) and saves a picture of each window, grabbed
 * by the widget itself, as DIR/<name>.png; DIR/shots.txt lists the names.
 * The manual's build runs it so that its pictures follow the windows.
 *
 * Faults are injected through the file KYT_SIM_CONTROL names (the caller
 * sets it before the program starts); the run appends its lines.
 */
#ifndef KYT_SCREENSHOT_RUN_H
#define KYT_SCREENSHOT_RUN_H

#include <QObject>
#include <QString>
#include <QStringList>
#include <QTimer>

#include <functional>
#include <vector>

class CKytOxaDlg;
class QDialog;
class QWidget;

class CScreenshotRun : public QObject {
    Q_OBJECT

public:
    // report receives progress lines and the verdict, end the exit code.
    CScreenshotRun(CKytOxaDlg &dlg, QString strDir, std::function<void(const QString &)> report,
                   std::function<void(int)> end);

    void Start();

private:
    using Step = std::function<void()>;

    void Next();
    void Fail(const QString &strWhy);
    bool Idle() const;
    // Calls then() once pred() holds, or fails after limitMs.
    void WaitFor(std::function<bool()> pred, const QString &strWhat, int limitMs, Step then);
    void AfterIdle(Step then) { WaitFor([this] { return Idle(); }, QStringLiteral("the window to be idle"), 30000, std::move(then)); }
    void Save(const QString &strName, QWidget *pWidget);
    // Runs trigger, which opens a modal dialog (at once or after a
    // sequence); prepare (may be empty) works the dialog once it shows, and
    // it is grabbed settleMs after ready (may be empty) holds, then closed.
    void ShotModal(const QString &strName, const std::function<void()> &trigger, int settleMs,
                   std::function<void(QDialog *)> prepare = {}, std::function<bool(QDialog *)> ready = {});
    // A modeless top-level window that trigger shows, grabbed settleMs after
    // ready (may be empty) holds; kept open for the next step or closed.
    void ShotWindow(const QString &strName, const std::function<void()> &trigger, int settleMs, bool bKeepOpen,
                    std::function<bool(QWidget *)> ready = {});
    void Fault(const QString &strLine);
    bool Press(const char *pszButton);
    // Presses the button and goes on once the window is idle again.
    void Click(const char *pszButton);
    void Trigger(const char *pszAction);

    CKytOxaDlg &m_dlg;
    QString m_strDir;
    QString m_strControl;
    std::function<void(const QString &)> m_report;
    std::function<void(int)> m_end;
    std::vector<Step> m_steps;
    std::size_t m_nStep = 0;
    QStringList m_astrSaved;
    QWidget *m_pKept = nullptr;
    QTimer m_limit;
    bool m_bDone = false;
};

#endif
