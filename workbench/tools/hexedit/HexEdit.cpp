/*
 * Turns Qt events into changes of m_model and paints the result at positions taken from m_layout.
 * Bytes, cursor, selection and top row live in the model; this class adds caret visibility,
 * blinking and the drag state. A handler that changes the model sets m_bCaretShown where needed
 * and calls Refresh, which brings layout, window height and scroll bar in line and asks for a
 * repaint. dataEdited follows Refresh, so a listener finds the new state in place. Two timers, for
 * the blinking caret and for scrolling during a drag, meet in timerEvent.
 */
#include "HexEdit.h"

#include "HexEditFont.h"

#include <QAction>
#include <QApplication>
#include <QClipboard>
#include <QContextMenuEvent>
#include <QFocusEvent>
#include <QFontMetrics>
#include <QKeyEvent>
#include <QMenu>
#include <QMimeData>
#include <QMouseEvent>
#include <QPainter>
#include <QPaintEvent>
#include <QScrollBar>
#include <QTimerEvent>

#include <algorithm>
#include <cmath>
#include <span>

using kyt::hexedit::EDITMODE;
using kyt::hexedit::HitResult;
using kyt::hexedit::NavKey;
using kyt::hexedit::Offset;
using kyt::hexedit::PixelRect;

namespace {

// One scroll step per tick, so about 20 a second while the pointer rests outside the viewport.
constexpr int kAutoScrollIntervalMs = 50;
// A menu opened by key has no mouse position, so it appears this far from the control's corner.
const QPoint kKeyboardMenuOffset(5, 5);

QFont MakeEditFont()
{
    QFont font = ChooseHexEditFont(CHexEdit::kFontPixelHeight);
    // Glyph advances are fractional (9.6 pixels and the like); spacing them
    // out to whole pixels keeps a drawn row on the same grid as the caret,
    // the selection and the mouse.
    const qreal advance = QFontMetricsF(font).horizontalAdvance(QLatin1Char('0'));
    // An advance of 9.6 gets 0.4 added and becomes 10; a whole advance gets 0.
    font.setLetterSpacing(QFont::AbsoluteSpacing, std::ceil(advance) - advance);
    return font;
}

QRect ToQRect(const PixelRect& r)
{
    return {r.x, r.y, r.width, r.height};
}

// A view without a copy: the array must outlive the span and stay unchanged.
std::span<const std::uint8_t> AsBytes(const QByteArray& data)
{
    return {reinterpret_cast<const std::uint8_t*>(data.constData()),
            static_cast<std::size_t>(data.size())};
}

// Upper-case hex digits with leading zeros, appended to a row's text.
void AppendHex(QString& text, Offset value, int nDigits)
{
    // Starts at the highest digit: 0x1A3 with 4 digits uses shifts 12, 8, 4, 0 and gives 01A3.
    // Higher digits than nDigits are dropped.
    for (int shift = (nDigits - 1) * 4; shift >= 0; shift -= 4)
        text.append(QLatin1Char(kyt::hexedit::hextable[(value >> shift) & 0xF]));
}

}  // namespace

bool CHexEdit::IsEditKey(const QKeyEvent& e)
{
    // Shift and the keypad flag are masked out, so Shift with an arrow or a keypad digit counts
    // like the plain key.
    const auto mods = e.modifiers() & ~(Qt::ShiftModifier | Qt::KeypadModifier);
    // An exact match, so Ctrl together with Alt fails here and at the next modifier test, and is
    // left to the window.
    if (mods == Qt::ControlModifier) {
        switch (e.key()) {
        case Qt::Key_C:
        case Qt::Key_X:
        case Qt::Key_V:
        case Qt::Key_Z:
        case Qt::Key_Home:
        case Qt::Key_End:
            return true;
        default:
            return false;
        }
    }
    if (mods != Qt::NoModifier)
        return false;
    switch (e.key()) {
    case Qt::Key_Left:
    case Qt::Key_Right:
    case Qt::Key_Up:
    case Qt::Key_Down:
    case Qt::Key_PageUp:
    case Qt::Key_PageDown:
    case Qt::Key_Home:
    case Qt::Key_End:
    case Qt::Key_Tab:
    case Qt::Key_Backtab:
    case Qt::Key_Insert:
    case Qt::Key_Delete:
    case Qt::Key_Backspace:
        return true;
    default:
        // Enter and Escape carry no printable text, so they stay available to the dialog.
        return !e.text().isEmpty() && e.text().at(0).isPrint();
    }
}

QString CHexEdit::BinaryDataMimeType()
{
    // The form Qt maps to a registered clipboard format of this name on
    // Windows; elsewhere it is simply a private MIME type.
    return QStringLiteral("application/x-qt-windows-mime;value=\"BinaryData\"");
}

CHexEdit::CHexEdit(QWidget* parent)
    : QAbstractScrollArea(parent), m_font(MakeEditFont())
{
    setFocusPolicy(Qt::StrongFocus);
    // Without an input method, typed characters arrive as plain key events.
    setAttribute(Qt::WA_InputMethodEnabled, false);
    setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    viewport()->setCursor(Qt::IBeamCursor);
    viewport()->setAutoFillBackground(false);

    const QFontMetrics metrics(m_font);
    // Measured from the font after its spacing was adjusted, so the cell width matches what
    // drawText produces.
    m_layout.SetMetrics(metrics.horizontalAdvance(QLatin1Char('0')), metrics.height());
    m_nAscent = metrics.ascent();
    Refresh();
}

void CHexEdit::SetData(const std::uint8_t* pData, int nCount)
{
    // Null or empty input keeps the old bytes, so this call cannot empty the control.
    if (pData == nullptr || nCount <= 0)
        return;
    m_model.SetData({pData, static_cast<std::size_t>(nCount)});
    m_bCaretShown = true;
    Refresh();
}

int CHexEdit::GetData(std::uint8_t* pDest, int nCapacity) const
{
    // Turned into an empty span, so nothing is written through a null pointer or with a negative
    // size.
    if (pDest == nullptr || nCapacity < 0)
        nCapacity = 0;
    return static_cast<int>(m_model.GetData({pDest, static_cast<std::size_t>(nCapacity)}));
}

void CHexEdit::SetBPR(int nBytesPerRow)
{
    m_model.SetBytesPerRow(nBytesPerRow);
    // sizeHint depends on the row width, so the parent layout has to ask for it again.
    updateGeometry();
    Refresh();
}

void CHexEdit::SetSel(int nStart, int nEnd)
{
    m_model.SetSel(nStart, nEnd);
    m_bCaretShown = true;
    Refresh();
}

bool CHexEdit::OnCommand(int nId)
{
    switch (nId) {
    case ID_EDIT_CLEAR:
        OnEditClear();
        return true;
    case ID_EDIT_COPY:
        OnEditCopy();
        return true;
    case ID_EDIT_CUT:
        OnEditCut();
        return true;
    case ID_EDIT_PASTE:
        OnEditPaste();
        return true;
    case ID_EDIT_SELECT_ALL:
        OnEditSelectAll();
        return true;
    case ID_EDIT_UNDO:
        // The control keeps no edit history.
        return true;
    default:
        return false;
    }
}

void CHexEdit::OnEditCut()
{
    // Without a selection the clipboard stays as it was and no edit is reported.
    if (!m_model.HasSelection())
        return;
    // Copied first, because the next step removes these bytes.
    CopyToClipboard();
    m_model.DeleteRange(m_model.SelLow(), m_model.SelHigh());
    m_model.EnsureCursorVisible();
    m_bCaretShown = true;
    Refresh();
    emit dataEdited();
}

void CHexEdit::OnEditCopy()
{
    CopyToClipboard();
}

// Raw bytes win over text, since CopyToClipboard offers both and its text is only a rendering of
// the selection. Plain text goes in as its UTF-8 bytes and is not parsed as hex here: "12" is
// handed over as 0x31 0x32, and "é" as 0xC3 0xA9.
void CHexEdit::OnEditPaste()
{
    const QMimeData* mime = QGuiApplication::clipboard()->mimeData();
    if (mime == nullptr)
        return;
    QByteArray bytes;
    if (mime->hasFormat(BinaryDataMimeType()))
        bytes = mime->data(BinaryDataMimeType());
    else if (mime->hasText())
        bytes = mime->text().toUtf8();
    else
        return;
    m_model.Paste(AsBytes(bytes));
    m_bCaretShown = true;
    Refresh();
    emit dataEdited();
}

void CHexEdit::OnEditClear()
{
    m_model.Clear();
    m_bCaretShown = true;
    Refresh();
    emit dataEdited();
}

void CHexEdit::OnEditSelectAll()
{
    m_model.SelectAll();
    m_bCaretShown = false;
    Refresh();
}

void CHexEdit::CopyToClipboard() const
{
    if (!m_model.HasSelection())
        return;
    const auto bytes = m_model.SelectedBytes();
    const std::string text = m_model.SelectionText();
    auto* mime = new QMimeData;  // the clipboard takes ownership
    mime->setData(BinaryDataMimeType(),
                  QByteArray(reinterpret_cast<const char*>(bytes.data()),
                             static_cast<qsizetype>(bytes.size())));
    mime->setText(QString::fromLatin1(text.data(), static_cast<qsizetype>(text.size())));
    QGuiApplication::clipboard()->setMimeData(mime);
}

bool CHexEdit::ClipboardHasData() const
{
    // Must accept the same formats as OnEditPaste, or the menu would offer a paste that does
    // nothing.
    const QMimeData* mime = QGuiApplication::clipboard()->mimeData();
    return mime != nullptr && (mime->hasFormat(BinaryDataMimeType()) || mime->hasText());
}

// The enabled states are a snapshot of this moment, so a menu has to be built anew each time it is
// shown.
QMenu* CHexEdit::CreateContextMenu(QWidget* parent)
{
    auto* menu = new QMenu(parent);
    const bool bSel = m_model.HasSelection();
    QAction* cut = menu->addAction(QStringLiteral("Cu&t"), this, &CHexEdit::OnEditCut);
    menu->addSeparator();
    QAction* copy = menu->addAction(QStringLiteral("&Copy"), this, &CHexEdit::OnEditCopy);
    QAction* paste = menu->addAction(QStringLiteral("&Paste"), this, &CHexEdit::OnEditPaste);
    QAction* clear = menu->addAction(QStringLiteral("&Delete"), this, &CHexEdit::OnEditClear);
    menu->addSeparator();
    menu->addAction(QStringLiteral("Select &All"), this, &CHexEdit::OnEditSelectAll);
    cut->setEnabled(bSel);
    copy->setEnabled(bSel);
    clear->setEnabled(bSel);
    paste->setEnabled(ClipboardHasData());
    return menu;
}

void CHexEdit::contextMenuEvent(QContextMenuEvent* e)
{
    const QPoint globalPos = e->reason() == QContextMenuEvent::Keyboard
                                 ? mapToGlobal(kKeyboardMenuOffset)
                                 : e->globalPos();
    QMenu* menu = CreateContextMenu(this);
    // popup returns at once, so the menu has to delete itself when it closes.
    menu->setAttribute(Qt::WA_DeleteOnClose);
    menu->popup(globalPos);
    e->accept();
}

QRect CHexEdit::CaretRect() const
{
    // Cursor 35 with 16 bytes per row is column 3; the row is counted from the top row shown.
    const int nColumn = static_cast<int>(m_model.Cursor() % m_model.BytesPerRow());
    const int nRow = static_cast<int>(m_model.CursorWindowRow());
    return ToQRect(m_layout.CaretRect(m_model.Mode(), nColumn, nRow));
}

bool CHexEdit::IsCaretVisible() const
{
    // Negative when the cursor is scrolled out above the window, WindowLines or more when it is
    // below.
    const Offset row = m_model.CursorWindowRow();
    return hasFocus() && m_bCaretShown && row >= 0 && row < m_model.WindowLines();
}

QSize CHexEdit::sizeHint() const
{
    const int nFrame = 2 * frameWidth();
    return {m_layout.TotalWidth() + verticalScrollBar()->sizeHint().width() + nFrame,
            16 * m_layout.LineHeight() + nFrame};
}

void CHexEdit::Refresh()
{
    // The order matters: the layout needs row width and byte count first, then the model learns
    // how many whole rows fit, and only then is its scroll range read.
    m_layout.SetBytesPerRow(m_model.BytesPerRow());
    m_layout.SetByteCount(m_model.Count());
    m_model.SetWindowLines(m_layout.WholeLines(viewport()->height()));

    const auto info = m_model.GetScrollInfo();
    // Qt's maximum is the last top position, the Windows-style range ends at
    // the last row.
    QScrollBar* bar = verticalScrollBar();
    // Changing range or value makes Qt call scrollContentsBy; the flag keeps that from scrolling
    // the model and entering Refresh again.
    m_bSyncingScrollBar = true;
    // With rows 0 to 99 and a page of 20 the maximum is 99 - 20 + 1 = 80, where rows 80 to 99 are
    // shown.
    bar->setRange(0, static_cast<int>(std::max<Offset>(0, info.max - info.page + 1)));
    bar->setPageStep(static_cast<int>(std::max<Offset>(1, info.page)));
    bar->setSingleStep(1);
    // Set after the range, because Qt clamps the value to the range in force.
    bar->setValue(static_cast<int>(info.pos));
    m_bSyncingScrollBar = false;

    RestartCaretBlink();
    viewport()->update();
}

void CHexEdit::RestartCaretBlink()
{
    // The caret is lit again after each change, so it does not vanish while the user types or
    // moves.
    m_bCaretBlinkOn = true;
    const int nFlashMs = QApplication::cursorFlashTime();
    // The flash time is a full on and off cycle, so 1000 ms means a toggle every 500 ms. With 0 or
    // less the timer stays off and the caret is steady.
    if (hasFocus() && nFlashMs > 0)
        m_caretTimer.start(nFlashMs / 2, this);
    else
        m_caretTimer.stop();
}

void CHexEdit::scrollContentsBy(int /*dx*/, int /*dy*/)
{
    if (m_bSyncingScrollBar)
        return;
    // The bar's value is the new top row; the pixel deltas are not used because Refresh repaints
    // the whole viewport.
    m_model.ScrollToRow(verticalScrollBar()->value());
    Refresh();
}

void CHexEdit::resizeEvent(QResizeEvent* e)
{
    QAbstractScrollArea::resizeEvent(e);
    Refresh();
}

void CHexEdit::paintEvent(QPaintEvent* e)
{
    QPainter painter(viewport());
    const QPalette& pal = palette();
    // The viewport does not fill its own background, so old pixels would stay without this.
    painter.fillRect(e->rect(), pal.color(QPalette::Base));
    painter.setFont(m_font);

    const auto& bytes = m_model.Data();
    const Offset count = m_model.Count();
    const int nBpr = m_model.BytesPerRow();
    const int nLh = m_layout.LineHeight();
    const int nCw = m_layout.CharWidth();
    const bool bHexSel = m_model.HasSelection() && m_model.IsHexMode();
    const bool bCharSel = m_model.HasSelection() && m_model.Mode() == EDITMODE::Char;
    const QColor text = pal.color(QPalette::Text);
    const QColor highlight = pal.color(QPalette::Highlight);
    const QColor highlightText = pal.color(QPalette::HighlightedText);

    // Only the rows inside the update rectangle are drawn.
    const int nWindowLines = m_model.WindowLines();
    // With rows 20 pixels high, an update rectangle from y 45 to 99 touches rows 2 to 4.
    const int nFirstRow = std::max(0, e->rect().top() / nLh);
    const int nLastRow = std::min(nWindowLines - 1, e->rect().bottom() / nLh);

    QString address;
    QString hex;
    QString chars;
    for (int row = nFirstRow; row <= nLastRow; ++row) {
        const Offset rowStart = m_model.Top() + Offset{row} * nBpr;
        if (rowStart >= count)
            break;
        // The last row may be short: of 40 bytes at 16 a row, the third row starts at 32 and has
        // 8.
        const int nBytes = static_cast<int>(std::min<Offset>(nBpr, count - rowStart));
        const int y = row * nLh;
        const int nBaseline = y + m_nAscent;

        address.clear();
        AppendHex(address, rowStart, m_layout.AddressDigits());
        hex.clear();
        chars.clear();
        for (int col = 0; col < nBytes; ++col) {
            const std::uint8_t u8 = bytes[static_cast<std::size_t>(rowStart + col)];
            AppendHex(hex, u8, 2);
            // Each byte takes exactly three cells; the factors of 3 in the selection below rely on
            // it.
            hex.append(QLatin1Char(' '));
            chars.append(kyt::hexedit::IsPrintableByte(u8) ? QLatin1Char(static_cast<char>(u8))
                                                           : QLatin1Char('.'));
        }

        painter.setPen(text);
        painter.drawText(m_layout.AddressX(), nBaseline, address);
        painter.drawText(m_layout.HexX(), nBaseline, hex);
        painter.drawText(m_layout.CharX(), nBaseline, chars);

        if (!bHexSel && !bCharSel)
            continue;
        // Selected bytes of this row, drawn again on the highlight.
        const Offset selFirst = std::max(m_model.SelLow(), rowStart);
        // The high end is exclusive. A selection from 10 to 20 at 16 bytes a row covers 6 columns
        // from column 10 in the first row and 4 from column 0 in the second.
        const Offset selLast = std::min(m_model.SelHigh(), rowStart + nBytes);
        if (selFirst >= selLast)
            continue;
        const int nFirstCol = static_cast<int>(selFirst - rowStart);
        const int nCols = static_cast<int>(selLast - selFirst);
        painter.setPen(highlightText);
        if (bHexSel) {
            const int x = m_layout.HexX() + 3 * nFirstCol * nCw;
            painter.fillRect(x, y, 3 * nCols * nCw, nLh, highlight);
            painter.drawText(x, nBaseline, hex.mid(3 * nFirstCol, 3 * nCols));
        } else {
            const int x = m_layout.CharX() + nFirstCol * nCw;
            painter.fillRect(x, y, nCols * nCw, nLh, highlight);
            painter.drawText(x, nBaseline, chars.mid(nFirstCol, nCols));
        }
    }

    if (m_bCaretBlinkOn && IsCaretVisible()) {
        // Difference with white inverts what lies beneath, so the caret shows on any strongly
        // light or dark background. It has to come after the text, as it works on the pixels
        // already drawn.
        painter.setCompositionMode(QPainter::CompositionMode_Difference);
        painter.fillRect(CaretRect(), Qt::white);
    }
}

bool CHexEdit::event(QEvent* e)
{
    // Keys the control edits with must not trigger window shortcuts.
    if (e->type() == QEvent::ShortcutOverride && IsEditKey(*static_cast<QKeyEvent*>(e))) {
        // Accepting the override makes Qt deliver the key as a normal key press, which then
        // reaches keyPressEvent.
        e->accept();
        return true;
    }
    return QAbstractScrollArea::event(e);
}

// Returning false makes QWidget pass Tab on to keyPressEvent instead of moving the focus.
bool CHexEdit::focusNextPrevChild(bool /*next*/)
{
    // Tab switches between the hex and character columns.
    return false;
}

// Cases that break share the Refresh and the dataEdited at the end. Those that return either left
// the key to the parent, did nothing, or called a clipboard command that refreshes and reports by
// itself.
void CHexEdit::keyPressEvent(QKeyEvent* e)
{
    const bool bShift = e->modifiers().testFlag(Qt::ShiftModifier);
    const bool bCtrl = e->modifiers().testFlag(Qt::ControlModifier);
    const auto navigate = [&](NavKey key) { m_model.Navigate(key, bShift, bCtrl); };
    bool bEdited = false;

    switch (e->key()) {
    case Qt::Key_Left:
        navigate(NavKey::Left);
        break;
    case Qt::Key_Right:
        navigate(NavKey::Right);
        break;
    case Qt::Key_Up:
        navigate(NavKey::Up);
        break;
    case Qt::Key_Down:
        navigate(NavKey::Down);
        break;
    case Qt::Key_PageUp:
        navigate(NavKey::PageUp);
        break;
    case Qt::Key_PageDown:
        navigate(NavKey::PageDown);
        break;
    case Qt::Key_Home:
        navigate(NavKey::Home);
        break;
    case Qt::Key_End:
        navigate(NavKey::End);
        break;
    case Qt::Key_Tab:
    case Qt::Key_Backtab:
        // Shift is not passed on, so Tab and Shift+Tab do the same.
        m_model.Navigate(NavKey::Tab, false, false);
        break;
    case Qt::Key_Insert:
        m_model.InsertKey();
        break;
    case Qt::Key_Delete:
        m_model.DeleteKey();
        // Set without asking the model, as for Backspace, so dataEdited is no proof that a byte
        // differs.
        bEdited = true;
        break;
    case Qt::Key_Backspace:
        m_model.Backspace();
        bEdited = true;
        break;
    default:
        if (bCtrl) {
            switch (e->key()) {
            case Qt::Key_C:
                OnEditCopy();
                return;
            case Qt::Key_X:
                OnEditCut();
                return;
            case Qt::Key_V:
                OnEditPaste();
                return;
            // Swallowed without effect, so it does not travel on to a parent as an undo request.
            case Qt::Key_Z:
                return;
            default:
                e->ignore();
                return;
            }
        }
        if (e->modifiers() & (Qt::AltModifier | Qt::MetaModifier)) {
            e->ignore();
            return;
        }
        {
            const QString text = e->text();
            // Enter, Escape and other control characters are left to the
            // dialog rather than written into the data.
            if (text.isEmpty() || !text.at(0).isPrint()) {
                e->ignore();
                return;
            }
            // Takes the first character of the key's text; the model's answer decides whether an
            // edit is reported.
            bEdited = m_model.TypeChar(text.at(0).unicode());
        }
        break;
    }
    m_bCaretShown = true;
    Refresh();
    if (bEdited)
        emit dataEdited();
}

void CHexEdit::mousePressEvent(QMouseEvent* e)
{
    setFocus(Qt::MouseFocusReason);
    // Other buttons take the focus but leave the selection alone, so the context menu can act on
    // it.
    if (e->button() != Qt::LeftButton)
        return;
    const QPoint pos = e->position().toPoint();
    const HitResult hit = m_layout.HitTest(pos.x(), pos.y());
    if (!hit.bValid || hit.row >= m_model.LinesPerPage())
        return;
    // Top is a byte offset: with top 32, row 2, 16 bytes a row and column 5, the result is 32 + 32
    // + 5 = 69.
    const Offset offset = m_model.Top() + Offset{hit.row} * m_model.BytesPerRow() + hit.column;
    if (offset >= m_model.Count())
        return;

    // Read before SetCursor moves it, as a Shift click selects from the old cursor to the clicked
    // byte.
    const Offset before = m_model.Cursor();
    m_model.SetCursor(offset, hit.mode);
    if (e->modifiers().testFlag(Qt::ShiftModifier)) {
        m_model.SelectTo(before, offset);
    } else {
        m_model.ClearSel();
        // A press only arms the drag; mouseMoveEvent starts selecting once the pointer has moved
        // far enough.
        m_bDragArmed = true;
        m_bDragSelecting = false;
        m_pressPos = pos;
        m_nDragAnchor = offset;
    }
    m_bCaretShown = true;
    Refresh();
}

void CHexEdit::mouseMoveEvent(QMouseEvent* e)
{
    if (!m_bDragArmed || !e->buttons().testFlag(Qt::LeftButton))
        return;
    const QPoint pos = e->position().toPoint();
    if (!m_bDragSelecting) {
        // Keeps the small jitter of a normal click from selecting bytes.
        if ((pos - m_pressPos).manhattanLength() < QApplication::startDragDistance())
            return;
        m_bDragSelecting = true;
        m_bCaretShown = false;
    }
    DragSelectTo(pos);
    // The timer is started once on leaving and not restarted by later moves, which would keep
    // pushing the next tick back.
    const bool bOutside = pos.y() < 0 || pos.y() >= viewport()->height();
    if (bOutside && !m_autoScrollTimer.isActive())
        m_autoScrollTimer.start(kAutoScrollIntervalMs, this);
    else if (!bOutside)
        m_autoScrollTimer.stop();
}

// Called for each drag move and by the scroll timer with the last position, because a pointer at
// rest sends no move events.
void CHexEdit::DragSelectTo(QPoint pos)
{
    m_lastDragPos = pos;
    if (pos.y() < 0)
        m_model.ScrollLineUp();
    else if (pos.y() >= viewport()->height())
        m_model.ScrollLineDown();

    // The pointer is pulled into the rows shown, so the selection reaches
    // the first or last visible byte while the pointer is outside.
    const Offset rowsShown = std::min<Offset>(
        m_model.WindowLines(),
        (m_model.Count() - m_model.Top() + m_model.BytesPerRow() - 1) / m_model.BytesPerRow());
    // The division rounds up: 40 bytes from the top at 16 a row are 3 rows. An empty buffer gives
    // 0, which would also leave the clamp below with a reversed range.
    if (rowsShown <= 0)
        return;
    const int nLh = m_layout.LineHeight();
    const int y = std::clamp(pos.y(), 0, static_cast<int>(rowsShown) * nLh - 1);
    // Uses the mode set by the press, so the drag stays with its column even when the pointer
    // strays over the other one.
    const HitResult hit = m_layout.HitTestInColumn(pos.x(), y, m_model.Mode());
    // A short last row has cells without bytes: with 40 bytes, row 2 and column 12 give 44, which
    // is cut to 39.
    const Offset offset =
        std::min(m_model.Top() + Offset{hit.row} * m_model.BytesPerRow() + hit.column,
                 m_model.Count() - 1);
    m_model.SelectTo(m_nDragAnchor, offset);
    Refresh();
}

void CHexEdit::mouseReleaseEvent(QMouseEvent* e)
{
    if (e->button() != Qt::LeftButton)
        return;
    m_bDragArmed = false;
    m_bDragSelecting = false;
    m_autoScrollTimer.stop();
}

void CHexEdit::mouseDoubleClickEvent(QMouseEvent* e)
{
    // Accepted and dropped: the second press of a double click neither moves the cursor nor arms a
    // drag, and the parent does not see it.
    e->accept();
}

void CHexEdit::focusInEvent(QFocusEvent* e)
{
    QAbstractScrollArea::focusInEvent(e);
    // Coming back to an existing selection keeps the caret hidden.
    m_bCaretShown = !m_model.HasSelection();
    RestartCaretBlink();
    viewport()->update();
}

void CHexEdit::focusOutEvent(QFocusEvent* e)
{
    QAbstractScrollArea::focusOutEvent(e);
    m_caretTimer.stop();
    // The release may go to another window, so a drag ends here together with its scroll timer.
    m_bDragArmed = false;
    m_bDragSelecting = false;
    m_autoScrollTimer.stop();
    viewport()->update();
}

void CHexEdit::timerEvent(QTimerEvent* e)
{
    if (e->timerId() == m_caretTimer.timerId()) {
        m_bCaretBlinkOn = !m_bCaretBlinkOn;
        // A blink repaints just the caret's rectangle, not all rows.
        viewport()->update(CaretRect());
    } else if (e->timerId() == m_autoScrollTimer.timerId()) {
        // Repeating the last position scrolls one more step and extends the selection to the newly
        // shown row.
        if (m_bDragSelecting)
            DragSelectTo(m_lastDragPos);
        else
            m_autoScrollTimer.stop();
    } else {
        // Timers not started here belong to the base class.
        QAbstractScrollArea::timerEvent(e);
    }
}
