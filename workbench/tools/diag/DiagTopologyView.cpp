/*
 * Paints the network from a finished layout. setSweep rebuilds the layout and the names together,
 * then asks for a new size and a repaint; paintEvent reads just these two members, so it can run
 * at any time between sweeps. Painting goes in layers: cables, then boxes, then port letters.
 */
#include "DiagTopologyView.h"

#include <QPainter>
#include <QPainterPath>

namespace kyt::diag {

namespace {

QPoint toQt(DiagPoint p) { return {p.x, p.y}; }

QPen cablePen(CableState state)
{
    switch (state) {
    case CableState::errors:
        return QPen(QColor(210, 0, 0), 4);
    case CableState::linkLost:
        return QPen(QColor(230, 130, 0), 3);
    case CableState::down:
        return QPen(QColor(150, 150, 150), 2, Qt::DashLine);
    case CableState::ok:
        break;
    }
    return QPen(QColor(40, 120, 40), 2);
}

} // namespace

DiagTopologyView::DiagTopologyView(QWidget *pParent) : QWidget(pParent)
{
    setBackgroundRole(QPalette::Base);
    // paintEvent draws no background of its own, so Qt has to fill it with the base colour first.
    setAutoFillBackground(true);
}

void DiagTopologyView::setSweep(const services::NetDiag &diag)
{
    m_layout.build(diag);
    // paintEvent looks names up by slave number, so they must keep the order of the sweep and be
    // replaced along with the layout.
    m_names.clear();
    for (const services::DiagSlave &s : diag.slaves())
        m_names.push_back(QString::fromStdString(s.strName));
    // The widget cannot shrink below the drawing, which is not scaled. updateGeometry is needed as
    // well, because sizeHint follows the layout.
    setMinimumSize(m_layout.width(), m_layout.height());
    updateGeometry();
    update();
}

QSize DiagTopologyView::sizeHint() const { return {m_layout.width(), m_layout.height()}; }

void DiagTopologyView::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    // Drawn first, so that the filled boxes cover a line that runs beneath them.
    for (const DiagCable &c : m_layout.cables()) {
        painter.setPen(cablePen(c.state));
        for (std::size_t i = 1; i < c.points.size(); ++i)
            painter.drawLine(toQt(c.points[i - 1]), toQt(c.points[i]));
    }
    // Taken before the font is made smaller below, so it matches the titles and names it shortens
    // to the inner width of 112 - 12 = 100 pixels.
    const QFontMetrics fm = painter.fontMetrics();
    const int w = DiagTopologyLayout::kBoxWidth, h = DiagTopologyLayout::kBoxHeight;
    for (const DiagBox &b : m_layout.boxes()) {
        const QRect r(b.x, b.y, w, h);
        const QColor fill = b.nSlave == DiagBox::kMaster ? QColor(220, 230, 245)
                            : b.bAnswered                ? QColor(245, 245, 245)
                                                         : QColor(255, 225, 225);
        // A slave never seen in a tree has a dashed border: where it hangs is not known.
        painter.setPen(QPen(b.bAnswered ? QColor(60, 60, 60) : QColor(190, 0, 0), b.bAnswered ? 1 : 2,
                            b.bPlaced ? Qt::SolidLine : Qt::DashLine));
        painter.setBrush(fill);
        painter.drawRoundedRect(r, 4, 4);
        const QString strTitle = b.nSlave == DiagBox::kMaster ? tr("Master") : tr("Slave %1").arg(b.nSlave);
        QString strSub;
        // The master has number -1 and no entry in m_names, so it gets no second line.
        if (b.nSlave >= 0)
            strSub = b.bAnswered ? m_names[static_cast<std::size_t>(b.nSlave)] : tr("no answer");
        painter.setPen(palette().color(QPalette::Text));
        const QRect inner = r.adjusted(6, 4, -6, -4);
        painter.drawText(inner, Qt::AlignHCenter | Qt::AlignTop, fm.elidedText(strTitle, Qt::ElideRight, inner.width()));
        painter.drawText(inner, Qt::AlignHCenter | Qt::AlignBottom, fm.elidedText(strSub, Qt::ElideRight, inner.width()));
    }
    // Port letters beside the cable ends.
    QFont small = painter.font();
    small.setPointSizeF(small.pointSizeF() * 0.85);
    painter.setFont(small);
    painter.setPen(QColor(70, 70, 70));
    // Letters sit just outside the box, clear of the cable: A above the line on the left, B above
    // it on the right, the others under the bottom edge, right of the line. For port A at (166,37)
    // the letter's rectangle starts at (152,21).
    const auto label = [&](DiagPoint p, int nPort) {
        const QString strLetter(QChar(services::NetDiag::portLetter(nPort)));
        switch (nPort) {
        case 0:
            painter.drawText(QRect(p.x - 14, p.y - 16, 12, 14), Qt::AlignCenter, strLetter);
            break;
        case 1:
            painter.drawText(QRect(p.x + 2, p.y - 16, 12, 14), Qt::AlignCenter, strLetter);
            break;
        default:
            painter.drawText(QRect(p.x + 2, p.y + 1, 12, 14), Qt::AlignCenter, strLetter);
            break;
        }
    };
    for (const DiagCable &c : m_layout.cables()) {
        // The first point is the parent's end and the last the child's. The master's end gets no
        // letter.
        if (c.nParent != DiagBox::kMaster)
            label(c.points.front(), c.nPort);
        label(c.points.back(), 0);
    }
}

} // namespace kyt::diag
