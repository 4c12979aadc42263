/*
 * Plots process-data values live over the last minute, records them to a file, and shows a
 * recorded file in place of the live curves. Sample() takes both process images and appends one
 * value per channel to m_data; pausing copies that into m_frozen while sampling goes on. Channel i
 * of m_aChannels is series i in both data sets, so the three must grow together. A recorder is
 * handed to the cyclic run through m_hooks.attach, and a timer polls it until it has ended. Files
 * are read on a worker thread that shares just an OpenJob with the window.
 */
#include "PdoPlotWnd.h"

#include "PdoImage.h"
#include "PdoValue.h"

#include "kyt/services/Recording.h"

#include <QCloseEvent>
#include <QFile>
#include <QFileInfo>
#include <QHBoxLayout>
#include <QLabel>
#include <QLocale>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>
#include <QProgressBar>
#include <QPushButton>
#include <QSaveFile>
#include <QThread>
#include <QTimer>
#include <QVBoxLayout>
#include <QWheelEvent>

#include <algorithm>
#include <array>
#include <cmath>

namespace {

const std::array<QColor, 8> kColours{QColor(0x1f, 0x77, 0xb4), QColor(0xd6, 0x27, 0x28), QColor(0x2c, 0xa0, 0x2c),
                                     QColor(0xff, 0x7f, 0x0e), QColor(0x94, 0x67, 0xbd), QColor(0x8c, 0x56, 0x4b),
                                     QColor(0xe3, 0x77, 0xc2), QColor(0x17, 0xbe, 0xcf)};

// About five tick steps of 1, 2 or 5 times a power of ten over a span.
double NiceStep(double dSpan)
{
    // log10 of zero or a negative span gives no usable step, so such a span gets step 1.
    if (dSpan <= 0)
        return 1;
    // Span 20 gives raw 4, power 1, fraction 4 and so step 5; span 60 gives raw 12, power 10,
    // fraction 1.2 and so step 10.
    const double dRaw = dSpan / 5;
    const double dPow = std::pow(10.0, std::floor(std::log10(dRaw)));
    const double dFrac = dRaw / dPow;
    return dPow * (dFrac < 1.5 ? 1 : dFrac < 3.5 ? 2 : dFrac < 7.5 ? 5 : 10);
}

QString SeriesName(const PdoPlotChannel &channel)
{
    // The prefix keeps entries of equal name in the two directions apart in the legend and the CSV
    // header.
    return (channel.nDir == kPdoDirRx ? QStringLiteral("Rx ") : QStringLiteral("Tx ")) + channel.strName;
}

} // namespace

PdoPlotCanvas::PdoPlotCanvas(QWidget *pParent) : QWidget(pParent)
{
    setObjectName(QStringLiteral("plotCanvas"));
    // Qt no longer clears the background, so paintEvent must fill the whole widget before any
    // early return.
    setAttribute(Qt::WA_OpaquePaintEvent);
    setMinimumSize(320, 160);
}

void PdoPlotCanvas::paintEvent(QPaintEvent *)
{
    QPainter p(this);
    p.fillRect(rect(), Qt::white);
    if (!m_pData)
        return;
    const QFontMetrics fm = p.fontMetrics();
    const PdoPlotData::Range range = m_pData->ValueRange();
    const double dStep = NiceStep(range.dMax - range.dMin);
    // Measured one step below the minimum, in the format of the labels. The fixed-width text in
    // the next statement sets a lower limit, so short labels do not shift the axis.
    const int nLeft = fm.horizontalAdvance(QString::number(range.dMin - dStep, 'g', 8)) + 12;
    const QRect plot = rect().adjusted(std::max(nLeft, fm.horizontalAdvance(QStringLiteral("-00000000")) + 12), 8,
                                       -8, -fm.height() - 8);
    if (plot.width() < 10 || plot.height() < 10)
        return;
    // The view ends at the latest sample but never before 60 s: a last sample at 12.5 s shows 0 to
    // 60, one at 75 s shows 15 to 75.
    const double dEnd = std::max(m_pData->LastTime(), PdoPlotData::kWindowS);
    const double dStart = dEnd - PdoPlotData::kWindowS;
    const auto xOf = [&](double t) { return plot.left() + (t - dStart) / PdoPlotData::kWindowS * plot.width(); };
    // Relies on ValueRange() widening a flat line; equal limits would divide by zero here.
    const auto yOf = [&](double v) {
        return plot.bottom() - (v - range.dMin) / (range.dMax - range.dMin) * plot.height();
    };

    // Grid and axis labels.
    p.setPen(QColor(0xe0, 0xe0, 0xe0));
    // Starts at the first multiple of the step inside the range: minimum -3.2 with step 2 starts
    // at -2.
    for (double v = std::ceil(range.dMin / dStep) * dStep; v <= range.dMax; v += dStep) {
        const int y = static_cast<int>(std::lround(yOf(v)));
        p.setPen(QColor(0xe0, 0xe0, 0xe0));
        p.drawLine(plot.left(), y, plot.right(), y);
        p.setPen(Qt::darkGray);
        p.drawText(QRect(0, y - fm.height() / 2, plot.left() - 6, fm.height()), Qt::AlignRight | Qt::AlignVCenter,
                   QString::number(v, 'g', 8));
    }
    for (double t = std::ceil(dStart / 10) * 10; t <= dEnd; t += 10) {
        const int x = static_cast<int>(std::lround(xOf(t)));
        p.setPen(QColor(0xe0, 0xe0, 0xe0));
        p.drawLine(x, plot.top(), x, plot.bottom());
        p.setPen(Qt::darkGray);
        p.drawText(QRect(x - 40, plot.bottom() + 4, 80, fm.height()), Qt::AlignHCenter,
                   QString::asprintf("%.0f s", t));
    }
    p.setPen(Qt::gray);
    p.drawRect(plot);

    // One line per series.
    p.setRenderHint(QPainter::Antialiasing);
    // Curve parts outside the time window must not run over the axis labels.
    p.setClipRect(plot);
    for (int i = 0; i < m_pData->SeriesCnt(); ++i) {
        const auto &samples = m_pData->Series(i).aSamples;
        QPainterPath path;
        bool bFirst = true;
        for (const PlotSample &s : samples) {
            const QPointF pt(xOf(s.dTimeS), yOf(s.dValue));
            if (bFirst)
                path.moveTo(pt);
            else
                path.lineTo(pt);
            bFirst = false;
        }
        // Colours repeat after the palette's eight: series 8 is drawn like series 0. The legend
        // uses the same index, so both match.
        p.setPen(QPen(kColours[static_cast<std::size_t>(i) % kColours.size()], 1.5));
        p.drawPath(path);
    }
    p.setClipping(false);

    // Legend: name and latest value of each series.
    int y = plot.top() + 4;
    for (int i = 0; i < m_pData->SeriesCnt(); ++i) {
        const PlotSeries &s = m_pData->Series(i);
        const QString strText = s.aSamples.empty()
                                    ? s.strName
                                    : s.strName + QStringLiteral(": ") + QString::number(s.aSamples.back().dValue, 'g', 12);
        // The extra 26 pixels are the 22 the text is indented by, which hold the colour bar, and a
        // margin of 4 on the right.
        const QRect box(plot.right() - fm.horizontalAdvance(strText) - 30, y, fm.horizontalAdvance(strText) + 26,
                        fm.height() + 2);
        p.fillRect(box, QColor(255, 255, 255, 220));
        p.fillRect(QRect(box.left() + 4, box.center().y() - 1, 14, 3), kColours[static_cast<std::size_t>(i) % kColours.size()]);
        p.setPen(Qt::black);
        p.drawText(box.adjusted(22, 0, 0, 0), Qt::AlignVCenter, strText);
        y += fm.height() + 4;
    }
}

CPdoPlotWnd::CPdoPlotWnd(QWidget *pParent) : QWidget(pParent, Qt::Window)
{
    setObjectName(QStringLiteral("CPdoPlotWnd"));
    setWindowTitle(tr("PDO Plot"));
    m_pCanvas = new PdoPlotCanvas(this);
    // The canvas keeps a pointer to the data, not a copy; SetPaused() points it at the other set
    // when needed.
    m_pCanvas->SetData(&m_data);
    m_pPause = new QPushButton(tr("Pause"), this);
    m_pPause->setObjectName(QStringLiteral("pauseButton"));
    m_pPause->setCheckable(true);
    auto *pPng = new QPushButton(tr("Save PNG..."), this);
    pPng->setObjectName(QStringLiteral("savePngButton"));
    auto *pCsv = new QPushButton(tr("Save CSV..."), this);
    pCsv->setObjectName(QStringLiteral("saveCsvButton"));
    auto *pClear = new QPushButton(tr("Clear"), this);
    pClear->setObjectName(QStringLiteral("clearButton"));

    auto *pButtons = new QHBoxLayout;
    pButtons->addWidget(m_pPause);
    pButtons->addWidget(pClear);
    pButtons->addStretch();
    pButtons->addWidget(pPng);
    pButtons->addWidget(pCsv);
    m_pRecord = new QPushButton(tr("Record…"), this);
    m_pRecord->setObjectName(QStringLiteral("recordButton"));
    m_pStop = new QPushButton(tr("Stop"), this);
    m_pStop->setObjectName(QStringLiteral("recordStopButton"));
    m_pStop->setEnabled(false);
    m_pOpen = new QPushButton(tr("Open recording…"), this);
    m_pOpen->setObjectName(QStringLiteral("openRecordingButton"));
    m_pZoomAll = new QPushButton(tr("Zoom all"), this);
    m_pZoomAll->setObjectName(QStringLiteral("zoomAllButton"));
    m_pLive = new QPushButton(tr("Live"), this);
    m_pLive->setObjectName(QStringLiteral("liveButton"));
    m_pOpenCancel = new QPushButton(tr("Cancel"), this);
    m_pOpenCancel->setObjectName(QStringLiteral("openCancelButton"));
    m_pOpenProgress = new QProgressBar(this);
    m_pOpenProgress->setObjectName(QStringLiteral("recordingProgress"));
    // A range of 0 to 0 turns the bar into a busy indicator; the reader reports bytes read, but no
    // total to measure them against.
    m_pOpenProgress->setRange(0, 0);
    m_pRecordStatus = new QLabel(this);
    m_pRecordStatus->setObjectName(QStringLiteral("recordStatusLabel"));
    m_pCursor = new QLabel(this);
    m_pCursor->setObjectName(QStringLiteral("cursorLabel"));
    m_pCursor->setTextInteractionFlags(Qt::TextSelectableByMouse);
    m_pCursor->setWordWrap(true);
    m_pRecCanvas = new RecordingCanvas(m_view, this);
    m_pRecCanvas->setObjectName(QStringLiteral("recordingCanvas"));
    m_pRecCanvas->hide();
    m_pZoomAll->hide();
    m_pLive->hide();
    m_pCursor->hide();
    m_pOpenCancel->hide();
    m_pOpenProgress->hide();

    auto *pRecordRow = new QHBoxLayout;
    pRecordRow->addWidget(m_pRecord);
    pRecordRow->addWidget(m_pStop);
    pRecordRow->addWidget(m_pOpen);
    pRecordRow->addWidget(m_pZoomAll);
    pRecordRow->addWidget(m_pLive);
    pRecordRow->addStretch();
    auto *pStatusRow = new QHBoxLayout;
    pStatusRow->addWidget(m_pRecordStatus, 1);
    pStatusRow->addWidget(m_pOpenProgress);
    pStatusRow->addWidget(m_pOpenCancel);

    auto *pLayout = new QVBoxLayout(this);
    pLayout->addWidget(m_pCanvas, 1);
    pLayout->addWidget(m_pRecCanvas, 1);
    pLayout->addWidget(m_pCursor);
    pLayout->addLayout(pButtons);
    pLayout->addLayout(pRecordRow);
    pLayout->addLayout(pStatusRow);

    m_pStatusTimer = new QTimer(this);
    // The timer runs only from a started recording until UpdateRecordStatus() sees its end.
    m_pStatusTimer->setInterval(250);
    connect(m_pStatusTimer, &QTimer::timeout, this, &CPdoPlotWnd::UpdateRecordStatus);
    connect(m_pRecord, &QPushButton::clicked, this, &CPdoPlotWnd::OnRecord);
    connect(m_pStop, &QPushButton::clicked, this, &CPdoPlotWnd::StopRecording);
    connect(m_pOpen, &QPushButton::clicked, this, &CPdoPlotWnd::OnOpenRecording);
    connect(m_pZoomAll, &QPushButton::clicked, this, [this] {
        m_view.ZoomAll();
        m_pRecCanvas->update();
    });
    connect(m_pLive, &QPushButton::clicked, this, &CPdoPlotWnd::ShowLive);
    // Just raises the flag. The worker sees it at its next progress call, and the thread's
    // finished handler then restores the controls.
    connect(m_pOpenCancel, &QPushButton::clicked, this, [this] {
        if (m_pOpenJob)
            m_pOpenJob->bCancel = true;
    });
    connect(m_pRecCanvas, &RecordingCanvas::viewChanged, this, &CPdoPlotWnd::UpdateCursor);

    // SetPaused() sets the button's checked state itself. That does not loop, because toggled is
    // emitted only when the state changes.
    connect(m_pPause, &QPushButton::toggled, this, &CPdoPlotWnd::SetPaused);
    // Both sets are cleared so that a paused view empties too. The clock runs on, so later samples
    // continue the old time scale instead of starting at 0.
    connect(pClear, &QPushButton::clicked, this, [this] {
        m_data.Clear();
        m_frozen.Clear();
        m_pCanvas->update();
    });
    connect(pPng, &QPushButton::clicked, this, [this] { OnSave(true); });
    connect(pCsv, &QPushButton::clicked, this, [this] { OnSave(false); });
    // Time zero of every sample that Sample() stamps.
    m_clock.start();
}

void CPdoPlotWnd::AddChannel(const PdoPlotChannel &channel)
{
    // A channel is identified by its place in the image: direction, bit offset and bit length. The
    // name and sign are not compared, so adding the same place under another name changes nothing;
    // RenameChannel() is for that.
    for (const PdoPlotChannel &c : m_aChannels)
        if (c.nDir == channel.nDir && c.nBitOffset == channel.nBitOffset && c.nBitLen == channel.nBitLen)
            return;
    m_aChannels.push_back(channel);
    const QString strName = SeriesName(channel);
    // Both sets get the series, paused or not, so that index i means the same channel in each.
    m_data.AddSeries(strName);
    m_frozen.AddSeries(strName);
    m_pCanvas->update();
}

// Finds the channel by its place and takes over the new name and signedness. The sign applies to
// later samples; values already stored are not converted again.
void CPdoPlotWnd::RenameChannel(const PdoPlotChannel &channel)
{
    for (std::size_t i = 0; i < m_aChannels.size(); ++i) {
        PdoPlotChannel &c = m_aChannels[i];
        if (c.nDir != channel.nDir || c.nBitOffset != channel.nBitOffset || c.nBitLen != channel.nBitLen ||
            (c.strName == channel.strName && c.bSigned == channel.bSigned))
            continue;
        c = channel;
        const QString strName = SeriesName(channel);
        m_data.RenameSeries(static_cast<int>(i), strName);
        m_frozen.RenameSeries(static_cast<int>(i), strName);
        m_pCanvas->update();
    }
}

void CPdoPlotWnd::Sample(const PdoImage &rx, const PdoImage &tx)
{
    if (m_aChannels.empty())
        return;
    // One copy of each image and one time stamp serve all channels, so the values of one call
    // belong together and share a row time in the CSV.
    const PdoImage::Bytes au8Rx = rx.Snapshot();
    const PdoImage::Bytes au8Tx = tx.Snapshot();
    const double dNow = static_cast<double>(m_clock.elapsed()) / 1000.0;
    for (std::size_t i = 0; i < m_aChannels.size(); ++i) {
        const PdoPlotChannel &c = m_aChannels[i];
        const auto u64 = ExtractPdoValue(c.nDir == kPdoDirRx ? au8Rx : au8Tx, c.nBitOffset, c.nBitLen);
        // An entry whose bits cannot be read gets no sample this time, rather than a false zero.
        if (u64)
            m_data.Append(static_cast<int>(i), dNow,
                          static_cast<double>(PdoValueNumber(*u64, c.nBitLen, c.bSigned)));
    }
    // While paused the samples are still stored and just the repaint is skipped, so the live data
    // has no gap after Resume.
    if (!m_bPaused)
        m_pCanvas->update();
}

void CPdoPlotWnd::SetPaused(bool bPaused)
{
    // The copy is the state at the moment of pausing. Calling this again with true while paused
    // replaces it with a newer one.
    if (bPaused)
        m_frozen = m_data;
    m_bPaused = bPaused;
    m_pPause->setChecked(bPaused);
    m_pPause->setText(bPaused ? tr("Resume") : tr("Pause"));
    m_pCanvas->SetData(&Shown());
}

bool CPdoPlotWnd::SavePng(const QString &strPath)
{
    // A canvas that is never shown paints the same data, so the picture can be larger than the one
    // on screen: 500 x 400 is saved as 640 x 400.
    PdoPlotCanvas canvas;
    canvas.SetData(&Shown());
    canvas.resize(m_pCanvas->size().expandedTo(QSize(640, 320)));
    const QPixmap pixmap = canvas.grab();
    if (!pixmap.save(strPath, "PNG")) {
        emit saveFailed(tr("Cannot write %1").arg(strPath));
        return false;
    }
    return true;
}

bool CPdoPlotWnd::SaveCsv(const QString &strPath)
{
    // QSaveFile writes to a temporary file and puts it in place at commit(), so a failed write
    // leaves an existing file as it was.
    QSaveFile file(strPath);
    if (!file.open(QIODevice::WriteOnly | QIODevice::Text) || file.write(Shown().ToCsv().toUtf8()) < 0 ||
        !file.commit()) {
        emit saveFailed(tr("Cannot write %1: %2").arg(strPath, file.errorString()));
        return false;
    }
    return true;
}

void CPdoPlotWnd::OnSave(bool bPng)
{
    if (!m_chooser)
        return;
    QString strPath = bPng ? m_chooser(tr("Save plot as PNG"), tr("PNG image (*.png)"))
                                 : m_chooser(tr("Save plot as CSV"), tr("CSV file (*.csv)"));
    // An empty path means that nothing was chosen.
    if (strPath.isEmpty())
        return;
    const QString strSuffix = bPng ? QStringLiteral(".png") : QStringLiteral(".csv");
    // "run" becomes "run.png", while "run.dat" is kept. The button decides the format, not the
    // suffix.
    if (QFileInfo(strPath).suffix().isEmpty())
        strPath += strSuffix;
    if (bPng)
        SavePng(strPath);
    else
        SaveCsv(strPath);
}

// ---- Recording ----------------------------------------------------------------

namespace {

QString SizeText(uint64_t u64Bytes)
{
    // Units are steps of 1024 and the C locale fixes the decimal point: 1536 bytes read "1.5 kB".
    return QLocale::c().formattedDataSize(static_cast<qint64>(u64Bytes), 1, QLocale::DataSizeTraditionalFormat);
}

} // namespace

void CPdoPlotWnd::OnRecord()
{
    if (m_pRecorder)
        return;
    auto *pDlg = new CRecordDlg(m_lastSettings, [this] {
        QString strPath = m_chooser ? m_chooser(tr("Record to"), tr("Recordings (*.csv *.csv.gz)")) : QString();
        if (!strPath.isEmpty() && QFileInfo(strPath).suffix().isEmpty())
            strPath += QStringLiteral(".csv");
        return strPath;
    }, this);
    // open() returns at once, so the dialog must outlive this method and delete itself on closing.
    // StartRecording() checks again for a running recorder, as one may have started meanwhile.
    pDlg->setAttribute(Qt::WA_DeleteOnClose);
    connect(pDlg, &QDialog::accepted, this, [this, pDlg] { StartRecording(pDlg->Settings()); });
    pDlg->open();
}

// Returns an empty string on success, else the reason, which is also shown in the status line and
// sent with recordFailed. Until the recorder has been built nothing is attached, so a failure
// needs no undoing.
QString CPdoPlotWnd::StartRecording(const RecordSettings &settings)
{
    // Kept even when the start fails, so the next dialog opens with the same choices.
    m_lastSettings = settings;
    const auto fail = [this](const QString &strWhy) {
        m_pRecordStatus->setText(tr("Not recording: %1").arg(strWhy));
        emit recordFailed(strWhy);
        return strWhy;
    };
    if (m_pRecorder)
        return fail(tr("a recording is running"));
    if (!m_hooks.columns || !m_hooks.attach)
        return fail(tr("the window has no cyclic run to record"));
    QString strWhy;
    kyt::services::Recorder::Options o;
    o.path = settings.strPath.toStdString();
    // The hook reports a failure by returning no columns, with the reason in strWhy if it has one.
    o.columns = m_hooks.columns(settings.entries, m_aChannels, strWhy);
    if (o.columns.empty())
        return fail(strWhy.isEmpty() ? tr("no entries to record") : strWhy);
    // Both the trigger text and the recorder's constructor can throw RecordError; m_pRecorder is
    // still null then, so a new attempt is possible.
    try {
        if (!settings.strTrigger.isEmpty()) {
            const kyt::services::TriggerText t = kyt::services::parseTrigger(settings.strTrigger.toStdString());
            const auto isIt = [&](const kyt::services::RecordColumn &c) {
                return c.nSlave == t.nSlave && c.u16Index == t.u16Index && c.u8SubIndex == t.u8SubIndex;
            };
            auto it = std::find_if(o.columns.begin(), o.columns.end(), isIt);
            if (it == o.columns.end()) {
                // The trigger's entry is recorded too.
                QString strNone;
                // The trigger's entry may lie outside the chosen ones, so it is looked up among
                // all entries and appended as the last column.
                const auto all = m_hooks.columns(RecordEntries::all, m_aChannels, strNone);
                const auto found = std::find_if(all.begin(), all.end(), isIt);
                if (found == all.end())
                    return fail(tr("the trigger's entry %1 is not in the process data")
                                    .arg(QString::fromStdString(kyt::services::triggerText(t))));
                o.columns.push_back(*found);
                // push_back may move the columns and make the old iterator invalid, so it is taken
                // anew.
                it = o.columns.end() - 1;
            }
            // The trigger refers to its column by position, which stays valid when the options are
            // moved into the recorder. An entry appended to four columns has position 4.
            o.trigger = kyt::services::RecordTrigger{static_cast<std::size_t>(it - o.columns.begin()), t.condition,
                                                     t.dThreshold, settings.dPreS, settings.dPostS, settings.bRearm};
        }
        o.strSource = "KytOxa";
        m_pRecorder = std::make_shared<kyt::services::Recorder>(std::move(o));
    } catch (const kyt::services::RecordError &e) {
        return fail(QString::fromStdString(e.what()));
    }
    m_strRecordPath = settings.strPath;
    m_bEndReported = false;
    // From here the cyclic run has the recorder too; attach(nullptr) takes it back.
    m_hooks.attach(m_pRecorder);
    ShowRecordingControls(true);
    m_pStatusTimer->start();
    UpdateRecordStatus();
    return {};
}

void CPdoPlotWnd::StopRecording()
{
    if (!m_pRecorder)
        return;
    // Detached before stop(), so that the run is no longer handed a recorder that is being ended.
    if (m_hooks.attach)
        m_hooks.attach(nullptr);
    m_pRecorder->stop("stopped");
    // Lets go of the recorder if it reports its end already; otherwise the timer keeps polling and
    // does so on a later tick.
    UpdateRecordStatus();
}

QString CPdoPlotWnd::RecordStatusText() const
{
    return m_pRecordStatus->text();
}

void CPdoPlotWnd::UpdateRecordStatus()
{
    if (!m_pRecorder)
        return;
    // One copy serves the whole method, so text and decisions agree, and its strings stay usable
    // after the recorder is released.
    const kyt::services::RecordStatus s = m_pRecorder->status();
    QString str = tr("%1 %2: %3 rows, %4, %5 dropped")
                      .arg(s.bEnded ? tr("Recorded") : tr("Recording"), QFileInfo(m_strRecordPath).fileName())
                      .arg(s.u64RowsWritten)
                      .arg(SizeText(s.u64Bytes))
                      .arg(s.u64RowsDropped);
    // Waiting takes precedence: a re-armed recorder shows that it waits, not how often it has
    // triggered.
    if (s.bArmed)
        str += tr(", waiting for the trigger");
    else if (s.nTriggers)
        str += tr(", %n trigger(s)", nullptr, static_cast<int>(s.nTriggers));
    // An error replaces the normal end reason in the brackets.
    if (s.bEnded)
        str += QStringLiteral(" (") + QString::fromStdString(s.strError.empty() ? s.strEnd : s.strError) + QLatin1Char(')');
    m_pRecordStatus->setText(str);
    if (!s.bEnded)
        return;
    // The run, a full disk or the trigger ended it: the window lets go.
    if (m_hooks.attach)
        m_hooks.attach(nullptr);
    // With the recorder gone, further calls return at the top. This and the controls come before
    // the signal below, so a receiver finds the window ready for another recording.
    m_pRecorder.reset();
    m_pStatusTimer->stop();
    ShowRecordingControls(false);
    if (!s.strError.empty() && !m_bEndReported) {
        m_bEndReported = true;
        emit recordFailed(tr("The recording ended early: %1").arg(QString::fromStdString(s.strError)));
    }
}

void CPdoPlotWnd::ShowRecordingControls(bool bRecording)
{
    m_pRecord->setEnabled(!bRecording);
    m_pStop->setEnabled(bRecording);
}

void CPdoPlotWnd::OnOpenRecording()
{
    if (!m_openChooser)
        return;
    const QString strPath = m_openChooser(tr("Open recording"), tr("Recordings (*.csv *.csv.gz *.gz)"));
    if (!strPath.isEmpty())
        OpenRecording(strPath);
}

void CPdoPlotWnd::OpenRecording(const QString &strPath)
{
    // One read at a time: the thread pointer stays set until the finished handler has run.
    if (m_pOpenThread)
        return;
    // Window and worker share ownership of the job, so it lives until both are done with it. The
    // worker touches nothing else of the window.
    auto pJob = std::make_shared<OpenJob>();
    m_pOpenJob = pJob;
    const std::string path = strPath.toStdString();
    // Read on a worker: an hour of rows takes a while; the window stays usable.
    m_pOpenThread = QThread::create([pJob, path] {
        try {
            // The callback publishes the bytes read and asks for the flag; returning false tells
            // the reader to stop.
            pJob->result = kyt::services::readRecording(path, [pJob](uint64_t u64) {
                pJob->u64Bytes = u64;
                return !pJob->bCancel.load();
            });
        } catch (const kyt::services::RecordError &e) {
            pJob->strError = QString::fromStdString(e.what());
        }
    });
    m_pOpen->setEnabled(false);
    m_pOpenProgress->show();
    m_pOpenCancel->show();
    m_pRecordStatus->setText(tr("Reading %1…").arg(QFileInfo(strPath).fileName()));
    // With the window as context the handler runs in the window's thread, after the worker has
    // ended, so it can use the result without a lock.
    connect(m_pOpenThread, &QThread::finished, this, [this, pJob, strPath] {
        m_pOpenThread->deleteLater();
        m_pOpenThread = nullptr;
        m_pOpenJob.reset();
        m_pOpen->setEnabled(true);
        m_pOpenProgress->hide();
        m_pOpenCancel->hide();
        // Returns before the view is touched: the live plot or the recording opened earlier stays
        // on screen.
        if (!pJob->result) {
            m_pRecordStatus->setText(pJob->strError);
            emit recordingFailed(pJob->strError);
            return;
        }
        const kyt::services::Recording &r = *pJob->result;
        // The span is last time minus first: 2.0 to 5.5 gives "3.500 s". A file without rows shows
        // 0, since front() and back() need an element.
        QString strNote = tr("%1: %2 rows of %3 entries, %4 s")
                              .arg(QFileInfo(strPath).fileName())
                              .arg(r.rows())
                              .arg(r.columns.size())
                              .arg(r.rows() ? r.times.back() - r.times.front() : 0.0, 0, 'f', 3);
        // A file without an end reason counts as cut short, even if the reader did not mark it
        // truncated.
        if (r.bTruncated || r.strEnd.empty())
            strNote += tr(" (the file ends early)");
        else
            strNote += QStringLiteral(" (") + QString::fromStdString(r.strEnd) + QLatin1Char(')');
        // Moves the rows out, so r must not be used below; the note had to be composed before.
        m_view.SetRecording(std::move(*pJob->result));
        m_pCanvas->hide();
        m_pRecCanvas->show();
        m_pZoomAll->show();
        m_pLive->show();
        m_pCursor->show();
        m_pRecordStatus->setText(strNote);
        UpdateCursor();
        m_pRecCanvas->update();
        emit recordingOpened();
    });
    // Started last, after the connection is made, so the end of a very short read is not missed.
    m_pOpenThread->start();
}

void CPdoPlotWnd::ShowLive()
{
    // An empty recording replaces the opened one and gives up its rows. Sampling went on
    // meanwhile, so the live curves are up to date.
    m_view.SetRecording({});
    m_pRecCanvas->hide();
    m_pZoomAll->hide();
    m_pLive->hide();
    m_pCursor->hide();
    m_pCanvas->show();
}

void CPdoPlotWnd::UpdateCursor()
{
    m_pCursor->setText(m_view.CursorText());
}

void CPdoPlotWnd::closeEvent(QCloseEvent *pEvent)
{
    StopRecording();
    // Must come before the wait, or closing would block until the whole file is read. The finished
    // handler is queued and still runs later from the event loop.
    if (m_pOpenJob)
        m_pOpenJob->bCancel = true;
    if (m_pOpenThread)
        m_pOpenThread->wait(); // cancelled: it ends at its next progress call
    QWidget::closeEvent(pEvent);
}

RecordingCanvas::RecordingCanvas(RecordingView &view, QWidget *pParent) : QWidget(pParent), m_view(view)
{
    setAttribute(Qt::WA_OpaquePaintEvent);
    setMinimumSize(320, 160);
    // Move events then arrive only while a button is held, which is all that dragging needs.
    setMouseTracking(false);
}

// Used for painting and by TimeAt(), so a mouse position means the time drawn there. The left
// margin is a fixed text width and does not depend on the values in view.
QRect RecordingCanvas::PlotRect() const
{
    const QFontMetrics fm = fontMetrics();
    return rect().adjusted(fm.horizontalAdvance(QStringLiteral("-0000000000")) + 12, 8, -8, -fm.height() - 8);
}

double RecordingCanvas::TimeAt(int x) const
{
    const QRect plot = PlotRect();
    // The inverse of xOf in paintEvent. With the plot 500 pixels wide from x = 100 and a view of
    // 10 to 20 s, x = 350 gives 15 s. The lower limit of 1 avoids a division by zero.
    return m_view.Start() + (x - plot.left()) * (m_view.End() - m_view.Start()) / std::max(plot.width(), 1);
}

void RecordingCanvas::paintEvent(QPaintEvent *)
{
    QPainter p(this);
    p.fillRect(rect(), Qt::white);
    const QRect plot = PlotRect();
    if (!m_view.IsOpen() || plot.width() < 10 || plot.height() < 10)
        return;
    const QFontMetrics fm = p.fontMetrics();
    // Plain variables, not a structured binding: the lambdas below capture them.
    const auto range = m_view.ValueRange();
    const double dMin = range.first, dMax = range.second;
    const auto yOf = [&](double v) { return plot.bottom() - (v - dMin) / (dMax - dMin) * plot.height(); };
    const double dSpan = m_view.End() - m_view.Start();
    const auto xOf = [&](double t) { return plot.left() + (t - m_view.Start()) / dSpan * plot.width(); };

    const double dStep = NiceStep(dMax - dMin);
    for (double v = std::ceil(dMin / dStep) * dStep; v <= dMax; v += dStep) {
        const int y = static_cast<int>(std::lround(yOf(v)));
        p.setPen(QColor(0xe0, 0xe0, 0xe0));
        p.drawLine(plot.left(), y, plot.right(), y);
        p.setPen(Qt::darkGray);
        p.drawText(QRect(0, y - fm.height() / 2, plot.left() - 6, fm.height()), Qt::AlignRight | Qt::AlignVCenter,
                   QString::number(v, 'g', 8));
    }
    // The time step follows the zoom here, unlike the live plot's fixed 10 s: a view of 2 s gets a
    // line every 0.5 s.
    const double dTStep = NiceStep(dSpan);
    for (double t = std::ceil(m_view.Start() / dTStep) * dTStep; t <= m_view.End(); t += dTStep) {
        const int x = static_cast<int>(std::lround(xOf(t)));
        p.setPen(QColor(0xe0, 0xe0, 0xe0));
        p.drawLine(x, plot.top(), x, plot.bottom());
        p.setPen(Qt::darkGray);
        p.drawText(QRect(x - 50, plot.bottom() + 4, 100, fm.height()), Qt::AlignHCenter,
                   QString::number(t, 'g', 8) + QStringLiteral(" s"));
    }
    p.setPen(Qt::gray);
    p.drawRect(plot);

    // Each pixel column draws the least and greatest value of its rows.
    p.setClipRect(plot);
    const auto &cols = m_view.Rec().columns;
    for (std::size_t c = 0; c < cols.size(); ++c) {
        const auto ranges = m_view.Columns(c, plot.width());
        QPainterPath path;
        bool bPen = false;
        for (std::size_t x = 0; x < ranges.size(); ++x) {
            const auto [lo, hi] = ranges[x];
            // NaN marks a pixel column without a value. The pen stays down, so with values at
            // pixels 10 and 13 a straight line bridges 11 and 12.
            if (std::isnan(lo)) {
                continue;
            }
            const double px = plot.left() + static_cast<double>(x) + 0.5;
            if (!bPen)
                path.moveTo(px, yOf(lo));
            else
                path.lineTo(px, yOf(lo));
            path.lineTo(px, yOf(hi));
            bPen = true;
        }
        p.setPen(QPen(kColours[c % kColours.size()], 1.2));
        p.drawPath(path);
    }
    // The cursor.
    const double dCursorX = xOf(m_view.Rec().times[m_view.CursorRow()]);
    // Stands at the time of a recorded row, not where the mouse was clicked. The clip is still
    // set, so the line vanishes when that row is outside the view.
    p.setPen(QPen(Qt::black, 1, Qt::DashLine));
    p.drawLine(QPointF(dCursorX, plot.top()), QPointF(dCursorX, plot.bottom()));
    p.setClipping(false);

    int y = plot.top() + 4;
    // Names that no longer fit the plot's height are left out; their curves are drawn all the
    // same.
    for (std::size_t c = 0; c < cols.size() && y < plot.bottom() - fm.height(); ++c) {
        const QString strText = QString::fromStdString(cols[c].header);
        const QRect box(plot.right() - fm.horizontalAdvance(strText) - 30, y, fm.horizontalAdvance(strText) + 26,
                        fm.height() + 2);
        p.fillRect(box, QColor(255, 255, 255, 220));
        p.fillRect(QRect(box.left() + 4, box.center().y() - 1, 14, 3), kColours[c % kColours.size()]);
        p.setPen(Qt::black);
        p.drawText(box.adjusted(22, 0, 0, 0), Qt::AlignVCenter, strText);
        y += fm.height() + 4;
    }
}

void RecordingCanvas::wheelEvent(QWheelEvent *pEvent)
{
    // Qt reports 120 per wheel notch. Two notches up give a factor of 1.25 squared, about 1.56,
    // and one down gives 0.8; fine wheels give fractions.
    const double dSteps = pEvent->angleDelta().y() / 120.0;
    if (dSteps == 0 || !m_view.IsOpen())
        return;
    m_view.ZoomAt(std::pow(1.25, dSteps), TimeAt(static_cast<int>(pEvent->position().x())));
    update();
    emit viewChanged();
}

void RecordingCanvas::mousePressEvent(QMouseEvent *pEvent)
{
    if (pEvent->button() != Qt::LeftButton)
        return;
    // Pressing changes nothing in view: the move and release handlers decide whether it becomes a
    // drag or a click.
    m_nPressX = m_nLastX = static_cast<int>(pEvent->position().x());
    m_bDragged = false;
}

void RecordingCanvas::mouseMoveEvent(QMouseEvent *pEvent)
{
    if (m_nPressX < 0)
        return;
    const int x = static_cast<int>(pEvent->position().x());
    // Up to 3 pixels of movement still count as a click. Once set, the flag holds until the next
    // press, so dragging back to the start does not move the cursor.
    if (std::abs(x - m_nPressX) > 3)
        m_bDragged = true;
    if (m_bDragged) {
        // Moving right passes a negative shift: 5 pixels in a 10 s view 500 pixels wide are -0.1
        // s. The first step counts from the press point, so the threshold pixels are not lost.
        m_view.Pan(TimeAt(m_nLastX) - TimeAt(x));
        m_nLastX = x;
        update();
        emit viewChanged();
    }
}

void RecordingCanvas::mouseReleaseEvent(QMouseEvent *pEvent)
{
    if (pEvent->button() != Qt::LeftButton || m_nPressX < 0)
        return;
    if (!m_bDragged) {
        m_view.SetCursor(TimeAt(static_cast<int>(pEvent->position().x())));
        update();
        emit viewChanged();
    }
    // -1 means no press is active, which makes mouseMoveEvent ignore movement.
    m_nPressX = -1;
}
