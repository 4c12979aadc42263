/*
 * Holds the bytes of a hex editor together with cursor, selection, edit mode and scroll position,
 * and applies keys and edits to them. Keys change the cursor through Move or Navigate, which then
 * scroll it into view. Edits that change the length go through DeleteRange, InsertZeros or
 * InsertBytes; these drop the selection and call Relayout, which pulls the scroll position and
 * cursor back into range. Typing overwrites in place and needs no new layout. The top offset is
 * kept a multiple of the row length.
 */
#include "HexEditModel.h"

#include <algorithm>

namespace kyt::hexedit {

namespace {

// Returns -1 for anything that is not a digit, which TypeChar takes as a refusal.
int HexDigitValue(char32_t ch)
{
    // Lower case only: upper-case letters stay free for other uses.
    if (ch >= U'0' && ch <= U'9')
        return static_cast<int>(ch - U'0');
    if (ch >= U'a' && ch <= U'f')
        return static_cast<int>(ch - U'a') + 10;
    return -1;
}

}  // namespace

HexEditModel::HexEditModel()
    : m_data(static_cast<std::size_t>(kInitialByteCount), kInitialFill)
{
    Relayout();
}

void HexEditModel::SetData(std::span<const std::uint8_t> bytes)
{
    if (bytes.empty())
        return;
    m_data.assign(bytes.begin(), bytes.end());
    ClearSel();
    m_nCursor = 0;
    m_nTop = 0;
    m_mode = EDITMODE::HexHigh;
    Relayout();
}

Offset HexEditModel::GetData(std::span<std::uint8_t> dest) const
{
    // The full count is returned even when dest is shorter, so a caller can tell that it received
    // only part.
    const auto n = std::min(dest.size(), m_data.size());
    std::copy_n(m_data.begin(), n, dest.begin());
    return Count();
}

void HexEditModel::SetBytesPerRow(int nBytesPerRow)
{
    m_nBytesPerRow = std::clamp(nBytesPerRow, kMinBytesPerRow, kMaxBytesPerRow);
    Relayout();
}

void HexEditModel::SetWindowLines(int nLines)
{
    // Even a window lower than one line scrolls by whole lines.
    m_nWindowLines = std::max(1, nLines);
    Relayout();
}

Offset HexEditModel::RowCount() const
{
    // Rounds up: 4097 bytes at 16 per row give 257 rows, and an empty buffer gives 0.
    return (Count() + m_nBytesPerRow - 1) / m_nBytesPerRow;
}

Offset HexEditModel::MaxTop() const
{
    // The top offset that puts the last row on the last line: 257 rows with 20 lines per page give
    // 237 * 16 = 3792. It is 0 when everything fits.
    return std::max<Offset>(0, RowCount() - m_nLinesPerPage) * m_nBytesPerRow;
}

ScrollInfo HexEditModel::GetScrollInfo() const
{
    // The range counts a partial last row too, so the thumb reaches it.
    return ScrollInfo{0, std::max<Offset>(0, RowCount() - 1), m_nLinesPerPage,
                      m_nTop / m_nBytesPerRow};
}

void HexEditModel::Relayout()
{
    const Offset count = Count();
    const Offset rows = RowCount();
    m_nLinesPerPage = m_nWindowLines;
    m_bPartialLastLine = false;
    // With 10 window lines of 16 and 100 bytes, 160 > 100, so a page is 7 lines and the last holds
    // 4 bytes. An empty buffer has 0 lines per page.
    if (Offset{m_nWindowLines} * m_nBytesPerRow > count) {
        // Everything fits: one line per row of data, the last maybe partial.
        m_nLinesPerPage = static_cast<int>(rows);
        m_bPartialLastLine = count % m_nBytesPerRow != 0;
    }
    // Must follow the page size computed above, because ClampTop goes through MaxTop, which reads
    // m_nLinesPerPage.
    m_nTop = ClampTop(m_nTop);
    // The cursor may equal count: that is the place behind the last byte, where an insert appends.
    if (m_nCursor > count)
        m_nCursor = count;
    // A selection that reaches past the end is dropped whole, not shortened.
    if (m_nSelStart > count || m_nSelEnd > count)
        ClearSel();
}

Offset HexEditModel::ClampTop(Offset top) const
{
    // Rounds down to a row start before clamping. MaxTop is itself a multiple of the row length,
    // so the result stays aligned.
    top -= top % m_nBytesPerRow;
    return std::clamp<Offset>(top, 0, MaxTop());
}

Offset HexEditModel::ClampCursor(Offset cursor) const
{
    // Stops at the last byte, unlike SetCursor, which also allows the place behind it. An empty
    // buffer gives 0.
    return std::clamp<Offset>(cursor, 0, std::max<Offset>(0, Count() - 1));
}

Offset HexEditModel::LineUpTop() const
{
    return m_nTop > 0 ? m_nTop - m_nBytesPerRow : m_nTop;
}

Offset HexEditModel::LineDownTop() const
{
    return m_nTop < MaxTop() ? m_nTop + m_nBytesPerRow : m_nTop;
}

Offset HexEditModel::PageUpTop() const
{
    return m_nTop > 0 ? std::max<Offset>(0, m_nTop - PageBytes()) : m_nTop;
}

Offset HexEditModel::PageDownTop() const
{
    // The limit is a whole row, so top stays a multiple of the row length
    // even when the last row is partial.
    const Offset limit = MaxTop();
    return m_nTop < limit ? std::min(m_nTop + PageBytes(), limit) : m_nTop;
}

void HexEditModel::ScrollTo(Offset newTop, bool bKeepCursor)
{
    newTop = ClampTop(newTop);
    const Offset delta = newTop - m_nTop;
    if (delta == 0)
        return;
    m_nTop = newTop;
    // Shifting the cursor by the same distance keeps it on the same line and column of the window,
    // unless it has to stop at the last byte.
    if (!bKeepCursor)
        m_nCursor = ClampCursor(m_nCursor + delta);
}

void HexEditModel::SetCursor(Offset cursor, EDITMODE mode)
{
    m_nCursor = std::clamp<Offset>(cursor, 0, Count());
    m_mode = mode;
}

Offset HexEditModel::CursorWindowRow() const
{
    return m_nCursor / m_nBytesPerRow - m_nTop / m_nBytesPerRow;
}

void HexEditModel::EnsureCursorVisible()
{
    // Negative above the window. With 10 lines and the cursor in window row 12, top moves by 12 -
    // 10 + 1 = 3 rows, which puts the cursor on the last line. ScrollTo must keep the cursor here,
    // or it would move along and stay out of sight.
    const Offset row = CursorWindowRow();
    if (row < 0)
        ScrollTo(m_nTop + row * m_nBytesPerRow, true);
    else if (row >= m_nWindowLines)
        ScrollTo(m_nTop + (row - m_nWindowLines + 1) * m_nBytesPerRow, true);
}

void HexEditModel::Move(int dx, int dy)
{
    if (m_mode == EDITMODE::Address)
        return;
    const Offset before = m_nCursor;
    const Offset rowStep = Offset{dy} * m_nBytesPerRow;
    if (m_mode == EDITMODE::Char) {
        m_nCursor += dx + rowStep;
    } else if (dx != 0) {
        // A horizontal step walks nibble by nibble.
        const bool bWasHigh = m_mode == EDITMODE::HexHigh;
        // In the hex modes dx gives only a direction. Right goes from high to low nibble of the
        // same byte, then to the next byte's high nibble; left does the reverse.
        m_mode = bWasHigh ? EDITMODE::HexLow : EDITMODE::HexHigh;
        if (bWasHigh && dx < 0)
            --m_nCursor;
        else if (!bWasHigh && dx > 0)
            ++m_nCursor;
        m_nCursor += rowStep;
    } else {
        m_nCursor += rowStep;
    }
    if (m_nCursor < 0)
        m_nCursor = 0;
    // A step past the end is taken back, not cut to the last byte: with 20 bytes, Down from 10
    // gives 26 and returns to 10. A cursor already behind the last byte stays there when nothing
    // moved.
    if (m_nCursor >= Count() && m_nCursor != before)
        m_nCursor = std::min(before, Count());
    EnsureCursorVisible();
}

void HexEditModel::Navigate(NavKey key, bool bShift, bool bCtrl)
{
    const Offset before = m_nCursor;
    switch (key) {
    case NavKey::Left:
        Move(-1, 0);
        break;
    case NavKey::Right:
        Move(1, 0);
        break;
    case NavKey::Up:
        Move(0, -1);
        break;
    case NavKey::Down:
        Move(0, 1);
        break;
    case NavKey::PageUp:
    case NavKey::PageDown:
        // The cursor keeps its place in the window, so it stays visible
        // and typing never lands on a byte the user cannot see.
        ScrollTo(key == NavKey::PageUp ? PageUpTop() : PageDownTop(), false);
        // A zero step changes no position; it is called for the scrolling at the end of Move.
        Move(0, 0);
        break;
    case NavKey::Home:
        if (bCtrl) {
            m_nTop = 0;
            m_nCursor = 0;
        } else {
            m_nCursor -= m_nCursor % m_nBytesPerRow;
        }
        EnsureCursorVisible();
        break;
    case NavKey::End:
        if (bCtrl) {
            m_nCursor = ClampCursor(Count() - 1);
            m_nTop = MaxTop();
        } else {
            // Cursor 21 with 16 bytes per row gives 21 - 5 + 15 = 31, the row's last byte, or the
            // buffer's last byte in a partial row.
            const Offset rowEnd = m_nCursor - m_nCursor % m_nBytesPerRow + m_nBytesPerRow - 1;
            m_nCursor = ClampCursor(rowEnd);
        }
        EnsureCursorVisible();
        break;
    case NavKey::Tab:
        m_mode = (m_mode == EDITMODE::Address || m_mode == EDITMODE::Char) ? EDITMODE::HexHigh
                                                                           : EDITMODE::Char;
        Move(0, 0);
        break;
    }
    if (!bShift || key == NavKey::Tab)
        return;
    // The first shifted key sets the anchor to where the cursor stood before; later ones move only
    // the end.
    if (!HasSelection())
        m_nSelStart = before;
    const bool bForward = key == NavKey::Right || key == NavKey::Down;
    // The end is exclusive, so going forward in the hex column adds one to take in the byte under
    // the cursor. Shift+Right from the high nibble of byte 4 stays on byte 4 and selects 4 to 5,
    // which is that byte.
    m_nSelEnd = m_nCursor + ((bForward && IsHexMode()) ? 1 : 0);
    if (m_nSelEnd > Count())
        m_nSelEnd = Count();
}

Offset HexEditModel::SelLow() const
{
    return std::min(m_nSelStart, m_nSelEnd);
}

Offset HexEditModel::SelHigh() const
{
    return std::max(m_nSelStart, m_nSelEnd);
}

bool HexEditModel::IsSelected(Offset offset) const
{
    return HasSelection() && offset >= SelLow() && offset < SelHigh();
}

void HexEditModel::SetSel(Offset start, Offset end)
{
    // Negative offsets are the mark for no selection, so one negative end clears both. The order
    // of the ends is kept, and SelLow and SelHigh sort them.
    if (start < 0 || end < 0) {
        ClearSel();
        return;
    }
    m_nSelStart = std::min(start, Count());
    m_nSelEnd = std::min(end, Count());
}

// In the hex modes, anchor 2 with target 5 stores 2 to 6, and anchor 5 with target 2 stores 6 to
// 2; both cover bytes 2 to 5.
void HexEditModel::SelectTo(Offset anchor, Offset target)
{
    if (!IsHexMode()) {
        SetSel(anchor, target);
        return;
    }
    // In the hex column both the anchor byte and the target byte belong to
    // the selection, whichever way it was made.
    if (target >= anchor)
        SetSel(anchor, target + 1);
    else
        SetSel(anchor + 1, target);
}

bool HexEditModel::TypeChar(char32_t ch)
{
    // The selection goes even when the character is then refused; byte and cursor change only for
    // an accepted one.
    ClearSel();
    if (m_mode == EDITMODE::Address || m_nCursor >= Count())
        return false;
    auto& u8Byte = m_data[static_cast<std::size_t>(m_nCursor)];
    if (m_mode == EDITMODE::Char) {
        if (ch > 0xFF)
            return false;
        u8Byte = static_cast<std::uint8_t>(ch);
    } else {
        const int nDigit = HexDigitValue(ch);
        if (nDigit < 0)
            return false;
        // Only the nibble under the cursor is replaced: 'a' on the high nibble of 0x3C gives 0xAC.
        if (m_mode == EDITMODE::HexHigh)
            u8Byte = static_cast<std::uint8_t>((u8Byte & 0x0F) | (nDigit << 4));
        else
            u8Byte = static_cast<std::uint8_t>((u8Byte & 0xF0) | nDigit);
    }
    Move(1, 0);
    return true;
}

void HexEditModel::InsertKey()
{
    // The length is read before InsertZeros clears the selection. The zeros go in at the cursor,
    // which stays on the first of them.
    InsertZeros(m_nCursor, std::max<Offset>(1, SelLength()));
    EnsureCursorVisible();
}

void HexEditModel::DeleteKey()
{
    if (HasSelection())
        DeleteRange(SelLow(), SelHigh());
    else if (m_nCursor < Count())
        DeleteRange(m_nCursor, m_nCursor + 1);
    EnsureCursorVisible();
}

void HexEditModel::Backspace()
{
    if (m_nCursor <= 0)
        return;
    // The cursor steps back first and the byte it lands on is removed: from 5, byte 4 goes.
    m_nCursor = std::min(m_nCursor, Count()) - 1;
    DeleteRange(m_nCursor, m_nCursor + 1);
    EnsureCursorVisible();
}

void HexEditModel::DeleteRange(Offset from, Offset to)
{
    from = std::clamp<Offset>(from, 0, Count());
    // Clamped against from, so a reversed range becomes empty and erase never gets its ends
    // swapped.
    to = std::clamp<Offset>(to, from, Count());
    m_data.erase(m_data.begin() + from, m_data.begin() + to);
    ClearSel();
    if (m_nCursor > Count())
        m_nCursor = Count();
    Relayout();
}

void HexEditModel::InsertZeros(Offset at, Offset n)
{
    if (n <= 0)
        return;
    at = std::clamp<Offset>(at, 0, Count());
    m_data.insert(m_data.begin() + at, static_cast<std::size_t>(n), std::uint8_t{0});
    ClearSel();
    Relayout();
}

// An offset equal to count appends. The bytes must not be a view into this model's own buffer,
// since vector::insert does not allow a range from itself.
void HexEditModel::InsertBytes(Offset at, std::span<const std::uint8_t> bytes)
{
    if (bytes.empty())
        return;
    at = std::clamp<Offset>(at, 0, Count());
    m_data.insert(m_data.begin() + at, bytes.begin(), bytes.end());
    ClearSel();
    Relayout();
}

std::vector<std::uint8_t> HexEditModel::SelectedBytes() const
{
    if (!HasSelection())
        return {};
    return {m_data.begin() + SelLow(), m_data.begin() + SelHigh()};
}

std::string HexEditModel::SelectionText() const
{
    std::string text;
    if (!HasSelection())
        return text;
    const auto first = m_data.begin() + SelLow();
    const auto last = m_data.begin() + SelHigh();
    if (m_mode == EDITMODE::Char) {
        text.reserve(static_cast<std::size_t>(last - first));
        for (auto it = first; it != last; ++it)
            text.push_back(IsPrintableByte(*it) ? static_cast<char>(*it) : '.');
    } else {
        // Three characters per byte: 0x0A and 0xFF become "0A FF " with a trailing space.
        text.reserve(static_cast<std::size_t>(last - first) * 3);
        for (auto it = first; it != last; ++it) {
            text.push_back(hextable[*it >> 4]);
            text.push_back(hextable[*it & 0x0F]);
            text.push_back(' ');
        }
    }
    return text;
}

void HexEditModel::Paste(std::span<const std::uint8_t> bytes)
{
    if (bytes.empty())
        return;
    // Saved because DeleteRange may pull the cursor back; it is restored at the end as far as the
    // new length allows.
    const Offset cursor = m_nCursor;
    Offset at = 0;
    if (HasSelection()) {
        // Read before DeleteRange, which resets the selection to -1.
        at = SelLow();
        DeleteRange(SelLow(), SelHigh());
    } else {
        // On a low nibble the paste goes behind the current byte, so that byte is not pushed on.
        // InsertBytes clamps a result past the end.
        at = m_nCursor + (m_mode == EDITMODE::HexLow ? 1 : 0);
    }
    InsertBytes(at, bytes);
    m_nCursor = std::min(cursor, Count());
}

void HexEditModel::Clear()
{
    if (!HasSelection())
        return;
    // Kept in a local because DeleteRange clears the selection before the cursor is set.
    const Offset start = SelLow();
    DeleteRange(start, SelHigh());
    m_nCursor = start;
    EnsureCursorVisible();
}

void HexEditModel::SelectAll()
{
    m_nSelStart = 0;
    m_nSelEnd = Count();
}

}  // namespace kyt::hexedit
