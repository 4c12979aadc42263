#pragma once

// Geometry of the hex edit control in pixels: where the address, hex and
// character columns lie, where the caret goes and which byte a point hits.
// Plain integers only, so it is tested without a window or a font.

#include "HexEditModel.h"

namespace kyt::hexedit {

struct PixelRect {
    int x = 0;
    int y = 0;
    int width = 0;
    int height = 0;
};

// A byte position on screen: row within the window, column within the row
// (column == bytes per row means the first byte of the next row).
struct HitResult {
    bool bValid = false;
    EDITMODE mode = EDITMODE::Address;
    int row = 0;
    int column = 0;
};

class HexEditLayout {
public:
    static constexpr int kMinAddressDigits = 4;

    void SetMetrics(int nCharWidth, int nLineHeight);
    void SetBytesPerRow(int nBytesPerRow);
    // Enough digits for the highest offset, never fewer than four.
    void SetByteCount(Offset count);

    int CharWidth() const { return m_nCharWidth; }
    int LineHeight() const { return m_nLineHeight; }
    int BytesPerRow() const { return m_nBytesPerRow; }
    int AddressDigits() const { return m_nAddressDigits; }

    int AddressX() const { return 0; }
    int HexX() const { return (m_nAddressDigits + 1) * m_nCharWidth; }
    int CharX() const { return HexX() + 3 * m_nBytesPerRow * m_nCharWidth; }
    int TotalWidth() const { return CharX() + m_nBytesPerRow * m_nCharWidth; }

    // Whole lines that fit a window of the given height.
    int WholeLines(int nHeight) const;

    // Caret for the byte in column c of window row r.
    PixelRect CaretRect(EDITMODE mode, int column, int row) const;
    // Cell of a byte in the hex column ("XX ") or the character column.
    PixelRect HexCell(int column, int row) const;
    PixelRect CharCell(int column, int row) const;

    // What lies under a point; rows are not limited here.
    HitResult HitTest(int x, int y) const;
    // The byte under a point in the column of mode, with the point pulled
    // into that column; used while a drag selection runs.
    HitResult HitTestInColumn(int x, int y, EDITMODE mode) const;

private:
    int m_nCharWidth = 8;
    int m_nLineHeight = 16;
    int m_nBytesPerRow = kDefaultBytesPerRow;
    int m_nAddressDigits = kMinAddressDigits;
};

}  // namespace kyt::hexedit
