#include "PdoPlotWnd.h"

#include "PdoImage.h"
#include "PdoValue.h"

#include <QFile>
#include <QFileInfo>
#include <QHBoxLayout>
#include <QPainter>
#include <QPainterPath>
#include <QPushButton>
#include <QSaveFile>
#include <QVBoxLayout>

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
    if (dSpan <= 0)
        return 1;
    const double dRaw = dSpan / 5;
    const double dPow = std::pow(10.0, std::floor(std::log10(dRaw)));
    const double dFrac = dRaw / dPow;
    return dPow * (dFrac < 1.5 ? 1 : dFrac < 3.5 ? 2 : dFrac < 7.5 ? 5 : 10);
}

QString SeriesName(const PdoPlotChannel &channel)
{
    return (channel.nDir == kPdoDirRx ? QStringLiteral("Rx ") : QStringLiteral("Tx ")) + channel.strName;
}

} // namespace

PdoPlotCanvas::PdoPlotCanvas(QWidget *pParent) : QWidget(pParent)
{
    setObjectName(QStringLiteral("plotCanvas"));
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
    const int nLeft = fm.horizontalAdvance(QString::number(range.dMin - dStep, 'g', 8)) + 12;
    const QRect plot = rect().adjusted(std::max(nLeft, fm.horizontalAdvance(QStringLiteral("-00000000")) + 12), 8,
                                       -8, -fm.height() - 8);
    if (plot.width() < 10 || plot.height() < 10)
        return;
    const double dEnd = std::max(m_pData->LastTime(), PdoPlotData::kWindowS);
    const double dStart = dEnd - PdoPlotData::kWindowS;
    const auto xOf = [&](double t) { return plot.left() + (t - dStart) / PdoPlotData::kWindowS * plot.width(); };
    const auto yOf = [&](double v) {
        return plot.bottom() - (v - range.dMin) / (range.dMax - range.dMin) * plot.height();
    };

    // Grid and axis labels.
    p.setPen(QColor(0xe0, 0xe0, 0xe0));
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
    auto *pLayout = new QVBoxLayout(this);
    pLayout->addWidget(m_pCanvas, 1);
    pLayout->addLayout(pButtons);

    connect(m_pPause, &QPushButton::toggled, this, &CPdoPlotWnd::SetPaused);
    connect(pClear, &QPushButton::clicked, this, [this] {
        m_data.Clear();
        m_frozen.Clear();
        m_pCanvas->update();
    });
    connect(pPng, &QPushButton::clicked, this, [this] { OnSave(true); });
    connect(pCsv, &QPushButton::clicked, this, [this] { OnSave(false); });
    m_clock.start();
}

void CPdoPlotWnd::AddChannel(const PdoPlotChannel &channel)
{
    for (const PdoPlotChannel &c : m_aChannels)
        if (c.nDir == channel.nDir && c.nBitOffset == channel.nBitOffset && c.nBitLen == channel.nBitLen)
            return;
    m_aChannels.push_back(channel);
    const QString strName = SeriesName(channel);
    m_data.AddSeries(strName);
    m_frozen.AddSeries(strName);
    m_pCanvas->update();
}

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
    const PdoImage::Bytes au8Rx = rx.Snapshot();
    const PdoImage::Bytes au8Tx = tx.Snapshot();
    const double dNow = static_cast<double>(m_clock.elapsed()) / 1000.0;
    for (std::size_t i = 0; i < m_aChannels.size(); ++i) {
        const PdoPlotChannel &c = m_aChannels[i];
        const auto u64 = ExtractPdoValue(c.nDir == kPdoDirRx ? au8Rx : au8Tx, c.nBitOffset, c.nBitLen);
        if (u64)
            m_data.Append(static_cast<int>(i), dNow,
                          static_cast<double>(PdoValueNumber(*u64, c.nBitLen, c.bSigned)));
    }
    if (!m_bPaused)
        m_pCanvas->update();
}

void CPdoPlotWnd::SetPaused(bool bPaused)
{
    if (bPaused)
        m_frozen = m_data;
    m_bPaused = bPaused;
    m_pPause->setChecked(bPaused);
    m_pPause->setText(bPaused ? tr("Resume") : tr("Pause"));
    m_pCanvas->SetData(&Shown());
}

bool CPdoPlotWnd::SavePng(const QString &strPath)
{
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
    if (strPath.isEmpty())
        return;
    const QString strSuffix = bPng ? QStringLiteral(".png") : QStringLiteral(".csv");
    if (QFileInfo(strPath).suffix().isEmpty())
        strPath += strSuffix;
    if (bPng)
        SavePng(strPath);
    else
        SaveCsv(strPath);
}
