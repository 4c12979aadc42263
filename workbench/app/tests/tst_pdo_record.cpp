// The plot window's recordings: a file opened and read by the cursor, and
// a recording made from the window on the virtual chip that Stop, Close
// and a pulled cable each leave complete.
#include "CKytOxaDlg.h"
#include "PdoPlotWnd.h"
#include "PdoRunCtrl.h"
#include "WindowBench.h"

#include "kyt/services/Recording.h"

#include <QAction>
#include <QFile>
#include <QLabel>
#include <QRadioButton>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QtTest>

#include <bit>
#include <cmath>

using namespace kyt::services;

namespace {

// Builds one column for the recorder. The type must be a name coeTypeByName knows, since its
// result is dereferenced at once. The name uses the index in decimal, so 0x6064 becomes "v24676",
// the text the cursor label is checked for.
RecordColumn Col(int nSlave, uint16_t u16Index, const char *type, uint32_t u32Offset, uint16_t u16Len)
{
    RecordColumn c;
    c.nSlave = nSlave;
    c.u16Index = u16Index;
    c.type = *coeTypeByName(type);
    c.u32BitOffset = u32Offset;
    c.u16BitLength = u16Len;
    c.name = "v" + std::to_string(u16Index);
    return c;
}

struct Bench : WindowBench {
    QString strControl;
    // The answer is queued before the OP click, because that click asks the question and waits for
    // a reply. A failing QVERIFY in here leaves this helper but not the calling test.
    void RunInOp()
    {
        Find<QRadioButton>("usbRadio")->click();
        Click("openButton");
        Click("safeopButton");
        prompt.Reply(Prompt::Answer::Ok);
        Click("opButton");
        QVERIFY(dlg->IsRunning());
    }
    // Opens the window through its menu action and then takes it from the run control, which keeps
    // the pointer.
    CPdoPlotWnd *Plot()
    {
        dlg->findChild<QAction *>(QStringLiteral("plotWindowAction"))->trigger();
        return dlg->RunCtrl().PlotWnd();
    }
};

} // namespace

// The first test writes its file with Recorder directly and needs no chip. The second goes through
// window, run and worker, and reads the result back from disk.
class TestPdoRecord : public QObject {
    Q_OBJECT

private slots:
    // 40 000 exchanges, a ramp, a square bit and a real: opened on a worker,
    // drawn decimated, and the cursor reads each value of the row it is on.
    void openedRecordingReadByTheCursor()
    {
        QTemporaryDir dir;
        const QString path = dir.filePath("ramp.csv.gz");
        {
            Recorder::Options o;
            o.path = path.toStdString();
            // The input image is 9 bytes: the integer in bytes 0 to 3, the bit at bit 32 (byte 4,
            // bit 0) and the real from bit 40, which is byte 5. The loop below must write to these
            // same places.
            o.columns = {Col(0, 0x6064, "INTEGER32", 0, 32), Col(1, 0x6000, "BOOLEAN", 32, 1), Col(2, 0x6020, "REAL32", 40, 32)};
            // More than the 40000 rows recorded below, as the loop does not pause for the writer
            // and a smaller ring could fill up.
            o.nRingRows = 50000;
            Recorder rec(o);
            std::vector<uint8_t> in(9), out;
            const auto t0 = std::chrono::steady_clock::now();
            for (uint32_t i = 0; i < 40000; ++i) {
                // Computed signed and then stored as raw bits: row 0 holds -1000 and row 39999
                // holds 118997.
                const auto n = static_cast<uint32_t>(static_cast<int32_t>(i) * 3 - 1000);
                std::memcpy(&in[0], &n, 4);
                // Changes every 100 rows: rows 0 to 99 hold 0, rows 100 to 199 hold 1.
                in[4] = static_cast<uint8_t>((i / 100) % 2);
                const float f = static_cast<float>(i) * 0.25f;
                // Copied bytewise because offset 5 is not aligned for a float. Steps of 0.25 are
                // exact in this range, so the label can be compared as text.
                std::memcpy(&in[5], &f, 4);
                // The time stamps are made up, 1 ms apart, so the recording spans 40 s however
                // fast the loop runs.
                rec.record({i, t0 + std::chrono::microseconds(i * 1000), 6, 0, 0, out, in});
            }
            // stop() must report all rows as written. The block then destroys the recorder before
            // the window opens the file.
            QCOMPARE(rec.stop("stopped").u64RowsWritten, uint64_t{40000});
        }
        CPdoPlotWnd w;
        w.resize(800, 500);
        w.show();
        // The spy exists before opening starts, so the signal from the worker's result cannot slip
        // past it.
        QSignalSpy opened(&w, &CPdoPlotWnd::recordingOpened);
        w.OpenRecording(path);
        QVERIFY(opened.wait(30000));
        QVERIFY(w.View().IsOpen());
        QCOMPARE(w.View().Rec().rows(), std::size_t{40000});
        auto *pCanvas = w.findChild<RecordingCanvas *>(QStringLiteral("recordingCanvas"));
        QVERIFY(pCanvas && pCanvas->isVisible());
        QVERIFY(w.findChild<QLabel *>(QStringLiteral("recordStatusLabel"))->text().contains(QStringLiteral("40000 rows")));

        // A click puts the cursor; the label reads that row's values.
        const QRect plot = pCanvas->PlotRect();
        // One third of the width falls near row 13333 when the whole recording is shown, which is
        // why the accepted rows lie between 10000 and 16000.
        const int x = plot.left() + plot.width() / 3;
        QTest::mouseClick(pCanvas, Qt::LeftButton, {}, QPoint(x, plot.center().y()));
        const std::size_t nRow = w.View().CursorRow();
        QVERIFY(nRow > 10000 && nRow < 16000);
        const QString strCursor = w.findChild<QLabel *>(QStringLiteral("cursorLabel"))->text();
        QVERIFY2(strCursor.contains(QStringLiteral("exchange %1").arg(nRow)), qPrintable(strCursor));
        // The expected value comes from the ramp's formula for the row hit: row 13333 would read
        // 13333 * 3 - 1000 = 38999.
        QVERIFY2(strCursor.contains(QStringLiteral("0:0x6064:00 v24676 (INTEGER32) = %1").arg(static_cast<int>(nRow) * 3 - 1000)),
                 qPrintable(strCursor));
        QVERIFY(strCursor.contains(QStringLiteral("1:0x6000:00 v24576 (BOOLEAN) = %1").arg((nRow / 100) % 2)));
        QVERIFY(strCursor.contains(QStringLiteral("(REAL32) = %1").arg(static_cast<double>(static_cast<float>(nRow) * 0.25f))));

        // The wheel zooms in around the mouse, a drag pans, Zoom all undoes both.
        const double dSpan = w.View().End() - w.View().Start();
        // An angle delta of 240 is two notches of a usual wheel, sent straight to the canvas at
        // the clicked position.
        QWheelEvent wheel(QPointF(x, plot.center().y()), pCanvas->mapToGlobal(QPointF(x, plot.center().y())), {},
                          QPoint(0, 240), Qt::NoButton, {}, Qt::NoScrollPhase, false);
        QApplication::sendEvent(pCanvas, &wheel);
        QVERIFY(w.View().End() - w.View().Start() < dSpan / 1.5);
        const double dStart = w.View().Start();
        QTest::mousePress(pCanvas, Qt::LeftButton, {}, QPoint(x, 50));
        QTest::mouseMove(pCanvas, QPoint(x - 100, 50));
        QTest::mouseRelease(pCanvas, Qt::LeftButton, {}, QPoint(x - 100, 50));
        // Dragging the curve to the left brings later times into view, so the start moves up.
        QVERIFY(w.View().Start() > dStart);
        w.findChild<QPushButton *>(QStringLiteral("zoomAllButton"))->click();
        QCOMPARE(w.View().End() - w.View().Start(), dSpan);

        // Drawn: the ramp leaves coloured pixels in the plot.
        const QImage img = pCanvas->grab().toImage();
        int nColoured = 0;
        for (int px = plot.left() + 1; px < plot.right(); px += 3)
            for (int py = plot.top() + 1; py < plot.bottom(); py += 3)
                nColoured += img.pixelColor(px, py).saturation() > 80;
        QVERIFY(nColoured > 20);

        // Each column's decimated range holds its rows' least and greatest value.
        const auto ranges = w.View().Columns(0, 100);
        // Column 0 is the ramp split into 100 ranges: the first begins with its least value, the
        // last ends with its greatest, 118997.
        QCOMPARE(ranges.front().first, -1000.0);
        QCOMPARE(ranges.back().second, 39999.0 * 3 - 1000);
    }

    // Record all entries from the window, Stop: a complete file with the
    // status bar's figures; then again, ended by Close, and by a pulled cable.
    void recordingFromTheWindowEndsComplete_data()
    {
        QTest::addColumn<QString>("end");
        QTest::newRow("Stop") << "stopped";
        QTest::newRow("Close") << "device closed";
        QTest::newRow("cable") << "link lost: 5 exchanges failed in a row";
    }
    void recordingFromTheWindowEndsComplete()
    {
        QFETCH(QString, end);
        QTemporaryDir dir;
        const QString control = dir.filePath("cable");
        // Set before Bench creates the chip. The control file itself does not exist until the
        // cable row writes it.
        qputenv("KYT_SIM_CONTROL", control.toLocal8Bit());
        Bench b;
        b.RunInOp();
        CPdoPlotWnd *pPlot = b.Plot();
        QVERIFY(pPlot);
        const QString path = dir.filePath("window.csv");
        RecordSettings s;
        s.strPath = path;
        s.entries = RecordEntries::all;
        QCOMPARE(pPlot->StartRecording(s), QString());
        QVERIFY(pPlot->IsRecording());
        // Waits until rows have been counted, so that the recording is ended with data in it and
        // not while still empty.
        QTRY_VERIFY_WITH_TIMEOUT(pPlot->RecordStatusText().contains(QStringLiteral("Recording window.csv: ")) &&
                                     !pPlot->RecordStatusText().contains(QStringLiteral(": 0 rows")),
                                 10000);
        if (end == QLatin1String("stopped")) {
            pPlot->findChild<QPushButton *>(QStringLiteral("recordStopButton"))->click();
        } else if (end == QLatin1String("device closed")) {
            // The same button closes the device while it is open.
            b.Click("openButton");
        } else {
            QFile f(control);
            QVERIFY(f.open(QIODevice::WriteOnly));
            // The file is flushed and closed when f leaves this block, and from then on the chip
            // can read the word.
            f.write("silent\n");
        }
        QTRY_VERIFY_WITH_TIMEOUT(!pPlot->IsRecording(), 20000);
        QVERIFY2(pPlot->RecordStatusText().startsWith(QStringLiteral("Recorded window.csv: ")),
                 qPrintable(pPlot->RecordStatusText()));
        const Recording r = readRecording(path.toStdString());
        QCOMPARE(QString::fromStdString(r.strEnd), end);
        QVERIFY(!r.bTruncated);
        // Keeps the loop below from passing with nothing to compare.
        QVERIFY(r.rows() >= 3);
        QVERIFY(r.columns.size() > 20);
        for (std::size_t i = 1; i < r.rows(); ++i)
            QCOMPARE(r.exchanges[i], r.exchanges[i - 1] + 1);
        // The figure shown to the user must match the rows really found in the file.
        QVERIFY(pPlot->RecordStatusText().contains(QStringLiteral("%1 rows").arg(r.rows())));
        qunsetenv("KYT_SIM_CONTROL");
    }
};

QTEST_MAIN(TestPdoRecord)
#include "tst_pdo_record.moc"
