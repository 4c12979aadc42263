// Model and layout of the hex edit control, without a window.

#include "HexEditLayout.h"
#include "HexEditModel.h"
#include "HexEditTestData.h"

#include <QTest>

#include <numeric>
#include <string>
#include <vector>

using namespace kyt::hexedit;

// Checks the hex edit model and its pixel layout through direct calls. A slot ending in _data
// fills a table, and the slot without that suffix runs once for each row, fetching the columns by
// name, so both must agree on names and types. Byte vectors and edit modes travel through these
// tables as QVariant values, which is why they are declared as metatypes. Tests that edit or move
// mostly start from MakeModel, where small buffers hold their own offsets, so the bytes left at
// the end show what moved. The layout tests need no model and use fixed cell sizes.
Q_DECLARE_METATYPE(kyt::hexedit::NavKey)
Q_DECLARE_METATYPE(std::vector<std::uint8_t>)

namespace {

// A model holding bytes 0, 1, 2, … with the window showing nLines lines.
HexEditModel MakeModel(std::size_t n, int nLines = 8, int nBpr = 16)
{
    HexEditModel model;
    model.SetBytesPerRow(nBpr);
    model.SetWindowLines(nLines);
    // Sequence counts in a single byte, so values equal offsets up to 255 and then wrap: byte 300
    // holds 44. SetData also puts the cursor and the top back to 0.
    model.SetData(Sequence(n));
    return model;
}

}  // namespace

// QTest finds the tests as private slots and runs them in the order declared here. The class has
// no fields, so each slot builds the model or layout it needs and none depends on an earlier one.
class HexEditModelTest : public QObject {
    Q_OBJECT

private slots:
    void construction();
    void setDataAndGetData();
    void bytesPerRowIsClamped();

    void typing_data();
    void typing();
    void typingAtEndOfDataChangesNothing();

    void move_data();
    void move();
    void tabSwitchesColumns();
    void homeAndEnd();
    void shiftKeysExtendSelection();

    void scrollRange_data();
    void scrollRange();
    void linesPerPageWhenDataFits_data();
    void linesPerPageWhenDataFits();
    void scrollRequestsMoveCursorAlong();
    void pageDownStaysOnWholeRows();
    void arrowKeysScrollOneLine();
    void pageKeysKeepCursorInWindow();

    void insertDeleteBackspace();
    void deletingLastByteLeavesCursorAtCount();

    void selectionText_data();
    void selectionText();
    void backwardSelectionActsLikeForward_data();
    void backwardSelectionActsLikeForward();
    void mouseSelectionIncludesBothEndsInHex();

    void paste_data();
    void paste();
    void clearAndSelectAll();

    void layoutColumns();
    void layoutCaret_data();
    void layoutCaret();
    void layoutHitTest_data();
    void layoutHitTest();
    void layoutAddressWidensForLargeBuffers();
};

// A new model is not empty: it holds 4096 bytes of 0xFF. It starts in the address column, where
// typing edits nothing, and -1 at both ends stands for no selection.
void HexEditModelTest::construction()
{
    const HexEditModel model;
    QCOMPARE(model.Count(), Offset{4096});
    QVERIFY(std::all_of(model.Data().begin(), model.Data().end(),
                        [](std::uint8_t u8) { return u8 == 0xFF; }));
    QCOMPARE(model.Mode(), EDITMODE::Address);
    QCOMPARE(model.Cursor(), Offset{0});
    QCOMPARE(model.BytesPerRow(), 16);
    QVERIFY(!model.HasSelection());
    QCOMPARE(model.SelStart(), Offset{-1});
    QCOMPARE(model.SelEnd(), Offset{-1});
}

void HexEditModelTest::setDataAndGetData()
{
    // Cursor, column and selection are moved off their defaults first, so the checks after SetData
    // can tell a reset from a value that was never changed.
    HexEditModel model = MakeModel(64);
    model.SetCursor(10, EDITMODE::Char);
    model.SetSel(3, 7);
    model.ScrollLineDown();

    const std::vector<std::uint8_t> data{1, 2, 3, 4, 5};
    model.SetData(data);
    QCOMPARE(model.Count(), Offset{5});
    QCOMPARE(model.Cursor(), Offset{0});
    QCOMPARE(model.Top(), Offset{0});
    QCOMPARE(model.Mode(), EDITMODE::HexHigh);
    QVERIFY(!model.HasSelection());

    // Empty data is ignored and the five bytes stay. To get an empty model, a test has to delete
    // everything, as clearAndSelectAll does.
    model.SetData({});
    QCOMPARE(model.Count(), Offset{5});

    std::vector<std::uint8_t> small(3, 0xEE);
    // GetData returns the full count even when the buffer is shorter: a buffer of 3 receives 1, 2,
    // 3 and the result is still 5.
    QCOMPARE(model.GetData(small), Offset{5});
    QCOMPARE(small, (std::vector<std::uint8_t>{1, 2, 3}));
    std::vector<std::uint8_t> large(8, 0xEE);
    QCOMPARE(model.GetData(large), Offset{5});
    // With a buffer longer than the data, the tail keeps its 0xEE filler, so the copy stops at the
    // count.
    QCOMPARE(large, (std::vector<std::uint8_t>{1, 2, 3, 4, 5, 0xEE, 0xEE, 0xEE}));
}

// The row width is kept within 1 to 16. Row numbers come from dividing offsets by it, so a 0 must
// not get through.
void HexEditModelTest::bytesPerRowIsClamped()
{
    HexEditModel model;
    model.SetBytesPerRow(0);
    QCOMPARE(model.BytesPerRow(), 1);
    model.SetBytesPerRow(17);
    QCOMPARE(model.BytesPerRow(), 16);
    model.SetBytesPerRow(5);
    QCOMPARE(model.BytesPerRow(), 5);
}

void HexEditModelTest::typing_data()
{
    QTest::addColumn<std::vector<std::uint8_t>>("start");
    QTest::addColumn<qint64>("cursor");
    QTest::addColumn<EDITMODE>("mode");
    QTest::addColumn<QString>("typed");
    QTest::addColumn<std::vector<std::uint8_t>>("expected");
    QTest::addColumn<qint64>("expectedCursor");
    QTest::addColumn<EDITMODE>("expectedMode");

    const std::vector<std::uint8_t> ff{0xFF, 0xFF, 0xFF};
    // The digit 4 turns 0xFF into 0x4F and moves to the low nibble; the digit 1 then makes 0x41
    // and moves on to the high nibble of byte 1.
    QTest::newRow("4 then 1 on 0xFF") << ff << qint64{0} << EDITMODE::HexHigh << "41"
                                      << std::vector<std::uint8_t>{0x41, 0xFF, 0xFF}
                                      << qint64{1} << EDITMODE::HexHigh;
    // A single digit replaces half a byte, 0xFF to 0x0F, and the cursor stays on that byte,
    // waiting at its low nibble.
    QTest::newRow("high nibble only") << ff << qint64{1} << EDITMODE::HexHigh << "0"
                                      << std::vector<std::uint8_t>{0xFF, 0x0F, 0xFF}
                                      << qint64{1} << EDITMODE::HexLow;
    QTest::newRow("lower-case letters") << ff << qint64{0} << EDITMODE::HexHigh << "ab"
                                        << std::vector<std::uint8_t>{0xAB, 0xFF, 0xFF}
                                        << qint64{1} << EDITMODE::HexHigh;
    // Hex letters count in lower case only. The ignored key moves neither the cursor nor the
    // nibble.
    QTest::newRow("upper-case A ignored") << ff << qint64{0} << EDITMODE::HexHigh << "A"
                                          << ff << qint64{0} << EDITMODE::HexHigh;
    QTest::newRow("g ignored in low nibble") << ff << qint64{0} << EDITMODE::HexLow << "g"
                                             << ff << qint64{0} << EDITMODE::HexLow;
    // After the last byte there is nowhere to go: the cursor stays at 2 but returns to the high
    // nibble, so a further digit would change this same byte again.
    QTest::newRow("low nibble of last byte") << ff << qint64{2} << EDITMODE::HexLow << "3"
                                             << std::vector<std::uint8_t>{0xFF, 0xFF, 0xF3}
                                             << qint64{2} << EDITMODE::HexHigh;
    // In the character column a key replaces a whole byte. H goes to byte 1 and i to byte 2, where
    // the cursor stops because it is the last one.
    QTest::newRow("characters") << ff << qint64{1} << EDITMODE::Char << "Hi"
                                << std::vector<std::uint8_t>{0xFF, 'H', 'i'} << qint64{2}
                                << EDITMODE::Char;
    QTest::newRow("address column edits nothing") << ff << qint64{0} << EDITMODE::Address << "4"
                                                  << ff << qint64{0} << EDITMODE::Address;
}

void HexEditModelTest::typing()
{
    QFETCH(std::vector<std::uint8_t>, start);
    QFETCH(qint64, cursor);
    QFETCH(EDITMODE, mode);
    QFETCH(QString, typed);
    QFETCH(std::vector<std::uint8_t>, expected);
    QFETCH(qint64, expectedCursor);
    QFETCH(EDITMODE, expectedMode);

    HexEditModel model;
    model.SetData(start);
    model.SetCursor(cursor, mode);
    // SetSel does not move the cursor, so typing still starts where the row says. The selection is
    // there to be lost: it must be gone after each row, also where the key was ignored, and its
    // bytes are not deleted.
    model.SetSel(0, 1);
    for (const QChar ch : typed)
        model.TypeChar(ch.unicode());
    QCOMPARE(model.Data(), expected);
    QCOMPARE(model.Cursor(), Offset{expectedCursor});
    QCOMPARE(model.Mode(), expectedMode);
    QVERIFY(!model.HasSelection());
}

void HexEditModelTest::typingAtEndOfDataChangesNothing()
{
    HexEditModel model = MakeModel(4);
    model.SetCursor(3, EDITMODE::HexHigh);
    // Deleting the last byte leaves the cursor at 3 with three bytes left, one past the last
    // offset. That is a legal cursor position with no byte under it.
    model.DeleteKey();  // cursor now at the count
    QCOMPARE(model.Cursor(), Offset{3});
    for (const auto mode : {EDITMODE::HexHigh, EDITMODE::Char}) {
        model.SetCursor(3, mode);
        // The character 7 is valid both as a hex digit and as text, so the refusal can only come
        // from the position. TypeChar reports it by returning false.
        QVERIFY(!model.TypeChar(U'7'));
    }
    QCOMPARE(model.Data(), (std::vector<std::uint8_t>{0, 1, 2}));
}

void HexEditModelTest::move_data()
{
    QTest::addColumn<qint64>("cursor");
    QTest::addColumn<EDITMODE>("mode");
    QTest::addColumn<int>("dx");
    QTest::addColumn<int>("dy");
    QTest::addColumn<qint64>("expectedCursor");
    QTest::addColumn<EDITMODE>("expectedMode");

    // 40 bytes at 16 per row: rows 0 … 15, 16 … 31, 32 … 39.
    QTest::newRow("hex right: high to low") << qint64{5} << EDITMODE::HexHigh << 1 << 0
                                            << qint64{5} << EDITMODE::HexLow;
    QTest::newRow("hex right: low to next high") << qint64{5} << EDITMODE::HexLow << 1 << 0
                                                 << qint64{6} << EDITMODE::HexHigh;
    QTest::newRow("hex left: high to previous low") << qint64{5} << EDITMODE::HexHigh << -1 << 0
                                                    << qint64{4} << EDITMODE::HexLow;
    QTest::newRow("hex left: low to high") << qint64{5} << EDITMODE::HexLow << -1 << 0
                                           << qint64{5} << EDITMODE::HexHigh;
    // There is no byte 40, so the cursor stays on 39, yet the nibble still flips from low to high.
    QTest::newRow("right from last low nibble") << qint64{39} << EDITMODE::HexLow << 1 << 0
                                                << qint64{39} << EDITMODE::HexHigh;
    // The mirror case at the start: the offset stays 0 while the nibble flips to low.
    QTest::newRow("left from first high nibble") << qint64{0} << EDITMODE::HexHigh << -1 << 0
                                                 << qint64{0} << EDITMODE::HexLow;
    QTest::newRow("hex down keeps nibble") << qint64{5} << EDITMODE::HexLow << 0 << 1
                                           << qint64{21} << EDITMODE::HexLow;
    // One row below 30 is 46, past the 40 bytes. The move is dropped as a whole instead of being
    // cut back to the last byte.
    QTest::newRow("down into partial row beyond data") << qint64{30} << EDITMODE::HexHigh << 0
                                                       << 1 << qint64{30} << EDITMODE::HexHigh;
    // Upwards the result is limited instead of refused: 5 - 16 is below zero, so the cursor goes
    // to 0 and does not keep its column.
    QTest::newRow("up from first row") << qint64{5} << EDITMODE::Char << 0 << -1 << qint64{0}
                                       << EDITMODE::Char;
    QTest::newRow("char right") << qint64{15} << EDITMODE::Char << 1 << 0 << qint64{16}
                                << EDITMODE::Char;
    QTest::newRow("char right from last byte") << qint64{39} << EDITMODE::Char << 1 << 0
                                               << qint64{39} << EDITMODE::Char;
    // Offset 32 exists, so the data would allow this move; it is the address column that holds the
    // cursor still.
    QTest::newRow("address column does not move") << qint64{16} << EDITMODE::Address << 0 << 1
                                                  << qint64{16} << EDITMODE::Address;
}

void HexEditModelTest::move()
{
    QFETCH(qint64, cursor);
    QFETCH(EDITMODE, mode);
    QFETCH(int, dx);
    QFETCH(int, dy);
    QFETCH(qint64, expectedCursor);
    QFETCH(EDITMODE, expectedMode);

    HexEditModel model = MakeModel(40);
    model.SetCursor(cursor, mode);
    model.Move(dx, dy);
    QCOMPARE(model.Cursor(), Offset{expectedCursor});
    QCOMPARE(model.Mode(), expectedMode);
}

void HexEditModelTest::tabSwitchesColumns()
{
    HexEditModel model = MakeModel(40);
    QCOMPARE(model.Mode(), EDITMODE::HexHigh);
    // The second argument of Navigate stands for Shift and the third for Ctrl.
    model.Navigate(NavKey::Tab, false, false);
    QCOMPARE(model.Mode(), EDITMODE::Char);
    model.Navigate(NavKey::Tab, false, false);
    QCOMPARE(model.Mode(), EDITMODE::HexHigh);
    // Tab does not remember the nibble: from the low one it goes to the characters, and the way
    // back ends on the high one. The offset stays the same throughout, as the last check shows.
    model.SetCursor(7, EDITMODE::HexLow);
    model.Navigate(NavKey::Tab, false, false);
    QCOMPARE(model.Mode(), EDITMODE::Char);
    model.SetCursor(7, EDITMODE::Address);
    model.Navigate(NavKey::Tab, false, false);
    QCOMPARE(model.Mode(), EDITMODE::HexHigh);
    QCOMPARE(model.Cursor(), Offset{7});
}

void HexEditModelTest::homeAndEnd()
{
    HexEditModel model = MakeModel(4096, 8);
    // Offset 37 lies in the row 32 to 47, so Home and End must give exactly those two ends.
    model.SetCursor(37, EDITMODE::Char);
    model.Navigate(NavKey::Home, false, false);
    QCOMPARE(model.Cursor(), Offset{32});
    model.Navigate(NavKey::End, false, false);
    QCOMPARE(model.Cursor(), Offset{47});

    model.Navigate(NavKey::End, false, true);
    QCOMPARE(model.Cursor(), Offset{4095});
    // With Ctrl, End goes to the last byte and scrolls until the last 8 rows fill the window: 4096
    // - 128 = 3968.
    QCOMPARE(model.Top(), Offset{4096 - 8 * 16});
    model.Navigate(NavKey::Home, false, true);
    QCOMPARE(model.Cursor(), Offset{0});
    QCOMPARE(model.Top(), Offset{0});

    // End on the partial last row stops at the last byte; everything fits, so top is 0.
    HexEditModel small = MakeModel(20, 8);
    // The second row would end at 31, but the data ends at 19, so End has to stop there.
    small.SetCursor(17, EDITMODE::HexHigh);
    small.Navigate(NavKey::End, false, false);
    QCOMPARE(small.Cursor(), Offset{19});
    small.Navigate(NavKey::End, false, true);
    QCOMPARE(small.Top(), Offset{0});
}

void HexEditModelTest::shiftKeysExtendSelection()
{
    HexEditModel model = MakeModel(64);
    model.SetCursor(5, EDITMODE::HexHigh);
    // The first Shift+Right only goes from the high to the low nibble of byte 5, yet that already
    // selects the byte. The end of a selection is exclusive, so one byte reads as 5 to 6.
    model.Navigate(NavKey::Right, true, false);
    QCOMPARE(model.SelStart(), Offset{5});
    QCOMPARE(model.SelEnd(), Offset{6});
    model.Navigate(NavKey::Right, true, false);
    model.Navigate(NavKey::Down, true, false);
    QCOMPARE(model.Cursor(), Offset{22});
    QCOMPARE(model.SelStart(), Offset{5});
    // In the hex column the byte under the cursor belongs to a forward selection, so cursor 22
    // gives end 23.
    QCOMPARE(model.SelEnd(), Offset{23});

    // Backwards in the character column: start stays above end.
    model.ClearSel();
    model.SetCursor(20, EDITMODE::Char);
    model.Navigate(NavKey::Left, true, false);
    model.Navigate(NavKey::Up, true, false);
    QCOMPARE(model.SelStart(), Offset{20});
    QCOMPARE(model.SelEnd(), Offset{3});
    // Left goes from 20 to 19 and Up to 3. In the character column the start byte is left out, so
    // bytes 3 to 19 are selected, 17 in all.
    QCOMPARE(model.SelectedBytes().size(), std::size_t{17});

    // Without Shift the keys only move.
    model.ClearSel();
    model.Navigate(NavKey::Right, false, false);
    QVERIFY(!model.HasSelection());
}

// The maximum is the index of the last row, counted from 0: 4096 bytes at 16 make 256 rows and
// give 255, while 4100 bytes need a 257th row and give 256.
void HexEditModelTest::scrollRange_data()
{
    QTest::addColumn<qint64>("count");
    QTest::addColumn<int>("bpr");
    QTest::addColumn<qint64>("max");

    QTest::newRow("4096 at 16") << qint64{4096} << 16 << qint64{255};
    QTest::newRow("4096 at 8") << qint64{4096} << 8 << qint64{511};
    QTest::newRow("partial last row counts") << qint64{4100} << 16 << qint64{256};
    QTest::newRow("less than a row") << qint64{5} << 16 << qint64{0};
}

void HexEditModelTest::scrollRange()
{
    QFETCH(qint64, count);
    QFETCH(int, bpr);
    QFETCH(qint64, max);

    const HexEditModel model = MakeModel(static_cast<std::size_t>(count), 10, bpr);
    const ScrollInfo info = model.GetScrollInfo();
    QCOMPARE(info.min, Offset{0});
    QCOMPARE(info.max, Offset{max});
    QCOMPARE(info.pos, Offset{0});
}

// The lines of a page are the rows of data, limited by the 10 lines of the window: 20 bytes take
// two rows with the second one partial, and 4096 bytes are cut to 10.
void HexEditModelTest::linesPerPageWhenDataFits_data()
{
    QTest::addColumn<qint64>("count");
    QTest::addColumn<int>("lines");
    QTest::addColumn<bool>("partial");

    QTest::newRow("two whole rows") << qint64{32} << 2 << false;
    QTest::newRow("row and a quarter") << qint64{20} << 2 << true;
    QTest::newRow("row and a half") << qint64{24} << 2 << true;
    QTest::newRow("less than a row") << qint64{3} << 1 << true;
    QTest::newRow("more than the window") << qint64{4096} << 10 << false;
}

void HexEditModelTest::linesPerPageWhenDataFits()
{
    QFETCH(qint64, count);
    QFETCH(int, lines);
    QFETCH(bool, partial);

    const HexEditModel model = MakeModel(static_cast<std::size_t>(count), 10);
    QCOMPARE(model.LinesPerPage(), lines);
    QCOMPARE(model.PartialLastLine(), partial);
    // The page size reported for the scroll bar shrinks with the data too; three bytes give a page
    // of 1.
    QCOMPARE(model.GetScrollInfo().page, Offset{lines});
}

// Scrolling moves the cursor by the same distance as the top, so it keeps its place in the window.
void HexEditModelTest::scrollRequestsMoveCursorAlong()
{
    HexEditModel model = MakeModel(4096, 10);
    model.SetCursor(20, EDITMODE::HexHigh);

    model.ScrollLineUp();  // already at the top
    QCOMPARE(model.Top(), Offset{0});
    QCOMPARE(model.Cursor(), Offset{20});

    model.ScrollLineDown();
    QCOMPARE(model.Top(), Offset{16});
    QCOMPARE(model.Cursor(), Offset{36});
    // A page is 10 rows of 16 bytes, so the top goes from 16 to 176, which is row 11. Scroll
    // positions are in rows, tops in bytes.
    model.ScrollPageDown();
    QCOMPARE(model.Top(), Offset{176});
    QCOMPARE(model.GetScrollInfo().pos, Offset{11});
    model.ScrollPageUp();
    // The first page up returns to 16; this one has only 16 bytes left to go. The cursor moves by
    // those 16, from 36 to 20, and not by a full page.
    model.ScrollPageUp();
    QCOMPARE(model.Top(), Offset{0});
    QCOMPARE(model.Cursor(), Offset{20});

    model.ScrollToRow(100);
    QCOMPARE(model.Top(), Offset{1600});
    // Row 1000 does not exist. The top is limited to row 246, the last one that still fills the
    // window: 256 - 10 rows, or offset 3936.
    model.ScrollToRow(1000);
    QCOMPARE(model.Top(), Offset{4096 - 160});
    model.ScrollLineDown();
    QCOMPARE(model.Top(), Offset{4096 - 160});
    QVERIFY(model.Cursor() < model.Count());
}

void HexEditModelTest::pageDownStaysOnWholeRows()
{
    // 4100 bytes: the last row holds four bytes and the top must still
    // start a row when the last page is reached.
    HexEditModel model = MakeModel(4100, 10);
    // Forty pages ask for 400 rows, more than the 257 there are, so the loop surely reaches the
    // limit.
    for (int i = 0; i < 40; ++i)
        model.ScrollPageDown();
    QCOMPARE(model.Top() % 16, Offset{0});
    // The limit has to be worked out in rows. Taken in bytes, 4100 - 160 = 3940 would lie four
    // bytes into a row and shift every line on screen.
    QCOMPARE(model.Top(), Offset{(257 - 10) * 16});
    QCOMPARE(model.Top(), model.MaxTop());
}

void HexEditModelTest::arrowKeysScrollOneLine()
{
    HexEditModel model = MakeModel(4096, 4);
    model.SetCursor(3 * 16 + 2, EDITMODE::HexHigh);  // last line of the window
    model.Navigate(NavKey::Down, false, false);
    QCOMPARE(model.Top(), Offset{16});
    QCOMPARE(model.Cursor(), Offset{4 * 16 + 2});
    model.Navigate(NavKey::Up, false, false);
    model.Navigate(NavKey::Up, false, false);
    model.Navigate(NavKey::Up, false, false);
    // Three steps up bring the cursor from row 4 to row 1, now the first line of the window, so
    // nothing scrolls yet. The fourth step leaves the window and does.
    QCOMPARE(model.Top(), Offset{16});
    model.Navigate(NavKey::Up, false, false);
    QCOMPARE(model.Top(), Offset{0});
    QCOMPARE(model.Cursor(), Offset{2});
}

void HexEditModelTest::pageKeysKeepCursorInWindow()
{
    HexEditModel model = MakeModel(4096, 10);
    model.SetCursor(2 * 16 + 5, EDITMODE::HexHigh);
    model.Navigate(NavKey::PageDown, false, false);
    QCOMPARE(model.Top(), Offset{160});
    QCOMPARE(model.Cursor(), Offset{160 + 2 * 16 + 5});
    model.Navigate(NavKey::PageUp, false, false);
    QCOMPARE(model.Top(), Offset{0});
    QCOMPARE(model.Cursor(), Offset{2 * 16 + 5});
}

void HexEditModelTest::insertDeleteBackspace()
{
    HexEditModel model = MakeModel(8);
    model.SetCursor(2, EDITMODE::HexHigh);
    // Insert adds a zero byte in front of the cursor byte; it is not a switch to an overwrite
    // mode.
    model.InsertKey();
    QCOMPARE(model.Data(), (std::vector<std::uint8_t>{0, 1, 0, 2, 3, 4, 5, 6, 7}));

    // With a selection, Insert adds as many zeros as bytes are selected, at its lower end. Here
    // three zeros go in at offset 3 and the selected 2, 3, 4 move up unharmed.
    model.SetSel(6, 3);  // three bytes, made backwards
    model.InsertKey();
    QCOMPARE(model.Data(), (std::vector<std::uint8_t>{0, 1, 0, 0, 0, 0, 2, 3, 4, 5, 6, 7}));
    QVERIFY(!model.HasSelection());

    model.DeleteKey();  // the byte at the cursor
    QCOMPARE(model.Data(), (std::vector<std::uint8_t>{0, 1, 0, 0, 0, 2, 3, 4, 5, 6, 7}));
    // Offsets 2, 3 and 4 hold the three zeros still left, so deleting them brings back the
    // original eight bytes.
    model.SetSel(2, 5);
    model.DeleteKey();
    QCOMPARE(model.Data(), (std::vector<std::uint8_t>{0, 1, 2, 3, 4, 5, 6, 7}));

    model.SetCursor(5, EDITMODE::HexHigh);
    // Backspace removes the byte before the cursor, here value 4 at offset 4, and the cursor steps
    // back onto its place.
    model.Backspace();
    QCOMPARE(model.Data(), (std::vector<std::uint8_t>{0, 1, 2, 3, 5, 6, 7}));
    QCOMPARE(model.Cursor(), Offset{4});

    model.SetCursor(0, EDITMODE::HexHigh);
    model.Backspace();
    QCOMPARE(model.Count(), Offset{7});
    QCOMPARE(model.Cursor(), Offset{0});
}

void HexEditModelTest::deletingLastByteLeavesCursorAtCount()
{
    HexEditModel model = MakeModel(3);
    model.SetCursor(2, EDITMODE::HexHigh);
    model.DeleteKey();
    QCOMPARE(model.Count(), Offset{2});
    QCOMPARE(model.Cursor(), Offset{2});
    model.DeleteKey();  // nothing under the cursor
    QCOMPARE(model.Count(), Offset{2});
    // From the position past the end, Backspace still works: it removes byte 1 and leaves the
    // cursor at 1, again equal to the count.
    model.Backspace();
    QCOMPARE(model.Data(), (std::vector<std::uint8_t>{0}));
    QCOMPARE(model.Cursor(), Offset{1});
}

// The column the cursor is in picks the format. Outside the character column each byte gives two
// digits and a space, the last byte too; as characters, the unprintable 0x00 becomes a dot.
void HexEditModelTest::selectionText_data()
{
    QTest::addColumn<EDITMODE>("mode");
    QTest::addColumn<QString>("text");

    QTest::newRow("hex high") << EDITMODE::HexHigh << "41 00 ";
    QTest::newRow("hex low") << EDITMODE::HexLow << "41 00 ";
    QTest::newRow("address") << EDITMODE::Address << "41 00 ";
    QTest::newRow("characters") << EDITMODE::Char << "A.";
}

void HexEditModelTest::selectionText()
{
    QFETCH(EDITMODE, mode);
    QFETCH(QString, text);

    HexEditModel model;
    // The bytes 0x7F and 0x20 on either side are not selected and would show up in the text if a
    // bound were off by one.
    model.SetData(std::vector<std::uint8_t>{0x7F, 0x41, 0x00, 0x20});
    model.SetCursor(1, mode);
    model.SetSel(1, 3);
    QCOMPARE(QString::fromStdString(model.SelectionText()), text);
    QCOMPARE(model.SelectedBytes(), (std::vector<std::uint8_t>{0x41, 0x00}));
}

void HexEditModelTest::backwardSelectionActsLikeForward_data()
{
    QTest::addColumn<qint64>("start");
    QTest::addColumn<qint64>("end");
    QTest::newRow("forward") << qint64{4} << qint64{20};
    QTest::newRow("backward") << qint64{20} << qint64{4};
}

void HexEditModelTest::backwardSelectionActsLikeForward()
{
    QFETCH(qint64, start);
    QFETCH(qint64, end);

    // The selection 4 to 20 holds the values 4 to 19, 16 bytes, and three characters for each make
    // a text of 48.
    const auto expectedBytes = [] {
        std::vector<std::uint8_t> v(16);
        std::iota(v.begin(), v.end(), std::uint8_t{4});
        return v;
    }();

    HexEditModel model = MakeModel(32);
    model.SetSel(start, end);
    QCOMPARE(model.SelectedBytes(), expectedBytes);
    QCOMPARE(model.SelectionText().size(), std::size_t{48});
    QVERIFY(model.IsSelected(4) && model.IsSelected(19));
    QVERIFY(!model.IsSelected(3) && !model.IsSelected(20));

    // Deleting works on a copy, so that Clear below starts from the same selected model.
    HexEditModel deleted = model;
    deleted.DeleteKey();
    QCOMPARE(deleted.Count(), Offset{16});
    QCOMPARE(deleted.Data()[4], std::uint8_t{20});

    model.Clear();
    QCOMPARE(model.Count(), Offset{16});
    // Clear moves the cursor to the lower end of the removed range, whichever way the selection
    // was made.
    QCOMPARE(model.Cursor(), Offset{4});
    QCOMPARE(model.Data()[3], std::uint8_t{3});
    QCOMPARE(model.Data()[4], std::uint8_t{20});
}

void HexEditModelTest::mouseSelectionIncludesBothEndsInHex()
{
    HexEditModel model = MakeModel(32);
    model.SetCursor(4, EDITMODE::HexHigh);
    // SelectTo takes the offsets the mouse went down on and reached. In the hex column both bytes
    // count, 4 to 20, so 17 bytes come out in either direction.
    model.SelectTo(4, 20);
    const auto down = model.SelectedBytes();
    model.SelectTo(20, 4);
    QCOMPARE(model.SelectedBytes(), down);
    QCOMPARE(down.size(), std::size_t{17});

    model.SetCursor(4, EDITMODE::Char);
    model.SelectTo(4, 20);
    // In the character column the end is exclusive, so the same two offsets give 16 bytes. The
    // mode has to be set before SelectTo for this to apply.
    QCOMPARE(model.SelectedBytes().size(), std::size_t{16});
}

void HexEditModelTest::paste_data()
{
    QTest::addColumn<EDITMODE>("mode");
    QTest::addColumn<qint64>("selStart");
    QTest::addColumn<qint64>("selEnd");
    QTest::addColumn<std::vector<std::uint8_t>>("expected");

    const std::vector<std::uint8_t> clip{0xA1, 0xA2, 0xA3, 0xA4, 0xA5};
    // The backward selection 3 to 1 covers bytes 1 and 2, and the five new bytes take their place.
    QTest::newRow("five over a two-byte selection")
        << EDITMODE::HexHigh << qint64{3} << qint64{1}
        << std::vector<std::uint8_t>{0, 0xA1, 0xA2, 0xA3, 0xA4, 0xA5, 3, 4, 5};
    QTest::newRow("at the cursor")
        << EDITMODE::HexHigh << qint64{-1} << qint64{-1}
        << std::vector<std::uint8_t>{0, 1, 0xA1, 0xA2, 0xA3, 0xA4, 0xA5, 2, 3, 4, 5};
    // On the low nibble the cursor counts as already inside byte 2, so the data goes in after it.
    QTest::newRow("after the cursor byte on the low nibble")
        << EDITMODE::HexLow << qint64{-1} << qint64{-1}
        << std::vector<std::uint8_t>{0, 1, 2, 0xA1, 0xA2, 0xA3, 0xA4, 0xA5, 3, 4, 5};
}

void HexEditModelTest::paste()
{
    QFETCH(EDITMODE, mode);
    QFETCH(qint64, selStart);
    QFETCH(qint64, selEnd);
    QFETCH(std::vector<std::uint8_t>, expected);

    HexEditModel model = MakeModel(6);
    model.SetCursor(2, mode);
    model.SetSel(selStart, selEnd);
    model.Paste(std::vector<std::uint8_t>{0xA1, 0xA2, 0xA3, 0xA4, 0xA5});
    QCOMPARE(model.Data(), expected);
    // The cursor does not move behind the pasted bytes; it is at 2 in all three cases.
    QCOMPARE(model.Cursor(), Offset{2});
    QVERIFY(!model.HasSelection());
}

void HexEditModelTest::clearAndSelectAll()
{
    HexEditModel model = MakeModel(10);
    model.Clear();  // nothing selected
    QCOMPARE(model.Count(), Offset{10});
    model.SelectAll();
    QCOMPARE(model.SelStart(), Offset{0});
    QCOMPARE(model.SelEnd(), Offset{10});
    // SetCursor leaves the selection alone, so Clear still removes all ten bytes and has to bring
    // the cursor back from 7 to 0.
    model.SetCursor(7, EDITMODE::HexHigh);
    model.Clear();
    QCOMPARE(model.Count(), Offset{0});
    QCOMPARE(model.Cursor(), Offset{0});
    // An empty buffer takes keys without harm.
    model.Navigate(NavKey::Right, true, false);
    model.Navigate(NavKey::End, false, true);
    model.TypeChar(U'1');
    model.DeleteKey();
    model.Backspace();
    QCOMPARE(model.Count(), Offset{0});
    // Insert is the one key here that changes an empty buffer: it adds a first zero byte.
    model.InsertKey();
    QCOMPARE(model.Data(), (std::vector<std::uint8_t>{0}));
}

void HexEditModelTest::layoutColumns()
{
    HexEditLayout layout;
    layout.SetMetrics(10, 18);
    QCOMPARE(layout.AddressX(), 0);
    // Four address digits and a blank take 5 cells of 10 pixels. Each byte then takes 3 cells, so
    // the characters start at 50 + 480 = 530.
    QCOMPARE(layout.HexX(), 50);
    QCOMPARE(layout.CharX(), 50 + 16 * 30);
    QCOMPARE(layout.TotalWidth(), 50 + 16 * 30 + 16 * 10);
    // A cut-off line is not counted: 100 pixels hold five lines of 18, with 10 pixels left over.
    QCOMPARE(layout.WholeLines(100), 5);
    layout.SetBytesPerRow(4);
    QCOMPARE(layout.CharX(), 50 + 4 * 30);
}

// Column 2 starts at 50 + 2 * 30 = 110 in the hex column, with its low digit one cell further. In
// the address column the caret covers all four digits but not the blank behind them.
void HexEditModelTest::layoutCaret_data()
{
    QTest::addColumn<EDITMODE>("mode");
    QTest::addColumn<int>("x");
    QTest::addColumn<int>("width");

    // Column 2, row 3 with 10-pixel characters and 18-pixel lines.
    QTest::newRow("address") << EDITMODE::Address << 0 << 40;
    QTest::newRow("char") << EDITMODE::Char << 50 + 16 * 30 + 20 << 10;
    QTest::newRow("hex high") << EDITMODE::HexHigh << 50 + 60 << 10;
    QTest::newRow("hex low") << EDITMODE::HexLow << 50 + 70 << 10;
}

void HexEditModelTest::layoutCaret()
{
    QFETCH(EDITMODE, mode);
    QFETCH(int, x);
    QFETCH(int, width);

    HexEditLayout layout;
    layout.SetMetrics(10, 18);
    const PixelRect caret = layout.CaretRect(mode, 2, 3);
    QCOMPARE(caret.x, x);
    QCOMPARE(caret.y, 54);
    QCOMPARE(caret.width, width);
    QCOMPARE(caret.height, 18);
}

void HexEditModelTest::layoutHitTest_data()
{
    QTest::addColumn<int>("x");
    QTest::addColumn<int>("y");
    QTest::addColumn<bool>("valid");
    QTest::addColumn<EDITMODE>("mode");
    QTest::addColumn<int>("row");
    QTest::addColumn<int>("column");

    QTest::newRow("address") << 25 << 40 << true << EDITMODE::Address << 2 << 0;
    // Pixel 113 is 63 past the start of the hex column, which is cell 6. Three cells make a byte,
    // so this is column 2, first digit.
    QTest::newRow("first digit") << 50 + 60 + 3 << 5 << true << EDITMODE::HexHigh << 0 << 2;
    QTest::newRow("second digit") << 50 + 70 + 9 << 5 << true << EDITMODE::HexLow << 0 << 2;
    // Cell 8 is the blank behind byte 2. It counts as the first digit of the next byte, column 3.
    QTest::newRow("space is next byte") << 50 + 80 << 5 << true << EDITMODE::HexHigh << 0 << 3;
    QTest::newRow("character") << 530 + 35 << 20 << true << EDITMODE::Char << 1 << 3;
    // The content is 690 pixels wide, so x = 690 is the first pixel outside it.
    QTest::newRow("right of everything") << 530 + 160 << 20 << false << EDITMODE::Address << 0
                                         << 0;
    QTest::newRow("left of the window") << -1 << 20 << false << EDITMODE::Address << 0 << 0;
}

void HexEditModelTest::layoutHitTest()
{
    QFETCH(int, x);
    QFETCH(int, y);
    QFETCH(bool, valid);
    QFETCH(EDITMODE, mode);
    QFETCH(int, row);
    QFETCH(int, column);

    HexEditLayout layout;
    layout.SetMetrics(10, 18);
    const HitResult hit = layout.HitTest(x, y);
    QCOMPARE(hit.bValid, valid);
    // For a miss only the flag matters; mode, row and column in those table rows are fillers.
    if (!valid)
        return;
    QCOMPARE(hit.mode, mode);
    QCOMPARE(hit.row, row);
    QCOMPARE(hit.column, column);
}

// The width follows the last address, not the count: 0x10000 bytes end at 0xFFFF and fit four
// digits, and one byte more needs five. The hex column then moves one cell to the right, to 60.
void HexEditModelTest::layoutAddressWidensForLargeBuffers()
{
    HexEditLayout layout;
    layout.SetMetrics(10, 18);
    layout.SetByteCount(0x10000);
    QCOMPARE(layout.AddressDigits(), 4);
    layout.SetByteCount(0x10001);
    QCOMPARE(layout.AddressDigits(), 5);
    layout.SetByteCount(1 << 20);
    QCOMPARE(layout.AddressDigits(), 5);
    QCOMPARE(layout.HexX(), 60);
}

// Passes the command line on to QTest, so single tests can be picked by name. The result is the
// number of failed tests, 0 when all pass.
int RunHexEditModelTests(int argc, char** argv)
{
    HexEditModelTest test;
    return QTest::qExec(&test, argc, argv);
}

#include "HexEditModelTest.moc"
