#pragma once

// Byte model of the hex edit control: buffer, cursor, selection, edit mode,
// scrolling state and the editing primitives. No painting and no Qt here, so
// everything the control does to the data can be tested without a window.

#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <vector>

namespace kyt::hexedit {

using Offset = std::ptrdiff_t;

// Which column the cursor edits.
enum class EDITMODE : int {
    Address = 0,  // address column, no editing
    Char = 1,     // character column
    HexHigh = 2,  // hex column, high nibble
    HexLow = 3,   // hex column, low nibble
};

inline constexpr char hextable[] = "0123456789ABCDEF";

inline constexpr int kMinBytesPerRow = 1;
inline constexpr int kMaxBytesPerRow = 16;
inline constexpr int kDefaultBytesPerRow = 16;
inline constexpr Offset kInitialByteCount = 4096;
inline constexpr std::uint8_t kInitialFill = 0xFF;

// Navigation keys; the widget maps its key codes onto these.
enum class NavKey { Left, Right, Up, Down, PageUp, PageDown, Home, End, Tab };

// Vertical scroll bar as the control reports it: the range covers every row,
// the page is the number of rows shown.
struct ScrollInfo {
    Offset min = 0;
    Offset max = 0;
    Offset page = 0;
    Offset pos = 0;
};

// True for bytes the character column shows as themselves.
constexpr bool IsPrintableByte(std::uint8_t u8) { return u8 >= 0x20 && u8 < 0x7F; }

class HexEditModel {
public:
    HexEditModel();

    // Data
    // Replaces the buffer with a copy of bytes; an empty span is ignored.
    void SetData(std::span<const std::uint8_t> bytes);
    // Copies min(dest.size(), count) bytes; returns the count.
    Offset GetData(std::span<std::uint8_t> dest) const;
    const std::vector<std::uint8_t>& Data() const { return m_data; }
    Offset Count() const { return static_cast<Offset>(m_data.size()); }

    // Rows and window
    int BytesPerRow() const { return m_nBytesPerRow; }
    void SetBytesPerRow(int nBytesPerRow);
    // Whole text lines the window can show; drives lines per page.
    void SetWindowLines(int nLines);
    int WindowLines() const { return m_nWindowLines; }
    int LinesPerPage() const { return m_nLinesPerPage; }
    bool PartialLastLine() const { return m_bPartialLastLine; }
    Offset RowCount() const;
    Offset Top() const { return m_nTop; }
    Offset MaxTop() const;
    ScrollInfo GetScrollInfo() const;

    // Scroll requests from the scroll bar: the cursor moves along with top.
    void ScrollLineUp() { ScrollTo(LineUpTop(), false); }
    void ScrollLineDown() { ScrollTo(LineDownTop(), false); }
    void ScrollPageUp() { ScrollTo(PageUpTop(), false); }
    void ScrollPageDown() { ScrollTo(PageDownTop(), false); }
    void ScrollToRow(Offset row) { ScrollTo(row * m_nBytesPerRow, false); }

    // Cursor and mode
    Offset Cursor() const { return m_nCursor; }
    EDITMODE Mode() const { return m_mode; }
    bool IsHexMode() const { return m_mode == EDITMODE::HexHigh || m_mode == EDITMODE::HexLow; }
    // Places the cursor (clamped to 0 … count) in a mode without scrolling.
    void SetCursor(Offset cursor, EDITMODE mode);
    void Move(int dx, int dy);
    // One navigation key; with shift the movement extends the selection.
    void Navigate(NavKey key, bool bShift, bool bCtrl);
    // Scrolls just enough that the cursor's row is inside the window.
    void EnsureCursorVisible();
    // Row of the cursor within the window (may be outside 0 … window lines).
    Offset CursorWindowRow() const;

    // Selection (end exclusive; start above end when made backwards)
    bool HasSelection() const { return m_nSelStart >= 0 && m_nSelEnd >= 0; }
    Offset SelStart() const { return m_nSelStart; }
    Offset SelEnd() const { return m_nSelEnd; }
    Offset SelLow() const;
    Offset SelHigh() const;
    Offset SelLength() const { return HasSelection() ? SelHigh() - SelLow() : 0; }
    bool IsSelected(Offset offset) const;
    void SetSel(Offset start, Offset end);
    void ClearSel() { m_nSelStart = m_nSelEnd = -1; }
    // Selection from anchor to target, the target byte included in the hex modes.
    void SelectTo(Offset anchor, Offset target);

    // Editing
    // One typed character; returns true when the data changed.
    bool TypeChar(char32_t ch);
    void InsertKey();
    void DeleteKey();
    void Backspace();
    void DeleteRange(Offset from, Offset to);
    void InsertZeros(Offset at, Offset n);
    void InsertBytes(Offset at, std::span<const std::uint8_t> bytes);

    // Clipboard side of the standard edit commands
    std::vector<std::uint8_t> SelectedBytes() const;
    // Clipboard text of the selection: hex digits and spaces, or the bytes as
    // characters in the character column.
    std::string SelectionText() const;
    void Paste(std::span<const std::uint8_t> bytes);
    void Clear();
    void SelectAll();

private:
    void Relayout();
    void ScrollTo(Offset newTop, bool bKeepCursor);
    Offset ClampTop(Offset top) const;
    Offset ClampCursor(Offset cursor) const;
    Offset LineUpTop() const;
    Offset LineDownTop() const;
    Offset PageUpTop() const;
    Offset PageDownTop() const;
    Offset PageBytes() const { return Offset{m_nLinesPerPage} * m_nBytesPerRow; }

    std::vector<std::uint8_t> m_data;
    Offset m_nTop = 0;
    Offset m_nCursor = 0;
    Offset m_nSelStart = -1;
    Offset m_nSelEnd = -1;
    EDITMODE m_mode = EDITMODE::Address;
    int m_nBytesPerRow = kDefaultBytesPerRow;
    int m_nWindowLines = 1;
    int m_nLinesPerPage = 1;
    bool m_bPartialLastLine = false;
};

}  // namespace kyt::hexedit
