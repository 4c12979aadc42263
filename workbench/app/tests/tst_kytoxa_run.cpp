// The cyclic run from the main window on the virtual chip: Run refused
// outside SAFEOP/OP, a drive moved from the output editor while the run
// goes on, INIT and Close ending the worker.
#include "CKytOxaDlg.h"
#include "MyDlgRxPDOOut.h"
#include "MyNewTreeCtrl.h"
#include "PdoImage.h"
#include "ScriptedPrompt.h"
#include "SimSession.h"
#include "VirtualBench.h"
#include "WindowBench.h"

#include <QApplication>
#include <QComboBox>
#include <QLabel>
#include <QListWidget>
#include <QPushButton>
#include <QRadioButton>
#include <QSlider>
#include <QFile>
#include <QStatusBar>
#include <QTemporaryDir>
#include <QTimer>
#include <QtTest>

#include <functional>
#include <memory>

namespace {

struct Bench : WindowBench {
    // Open on USB, then SAFEOP and OP, answering the offer to run with OK.
    void RunInOp()
    {
        Find<QRadioButton>("usbRadio")->click();
        Click("openButton");
        Click("safeopButton");
        QVERIFY(Button("runButton")->isEnabled());
        prompt.Reply(Prompt::Answer::Ok);
        Click("opButton");
        QCOMPARE(prompt.Texts().last(), QStringLiteral("Do you want to run cyclic data exchange"));
        QVERIFY(dlg->IsRunning());
        QCOMPARE(Button("runButton")->text(), QStringLiteral("Stop"));
        QTRY_VERIFY(Log().contains(QStringLiteral("Start : CRC CNT(0) WKC CNT(0)")));
    }
    bool WorkerAlive() const { return dlg->RunCtrl().Worker().IsThreadAlive(); }
};

// Runs fn on the output editor once it is shown modally.
void WhenEditorShown(std::function<void(CMyDlgRxPDOOut &)> fn)
{
    QTimer::singleShot(0, [fn] {
        if (auto *pDlg = qobject_cast<CMyDlgRxPDOOut *>(QApplication::activeModalWidget()))
            fn(*pDlg);
        else
            WhenEditorShown(fn);
    });
}

} // namespace

class TestKytOxaRun : public QObject {
    Q_OBJECT

private slots:
    void runRefusedInPreop()
    {
        Bench b;
        b.Find<QRadioButton>("usbRadio")->click();
        b.Click("openButton");
        QCOMPARE(b.app.m_au8EcState[255], 0x02);
        QVERIFY(!b.Button("runButton")->isEnabled());
        b.dlg->OnBnClickedBtnRun(); // what the button would do
        QCOMPARE(b.prompt.Texts(), QStringList{QStringLiteral("Please set EC state to SAFE_OP or OPERATIONAL first")});
        QVERIFY(!b.dlg->IsRunning());
        QVERIFY(!b.WorkerAlive());
    }

    void driveMovesFromTheEditorWhileRunningAndInitStops()
    {
        Bench b;
        b.RunInOp();
        auto *pRx = b.Find<MyNewTreeCtrl>("rxPdoTree");
        auto *pTx = b.Find<MyNewTreeCtrl>("txPdoTree");
        const QModelIndex cw = FindValue(*pRx->PdoModel(), 0, QStringLiteral("0x6040:00"));
        const QModelIndex target = FindValue(*pRx->PdoModel(), 0, QStringLiteral("0x607A:00"));
        const QModelIndex status = FindValue(*pTx->PdoModel(), 0, QStringLiteral("0x6041:00"));
        const QModelIndex actual = FindValue(*pTx->PdoModel(), 0, QStringLiteral("0x6064:00"));
        QVERIFY(cw.isValid() && target.isValid() && status.isValid() && actual.isValid());

        // Shutdown, Switch on, Enable operation from the list.
        for (const int nEntry : {1, 2, 3}) {
            WhenEditorShown([nEntry](CMyDlgRxPDOOut &dlg) {
                dlg.findChild<QComboBox *>(QStringLiteral("controlwordCombo"))->setCurrentIndex(nEntry);
                QTest::qWait(200);
                dlg.accept();
            });
            emit pRx->doubleClicked(cw);
        }
        QTRY_COMPARE(status.data().toString().toInt() & 0x6F, 0x27);

        // The slider moves the drive while the dialog is open.
        WhenEditorShown([actual](CMyDlgRxPDOOut &dlg) {
            auto *pSlider = dlg.findChild<QSlider *>(QStringLiteral("valueSlider"));
            for (int i = 0; i < 6; ++i) {
                pSlider->setValue(pSlider->value() + 500);
                QTest::qWait(30);
            }
            QTRY_COMPARE_WITH_TIMEOUT(actual.data().toString(), QStringLiteral("3000"), 5000);
            dlg.accept();
        });
        emit pRx->doubleClicked(target);
        QCOMPARE(actual.data().toString(), QStringLiteral("3000"));
        QCOMPARE(target.data().toString(), QStringLiteral("3000"));
        QTRY_VERIFY(b.Find<QLabel>("cycleStatsLabel")->text().contains(QStringLiteral("exchanges/s")));

        // INIT stops the worker, then asks for INIT.
        b.Click("initButton");
        QVERIFY(!b.dlg->IsRunning());
        QCOMPARE(b.Button("runButton")->text(), QStringLiteral("Run"));
        QTRY_VERIFY_WITH_TIMEOUT(!b.WorkerAlive(), 1000);
        QCOMPARE(b.chip.net.alState(0), 0x01);
        QTRY_VERIFY(b.Find<QLabel>("cycleStatsLabel")->text().isEmpty());
    }

    // The cable pulled during Run through the control file: the run stops by
    // itself, the window says so and stays usable, Close works, and the next
    // Open works once the file says "ok" again.
    void pulledCableStopsTheRun()
    {
        QTemporaryDir dir;
        const QString strControl = dir.filePath(QStringLiteral("control"));
        auto say = [&strControl](const char *pszWord) {
            QFile file(strControl);
            QVERIFY(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
            file.write(pszWord);
        };
        say("ok\n");
        qputenv("KYT_SIM_CONTROL", strControl.toLocal8Bit());
        Bench b;
        qunsetenv("KYT_SIM_CONTROL");
        b.RunInOp();

        say("silent\n");
        QTRY_VERIFY_WITH_TIMEOUT(!b.dlg->IsRunning(), 10000);
        QTRY_VERIFY_WITH_TIMEOUT(!b.WorkerAlive(), 10000);
        QTRY_VERIFY(b.Log().last().startsWith(QStringLiteral("Link lost: ")));
        QVERIFY(b.dlg->statusBar()->currentMessage().startsWith(QStringLiteral("Link lost: ")));
        QCOMPARE(b.Button("runButton")->text(), QStringLiteral("Run"));
        QVERIFY(!b.Button("runButton")->isEnabled());
        QCOMPARE(b.dlg->Controls().images[3], StateImage::Error);
        QVERIFY(!b.dlg->IsBusy());

        b.Click("openButton");
        QCOMPARE(b.Button("openButton")->text(), QStringLiteral("Open"));
        QVERIFY(b.Log().contains(QStringLiteral("UserSys_Close done")));

        say("ok\n");
        QTest::qWait(2 * 100); // the file is read at most every 100 ms
        b.ClearLog();
        b.Click("openButton");
        QVERIFY2(b.Log().contains(QStringLiteral("Found 4 slaves")), qPrintable(b.Log().join('\n')));
        QCOMPARE(b.Button("openButton")->text(), QStringLiteral("Close"));
    }

    // A click that arrives while Close waits for the worker's last pass is
    // refused: no second sequence starts beside the close.
    void clickDuringCloseIsRefused()
    {
        Bench b;
        b.RunInOp();
        b.ClearLog();
        QTimer::singleShot(20, b.dlg.get(), [&b] { b.Button("preopButton")->click(); });
        b.Click("openButton");
        QTest::qWait(50);
        QVERIFY(b.WaitIdle());
        QVERIFY(!b.dlg->IsDeviceOpen());
        QVERIFY2(!b.Log().contains(QStringLiteral("Waiting KYT_EcatStateSet(255, 0x2)....")),
                 qPrintable(b.Log().join('\n')));
        QCOMPARE(b.Log().last(), QStringLiteral("UserSys_Close done"));
    }

    void closeWhileRunningLeavesNoThread()
    {
        Bench b;
        b.RunInOp();
        b.Click("openButton");
        QVERIFY(!b.dlg->IsRunning());
        QVERIFY(!b.WorkerAlive());
        QCOMPARE(b.Button("openButton")->text(), QStringLiteral("Open"));
        QVERIFY(b.Log().contains(QStringLiteral("UserSys_Close done")));
        QCOMPARE(b.Find<MyNewTreeCtrl>("txPdoTree")->model()->rowCount(), 0);
        QCOMPARE(b.dlg->RunCtrl().ValueItemCnt(), 0);
        QCOMPARE(b.chip.net.alState(0), 0x02); // out of OP before the library closed
    }
};

QTEST_MAIN(TestKytOxaRun)
#include "tst_kytoxa_run.moc"
