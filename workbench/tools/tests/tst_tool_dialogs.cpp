// The SDO dialog, the SII editor and the code generator dialog on a virtual
// chip installed under the platform's real transports.
#include "CHexEditDlg.h"
#include "CSDODLG.h"
#include "CodeGenDlg.h"
#include "EcatNetInfo.h"
#include "HexEdit.h"
#include "KytPlatform.h"
#include "KytUsrDriver.h"
#include "LiveScan.h"
#include "PdoConfTbl.h"
#include "ScriptedPrompt.h"
#include "kyt/desc/SiiImage.hpp"
#include "VirtualBench.h"

#include <QCheckBox>
#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPlainTextEdit>
#include <QProcess>
#include <QProgressBar>
#include <QPushButton>
#include <QRadioButton>
#include <QTemporaryDir>
#include <QTest>
#include <QTreeWidget>

#include <memory>

using kyt::testing::VirtualBench;

namespace {

// Drives the SDO, SII editor and code generator dialogs through their real widgets, against a
// simulated EtherCAT network reached through the real library calls. A test opens the chip, queues
// the answers to coming prompts, clicks a button found by its object name and spins the event loop
// until the worker ends. It then compares the log list, the prompts and the simulated slave's own
// memory, so a dialog cannot pass by merely reporting success. Replies have to be queued before
// the click that uses them, and the library is closed before the next chip is opened.
constexpr uint16_t kTest64 = 0x2100; // UNSIGNED64, read-write
constexpr uint16_t kTest8 = 0x2101;  // UNSIGNED8, read-write
constexpr uint16_t kTestReal = 0x2102; // REAL32, read-write
constexpr uint16_t kTestText = 0x2103; // VISIBLE_STRING of 8 bytes, read-write
constexpr uint8_t kCmdOdList = 0x4D;
constexpr uint8_t kCmdSdoReq = 0x0A;

// Value bytes are given low byte first and should fill the bit length: 64 bits take eight bytes.
kyt::sim::EntryDescription Entry(uint8_t u8Sub, const char *pszName, uint16_t u16Type, uint16_t u16Bits,
                                 std::vector<uint8_t> value)
{
    return {u8Sub, pszName, u16Type, u16Bits, kyt::sim::coe::kReadWrite, std::move(value)};
}

// The built-in network, its first drive with two objects of its own.
kyt::sim::NetworkDescription TestNetwork()
{
    kyt::sim::NetworkDescription net = kyt::sim::builtInNetwork();
    auto &objects = net.slaves[0].objects;
    // Low byte first these eight bytes read as 0xFEDCBA9876543210. The top bit is set, so signed
    // and unsigned readings differ, which sdoReadAndWrite relies on.
    objects.push_back({kTest64, "Test 64", kyt::sim::coe::kVar, 0x001B,
                       {Entry(0, "Test 64", 0x001B, 64, {0x10, 0x32, 0x54, 0x76, 0x98, 0xBA, 0xDC, 0xFE})}});
    objects.push_back({kTest8, "Test 8", kyt::sim::coe::kVar, 0x0005, {Entry(0, "Test 8", 0x0005, 8, {0})}});
    objects.push_back({kTestReal, "Test real", kyt::sim::coe::kVar, 0x0008,
                       {Entry(0, "Test real", 0x0008, 32, {0, 0, 0, 0})}});
    // The entry holds 8 bytes although the text has 4; the zero bytes fill the rest.
    objects.push_back({kTestText, "Test text", kyt::sim::coe::kVar, 0x0009,
                       {Entry(0, "Test text", 0x0009, 64, {'n', 'o', 'n', 'e', 0, 0, 0, 0})}});
    return net;
}

// The library opened on a virtual chip and the network started.
struct Chip {
    // The bench member is built before this body runs, so the virtual chip is in place when the
    // library looks for its transport.
    Chip() : bench(TestNetwork())
    {
        ZQ_SetDevType(ZQ_DEV_PCIE);
        // The chain stops at the first step that fails and leaves bOpen false, which is why tests
        // that use a chip check bOpen before anything else.
        bOpen = UserSys_Init(24000000) >= 0 && KYT_InitLibrary(nullptr, SPI_CRC_TYPE_CRC32) != 0 &&
                KYT_EcatInit(0, 2000000, 1) == 1;
        u8SlvCnt = KYT_EcatSlvCntGet();
    }
    // The body runs before the members are destroyed, so the virtual chip still exists while the
    // driver and the library shut down.
    ~Chip()
    {
        UserSys_Close();
        KYT_CloseLibrary();
    }
    VirtualBench bench;
    bool bOpen = false;
    uint8_t u8SlvCnt = 0;
};

// Looks the child up by Qt object name and by type, at any depth. A missing control ends the whole
// run through qFatal, so callers can use the result without a null check. Renaming a control in a
// dialog breaks the tests here.
template <typename T> T *Find(const QWidget &w, const char *pszName)
{
    T *p = w.findChild<T *>(QLatin1String(pszName));
    if (!p)
        qFatal("no control %s", pszName);
    return p;
}

// Lines come in display order, so last() is the newest message and mid(size - 2) the last two.
QStringList Log(const QWidget &w)
{
    QStringList lines;
    const auto *pLog = Find<QListWidget>(w, "logList");
    for (int i = 0; i < pLog->count(); ++i)
        lines << pLog->item(i)->text();
    return lines;
}

// The line of the object list with that index and subindex, or null.
QTreeWidgetItem *OdLine(const QWidget &w, const QString &strIndex, int nSub)
{
    auto *pList = Find<QTreeWidget>(w, "objectList");
    for (int i = 0; i < pList->topLevelItemCount(); ++i) {
        QTreeWidgetItem *p = pList->topLevelItem(i);
        // The index is compared as text, so callers pass it as the list shows it, such as
        // "0x1C32"; the subindex is compared as a decimal number.
        if (p->text(1) == strIndex && p->text(2).toInt() == nSub)
            return p;
    }
    return nullptr;
}

// Setting the index from code raises currentIndexChanged but not activated, and nothing at all
// when the index is already current. A handler on activated needs SiiBench::SelectSlave.
void SetCombo(const QWidget &w, const char *pszName, int nIdx)
{
    Find<QComboBox>(w, pszName)->setCurrentIndex(nIdx);
}

// Reads the word through the library and not through the dialog, as an independent check of what
// was written. A failed request gives 0, so it only tells failure apart when the expected word is
// not 0.
uint16_t EepromWord(uint16_t u16Slv, uint16_t u16Word)
{
    uint64_t u64 = 0;
    // The first argument is 0 to read; the tests pass 1 to write. Only the low 16 bits of the
    // answer belong to the requested word.
    if (KYT_EcatEepromReq(0, u16Slv, u16Word, 0, 1000000) != 1 || KYT_EcatEepromGet(&u64) <= 0)
        return 0;
    return static_cast<uint16_t>(u64);
}

// Words lie low byte first: bytes 10 and 11 holding 0x34 and 0x12 give word 5 as 0x1234.
uint16_t ImageWord(const SiiImageBuf &image, int w)
{
    return static_cast<uint16_t>(image[static_cast<std::size_t>(2 * w)] |
                                 image[static_cast<std::size_t>(2 * w + 1)] << 8);
}

// Empty data also succeeds, since 0 bytes written equals size 0, and leaves an empty file behind.
// The file is closed when f goes out of scope, before the caller hands the path to a dialog.
bool WriteFile(const QString &strPath, const QByteArray &data)
{
    QFile f(strPath);
    return f.open(QIODevice::WriteOnly) && f.write(data) == data.size();
}

// Returns an empty array when the file cannot be opened, so compare a size or content that is not
// empty.
QByteArray ReadFile(const QString &strPath)
{
    QFile f(strPath);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

// The SII editor with the state the main window shares with it.
struct SiiBench {
    // The scan fills pNet before the dialog is created. The dialog receives pointers to members of
    // this bench, so a bench must stay where it was built.
    SiiBench()
    {
        GetSlvInfo(pNet, chip.u8SlvCnt, ctx);
        SiiEditorContext siiCtx;
        siiCtx.pPrompt = &prompt;
        // Hands out the current network at each call while pNet keeps the ownership.
        siiCtx.network = [this] { return pNet.get(); };
        siiCtx.pEcState = &ecState;
        siiCtx.pSlvIdx = &u8SlvIdx;
        dlg = std::make_unique<CHexEditDlg>(siiCtx);
        dlg->OnInitDialog();
    }
    // Clicks and keeps the event loop running until the dialog is idle, for 30 seconds at most. A
    // click that starts no worker returns at once, and false means the worker did not end in time.
    bool Click(const char *pszName)
    {
        Find<QPushButton>(*dlg, pszName)->click();
        return QTest::qWaitFor([this] { return !dlg->IsBusy(); }, 30000);
    }
    void SelectSlave(int nSlv)
    {
        auto *pCombo = Find<QComboBox>(*dlg, "slaveCombo");
        pCombo->setCurrentIndex(nSlv);
        // Qt sends activated only for a choice made by the user, so it is emitted by hand after
        // the index is set.
        emit pCombo->activated(nSlv);
    }

    // Members are destroyed in reverse order. The dialog is last, so it goes first, while the
    // chip, the prompt, the network and the shared state it points to still exist.
    Chip chip;
    ScriptedPrompt prompt;
    QStringList scanLog;
    LiveScanContext ctx{[this](const QString &s) { scanLog << s; }};
    std::unique_ptr<CEcatNetInfo> pNet;
    // 256 entries give a slot to every value a uint8_t slave number can take.
    std::array<uint8_t, 256> ecState{};
    // Starts at a value no test selects, so a later 0 shows that the dialog wrote it.
    uint8_t u8SlvIdx = 255;
    std::unique_ptr<CHexEditDlg> dlg;
};

// Checks only that the source is accepted: nothing is linked or run. Warnings count as errors,
// apart from the two about initializers, and the generated folder is searched before the master's
// headers.
bool Compiles(const QString &strDir, const QString &strSource)
{
    QProcess cc;
    cc.setWorkingDirectory(strDir);
    cc.setProcessChannelMode(QProcess::MergedChannels);
    cc.start(QStringLiteral(KYT_C_COMPILER), {"-std=c11", "-fsyntax-only", "-Wall", "-Werror",
                                               "-Wno-missing-field-initializers", "-Wno-missing-braces", "-I",
                                               strDir, "-I", KYT_MASTER_INCLUDE, strSource});
    // A compiler that does not start or takes over a minute fails here too. The exit code means
    // something only after a normal exit, so that is tested first.
    const bool bOk = cc.waitForFinished(60000) && cc.exitStatus() == QProcess::NormalExit && cc.exitCode() == 0;
    if (!bOk)
        qWarning("%s", cc.readAll().constData());
    return bOk;
}

} // namespace

// Qt Test runs the private slots as test functions in the order they are declared, so a new test
// needs its slot here as well as its body. The tests share no fixture: those that need a chip open
// one of their own, and its destructor closes the library for the next.
class TestToolDialogs : public QObject {
    Q_OBJECT

private slots:
    void sdoGetOdListsTheDictionaryAndKeepsIt();
    void sdoGetOdCanBeCancelled();
    void closedWhileTheWorkerRunsEndsWithIt();
    void sdoReadAndWrite();
    void sdoClickedLineFillsTheRequest();
    void sdoStringsAndRealsAsText();
    void sdoRefusalWithoutAFetchedDictionaryNamesTheAbort();
    void siiReadStopsAtTheEndMarkerAndWriteSendsUpToIt();
    void siiSlaveImageDecodesWithItsChecksum();
    void siiChecksumDetectedAndFixed();
    void siiFilesWithAndWithoutEndMarker();
    void siiStateControl();
    void siiFailedReadSaysWhichWord();
    void codeGenFromEniAndLiveTableCompiles();
    void codeGenZeroResultSaysWhy();
};

// Follows one dictionary fetch from the click to the filled list, then opens a second dialog on
// the same store to show that the rows outlive the dialog that fetched them.
void TestToolDialogs::sdoGetOdListsTheDictionaryAndKeepsIt()
{
    Chip chip;
    QVERIFY(chip.bOpen);
    ObjDictStore store;
    CSDODLG dlg(store);
    // The slave count is set before OnInitDialog, and the slave list is then checked against it.
    dlg.SetSlaveCount(chip.u8SlvCnt);
    dlg.OnInitDialog();
    QCOMPARE(Find<QComboBox>(dlg, "slaveCombo")->count(), chip.u8SlvCnt);
    QCOMPARE(Find<QComboBox>(dlg, "byteLengthCombo")->currentText(), QStringLiteral("1"));

    Find<QPushButton>(dlg, "getOdButton")->click();
    // The click only starts the worker: the fetch must still be running when control comes back.
    QVERIFY(dlg.IsFetching());
    // The dialog is never shown here, so isVisible() would be false for every control;
    // isVisibleTo() tells whether the control would appear with its dialog.
    QVERIFY(Find<QPushButton>(dlg, "odCancelButton")->isVisibleTo(&dlg));
    QVERIFY(QTest::qWaitFor([&] { return !dlg.IsFetching(); }, 30000));
    QVERIFY(!Find<QProgressBar>(dlg, "odProgress")->isVisibleTo(&dlg));

    const int nRows = store.RowCnt(0);
    QVERIFY(nRows > 10);
    // One line for each stored row: the view neither drops nor adds any.
    QCOMPARE(Find<QTreeWidget>(dlg, "objectList")->topLevelItemCount(), nRows);
    // A record: each entry under the object's name with its subindex.
    const QTreeWidgetItem *pVendor = OdLine(dlg, "0x1018", 1);
    QVERIFY(pVendor);
    QCOMPARE(pVendor->text(3), QStringLiteral("32"));
    QCOMPARE(pVendor->text(4), QStringLiteral("UNSIGNED32"));
    // Three pairs of read and write access, one for each state: this entry can be read in all
    // three and written in none.
    QCOMPARE(pVendor->text(5), QStringLiteral("R_R_R_"));
    QCOMPARE(pVendor->text(6), QStringLiteral("Identity    (1) Vendor ID"));
    QVERIFY(OdLine(dlg, "0x1018", 0));
    // A variable: its own name only.
    const QTreeWidgetItem *pTest = OdLine(dlg, "0x2100", 0);
    QVERIFY(pTest);
    QCOMPARE(pTest->text(6), QStringLiteral("Test 64"));
    QCOMPARE(pTest->text(4), QStringLiteral("UNSIGNED64"));
    QCOMPARE(pTest->text(5), QStringLiteral("RWRWRW"));
    // The first column carries the row number, which must match the line's position in the list.
    QCOMPARE(pTest->text(0).toInt(), Find<QTreeWidget>(dlg, "objectList")->indexOfTopLevelItem(const_cast<QTreeWidgetItem *>(pTest)));
    // A record with gaps: the missing subindex is no row (not a copy of the
    // entry before it), and the entries after it are listed.
    QVERIFY(OdLine(dlg, "0x1C32", 9));
    QVERIFY(!OdLine(dlg, "0x1C32", 10));
    QVERIFY(!OdLine(dlg, "0x1C32", 14));
    QVERIFY(OdLine(dlg, "0x1C32", 11));
    // Subindex 32 lies behind both gaps, so reaching it shows the listing did not stop at the
    // first missing entry.
    QCOMPARE(OdLine(dlg, "0x1C32", 32)->text(6), QStringLiteral("SM output parameter    (32) Sync error"));

    // Reopened, the dialog shows slave 0's rows without asking the chip.
    const std::size_t nListCmds = chip.bench.executed(kCmdOdList).size();
    CSDODLG again(store);
    again.SetSlaveCount(chip.u8SlvCnt);
    again.OnInitDialog();
    QCOMPARE(Find<QTreeWidget>(again, "objectList")->topLevelItemCount(), nRows);
    QCOMPARE(chip.bench.executed(kCmdOdList).size(), nListCmds);
    // Another slave has no rows yet.
    SetCombo(again, "slaveCombo", 1);
    QCOMPARE(Find<QTreeWidget>(again, "objectList")->topLevelItemCount(), 0);
}

void TestToolDialogs::sdoGetOdCanBeCancelled()
{
    Chip chip;
    QVERIFY(chip.bOpen);
    ObjDictStore store;
    CSDODLG dlg(store);
    dlg.SetSlaveCount(chip.u8SlvCnt);
    dlg.OnInitDialog();
    // Cancel right after the start; a worker that raced through the whole
    // dictionary first gets another try.
    QStringList log;
    // Whether the cancel arrives in time depends on thread timing, so up to five attempts are made
    // and one cancelled run is enough.
    for (int nTry = 0; nTry < 5; ++nTry) {
        Find<QPushButton>(dlg, "getOdButton")->click();
        Find<QPushButton>(dlg, "odCancelButton")->click();
        QVERIFY(QTest::qWaitFor([&] { return !dlg.IsFetching(); }, 30000));
        // The last log line tells a cancelled run from one that finished before the cancel.
        log = Log(dlg);
        if (!log.isEmpty() && log.last().startsWith("Get OD cancelled after"))
            break;
    }
    QVERIFY2(!log.isEmpty() && log.last().startsWith("Get OD cancelled after"), qPrintable(log.join('\n')));
    // However far the worker got, the list shows exactly the rows the store holds, so no
    // half-taken state is left between them.
    QCOMPARE(Find<QTreeWidget>(dlg, "objectList")->topLevelItemCount(), store.RowCnt(0));
    QVERIFY(Find<QPushButton>(dlg, "getOdButton")->isEnabled());

    // The chip's list memory was freed: a full fetch works afterwards.
    Find<QPushButton>(dlg, "getOdButton")->click();
    QVERIFY(QTest::qWaitFor([&] { return !dlg.IsFetching(); }, 30000));
    QVERIFY(OdLine(dlg, "0x2101", 0));
}

void TestToolDialogs::closedWhileTheWorkerRunsEndsWithIt()
{
    // A close asks the worker to stop and completes on its finished signal:
    // the caller returns at once, and the dialog is gone once the worker is.
    {
        // The inner block ends this chip's life before SiiBench opens another one, because both
        // use the same library.
        Chip chip;
        QVERIFY(chip.bOpen);
        ObjDictStore store;
        CSDODLG dlg(store);
        dlg.SetSlaveCount(chip.u8SlvCnt);
        dlg.OnInitDialog();
        dlg.show();
        Find<QPushButton>(dlg, "getOdButton")->click();
        QVERIFY(dlg.IsFetching());
        // close() returns false because the dialog ignores the close event while its worker runs;
        // the window stays until the worker has ended.
        QVERIFY(!dlg.close()); // the window's close button: it waits for the worker
        QVERIFY(QTest::qWaitFor([&] { return !dlg.IsFetching(); }, 30000));
        // The window may go a moment after IsFetching() turns false, so the check is repeated
        // while events are processed.
        QTRY_VERIFY(!dlg.isVisible());
        // The delayed close must still end with the result of an ordinary one.
        QCOMPARE(dlg.result(), int(QDialog::Rejected));
    }
    SiiBench b;
    QVERIFY(b.chip.bOpen);
    b.SelectSlave(0);
    b.dlg->show();
    Find<QPushButton>(*b.dlg, "readButton")->click();
    QVERIFY(b.dlg->IsBusy());
    QVERIFY(!b.dlg->close());
    QVERIFY(QTest::qWaitFor([&b] { return !b.dlg->IsBusy(); }, 30000));
    QTRY_VERIFY(!b.dlg->isVisible());
}

// Takes plain numbers through write, read and the hex switch, then goes through the refusals:
// those the dialog makes itself, where the request count must stand still, and those of the slave,
// which end in an abort code.
void TestToolDialogs::sdoReadAndWrite()
{
    Chip chip;
    QVERIFY(chip.bOpen);
    ObjDictStore store;
    ScriptedPrompt prompt;
    CSDODLG dlg(store, nullptr, &prompt);
    dlg.SetSlaveCount(chip.u8SlvCnt);
    dlg.OnInitDialog();
    auto *pValue = Find<QLineEdit>(dlg, "valueEdit");
    auto *pHex = Find<QCheckBox>(dlg, "hexCheck");

    // 1 byte: write -1, read it back as -1, then as FF.
    Find<QLineEdit>(dlg, "indexEdit")->setText("2101");
    SetCombo(dlg, "byteLengthCombo", 0);
    pValue->setText("-1");
    Find<QPushButton>(dlg, "writeButton")->click();
    // -1 in one byte is 0xFF. It is accepted because no dictionary has been fetched, so the dialog
    // has only the length to go by.
    QCOMPARE(chip.bench.net.objectValue(0, kTest8, 0), std::vector<uint8_t>{0xFF});
    pValue->clear();
    Find<QPushButton>(dlg, "readButton")->click();
    QCOMPARE(pValue->text(), QStringLiteral("-1"));
    // The switch converts the value already shown: the log compared below has no request for this
    // click.
    pHex->click();
    QCOMPARE(pValue->text(), QStringLiteral("FF"));
    Find<QPushButton>(dlg, "readButton")->click();
    QCOMPARE(pValue->text(), QStringLiteral("FF"));
    // The whole log is compared, so one extra or missing request would fail here.
    QCOMPARE(Log(dlg), (QStringList{"KYT_EcatSdoWrite(0, 0x2101, 0x00, 1, 0xFF)", "KYT_EcatSdoWrite return 1",
                                    "KYT_EcatSdoRead(0, 0x2101, 0x00, 1)", "KYT_EcatSdoRead return 1", "-1",
                                    "KYT_EcatSdoRead(0, 0x2101, 0x00, 1)", "KYT_EcatSdoRead return 1", "FF"}));

    // 8 bytes: all 16 hex digits, and the full 64-bit signed value.
    Find<QLineEdit>(dlg, "indexEdit")->setText("0x2100");
    SetCombo(dlg, "byteLengthCombo", 3);
    Find<QPushButton>(dlg, "readButton")->click();
    QCOMPARE(pValue->text(), QStringLiteral("FEDCBA9876543210"));
    pHex->click();
    // The top bit is set, so the decimal view is negative: 0xFEDCBA9876543210 is 2^64 -
    // 81985529216486896.
    QCOMPARE(pValue->text(), QStringLiteral("-81985529216486896"));
    pValue->setText("1234605616436508552"); // 0x1122334455667788
    Find<QPushButton>(dlg, "writeButton")->click();
    QCOMPARE(Log(dlg).mid(Log(dlg).size() - 2),
             (QStringList{"KYT_EcatSdoWrite(0, 0x2100, 0x00, 8, 0x1122334455667788)", "KYT_EcatSdoWrite return 1"}));
    // Read from the simulated slave itself: the low byte 0x88 of 0x1122334455667788 comes first.
    QCOMPARE(chip.bench.net.objectValue(0, kTest64, 0),
             (std::vector<uint8_t>{0x88, 0x77, 0x66, 0x55, 0x44, 0x33, 0x22, 0x11}));

    // Text that is no number, values outside the object's type and indices
    // that are no number are refused with a message; nothing is sent.
    QCOMPARE(prompt.Log().size(), std::size_t{0});
    // Counts the SDO requests so far. Each refusal below must leave this number as it is.
    const std::size_t nRequests = chip.bench.executed(kCmdSdoReq).size();
    const struct {
        const char *index;
        int byteLen;
        bool hex;
        const char *value;
        const char *button;
        const char *message;
    } refusals[] = {
        {"2100", 3, false, "12x", "writeButton", "Value \"12x\" is not a decimal number; nothing written"},
        {"2101", 0, false, "300", "writeButton", "Value 300 does not fit in 1 byte (-128 to 255); nothing written"},
        {"zz", 0, false, "1", "writeButton",
         "Index \"zz\" is not a hexadecimal object index from 0 to FFFF; nothing written"},
        {"zz", 0, false, "1", "readButton",
         "Index \"zz\" is not a hexadecimal object index from 0 to FFFF; nothing read"},
    };
    // Without a dictionary row the limit is what one byte can hold in either reading, -128 to 255,
    // so 300 is refused while -1 would pass.
    for (const auto &r : refusals) {
        Find<QLineEdit>(dlg, "indexEdit")->setText(QString::fromLatin1(r.index));
        SetCombo(dlg, "byteLengthCombo", r.byteLen);
        if (pHex->isChecked() != r.hex)
            pHex->click();
        pValue->setText(QString::fromLatin1(r.value));
        // Drops the messages of the case before, so that Texts() holds just the one of this case.
        prompt.Clear();
        prompt.Reply(Prompt::Answer::Ok);
        Find<QPushButton>(dlg, r.button)->click();
        QCOMPARE(Log(dlg).last(), QString::fromLatin1(r.message));
        QCOMPARE(prompt.Texts(), QStringList{QString::fromLatin1(r.message)});
        QCOMPARE(chip.bench.executed(kCmdSdoReq).size(), nRequests);
    }
    // The value written at the start is still there after all refusals.
    QCOMPARE(chip.bench.net.objectValue(0, kTest8, 0), std::vector<uint8_t>{0xFF});

    // The dictionary knows the type: 0x2101 is UNSIGNED8, so -1 is refused too.
    store.Append(0, ObjDictRow{kTest8, 0, 0x0005, 8, 0x3F, QStringLiteral("Test 8")});
    store.Append(0, ObjDictRow{0x1018, 1, 0x0007, 32, 0x07, QStringLiteral("Identity    (1) Vendor ID")});
    Find<QLineEdit>(dlg, "indexEdit")->setText("2101");
    SetCombo(dlg, "byteLengthCombo", 0);
    pValue->setText("-1");
    prompt.Clear();
    prompt.Reply(Prompt::Answer::Ok);
    Find<QPushButton>(dlg, "writeButton")->click();
    QCOMPARE(prompt.Texts(), QStringList{"Value -1 is outside UNSIGNED8 (0 to 255); nothing written"});
    QCOMPARE(chip.bench.executed(kCmdSdoReq).size(), nRequests);

    // A refused write names the abort code the dictionary points to.
    Find<QLineEdit>(dlg, "indexEdit")->setText("1018");
    SetCombo(dlg, "subIndexCombo", 1);
    SetCombo(dlg, "byteLengthCombo", 2);
    pValue->setText("5");
    prompt.Clear();
    prompt.Reply(Prompt::Answer::Ok);
    // The row marks this entry as read-only, yet the request still goes out: the refusal comes
    // from the slave, which is what supplies the abort code.
    Find<QPushButton>(dlg, "writeButton")->click();
    QCOMPARE(chip.bench.net.lastSdoAbort(), 0x06010002u);
    const QString strFailure = QStringLiteral("SDO write of 0x1018:01 on slave 0 failed: refused (-1), SDO abort code "
                                              "0x06010002 (Attempt to write a read-only object)");
    QCOMPARE(Log(dlg).mid(Log(dlg).size() - 2), (QStringList{"KYT_EcatSdoWrite fail(-1)", strFailure}));
    QCOMPARE(prompt.Texts(), QStringList{strFailure});
    // No prompt came up for which the test had queued no reply.
    QCOMPARE(prompt.Unexpected(), 0);
    // A read of a longer object than asked delivers its whole length safely.
    Find<QLineEdit>(dlg, "indexEdit")->setText("1008");
    SetCombo(dlg, "subIndexCombo", 0);
    SetCombo(dlg, "byteLengthCombo", 0);
    Find<QPushButton>(dlg, "readButton")->click();
    // The store has no row for 0x1008, so the request asks for the 1 byte selected in the list,
    // while the device name there has 17 characters.
    QVERIFY(Log(dlg).contains(QStringLiteral("KYT_EcatSdoRead(0, 0x1008, 0x00, 1)")));
}

// Clicking a line must set up the whole request: index, subindex and byte length, the last worked
// out from the entry's bits, such as 32 bits to 4 bytes. The index field takes the number without
// its 0x prefix.
void TestToolDialogs::sdoClickedLineFillsTheRequest()
{
    Chip chip;
    QVERIFY(chip.bOpen);
    ObjDictStore store;
    CSDODLG dlg(store);
    dlg.SetSlaveCount(chip.u8SlvCnt);
    dlg.OnInitDialog();
    Find<QPushButton>(dlg, "getOdButton")->click();
    QVERIFY(QTest::qWaitFor([&] { return !dlg.IsFetching(); }, 30000));
    auto *pList = Find<QTreeWidget>(dlg, "objectList");
    const struct {
        const char *index;
        int sub;
        const char *byteLen;
        const char *edit;
    } cases[] = {{"0x1018", 2, "4", "1018"}, {"0x2100", 0, "8", "2100"}, {"0x2101", 0, "1", "2101"}};
    for (const auto &c : cases) {
        QTreeWidgetItem *p = OdLine(dlg, c.index, c.sub);
        QVERIFY(p);
        pList->setCurrentItem(p);
        // Making a line current from code raises no click signal, so the handler is called
        // directly.
        dlg.OnNMClickListObject();
        QCOMPARE(Find<QComboBox>(dlg, "byteLengthCombo")->currentText(), QString::fromLatin1(c.byteLen));
        QCOMPARE(Find<QComboBox>(dlg, "subIndexCombo")->currentText(), QString::number(c.sub));
        QCOMPARE(Find<QLineEdit>(dlg, "indexEdit")->text(), QString::fromLatin1(c.edit));
    }
}

// Uses a fetched dictionary, since the type of the selected entry decides how the value text is
// turned into bytes and back.
void TestToolDialogs::sdoStringsAndRealsAsText()
{
    Chip chip;
    QVERIFY(chip.bOpen);
    ObjDictStore store;
    ScriptedPrompt prompt;
    CSDODLG dlg(store, nullptr, &prompt);
    dlg.SetSlaveCount(chip.u8SlvCnt);
    dlg.OnInitDialog();
    Find<QPushButton>(dlg, "getOdButton")->click();
    QVERIFY(QTest::qWaitFor([&] { return !dlg.IsFetching(); }, 30000));
    auto *pList = Find<QTreeWidget>(dlg, "objectList");
    auto *pValue = Find<QLineEdit>(dlg, "valueEdit");
    auto *pHex = Find<QCheckBox>(dlg, "hexCheck");
    // QVERIFY returns from this lambda only: a missing line marks the test as failed, but the code
    // after the call still runs.
    const auto select = [&](const char *pszIndex) {
        QTreeWidgetItem *p = OdLine(dlg, QString::fromLatin1(pszIndex), 0);
        QVERIFY(p);
        pList->setCurrentItem(p);
        dlg.OnNMClickListObject();
    };

    // A real: written from its decimal text, read back so, and in hex its bits.
    select("0x2102");
    pValue->setText("1.5");
    Find<QPushButton>(dlg, "writeButton")->click();
    // 1.5 is 0x3FC00000 as a 32-bit float: exponent field 127 and a fraction of one half. It is
    // stored low byte first.
    QCOMPARE(chip.bench.net.objectValue(0, kTestReal, 0), (std::vector<uint8_t>{0x00, 0x00, 0xC0, 0x3F}));
    QCOMPARE(Log(dlg).mid(Log(dlg).size() - 2),
             (QStringList{"KYT_EcatSdoWrite(0, 0x2102, 0x00, 4, 0x3FC00000)", "KYT_EcatSdoWrite return 1"}));
    // Clearing the field first makes sure the text checked next comes from the read and not from
    // what was typed.
    pValue->clear();
    Find<QPushButton>(dlg, "readButton")->click();
    QCOMPARE(pValue->text(), QStringLiteral("1.5"));
    pHex->click();
    QCOMPARE(pValue->text(), QStringLiteral("3FC00000"));
    // Switches hex off again, so that the string cases start in text view.
    pHex->click();

    // A string: its text in and out, whatever the byte length list shows.
    select("0x1008");
    Find<QPushButton>(dlg, "readButton")->click();
    QCOMPARE(pValue->text(), QStringLiteral("SD402 Servo Drive"));
    QCOMPARE(Log(dlg).last(), QStringLiteral("SD402 Servo Drive"));
    select("0x2103");
    pValue->setText("Axis 1");
    Find<QPushButton>(dlg, "writeButton")->click();
    // The request sends 8 bytes for 6 characters: the length comes from the entry, not from the
    // text.
    QCOMPARE(Log(dlg).mid(Log(dlg).size() - 2),
             (QStringList{"KYT_EcatSdoWrite(0, 0x2103, 0x00, 8, \"Axis 1\")", "KYT_EcatSdoWrite return 1"}));
    pValue->clear();
    Find<QPushButton>(dlg, "readButton")->click();
    QCOMPARE(pValue->text(), QStringLiteral("Axis 1"));
    pHex->click();
    // The hex view shows all 8 bytes of the entry, including the two zero bytes that pad "Axis 1"
    // and that the text view leaves out.
    QCOMPARE(pValue->text(), QStringLiteral("41 78 69 73 20 31 00 00"));
    pHex->click();

    // Longer than the entry: refused, nothing sent.
    const std::size_t nRequests = chip.bench.executed(kCmdSdoReq).size();
    // 11 characters for an entry of 8 bytes. The text must not be cut to fit.
    pValue->setText("Axis 1 left");
    prompt.Reply(Prompt::Answer::Ok);
    Find<QPushButton>(dlg, "writeButton")->click();
    QCOMPARE(prompt.Texts(), QStringList{"Value \"Axis 1 left\" is no VISIBLE_STRING: the value takes 11 bytes, "
                                         "the entry holds 8; nothing written"});
    QCOMPARE(chip.bench.executed(kCmdSdoReq).size(), nRequests);
    QCOMPARE(prompt.Unexpected(), 0);
}

// With an empty store the dialog first has to find out about the object, so the explanation
// arrives later than the failed read itself.
void TestToolDialogs::sdoRefusalWithoutAFetchedDictionaryNamesTheAbort()
{
    Chip chip;
    QVERIFY(chip.bOpen);
    ObjDictStore store;
    ScriptedPrompt prompt;
    CSDODLG dlg(store, nullptr, &prompt);
    dlg.SetSlaveCount(chip.u8SlvCnt);
    dlg.OnInitDialog();
    Find<QLineEdit>(dlg, "indexEdit")->setText("7FFF");
    prompt.Reply(Prompt::Answer::Ok);
    Find<QPushButton>(dlg, "readButton")->click();
    // The slave's dictionary is read on a worker; the message follows.
    QVERIFY(QTest::qWaitFor([&] { return !dlg.IsFetching(); }, 30000));
    const QString strFailure = QStringLiteral("SDO read of 0x7FFF:00 on slave 0 failed: refused (-1), SDO abort code "
                                              "0x06020000 (Object does not exist in the object dictionary)");
    QCOMPARE(Log(dlg).mid(Log(dlg).size() - 2), (QStringList{"KYT_EcatSdoRead fail(-1)", strFailure}));
    QCOMPARE(prompt.Texts(), QStringList{strFailure});
    // The lookup behind the message does not count as a fetch: the store stays empty and no
    // partial dictionary appears as if it were complete.
    QCOMPARE(store.RowCnt(0), 0);
    QVERIFY(Find<QPushButton>(dlg, "readButton")->isEnabled());
}

// Writes a known pattern into the slave's EEPROM, reads it with the editor, changes one word and
// writes it back. The words behind the marker show in both directions where the transfer stops.
void TestToolDialogs::siiReadStopsAtTheEndMarkerAndWriteSendsUpToIt()
{
    SiiBench b;
    QVERIFY(b.chip.bOpen);
    constexpr uint16_t kSlv = 3;
    // Words 0..199 without 0xFFFF, the end marker at 200, other words after it.
    for (uint16_t w = 0; w <= 260; ++w) {
        const uint16_t u16 = w < 200 ? static_cast<uint16_t>(0x1100 + w) : w == 200 ? 0xFFFF : 0x2222;
        // The pattern goes in through the library, so the editor is tested against content it did
        // not produce.
        QCOMPARE(KYT_EcatEepromReq(1, kSlv, w, u16, 1000000), 1);
    }
    b.SelectSlave(kSlv);
    QVERIFY(b.Click("readButton"));
    const SiiImageBuf image = b.dlg->Image();
    QCOMPARE(ImageWord(image, 0), 0x1100);
    QCOMPARE(ImageWord(image, 199), 0x1100 + 199);
    // Byte 400 is the low byte of word 200, the marker. From there on the image holds only 0xFF,
    // so none of the 0x2222 words behind it were taken over.
    QVERIFY(std::all_of(image.begin() + 400, image.end(), [](uint8_t u) { return u == 0xFF; }));
    // The written words 0-6 do not match their checksum: read, then said.
    const QStringList log = Log(*b.dlg);
    // The checksum is the low byte of word 7, byte 14 of the image. The pattern puts 0x1107 there,
    // so the value reported as wrong is 0x07.
    QCOMPARE(log.mid(log.size() - 2), (QStringList{"Reading - 100%", QString::asprintf(
        "SII checksum 0x%02X is wrong, it should be 0x%02X", image[14], *sii::HeaderChecksum(image))}));
    QVERIFY(Find<QPushButton>(*b.dlg, "writeButton")->isEnabled());
    QVERIFY(!Find<QProgressBar>(*b.dlg, "siiProgress")->isVisibleTo(b.dlg.get()));

    // Change word 5 in the control and write back: words 0..200 only.
    Find<QRadioButton>(*b.dlg, "slaveRadio")->click();
    SiiImageBuf edited = image;
    // Bytes 10 and 11 are word 5, low byte first. The word lies inside the checksummed words 0-6,
    // so the checksum still does not match and the write asks a second question.
    edited[10] = 0x34;
    edited[11] = 0x12;
    // Only the control is changed, so the write has to take its bytes from there and not from the
    // image last read.
    b.dlg->findChild<CHexEdit *>("hexEdit")->SetData(edited.data(), kSiiImageBytes);
    b.prompt.Reply(Prompt::Answer::Ok).Reply(Prompt::Answer::No); // CAUTION; the checksum stays as it is
    QVERIFY(b.Click("writeButton"));
    QCOMPARE(b.prompt.Log().at(0).strText, QStringLiteral("The eeprom of SLAVE3 will be overwritten"));
    QCOMPARE(b.prompt.Log().at(0).strCaption, QStringLiteral("CAUTION"));
    QCOMPARE(Log(*b.dlg).last(), QStringLiteral("Writing - 100%"));
    QCOMPARE(EepromWord(kSlv, 5), 0x1234);
    QCOMPARE(EepromWord(kSlv, 200), 0xFFFF);
    // Nothing past the end marker is sent.
    QCOMPARE(EepromWord(kSlv, 201), 0x2222);
    QCOMPARE(b.prompt.Unexpected(), 0);
}

// Reads an untouched slave and compares the result along separate paths: the raw words with the
// simulated EEPROM, the decoded text with the identity found by the network scan.
void TestToolDialogs::siiSlaveImageDecodesWithItsChecksum()
{
    SiiBench b;
    QVERIFY(b.chip.bOpen);
    // No slave is selected first, so this reads slave 0, the one compared below.
    QVERIFY(b.Click("readButton"));
    // The virtual slave's own image: its checksum is right and the decode
    // shows its identity and PDOs.
    const SiiImageBuf image = b.dlg->Image();
    const std::vector<uint16_t> words = b.chip.bench.net.siiImage(0);
    // Words 0 to 63 are the fixed part of an SII image, ahead of its categories.
    for (int w = 0; w < 64; ++w)
        QCOMPARE(ImageWord(image, w), words[static_cast<std::size_t>(w)]);
    QVERIFY(Find<QLabel>(*b.dlg, "checksumLabel")->text().endsWith(": correct"));
    QVERIFY(!Find<QPushButton>(*b.dlg, "fixChecksumButton")->isEnabled());
    const QString strDecode = Find<QPlainTextEdit>(*b.dlg, "decodeText")->toPlainText();
    QVERIFY2(strDecode.contains(QString::asprintf("Vendor id 0x%08X", b.pNet->GetSlvPtr(0)->m_u32VendorId)),
             qPrintable(strDecode));
    QVERIFY2(strDecode.contains("TxPDO 0x1A00"), qPrintable(strDecode));
    QCOMPARE(Find<QLineEdit>(*b.dlg, "identityEdit")->text(),
             QString::asprintf("VID: 0x%X  PID: 0x%X", b.pNet->GetSlvPtr(0)->m_u32VendorId,
                               b.pNet->GetSlvPtr(0)->m_u32ProductCode));
}

// Starts from a file with a wrong checksum and goes through each way to deal with it: the offer on
// saving accepted, declined and cancelled, and the button.
void TestToolDialogs::siiChecksumDetectedAndFixed()
{
    SiiBench b;
    QVERIFY(b.chip.bOpen);
    QTemporaryDir dir;
    SiiImageBuf image = FreshSiiImage();
    // Zeroes words 0 to 199, so the only marker is the word 200 set below and a saved file has 2 *
    // 201 = 402 bytes.
    std::fill(image.begin(), image.begin() + 400, uint8_t{0});
    image[0] = 0x05;
    image[14] = 0x99; // not the CRC of words 0-6
    image[2 * 200] = image[2 * 200 + 1] = 0xFF;
    const QString strIn = dir.filePath("in.bin");
    QVERIFY(WriteFile(strIn, QByteArray(reinterpret_cast<const char *>(image.data()), kSiiImageBytes)));
    Find<QRadioButton>(*b.dlg, "fileRadio")->click();
    // The file chooser opens within the click, so its answer has to be waiting already.
    b.prompt.ReplyPath(strIn);
    QVERIFY(b.Click("readButton"));
    const uint8_t u8Crc = *sii::HeaderChecksum(image);
    QCOMPARE(Log(*b.dlg).last(), QString::asprintf("SII checksum 0x99 is wrong, it should be 0x%02X", u8Crc));
    QVERIFY(Find<QLabel>(*b.dlg, "checksumLabel")->text().contains("wrong"));

    // Saving offers the fix; accepted, the file carries the right checksum.
    const QString strOut = dir.filePath("out.bin");
    // Saving asks twice, for the path and then about the checksum, and takes the two replies in
    // that order.
    b.prompt.ReplyPath(strOut).Reply(Prompt::Answer::Yes);
    QVERIFY(b.Click("writeButton"));
    const QByteArray saved = ReadFile(strOut);
    QCOMPARE(saved.size(), 402);
    QCOMPARE(static_cast<uint8_t>(saved[14]), u8Crc);
    // The accepted fix also changes the image in the editor, not just the file.
    QVERIFY(Find<QLabel>(*b.dlg, "checksumLabel")->text().endsWith(": correct"));

    // The button fixes it too, and a declined offer writes the image as it is.
    b.prompt.ReplyPath(strIn);
    // Reading the file again brings 0x99 back, because the editor's image was corrected by the
    // save before.
    QVERIFY(b.Click("readButton"));
    QVERIFY(Find<QPushButton>(*b.dlg, "fixChecksumButton")->isEnabled());
    QVERIFY(b.Click("fixChecksumButton"));
    QCOMPARE(b.dlg->Image()[14], u8Crc);
    b.prompt.ReplyPath(strIn);
    QVERIFY(b.Click("readButton"));
    b.prompt.ReplyPath(strOut).Reply(Prompt::Answer::No);
    QVERIFY(b.Click("writeButton"));
    // The file held the right checksum from the first save, so finding 0x99 now proves it was
    // written again with the image unchanged.
    QCOMPARE(static_cast<uint8_t>(ReadFile(strOut)[14]), 0x99);
    b.prompt.ReplyPath(strOut).Reply(Prompt::Answer::Cancel);
    QVERIFY(b.Click("writeButton"));
    // No reply is left over: the cancelled save did ask for both the path and the checksum.
    QCOMPARE(b.prompt.Pending(), 0);
}

// Covers the ends of the size range for files, a full image without a marker and a file with no
// bytes, and which controls belong to the file source.
void TestToolDialogs::siiFilesWithAndWithoutEndMarker()
{
    SiiBench b;
    QVERIFY(b.chip.bOpen);
    QTemporaryDir dir;
    Find<QRadioButton>(*b.dlg, "fileRadio")->click();
    QVERIFY(!Find<QComboBox>(*b.dlg, "slaveCombo")->isEnabled());
    QVERIFY(Find<QLineEdit>(*b.dlg, "pathEdit")->isEnabled());
    QVERIFY(!Find<QCheckBox>(*b.dlg, "stateControlCheck")->isEnabled());

    // A 4096-byte file without end marker loads and saves whole.
    SiiImageBuf image;
    image.fill(0x5A);
    // With a matching checksum the save asks no question, so one path reply is enough below.
    sii::FixChecksum(image);
    const QString strFull = dir.filePath("full.bin");
    QVERIFY(WriteFile(strFull, QByteArray(reinterpret_cast<const char *>(image.data()), kSiiImageBytes)));
    b.prompt.ReplyPath(strFull);
    QVERIFY(b.Click("readButton"));
    QCOMPARE(Find<QLineEdit>(*b.dlg, "pathEdit")->text(), strFull);
    QVERIFY(Find<QPushButton>(*b.dlg, "clearButton")->isEnabled());
    const QString strSaved = dir.filePath("saved.bin");
    b.prompt.ReplyPath(strSaved);
    QVERIFY(b.Click("writeButton"));
    // All 4096 bytes come back unchanged: without a marker nothing may be cut off.
    QCOMPARE(ReadFile(strSaved), ReadFile(strFull));
    QCOMPARE(b.prompt.Log().back().request.strDefaultSuffix, QStringLiteral("bin"));

    // An empty file: "Open file error", Write and Clear disabled.
    const QString strEmpty = dir.filePath("empty.bin");
    QVERIFY(WriteFile(strEmpty, {}));
    b.prompt.ReplyPath(strEmpty);
    QVERIFY(b.Click("readButton"));
    QCOMPARE(Log(*b.dlg).last(), QStringLiteral("Open file error"));
    // The full image was loaded just before; the failed read must switch both buttons off again,
    // although there was something to write until then.
    QVERIFY(!Find<QPushButton>(*b.dlg, "writeButton")->isEnabled());
    QVERIFY(!Find<QPushButton>(*b.dlg, "clearButton")->isEnabled());
    QCOMPARE(b.prompt.Unexpected(), 0);
}

// Steps a slave through its states with the two buttons, then does the same with a slave that
// reports an error. The states are EtherCAT's own: 0x1 INIT, 0x2 PREOP, 0x4 SAFEOP, with 0x10
// added as error flag.
void TestToolDialogs::siiStateControl()
{
    SiiBench b;
    QVERIFY(b.chip.bOpen);
    QVERIFY(!Find<QPushButton>(*b.dlg, "forwardButton")->isEnabled());
    Find<QCheckBox>(*b.dlg, "stateControlCheck")->click();
    QVERIFY(Find<QPushButton>(*b.dlg, "forwardButton")->isEnabled());
    b.SelectSlave(0);
    QCOMPARE(b.ecState[0], 0x02);
    QCOMPARE(Find<QLineEdit>(*b.dlg, "stateEdit")->text(), QStringLiteral("PREOP"));

    auto *pLog = Find<QListWidget>(*b.dlg, "logList");
    // Emptied before the click, so the comparison covers the lines of this step alone.
    pLog->clear();
    QVERIFY(b.Click("forwardButton"));
    // One step up from PREOP requests 0x4, then updates and reads the state back: the shown state
    // is the slave's answer, not the one requested.
    QCOMPARE(Log(*b.dlg), (QStringList{"KYT_EcatStateSet(0, 0x4)", "KYT_EcatStateUpdate()", "KYT_EcatStateGet(0)",
                                       "(0) EcState(0x4)"}));
    QCOMPARE(b.u8SlvIdx, 0);
    QCOMPARE(Find<QLineEdit>(*b.dlg, "stateEdit")->text(), QStringLiteral("SAFEOP"));
    pLog->clear();
    QVERIFY(b.Click("forwardButton"));
    // This line stands alone in the log: the step is refused in the dialog and no state request is
    // made.
    QCOMPARE(Log(*b.dlg), QStringList{"Don't enter to OP state"});
    QVERIFY(b.Click("backwardButton"));
    QVERIFY(Log(*b.dlg).contains("KYT_EcatStateSet(0, 0x2)"));
    pLog->clear();
    QVERIFY(b.Click("backwardButton"));
    // The first step back reaches INIT, and the second has nowhere left to go.
    QVERIFY(b.Click("backwardButton"));
    QCOMPARE(Log(*b.dlg).last(), QStringLiteral("Already in INIT state"));

    // A flagged slave: both buttons acknowledge in its state, and the AL
    // status code comes with its meaning.
    b.chip.bench.net.dropSlave(1);
    b.chip.bench.net.restoreSlave(1);
    b.SelectSlave(1);
    // 0x11 is INIT, 0x01, with the error flag 0x10. Dropping and restoring the slave left it so.
    QCOMPARE(b.ecState[1], 0x11);
    QCOMPARE(Find<QLineEdit>(*b.dlg, "stateEdit")->text(), QStringLiteral("INIT+ERR"));
    QCOMPARE(Log(*b.dlg).last(), QStringLiteral("(1) AL status code 0x001B (Sync manager watchdog)"));
    pLog->clear();
    QVERIFY(b.Click("forwardButton"));
    // Forward does not ask for PREOP here. It writes the present state with bit 0x10 set, which
    // acknowledges the error, and the slave then reports plain 0x01.
    QCOMPARE(Log(*b.dlg).first(), QStringLiteral("KYT_EcatStateSet(1, 0x11)"));
    QCOMPARE(b.ecState[1], 0x01);

    // From the file source the steps are off.
    Find<QRadioButton>(*b.dlg, "fileRadio")->click();
    QVERIFY(!Find<QPushButton>(*b.dlg, "forwardButton")->isEnabled());
    Find<QRadioButton>(*b.dlg, "slaveRadio")->click();
    QVERIFY(Find<QPushButton>(*b.dlg, "forwardButton")->isEnabled());
}

// Lets a read fail halfway and checks that the editor keeps its former image and does not offer
// half of a new one for writing.
void TestToolDialogs::siiFailedReadSaysWhichWord()
{
    SiiBench b;
    QVERIFY(b.chip.bOpen);
    // An image without an end marker runs past the virtual slave's 1024 words.
    for (uint16_t w = 127; w < 1024; ++w)
        QCOMPARE(KYT_EcatEepromReq(1, 2, w, 0x0101, 1000000), 1);
    SiiImageBuf before = b.dlg->Image();
    b.SelectSlave(2);
    QVERIFY(b.Click("readButton"));
    // Word 1024 is the first one past the EEPROM. Its byte offset, 2 * 1024 = 2048, appears
    // negated as the error value.
    QCOMPARE(Log(*b.dlg).last(), QStringLiteral("KytSiiRead error(-2048): word 1024 could not be read"));
    QCOMPARE(b.dlg->Image(), before);
    QVERIFY(!Find<QPushButton>(*b.dlg, "writeButton")->isEnabled());

    // Read in its own length, the same EEPROM shows whole: no end marker
    // does not hide the image.
    std::array<uint8_t, 2048> eeprom{};
    // The buffer is as long as the EEPROM, 2048 bytes, so the read ends at its last word. The
    // result counts words, hence 1024.
    QCOMPARE(KytSiiRead(2, eeprom.data(), static_cast<int>(eeprom.size()), {}), 1024);
    QCOMPARE(eeprom[2 * 500], 0x01);
}

// Builds the live PDO table from a scan, gives it to the dialog together with an ENI file, and
// lets a real C compiler judge the generated sources.
void TestToolDialogs::codeGenFromEniAndLiveTableCompiles()
{
    Chip chip;
    QVERIFY(chip.bOpen);
    QStringList scanLog;
    LiveScanContext ctx{[&](const QString &s) { scanLog << s; }};
    std::unique_ptr<CEcatNetInfo> pNet;
    QCOMPARE(GetSlvInfo(pNet, chip.u8SlvCnt, ctx), 1);
    // The slaves have to be known before their PDOs can be read, and both directions have to be
    // read before the table is built.
    QCOMPARE(GetPdoInfo(*pNet, chip.u8SlvCnt, kSmaRx, ctx), 1);
    QCOMPARE(GetPdoInfo(*pNet, chip.u8SlvCnt, kSmaTx, ctx), 1);
    std::vector<pdo_config_t> live(kPdoCfgTblSize);
    const int nRecords = UpdatePdoCfgTbl(*pNet, live, SlvName);

    ScriptedPrompt prompt;
    CCodeGenDlg dlg(prompt);
    // A null table and a count of zero have separate error values, and the valid copy after them
    // must still succeed.
    QCOMPARE(dlg.CopyPdoTblInto(nullptr, 4), -1);
    QCOMPARE(dlg.CopyPdoTblInto(live.data(), 0), -2);
    QCOMPARE(dlg.CopyPdoTblInto(live.data(), nRecords), 0);
    dlg.OnInitDialog();
    QVERIFY(Find<QCheckBox>(dlg, "structDefineCheck")->isChecked());

    QTemporaryDir dir;
    // Checking the box opens the file chooser at once, so the path is queued ahead of the click.
    prompt.ReplyPath(QStringLiteral(KYT_CONFIG_TEST_DATA "/generator_style.xml"));
    Find<QCheckBox>(dlg, "configCodeCheck")->click();
    QCOMPARE(Find<QLineEdit>(dlg, "eniPathEdit")->text(), QStringLiteral(KYT_CONFIG_TEST_DATA "/generator_style.xml"));
    prompt.ReplyPath(dir.path());
    Find<QPushButton>(dlg, "generateButton")->click();
    // Two table records, one for each direction, make one slave structure, hence nRecords / 2.
    QCOMPARE(prompt.Texts(), (QStringList{"Generate 6 configure PDO rule.",
                                          QString::asprintf("Define %d slave PDO structure.", nRecords / 2)}));
    // Entries 0 and 1 of the prompt log are the two path requests, for the ENI file and the
    // folder, so the messages start at 2.
    QCOMPARE(prompt.Log().at(2).strCaption, QStringLiteral("KytPdoConfig.c"));
    QCOMPARE(prompt.Log().at(3).strCaption, QStringLiteral("KytPdoDefine.h"));
    // The fixed PDOs whose mapping the configuration leaves to the slaves
    // are named.
    QVERIFY(Find<QPlainTextEdit>(dlg, "reportText")->toPlainText().contains(
        "slave 2: assigned PDOs 0x160A, 0x1A0A are fixed: assigned only, the slave's own mapping is used"));
    QVERIFY(QFile::exists(dir.filePath("CngTbl.bin")));
    QVERIFY(Compiles(dir.path(), dir.filePath("KytPdoConfig.c")));
    // A source with one variable of each type shows that the header compiles without the generated
    // .c file.
    QVERIFY(WriteFile(dir.filePath("use.c"), "#include \"KytPdoDefine.h\"\n"
                                             "KYT_RXPDO_DEF_T rx;\nKYT_TXPDO_DEF_T tx;\n"));
    QVERIFY(Compiles(dir.path(), dir.filePath("use.c")));

    // Unchecking forgets the file; the header alone is generated.
    Find<QCheckBox>(dlg, "configCodeCheck")->click();
    QVERIFY(dlg.EniPath().isEmpty());
    prompt.Clear();
    prompt.ReplyPath(dir.path());
    Find<QPushButton>(dlg, "generateButton")->click();
    // Only the structure message may come: with the ENI file forgotten, no configuration rules are
    // generated.
    QCOMPARE(prompt.Texts(), QStringList{QString::asprintf("Define %d slave PDO structure.", nRecords / 2)});
    QCOMPARE(prompt.Unexpected(), 0);
}

// When no rule comes out, the message has to carry the reason along with the zero. No chip is
// opened, as these cases depend on the ENI file alone.
void TestToolDialogs::codeGenZeroResultSaysWhy()
{
    ScriptedPrompt prompt;
    CCodeGenDlg dlg(prompt);
    dlg.OnInitDialog();
    // Without a copied PDO table there is nothing to define structures from, so the choice is off.
    QVERIFY(!Find<QCheckBox>(dlg, "structDefineCheck")->isEnabled());
    QTemporaryDir dir;
    const struct {
        const char *file;
        const char *why;
    } cases[] = {
        {"encrypted.xml", "Generate 0 configure PDO rule.\nencrypted ENI files are not supported: the configuration "
                          "in this file is encrypted, not plain XML"},
        {"no_process_data.xml", "Generate 0 configure PDO rule.\n2 slave(s) found, but none has process data to "
                                "configure: no PDO assigned to SM2/SM3"},
    };
    for (const auto &c : cases) {
        prompt.Clear();
        // The chooser opens when the box becomes checked, so a box left checked by the case before
        // is cleared first.
        if (Find<QCheckBox>(dlg, "configCodeCheck")->isChecked())
            Find<QCheckBox>(dlg, "configCodeCheck")->click();
        prompt.ReplyPath(QStringLiteral(KYT_CONFIG_TEST_DATA "/") + c.file);
        Find<QCheckBox>(dlg, "configCodeCheck")->click();
        prompt.ReplyPath(dir.path());
        Find<QPushButton>(dlg, "generateButton")->click();
        QCOMPARE(prompt.Texts(), QStringList{QString::fromLatin1(c.why)});
    }
    QVERIFY(Find<QPlainTextEdit>(dlg, "reportText")->toPlainText().contains("none has process data"));

    // Cancelling the ENI chooser leaves the box unchecked; cancelling the
    // folder generates nothing.
    Find<QCheckBox>(dlg, "configCodeCheck")->click();
    prompt.Clear();
    // An empty path stands for a chooser closed without a choice.
    prompt.ReplyPath({});
    Find<QCheckBox>(dlg, "configCodeCheck")->click();
    QVERIFY(!Find<QCheckBox>(dlg, "configCodeCheck")->isChecked());
    prompt.ReplyPath({});
    Find<QPushButton>(dlg, "generateButton")->click();
    QVERIFY(prompt.Texts().isEmpty());
}

// Supplies main() with a QApplication, which widgets need. The moc output is included below
// because a class with Q_OBJECT is defined in this source file.
QTEST_MAIN(TestToolDialogs)
#include "tst_tool_dialogs.moc"
