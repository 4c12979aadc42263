// The hex edit control as a widget: real key and mouse events, clipboard,
// context menu, scroll bar and what it paints.

#include "HexEdit.h"
#include "HexEditFont.h"
#include "HexEditTestData.h"

#include <QAction>
#include <QClipboard>
#include <QFontInfo>
#include <QFontMetrics>
#include <QGuiApplication>
#include <QImage>
#include <QMenu>
#include <QMimeData>
#include <QPainter>
#include <QScrollBar>
#include <QTest>

#include <memory>
#include <vector>

using namespace kyt::hexedit;


namespace {

// Drives the hex edit control with synthetic key and mouse events and checks what arrives in its
// model, the clipboard, the scroll bar and the painted pixels. Each test gets a new control and an
// empty clipboard from init(), and most then call ShowEdit, which fills the control, fits its
// height to whole lines and gives it the focus. Click points and expected pixel positions come
// from the control's own layout, so they follow the font in use. Contents and ClipboardBinary read
// results back through the public interface. Expected images are drawn by RenderText with the
// control's font and colours.
std::vector<std::uint8_t> Contents(const CHexEdit& edit)
{
    std::vector<std::uint8_t> bytes(static_cast<std::size_t>(edit.Model().Count()));
    edit.GetData(bytes.data(), static_cast<int>(bytes.size()));
    return bytes;
}

QByteArray ClipboardBinary()
{
    // The clipboard owns this object, so the bytes are returned as a copy. A missing format gives
    // an empty array, just as an empty clipboard does.
    const QMimeData* mime = QGuiApplication::clipboard()->mimeData();
    return mime != nullptr ? mime->data(CHexEdit::BinaryDataMimeType()) : QByteArray();
}

// Centre of the hex digit (0 high, 1 low) or character cell of a byte shown
// in window row r, column c.
QPoint HexDigitPoint(const CHexEdit& edit, int row, int column, int digit)
{
    const auto& layout = edit.Layout();
    // A byte takes three cells, two digits and a blank, so column 2 with digit 1 is cell 7. A
    // digit of 2 gives the blank, which clickPlacesCursor uses. Aiming at the middle of a cell
    // keeps clear of its borders.
    return {layout.HexX() + (3 * column + digit) * layout.CharWidth() + layout.CharWidth() / 2,
            row * layout.LineHeight() + layout.LineHeight() / 2};
}

QPoint CharPoint(const CHexEdit& edit, int row, int column)
{
    const auto& layout = edit.Layout();
    return {layout.CharX() + column * layout.CharWidth() + layout.CharWidth() / 2,
            row * layout.LineHeight() + layout.LineHeight() / 2};
}

}  // namespace

// QTest calls init() and cleanup() around each test function, and around each row of a table as
// well, so no row sees what an earlier one left behind.
class HexEditWidgetTest : public QObject {
    Q_OBJECT

private slots:
    void init();
    void cleanup();

    void fontIsFixedPitch();
    void proportionalFamiliesArePassedOver();
    void typedKeysEditData();
    void upperCaseLetterIsIgnored();
    void tabAndArrowsReachTheControl();
    void shiftArrowsSelectAndCtrlCCopies_data();
    void shiftArrowsSelectAndCtrlCCopies();
    void pasteBinaryDataOverSelection();
    void pastePlainText();
    void cutBackwardSelection();
    void backspaceAtStartDoesNothing();
    void insertAndDeleteKeys();

    void clickPlacesCursor_data();
    void clickPlacesCursor();
    void clickOutsideDataChangesNothing();
    void dragSelectsSameBytesBothWays();
    void dragBelowWindowScrolls();
    void shiftClickSelects();

    void scrollBarFollowsData();
    void scrollBarMovesView();

    void contextMenu_data();
    void contextMenu();
    void keyboardContextMenuAtTopLeft();
    void editKeysWinOverShortcuts();
    void editCommands();
    void caretFollowsFocusAndSelection();

    void paintsAddressOfFirstRows();
    void paintsOnlyTheSelectionHighlighted();
    void largeBufferScrollsToEnd();

private:
    // Exists from init() to cleanup(). Only editKeysWinOverShortcuts works on a control of its own
    // instead.
    std::unique_ptr<CHexEdit> m_edit;
    void ShowEdit(std::size_t nBytes, int nHeightLines = 10);
    QImage RenderText(const QString& text) const;
    QImage AddressArea(const QImage& shot, int row) const;
};

void HexEditWidgetTest::init()
{
    // The clipboard outlives the control, so text copied by one test would otherwise still be
    // there for the next.
    QGuiApplication::clipboard()->clear();
    m_edit = std::make_unique<CHexEdit>();
}

void HexEditWidgetTest::cleanup()
{
    // Closes the window before the next test shows its own, so the old one cannot keep the focus.
    m_edit.reset();
}

// Returns with the control visible, active and focused, and with exactly nHeightLines lines in its
// window. Tests about scrolling, caret and focus rely on this.
void HexEditWidgetTest::ShowEdit(std::size_t nBytes, int nHeightLines)
{
    const auto data = Sequence(nBytes);
    m_edit->SetData(data.data(), static_cast<int>(data.size()));
    // The frame takes space at the top and the bottom. Without adding both, the viewport would be
    // a few pixels short and the last line would not count as whole.
    const int nFrame = 2 * m_edit->frameWidth();
    m_edit->resize(m_edit->sizeHint().width(),
                   nHeightLines * m_edit->Layout().LineHeight() + nFrame);
    m_edit->show();
    QVERIFY(QTest::qWaitForWindowExposed(m_edit.get()));
    m_edit->activateWindow();
    // A window becomes active some time after the request, and a widget has the real focus only
    // inside an active window, so the wait comes before setFocus.
    QVERIFY(QTest::qWaitForWindowActive(m_edit.get()));
    m_edit->setFocus();
    QCOMPARE(m_edit->Model().WindowLines(), nHeightLines);
}

void HexEditWidgetTest::fontIsFixedPitch()
{
    const QFont font = m_edit->EditFont();
    QCOMPARE(font.pixelSize(), 16);
    // Every glyph the control draws has the cell's width, whatever Qt's
    // fixed-pitch flag says about the family.
    const QFontMetrics metrics(font);
    for (const QChar c : HexEditGlyphs())
        QVERIFY2(metrics.horizontalAdvance(c) == m_edit->Layout().CharWidth(),
                 qPrintable(QStringLiteral("'%1' in %2").arg(c).arg(QFontInfo(font).family())));
    // Drawn text must stay on the pixel grid of the caret and selection.
    QCOMPARE(QFontMetricsF(font).horizontalAdvance(QStringLiteral("00 FF ")),
             6.0 * m_edit->Layout().CharWidth());
}

void HexEditWidgetTest::proportionalFamiliesArePassedOver()
{
    const QString glyphs = HexEditGlyphs();
    QFont proportional(QStringLiteral("DejaVu Sans"));
    proportional.setPixelSize(16);
    // Qt quietly substitutes another font for a missing family. QFontInfo gives the family really
    // used, so a substitute leads to a skip and not to a wrong result.
    if (QFontInfo(proportional).family() != QStringLiteral("DejaVu Sans"))
        QSKIP("DejaVu Sans is not installed");
    QVERIFY(!HasOneAdvance(proportional, glyphs));
    // The proportional family comes first in the list on purpose: the choice has to pass over it
    // and take the second one.
    const QFont chosen = ChooseFixedFont({QStringLiteral("DejaVu Sans"), QStringLiteral("DejaVu Sans Mono")}, 16);
    QCOMPARE(QFontInfo(chosen).family(), QStringLiteral("DejaVu Sans Mono"));
    QVERIFY(HasOneAdvance(chosen, glyphs));
}

void HexEditWidgetTest::typedKeysEditData()
{
    ShowEdit(32);
    std::vector<std::uint8_t> ff(32, 0xFF);
    // Bytes of 0xFF replace the counting ones, so each byte the keys write stands out. The cursor
    // is back at offset 0, high nibble.
    m_edit->SetData(ff.data(), 32);
    QTest::keyClicks(m_edit.get(), QStringLiteral("41"));
    QCOMPARE(Contents(*m_edit)[0], std::uint8_t{0x41});
    QCOMPARE(m_edit->Model().Cursor(), Offset{1});
    QCOMPARE(m_edit->Model().Mode(), EDITMODE::HexHigh);

    // Tab changes the column but not the offset, so the two letters go to bytes 1 and 2, right
    // behind the 0x41 typed in hex.
    QTest::keyClick(m_edit.get(), Qt::Key_Tab);
    QTest::keyClicks(m_edit.get(), QStringLiteral("Ok"));
    QCOMPARE(Contents(*m_edit)[1], std::uint8_t{'O'});
    QCOMPARE(Contents(*m_edit)[2], std::uint8_t{'k'});

    // Enter belongs to the dialog, not the data.
    QTest::keyClick(m_edit.get(), Qt::Key_Return);
    // The cursor was at 3 when Enter came, so a stored line break would have replaced this 0xFF.
    QCOMPARE(Contents(*m_edit)[3], std::uint8_t{0xFF});
}

void HexEditWidgetTest::upperCaseLetterIsIgnored()
{
    ShowEdit(32);
    // keyClicks sends the letter as upper-case text. The hex column takes a to f in lower case
    // only, so data, cursor and nibble all stay.
    QTest::keyClicks(m_edit.get(), QStringLiteral("A"));
    QCOMPARE(Contents(*m_edit), Sequence(32));
    QCOMPARE(m_edit->Model().Cursor(), Offset{0});
    QCOMPARE(m_edit->Model().Mode(), EDITMODE::HexHigh);
}

void HexEditWidgetTest::tabAndArrowsReachTheControl()
{
    ShowEdit(64);
    QTest::keyClick(m_edit.get(), Qt::Key_Tab);
    // Qt normally uses Tab to move the focus to another widget. The control has to take the key
    // itself, or its column could not be switched from the keyboard.
    QVERIFY(m_edit->hasFocus());
    QCOMPARE(m_edit->Model().Mode(), EDITMODE::Char);
    QTest::keyClick(m_edit.get(), Qt::Key_Down);
    QTest::keyClick(m_edit.get(), Qt::Key_Right);
    // Down goes from 0 to 16, and Right adds a whole byte because this is the character column; in
    // the hex column it would only change the nibble.
    QCOMPARE(m_edit->Model().Cursor(), Offset{17});
    QTest::keyClick(m_edit.get(), Qt::Key_End, Qt::ControlModifier);
    QCOMPARE(m_edit->Model().Cursor(), Offset{63});
    QTest::keyClick(m_edit.get(), Qt::Key_Home);
    // The last byte, 63, is in the row that starts at 48.
    QCOMPARE(m_edit->Model().Cursor(), Offset{48});
}

void HexEditWidgetTest::shiftArrowsSelectAndCtrlCCopies_data()
{
    QTest::addColumn<bool>("charColumn");
    QTest::addColumn<QString>("text");

    QTest::newRow("hex column") << false << "41 00 ";
    QTest::newRow("character column") << true << "A.";
}

void HexEditWidgetTest::shiftArrowsSelectAndCtrlCCopies()
{
    QFETCH(bool, charColumn);
    QFETCH(QString, text);

    ShowEdit(8);
    const std::vector<std::uint8_t> data{0x41, 0x00, 0x42};
    m_edit->SetData(data.data(), 3);
    // Both branches must select the same bytes, 0 and 1. What differs is the column at the time of
    // copying, and with it the text on the clipboard.
    if (charColumn) {
        QTest::keyClick(m_edit.get(), Qt::Key_Tab);
        QTest::keyClick(m_edit.get(), Qt::Key_Right, Qt::ShiftModifier);
        QTest::keyClick(m_edit.get(), Qt::Key_Right, Qt::ShiftModifier);
    } else {
        // High to low nibble selects the first byte, on to the next byte the second.
        QTest::keyClick(m_edit.get(), Qt::Key_Right, Qt::ShiftModifier);
        QTest::keyClick(m_edit.get(), Qt::Key_Right, Qt::ShiftModifier);
    }
    QCOMPARE(m_edit->Model().SelLow(), Offset{0});
    QCOMPARE(m_edit->Model().SelHigh(), Offset{2});

    QTest::keyClick(m_edit.get(), Qt::Key_C, Qt::ControlModifier);
    QCOMPARE(QGuiApplication::clipboard()->text(), text);
    // The raw bytes go to the clipboard next to the text and are the same for both columns. The
    // length 2 is given because a plain C string would end at the zero byte.
    QCOMPARE(ClipboardBinary(), QByteArray("\x41\x00", 2));
}

void HexEditWidgetTest::pasteBinaryDataOverSelection()
{
    ShowEdit(16);
    auto* mime = new QMimeData;
    mime->setData(CHexEdit::BinaryDataMimeType(), QByteArray("\x01\x02\x03\x04\x05", 5));
    // Both formats are offered at once, so the result shows that the binary one is taken before
    // the text.
    mime->setText(QStringLiteral("not this"));
    // The clipboard takes over the object, so the test must not delete it.
    QGuiApplication::clipboard()->setMimeData(mime);

    // Made backwards, the selection covers bytes 4 and 5. Two bytes go and five come: 16 - 2 + 5 =
    // 19.
    m_edit->SetSel(6, 4);
    QTest::keyClick(m_edit.get(), Qt::Key_V, Qt::ControlModifier);
    const auto data = Contents(*m_edit);
    QCOMPARE(data.size(), std::size_t{19});
    const std::vector<std::uint8_t> head(data.begin(), data.begin() + 10);
    QCOMPARE(head, (std::vector<std::uint8_t>{0, 1, 2, 3, 1, 2, 3, 4, 5, 6}));
    QVERIFY(!m_edit->Model().HasSelection());
}

void HexEditWidgetTest::pastePlainText()
{
    ShowEdit(4);
    QGuiApplication::clipboard()->setText(QStringLiteral("AB"));
    // The first press only reaches the low nibble of byte 0. Pasting there would put the text
    // behind that byte, so the second press matters.
    QTest::keyClick(m_edit.get(), Qt::Key_Right);
    QTest::keyClick(m_edit.get(), Qt::Key_Right);  // cursor 1, high nibble
    QTest::keyClick(m_edit.get(), Qt::Key_V, Qt::ControlModifier);
    // The text goes in as character codes, 0x41 and 0x42, and is not read as the hex number AB.
    QCOMPARE(Contents(*m_edit), (std::vector<std::uint8_t>{0, 'A', 'B', 1, 2, 3}));
    QCOMPARE(m_edit->Model().Cursor(), Offset{1});

    QGuiApplication::clipboard()->clear();
    QTest::keyClick(m_edit.get(), Qt::Key_V, Qt::ControlModifier);
    // Pasting from an empty clipboard changes nothing; the six bytes are the four original ones
    // and the two pasted before.
    QCOMPARE(m_edit->Model().Count(), Offset{6});
}

void HexEditWidgetTest::cutBackwardSelection()
{
    ShowEdit(32);
    m_edit->SetSel(20, 4);
    QTest::keyClick(m_edit.get(), Qt::Key_X, Qt::ControlModifier);
    // The range 4 to 20 holds 16 bytes, and the copy starts with its lower end, value 4, although
    // the selection started at 20.
    QCOMPARE(ClipboardBinary().size(), 16);
    QCOMPARE(ClipboardBinary().at(0), char{4});
    const auto data = Contents(*m_edit);
    QCOMPARE(data.size(), std::size_t{16});
    QCOMPARE(data[4], std::uint8_t{20});

    // Ctrl+C and Ctrl+X without a selection leave the clipboard alone.
    QGuiApplication::clipboard()->setText(QStringLiteral("keep"));
    QTest::keyClick(m_edit.get(), Qt::Key_X, Qt::ControlModifier);
    QTest::keyClick(m_edit.get(), Qt::Key_C, Qt::ControlModifier);
    QCOMPARE(QGuiApplication::clipboard()->text(), QStringLiteral("keep"));
    QCOMPARE(m_edit->Model().Count(), Offset{16});
}

void HexEditWidgetTest::backspaceAtStartDoesNothing()
{
    ShowEdit(8);
    QTest::keyClick(m_edit.get(), Qt::Key_Backspace);
    QCOMPARE(Contents(*m_edit), Sequence(8));
    QTest::keyClick(m_edit.get(), Qt::Key_Down);  // stays: one row only
    QTest::keyClick(m_edit.get(), Qt::Key_End);
    QTest::keyClick(m_edit.get(), Qt::Key_Backspace);
    // End put the cursor on byte 7, and Backspace removes the byte before it, so 6 is missing and
    // 7 is still there.
    QCOMPARE(Contents(*m_edit), (std::vector<std::uint8_t>{0, 1, 2, 3, 4, 5, 7}));
}

void HexEditWidgetTest::insertAndDeleteKeys()
{
    ShowEdit(8);
    QTest::keyClick(m_edit.get(), Qt::Key_Right);
    QTest::keyClick(m_edit.get(), Qt::Key_Right);
    // Two steps right in the hex column make one byte, so the new zero goes in at offset 1.
    QTest::keyClick(m_edit.get(), Qt::Key_Insert);
    QCOMPARE(Contents(*m_edit), (std::vector<std::uint8_t>{0, 0, 1, 2, 3, 4, 5, 6, 7}));
    QTest::keyClick(m_edit.get(), Qt::Key_Delete);
    QTest::keyClick(m_edit.get(), Qt::Key_Delete);
    // The cursor stays at 1 while the data closes up under it: the first Delete takes the inserted
    // zero, the second the byte of value 1.
    QCOMPARE(Contents(*m_edit), (std::vector<std::uint8_t>{0, 2, 3, 4, 5, 6, 7}));
}

void HexEditWidgetTest::clickPlacesCursor_data()
{
    QTest::addColumn<int>("kind");  // 0 address, 1 high digit, 2 low digit, 3 space, 4 char
    QTest::addColumn<qint64>("cursor");
    QTest::addColumn<EDITMODE>("mode");

    // Window row 1, column 2.
    QTest::newRow("address column") << 0 << qint64{16} << EDITMODE::Address;
    QTest::newRow("first digit") << 1 << qint64{18} << EDITMODE::HexHigh;
    QTest::newRow("second digit") << 2 << qint64{18} << EDITMODE::HexLow;
    // The blank belongs to the following byte, as in the layout's hit test, so a click behind byte
    // 18 goes to 19.
    QTest::newRow("space after the byte") << 3 << qint64{19} << EDITMODE::HexHigh;
    QTest::newRow("character column") << 4 << qint64{18} << EDITMODE::Char;
}

void HexEditWidgetTest::clickPlacesCursor()
{
    QFETCH(int, kind);
    QFETCH(qint64, cursor);
    QFETCH(EDITMODE, mode);

    ShowEdit(64);
    // Gives the click something to remove: a plain click must drop an existing selection as well
    // as place the cursor.
    m_edit->SetSel(0, 5);
    QPoint point;
    switch (kind) {
    case 0:
        // One and a half line heights down is the middle of window row 1, the same row that the
        // other kinds click.
        point = QPoint(m_edit->Layout().CharWidth(), m_edit->Layout().LineHeight() * 3 / 2);
        break;
    case 4:
        point = CharPoint(*m_edit, 1, 2);
        break;
    default:
        // Kinds 1 to 3 become digits 0 to 2, where 2 is the blank behind the byte.
        point = HexDigitPoint(*m_edit, 1, 2, kind - 1);
        break;
    }
    QTest::mouseClick(m_edit->viewport(), Qt::LeftButton, Qt::NoModifier, point);
    QCOMPARE(m_edit->Model().Cursor(), Offset{cursor});
    QCOMPARE(m_edit->Model().Mode(), mode);
    QVERIFY(!m_edit->Model().HasSelection());
}

void HexEditWidgetTest::clickOutsideDataChangesNothing()
{
    ShowEdit(20);  // second row holds four bytes
    // This click is inside the data and sets the cursor to 3. The next two point at offsets 22 and
    // 64, beyond the 20 bytes, and must leave it there.
    QTest::mouseClick(m_edit->viewport(), Qt::LeftButton, Qt::NoModifier,
                      HexDigitPoint(*m_edit, 0, 3, 0));
    QTest::mouseClick(m_edit->viewport(), Qt::LeftButton, Qt::NoModifier,
                      HexDigitPoint(*m_edit, 1, 6, 0));
    QTest::mouseClick(m_edit->viewport(), Qt::LeftButton, Qt::NoModifier,
                      HexDigitPoint(*m_edit, 4, 0, 0));
    QCOMPARE(m_edit->Model().Cursor(), Offset{3});
    QVERIFY(m_edit->hasFocus());
}

void HexEditWidgetTest::dragSelectsSameBytesBothWays()
{
    ShowEdit(64);
    QWidget* port = m_edit->viewport();
    // The drag runs between byte 4 and byte 20. In the hex column both ends are included, which
    // makes 17 bytes.
    const QPoint upper = HexDigitPoint(*m_edit, 0, 4, 0);
    const QPoint lower = HexDigitPoint(*m_edit, 1, 4, 1);

    QTest::mousePress(port, Qt::LeftButton, Qt::NoModifier, upper);
    QTest::mouseMove(port, lower);
    QTest::mouseRelease(port, Qt::LeftButton, Qt::NoModifier, lower);
    const auto down = m_edit->Model().SelectedBytes();
    QCOMPARE(down.size(), std::size_t{17});
    // A selection hides the caret.
    QVERIFY(!m_edit->IsCaretVisible());

    QTest::mousePress(port, Qt::LeftButton, Qt::NoModifier, lower);
    // Pressing the button already drops the old selection, before the mouse moves.
    QVERIFY(!m_edit->Model().HasSelection());
    QTest::mouseMove(port, upper);
    QTest::mouseRelease(port, Qt::LeftButton, Qt::NoModifier, upper);
    // Dragging upwards keeps its direction in the model, start above end, while the selected bytes
    // are the same as before.
    QVERIFY(m_edit->Model().SelStart() > m_edit->Model().SelEnd());
    QCOMPARE(m_edit->Model().SelectedBytes(), down);

    QTest::keyClick(m_edit.get(), Qt::Key_Delete);
    QCOMPARE(m_edit->Model().Count(), Offset{64 - 17});
    // Bytes 4 to 20 are gone, so the byte of value 21 moved down to offset 4.
    QCOMPARE(Contents(*m_edit)[4], std::uint8_t{21});
}

void HexEditWidgetTest::dragBelowWindowScrolls()
{
    ShowEdit(4096, 8);
    QWidget* port = m_edit->viewport();
    const QPoint start = CharPoint(*m_edit, 2, 0);
    QTest::mousePress(port, Qt::LeftButton, Qt::NoModifier, start);
    // A move inside the window selects but does not scroll; this gives the starting point for the
    // move below it.
    QTest::mouseMove(port, CharPoint(*m_edit, 5, 3));
    QCOMPARE(m_edit->Model().Top(), Offset{0});
    QTest::mouseMove(port, QPoint(start.x(), port->height() + 10));
    // Leaving the window scrolls one line at once, without waiting for a timer.
    QCOMPARE(m_edit->Model().Top(), Offset{16});
    QCOMPARE(m_edit->verticalScrollBar()->value(), 1);
    // The selection reaches the last byte of the column under the pointer.
    QCOMPARE(m_edit->Model().SelStart(), Offset{32});
    // With the top at 16, the last of the 8 lines starts at 128, and column 0 of it is under the
    // pointer. The character column leaves that end byte out.
    QCOMPARE(m_edit->Model().SelEnd(), Offset{16 + 7 * 16});
    // The pointer stays outside: the view keeps scrolling.
    QTRY_VERIFY(m_edit->Model().Top() >= 48);
    QTest::mouseRelease(port, Qt::LeftButton, Qt::NoModifier,
                        QPoint(start.x(), port->height() + 10));
    const Offset top = m_edit->Model().Top();
    // Gives any scrolling still running time to show itself: releasing the button has to end it
    // even though the pointer is outside the window.
    QTest::qWait(120);
    QCOMPARE(m_edit->Model().Top(), top);
}

void HexEditWidgetTest::shiftClickSelects()
{
    ShowEdit(64);
    QWidget* port = m_edit->viewport();
    QTest::mouseClick(port, Qt::LeftButton, Qt::NoModifier, HexDigitPoint(*m_edit, 0, 3, 0));
    // The cursor from the first click is the fixed end of the selection. The click on byte 17
    // includes that byte, so the upper end is 18.
    QTest::mouseClick(port, Qt::LeftButton, Qt::ShiftModifier, HexDigitPoint(*m_edit, 1, 1, 0));
    QCOMPARE(m_edit->Model().SelLow(), Offset{3});
    QCOMPARE(m_edit->Model().SelHigh(), Offset{18});
    QCOMPARE(m_edit->Model().Cursor(), Offset{17});
}

void HexEditWidgetTest::scrollBarFollowsData()
{
    ShowEdit(4096, 10);
    QCOMPARE(m_edit->Model().GetScrollInfo().max, Offset{255});
    QScrollBar* bar = m_edit->verticalScrollBar();
    QCOMPARE(bar->minimum(), 0);
    // The model's maximum, 255, is the last row, while a Qt scroll bar's maximum is the highest
    // first row it can show. With 256 rows and 10 on the page that is 246.
    QCOMPARE(bar->maximum(), 256 - 10);
    QCOMPARE(bar->pageStep(), 10);

    m_edit->SetBPR(8);
    // Half the row width doubles the rows to 512, and the bar must follow without new data being
    // set.
    QCOMPARE(bar->maximum(), 512 - 10);
    const std::vector<std::uint8_t> few(20, 0);
    m_edit->SetData(few.data(), 20);
    // Twenty bytes at 8 per row make three rows, which all fit, so there is nothing left to
    // scroll.
    QCOMPARE(bar->maximum(), 0);
}

void HexEditWidgetTest::scrollBarMovesView()
{
    ShowEdit(4096, 10);
    QTest::mouseClick(m_edit->viewport(), Qt::LeftButton, Qt::NoModifier,
                      HexDigitPoint(*m_edit, 2, 5, 0));
    m_edit->verticalScrollBar()->setValue(7);
    QCOMPARE(m_edit->Model().Top(), Offset{7 * 16});
    QCOMPARE(m_edit->Model().Cursor(), Offset{(7 + 2) * 16 + 5});
    m_edit->verticalScrollBar()->triggerAction(QAbstractSlider::SliderPageStepAdd);
    // A page step adds the 10 visible rows to row 7.
    QCOMPARE(m_edit->Model().Top(), Offset{17 * 16});
    m_edit->verticalScrollBar()->triggerAction(QAbstractSlider::SliderToMaximum);
    QCOMPARE(m_edit->Model().Top(), Offset{4096 - 160});

    // Keyboard scrolling moves the bar.
    QTest::keyClick(m_edit.get(), Qt::Key_Home, Qt::ControlModifier);
    QCOMPARE(m_edit->verticalScrollBar()->value(), 0);
    QTest::keyClick(m_edit.get(), Qt::Key_PageDown);
    QCOMPARE(m_edit->verticalScrollBar()->value(), 10);
}

// Paste depends on the clipboard alone and accepts the control's own binary format or text; Cut,
// Copy and Delete depend on the selection alone.
void HexEditWidgetTest::contextMenu_data()
{
    QTest::addColumn<bool>("selection");
    QTest::addColumn<int>("clipboard");  // 0 empty, 1 BinaryData, 2 text, 3 other
    QTest::addColumn<bool>("pasteEnabled");

    QTest::newRow("nothing") << false << 0 << false;
    QTest::newRow("selection and binary") << true << 1 << true;
    QTest::newRow("text") << false << 2 << true;
    QTest::newRow("other format") << true << 3 << false;
}

void HexEditWidgetTest::contextMenu()
{
    QFETCH(bool, selection);
    QFETCH(int, clipboard);
    QFETCH(bool, pasteEnabled);

    ShowEdit(32);
    auto* mime = new QMimeData;
    if (clipboard == 1)
        mime->setData(CHexEdit::BinaryDataMimeType(), QByteArray(1, '\x01'));
    else if (clipboard == 2)
        mime->setText(QStringLiteral("x"));
    else if (clipboard == 3)
        mime->setData(QStringLiteral("image/png"), QByteArray(4, '\x02'));
    // For kind 0 the object carries no format at all, which stands for an empty clipboard.
    // Ownership goes to the clipboard.
    QGuiApplication::clipboard()->setMimeData(mime);
    if (selection)
        m_edit->SetSel(1, 3);

    // The menu is not shown here; the test owns it and triggers its actions directly.
    std::unique_ptr<QMenu> menu(m_edit->CreateContextMenu(nullptr));
    const QList<QAction*> actions = menu->actions();
    QCOMPARE(actions.size(), 7);
    // Separators have an empty text but still take an index, so Copy is action 2, Delete is 4 and
    // Select All is 6 in the checks below.
    const QStringList texts{"Cu&t", "", "&Copy", "&Paste", "&Delete", "", "Select &All"};
    for (int i = 0; i < actions.size(); ++i) {
        QCOMPARE(actions[i]->isSeparator(), texts[i].isEmpty());
        QCOMPARE(actions[i]->text(), texts[i]);
    }
    QCOMPARE(actions[0]->isEnabled(), selection);
    QCOMPARE(actions[2]->isEnabled(), selection);
    QCOMPARE(actions[3]->isEnabled(), pasteEnabled);
    QCOMPARE(actions[4]->isEnabled(), selection);
    QVERIFY(actions[6]->isEnabled());

    if (selection) {
        actions[4]->trigger();  // Delete
        QCOMPARE(m_edit->Model().Count(), Offset{30});
        // Bytes 1 and 2 are removed and the cursor moves from 0 to the place where they were.
        QCOMPARE(m_edit->Model().Cursor(), Offset{1});
    }
}

void HexEditWidgetTest::keyboardContextMenuAtTopLeft()
{
    ShowEdit(32);
    QContextMenuEvent event(QContextMenuEvent::Keyboard, QPoint(0, 0),
                            m_edit->mapToGlobal(QPoint(0, 0)));
    // The handler has to return while its menu is still open. A menu that ran its own event loop
    // would hold this call until it was closed.
    QCoreApplication::sendEvent(m_edit.get(), &event);
    auto* menu = m_edit->findChild<QMenu*>();
    QVERIFY(menu != nullptr);
    QVERIFY(menu->isVisible());
    // For a menu opened by key, the position in the event is not used; the menu appears 5 pixels
    // in from the control's top left corner.
    QCOMPARE(menu->pos(), m_edit->mapToGlobal(QPoint(5, 5)));
    QCOMPARE(menu->actions().size(), 7);
    menu->close();
}

void HexEditWidgetTest::editKeysWinOverShortcuts()
{
    QWidget window;
    // The window owns the control and the actions. It is needed because the shortcuts must belong
    // to an active window that also contains the focused control.
    auto* edit = new CHexEdit(&window);
    int nTriggered = 0;
    // Ctrl+C and Delete are keys the control handles itself. F5 is not, and proves at the end that
    // the actions really work.
    const QKeySequence shortcuts[] = {QKeySequence(Qt::CTRL | Qt::Key_C),
                                      QKeySequence(Qt::Key_Delete), QKeySequence(Qt::Key_F5)};
    for (const QKeySequence& keys : shortcuts) {
        auto* action = new QAction(&window);
        action->setShortcut(keys);
        QObject::connect(action, &QAction::triggered, [&] { ++nTriggered; });
        window.addAction(action);
    }
    window.show();
    window.activateWindow();
    QVERIFY(QTest::qWaitForWindowActive(&window));
    edit->setFocus();
    edit->SetSel(0, 2);
    QTest::keyClick(edit, Qt::Key_C, Qt::ControlModifier);
    QCOMPARE(nTriggered, 0);
    // A new control is filled with 0xFF, so the two selected bytes show that the copy was made by
    // the control.
    QCOMPARE(ClipboardBinary(), QByteArray("\xFF\xFF", 2));
    QTest::keyClick(edit, Qt::Key_Delete);
    QCOMPARE(nTriggered, 0);
    // Two of the 4096 default bytes are gone, so Delete reached the control as a normal key press.
    QCOMPARE(edit->Model().Count(), Offset{4094});
    QTest::keyClick(edit, Qt::Key_F5);
    // A key the control has no use for must still get through to the window's shortcut.
    QCOMPARE(nTriggered, 1);
}

void HexEditWidgetTest::editCommands()
{
    ShowEdit(16);
    // The result tells whether the command was known; 1 is not one of the control's ids.
    QVERIFY(!m_edit->OnCommand(1));
    QVERIFY(m_edit->OnCommand(CHexEdit::ID_EDIT_SELECT_ALL));
    QCOMPARE(m_edit->Model().SelLength(), Offset{16});
    QVERIFY(m_edit->OnCommand(CHexEdit::ID_EDIT_COPY));
    // The temporary vector lasts until the end of the whole expression, long enough for QByteArray
    // to copy its 16 bytes.
    QCOMPARE(ClipboardBinary(), QByteArray(reinterpret_cast<const char*>(Sequence(16).data()), 16));
    m_edit->SetSel(2, 4);
    QVERIFY(m_edit->OnCommand(CHexEdit::ID_EDIT_CUT));
    QCOMPARE(m_edit->Model().Count(), Offset{14});
    // Undo is accepted as a known command but changes nothing: the two cut bytes do not come back.
    QVERIFY(m_edit->OnCommand(CHexEdit::ID_EDIT_UNDO));
    QCOMPARE(m_edit->Model().Count(), Offset{14});
    QVERIFY(m_edit->OnCommand(CHexEdit::ID_EDIT_PASTE));  // at the cursor, offset 0
    const auto data = Contents(*m_edit);
    // The cut took 2 and 3, leaving 0, 1, 4 and so on. Pasted at the front, they now come before
    // 0.
    QCOMPARE(std::vector<std::uint8_t>(data.begin(), data.begin() + 5),
             (std::vector<std::uint8_t>{2, 3, 0, 1, 4}));
    QCOMPARE(data.size(), std::size_t{16});
    m_edit->SetSel(0, 8);
    QVERIFY(m_edit->OnCommand(CHexEdit::ID_EDIT_CLEAR));
    QCOMPARE(m_edit->Model().Count(), Offset{8});
    // The numbers themselves are checked, so giving either command a new id fails here.
    QCOMPARE(CHexEdit::ID_EDIT_CLEAR, 57632);
    QCOMPARE(CHexEdit::ID_EDIT_UNDO, 57643);
}

void HexEditWidgetTest::caretFollowsFocusAndSelection()
{
    ShowEdit(64, 4);
    QVERIFY(m_edit->IsCaretVisible());
    QTest::keyClick(m_edit.get(), Qt::Key_Right);
    QTest::keyClick(m_edit.get(), Qt::Key_Down);
    const auto& layout = m_edit->Layout();
    // Right moved to the low nibble of byte 0 and Down kept that nibble, so the caret is one cell
    // into the hex column and one line down.
    QCOMPARE(m_edit->CaretRect(),
             QRect(layout.HexX() + layout.CharWidth(), layout.LineHeight(), layout.CharWidth(),
                   layout.LineHeight()));

    m_edit->OnCommand(CHexEdit::ID_EDIT_SELECT_ALL);
    QVERIFY(!m_edit->IsCaretVisible());
    // Passing -1 for both ends removes the selection, and the caret must come back without a key
    // or click.
    m_edit->SetSel(-1, -1);
    QVERIFY(m_edit->IsCaretVisible());

    m_edit->clearFocus();
    QVERIFY(!m_edit->IsCaretVisible());
    m_edit->setFocus();
    QVERIFY(m_edit->IsCaretVisible());

    // Focus coming back to a selection leaves the caret hidden.
    m_edit->SetSel(1, 2);
    m_edit->clearFocus();
    m_edit->setFocus();
    QVERIFY(m_edit->hasFocus());
    QVERIFY(!m_edit->IsCaretVisible());
}

// Draws a text as the control is expected to: same font, same palette colours, baseline one ascent
// below the top of the line. The images are compared pixel by pixel, so a change to any of these
// in the control's painting has to be made here too.
QImage HexEditWidgetTest::RenderText(const QString& text) const
{
    const auto& layout = m_edit->Layout();
    QImage image(layout.CharWidth() * static_cast<int>(text.size()), layout.LineHeight(),
                 QImage::Format_RGB32);
    image.fill(m_edit->palette().color(QPalette::Base));
    QPainter painter(&image);
    painter.setFont(m_edit->EditFont());
    painter.setPen(m_edit->palette().color(QPalette::Text));
    painter.drawText(0, QFontMetrics(m_edit->EditFont()).ascent(), text);
    return image;
}

// Cuts one line's address digits out of a picture of the viewport, without the blank behind them.
// Layout units are taken as image pixels, and the format is converted to that of RenderText so the
// two can be compared.
QImage HexEditWidgetTest::AddressArea(const QImage& shot, int row) const
{
    const auto& layout = m_edit->Layout();
    return shot
        .copy(0, row * layout.LineHeight(), layout.CharWidth() * layout.AddressDigits(),
              layout.LineHeight())
        .convertToFormat(QImage::Format_RGB32);
}

void HexEditWidgetTest::paintsAddressOfFirstRows()
{
    ShowEdit(64);
    // Without the focus no caret is drawn into the picture.
    m_edit->clearFocus();
    const QImage shot = m_edit->viewport()->grab().toImage();

    const QImage zero = RenderText(QStringLiteral("0000"));
    // If the font drew nothing, blank images would match each other and the checks below would
    // prove nothing.
    QVERIFY(zero != RenderText(QStringLiteral("    ")));  // the font draws something
    QCOMPARE(AddressArea(shot, 0), zero);
    QCOMPARE(AddressArea(shot, 1), RenderText(QStringLiteral("0010")));
    // The 64 bytes fill rows 0 to 3, so this is the last address there is.
    QCOMPARE(AddressArea(shot, 3), RenderText(QStringLiteral("0030")));
    // Nothing below the data.
    QCOMPARE(AddressArea(shot, 4), RenderText(QStringLiteral("    ")));
}

void HexEditWidgetTest::paintsOnlyTheSelectionHighlighted()
{
    ShowEdit(64);
    m_edit->clearFocus();
    // Bytes 17 and 18 are columns 1 and 2 of row 1. The cells to the left, to the right and above
    // are checked as well, to catch a highlight that spreads too far.
    m_edit->SetSel(17, 19);
    const QImage shot = m_edit->viewport()->grab().toImage();
    const QColor highlight = m_edit->palette().color(QPalette::Highlight);
    const auto& layout = m_edit->Layout();
    const auto highlighted = [&](int x, int row) {
        // Top-left corner of a cell is background, never glyph.
        return shot.pixelColor(x + 1, row * layout.LineHeight() + 1) == highlight;
    };
    QVERIFY(highlighted(layout.HexCell(1, 1).x, 1));
    QVERIFY(highlighted(layout.HexCell(2, 1).x, 1));
    QVERIFY(!highlighted(layout.HexCell(3, 1).x, 1));
    QVERIFY(!highlighted(layout.HexCell(0, 1).x, 1));
    QVERIFY(!highlighted(layout.HexCell(1, 0).x, 0));
    // The highlight shows in the active column only, here hex; the same byte among the characters
    // stays plain.
    QVERIFY(!highlighted(layout.CharCell(1, 1).x, 1));

    QTest::keyClick(m_edit.get(), Qt::Key_Tab);  // character column now
    m_edit->clearFocus();
    // Set again after the Tab, so the second picture does not depend on what the key did to the
    // selection.
    m_edit->SetSel(17, 19);
    const QImage charShot = m_edit->viewport()->grab().toImage();
    QCOMPARE(charShot.pixelColor(layout.CharCell(1, 1).x + 1, layout.LineHeight() + 1), highlight);
    QVERIFY(charShot.pixelColor(layout.HexCell(1, 1).x + 1, layout.LineHeight() + 1) != highlight);
}

void HexEditWidgetTest::largeBufferScrollsToEnd()
{
    ShowEdit(1 << 20, 10);
    // The last address is 0xFFFFF, which needs five digits.
    QCOMPARE(m_edit->Layout().AddressDigits(), 5);
    QTest::keyClick(m_edit.get(), Qt::Key_End, Qt::ControlModifier);
    QCOMPARE(m_edit->Model().Cursor(), Offset{(1 << 20) - 1});
    QCOMPARE(m_edit->Model().Top(), Offset{(1 << 20) - 160});
    // A million bytes make 65536 rows, and the last 10 fill the window, so the bar stands at
    // 65526.
    QCOMPARE(m_edit->verticalScrollBar()->value(), (1 << 16) - 10);
    m_edit->clearFocus();
    const QImage shot = m_edit->viewport()->grab().toImage();
    // The first visible row starts 160 bytes before the end: 0x100000 - 0xA0 = 0xFFF60. Nine rows
    // further down is 0xFFFF0.
    QCOMPARE(AddressArea(shot, 0), RenderText(QStringLiteral("FFF60")));
    QCOMPARE(AddressArea(shot, 9), RenderText(QStringLiteral("FFFF0")));

    QTest::keyClick(m_edit.get(), Qt::Key_Home, Qt::ControlModifier);
    QTest::keyClick(m_edit.get(), Qt::Key_Insert);
    const auto data = Contents(*m_edit);
    QCOMPARE(data.size(), std::size_t{(1 << 20) + 1});
    // The inserted zero is at offset 0 and the old byte 0 moved to offset 1, so the values now
    // trail their offsets by one.
    QCOMPARE(data[1], std::uint8_t{0});
    QCOMPARE(data[2], std::uint8_t{1});
    // The values wrap at 256, so the old last byte, offset 0xFFFFF, holds 0xFF; it must still be
    // last after the insert.
    QCOMPARE(data.back(), std::uint8_t{0xFF});
}

// A QApplication must exist before this call, because init() builds a widget and none is created
// here. The result is the number of failed tests.
int RunHexEditWidgetTests(int argc, char** argv)
{
    HexEditWidgetTest test;
    return QTest::qExec(&test, argc, argv);
}

#include "HexEditWidgetTest.moc"
