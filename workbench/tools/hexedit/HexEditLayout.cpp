/*
 * Converts between byte positions in the window and pixel rectangles or points. The three setters
 * fix the cell size, the row length and the address width; the column origins are computed from
 * these on each call, so a change to any of them moves both drawing and hit testing. With 8-pixel
 * characters, four address digits and 16 bytes per row, the hex column starts at 40, the character
 * column at 424, and the row ends at 552.
 */
#include "HexEditLayout.h"

#include <algorithm>

namespace kyt::hexedit {

namespace {

// Rounds down where plain division rounds toward zero, so a point just above the window lands in
// row -1 and not row 0: FloorDiv(-1, 16) is -(16 / 16) = -1. b must be positive.
int FloorDiv(int a, int b)
{
    return a >= 0 ? a / b : -((-a + b - 1) / b);
}

}  // namespace

void HexEditLayout::SetMetrics(int nCharWidth, int nLineHeight)
{
    // Both values are divisors in the hit tests, so neither may be zero.
    m_nCharWidth = std::max(1, nCharWidth);
    m_nLineHeight = std::max(1, nLineHeight);
}

void HexEditLayout::SetBytesPerRow(int nBytesPerRow)
{
    m_nBytesPerRow = std::clamp(nBytesPerRow, kMinBytesPerRow, kMaxBytesPerRow);
}

void HexEditLayout::SetByteCount(Offset count)
{
    // Four digits cover the 4096-byte EEPROM images; larger buffers get a
    // wider column instead of overwriting the hex column.
    int nDigits = 1;
    // 4096 bytes end at 0xFFF, three digits, which the minimum raises to four; 65537 bytes end at
    // 0x10000 and need five.
    for (Offset highest = std::max<Offset>(0, count - 1); highest > 0xF; highest >>= 4)
        ++nDigits;
    m_nAddressDigits = std::max(kMinAddressDigits, nDigits);
}

int HexEditLayout::WholeLines(int nHeight) const
{
    return std::max(0, nHeight) / m_nLineHeight;
}

PixelRect HexEditLayout::CaretRect(EDITMODE mode, int column, int row) const
{
    const int y = row * m_nLineHeight;
    switch (mode) {
    case EDITMODE::Address:
        return {AddressX(), y, m_nAddressDigits * m_nCharWidth, m_nLineHeight};
    case EDITMODE::Char:
        return {CharX() + column * m_nCharWidth, y, m_nCharWidth, m_nLineHeight};
    case EDITMODE::HexHigh:
        return {HexX() + 3 * column * m_nCharWidth, y, m_nCharWidth, m_nLineHeight};
    case EDITMODE::HexLow:
        return {HexX() + (3 * column + 1) * m_nCharWidth, y, m_nCharWidth, m_nLineHeight};
    }
    return {};
}

PixelRect HexEditLayout::HexCell(int column, int row) const
{
    return {HexX() + 3 * column * m_nCharWidth, row * m_nLineHeight, 3 * m_nCharWidth,
            m_nLineHeight};
}

PixelRect HexEditLayout::CharCell(int column, int row) const
{
    return {CharX() + column * m_nCharWidth, row * m_nLineHeight, m_nCharWidth, m_nLineHeight};
}

HitResult HexEditLayout::HitTest(int x, int y) const
{
    HitResult hit;
    if (x < 0 || y < 0)
        return hit;
    hit.row = y / m_nLineHeight;
    if (x < HexX()) {
        hit.mode = EDITMODE::Address;
        hit.column = 0;
        hit.bValid = true;
    } else if (x < CharX()) {
        // Character cells come in threes per byte. Cell 5 is the space after byte 1 and so gives
        // column 2, high digit; after the row's last byte the column equals the bytes per row.
        const int nCell = (x - HexX()) / m_nCharWidth;
        hit.column = nCell / 3;
        switch (nCell % 3) {
        case 0:
            hit.mode = EDITMODE::HexHigh;
            break;
        case 1:
            hit.mode = EDITMODE::HexLow;
            break;
        default:
            // The space after a byte belongs to the next byte's first digit.
            hit.mode = EDITMODE::HexHigh;
            ++hit.column;
            break;
        }
        hit.bValid = true;
    } else if (x < TotalWidth()) {
        hit.mode = EDITMODE::Char;
        hit.column = (x - CharX()) / m_nCharWidth;
        hit.bValid = true;
    }
    return hit;
}

HitResult HexEditLayout::HitTestInColumn(int x, int y, EDITMODE mode) const
{
    HitResult hit;
    hit.bValid = true;
    // May be negative or below the window while the mouse is dragged outside it.
    hit.row = FloorDiv(y, m_nLineHeight);
    hit.mode = mode;
    switch (mode) {
    case EDITMODE::Address:
        hit.column = 0;
        break;
    case EDITMODE::Char:
        hit.column = std::clamp(FloorDiv(x - CharX(), m_nCharWidth), 0, m_nBytesPerRow - 1);
        break;
    case EDITMODE::HexHigh:
    case EDITMODE::HexLow:
        // Pulled into the column, so a drag past its right edge still
        // reaches the row's last byte.
        hit.column = std::clamp(FloorDiv(x - HexX(), 3 * m_nCharWidth), 0, m_nBytesPerRow - 1);
        break;
    }
    return hit;
}

}  // namespace kyt::hexedit
