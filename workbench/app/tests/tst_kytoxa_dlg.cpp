// The main window against the virtual chip: controls are found by their
// object names, prompts are answered by a script, and what the chip was
// told is read from its record.
#include "AboutDlg.h"
#include "kyt/services/EcatCodes.h"
#include "kyt/services/Session.h"
#include "MyNewTreeCtrl.h"
#include "PdoPlotWnd.h"
#include "SlaveTable.h"
#include "CKytOxaDlg.h"
#include "LogHistory.h"
#include "ScriptedPrompt.h"
#include "VirtualBench.h"
#include "WindowBench.h"
#include "kyt/sim/EsiNetwork.hpp"

#include <QAction>
#include <QCheckBox>
#include <QComboBox>
#include <QDialogButtonBox>
#include <QLabel>
#include <QSettings>
#include <QStandardPaths>
#include <QTimer>
#include <QDir>
#include <QFile>
#include <QListWidget>
#include <QPushButton>
#include <QRadioButton>
#include <QStatusBar>
#include <QRegularExpression>
#include <QScrollBar>
#include <QMenu>
#include <QTableView>
#include <QTableWidget>
#include <QTemporaryDir>
#include <QtTest>

#include <cstdlib>
#include <functional>
#include <memory>
#include <optional>

using kyt::testing::VirtualBench;

namespace {

// Command code passed to VirtualBench::executed(), which returns the first data byte of each
// recorded command with this code. The tests compare that byte with a requested state: back() is
// the last state asked for, and an unchanged size() shows that a click sent no request to the
// chip.
constexpr uint8_t kCmdStateSet = 0x0C;

using Bench = WindowBench;

// Lines appear in this order, others may come between.
bool InOrder(const QStringList &log, const QStringList &want, QString *pstrMissing)
{
    // The search start moves past each match, so one log line can't satisfy two wanted lines. With
    // the log {A, B, A}, wanting {A, A} matches rows 0 and 2, while wanting {B, B} fails because
    // the second search starts at row 2.
    qsizetype at = 0;
    for (const QString &line : want) {
        // indexOf compares whole lines, so a wanted line must include the trailing newline where
        // the log's line has one; a prefix is not enough.
        const qsizetype found = log.indexOf(line, at);
        // Only the first missing line is reported, and *pstrMissing stays untouched on success.
        if (found < 0) {
            *pstrMissing = line;
            return false;
        }
        at = found + 1;
    }
    return true;
}

// This is a macro because QVERIFY2 returns from the function it is expanded in: here that ends the
// test slot itself and reports the caller's line. Literals and QStrings may be mixed, as both
// become items of the QStringList. The log argument appears twice, so a call such as b.Log() can
// be made again for the failure message.
#define VERIFY_IN_ORDER(log, ...)                                                                            \
    do {                                                                                                     \
        QString strMissing;                                                                                  \
        QVERIFY2(InOrder(log, QStringList{__VA_ARGS__}, &strMissing),                                        \
                 qPrintable(QStringLiteral("missing or out of order: \"%1\"\n").arg(strMissing) + log.join('\n'))); \
    } while (0)

} // namespace

// Qt Test runs the private slots in the order declared here, initTestCase first; a slot ending in
// _data supplies the rows of its namesake and is not a test of its own. Values such as
// g_pEcatNetInfo, g_u16RxPDOSize and the working directory belong to the process, so a test that
// changes them affects the ones after it. WindowBench's destructor closes a device that is still
// open and idle.
class TestKytOxaDlg : public QObject {
    Q_OBJECT

private slots:
    void initTestCase();
    void initialState();
    void aboutBox();
    void settingsAreRemembered();
    void closeStopsTheCyclicRun();
    void toolRefusals();
    void openAndClose_data();
    void openAndClose();
    void oneStepRuleRefusesAJump();
    void errorIsAcknowledgedInItsState();
    void opOfferOnlyWhenAllSlavesAreInOp();
    void openWithTheLinkDown();
    void openWithoutSlaves();
    void reset_data();
    void reset();
    void initParamApplied();
    void initParamMalformed();
    void reScanFromPreop();
    void reScanRefusedOutsidePreop();
    void pdoSizeInfo();
    void loadEniReadsTheRtaBuffer();
    void boardFirmwareUpdate();
    void boardFirmwareNeedsASlave();
    void slaveTableFollowsTheStates();
    void clickDuringTheTableReadRuns();
    void objectInfoAndNamesFromTheDictionary();
    void dictionaryNamesArriveAfterOpen();
    void boardFirmwareAlwaysLeavesBootstrap_data();
    void boardFirmwareAlwaysLeavesBootstrap();
    void clicksWhileBusyAreRefused();
    void linkIsFixedWhileOpenRuns();
    void logKeepsTheNewestLines();
    void everyControlUsableAtMinimumSize();
    void configureNetworkThenApplyTheEni();
};

void TestKytOxaDlg::initialState()
{
    // The device is never opened here, so these checks fix the state in which every other window
    // test begins. Entries that stay enabled without a device must give an answer of their own:
    // see pdoSizeInfo for the "KYT not ready" reply.
    Bench b;
    QCOMPARE(b.dlg->windowTitle(), QStringLiteral("ORVEK KYT-ZQ  Oxa"));
    QVERIFY(b.Find<QRadioButton>("usbRadio")->isChecked());
    QVERIFY(b.Find<QCheckBox>("dcActiveCheck")->isChecked());
    QVERIFY(b.Find<QRadioButton>("masterShiftRadio")->isChecked());
    QVERIFY(!b.Find<QRadioButton>("busShiftRadio")->isChecked());
    QVERIFY(!b.Find<QCheckBox>("pin12Check")->isChecked());
    QComboBox *pCycle = b.Find<QComboBox>("cycleTimeCombo");
    QCOMPARE(pCycle->count(), 7);
    QCOMPARE(pCycle->currentText(), QStringLiteral("2"));
    QCOMPARE(b.Button("openButton")->text(), QStringLiteral("Open"));
    // All the buttons share one check line, so the name is passed as the message; without it a
    // failure would not tell which button was enabled.
    for (const char *pszName : {"resetButton", "runButton", "loadEniButton", "sdoButton", "rescanButton", "initButton",
                                "preopButton", "safeopButton", "opButton"})
        QVERIFY2(!b.Button(pszName)->isEnabled(), pszName);
    QVERIFY(!b.Find<QComboBox>("slaveCombo")->isEnabled());
    QVERIFY(!b.Find<QAction>("cyclicTestAction")->isEnabled());
    QVERIFY(b.Find<QAction>("updatePdoSizeAction")->isEnabled());
    QVERIFY(b.Find<QAction>("boardFirmwareAction")->isEnabled());
    QCOMPARE(b.Find<QAction>("aboutAction")->text(), QStringLiteral("關於 KytOxa(&A)..."));

    // The shift radios keep exactly one checked.
    b.Find<QRadioButton>("busShiftRadio")->click();
    QVERIFY(b.Find<QRadioButton>("busShiftRadio")->isChecked());
    QVERIFY(!b.Find<QRadioButton>("masterShiftRadio")->isChecked());
    // The second click hits a radio that is already checked. It must stay checked, where a plain
    // toggle would leave neither of the two selected.
    b.Find<QRadioButton>("busShiftRadio")->click();
    QVERIFY(b.Find<QRadioButton>("busShiftRadio")->isChecked());
}

void TestKytOxaDlg::initTestCase()
{
    // Settings go to a test location, never to the user's.
    QStandardPaths::setTestModeEnabled(true);
    // The organisation name selects which store a default-constructed QSettings opens, so it has
    // to be set before the clear() that drops values left by an earlier run.
    QCoreApplication::setOrganizationName(QStringLiteral("KytOxa test"));
    QSettings().clear();
}

void TestKytOxaDlg::aboutBox()
{
    CAboutDlg about;
    QCOMPARE(about.windowTitle(), QStringLiteral("About KytOxa"));
    QCOMPARE(about.findChild<QLabel *>(QStringLiteral("versionLabel"))->text(), QStringLiteral("1.2.10"));
    // exec() blocks in its own event loop, so the click has to be queued beforehand; the zero
    // timer fires once that loop runs. A click written after exec() would never be reached, as
    // nothing would close the box.
    QTimer::singleShot(0, &about, [&about] {
        about.findChild<QDialogButtonBox *>(QStringLiteral("aboutButtons"))->button(QDialogButtonBox::Ok)->click();
    });
    QCOMPARE(about.exec(), int{QDialog::Accepted});
}

void TestKytOxaDlg::settingsAreRemembered()
{
    CKytOxaApp app;
    ScriptedPrompt prompt;
    CKytOxaDlg::Options options;
    options.pPrompt = &prompt;
    // Without this option the second window would have no reason to read the settings. Both
    // windows use the same options, so the first one starts from the settings too, which
    // initTestCase has emptied.
    options.bRestoreSettings = true;
    {
        // The inner block destroys the first window before the second is built. Each value chosen
        // here differs from the one initialState finds (USB, "2", DC active, master shift), so a
        // window that restored nothing would fail every check below.
        CKytOxaDlg dlg(app, options);
        dlg.findChild<QRadioButton *>(QStringLiteral("pcieRadio"))->click();
        dlg.findChild<QComboBox *>(QStringLiteral("cycleTimeCombo"))->setCurrentIndex(1);
        dlg.findChild<QCheckBox *>(QStringLiteral("dcActiveCheck"))->setChecked(false);
        dlg.findChild<QRadioButton *>(QStringLiteral("busShiftRadio"))->click();
        // No device is open, so the close is accepted at once. Compare
        // clickDuringTheTableReadRuns, where close() returns false because a read is still under
        // way.
        QVERIFY(dlg.close());
    }
    CKytOxaDlg dlg(app, options);
    QVERIFY(dlg.findChild<QRadioButton *>(QStringLiteral("pcieRadio"))->isChecked());
    QCOMPARE(dlg.findChild<QComboBox *>(QStringLiteral("cycleTimeCombo"))->currentText(), QStringLiteral("0.250"));
    QVERIFY(!dlg.findChild<QCheckBox *>(QStringLiteral("dcActiveCheck"))->isChecked());
    QVERIFY(dlg.findChild<QRadioButton *>(QStringLiteral("busShiftRadio"))->isChecked());
    QVERIFY(!dlg.findChild<QRadioButton *>(QStringLiteral("masterShiftRadio"))->isChecked());
    // Empties the store again, so that the PCIe and 0.250 choices don't leak into a later window
    // that restores its settings.
    QSettings().clear();
}

void TestKytOxaDlg::closeStopsTheCyclicRun()
{
    Bench b;
    b.Open();
    b.Click("safeopButton");
    // The reply must be queued before the click: reaching OP with all slaves brings up the
    // question about cyclic exchange while Click is still waiting. Ok is what starts the run.
    b.prompt.Reply(Prompt::Answer::Ok);
    b.Click("opButton");
    QVERIFY(b.dlg->IsRunning());
    QCOMPARE(b.Button("runButton")->text(), QStringLiteral("Stop"));
    const uint64_t u64Cycles = b.chip.net.cycles();
    // The cycles advance while QTRY_VERIFY processes events, so the count is compared with a
    // snapshot. More than two above it means at least three further cycles, which a single cycle
    // already under way can't explain.
    QTRY_VERIFY(b.chip.net.cycles() > u64Cycles + 2);

    b.Click("openButton");
    // Close is pressed with the exchange still running and no Stop before it. The checks cover
    // each thing Close has to undo: the run flag, the worker thread, the button's text, the tree's
    // value items and the OP state, which goes back to PREOP (0x02).
    QVERIFY(!b.dlg->IsRunning());
    QVERIFY(!b.dlg->RunCtrl().Worker().IsThreadAlive());
    QCOMPARE(b.Log().last(), QStringLiteral("UserSys_Close done"));
    QCOMPARE(b.Button("runButton")->text(), QStringLiteral("Run"));
    QCOMPARE(b.dlg->RunCtrl().ValueItemCnt(), 0);
    QCOMPARE(b.chip.net.alState(0), 0x02);
}

void TestKytOxaDlg::toolRefusals()
{
    Bench b;
    int nPeripheralRuns = 0;
    int nFwUpdates = 0;
    ToolHooks hooks;
    // The hooks replace the real tools with counters, so a test can tell a refusal (count
    // unchanged, a message shown) from a tool that was really called.
    hooks.runPeripheral = [&](QWidget *) { ++nPeripheralRuns; };
    hooks.createFwUpdateDialog = [&](QWidget *) -> QWidget * {
        ++nFwUpdates;
        // A null dialog from the hook is a case the window has to handle: it shows "Dialog Error"
        // instead of using the pointer.
        return nullptr;
    };
    b.dlg->SetToolHooks(hooks);
    QAction *pFwUpdate = b.Find<QAction>("fwUpdateAction");
    QVERIFY(pFwUpdate->isEnabled());
    QVERIFY(!b.Find<QAction>("peripheralAction")->isEnabled());
    pFwUpdate->trigger();
    QCOMPARE(nFwUpdates, 1);
    QCOMPARE(b.prompt.Texts(), QStringList{QStringLiteral("Dialog Error")});

    b.Open();
    b.prompt.Clear();
    pFwUpdate->trigger();
    // The count is still 1, so with a device open the window refuses before it asks the hook for a
    // dialog.
    QCOMPARE(nFwUpdates, 1);
    QCOMPARE(b.prompt.Texts(), QStringList{QStringLiteral("Please clsoe device")});

    b.Click("safeopButton");
    b.Click("runButton");
    QVERIFY(b.dlg->IsRunning());
    b.prompt.Clear();
    // QAction::trigger() does nothing on a disabled action, so the message that follows also
    // proves that the entry is enabled during the run and that the refusal comes from its handler.
    b.Find<QAction>("peripheralAction")->trigger();
    QCOMPARE(nPeripheralRuns, 0);
    QCOMPARE(b.prompt.Texts(), QStringList{QStringLiteral("Please press STOP first")});
    // The same button stops the run. The peripheral entry must then work without reopening the
    // device, which the count of 1 confirms.
    b.Click("runButton");
    QVERIFY(!b.dlg->IsRunning());
    b.Find<QAction>("peripheralAction")->trigger();
    QCOMPARE(nPeripheralRuns, 1);
}

void TestKytOxaDlg::openAndClose_data()
{
    QTest::addColumn<bool>("bPcie");
    QTest::newRow("USB") << false;
    QTest::newRow("PCIe") << true;
}

void TestKytOxaDlg::openAndClose()
{
    QFETCH(bool, bPcie);
    Bench b;
    // Entry 0 is the shortest cycle time. It reaches the network as 125000 ns, checked below
    // through initDc->cycleNs, so the test follows the choice from the combo box to the DC set-up.
    b.Find<QComboBox>("cycleTimeCombo")->setCurrentIndex(0);
    b.Open(bPcie);
    const QStringList log = b.Log();
    QVERIFY(log.size() > 3);
    QCOMPARE(log[0], QStringLiteral("UserSys_Init success"));
    QVERIFY2(log[1].startsWith(QStringLiteral("UID:")) && log[1].size() == 4 + 32, qPrintable(log[1]));
    // The two size lines are formatted from the globals after Open has filled them. They would
    // also match if both were 0, which is why the sizes are checked to be above 0 separately.
    VERIFY_IN_ORDER(log, "Net connected", "KYT_EcatInit done", "Found 4 slaves", "Slave 0 OBytes 7",
                    "Slave 0 IBytes 7", "Slave 3 OBytes 2", "Slave 3 IBytes 2",
                    QStringLiteral("RxPDOSize %1Byte(s)").arg(g_u16RxPDOSize),
                    QStringLiteral("TxPDOSize %1Byte(s)").arg(g_u16TxPDOSize), "Waiting KYT_EcatStateUpdate...",
                    "KYT_EcatStateUpdate done", "Waiting KYT_EcatStateGet(255)...", "(255) EcState(0x2)",
                    "KYT_EcatStateGet(255) done", "0 KYT_SlaveInfoGet Name : SD402 Servo Drive");
    QVERIFY(g_u16RxPDOSize > 0 && g_u16TxPDOSize > 0);
    QVERIFY2(b.dlg->windowTitle().startsWith(QStringLiteral("ORVEK KYT-ZQ Oxa FW(0x21 - 0x")),
             qPrintable(b.dlg->windowTitle()));
    QCOMPARE(b.chip.net.configLog().initDc->cycleNs, 125000u);

    QCOMPARE(b.Button("openButton")->text(), QStringLiteral("Close"));
    // Reset works through the PCIe bridge's GPIO, so the button's state must follow the link used:
    // enabled in the PCIe row, disabled in the USB row.
    QCOMPARE(b.Button("resetButton")->isEnabled(), bPcie);
    QVERIFY(b.Button("preopButton")->isEnabled());
    QVERIFY(b.Button("rescanButton")->isEnabled());
    QVERIFY(b.Button("loadEniButton")->isEnabled());
    QVERIFY(!b.Find<QComboBox>("cycleTimeCombo")->isEnabled());
    QVERIFY(!b.Find<QCheckBox>("dcActiveCheck")->isEnabled());
    QVERIFY(!b.Find<QRadioButton>("masterShiftRadio")->isEnabled());
    QCOMPARE(b.dlg->Controls().images, (StateImages{StateImage::Normal, StateImage::Current}));
    QComboBox *pSlaves = b.Find<QComboBox>("slaveCombo");
    // Four slaves plus the closing "All" entry make five. "All" is selected after Open, so the
    // state buttons address slave 255 until another entry is picked.
    QCOMPARE(pSlaves->count(), 5);
    QCOMPARE(pSlaves->itemText(0), QStringLiteral("0"));
    QCOMPARE(pSlaves->currentText(), QStringLiteral("All"));
    QCOMPARE(g_nSlvCntOnline, 4);
    // Eight entries are in use for the four slaves, at indices 0 to 7. Index 8 is the slot just
    // past them and must hold the end mark 0xFF, on which code walking the table without a count
    // can stop.
    QCOMPARE(b.dlg->PdoCfgCnt(), 8);
    QCOMPARE(b.dlg->PdoCfgTbl()[0].SmaIdx, 0x1C12);
    QCOMPARE(b.dlg->PdoCfgTbl()[8].SlvIdx, 0xFF);
    // Index 255 holds the remembered state of all slaves together, matching the "(255)" in the log
    // lines; single slaves use their own position as index.
    QCOMPARE(b.app.m_au8EcState[255], 0x02);
    QVERIFY(b.chip.net.fifo().running);

    // Take the network to OP: Close brings it back to PREOP first.
    b.Click("safeopButton");
    b.Click("opButton");
    QCOMPARE(b.prompt.Texts().last(), QStringLiteral("Do you want to run cyclic data exchange"));
    QCOMPARE(b.chip.net.alState(0), 0x08);
    b.ClearLog();
    b.Click("openButton");
    // The log was cleared just before, so this is everything Close writes. The way back from OP to
    // PREOP happens without a line of its own and shows only in the slave's state.
    QCOMPARE(b.Log(), QStringList{QStringLiteral("UserSys_Close done")});
    QCOMPARE(b.chip.net.alState(0), 0x02);
    QCOMPARE(b.Button("openButton")->text(), QStringLiteral("Open"));
    for (const char *pszName : {"resetButton", "loadEniButton", "rescanButton", "opButton"})
        QVERIFY2(!b.Button(pszName)->isEnabled(), pszName);
    QVERIFY(b.Find<QComboBox>("cycleTimeCombo")->isEnabled());
    QVERIFY(b.Find<QRadioButton>("masterShiftRadio")->isEnabled());
    QCOMPARE(b.Find<QComboBox>("slaveCombo")->count(), 0);
    QCOMPARE(b.dlg->Controls().images, StateImages{});
    QCOMPARE(g_nSlvCntOnline, 0);
    // The remembered state survives Close.
    QCOMPARE(b.app.m_au8EcState[255], 0x08);
}

void TestKytOxaDlg::oneStepRuleRefusesAJump()
{
    Bench b;
    b.Open();
    b.Click("initButton");
    QCOMPARE(b.app.m_au8EcState[255], 0x01);
    // The number of state requests so far. An equal number after the click proves that the jump
    // was refused in the window, before anything went to the chip.
    const auto nSetsBefore = b.chip.executed(kCmdStateSet).size();
    b.ClearLog();
    b.Click("safeopButton");
    // From INIT (0x01) the next state up is PREOP (0x02), so a request for SAFEOP (0x04) skips one
    // step and is refused. The button stays enabled, since the same click is valid once PREOP is
    // reached.
    QCOMPARE(b.Log(), QStringList{QStringLiteral("(255) ERROR (0x01 can't jump to 0x04)")});
    QCOMPARE(b.chip.executed(kCmdStateSet).size(), nSetsBefore);
    // The refusal is shown with the states' names, not only logged.
    QCOMPARE(b.prompt.Texts().size(), 1);
    QVERIFY2(b.prompt.Texts()[0].startsWith(QStringLiteral("All slaves: INIT (0x01) can't jump to SAFEOP (0x04).")),
             qPrintable(b.prompt.Texts()[0]));
    QVERIFY(b.Button("safeopButton")->isEnabled());

    b.Click("preopButton");
    VERIFY_IN_ORDER(b.Log(), "Waiting KYT_EcatStateSet(255, 0x2)....", "KYT_EcatStateSet(255, 0x2) done",
                    "(255) EcState(0x2)");
    // The request is checked at both ends: the last command's data byte is 0x02, and slave 2,
    // which was not picked singly, has followed because the request went to all slaves.
    QCOMPARE(b.chip.executed(kCmdStateSet).back(), 0x02);
    QCOMPARE(b.chip.net.alState(2), 0x02);
}

void TestKytOxaDlg::errorIsAcknowledgedInItsState()
{
    Bench b;
    b.Open();
    b.Click("safeopButton");
    // A remembered SAFEOP with error: any button sends it back as it is.
    b.app.m_au8EcState[255] = 0x14;
    b.ClearLog();
    b.Click("opButton");
    // 0x14 is SAFEOP (0x04) with the error flag 0x10. The click on OP therefore sends 0x14 rather
    // than 0x08: the error is acknowledged first and the slave stays in SAFEOP.
    QCOMPARE(b.chip.executed(kCmdStateSet).back(), 0x14);
    VERIFY_IN_ORDER(b.Log(), "Waiting KYT_EcatStateSet(255, 0x14)....", "KYT_EcatStateSet(255, 0x14) done");
    QCOMPARE(b.chip.net.alState(0), 0x04);

    // A slave that dropped out comes back flagged in INIT: the refresh
    // before the request finds the flag and acknowledges it.
    b.chip.net.dropSlave(1);
    b.chip.net.restoreSlave(1);
    // Selecting an entry makes the window read that slave's state again, which is how the dropped
    // slave is noticed: 0x11 is INIT (0x01) plus the error flag 0x10.
    b.Select(1);
    QCOMPARE(b.app.m_au8EcState[1], 0x11);
    QCOMPARE(b.dlg->Controls().images[0], StateImage::Error);
    b.ClearLog();
    // The whole click is spent on the acknowledgement. The request is 0x11, and the slave ends in
    // INIT without the flag, not in PREOP; going up takes a further click.
    b.Click("preopButton");
    VERIFY_IN_ORDER(b.Log(), "Waiting KYT_EcatStateSet(1, 0x11)....", "KYT_EcatStateSet(1, 0x11) done",
                    "(1) EcState(0x1)");
    QCOMPARE(b.chip.net.alState(1), 0x01);
    QCOMPARE(b.app.m_au8EcState[1], 0x01);
}

void TestKytOxaDlg::opOfferOnlyWhenAllSlavesAreInOp()
{
    Bench b;
    b.Open();
    b.Click("safeopButton");
    b.Select(0);
    b.Click("opButton");
    QCOMPARE(b.chip.net.alState(0), 0x08);
    // Slave 0 alone has reached OP. Cyclic exchange concerns the whole network, so no question may
    // appear yet.
    QVERIFY2(b.prompt.Log().empty(), "slave 1 is still in SAFEOP");

    b.Select(-1);
    // With slave 0 in OP (0x08) and the others in SAFEOP (0x04), the state shown for all is 0x04,
    // so the next click on OP is an ordinary single step.
    QCOMPARE(b.app.m_au8EcState[255], 0x04);
    b.prompt.Reply(Prompt::Answer::Cancel);
    b.Click("opButton");
    // Exactly one prompt in the whole test: the click for slave 0 added none. Cancel declines just
    // the cyclic run; the state change itself was already done when the question came.
    QCOMPARE(b.prompt.Log().size(), 1u);
    QCOMPARE(b.prompt.Log()[0].strText, QStringLiteral("Do you want to run cyclic data exchange"));
    QCOMPARE(b.prompt.Log()[0].strCaption, QStringLiteral("OPERATIONAL"));
    QCOMPARE(b.prompt.Log()[0].buttons, Prompt::Buttons::OkCancel);
    QVERIFY(!b.dlg->IsRunning());
}

void TestKytOxaDlg::openWithTheLinkDown()
{
    Bench b;
    b.chip.chip.setLink(false);
    b.Open(true);
    const QStringList log = b.Log();
    // Exactly three lines: the sequence stops at the cable check, so no line about the network
    // start or the slave search may follow.
    QCOMPARE(log.size(), 3);
    QCOMPARE(log[0], QStringLiteral("UserSys_Init success"));
    QVERIFY(log[1].startsWith(QStringLiteral("UID:")));
    QCOMPARE(log[2], QStringLiteral("Please check ethernet cable\n"));
    QVERIFY(b.dlg->windowTitle().startsWith(QStringLiteral("ORVEK KYT-ZQ Oxa FW(0x21 - 0x")));
    // The link and the library are closed: the window says why and offers Open again.
    QVERIFY(!b.dlg->IsDeviceOpen());
    QCOMPARE(b.Button("openButton")->text(), QStringLiteral("Open"));
    QVERIFY(b.Button("openButton")->isEnabled());
    QVERIFY(!b.Button("loadEniButton")->isEnabled());
    QVERIFY(!b.Button("preopButton")->isEnabled());
    QCOMPARE(b.prompt.Texts().size(), 1);
    QVERIFY2(b.prompt.Texts()[0].contains(QStringLiteral("check the ethernet cable")), qPrintable(b.prompt.Texts()[0]));

    // The same window is used again without being rebuilt. This works only if the failed Open gave
    // back the platform link and the library, and left the radios and the button usable.
    b.chip.chip.setLink(true);
    b.ClearLog();
    b.Open(true);
    QVERIFY(b.Log().contains(QStringLiteral("Found 4 slaves")));
    QCOMPARE(b.Button("openButton")->text(), QStringLiteral("Close"));
}

void TestKytOxaDlg::openWithoutSlaves()
{
    // An empty description gives a network with a working link and no slaves, so Open gets further
    // than in openWithTheLinkDown and ends at the slave count instead.
    Bench b{kyt::sim::NetworkDescription{}};
    b.Open();
    QCOMPARE(b.Log().last(), QStringLiteral("Found 0 slaves"));
    QCOMPARE(b.prompt.Texts().size(), 1);
    QVERIFY(b.prompt.Texts()[0].startsWith(QStringLiteral("Found 0 slaves: ")));
    // Finding no slave counts as a failed Open: the device is closed again and the set-up controls
    // are unlocked, just as if Open had not been pressed.
    QVERIFY(!b.dlg->IsDeviceOpen());
    QCOMPARE(b.Button("openButton")->text(), QStringLiteral("Open"));
    QVERIFY(b.Button("openButton")->isEnabled());
    QVERIFY(b.Find<QComboBox>("cycleTimeCombo")->isEnabled());
    QVERIFY(!b.Button("loadEniButton")->isEnabled());
    QVERIFY(!b.Button("preopButton")->isEnabled());
    // The platform link is closed: opening again works.
    b.ClearLog();
    b.Open();
    QCOMPARE(b.Log().first(), QStringLiteral("UserSys_Init success"));
}

void TestKytOxaDlg::reset_data()
{
    QTest::addColumn<bool>("bPin12");
    QTest::addColumn<uint32_t>("u32First");
    QTest::addColumn<uint32_t>("u32Second");
    QTest::addColumn<QString>("strMode");
    // Bit 0 of the words carries the check box: 0 when checked (0xFFFFFC, 0xFFFFFE), 1 when clear
    // (0xFFFFFD, 0xFFFFFF). Bit 1 is 0 in the first word and 1 in the second for both rows, so bit
    // 0 already has its level when bit 1 rises.
    QTest::newRow("Pin12 checked") << true << 0xFFFFFCu << 0xFFFFFEu << QStringLiteral("KYT at FW upgrade mode");
    QTest::newRow("Pin12 clear") << false << 0xFFFFFDu << 0xFFFFFFu << QStringLiteral("KYT at Normal mode");
}

void TestKytOxaDlg::reset()
{
    QFETCH(bool, bPin12);
    QFETCH(uint32_t, u32First);
    QFETCH(uint32_t, u32Second);
    QFETCH(QString, strMode);
    Bench b;
    b.Open(true);
    QVERIFY(b.Find<QCheckBox>("pin12Check")->isEnabled());
    b.Find<QCheckBox>("pin12Check")->setChecked(bPin12);
    // Open over PCIe goes through the same recorded bridge, so earlier words are dropped; the
    // comparison then covers only what the Reset button writes.
    b.chip.recording.directions.clear();
    b.ClearLog();
    b.Click("resetButton");
    // The third word is the same in both rows and sets bit 0 again, so the choice of mode does not
    // stay on the pin after the reset. The vectors are compared whole, so an extra or swapped
    // write fails too.
    const std::vector<uint32_t> want = {u32First, u32Second, 0xFFFFFFu};
    QCOMPARE(b.chip.recording.directions, want);
    QCOMPARE(b.Log(), QStringList{strMode});
    // The network is no longer ready, although the buttons stay enabled.
    QVERIFY(!b.dlg->IsNetReady());
    QVERIFY2(b.Button("opButton")->isEnabled(), "Reset leaves the controls");
}

void TestKytOxaDlg::initParamApplied()
{
    QTemporaryDir dir;
    QFile file(dir.filePath(QStringLiteral("init_param.txt")));
    QVERIFY(file.open(QIODevice::WriteOnly));
    // The fields are slave, output length, input length, output address, input address, output
    // control and input control. Line one gives slave 0 sync manager 2 at 4096 (0x1000), length 4,
    // control 100 (0x64), and sync manager 3 at 4352 (0x1100), length 4, control 32 (0x20). Line
    // two gives slave 3 no outputs and 2 input bytes.
    file.write("0,4,4,4096,4352,100,32\n3,0,2,4096,4352,100,32\n");
    file.close();
    const QString strOld = QDir::currentPath();
    // The window looks for init_param.txt in the current directory during Open. The directory is
    // put back right after Open, or later tests in this process would get the question as well.
    QDir::setCurrent(dir.path());

    Bench b;
    b.prompt.Reply(Prompt::Answer::Ok);
    b.Open();
    QDir::setCurrent(strOld);
    QCOMPARE(b.prompt.Texts(), QStringList{QStringLiteral("Found init_param.txt, do you want to apply this setting?")});

    const kyt::sim::NetworkConfigLog cfg = b.chip.net.configLog();
    // Applying the file starts the network in mode 0x30; without it the mode is 0x31, as the
    // second Open below shows.
    QCOMPARE(cfg.initMode.value_or(0), 0x30);
    QCOMPARE(cfg.mapBuilds, 1u);
    QCOMPARE(cfg.directAssign.size(), 6u); // three steps for each of the two slaves
    // Two slaves with two sync managers each, logged in file order: entries 0 and 1 belong to
    // slave 0, entries 2 and 3 to slave 3. A length of 0 still gets its entry, but with enable 0.
    QCOMPARE(cfg.syncManagers.size(), 4u);
    const kyt::sim::SyncManagerConfig &sm2 = cfg.syncManagers[0];
    QCOMPARE(sm2.slave, 0);
    QCOMPARE(sm2.syncManager, 2);
    QCOMPARE(sm2.startAddress, 0x1000);
    QCOMPARE(sm2.length, 4);
    QCOMPARE(sm2.control, 0x64);
    QCOMPARE(sm2.enable, 1);
    QCOMPARE(cfg.syncManagers[1].startAddress, 0x1100);
    QCOMPARE(cfg.syncManagers[1].control, 0x20);
    QCOMPARE(cfg.syncManagers[2].slave, 3);
    QCOMPARE(cfg.syncManagers[2].enable, 0); // no output bytes
    VERIFY_IN_ORDER(b.Log(), "KYT_EcatConfigSM(0, 2, 0x1000, 0x4, 0x64, 1)\n",
                    "KYT_EcatConfigSM(0, 3, 0x1100, 0x4, 0x20, 1)\n", "KYT_EcatConfigSM(3, 2, 0x1000, 0x0, 0x64, 0)\n",
                    "KYT_EcatConfigSM(3, 3, 0x1100, 0x2, 0x20, 1)\n", "Slave 0 OBytes 4");

    // Declined on the next Open: the network starts in the default mode again.
    b.Click("openButton");
    QDir::setCurrent(dir.path());
    // The file is still there, so the question comes again. The library keeps its start mode
    // across Close, so Cancel has to lead to 0x31 being set anew; otherwise the 0x30 of the first
    // Open would still apply.
    b.prompt.Reply(Prompt::Answer::Cancel);
    b.Open();
    QDir::setCurrent(strOld);
    QCOMPARE(b.chip.net.configLog().initMode.value_or(0), 0x31);
}

void TestKytOxaDlg::initParamMalformed()
{
    QTemporaryDir dir;
    QFile file(dir.filePath(QStringLiteral("init_param.txt")));
    QVERIFY(file.open(QIODevice::WriteOnly));
    // The first line is complete and the second has only three fields. The file has to be checked
    // as a whole before anything is applied, so the good line must not leave a trace in the
    // configuration either.
    file.write("0,4,4,4096,4352,100,32\n1,4,4\n");
    file.close();
    const QString strOld = QDir::currentPath();
    QDir::setCurrent(dir.path());

    Bench b;
    b.prompt.Reply(Prompt::Answer::Ok);
    b.Open();
    QDir::setCurrent(strOld);
    QCOMPARE(b.prompt.Texts().last(), QStringLiteral("File format error"));
    const kyt::sim::NetworkConfigLog cfg = b.chip.net.configLog();
    QVERIFY(cfg.directAssign.empty());
    QVERIFY(cfg.syncManagers.empty());
    QCOMPARE(cfg.mapBuilds, 0u);
    // The Open goes on without the file.
    QCOMPARE(b.Button("openButton")->text(), QStringLiteral("Close"));
}

// The PDO indices and entry counts of a slave's process data, as one text.
QString PdoLayout(const CEcatNetInfo &net, int nSlv)
{
    // One piece reads "0:0x1600/6 ": direction, PDO index, number of entries. Direction 0 is
    // outputs and 1 is inputs. As text, two layouts can be compared with one QCOMPARE, which
    // prints both when they differ.
    QString strLayout;
    const CEniProcessData &pd = net.GetSlvPtr(nSlv)->m_ProcessData;
    for (int nDir = 0; nDir < 2; ++nDir)
        for (int i = 0; i < pd.GetPdoCnt(nDir); ++i)
            strLayout += QString::asprintf("%d:0x%04X/%d ", nDir, pd.GetPdoPtr(nDir, i)->m_u16Index,
                                           pd.GetPdoPtr(nDir, i)->GetEntryCnt());
    return strLayout;
}

void TestKytOxaDlg::reScanFromPreop()
{
    Bench b;
    b.Open();
    // Slaves 2 (digital I/O) and 3 (plain I/O) are no drives; 4 to 6 do not exist.
    const QString strIo = PdoLayout(*g_pEcatNetInfo, 2);
    // Both layouts are copied as text before the rescan, so they stay valid whatever the rescan
    // does to the network model behind g_pEcatNetInfo.
    const QString strPlain = PdoLayout(*g_pEcatNetInfo, 3);
    b.ClearLog();
    b.Click("rescanButton");
    const QStringList log = b.Log();
    VERIFY_IN_ORDER(log, "Setup PDO : Slave2 left alone (device type 0x00030191, not a CiA 402 drive)",
                    "Setup PDO : Slave3 left alone (no device type 0x1000 to read)",
                    "Setup PDO : Slave4 left alone (not on the network)",
                    "Setup PDO : Slave6 left alone (not on the network)", "Setup PDO : Slave0 Sma(0x1C12) done",
                    "Setup PDO : Slave0 Sma(0x1C13) done", "Setup PDO : Slave1 Sma(0x1C13) done",
                    "KYT_ECAT_CONFIG done\n", "KYT_CMD_ECAT_INIT_DC_OP done\n",
                    QStringLiteral("RxPDOSize %1").arg(g_u16RxPDOSize),
                    QStringLiteral("TxPDOSize %1").arg(g_u16TxPDOSize), "(255) EcState(0x2)");
    // The ordered check above lets other lines come between, so this loop makes sure that none of
    // them reports an error.
    for (const QString &line : log)
        QVERIFY2(!line.contains(QStringLiteral("error")), qPrintable(line));
    // Slave 0 now runs the built-in drive mapping: 6 output and 7 input entries.
    const CEcatNetInfo &net = *g_pEcatNetInfo;
    QCOMPARE(net.GetSlvPtr(0)->m_ProcessData.FindPdo(0, 0x1600)->GetEntryCnt(), 6);
    QCOMPARE(net.GetSlvPtr(0)->m_ProcessData.FindPdo(1, 0x1A00)->GetEntryCnt(), 7);
    QCOMPARE(PdoLayout(net, 2), strIo);
    QCOMPARE(PdoLayout(net, 3), strPlain);
    QCOMPARE(b.Find<QComboBox>("slaveCombo")->currentText(), QStringLiteral("All"));
    // The rescan reconfigures the network, and the FIFO exchange must be running again when it
    // ends, as it is after Open.
    QVERIFY(b.chip.net.fifo().running);
}

void TestKytOxaDlg::reScanRefusedOutsidePreop()
{
    Bench b;
    b.Open();
    b.Click("safeopButton");
    // The network's own count of reconfigurations is the proof that the refusal came first: the
    // log line alone would also appear if the window warned and went on.
    const auto nConfigs = b.chip.net.configLog().reconfigurations;
    b.ClearLog();
    b.Click("rescanButton");
    QCOMPARE(b.Log(), QStringList{QStringLiteral("Pleae change to PRE-OP state first")});
    QCOMPARE(b.chip.net.configLog().reconfigurations, nConfigs);
}

void TestKytOxaDlg::pdoSizeInfo()
{
    Bench b;
    b.Find<QAction>("updatePdoSizeAction")->trigger();
    QCOMPARE(b.Log(), QStringList{QStringLiteral("KYT not ready")});
    b.Open();
    b.ClearLog();
    b.Find<QAction>("updatePdoSizeAction")->trigger();
    // A triggered action, unlike Click, doesn't wait by itself, and the log is complete only when
    // the sequence has ended.
    QVERIFY(b.WaitIdle());
    // The expected sizes come from the virtual network, not from the globals the window fills, so
    // a wrong value in those globals can't confirm itself.
    QCOMPARE(b.Log(), (QStringList{QStringLiteral("RxPDOSize %1Byte(s)").arg(b.chip.net.outputBytes()),
                                   QStringLiteral("TxPDOSize %1Byte(s)").arg(b.chip.net.inputBytes())}));
}

void TestKytOxaDlg::loadEniReadsTheRtaBuffer()
{
    Bench b;
    b.Open();
    b.ClearLog();
    b.Click("loadEniButton");
    const QStringList log = b.Log();
    QCOMPARE(log.size(), 1);
    // The buffer's content is not fixed by this test, so only the form of the line, the return
    // value 1 and the index 6 are. The line ends with a newline, which the pattern has to include.
    const QRegularExpression line(QStringLiteral("^nret 1 TxPDO\\[6\\] = 0x[0-9A-F]+ cod\\(0x[0-9A-F]+\\)\n$"));
    QVERIFY2(line.match(log[0]).hasMatch(), qPrintable(log[0]));
}

void TestKytOxaDlg::boardFirmwareUpdate()
{
    QTemporaryDir dir;
    const QString strPath = dir.filePath(QStringLiteral("vb3k3m_v2.7.bin"));
    QFile file(strPath);
    QVERIFY(file.open(QIODevice::WriteOnly));
    // 1001 bytes are 250 pieces of 4 and one single byte, so a download that pads its last piece
    // would store 1004. The pattern i * 7 repeats only after 256 bytes, so a lost or swapped piece
    // changes the content and not just the length.
    QByteArray image(1001, '\0');
    for (int i = 0; i < image.size(); ++i)
        image[i] = static_cast<char>(i * 7);
    file.write(image);
    file.close();

    Bench b;
    b.Open();
    b.Select(1);
    // The replies are used in the order queued: the slave question, the file chooser, then the
    // file's name. The bench's script has to be complete before the trigger, since the first
    // prompt comes up inside it.
    b.prompt.Reply(Prompt::Answer::Ok).ReplyPath(strPath).Reply(Prompt::Answer::Ok);
    b.Find<QAction>("boardFirmwareAction")->trigger();
    QVERIFY(b.WaitIdle());
    QCOMPARE(b.prompt.Unexpected(), 0);
    QCOMPARE(b.prompt.Texts(), (QStringList{QStringLiteral("Selected slave 1?"), QStringLiteral("vb3k3m_v2.7.bin?"),
                                            QStringLiteral("Current version : 2.7")}));
    // Log() counts the file chooser too, while Texts() leaves it out. The chooser is therefore
    // Log()[1], although Texts()[1] is already the question about the file's name.
    const ScriptedPrompt::Shown &chooser = b.prompt.Log()[1];
    QCOMPARE(chooser.kind, ScriptedPrompt::Kind::OpenFile);
    QCOMPARE(chooser.request.strDefaultSuffix, QStringLiteral("VB-3K3M firmware"));
    // The slave holds exactly the file (not padded to whole 4-byte pieces) and is back in PREOP.
    const auto stored = b.chip.net.file(1, "vb3k3m_v2.7.bin");
    QVERIFY(stored.has_value());
    QCOMPARE(QByteArray(reinterpret_cast<const char *>(stored->data()), static_cast<qsizetype>(stored->size())), image);
    QCOMPARE(b.chip.net.alState(1), 0x02);
}

void TestKytOxaDlg::boardFirmwareNeedsASlave()
{
    Bench b;
    b.Open();
    b.Find<QAction>("boardFirmwareAction")->trigger();
    // After Open the selector stands on "All", which is no single target, so the question about a
    // file is never reached.
    QCOMPARE(b.prompt.Texts(), QStringList{QStringLiteral("Please select slave first?")});

    // Cancel at the slave question ends it; a file that cannot be opened is refused.
    b.Select(0);
    b.prompt.Clear();
    b.prompt.Reply(Prompt::Answer::Cancel);
    b.Find<QAction>("boardFirmwareAction")->trigger();
    // A single entry means that Cancel ended the sequence before the file chooser opened.
    QCOMPARE(b.prompt.Log().size(), 1u);
    b.prompt.Clear();
    b.prompt.Reply(Prompt::Answer::Ok).ReplyPath(QStringLiteral("/nonexistent/fw.bin"));
    b.Find<QAction>("boardFirmwareAction")->trigger();
    QCOMPARE(b.prompt.Texts().last(), QStringLiteral("INVALID_HANDLE_VALUE"));
    // The refusal must not leave the window marked busy, or it would turn down every later click.
    QVERIFY(!b.dlg->IsBusy());
}

void TestKytOxaDlg::slaveTableFollowsTheStates()
{
    Bench b;
    const QAbstractItemModel *pTable = b.Find<QTableView>("slaveTable")->model();
    QCOMPARE(pTable->rowCount(), 0);
    b.Open();
    const auto cell = [pTable](int r, int c) { return pTable->index(r, c).data().toString(); };
    // Returns one column over all rows, so a single comparison with four equal texts covers the
    // row count as well as each cell.
    const auto column = [&](int c) {
        QStringList cells;
        for (int r = 0; r < pTable->rowCount(); ++r)
            cells << cell(r, c);
        return cells;
    };
    QCOMPARE(pTable->rowCount(), 4);
    QCOMPARE(cell(0, SlaveTableModel::ColPosition), QStringLiteral("0"));
    QCOMPARE(cell(0, SlaveTableModel::ColName), QStringLiteral("SD402 Servo Drive"));
    const kyt::sim::NetworkDescription net = kyt::sim::builtInNetwork();
    QCOMPARE(cell(3, SlaveTableModel::ColIdentity),
             QString::asprintf("0x%08X / 0x%08X / 0x%08X", net.slaves[3].vendorId, net.slaves[3].productCode,
                               net.slaves[3].revision));
    QCOMPARE(column(SlaveTableModel::ColState), QStringList(4, QStringLiteral("PREOP (0x02)")));
    QCOMPARE(column(SlaveTableModel::ColAlStatus), QStringList(4, QStringLiteral("0x0000 (No error)")));

    // As the sequence ends the table shows the state the buttons show, not
    // the one before it until the background read is done.
    QStringList statesAtEnd;
    // The connection lives as long as this object. It is declared after the bench and the captured
    // locals, so it goes first when the test ends early; the bench's destructor may still close
    // the device and emit TaskFinished, which must not reach a lambda whose captures are gone.
    QObject guard;
    connect(b.dlg.get(), &CKytOxaDlg::TaskFinished, &guard, [&] { statesAtEnd = column(SlaveTableModel::ColState); });
    b.Click("safeopButton");
    // statesAtEnd was filled inside the signal, before Click had waited for the background read.
    // The next line checks the same column after that read, so both the early value and the final
    // one are covered.
    QCOMPARE(statesAtEnd, QStringList(4, QStringLiteral("SAFEOP (0x04)")));
    QCOMPARE(column(SlaveTableModel::ColState), QStringList(4, QStringLiteral("SAFEOP (0x04)")));

    // A slave that dropped out shows its flag and its code after the next
    // state read, and in the error colour.
    b.chip.net.dropSlave(1);
    b.chip.net.restoreSlave(1);
    b.Select(1);
    QCOMPARE(cell(1, SlaveTableModel::ColState), QStringLiteral("INIT+ERR (0x11)"));
    QCOMPARE(cell(1, SlaveTableModel::ColAlStatus),
             QString::fromStdString(kyt::services::AlStatusCodeLine(kyt::sim::VirtualNetwork::kDropOutCode)));
    // Only the row with the error flag has a foreground colour; for the others the model returns
    // an invalid value and the view keeps its default.
    QVERIFY(pTable->index(1, SlaveTableModel::ColState).data(Qt::ForegroundRole).isValid());
    QVERIFY(!pTable->index(0, SlaveTableModel::ColState).data(Qt::ForegroundRole).isValid());
    QCOMPARE(cell(0, SlaveTableModel::ColState), QStringLiteral("SAFEOP (0x04)"));

    b.Click("openButton");
    QCOMPARE(pTable->rowCount(), 0);
}

void TestKytOxaDlg::clickDuringTheTableReadRuns()
{
    Bench b;
    b.Find<QRadioButton>("usbRadio")->click();
    // Each click the moment the sequence before it has ended: the slave
    // table's read has just started in the background (TaskFinished starts
    // it before this handler runs), and the click is not refused.
    QStringList clicks = {"safeopButton", "preopButton", "safeopButton", "close"};
    int nDuringRead = 0;
    bool bRefused = false;
    bool bCloseWaited = false;
    std::vector<int> statesAtClose;
    QObject guard;
    connect(b.dlg.get(), &CKytOxaDlg::TaskFinished, &guard, [&] {
        // Closing the device can end a sequence too and call this handler again. With the list
        // empty there is nothing left to click.
        if (clicks.isEmpty())
            return;
        const QString strNext = clicks.takeFirst();
        // The bool adds 0 or 1. The handler takes a click after Open, SAFEOP, PREOP and SAFEOP
        // again, so 4 means that the table was being read at each of the four clicks.
        nDuringRead += b.dlg->IsReadingSlaves();
        if (strNext == QLatin1String("close")) {
            // The states have to be taken now, because closing brings the network back to PREOP.
            // Expected is 0x04 for each slave, the result of the last click before the close.
            for (uint16_t u16Slv = 0; u16Slv < 4; ++u16Slv)
                statesAtClose.push_back(b.chip.net.alState(u16Slv));
            // A close asked for during the read waits for it, then closes.
            bCloseWaited = !b.dlg->close();
            return;
        }
        b.Button(strNext.toLatin1().constData())->click();
        // An accepted click marks the window busy before click() returns. Not busy here means that
        // the click was turned down; one such case is enough to set the flag for good.
        bRefused = bRefused || !b.dlg->IsBusy();
    });
    // The button is clicked directly because the bench's Click waits until the background reads
    // are over, which would remove the overlap this test is about.
    b.Button("openButton")->click();
    QTRY_VERIFY_WITH_TIMEOUT(clicks.isEmpty() && !b.dlg->IsDeviceOpen() && !b.dlg->IsReadingSlaves(), 30000);
    QVERIFY(!bRefused);
    QCOMPARE(nDuringRead, 4);
    QVERIFY(bCloseWaited);
    QCOMPARE(statesAtClose, std::vector<int>(4, 0x04));
    QVERIFY(!b.dlg->statusBar()->currentMessage().startsWith(QStringLiteral("Busy")));
}

void TestKytOxaDlg::objectInfoAndNamesFromTheDictionary()
{
    Bench b;
    b.Open();
    MyNewTreeCtrl *pRx = b.dlg->RxPdoTree();
    // The drive's controlword: the scan names it from the drive's dictionary.
    const QAbstractItemModel &rx = *pRx->model();
    // The innermost index is the slave, then its first PDO, then that PDO's first entry. The value
    // is one level further down, as row 0 below the entry.
    const QModelIndex entry = rx.index(0, 0, rx.index(0, 0, rx.index(0, 0)));
    QCOMPARE(entry.data().toString(), QStringLiteral("0x6040:00 Controlword"));
    const QModelIndex value = rx.index(0, 0, entry);
    QVERIFY(pRx->PdoModel()->Entry(value));

    // Without a fetched dictionary "Object Info" says what the tree knows.
    QSignalSpy spy(pRx, &MyNewTreeCtrl::objectInfoRequested);
    // ShowValueMenu returns while the menu is open, so the test can trigger an action by its
    // object name and close the menu itself.
    QMenu *pMenu = pRx->ShowValueMenu(value, QPoint(10, 10));
    // The reply is queued before the trigger, as the information box is shown from within it.
    b.prompt.Reply(Prompt::Answer::Ok);
    pMenu->findChild<QAction *>(QStringLiteral("objectInfoAction"))->trigger();
    pMenu->close();
    QCOMPARE(spy.count(), 1);
    QCOMPARE(b.prompt.Log().back().strCaption, QStringLiteral("Object Info"));
    const QString strBefore = b.prompt.Texts().last();
    // Without dictionary rows the type is the tree's own "UINT"; after the rows below are added
    // the same entry reports "UNSIGNED16". The access rights come from the dictionary alone, hence
    // "not known" for now.
    QVERIFY2(strBefore.contains(QStringLiteral("Name: Controlword\nType: UINT\n")), qPrintable(strBefore));
    QVERIFY2(strBefore.contains(QStringLiteral("Access: not known")), qPrintable(strBefore));
    QVERIFY2(strBefore.contains(QStringLiteral("PDO: 0x1600 (RxPDO, outputs)")), qPrintable(strBefore));

    // Rows fetched in the SDO dialog name the entry and give its facts.
    b.dlg->ObjDict().Append(0, ObjDictRow{0x6040, 0, 0x0006, 16, 0x3F, QStringLiteral("Controlword")});
    // The present hooks are copied and only runSdoDialog is replaced, so the others keep working.
    // The empty function stands for a dialog that was opened and closed; pressing the SDO button
    // then lets the window take up the appended rows.
    b.dlg->SetToolHooks([&] {
        ToolHooks hooks = b.dlg->Hooks();
        hooks.runSdoDialog = [](QWidget *, uint8_t) {};
        return hooks;
    }());
    b.Button("sdoButton")->click();
    QCOMPARE(entry.data().toString(), QStringLiteral("0x6040:00 Controlword"));
    b.prompt.Reply(Prompt::Answer::Ok);
    pMenu = pRx->ShowValueMenu(value, QPoint(10, 10));
    pMenu->findChild<QAction *>(QStringLiteral("objectInfoAction"))->trigger();
    pMenu->close();
    // The appended row shows up in the text: type 0x0006 as UNSIGNED16, 16 as the bit length and
    // 0x3F as read and write access in all three states. PDO and offset still come from the tree.
    QCOMPARE(b.prompt.Texts().last(),
             QStringLiteral("Object 0x6040:00 of slave 0\nName: Controlword\nType: UNSIGNED16\n"
                            "Access: RWRWRW (PREOP, SAFEOP, OP)\nBit length: 16\nPDO: 0x1600 (RxPDO, outputs)\n"
                            "Offset: byte 0, bit 0 (bit 0 of the image)"));
    QCOMPARE(b.prompt.Unexpected(), 0);
}

void TestKytOxaDlg::dictionaryNamesArriveAfterOpen()
{
    Bench b;
    b.Find<QRadioButton>("usbRadio")->click();
    MyNewTreeCtrl *pRx = b.dlg->RxPdoTree();
    const QAbstractItemModel &rx = *pRx->model();
    // The index is looked up on each call, because a model reset during Open makes earlier indices
    // invalid.
    const auto controlword = [&rx] { return rx.index(0, 0, rx.index(0, 0, rx.index(0, 0))); };
    // Entries of the drive with a name, in both trees.
    const auto namedEntries = [&b] {
        int nNamed = 0;
        for (MyNewTreeCtrl *pTree : {b.dlg->RxPdoTree(), b.dlg->TxPdoTree()}) {
            const PdoTreeModel &model = *pTree->PdoModel();
            for (int i = 0; i < model.ValueCount(); ++i) {
                const PdoTreeEntry *pEntry = model.Entry(model.ValueIndex(i));
                // The condition adds 1 for each value entry of slave 0 that has a name from the
                // network model; other slaves are not counted.
                nNamed += pEntry->nSlave == 0 && !pEntry->strModelName.isEmpty();
            }
        }
        return nNamed;
    };
    // The handlers only note what they see, and the test checks it afterwards: a failing QVERIFY
    // inside a lambda would leave just the lambda and let the test go on. The start values of -1
    // tell a handler that never ran from a real count of 0.
    struct Seen {
        bool bTrees = false;     // the trees were there when Open ended
        bool bNaming = false;    // the dictionaries were still being read
        QString strLabel;        // the controlword's label then
        bool bClickTaken = false;
        int nNamedAfterClick = -1; // drive entries named when the click's sequence ended
        qsizetype nResets = -1;
        // A QPointer turns null if the plot window is destroyed, so the later check also shows
        // that the plot survived the click and the naming.
        QPointer<CPdoPlotWnd> pPlot;
    } seen;
    int nFinished = 0;
    QSignalSpy resets(&rx, &QAbstractItemModel::modelReset);
    QSignalSpy changes(&rx, &QAbstractItemModel::dataChanged);
    QObject guard;
    // Holding the chip from the end of Open's sequence until the click is
    // made keeps the naming at its first request, so the click meets it
    // under way however fast the virtual chip answers.
    std::optional<kyt::services::ChipLock> held;
    // Only a model change during Open takes the lock. Once the first sequence has ended nFinished
    // is above 0, so later changes don't hold up the chip.
    connect(b.dlg.get(), &CKytOxaDlg::NetworkModelChanged, &guard, [&] {
        if (nFinished == 0)
            held.emplace();
    });
    connect(b.dlg.get(), &CKytOxaDlg::TaskFinished, &guard, [&] {
        // The first TaskFinished belongs to Open and the second to the SAFEOP click made from
        // within this handler.
        if (++nFinished == 1) {
            seen.bTrees = controlword().isValid();
            seen.bNaming = b.dlg->IsNamingEntries();
            seen.strLabel = controlword().data().toString();
            seen.nResets = resets.count();
            // A state click while the names are read is taken at once.
            b.Button("safeopButton")->click();
            seen.bClickTaken = b.dlg->IsBusy();
            // A plot of the controlword opened before its name came.
            seen.pPlot = b.dlg->RunCtrl().ShowPlot(pRx->PdoModel()->PlotChannel(rx.index(0, 0, controlword())));
            // The lock is released only after the click and the plot, so both are sure to meet the
            // bare label. From here on the chip can answer again.
            held.reset();
        } else if (nFinished == 2) {
            seen.nNamedAfterClick = namedEntries();
        }
    });
    b.Button("openButton")->click();
    QTRY_VERIFY_WITH_TIMEOUT(nFinished == 2 && !b.dlg->IsBusy() && !b.dlg->IsNamingEntries(), 30000);

    QVERIFY(seen.bTrees);
    QVERIFY(seen.bNaming);
    QCOMPARE(seen.strLabel, QStringLiteral("0x6040:00"));
    QVERIFY(seen.bClickTaken);
    QCOMPARE(b.chip.net.alState(0), 0x04);
    // The click did not wait for the names: they came after its sequence.
    const int nNamed = namedEntries();
    // Zero at the end of the click's sequence and more than zero at the end of the test: the state
    // change went ahead of the naming, which then carried on by itself.
    QCOMPARE(seen.nNamedAfterClick, 0);
    QVERIFY(nNamed > 0);
    QVERIFY(!b.Log().contains(QStringLiteral("Busy with the device: the request was refused")));

    // The names replace the bare labels in place, without a rebuild.
    QCOMPARE(controlword().data().toString(), QStringLiteral("0x6040:00 Controlword"));
    // The number of resets is the one noted when Open ended, so the names arrived through
    // dataChanged alone. A reset would collapse the trees and invalidate indices the user's view
    // still holds.
    QCOMPARE(resets.count(), seen.nResets);
    QVERIFY(!changes.isEmpty());
    // The name must also reach the network model, not just the tree's labels, so that anything
    // that reads the model later finds it.
    const CEniPdoEntry &modelEntry = *g_pEcatNetInfo->GetSlvPtr(0)->m_ProcessData.GetPdoPtr(0, 0)->GetEntryPtr(0);
    QCOMPARE(modelEntry.m_strName, QStringLiteral("Controlword"));
    const QModelIndex value = rx.index(0, 0, controlword());
    QVERIFY(pRx->PdoModel()->PlotChannel(value).strName.endsWith(QStringLiteral("Controlword")));
    QVERIFY(seen.pPlot);
    // The plot was opened while the label was still "0x6040:00", so its series has to be renamed
    // afterwards.
    QCOMPARE(seen.pPlot->Shown().Series(0).strName, QStringLiteral("Rx 00 0x6040:00 Controlword"));
    b.prompt.Reply(Prompt::Answer::Ok);
    QMenu *pMenu = pRx->ShowValueMenu(value, QPoint(10, 10));
    pMenu->findChild<QAction *>(QStringLiteral("objectInfoAction"))->trigger();
    pMenu->close();
    QVERIFY2(b.prompt.Texts().last().contains(QStringLiteral("Name: Controlword\nType: UINT\n")),
             qPrintable(b.prompt.Texts().last()));
    QCOMPARE(b.prompt.Unexpected(), 0);
}

void TestKytOxaDlg::boardFirmwareAlwaysLeavesBootstrap_data()
{
    QTest::addColumn<int>("nSlave");
    QTest::addColumn<bool>("bConfirm");
    QTest::addColumn<QString>("strShown");
    // Declined at the file's name: nothing may have changed on the network.
    QTest::newRow("declined") << 1 << false << QString();
    // Slave 3 has no mailbox (and no bootstrap): the download fails and the
    // network still comes back from INIT.
    QTest::newRow("failed") << 3 << true << QStringLiteral("FoEDownload return -1\n");
}

void TestKytOxaDlg::boardFirmwareAlwaysLeavesBootstrap()
{
    QFETCH(int, nSlave);
    QFETCH(bool, bConfirm);
    QFETCH(QString, strShown);
    QTemporaryDir dir;
    const QString strPath = dir.filePath(QStringLiteral("fw.bin"));
    QFile file(strPath);
    QVERIFY(file.open(QIODevice::WriteOnly));
    file.write(QByteArray(100, 'x'));
    file.close();

    Bench b;
    b.Open();
    b.Select(nSlave);
    // Taken after Open and Select, so the count for the declined row includes nothing but what the
    // firmware sequence itself sends.
    const auto nSetsBefore = b.chip.executed(kCmdStateSet).size();
    b.prompt.Reply(Prompt::Answer::Ok).ReplyPath(strPath).Reply(bConfirm ? Prompt::Answer::Ok : Prompt::Answer::Cancel);
    b.Find<QAction>("boardFirmwareAction")->trigger();
    QVERIFY(b.WaitIdle());
    // The name question comes before the download in both rows, so it is checked before the two
    // cases part.
    QCOMPARE(b.prompt.Texts()[1], QStringLiteral("fw.bin?"));
    if (!bConfirm) {
        QCOMPARE(b.prompt.Texts().size(), 2);
        QCOMPARE(b.chip.executed(kCmdStateSet).size(), nSetsBefore);
    } else {
        // Only the start is compared, because the message may carry more text after the return
        // code.
        QVERIFY2(b.prompt.Texts().last().startsWith(strShown), qPrintable(b.prompt.Texts().last()));
    }
    // Back to PREOP; the target may keep an error flag, but never stays in bootstrap.
    for (uint16_t u16Slv = 0; u16Slv < 4; ++u16Slv) {
        // The mask 0x0F drops the error flag: 0x12 counts as PREOP and passes, while 0x13 is
        // bootstrap (0x03) with the flag and fails. The other slaves must be in PREOP without any
        // flag.
        if (u16Slv == nSlave)
            QVERIFY((b.chip.net.alState(u16Slv) & 0x0F) != 0x03);
        else
            QCOMPARE(b.chip.net.alState(u16Slv), 0x02);
    }
}

void TestKytOxaDlg::clicksWhileBusyAreRefused()
{
    Bench b;
    b.Open();
    // Close pressed while a state change still runs: refused, not run beside it.
    b.Button("safeopButton")->click();
    // The button was clicked directly and not through Click, which would wait; the state change is
    // therefore still running when the next two clicks arrive.
    QVERIFY(b.dlg->IsBusy());
    b.Button("openButton")->click();
    b.Button("preopButton")->click();
    QVERIFY(b.WaitIdle());
    QVERIFY(b.dlg->IsDeviceOpen());
    // The first request wins: SAFEOP is reached, and neither the PREOP request nor the close is
    // run late, after the sequence has ended.
    QCOMPARE(b.chip.net.alState(0), 0x04);
    QCOMPARE(b.Log().count(QStringLiteral("Waiting KYT_EcatStateSet(255, 0x2)....")), 0);
    QVERIFY(!b.Log().contains(QStringLiteral("UserSys_Close done")));
    // Once it is done, Close works.
    b.Click("openButton");
    QVERIFY(!b.dlg->IsDeviceOpen());
}

void TestKytOxaDlg::linkIsFixedWhileOpenRuns()
{
    Bench b;
    b.Find<QRadioButton>("usbRadio")->click();
    b.Button("openButton")->click();
    QVERIFY(b.dlg->IsBusy());
    // Neither the link nor the configuration pin can be touched meanwhile.
    QVERIFY(!b.Find<QRadioButton>("pcieRadio")->isEnabled());
    QVERIFY(!b.Find<QCheckBox>("pin12Check")->isEnabled());
    // click() has no effect on a disabled button. The USB radio must still be checked afterwards,
    // so the link shown is the one Open really uses.
    b.Find<QRadioButton>("pcieRadio")->click();
    QVERIFY(b.WaitIdle());
    QVERIFY(b.Find<QRadioButton>("usbRadio")->isChecked());
    QVERIFY2(!b.Button("resetButton")->isEnabled(), "Reset is for PCIe only; the Open used USB");

    // While the cyclic exchange runs, "Pin12 " is off limits too.
    b.Click("safeopButton");
    b.Click("runButton");
    QVERIFY(b.dlg->IsRunning());
    QVERIFY(!b.Find<QCheckBox>("pin12Check")->isEnabled());
    b.Click("runButton");
    QTRY_VERIFY(b.Find<QCheckBox>("pin12Check")->isEnabled());
}

void TestKytOxaDlg::logKeepsTheNewestLines()
{
    Bench b;
    const int nExtra = 5;
    for (int i = 0; i < kLogMaxLines + nExtra; ++i)
        b.dlg->AddInfo(QStringLiteral("line %1").arg(i));
    QStringList log = b.Log();
    QCOMPARE(log.size(), kLogMaxLines + 1);
    QCOMPARE(log.first(), DroppedLinesText(nExtra));
    QCOMPARE(log[1], QStringLiteral("line %1").arg(nExtra));
    QCOMPARE(log.last(), QStringLiteral("line %1").arg(kLogMaxLines + nExtra - 1));

    // Repeats become one line with a count; the note keeps counting.
    for (int i = 0; i < 3; ++i)
        b.dlg->AddInfo(QStringLiteral("CRC(1) WKC(0)"));
    b.dlg->AddInfo(QStringLiteral("next\n"));
    b.dlg->AddInfo(QStringLiteral("next\n"));
    log = b.Log();
    QCOMPARE(log.size(), kLogMaxLines + 1);
    // Five calls add only two rows, as three equal lines and two equal lines are each folded into
    // one. Just two old lines are pushed out, and the note goes from 5 to 7.
    QCOMPARE(log.first(), DroppedLinesText(nExtra + 2));
    QCOMPARE(log[log.size() - 2], QStringLiteral("CRC(1) WKC(0) (repeated 3 times)"));
    // The count goes in before the line's trailing newline, and a repeat is recognised with that
    // newline in place.
    QCOMPARE(log.last(), QStringLiteral("next (repeated 2 times)\n"));

    // A log emptied from outside starts over.
    b.ClearLog();
    b.dlg->AddInfo(QStringLiteral("next\n"));
    // The text equals the last line before the clearing, yet it must appear without a count and
    // without the note: both belong to rows that no longer exist.
    QCOMPARE(b.Log(), QStringList{QStringLiteral("next\n")});
}

void TestKytOxaDlg::everyControlUsableAtMinimumSize()
{
    Bench b;
    b.Open();
    b.dlg->show();
    // Qt limits the request to the window's minimum size, so asking for 1 by 1 gives the smallest
    // window a user can reach.
    b.dlg->resize(1, 1);
    QVERIFY(QTest::qWaitForWindowExposed(b.dlg.get()));
    QTRY_COMPARE(b.dlg->size(), b.dlg->minimumSize());
    const QRect window = b.dlg->rect();
    for (const char *pszName : {"usbRadio", "pcieRadio", "openButton", "resetButton", "pin12Check", "runButton",
                                "loadEniButton", "sdoButton", "rescanButton", "cycleTimeCombo", "dcActiveCheck",
                                "masterShiftRadio", "busShiftRadio", "slaveCombo", "initButton", "preopButton",
                                "safeopButton", "opButton", "logList", "rxPdoTree", "txPdoTree"}) {
        auto *pWidget = b.Find<QWidget>(pszName);
        QVERIFY2(pWidget->isVisible(), pszName);
        // The controls sit in nested containers, so their position is mapped to the window before
        // it is compared with the window's rectangle.
        const QRect at(pWidget->mapTo(b.dlg.get(), QPoint(0, 0)), pWidget->size());
        QVERIFY2(window.contains(at), pszName);
        // At least its own minimum (the state buttons have a fixed size: their image's).
        const QSize need = pWidget->minimumSize() == pWidget->maximumSize() ? pWidget->minimumSize()
                                                                           : pWidget->minimumSizeHint();
        QVERIFY2(pWidget->width() >= need.width() && pWidget->height() >= need.height(), pszName);
    }
    // The log and the trees keep room for a few lines.
    for (const char *pszName : {"logList", "rxPdoTree", "txPdoTree"})
        QVERIFY2(b.Find<QWidget>(pszName)->height() >= 60, pszName);
}

namespace {

// Runs f on the modal window named so once it shows (windows opened with
// exec() from a task's completion).
void WhenModal(const QString &strName, std::function<void(QWidget *)> f)
{
    // The timer is needed because exec() blocks the code that opened the window, while timers
    // still fire in its nested event loop. It captures copies of the name and the function, as
    // this function returns before the window shows. Callers arm it before the trigger and check a
    // flag of their own to learn whether it ran.
    auto *pTimer = new QTimer;
    pTimer->setInterval(10);
    QObject::connect(pTimer, &QTimer::timeout, pTimer, [pTimer, strName, f] {
        // Another modal window, or none, just means trying again after 10 ms.
        QWidget *pModal = QApplication::activeModalWidget();
        if (!pModal || pModal->objectName() != strName)
            return;
        // The timer stops before f runs: f clicks buttons that can start further event loops,
        // where a live timer would call f a second time on the same window.
        pTimer->stop();
        pTimer->deleteLater();
        f(pModal);
    });
    pTimer->start();
}

kyt::sim::NetworkDescription EsiLine()
{
    // Without the line's description the test has nothing to run on, so a load error ends the
    // program with the loader's own message.
    std::string error;
    auto net = kyt::sim::networkFromNetworkFile(KYT_SIM_TEST_DATA "/esi_line.txt", error);
    if (!net)
        qFatal("%s", error.c_str());
    return *net;
}

} // namespace

void TestKytOxaDlg::configureNetworkThenApplyTheEni()
{
    // The ESI library: the vendor files of the simulated line, its cache in a
    // scratch home.
    QTemporaryDir home;
    qputenv("XDG_CACHE_HOME", home.filePath(QStringLiteral("cache")).toUtf8());
    qputenv("XDG_DATA_HOME", home.filePath(QStringLiteral("data")).toUtf8());
    qputenv("KYT_ESI_PATH", KYT_SIM_TEST_DATA "/esi");
    // The guard runs on each way out, including the early return of a failed check. Left in place,
    // the variables would point to a scratch folder that is deleted with the test.
    const auto restore = qScopeGuard([] {
        for (const char *name : {"XDG_CACHE_HOME", "XDG_DATA_HOME", "KYT_ESI_PATH"})
            qunsetenv(name);
    });

    Bench b(EsiLine());
    b.Open();
    const QString strEni = home.filePath(QStringLiteral("line.xml"));
    bool bConfigSeen = false;
    // The handler has to be armed before the action is triggered. It uses the test's locals by
    // reference, which works because the test waits for bConfigSeen.
    WhenModal(QStringLiteral("eniConfigDialog"), [&](QWidget *pDlg) {
        bConfigSeen = true;
        auto *pSlaves = pDlg->findChild<QListWidget *>(QStringLiteral("slaveList"));
        auto *pRx = pDlg->findChild<QListWidget *>(QStringLiteral("rxPdoList"));
        auto *pTx = pDlg->findChild<QListWidget *>(QStringLiteral("txPdoList"));
        auto *pRule = pDlg->findChild<QLabel *>(QStringLiteral("ruleLabel"));
        QCOMPARE(pSlaves->count(), 3);
        pSlaves->setCurrentRow(0);
        QVERIFY(pDlg->findChild<QLabel *>(QStringLiteral("sourceLabel"))->text().contains("drive.xml"));
        // The mandatory input PDO stays chosen.
        QCOMPARE(pTx->item(0)->data(Qt::UserRole).toUInt(), 0x1A00u);
        // Unchecking the mandatory PDO is undone at once: the rule label gives the reason and the
        // box is checked again, so a choice without it can't be saved.
        pTx->item(0)->setCheckState(Qt::Unchecked);
        QCOMPARE(pRule->text(), QStringLiteral("Not allowed: PDO 0x1A00 is mandatory"));
        QCOMPARE(pTx->item(0)->checkState(), Qt::Checked);
        // Velocity outputs in place of position outputs.
        QCOMPARE(pRx->item(1)->data(Qt::UserRole).toUInt(), 0x1601u);
        // Checking 0x1601 has to clear the entry above it by itself, since the two output PDOs
        // can't be chosen together.
        pRx->item(1)->setCheckState(Qt::Checked);
        QCOMPARE(pRx->item(0)->checkState(), Qt::Unchecked);
        b.prompt.ReplyPath(strEni).Reply(Prompt::Answer::Ok);
        pDlg->findChild<QPushButton *>(QStringLiteral("btnSave"))->click();
    });
    b.Find<QAction>("configureNetworkAction")->trigger();
    QVERIFY(b.WaitIdle());
    QTRY_VERIFY(bConfigSeen);
    // The handler clicks Save inside the dialog, and the log line is written after that, so the
    // check waits for it instead of reading the log once.
    QTRY_VERIFY(b.Log().contains(QStringLiteral("ENI saved: ") + strEni));

    // The file applied to the same network: every row matches, and the
    // drive now has the velocity outputs.
    bool bApplySeen = false;
    WhenModal(QStringLiteral("eniApplyDialog"), [&](QWidget *pDlg) {
        bApplySeen = true;
        auto *pTable = pDlg->findChild<QTableWidget *>(QStringLiteral("matchTable"));
        QCOMPARE(pTable->rowCount(), 3);
        for (int r = 0; r < 3; ++r)
            QCOMPARE(pTable->item(r, 3)->text(), QStringLiteral("yes"));
        QVERIFY2(!pTable->horizontalScrollBar()->isVisible(), "every column in view without scrolling sideways");
        // The override is offered only when a row doesn't match. isVisibleTo asks about the box
        // itself, independent of whether the dialog is already on the screen.
        QVERIFY(!pDlg->findChild<QCheckBox *>(QStringLiteral("chkOverride"))->isVisibleTo(pDlg));
        pDlg->findChild<QPushButton *>(QStringLiteral("btnApply"))->click();
    });
    b.prompt.ReplyPath(strEni);
    b.Find<QAction>("applyEniAction")->trigger();
    QTRY_VERIFY(bApplySeen);
    QVERIFY(b.WaitIdle());
    const QStringList log = b.Log();
    // At least one record has to be applied; "[1-9]" makes a count of 0 fail. The file name and
    // the zero init commands are part of the same line. On failure the last 12 log lines are
    // printed.
    QVERIFY2(!log.filter(QRegularExpression(QStringLiteral("^Applied line.xml: [1-9] PDO configuration record\\(s\\), "
                                                           "0 init command\\(s\\)$")))
                  .isEmpty(),
             qPrintable(log.mid(std::max<qsizetype>(0, log.size() - 12)).join('\n')));
    // The object holds the index with its low byte first, so 0x01, 0x16 is 0x1601: the velocity
    // outputs picked in the dialog have arrived at slave 0.
    QCOMPARE(b.chip.net.objectValue(0, 0x1C12, 1), (std::vector<uint8_t>{0x01, 0x16}));

    // Another device at position 0: the table says so, Apply waits for the
    // override.
    QFile file(strEni);
    QVERIFY(file.open(QIODevice::ReadOnly));
    QByteArray text = file.readAll();
    file.close();
    const qsizetype at = text.indexOf("<ProductCode>");
    QVERIFY(at > 0);
    // The replaced part runs from the first opening tag up to, but not including, its closing tag,
    // so the XML stays well formed. Only the first product code changes, which is why just row 0
    // reports another device.
    text.replace(at, text.indexOf("</ProductCode>", at) - at, "<ProductCode>#x00009999");
    const QString strOther = home.filePath(QStringLiteral("other.xml"));
    QFile other(strOther);
    QVERIFY(other.open(QIODevice::WriteOnly));
    other.write(text);
    other.close();
    // The flag is still true from the first dialog. Without this reset the wait below would
    // succeed before the second dialog had been seen.
    bApplySeen = false;
    WhenModal(QStringLiteral("eniApplyDialog"), [&](QWidget *pDlg) {
        bApplySeen = true;
        QCOMPARE(pDlg->findChild<QTableWidget *>(QStringLiteral("matchTable"))->item(0, 3)->text(),
                 QStringLiteral("other device"));
        auto *pApply = pDlg->findChild<QPushButton *>(QStringLiteral("btnApply"));
        QVERIFY(!pApply->isEnabled());
        pDlg->findChild<QCheckBox *>(QStringLiteral("chkOverride"))->setChecked(true);
        QVERIFY(pApply->isEnabled());
        // The dialog ends with Cancel, so the override is tested for its effect on the button only
        // and the changed file is not applied.
        pDlg->findChild<QPushButton *>(QStringLiteral("btnCancel"))->click();
    });
    b.prompt.ReplyPath(strOther);
    b.Find<QAction>("applyEniAction")->trigger();
    QTRY_VERIFY(bApplySeen);
    QVERIFY(b.WaitIdle());
    QCOMPARE(b.prompt.Unexpected(), 0);
}

// Supplies main() with the QApplication the widgets need. The .moc include after it is required
// because the Q_OBJECT class is defined in this source and not in a header.
QTEST_MAIN(TestKytOxaDlg)
#include "tst_kytoxa_dlg.moc"
