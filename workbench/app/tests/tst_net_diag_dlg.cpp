// "Tools" > "Network diagnostics…" on the virtual chip: a damaged cable
// named in the findings, its counters in the table and its cable red in the
// drawing, Clear counters, reads beside the cyclic run and the window's
// sequences, and a close while a sweep runs.
#include "CNetDiagDlg.h"
#include "ToolDialogs.h"
#include "WindowBench.h"

#include "kyt/sim/EniNetwork.hpp"

#include <QAction>
#include <QLabel>
#include <QPlainTextEdit>
#include <QPointer>
#include <QSettings>
#include <QSignalSpy>
#include <QStandardPaths>
#include <QHeaderView>
#include <QScrollBar>
#include <QTabWidget>
#include <QTableView>

#include <chrono>

using kyt::diag::CNetDiagDlg;
using kyt::diag::DcTableModel;
using kyt::diag::DiagCounterModel;
using kyt::diag::NetDiagContext;
using namespace std::chrono_literals;

namespace {

// An empty name gives the simulator's built-in network, and another name is looked up as an ENI
// file under KYT_SIM_TEST_DATA. A file that cannot be loaded ends the whole test program, so
// callers get a usable network or none of the tests go on.
kyt::sim::NetworkDescription NetworkOf(const QString &strEni)
{
    if (strEni.isEmpty())
        return kyt::sim::builtInNetwork();
    std::string error;
    auto net = kyt::sim::networkFromEniFile(QStringLiteral(KYT_SIM_TEST_DATA "/%1").arg(strEni).toStdString(), error);
    // qFatal does not return, which is why the dereference below needs no second check.
    if (!net)
        qFatal("%s", error.c_str());
    return *net;
}

// A window on the virtual chip with the diagnostics hook, its network up.
struct DiagBench : WindowBench {
    // The base builds the main window on the chosen network first, because the hook needs a
    // finished dlg to attach to. The period sets the pace of the sweeps: 20 ms gives short waits,
    // 0 ms runs them back to back.
    explicit DiagBench(std::chrono::milliseconds period, const QString &strEni = {}) : WindowBench(NetworkOf(strEni))
    {
        InstallNetDiag(*dlg, period);
    }
    // Goes through the menu action as a user would, then finds the dialog by its object name among
    // the main window's children. The dialog is deleted some time after it is closed, so callers
    // keep the result in a QPointer. Returns nullptr while the action is disabled.
    CNetDiagDlg *OpenDiag() const
    {
        QAction *pAct = Find<QAction>("netDiagAction");
        // Triggering a disabled action does nothing, so without this check the lookup below could
        // return a dialog left open from before and hide the refusal.
        if (!pAct->isEnabled())
            return nullptr;
        pAct->trigger();
        return dlg->findChild<CNetDiagDlg *>(QStringLiteral("netDiagDlg"));
    }
    QString Findings(CNetDiagDlg *pDiag) const
    {
        return pDiag->findChild<QPlainTextEdit *>(QStringLiteral("diagFindings"))->toPlainText();
    }
    QString Status(CNetDiagDlg *pDiag) const
    {
        return pDiag->findChild<QLabel *>(QStringLiteral("diagStatus"))->text();
    }
};

// Reads a counter through the model attached to the table view, so the tests compare the text a
// user sees. rowOf turns slave and port (0 for A, 1 for B) into the table row.
QString Cell(CNetDiagDlg *pDiag, int nSlave, int nPort, int nColumn)
{
    const QAbstractItemModel *pModel = pDiag->findChild<QTableView *>(QStringLiteral("diagCounters"))->model();
    return pModel->index(DiagCounterModel::rowOf(nSlave, nPort), nColumn).data().toString();
}

} // namespace

class TestNetDiagDlg : public QObject {
    Q_OBJECT

private slots:
    void initTestCase();
    // Qt Test pairs this with the slot of the same name without _data and runs that slot once per
    // row, so the two names have to change together.
    void damagedCableNamedAndCleared_data();
    void damagedCableNamedAndCleared();
    void readsBesideTheCyclicRunAndSequences();
    void closeWhileASweepRuns();
    void countersFitTheDefaultWidth();
    void clocksPageAfterAFault();
};

void TestNetDiagDlg::initTestCase()
{
    QStandardPaths::setTestModeEnabled(true);
    // Must come before the QSettings below, which takes its storage place from this name. Clearing
    // it then keeps values saved by an earlier run out of these tests.
    QCoreApplication::setOrganizationName(QStringLiteral("KytOxa test"));
    QSettings().clear();
}

// A fault reads "crc slave port count". The slave and port columns say where the errors are
// counted, while cable is the number of the slave at the far end from the master, since that is
// how the layout looks cables up.
void TestNetDiagDlg::damagedCableNamedAndCleared_data()
{
    QTest::addColumn<QString>("eni");
    QTest::addColumn<QString>("fault");
    QTest::addColumn<int>("slave");
    QTest::addColumn<int>("port");
    QTest::addColumn<int>("cable"); // the slave whose cable turns red
    QTest::addColumn<QString>("finding");
    QTest::newRow("into a slave's port A") << QString() << "crc 2 A 5" << 2 << 0 << 2
                                           << "check the cable from slave 1 port B to slave 2 port A";
    // Frames returning from slave 2 are counted at slave 1 port B, so the counter belongs to slave
    // 1 but the red cable is still the one to slave 2.
    QTest::newRow("on the way back") << QString() << "crc 1 B 3" << 1 << 1 << 2
                                     << "check the cable from slave 2 port A to slave 1 port B";
    QTest::newRow("from the master") << QString() << "crc 0 A 4" << 0 << 0 << 0
                                     << "check the cable from the master to slave 0 port A";
    // Slave 6 hangs on port C of slave 2, not on slave 5, so a finding that took the previous
    // position as the neighbour would fail here.
    QTest::newRow("junction's port C, from an ENI file")
        << "junction_eni.xml" << "crc 6 A 2" << 6 << 0 << 6 << "check the cable from slave 2 port C to slave 6 port A";
}

void TestNetDiagDlg::damagedCableNamedAndCleared()
{
    QFETCH(QString, eni);
    QFETCH(QString, fault);
    QFETCH(int, slave);
    QFETCH(int, port);
    QFETCH(int, cable);
    QFETCH(QString, finding);

    DiagBench b(20ms, eni);
    // The action stays disabled until the network is up, and Open() below is what brings it up.
    QVERIFY(!b.Find<QAction>("netDiagAction")->isEnabled());
    b.Open();
    QVERIFY(b.dlg->IsNetReady());
    QPointer<CNetDiagDlg> pDiag = b.OpenDiag();
    QVERIFY(pDiag);
    QVERIFY(pDiag->isVisible());
    QVERIFY(!pDiag->isModal());
    QTRY_VERIFY(b.Findings(pDiag).startsWith(QLatin1String("No errors found")));
    const auto nSlaves = static_cast<int>(b.chip.net.slaveCount());
    // One arg() call replaces both %1 marks, so with 4 slaves the text must contain "4 slave(s), 4
    // answered".
    QVERIFY2(b.Status(pDiag).contains(QStringLiteral("%1 slave(s), %1 answered").arg(nSlaves)), qPrintable(b.Status(pDiag)));
    QCOMPARE(b.OpenDiag(), pDiag.data()); // one window

    // Each sweep shown: was the counter highlighted as risen?
    std::vector<bool> rose;
    // Connected before the fault is injected, so the sweep that first sees the counter rise cannot
    // be missed. Using pDiag as the context ends the connection together with the dialog.
    connect(pDiag, &CNetDiagDlg::SweepShown, pDiag, [&] {
        rose.push_back(pDiag->Counters().rose(DiagCounterModel::rowOf(slave, port), DiagCounterModel::ColInvalidFrames));
    });
    // control() answers with an error text, so an empty string means the chip accepted the fault.
    QCOMPARE(QString::fromStdString(b.chip.net.control(fault.toStdString())), QString());
    QTRY_VERIFY2(b.Findings(pDiag).contains(finding), qPrintable(b.Findings(pDiag)));
    // Fields are counted from 0, so field 3 of "crc 2 A 5" is "5", the number of errors both
    // counter columns must show.
    const QString strCount = fault.section(QLatin1Char(' '), 3);
    QCOMPARE(Cell(pDiag, slave, port, DiagCounterModel::ColInvalidFrames), strCount);
    QCOMPARE(Cell(pDiag, slave, port, DiagCounterModel::ColRxErrors), strCount);
    const kyt::diag::DiagCable *pCable = pDiag->Topology().layout().cableTo(cable);
    QVERIFY(pCable);
    QCOMPARE(pCable->state, kyt::diag::CableState::errors);
    // The fault must stay on its own cable: an error state on a neighbour would send the user to
    // the wrong place.
    for (const auto &c : pDiag->Topology().layout().cables())
        QVERIFY2(c.nChild == cable || c.state == kyt::diag::CableState::ok, qPrintable(QString::number(c.nChild)));
    // Highlighted in the sweep that saw it rise, not in the ones after.
    QTRY_VERIFY(rose.size() >= 2 && !rose.back());
    // The wait above ends once a later sweep shows no rise. The count on the chip no longer
    // changes by then, so exactly one sweep may have been highlighted.
    QCOMPARE(std::count(rose.begin(), rose.end(), true), 1);

    QTest::mouseClick(pDiag->findChild<QPushButton *>(QStringLiteral("btnClearCounters")), Qt::LeftButton);
    QTRY_VERIFY(b.Findings(pDiag).startsWith(QLatin1String("No errors found")));
    QCOMPARE(Cell(pDiag, slave, port, DiagCounterModel::ColInvalidFrames), QStringLiteral("0"));
    QCOMPARE(pDiag->Topology().layout().cableTo(cable)->state, kyt::diag::CableState::ok);
    QVERIFY2(b.Status(pDiag).contains(QLatin1String("Counters cleared at")), qPrintable(b.Status(pDiag)));

    QTest::mouseClick(pDiag->findChild<QPushButton *>(QStringLiteral("btnClose")), Qt::LeftButton);
    // The dialog disappears through the event loop rather than inside the click, so this has to be
    // a retrying check.
    QTRY_VERIFY(!pDiag);
    QCOMPARE(b.prompt.Unexpected(), 0);
}

void TestNetDiagDlg::readsBesideTheCyclicRunAndSequences()
{
    DiagBench b(20ms);
    b.Open();
    b.Click("safeopButton");
    b.prompt.Reply(Prompt::Answer::Ok);
    b.Click("opButton");
    QVERIFY(b.dlg->IsRunning());
    QPointer<CNetDiagDlg> pDiag = b.OpenDiag();
    QVERIFY(pDiag);
    QSignalSpy sweeps(pDiag, &CNetDiagDlg::SweepShown);
    const uint64_t u64Cycles = b.chip.net.cycles();
    // Both numbers must advance in the same wait: sweeps that starve the cyclic exchange fail
    // this, and so does an exchange that keeps the sweeps out.
    QTRY_VERIFY(sweeps.count() >= 3 && b.chip.net.cycles() > u64Cycles + 3);
    QVERIFY(!b.dlg->IsBusy());

    // A click runs its sequence at once; the reads wait for it and go on after.
    b.Select(1);
    b.Click("preopButton");
    // Compared without a retry, because the sequence has to be finished when Click returns. 0x02
    // is PREOP; leaving OP for one slave also ends the cyclic run.
    QCOMPARE(b.chip.net.alState(1), 0x02);
    QVERIFY(!b.dlg->IsRunning());
    // Counted after the sequence, so the two further sweeps prove that reading resumed and did not
    // merely finish something already under way.
    const qsizetype nAfter = sweeps.count();
    QTRY_VERIFY(sweeps.count() >= nAfter + 2);
    QVERIFY(b.Findings(pDiag).startsWith(QLatin1String("No errors found")));

    // The network goes down with the device: the reads stop and say why.
    b.Click("openButton");
    QVERIFY(!b.dlg->IsDeviceOpen());
    QTRY_VERIFY(b.Status(pDiag).startsWith(QLatin1String("The network is not up")));
    QVERIFY(!pDiag->findChild<QPushButton *>(QStringLiteral("btnClearCounters"))->isEnabled());
    QVERIFY(!b.Find<QAction>("netDiagAction")->isEnabled());
    const qsizetype nDown = sweeps.count();
    // Five times the 20 ms period, long enough for a sweep that was still scheduled to show up in
    // the count.
    QTest::qWait(100);
    QCOMPARE(sweeps.count(), nDown);
    pDiag->close();
    QTRY_VERIFY(!pDiag);
}

void TestNetDiagDlg::closeWhileASweepRuns()
{
    // Sweeps back to back: a close always finds one running.
    DiagBench b(0ms);
    b.Open();
    QPointer<CNetDiagDlg> pDiag = b.OpenDiag();
    QVERIFY(pDiag);
    QSignalSpy sweeps(pDiag, &CNetDiagDlg::SweepShown);
    // Waits for a finished sweep, so that the reading thread is known to be running when close()
    // is called.
    QVERIFY(sweeps.wait());
    pDiag->close();
    // Closing waits for the reads' thread, without blocking this one.
    QVERIFY(pDiag);
    // The dialog must outlive close() while its thread is still reading. It goes away in the wait
    // below, which keeps the event loop turning.
    QVERIFY(pDiag->Reading());
    QTRY_VERIFY(!pDiag);
    QVERIFY(!b.dlg->IsBusy());

    // The library is free for the window again, and a new window reads.
    b.Click("safeopButton");
    // 0x04 is SAFEOP. Reaching it shows that the ended reads no longer hold the library.
    QCOMPARE(b.chip.net.alState(0), 0x04);
    pDiag = b.OpenDiag();
    QVERIFY(pDiag);
    QSignalSpy again(pDiag, &CNetDiagDlg::SweepShown);
    QVERIFY(again.wait());
    // The main window goes with the dialog open: its destructor ends the reads.
}


void TestNetDiagDlg::countersFitTheDefaultWidth()
{
    // A 64-slave line of vendor terminals, names as long as theirs, every
    // counter at its largest: the table needs no sideways scroll bar.
    CNetDiagDlg dlg(NetDiagContext{});
    std::vector<kyt::services::DiagSlave> slaves(64);
    for (int i = 0; i < 64; ++i) {
        kyt::services::DiagSlave &s = slaves[static_cast<std::size_t>(i)];
        s.nPosition = i;
        s.strName = i % 2 ? "EL2008 8Ch. Dig. Output 24V, 0.5A" : "EL1008 8Ch. Dig. Input 24V, 3ms";
        s.bAnswered = true;
        // 255 is the largest value of an 8-bit counter and takes three digits, so it asks for the
        // widest cells.
        s.u8ProcessingUnitErrors = 255;
        s.u8PdiErrors = 255;
        for (kyt::services::DiagPort &p : s.ports)
            p = {true, true, true, 255, 255, 255, 255};
    }
    dlg.Counters().setSweep(slaves);
    dlg.show();
    QVERIFY(QTest::qWaitForWindowExposed(&dlg));
    QTest::qWait(50);
    const auto *pTable = dlg.findChild<QTableView *>(QStringLiteral("diagCounters"));
    // A scroll bar whose maximum is 0 has nothing to scroll, meaning that all columns fit into the
    // view.
    QCOMPARE(pTable->horizontalScrollBar()->maximum(), 0);
    // Each counter's header is readable whole.
    for (int c = DiagCounterModel::ColLink; c < DiagCounterModel::ColCount; ++c) {
        const QString strHeader = pTable->model()->headerData(c, Qt::Horizontal).toString();
        const QFontMetrics fm = pTable->horizontalHeader()->fontMetrics();
        // This overload of boundingRect honours line breaks, so a header of several lines is
        // measured by its widest line and not by the whole text in one row.
        QVERIFY2(pTable->columnWidth(c) >= fm.boundingRect(QRect(0, 0, 1000, 1000), 0, strHeader).width(),
                 qPrintable(strHeader));
    }
}

void TestNetDiagDlg::clocksPageAfterAFault()
{
    DiagBench b(20ms);
    b.Open(); // "DC Active" is checked
    QPointer<CNetDiagDlg> pDiag = b.OpenDiag();
    QVERIFY(pDiag);
    auto *pPages = pDiag->findChild<QTabWidget *>(QStringLiteral("diagPages"));
    QVERIFY(pPages);
    pPages->setCurrentWidget(pDiag->findChild<QWidget *>(QStringLiteral("dcPage")));
    QCOMPARE(pPages->tabText(pPages->currentIndex()), QStringLiteral("Distributed clocks"));
    // A lambda, because the text changes with the sweeps and the retrying checks must fetch it
    // anew on each try.
    const auto findings = [&] { return pDiag->findChild<QPlainTextEdit *>(QStringLiteral("dcFindings"))->toPlainText(); };
    QTRY_VERIFY_WITH_TIMEOUT(findings().startsWith(QLatin1String("The chip reports DC stable.")) &&
                                 findings().contains(QLatin1String("every DC slave within 100 ns")),
                             10000);
    const QAbstractItemModel *pTable = pDiag->findChild<QTableView *>(QStringLiteral("dcTable"))->model();
    QCOMPARE(pTable->rowCount(), 4);
    QCOMPARE(pTable->index(0, DcTableModel::ColReference).data().toString(), QStringLiteral("reference"));
    QCOMPARE(pTable->index(2, DcTableModel::ColDc).data().toString(), QStringLiteral("32 bit"));
    // A slave without distributed clocks keeps its row, so rows can be addressed by slave
    // position.
    QCOMPARE(pTable->index(3, DcTableModel::ColDc).data().toString(), QStringLiteral("none"));

    QCOMPARE(QString::fromStdString(b.chip.net.control("drift 2 3000")), QString());
    QTRY_VERIFY_WITH_TIMEOUT(findings().contains(QLatin1String("slave 2 (DIO 32DI/32DO): system time difference")), 10000);
    QVERIFY2(findings().contains(QLatin1String("beyond what the control loop can follow")), qPrintable(findings()));
    // The model returns a colour for the cell in trouble and an invalid variant otherwise, which
    // leaves the view's normal text colour in place.
    QVERIFY(pTable->index(2, DcTableModel::ColDifference).data(Qt::ForegroundRole).isValid()); // red
    QVERIFY(!pTable->index(1, DcTableModel::ColDifference).data(Qt::ForegroundRole).isValid());
    const auto &series = pDiag->Clocks().history().series();
    QCOMPARE(series.size(), std::size_t{2}); // slaves 1 and 2; the reference clock has no curve
    // Series are numbered without the reference clock, so index 0 is slave 1 and index 1 is slave
    // 2, the one made to drift.
    QVERIFY(!series[1].bSettled && series[0].bSettled);
    QVERIFY(series[1].points.size() >= 2);

    // A click in the main window while the page reads: it runs at once.
    b.Click("safeopButton");
    QTRY_COMPARE(b.chip.net.alState(0), uint8_t{0x04});
    QTest::mouseClick(pDiag->findChild<QPushButton *>(QStringLiteral("btnClose")), Qt::LeftButton);
    QTRY_VERIFY(!pDiag);
    QCOMPARE(b.prompt.Unexpected(), 0);
}

// Provides main() with a QApplication. The moc include has to follow, because the Q_OBJECT class
// is defined in this source file and not in a header.
QTEST_MAIN(TestNetDiagDlg)
#include "tst_net_diag_dlg.moc"
