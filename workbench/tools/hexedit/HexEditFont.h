// HexEditFont.h - the hex edit control's font: one whose glyphs for every
// character the control draws share one advance, so the columns, the caret,
// the selection and the mouse stay on one grid. Qt's fixed-pitch flag is
// not trusted for this: some monospace families (Noto Mono among them) are
// not reported as fixed pitch, and a family name may be substituted.
#ifndef KYT_HEX_EDIT_FONT_H
#define KYT_HEX_EDIT_FONT_H

#include <QFont>
#include <QString>
#include <QStringList>
#include <QStringView>

// Hex digits, the letters of the character column and the rest of printable
// ASCII: what the control may draw.
QString HexEditGlyphs();

// True when every character of chars has the same whole-pixel advance.
bool HasOneAdvance(const QFont& font, QStringView chars);

// The first of families (at nPixelHeight pixels) whose glyphs pass
// HasOneAdvance, else the first family that Qt's monospace style hint gives.
QFont ChooseFixedFont(const QStringList& families, int nPixelHeight);

// "Courier New", then the system's fixed font and the usual monospace families.
QFont ChooseHexEditFont(int nPixelHeight);

#endif
