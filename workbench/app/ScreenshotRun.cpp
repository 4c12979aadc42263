/*
 * Walks the main dialog through a fixed list of steps, saves pictures of its windows as PNG files
 * and writes their names to shots.txt. Everything runs on the event loop: a step starts some work,
 * polls for its result with WaitFor, and ends in Next, which schedules the following step, or in
 * Fail. Cable and clock faults are made by appending lines to the file that KYT_SIM_CONTROL names.
 * The first Fail or the end of the list sets m_bDone, after which pending polls and calls of Next
 * do nothing. The end callback gets 0 for success and 1 for failure.
 */
#include "ScreenshotRun.h"

#include "CKytOxaDlg.h"
#include "MyNewTreeCtrl.h"
#include "PdoPlotWnd.h"
#include "PdoTreeModel.h"
#include "RecordDlg.h"

#include <QAbstractButton>
#include <QAbstractItemView>
#include <QAction>
#include <QApplication>
#include <QComboBox>
#include <QDialog>
#include <QDir>
#include <QLabel>
#include <QPlainTextEdit>
#include <QFile>
#include <QMessageBox>
#include <QMenu>
#include <QPixmap>
#include <QPointer>
#include <QPushButton>
#include <QRadioButton>
#include <QSaveFile>
#include <QSet>

#include <memory>

namespace {

// Time limits are turned into a number of polls by this: 10000 ms are 200 polls.
constexpr int kPollMs = 50;

// The first value node of a tree whose entry is object idx (any when 0).
QModelIndex FindValue(const MyNewTreeCtrl *pTree, uint16_t u16ObjIdx)
{
    const PdoTreeModel *pModel = pTree ? pTree->PdoModel() : nullptr;
    if (!pModel)
        return {};
    // The model gives no count here; the first invalid index marks the end of the values.
    for (int n = 0;; ++n) {
        const QModelIndex idx = pModel->ValueIndex(n);
        if (!idx.isValid())
            return {};
        const PdoTreeEntry *pEntry = pModel->Entry(idx);
        if (pEntry && (u16ObjIdx == 0 || pEntry->u16ObjIdx == u16ObjIdx))
            return idx;
    }
}

// The diagnostics window's findings name this, after a sweep.
bool FindingsSay(QWidget *pWnd, const char *pszText)
{
    // A window without the findings field counts as "not yet", so a poll using this goes on until
    // its time limit.
    const auto *pFindings = pWnd->findChild<QPlainTextEdit *>(QStringLiteral("diagFindings"));
    return pFindings && pFindings->toPlainText().contains(QLatin1String(pszText));
}

// Taken before and after a trigger, the difference of two such sets is the window that the trigger
// opened.
QSet<QWidget *> VisibleTopLevels()
{
    QSet<QWidget *> set;
    for (QWidget *w : QApplication::topLevelWidgets())
        if (w->isVisible())
            set.insert(w);
    return set;
}

} // namespace

// Only stores the steps; nothing runs before Start(). As a child of the dialog this object is
// deleted with it, and so are the timers it owns.
CScreenshotRun::CScreenshotRun(CKytOxaDlg &dlg, QString strDir, std::function<void(const QString &)> report,
                               std::function<void(int)> end)
    : QObject(&dlg), m_dlg(dlg), m_strDir(std::move(strDir)),
      m_strControl(qEnvironmentVariable("KYT_SIM_CONTROL")), m_report(std::move(report)), m_end(std::move(end))
{
    // Nobody watches this run: a hang must end it, not wait.
    m_limit.setSingleShot(true);
    // Two minutes for the whole run, on top of the limit that each single wait has.
    m_limit.setInterval(120000);
    connect(&m_limit, &QTimer::timeout, this, [this] { Fail(QStringLiteral("the run did not end in time")); });

    // The order matters, since steps build on the state left by earlier ones: the device is opened
    // first, the plot needs the cyclic run, and the pulled-cable step uses the window kept by the
    // step before it. Each step must lead to one Next() or to Fail(); a step that does neither
    // stalls until the overall limit, and one that calls Next() twice would skip ahead.
    m_steps = {
        [this] { Save(QStringLiteral("main-start"), &m_dlg); Next(); },
        [this] {
            m_dlg.findChild<QRadioButton *>(QStringLiteral("usbRadio"))->click();
            m_dlg.OnBnClickedBtnOpen();
            AfterIdle([this] {
                if (!m_dlg.IsDeviceOpen() || !m_dlg.IsNetReady())
                    return Fail(QStringLiteral("the device did not open"));
                Save(QStringLiteral("main-open"), &m_dlg);
                Next();
            });
        },
        [this] {
            auto *pCombo = m_dlg.findChild<QComboBox *>(QStringLiteral("slaveCombo"));
            pCombo->setCurrentIndex(pCombo->count() - 1); // "All"
            // setCurrentIndex does not emit activated, which Qt sends only for a user's choice, so
            // it is emitted by hand.
            emit pCombo->activated(pCombo->currentIndex());
            AfterIdle([this] { Click("safeopButton"); });
        },
        [this] { Click("opButton"); },
        [this] {
            m_dlg.RxPdoTree()->expandAll();
            m_dlg.TxPdoTree()->expandAll();
            // The run may already be going, because WaitFor answers the question about cyclic data
            // exchange with OK. The test matters as the same handler is called further down to
            // stop the run.
            if (!m_dlg.IsRunning())
                m_dlg.OnBnClickedBtnRun();
            WaitFor([this] { return m_dlg.IsRunning(); }, QStringLiteral("the run to start"), 10000, [this] { Next(); });
        },
        [this] {
            // The plot of drive 0's statusword, shown as its menu's "Plot" does.
            const QModelIndex value = FindValue(m_dlg.TxPdoTree(), 0x6041);
            QMenu *pMenu = value.isValid() ? m_dlg.TxPdoTree()->ShowValueMenu(value, QPoint(0, 0)) : nullptr;
            auto *pPlotAct = pMenu ? pMenu->findChild<QAction *>(QStringLiteral("plotAction")) : nullptr;
            if (!pPlotAct)
                return Fail(QStringLiteral("no plot entry in the TxPDO menu"));
            pPlotAct->trigger();
            pMenu->close();
            // Gives the plot two seconds of the run before both pictures are taken.
            QTimer::singleShot(2000, this, [this] {
                Save(QStringLiteral("main-run"), &m_dlg);
                CPdoPlotWnd *pPlot = m_dlg.RunCtrl().PlotWnd();
                if (!pPlot)
                    return Fail(QStringLiteral("the plot did not open"));
                Save(QStringLiteral("plot"), pPlot);
                Next();
            });
        },
        [this] {
            // A second of the run recorded from the plot window, then opened
            // there as "Open recording…" does.
            CPdoPlotWnd *pPlot = m_dlg.RunCtrl().PlotWnd();
            const QString strFile = QDir(m_strDir).filePath(QStringLiteral("recording.csv"));
            RecordSettings settings;
            settings.strPath = strFile;
            settings.entries = RecordEntries::plotted;
            // An empty text means that the recording started; any other text is the reason it did
            // not.
            const QString strWhy = pPlot ? pPlot->StartRecording(settings) : QStringLiteral("no plot window");
            if (!strWhy.isEmpty())
                return Fail(QStringLiteral("the recording did not start: ") + strWhy);
            QTimer::singleShot(1500, this, [this, strFile] {
                CPdoPlotWnd *pWnd = m_dlg.RunCtrl().PlotWnd();
                pWnd->StopRecording();
                // Stopping does not finish the file at once; the status text tells when it is
                // complete and can be opened.
                WaitFor([pWnd] { return pWnd->RecordStatusText().startsWith(QLatin1String("Recorded")); },
                        QStringLiteral("the recording to end"), 10000, [this, pWnd, strFile] {
                    // Both signals are connected before OpenRecording is called, so neither
                    // outcome can be missed.
                    connect(pWnd, &CPdoPlotWnd::recordingFailed, this,
                            [this](const QString &strText) { Fail(QStringLiteral("the recording did not open: ") + strText); });
                    connect(pWnd, &CPdoPlotWnd::recordingOpened, this, [this, pWnd, strFile] {
                        QTimer::singleShot(300, this, [this, pWnd, strFile] {
                            Save(QStringLiteral("plot-recording"), pWnd);
                            // The recording serves only this picture and is removed from the
                            // output folder afterwards.
                            QFile::remove(strFile);
                            pWnd->close();
                            Next();
                        });
                    });
                    pWnd->OpenRecording(strFile);
                });
            });
        },
        [this] {
            const QModelIndex value = FindValue(m_dlg.RxPdoTree(), 0x6040);
            if (!value.isValid())
                return Fail(QStringLiteral("no controlword in the RxPDO tree"));
            ShotModal(QStringLiteral("output-editor"), [this, value] { m_dlg.RxPdoTree()->OpenOutputEditor(value); }, 300);
        },
        [this] {
            m_dlg.OnBnClickedBtnRun();
            // Waits for idle as well as for the end of the run, so that the next step does not
            // change the slave while the dialog is still busy.
            WaitFor([this] { return !m_dlg.IsRunning() && Idle(); }, QStringLiteral("the run to stop"), 10000,
                    [this] { Next(); });
        },
        [this] {
            auto *pCombo = m_dlg.findChild<QComboBox *>(QStringLiteral("slaveCombo"));
            pCombo->setCurrentIndex(0);
            // Emitted by hand again, as for "All" above.
            emit pCombo->activated(0);
            AfterIdle([this] { Next(); });
        },
        [this] {
            // The dictionary fetched, as "Get OD" does.
            ShotModal(
                QStringLiteral("sdo"), [this] { Press("sdoButton"); }, 200,
                [](QDialog *pDlg) {
                    if (auto *pGet = pDlg->findChild<QPushButton *>(QStringLiteral("getOdButton")))
                        pGet->click();
                },
                [](QDialog *pDlg) {
                    const auto *pList = pDlg->findChild<QAbstractItemView *>(QStringLiteral("objectList"));
                    const auto *pProgress = pDlg->findChild<QWidget *>(QStringLiteral("odProgress"));
                    // Both conditions are needed: a hidden progress bar alone could also mean that
                    // the fetch has not begun, and rows alone that it is still going on.
                    return pList && pList->model() && pList->model()->rowCount() > 0 && pProgress &&
                           !pProgress->isVisible();
                });
        },
        [this] {
            // Slave 0's EEPROM read into the hex view.
            ShotModal(
                QStringLiteral("sii-editor"), [this] { Trigger("siiEditorAction"); }, 200,
                [](QDialog *pDlg) {
                    if (auto *pRead = pDlg->findChild<QPushButton *>(QStringLiteral("readButton")))
                        pRead->click();
                },
                [](QDialog *pDlg) {
                    const auto *pProgress = pDlg->findChild<QWidget *>(QStringLiteral("siiProgress"));
                    const auto *pChecksum = pDlg->findChild<QLabel *>(QStringLiteral("checksumLabel"));
                    // The checksum text shows that data arrived; the hidden progress bar alone
                    // would also fit a read that has not started.
                    return pProgress && !pProgress->isVisible() && pChecksum && !pChecksum->text().isEmpty();
                });
        },
        [this] { ShotModal(QStringLiteral("peripheral"), [this] { Trigger("peripheralAction"); }, 1000); },
        [this] { ShotModal(QStringLiteral("code-generator"), [this] { Trigger("codeGeneratorAction"); }, 300); },
        [this] { ShotModal(QStringLiteral("configure-network"), [this] { Trigger("configureNetworkAction"); }, 500); },
        [this] {
            // Damaged frames enter slave 2 at port A: a bad cable from slave 1.
            Fault(QStringLiteral("crc 2 A 5"));
            ShotWindow(QStringLiteral("diag-bad-cable"), [this] { Trigger("netDiagAction"); }, 200, true,
                       [](QWidget *pWnd) { return FindingsSay(pWnd, "errors enter slave 2 at port A"); });
        },
        [this] {
            // The cable behind slave 2 pulled: slave 3 no longer answers.
            Fault(QStringLiteral("link 2 B down"));
            WaitFor([this] { return m_pKept && FindingsSay(m_pKept, "slave 3 (IO 2DI/2DO bytes) does not answer"); },
                    QStringLiteral("the findings of the pulled cable"), 20000, [this] {
                // The picture must come before the link is restored, as the finding describes the
                // pulled cable.
                Save(QStringLiteral("diag-pulled-cable"), m_pKept);
                Fault(QStringLiteral("link 2 B up"));
                // The distributed clocks page: slave 1's clock drifts out of range.
                Fault(QStringLiteral("drift 1 3000"));
                if (auto *pPages = m_pKept->findChild<QTabWidget *>(QStringLiteral("diagPages")))
                    pPages->setCurrentIndex(1);
                // No text is polled for here; the drift simply gets four seconds to show on the
                // page.
                QTimer::singleShot(4000, this, [this] {
                    Save(QStringLiteral("diag-clocks"), m_pKept);
                    // Takes the drift back, so that the remaining steps run without any of the
                    // faults set above.
                    Fault(QStringLiteral("drift 1 0"));
                    m_pKept->close();
                    m_pKept = nullptr;
                    QTimer::singleShot(1500, this, [this] { AfterIdle([this] { Next(); }); });
                });
            });
        },
        [this] {
            // The handler that opened the device is used here to close it, which the check below
            // confirms.
            m_dlg.OnBnClickedBtnOpen();
            AfterIdle([this] {
                if (m_dlg.IsDeviceOpen())
                    return Fail(QStringLiteral("the device did not close"));
                Next();
            });
        },
        // The chip's firmware update wants the device closed.
        [this] { ShotWindow(QStringLiteral("fw-update"), [this] { Trigger("fwUpdateAction"); }, 500, false); },
    };
}

// Checks what the run cannot do without before the time limit starts. Both failures end the run
// through the same callback as later ones, and the first step runs from the event loop half a
// second after this returns.
void CScreenshotRun::Start()
{
    if (!QDir().mkpath(m_strDir))
        return Fail(QStringLiteral("cannot make the folder ") + m_strDir);
    if (m_strControl.isEmpty())
        return Fail(QStringLiteral("KYT_SIM_CONTROL names no file for the cable faults"));
    m_limit.start();
    m_nStep = 0;
    QTimer::singleShot(500, this, [this] { m_steps[0](); });
}

// Counts up first, so after the last step m_nStep equals the number of steps and the list of
// pictures is written instead. The delayed call reads m_nStep only when it fires, which is why a
// step must not call this twice.
void CScreenshotRun::Next()
{
    if (m_bDone)
        return;
    if (++m_nStep < m_steps.size()) {
        // Later, so a dialog's own loop has ended first.
        QTimer::singleShot(100, this, [this] { m_steps[m_nStep](); });
        return;
    }
    // QSaveFile replaces shots.txt only on commit, so a failed write leaves no half-written list
    // behind.
    QSaveFile list(QDir(m_strDir).filePath(QStringLiteral("shots.txt")));
    if (!list.open(QIODevice::WriteOnly | QIODevice::Text))
        return Fail(QStringLiteral("cannot write shots.txt"));
    list.write((m_astrSaved.join(QLatin1Char('\n')) + QLatin1Char('\n')).toUtf8());
    if (!list.commit())
        return Fail(QStringLiteral("cannot write shots.txt"));
    // Set before the callbacks, so that anything still pending finds the run over.
    m_bDone = true;
    m_limit.stop();
    m_report(QStringLiteral("KytOxa screenshots: %1 pictures in %2").arg(m_astrSaved.size()).arg(m_strDir));
    m_end(0);
}

// Only the first failure is reported. It does not unwind its caller: a step whose Save failed runs
// on to its Next(), which then returns at once. The step number is counted from 1, so a failure to
// write shots.txt shows as one past the last step.
void CScreenshotRun::Fail(const QString &strWhy)
{
    if (m_bDone)
        return;
    m_bDone = true;
    m_report(QStringLiteral("KytOxa screenshots: FAILED at step %1: %2").arg(m_nStep + 1).arg(strWhy));
    m_end(1);
}

bool CScreenshotRun::Idle() const { return !m_dlg.IsBusy() && !m_dlg.IsReadingSlaves() && !m_dlg.IsNamingEntries(); }

// Returns at once and calls then later from a timer. The timer also fires inside the loop of a
// modal dialog, which is what lets ShotModal work on a dialog while the call that opened it is
// still blocked. The limit counts polls rather than clock time, so it stretches when the event
// loop is held up.
void CScreenshotRun::WaitFor(std::function<bool()> pred, const QString &strWhat, int limitMs, Step then)
{
    auto *pPoll = new QTimer(this);
    // Shared, because the lambda's own copies are const and the count must last from one poll to
    // the next.
    auto nLeft = std::make_shared<int>(limitMs / kPollMs);
    connect(pPoll, &QTimer::timeout, this, [this, pPoll, nLeft, pred = std::move(pred), strWhat, then = std::move(then)] {
        if (m_bDone) {
            pPoll->deleteLater();
            return;
        }
        // OP offers the cyclic run, which the manual shows next; any other
        // message box nobody asked for would wait forever.
        if (auto *pBox = qobject_cast<QMessageBox *>(QApplication::activeModalWidget())) {
            QAbstractButton *pYes = pBox->button(QMessageBox::Ok);
            if (pBox->text().startsWith(QLatin1String("Do you want to run cyclic data exchange")) && pYes) {
                // The wait goes on after the answer, and this poll is not counted against the
                // limit.
                pYes->click();
                return;
            }
            pPoll->deleteLater();
            return Fail(QStringLiteral("a message box asked: ") + pBox->text());
        }
        if (pred()) {
            // Stopped before then() runs: deleteLater takes effect only back in the event loop,
            // and a loop started by then() could otherwise let this timer fire again.
            pPoll->stop();
            pPoll->deleteLater();
            then();
        }
        else if (--*nLeft <= 0) {
            // The condition is tried before the count, so it can still succeed on the last poll.
            pPoll->deleteLater();
            Fail(QStringLiteral("waited in vain for ") + strWhat);
        }
    });
    pPoll->start(kPollMs);
}

// grab() renders the widget itself, so other windows lying over it do not show in the picture. A
// null widget counts as a failure. Names are collected in the order of the pictures for shots.txt.
void CScreenshotRun::Save(const QString &strName, QWidget *pWidget)
{
    const QString strPath = QDir(m_strDir).filePath(strName + QStringLiteral(".png"));
    if (!pWidget || !pWidget->grab().save(strPath, "PNG"))
        return Fail(QStringLiteral("cannot save ") + strPath);
    m_astrSaved << strName;
    m_report(QStringLiteral("KytOxa screenshots: ") + strName);
}

void CScreenshotRun::ShotModal(const QString &strName, const std::function<void()> &trigger, int settleMs,
                               std::function<void(QDialog *)> prepare, std::function<bool(QDialog *)> ready)
{
    // The poll runs inside the dialog's own loop; the dialog is grabbed and
    // closed there, and the run goes on once that loop is over.
    WaitFor([] { return qobject_cast<QDialog *>(QApplication::activeModalWidget()) != nullptr; },
            QStringLiteral("the dialog ") + strName, 30000, [this, strName, settleMs, prepare, ready] {
                // Held weakly, since the dialog may close between two polls.
                QPointer<QDialog> pDlg = qobject_cast<QDialog *>(QApplication::activeModalWidget());
                if (prepare)
                    prepare(pDlg);
                // A dialog that has vanished ends this wait too, so the run fails with the true
                // reason below and not after 30 seconds of waiting. Without a ready test the wait
                // ends at the first poll.
                WaitFor([pDlg, ready] { return !pDlg || !ready || ready(pDlg); },
                        QStringLiteral("the dialog's work: ") + strName, 30000, [this, strName, settleMs, pDlg] {
                    QTimer::singleShot(settleMs, this, [this, strName, pDlg] {
                        if (!pDlg)
                            return Fail(QStringLiteral("the dialog closed by itself: ") + strName);
                        Save(strName, pDlg);
                        // Rejecting ends the dialog's loop, and with it the blocked trigger()
                        // call, without accepting anything in the dialog.
                        pDlg->reject();
                        AfterIdle([this] { Next(); });
                    });
                });
            });
    // Must come after WaitFor: opening a modal dialog may not return until it is closed, so a poll
    // set up later would never see it. If the trigger itself fails, m_bDone ends the poll.
    trigger();
}

void CScreenshotRun::ShotWindow(const QString &strName, const std::function<void()> &trigger, int settleMs,
                                bool bKeepOpen, std::function<bool(QWidget *)> ready)
{
    // Must be taken before the trigger, or the new window would count as an old one.
    const QSet<QWidget *> before = VisibleTopLevels();
    WaitFor([before] { return !(VisibleTopLevels() - before).isEmpty(); }, QStringLiteral("the window ") + strName,
            30000, [this, before, strName, settleMs, bKeepOpen, ready] {
                // Expects the trigger to open a single window; with several new ones the set's
                // order, which is not defined, would decide which is taken.
                QPointer<QWidget> pWnd = *(VisibleTopLevels() - before).begin();
                WaitFor([pWnd, ready] { return !pWnd || !ready || ready(pWnd); },
                        QStringLiteral("the window's work: ") + strName, 30000, [this, pWnd, strName, settleMs, bKeepOpen] {
                QTimer::singleShot(settleMs, this, [this, pWnd, strName, bKeepOpen] {
                    if (!pWnd)
                        return Fail(QStringLiteral("the window closed by itself: ") + strName);
                    Save(strName, pWnd);
                    // Whoever uses the kept window later has to close it and clear m_pKept, as the
                    // clocks step does.
                    if (bKeepOpen)
                        m_pKept = pWnd;
                    else
                        pWnd->close();
                    Next();
                });
                });
            });
    // Polled from here on, so a message box the trigger shows is seen.
    trigger();
}

// Appends, so the lines written earlier stay in the file. The file is closed on return, so each
// line is handed over before the next step looks for its effect.
void CScreenshotRun::Fault(const QString &strLine)
{
    QFile file(m_strControl);
    if (!file.open(QIODevice::Append | QIODevice::Text) || file.write((strLine + QLatin1Char('\n')).toUtf8()) < 0)
        Fail(QStringLiteral("cannot write ") + m_strControl);
}

bool CScreenshotRun::Press(const char *pszButton)
{
    auto *pButton = m_dlg.findChild<QPushButton *>(QLatin1String(pszButton));
    // A click on a disabled button does nothing, so without this test the run would fail only
    // later, with a wait that ran out.
    if (!pButton || !pButton->isEnabled()) {
        Fail(QStringLiteral("no enabled button ") + QLatin1String(pszButton));
        return false;
    }
    pButton->click();
    return true;
}

void CScreenshotRun::Click(const char *pszButton)
{
    // After a failed press the run is already over, so nothing more is queued.
    if (Press(pszButton))
        AfterIdle([this] { Next(); });
}

void CScreenshotRun::Trigger(const char *pszAction)
{
    auto *pAction = m_dlg.findChild<QAction *>(QLatin1String(pszAction));
    if (!pAction || !pAction->isEnabled())
        return Fail(QStringLiteral("no enabled menu entry ") + QLatin1String(pszAction));
    // When the action opens a modal dialog, this returns only once that dialog is closed; the
    // waiting poll has to be set up beforehand.
    pAction->trigger();
}
