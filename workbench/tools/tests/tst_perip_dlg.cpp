// The peripheral panel on the virtual chip: its worker reaches the widgets
// through queued signals, and the panel does not close under it.
#include "CKytPerip.h"
#include "ChipBench.h"
#include "ScriptedPrompt.h"

#include <QCheckBox>
#include <QComboBox>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QtTest>

// Runs the peripheral panel against the virtual chip, works its controls by object name and
// compares what the widgets show with the chip's own state. The chip is opened before the panel is
// built, and the panel is destroyed before the chip. A run starts a worker whose readings arrive
// later through the event loop, so the tests poll for them instead of reading them straight after
// the click. While it runs, closing is refused with a message; after Stop, closing takes effect
// once the worker is finished.
class TestPeripDlg : public QObject {
    Q_OBJECT

private slots:
    void init()
    {
        bench = std::make_unique<kyt::testing::ChipBench>();
        QVERIFY(bench->Open() != 0);
        dlg = std::make_unique<CKytPerip>(prompt);
        dlg->show();
        QVERIFY(QTest::qWaitForWindowExposed(dlg.get()));
    }
    void cleanup()
    {
        // A running panel refuses to close, so a test that failed in mid-run has to be stopped
        // here before the dialog is destroyed.
        if (dlg->Model().RunState() == CPeripModel::kRunning)
            Click("runButton");
        dlg.reset();
        bench.reset();
        prompt.Clear();
    }

    void controlsAsConstructed()
    {
        QCOMPARE(dlg->windowTitle(), QStringLiteral("Periphral"));
        auto *pMode = Find<QComboBox>("encModeCombo");
        QCOMPARE(pMode->count(), 2);
        QCOMPARE(pMode->itemText(0), QStringLiteral("4X"));
        QCOMPARE(pMode->itemText(1), QStringLiteral("2X"));
        QCOMPARE(pMode->currentIndex(), 0);
        for (int i = 0; i < CPeripModel::kPinCount; ++i) {
            const QString pin = QString::asprintf("pin%02d", i);
            QVERIFY(Find<QRadioButton>(pin + "InRadio")->isChecked());
            QVERIFY(!Find<QRadioButton>(pin + "OutRadio")->isChecked());
            QVERIFY(!Find<QCheckBox>(pin + "DataCheck")->isChecked());
        }
        QCOMPARE(Find<QLineEdit>("dacEdit")->text(), QStringLiteral("0"));
        QCOMPARE(Find<QCheckBox>("differentialCheck")->text(), QStringLiteral("DIFFERENTIAL"));
    }

    void runShowsTheChipAndCannotCloseUntilStopped()
    {
        Find<QRadioButton>("pin03OutRadio")->click();
        Find<QCheckBox>("pin03DataCheck")->click();
        bench->peripherals.setGpioInput(5, true);
        bench->peripherals.setGpioInput(15, true);
        auto *pDac = Find<QLineEdit>("dacEdit");
        pDac->setText(QStringLiteral("2048"));
        QTest::keyClick(pDac, Qt::Key_Return);
        QVERIFY2(dlg->isVisible(), "Enter only takes the values over");
        QCOMPARE(QString::fromStdString(dlg->Model().DacText()), QStringLiteral("2048"));

        Click("runButton");
        QCOMPARE(Find<QPushButton>("runButton")->text(), QStringLiteral("Stop"));
        QVERIFY(!Find<QRadioButton>("pin07InRadio")->isEnabled());
        QVERIFY(!Find<QComboBox>("encModeCombo")->isEnabled());
        QVERIFY(!Find<QCheckBox>("differentialCheck")->isEnabled());
        QVERIFY(Find<QCheckBox>("pin07DataCheck")->isEnabled());

        // The first reading arrives some time after the click, so this check polls for up to 3
        // seconds, and the event loop that delivers the queued signals runs meanwhile.
        QTRY_COMPARE_WITH_TIMEOUT(Find<QLineEdit>("adcEdit")->text(), QStringLiteral("32776"), 3000);
        QTRY_VERIFY(Find<QCheckBox>("pin05DataCheck")->isChecked());
        QVERIFY(Find<QCheckBox>("pin13DataCheck")->isChecked()); // wired to output pin 3
        QVERIFY(!Find<QCheckBox>("pin15DataCheck")->isChecked());
        QVERIFY(!Find<QLineEdit>("encEdit")->text().isEmpty());
        // Pin 3 is bit 3, so 1 << 3 = 8. The mask keeps the latch bits of output pins, and the
        // result shows pin 3 as the one driven high.
        QCOMPARE(bench->peripherals.gpioLatch() & bench->peripherals.gpioOutputs(), 8u);

        dlg->reject();
        QCOMPARE(prompt.Texts(), QStringList{QStringLiteral("Press STOP first")});
        QVERIFY(dlg->isVisible());
        QCOMPARE(dlg->Model().RunState(), int32_t{CPeripModel::kRunning});

        Click("runButton");
        QCOMPARE(Find<QPushButton>("runButton")->text(), QStringLiteral("Run"));
        QVERIFY(Find<QRadioButton>("pin07InRadio")->isEnabled());
        dlg->reject(); // closes once the last cycle is out
        QTRY_VERIFY(!dlg->isVisible());
        QCOMPARE(dlg->Model().RunState(), int32_t{CPeripModel::kIdle});
        QVERIFY(!bench->peripherals.encoder().open);
        // Still the one message from the refused close: closing after Stop asks nothing.
        QCOMPARE(prompt.Texts().size(), 1);
    }

    void settingsStayForTheNextRunEncoderModeDoesNot()
    {
        Find<QRadioButton>("pin04OutRadio")->click();
        Find<QComboBox>("encModeCombo")->setCurrentIndex(1);
        dlg->reject();
        QVERIFY(!dlg->isVisible());
        bool bChecked = false;
        // exec() blocks, so the checks run from a timer inside its event loop. They set a flag
        // because a failing QVERIFY would leave the lambda and not the test, and reject() lets
        // exec() return.
        QTimer::singleShot(0, dlg.get(), [&] {
            bChecked = Find<QRadioButton>("pin04OutRadio")->isChecked() &&
                       Find<QComboBox>("encModeCombo")->currentIndex() == 0 &&
                       dlg->Model().EncMode() == CPeripModel::kEnc4X;
            dlg->reject();
        });
        dlg->exec();
        QVERIFY(bChecked);
    }

private:
    template <typename T> T *Find(const QString &name) const
    {
        T *p = dlg->findChild<T *>(name);
        if (!p)
            qFatal("no control %s", qPrintable(name));
        return p;
    }
    void Click(const char *name) { QTest::mouseClick(Find<QPushButton>(name), Qt::LeftButton); }

    // dlg is declared last and so destroyed first, before the chip and the prompt it uses.
    ScriptedPrompt prompt;
    std::unique_ptr<kyt::testing::ChipBench> bench;
    std::unique_ptr<CKytPerip> dlg;
};

QTEST_MAIN(TestPeripDlg)
#include "tst_perip_dlg.moc"
