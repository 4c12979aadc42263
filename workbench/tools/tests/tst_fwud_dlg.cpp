// The firmware update dialog on the virtual chip over both virtual bridges:
// the question, the messages, the progress bar and the new firmware after
// the restart.
#include "CFwudDlg.h"
#include "ChipBench.h"
#include "FirmwareImage.hpp"
#include "KytFWU.h"
#include "ScriptedPrompt.h"

#include <QDir>
#include <QProgressBar>
#include <QPushButton>
#include <QRadioButton>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QtTest>

#include <fstream>
#include <functional>
#include <utility>
#include <random>

namespace {

// Drives the firmware update dialog through its named child widgets, with scripted answers in
// place of a user, then asks the virtual chip which version it runs. A click starts an update and
// a signal reports its end, which the Update helper awaits before a test reads messages or
// progress. The interface to the chip comes from a factory, so a test can leave the dialog its
// own, supply a fake that logs Open and Close, or return none. The chip is rebuilt for each test
// function, but the prompt and the temporary folder are shared, so the prompt has to be cleared.
constexpr uint32_t kOldVersion = kyt::sim::FirmwareIdentity{}.versionWord;
constexpr uint32_t kNewVersion = 0x00020005;

// What a fake interface was asked; it outlives the interface, which the
// dialog destroys at the end of an update.
struct FakeLog {
    uint16_t u16Vendor = 0;
    uint16_t u16Product = 0;
    // Starts at 0 because the tests expect -1 here, so reading -1 proves that Open ran.
    int32_t nSelector = 0;
    int nCloses = 0;
};

// A programming interface that opens without a boot loader behind it.
class FakeFwu final : public kyt::fwu::Interface {
public:
    explicit FakeFwu(FakeLog &log) : m_log(log) {}
    int32_t Open(uint16_t vendorId, uint16_t productId, int32_t selector) override
    {
        m_log.u16Vendor = vendorId;
        m_log.u16Product = productId;
        m_log.nSelector = selector;
        return 1;
    }
    void Close() override { ++m_log.nCloses; }

private:
    FakeLog &m_log;

protected:
    // With no transfer getting through, Program ends with 0, the result the first row of
    // everyResultButOneFails expects.
    bool Transfer(const uint8_t *, uint8_t *, std::size_t) override { return false; }
    std::size_t FixedTransfer() const override { return 0; }
    std::size_t MaxTransfer() const override { return 64; }
};

} // namespace

class TestFwudDlg : public QObject {
    Q_OBJECT

private slots:
    void init()
    {
        bench = std::make_unique<kyt::testing::ChipBench>();
        prompt.Clear();
    }
    void cleanup()
    {
        // The dialog goes first so that it does not outlive the chip its interfaces talk to.
        dlg.reset();
        bench.reset();
    }

    void updatesEndToEnd_data()
    {
        QTest::addColumn<int>("device");
        QTest::newRow("USB") << int{CFwudDlg::kUsb};
        QTest::newRow("PCIE") << int{CFwudDlg::kPcie};
    }
    void updatesEndToEnd()
    {
        QFETCH(int, device);
        QCOMPARE(bench->RunningVersion(device), kOldVersion);
        Make();
        QVERIFY(Find<QRadioButton>("usbRadio")->isChecked());
        if (device == CFwudDlg::kPcie)
            Find<QRadioButton>("pcieRadio")->click();

        QVERIFY(Update(Image("good.bin")));
        QCOMPARE(prompt.Texts(),
                 (QStringList{QStringLiteral("Do you want to update firmware by \"%1\"")
                                  .arg(device == CFwudDlg::kPcie ? "PCIE" : "USB"),
                              QStringLiteral("Update firmware done")}));
        QCOMPARE(prompt.Log().front().strCaption, QStringLiteral("Update firmware"));
        // Texts() lists the two messages, but Log() counts the file choice between them as well,
        // which puts it at index 1.
        QCOMPARE(prompt.Log().at(1).request.strFilter, QStringLiteral("Firmware File(*.bin)"));
        QCOMPARE(Find<QProgressBar>("progressBar")->value(), 100);
        QVERIFY(Find<QPushButton>("updateButton")->isEnabled());
        QCOMPARE(bench->RunningVersion(device), kNewVersion);
    }

    void badFileFailsAndOldFirmwareRuns()
    {
        Make();
        Find<QRadioButton>("pcieRadio")->click();
        std::vector<uint8_t> file = kyt::fwu::buildImage(Body(), kNewVersion, 0x25);
        // Flips one bit of an otherwise valid image: the length stays right but the content no
        // longer does, so Program has to answer -2.
        file[100] ^= 0x01;
        QVERIFY(!Update(Write("corrupt.bin", file)));
        QVERIFY2(prompt.Texts().last().startsWith(QStringLiteral("Update firmware fail\nProgram returned -2: ")),
                 qPrintable(prompt.Texts().last()));
        // No erase means the file was turned down before the old firmware could be touched.
        QCOMPARE(bench->boot.executedCount(kyt::sim::VirtualBootLoader::Op::erase), 0u);
        QCOMPARE(bench->RunningVersion(CFwudDlg::kPcie), kOldVersion);
    }

    void brokenOffThenSecondAttemptSucceeds()
    {
        Make();
        const QString strPath = Image("good.bin", 256 * 1024);
        // The break has to fall inside the transfer, as the bar must stop between 1 and 99 for the
        // check below.
        bench->boot.injectBreakOff(100);
        QVERIFY(!Update(strPath));
        QVERIFY(prompt.Texts().last().startsWith(QStringLiteral("Update firmware fail\n")));
        const int nStopped = Find<QProgressBar>("progressBar")->value();
        QVERIFY2(nStopped > 0 && nStopped < 100, qPrintable(QString::number(nStopped)));
        QCOMPARE(bench->RunningVersion(CFwudDlg::kUsb), kOldVersion);

        prompt.Clear();
        QVERIFY(Update(strPath));
        QCOMPARE(prompt.Texts().last(), QStringLiteral("Update firmware done"));
        QCOMPARE(bench->RunningVersion(CFwudDlg::kUsb), kNewVersion);
    }

    // Program returning 0 (no boot loader answered) and negative values (a
    // file that cannot be read, one that is no image) all fail.
    void everyResultButOneFails_data()
    {
        QTest::addColumn<bool>("fake");
        QTest::addColumn<QString>("file");
        QTest::addColumn<QString>("reason");
        QTest::newRow("0: nothing behind the device") << true << "good.bin" << "0: the device was not open";
        QTest::newRow("-1: a folder") << false << "folder" << "-1: the firmware file cannot be read";
        QTest::newRow("-2: not an image") << false << "plain.bin" << "-2: the file is no valid firmware image";
    }
    void everyResultButOneFails()
    {
        QFETCH(bool, fake);
        QFETCH(QString, file);
        QFETCH(QString, reason);
        FakeLog log;
        // The device number is ignored, since the rows differ in interface and file. The captures
        // are references and must live until the update is over.
        Make([&](int32_t) -> std::unique_ptr<kyt::fwu::Interface> {
            if (!fake)
                return std::make_unique<kyt::fwu::HID>();
            return std::make_unique<FakeFwu>(log);
        });
        QString strPath = Image("good.bin");
        if (file == "folder")
            strPath = dir.path();
        else if (file == "plain.bin")
            strPath = Write("plain.bin", Body());
        QVERIFY(!Update(strPath));
        // The system's text first, then what the result code means.
        const QString strShown = prompt.Texts().last();
        QVERIFY2(strShown.startsWith(QStringLiteral("Update firmware fail\nProgram returned ") + reason),
                 qPrintable(strShown));
        // The fake has to be closed exactly once although the update failed; with the HID
        // interface nothing writes to the log and it stays at 0.
        QCOMPARE(log.nCloses, fake ? 1 : 0);
    }

    void pcieStillNamesTheUsbIds()
    {
        FakeLog log;
        Make([&](int32_t nDevice) -> std::unique_ptr<kyt::fwu::Interface> {
            if (nDevice != CFwudDlg::kPcie)
                return nullptr;
            return std::make_unique<FakeFwu>(log);
        });
        Find<QRadioButton>("pcieRadio")->click();
        // The empty path plays a cancelled file choice. No update starts then, so the log is read
        // straight after the click and no UpdateFinished is awaited.
        prompt.Reply(Prompt::Answer::Ok).ReplyPath({});
        Find<QPushButton>("updateButton")->click();
        QCOMPARE(log.u16Vendor, uint16_t{0x16C0});
        QCOMPARE(log.u16Product, uint16_t{0xB007});
        QCOMPARE(log.nSelector, -1);
        QCOMPARE(log.nCloses, 1); // a cancelled file choice closes the device
    }

    void refusalsOpenNothing()
    {
        Make([](int32_t) -> std::unique_ptr<kyt::fwu::Interface> { return nullptr; });
        prompt.Reply(Prompt::Answer::Cancel);
        Find<QPushButton>("updateButton")->click();
        QCOMPARE(prompt.Texts().size(), 1);
        QCOMPARE(prompt.Pending(), 0);
        prompt.Clear();
        // The second Ok answers the error box. No path is queued, as the error comes before the
        // file choice.
        prompt.Reply(Prompt::Answer::Ok).Reply(Prompt::Answer::Ok);
        Find<QPushButton>("updateButton")->click();
        QCOMPARE(prompt.Texts().last(), QStringLiteral("DevType Error"));

        Make();
        bench->hid.setPlugged(false);
        prompt.Clear();
        prompt.Reply(Prompt::Answer::Ok).Reply(Prompt::Answer::Ok);
        Find<QPushButton>("updateButton")->click();
        QCOMPARE(prompt.Texts().last(), QStringLiteral("Cannot open device."));
        QCOMPARE(bench->boot.transfers(), uint64_t{0});
        QCOMPARE(prompt.Unexpected(), 0);
    }

    // A second window's "Update" while the first still asks its question:
    // only one of them may go on.
    void secondWindowWaitsForTheFirst()
    {
        Make();
        ReentrantPrompt inner(prompt);
        CFwudDlg second(inner);
        inner.onFirstQuestion = [&second] { second.findChild<QPushButton *>(QStringLiteral("updateButton"))->click(); };
        CFwudDlg first(inner);
        // The first window's question takes this answer before the hook runs. The second window
        // then shows its notice while the first still waits, which gives the order of the texts.
        prompt.Reply(Prompt::Answer::Cancel);
        first.findChild<QPushButton *>(QStringLiteral("updateButton"))->click();
        QCOMPARE(prompt.Texts(),
                 (QStringList{QStringLiteral("Do you want to update firmware by \"USB\""),
                              QStringLiteral("Another firmware update is running or being prepared.")}));
        // The declined question gave the claim back.
        prompt.Clear();
        // dlg is a third window, so the claim has to be shared between windows; were it still
        // held, this update could not start.
        QVERIFY(Update(Image("good.bin")));
    }

private:
    // Forwards to the scripted prompt; the first question also runs a hook,
    // as a user's click in another window would while the box is open.
    class ReentrantPrompt final : public Prompt {
    public:
        explicit ReentrantPrompt(Prompt &inner) : m_inner(inner) {}
        std::function<void()> onFirstQuestion;
        Answer Message(QWidget *pParent, const QString &strText, const QString &strCaption, Buttons buttons,
                       Icon icon) override
        {
            const Answer answer = m_inner.Message(pParent, strText, strCaption, buttons, icon);
            // exchange empties the member before the hook is called, so a question raised from
            // inside the hook cannot start it again.
            if (buttons == Buttons::OkCancel && onFirstQuestion)
                std::exchange(onFirstQuestion, nullptr)();
            return answer;
        }
        QString OpenFile(QWidget *pParent, const FileRequest &request) override
        {
            return m_inner.OpenFile(pParent, request);
        }
        QString SaveFile(QWidget *pParent, const FileRequest &request) override
        {
            return m_inner.SaveFile(pParent, request);
        }
        QString Folder(QWidget *pParent, const QString &strCaption, const QString &strDir) override
        {
            return m_inner.Folder(pParent, strCaption, strDir);
        }

    private:
        Prompt &m_inner;
    };

    // An empty factory leaves the dialog with its own interfaces. On a second call the new dialog
    // is built before the old one is destroyed, as the assignment comes last.
    void Make(CFwudDlg::InterfaceFactory factory = {})
    {
        dlg = std::make_unique<CFwudDlg>(prompt, nullptr, std::move(factory));
        dlg->show();
    }

    // Ends the test program on a wrong name. QVERIFY would not compile here: it returns without a
    // value, and this function has to return a pointer.
    template <typename T> T *Find(const QString &name) const
    {
        T *p = dlg->findChild<T *>(name);
        if (!p)
            qFatal("no control %s", qPrintable(name));
        return p;
    }

    // One update through the dialog, answering its prompts; true when done.
    bool Update(const QString &strPath)
    {
        // Has to be connected before the click, or an early signal would be missed.
        QSignalSpy finished(dlg.get(), &CFwudDlg::UpdateFinished);
        // Answers in the order the dialog asks: the question, the file choice, then the closing
        // message, be it success or failure.
        prompt.Reply(Prompt::Answer::Ok).ReplyPath(strPath).Reply(Prompt::Answer::Ok);
        Find<QPushButton>("updateButton")->click();
        // wait() counts signals that arrive while it runs, so the update must end after the click
        // has returned. The 20 seconds are an upper limit, not a delay.
        if (!finished.wait(20000))
            qFatal("the update did not end");
        return finished.front().front().toBool();
    }

    static std::vector<uint8_t> Body(std::size_t n = 40000)
    {
        std::mt19937 rng(3);
        std::vector<uint8_t> b(n);
        for (auto &x : b)
            x = static_cast<uint8_t>(rng());
        return b;
    }
    QString Write(const QString &name, const std::vector<uint8_t> &bytes)
    {
        const QString strPath = dir.filePath(name);
        // The stream is a temporary, destroyed at the end of this statement, so the file is
        // flushed and closed before the dialog opens it.
        std::ofstream(strPath.toStdString(), std::ios::binary | std::ios::trunc)
            .write(reinterpret_cast<const char *>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
        return strPath;
    }
    QString Image(const QString &name, std::size_t n = 40000)
    {
        return Write(name, kyt::fwu::buildImage(Body(n), kNewVersion, 0x25));
    }

    QTemporaryDir dir;
    // Declared before dlg, which uses it: members are destroyed in reverse order, so the dialog
    // goes first.
    ScriptedPrompt prompt;
    std::unique_ptr<kyt::testing::ChipBench> bench;
    std::unique_ptr<CFwudDlg> dlg;
};

QTEST_MAIN(TestFwudDlg)
#include "tst_fwud_dlg.moc"
