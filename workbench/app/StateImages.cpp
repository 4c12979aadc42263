/*
 * Paints a state button's picture from a button number and a kind. The kind selects a palette, the
 * palette gives the gradient, border and text colours, and the caption is drawn over the box.
 * Nothing is cached, so each call paints a new pixmap.
 */
#include "StateImages.h"

#include <QFont>
#include <QLinearGradient>
#include <QPainter>

namespace {

struct Palette {
    QColor top;
    QColor bottom;
    QColor border;
    QColor text;
};

Palette PaletteOf(StateImage kind)
{
    switch (kind) {
    case StateImage::Current:
        return {QColor(0x6F, 0xD8, 0x6F), QColor(0x1E, 0x8C, 0x2E), QColor(0x12, 0x5A, 0x1C), Qt::white};
    case StateImage::Error:
        return {QColor(0xF2, 0x6B, 0x6B), QColor(0xB8, 0x1A, 0x1A), QColor(0x78, 0x0E, 0x0E), Qt::white};
    case StateImage::Normal:
        break;
    }
    // Normal leaves the switch by break and gets its grey here, so the function returns a palette
    // on each path.
    return {QColor(0xF0, 0xF0, 0xF0), QColor(0xC8, 0xC8, 0xC8), QColor(0x8A, 0x8A, 0x8A), QColor(0x30, 0x30, 0x30)};
}

} // namespace

QString StateBtnCaption(int nBtn)
{
    static const char *const kCaptions[kStateBtnCnt] = {"INIT", "PREOP", "SAFEOP", "OP"};
    return QLatin1String(kCaptions[nBtn]);
}

QPixmap StateImagePixmap(int nBtn, StateImage kind)
{
    QPixmap pixmap(kStateImageWidth, kStateImageHeight);
    pixmap.fill(Qt::transparent);
    const Palette pal = PaletteOf(kind);
    QPainter painter(&pixmap);
    painter.setRenderHint(QPainter::Antialiasing);
    // The inset of 1.5 keeps the 2 pixel border, which is centred on the outline, inside the
    // pixmap.
    const QRectF rect(1.5, 1.5, kStateImageWidth - 3.0, kStateImageHeight - 3.0);
    QLinearGradient fill(rect.topLeft(), rect.bottomLeft());
    fill.setColorAt(0, pal.top);
    fill.setColorAt(1, pal.bottom);
    painter.setBrush(fill);
    painter.setPen(QPen(pal.border, 2));
    painter.drawRoundedRect(rect, 6, 6);

    QFont font(QStringLiteral("Sans Serif"));
    font.setPixelSize(17);
    font.setBold(kind != StateImage::Normal);
    painter.setFont(font);
    painter.setPen(pal.text);
    painter.drawText(rect, Qt::AlignCenter, StateBtnCaption(nBtn));
    return pixmap;
}
