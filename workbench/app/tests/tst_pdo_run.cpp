// Trees, cyclic run and output editor on the built-in virtual network (two
// CiA 402 drives, a 32-channel digital I/O module, a plain 2-byte I/O slave).
#include "MyDlgRxPDOOut.h"
#include "PdoImage.h"
#include "PdoPlotWnd.h"
#include "PdoRunCtrl.h"
#include "SimSession.h"

#include <QApplication>
#include <QComboBox>
#include <QElapsedTimer>
#include <QFile>
#include <QImage>
#include <QPushButton>
#include <QTemporaryDir>
#include <QHBoxLayout>
#include <QSlider>
#include <QTest>
#include <QTimer>

#include <functional>
#include <memory>

namespace {

// Runs fn on the editor once it is shown.
void WhenEditorShown(std::function<void(CMyDlgRxPDOOut &)> fn)
{
    // The zero timer fires from the next event loop that runs, so arm this just before
    // OpenOutputEditor: fn then runs inside the editor's own loop. It must end with accept or
    // reject, because OpenOutputEditor returns only once the dialog is closed. While no visible
    // editor is found, the search queues itself again; after one call of fn it stops.
    QTimer::singleShot(0, [fn] {
        for (QWidget *pTop : QApplication::topLevelWidgets()) {
            auto *pDlg = qobject_cast<CMyDlgRxPDOOut *>(pTop);
            if (pDlg && pDlg->isVisible()) {
                fn(*pDlg);
                return;
            }
        }
        WhenEditorShown(fn);
    });
}

} // namespace

// Stops the run and waits, in the event loop, for the worker's end to be
// delivered.
bool StopAndWait(CPdoRunCtrl &ctrl)
{
    // Both lambdas share the flag on the heap, so a callback that arrives after the wait has timed
    // out still writes to live memory.
    auto pDone = std::make_shared<bool>(false);
    ctrl.StopThen([pDone] { *pDone = true; });
    return QTest::qWaitFor([pDone] { return *pDone; }, 5000);
}

// One simulated network, one window and one controller serve the whole class. Each test that needs
// a run brings the network to OP itself, and cleanup stops the worker again, so a test can start
// from a stopped controller whatever the one before it did.
class TestPdoRun : public QObject {
    Q_OBJECT

private:
    // Declared before the window, so it is destroyed after the window and the trees in it.
    SimSession m_sim;
    QWidget m_window;
    MyNewTreeCtrl *m_pRx = nullptr;
    MyNewTreeCtrl *m_pTx = nullptr;
    CPdoRunCtrl *m_pCtrl = nullptr;
    // Filled through logLine and emptied after each test; otherwise the start line of an earlier
    // run would satisfy the wait in RunInOp.
    QStringList m_log;

    // OP and the worker running with the trees built.
    void RunInOp()
    {
        // EtherCAT does not allow a jump from INIT straight to SAFEOP or OP, so the states are
        // requested one after the other.
        for (const unsigned uState : {KYT_AL_PREOP, KYT_AL_SAFEOP, KYT_AL_OP})
            QVERIFY(SimSession::ToState(static_cast<uint8_t>(uState)));
        QCOMPARE(m_pCtrl->OnRun(0x08), CPdoRunCtrl::RunResult::Started);
        // Started only tells that the run was accepted. The log line shows that the start was
        // reported with both counters at zero, and it has to match the whole line.
        QTRY_VERIFY(m_log.contains(QStringLiteral("Start : CRC CNT(0) WKC CNT(0)")));
    }
    QModelIndex Rx(int nSlv, const char *entry) { return FindValue(m_pCtrl->RxModel(), nSlv, QLatin1String(entry)); }
    QModelIndex Tx(int nSlv, const char *entry) { return FindValue(m_pCtrl->TxModel(), nSlv, QLatin1String(entry)); }
    // The entry must exist, as the pointer is dereferenced at once; check the index with isValid
    // first where that is in doubt.
    const PdoTreeEntry &RxEntry(int nSlv, const char *entry) { return *m_pCtrl->RxModel().Entry(Rx(nSlv, entry)); }
    const PdoTreeEntry &TxEntry(int nSlv, const char *entry) { return *m_pCtrl->TxModel().Entry(Tx(nSlv, entry)); }
    uint64_t Image(const QModelIndex &value)
    {
        const PdoTreeEntry *p = m_pCtrl->RxModel().Entry(value);
        // All ones stands for "no entry" or "read failed", so comparing it with an expected
        // controlword such as 0x80 fails the test instead of passing by chance.
        return p ? g_u8RxPDO.Read(p->nBitOffset, p->nBitLen).value_or(~0ull) : ~0ull;
    }

    // Walks drive 0 to "operation enabled" with the controlword list.
    void EnableDrive()
    {
        const QModelIndex cw = Rx(0, "0x6040:00");
        QVERIFY(cw.isValid() && Tx(0, "0x6041:00").isValid());
        const int nSwOffset = TxEntry(0, "0x6041:00").nBitOffset;
        // The order matters: a CiA 402 drive goes through its states one controlword at a time, so
        // each word must reach it before the next replaces it in the image. Every pass opens a new
        // editor and therefore arms a new callback.
        for (const int nEntry : {1, 2, 3}) { // Shutdown, Switch on, Enable operation
            WhenEditorShown([nEntry](CMyDlgRxPDOOut &dlg) {
                dlg.findChild<QComboBox *>(QStringLiteral("controlwordCombo"))->setCurrentIndex(nEntry);
                dlg.accept();
            });
            QCOMPARE(m_pRx->OpenOutputEditor(cw), int(QDialog::Accepted));
            QTest::qWait(200); // a few exchanges for the drive to take it
        }
        // The mask 0x6F keeps the statusword bits that encode the drive state and drops the
        // others, bit 4 among them: 0x37 & 0x6F gives 0x27, operation enabled. A failed read
        // counts as 0 and is simply tried again until the timeout.
        QTRY_COMPARE(static_cast<int>(g_u8TxPDO.Read(nSwOffset, 16).value_or(0) & 0x6F), 0x27);
    }

private slots:
    void initTestCase()
    {
        QCOMPARE(m_sim.Open(), QString());
        m_pRx = new MyNewTreeCtrl(&m_window);
        m_pTx = new MyNewTreeCtrl(&m_window);
        auto *pLayout = new QHBoxLayout(&m_window);
        pLayout->addWidget(m_pRx);
        pLayout->addWidget(m_pTx);
        m_pCtrl = new CPdoRunCtrl(m_pRx, m_pTx, &m_window);
        connect(m_pCtrl, &CPdoRunCtrl::logLine, this, [this](const QString &s) { m_log << s; });
        // The trees are built from the session's network description, so Open has to come first.
        // They are built once, and the tests look their entries up by slave and object.
        QCOMPARE(m_pCtrl->UpdatePdoTree(*m_sim.net), 0);
        m_window.resize(800, 600);
        m_window.show();
    }
    void cleanup()
    {
        // Waiting for the worker before clearing the log also removes lines that are delivered
        // while it stops.
        QVERIFY(StopAndWait(*m_pCtrl));
        m_log.clear();
    }
    void cleanupTestCase() { m_sim.Close(); }

    void treesShowTheNetwork()
    {
        const QAbstractItemModel &tx = *m_pTx->model();
        QCOMPARE(tx.rowCount(), m_sim.nSlvCnt);
        QCOMPARE(tx.index(1, 0).data().toString(), QStringLiteral("01-0x00078557/0x00015370"));
        // The inner index is slave 0 and the outer one its first child, the first PDO.
        QCOMPARE(tx.index(0, 0, tx.index(0, 0)).data().toString(), QStringLiteral("PDO[0x1A00]"));
        // Drive 0 inputs: statusword, position, mode display; then drive 1.
        QCOMPARE(TxEntry(0, "0x6064:00").nBitOffset, 16);
        QVERIFY(TxEntry(0, "0x6064:00").bSigned);
        // A drive's inputs take 16 + 32 + 8 = 56 bits, so the second drive's statusword starts at
        // bit 56.
        QCOMPARE(TxEntry(1, "0x6041:00").nBitOffset, 56);
        // The output image counts its own bits: the 16-bit controlword comes first, then the
        // target position.
        QCOMPARE(RxEntry(0, "0x607A:00").nBitOffset, 16);
        // Only the input tree's values are refreshed.
        QCOMPARE(m_pCtrl->ValueItemCnt(), 3 + 3 + 32 + 2);
        QVERIFY(Tx(2, "0x6000:20").isValid());
        QCOMPARE(TxEntry(2, "0x6000:20").nBitLen, 1);
    }

    void runRefusedOutsideSafeOpAndOp()
    {
        QVERIFY(SimSession::ToState(KYT_AL_PREOP));
        // The decision is made on the state byte passed in. 0x12 is PREOP (0x02) with the error
        // flag 0x10 set, and it is refused just like 0x02.
        for (const uint8_t u8State : {uint8_t{0x00}, uint8_t{0x01}, uint8_t{0x02}, uint8_t{0x12}}) {
            QCOMPARE(m_pCtrl->OnRun(u8State), CPdoRunCtrl::RunResult::Refused);
            QVERIFY(!m_pCtrl->Worker().IsThreadAlive());
        }
        // SAFEOP with the error flag (0x14) still allows a run, as do plain SAFEOP and OP.
        QVERIFY(RunAllowed(0x04) && RunAllowed(0x08) && RunAllowed(0x14));
    }

    void inputTreeFollowsTheNetwork()
    {
        RunInOp();
        // The I/O module mirrors its outputs to its inputs.
        const QModelIndex in = Tx(2, "0x6000:05");
        QVERIFY(Rx(2, "0x7000:05").isValid() && in.isValid());
        const int nOut = RxEntry(2, "0x7000:05").nBitOffset;
        // Written straight to the output image, without an editor. The worker sends it, the module
        // mirrors it, and the next exchange brings it back into the input tree.
        QVERIFY(g_u8RxPDO.Write(nOut, 1, 1));
        QTRY_COMPARE(in.data().toString(), QStringLiteral("1"));
        // Going back to 0 shows that the tree follows changes both ways and does not merely keep
        // the 1.
        QVERIFY(g_u8RxPDO.Write(nOut, 1, 0));
        QTRY_COMPARE(in.data().toString(), QStringLiteral("0"));
        QVERIFY(Tx(3, "0x6010:01").isValid()); // the plain slave as its SII describes it
        // The figures follow the run.
        QTRY_VERIFY(m_pCtrl->Worker().Stats().u64Exchanges >= 3);
        // Three exchanges give two periods, enough for a mean. The cycle is expected to take at
        // least 50 ms, so a 200 ms wait elsewhere spans about four exchanges at most.
        QVERIFY(m_pCtrl->Worker().Stats().dPeriodMeanMs >= 50.0);
    }

    void controlwordListWritesAtOnceEvenWhenCancelled()
    {
        RunInOp();
        const QModelIndex cw = Rx(1, "0x6040:00");
        QVERIFY(cw.isValid());
        // A known start value, so that the editor has to find the matching list entry when it
        // opens.
        QVERIFY(g_u8RxPDO.Write(RxEntry(1, "0x6040:00").nBitOffset, 16, 0x0F));
        bool bChecked = false;
        // Capturing locals by reference works here because the callback runs inside
        // OpenOutputEditor, before this function returns.
        WhenEditorShown([&](CMyDlgRxPDOOut &dlg) {
            auto *pCombo = dlg.findChild<QComboBox *>(QStringLiteral("controlwordCombo"));
            QCOMPARE(dlg.Mode(), EditorMode::List);
            QVERIFY(pCombo->isEnabled());
            QCOMPARE(pCombo->currentText(), QStringLiteral("Enable operation(0x0F)"));
            pCombo->setCurrentIndex(5);
            // Checked before the dialog closes: choosing an entry is enough to write it.
            QCOMPARE(Image(cw), uint64_t{0x80});
            bChecked = true;
            dlg.reject();
        });
        QCOMPARE(m_pRx->OpenOutputEditor(cw), int(QDialog::Rejected));
        QVERIFY(bChecked);
        // Rejecting the dialog does not bring back the earlier 0x0F.
        QCOMPARE(Image(cw), uint64_t{0x80});
        QCOMPARE(cw.data().toString(), QStringLiteral("128")); // the tree shows what the image holds
        // Input values, entry, PDO and slave nodes open nothing.
        QCOMPARE(m_pTx->OpenOutputEditor(Tx(1, "0x6041:00")), -1);
        for (QModelIndex up = cw.parent(); up.isValid(); up = up.parent())
            QCOMPARE(m_pRx->OpenOutputEditor(up), -1);
    }

    // Also the ThreadSanitizer case: the worker exchanges while the slider
    // writes the output image.
    void driveFollowsTheSliderWhileRunning()
    {
        RunInOp();
        // The drive has to be in operation enabled before it follows a target position.
        EnableDrive();
        const QModelIndex target = Rx(0, "0x607A:00");
        const QModelIndex actual = Tx(0, "0x6064:00");
        QVERIFY(target.isValid() && actual.isValid());
        // The cast to int32_t restores the sign before widening: a raw 0xFFFFFFFF becomes -1 and
        // not 4294967295, which is how the tree prints this signed value.
        const int64_t n64Start = static_cast<int32_t>(g_u8TxPDO.Read(TxEntry(0, "0x6064:00").nBitOffset, 32).value_or(0));
        bool bMoved = false;
        WhenEditorShown([&](CMyDlgRxPDOOut &dlg) {
            auto *pSlider = dlg.findChild<QSlider *>(QStringLiteral("valueSlider"));
            QCOMPARE(dlg.Mode(), EditorMode::Slider);
            QVERIFY(pSlider->isEnabled());
            // Ten steps of 500 add up to 5000. nPos only counts them; each step starts from the
            // slider's present value. The short wait runs the event loop, so exchanges and
            // refreshes fall between the writes.
            for (int nPos = 500; nPos <= 5000; nPos += 500) {
                pSlider->setValue(pSlider->value() + 500);
                QTest::qWait(20);
            }
            const QString strWant = QString::number(n64Start + 5000);
            QTRY_COMPARE_WITH_TIMEOUT(actual.data().toString(), strWant, 5000);
            bMoved = true;
            dlg.accept();
        });
        QCOMPARE(m_pRx->OpenOutputEditor(target), int(QDialog::Accepted));
        QVERIFY(bMoved);
        QCOMPARE(target.data().toString(), QString::number(n64Start + 5000));
    }

    void stopEndsTheWorker()
    {
        RunInOp();
        // Stop does not wait for the thread. IsRunning is false at once, while the thread itself
        // may take a moment longer to end.
        m_pCtrl->Stop(); // what INIT and PREOP do before their request
        QVERIFY(!m_pCtrl->IsRunning());
        QTRY_VERIFY_WITH_TIMEOUT(!m_pCtrl->Worker().IsThreadAlive(), 1000);
        QVERIFY(SimSession::ToState(KYT_AL_INIT));
        QCOMPARE(m_pCtrl->OnRun(0x01), CPdoRunCtrl::RunResult::Refused);
    }

    void closeWhileRunningReturnsWithinASecond()
    {
        RunInOp();
        QElapsedTimer timer;
        timer.start();
        // StopAndWait would accept up to 5 seconds; the timer sets the stricter limit of one.
        QVERIFY(StopAndWait(*m_pCtrl));
        QVERIFY2(timer.elapsed() < 1000, qPrintable(QString::number(timer.elapsed())));
        QVERIFY(!m_pCtrl->Worker().IsThreadAlive());
    }

    void plotFollowsChosenValues()
    {
        RunInOp();
        const PdoPlotChannel in = m_pCtrl->TxModel().PlotChannel(Tx(2, "0x6000:03"));
        const PdoPlotChannel out = m_pCtrl->RxModel().PlotChannel(Rx(2, "0x7000:03"));
        CPdoPlotWnd *pPlot = m_pCtrl->ShowPlot(in);
        m_pCtrl->ShowPlot(out);
        // Asking for a value that is already plotted adds no second series, so the count stays at
        // 2, with the input as series 0 and the output as series 1.
        m_pCtrl->ShowPlot(in);
        QCOMPARE(pPlot->ChannelCnt(), 2);
        QVERIFY(g_u8RxPDO.Write(out.nBitOffset, 1, 1));
        // The emptiness check must come first, since back() on an empty container is undefined.
        QTRY_VERIFY(!pPlot->Shown().Series(0).aSamples.empty() &&
                    pPlot->Shown().Series(0).aSamples.back().dValue == 1.0);
        pPlot->SetPaused(true);
        // Pausing freezes what is shown, not what is recorded: the count stands still for 200 ms
        // and is higher as soon as the pause ends, without waiting for another exchange.
        const std::size_t nFrozen = pPlot->Shown().Series(1).aSamples.size();
        QTest::qWait(200);
        QCOMPARE(pPlot->Shown().Series(1).aSamples.size(), nFrozen);
        pPlot->SetPaused(false);
        QVERIFY(pPlot->Shown().Series(1).aSamples.size() > nFrozen);

        // Saving goes through the window's prompts.
        QTemporaryDir dir;
        QStringList asked;
        QStringList warned;
        QString strNext;
        // The first callback stands in for the file dialog and returns strNext, so strNext must be
        // set before each click. The second collects warnings instead of showing them.
        m_pCtrl->SetPlotPrompts(
            [&](const QString &strCaption, const QString &) {
                asked << strCaption;
                return strNext;
            },
            [&](const QString &strText) { warned << strText; });
        strNext = dir.filePath(QStringLiteral("plot.csv"));
        QTest::mouseClick(pPlot->findChild<QPushButton *>(QStringLiteral("saveCsvButton")), Qt::LeftButton);
        QFile csv(strNext);
        QVERIFY(csv.open(QIODevice::ReadOnly));
        QVERIFY(csv.readLine().startsWith("time_s,\"Tx 02 0x6000:03\",\"Rx 02 0x7000:03\""));
        strNext = dir.filePath(QStringLiteral("plot.png"));
        QTest::mouseClick(pPlot->findChild<QPushButton *>(QStringLiteral("savePngButton")), Qt::LeftButton);
        QVERIFY(!QImage(strNext).isNull());
        // The folder does not exist, so the file cannot be created. The prompt is still asked a
        // third time, and the failure gives the only warning.
        strNext = dir.filePath(QStringLiteral("missing/plot.csv"));
        QTest::mouseClick(pPlot->findChild<QPushButton *>(QStringLiteral("saveCsvButton")), Qt::LeftButton);
        QCOMPARE(asked.size(), 3);
        QCOMPARE(warned.size(), 1);
        strNext.clear(); // cancelled: nothing written, nothing said
        QTest::mouseClick(pPlot->findChild<QPushButton *>(QStringLiteral("savePngButton")), Qt::LeftButton);
        QCOMPARE(warned.size(), 1);
        pPlot->close();
    }
};

// Supplies main with a QApplication, which the widgets need. The moc file is included below
// because the Q_OBJECT class is defined in this source file.
QTEST_MAIN(TestPdoRun)
#include "tst_pdo_run.moc"
