/*
 * Picks a font by measuring it: families are tried in order at the wanted pixel height, and the
 * first whose printable ASCII characters are all as wide as '0' is returned.
 */
#include "HexEditFont.h"

#include <QFontDatabase>
#include <QFontMetrics>

QString HexEditGlyphs()
{
    QString chars;
    for (char c = 0x20; c < 0x7F; ++c)
        chars += QLatin1Char(c);
    return chars;
}

bool HasOneAdvance(const QFont& font, QStringView chars)
{
    const QFontMetrics metrics(font);
    const int nAdvance = metrics.horizontalAdvance(QLatin1Char('0'));
    // Without this check a font that reports zero width for every character would pass as uniform
    // and give a grid with no width.
    if (nAdvance <= 0)
        return false;
    for (const QChar c : chars)
        if (metrics.horizontalAdvance(c) != nAdvance)
            return false;
    return true;
}

QFont ChooseFixedFont(const QStringList& families, int nPixelHeight)
{
    const QString glyphs = HexEditGlyphs();
    for (const QString& family : families) {
        QFont font(family);
        font.setPixelSize(nPixelHeight);
        if (HasOneAdvance(font, glyphs))
            return font;
    }
    // Reached when no family passed. This font is returned unmeasured, so its advances may still
    // differ.
    QFont font(QStringLiteral("monospace"));
    font.setStyleHint(QFont::Monospace);
    font.setPixelSize(nPixelHeight);
    return font;
}

QFont ChooseHexEditFont(int nPixelHeight)
{
    return ChooseFixedFont({QStringLiteral("Courier New"),
                            QFontDatabase::systemFont(QFontDatabase::FixedFont).family(),
                            QStringLiteral("DejaVu Sans Mono"), QStringLiteral("Liberation Mono"),
                            QStringLiteral("Noto Sans Mono"), QStringLiteral("Noto Mono"),
                            QStringLiteral("Cousine"), QStringLiteral("Courier"), QStringLiteral("monospace")},
                           nPixelHeight);
}
