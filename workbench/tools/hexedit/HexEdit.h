#pragma once

// CHexEdit: the workbench's hex editor control. It shows a byte buffer in an
// address, a hex and a character column and maps keys, mouse, paint and the
// clipboard onto HexEditModel and HexEditLayout.

#include "HexEditLayout.h"
#include "HexEditModel.h"

#include <QAbstractScrollArea>
#include <QBasicTimer>
#include <QFont>
#include <QPoint>
#include <QRect>
#include <QString>

#include <cstdint>

class QKeyEvent;
class QMenu;
class QMimeData;

class CHexEdit : public QAbstractScrollArea {
    Q_OBJECT

public:
    // Standard edit command identifiers accepted by OnCommand.
    enum : int {
        ID_EDIT_CLEAR = 57632,
        ID_EDIT_COPY = 57634,
        ID_EDIT_CUT = 57635,
        ID_EDIT_PASTE = 57637,
        ID_EDIT_SELECT_ALL = 57642,
        ID_EDIT_UNDO = 57643,
    };

    static constexpr int kFontPixelHeight = 16;

    // MIME type of the private "BinaryData" clipboard format (raw bytes).
    static QString BinaryDataMimeType();

    explicit CHexEdit(QWidget* parent = nullptr);

    // Replaces the buffer with nCount bytes (ignored unless nCount > 0).
    void SetData(const std::uint8_t* pData, int nCount);
    // Copies min(nCapacity, count) bytes to pDest; returns the count.
    int GetData(std::uint8_t* pDest, int nCapacity) const;
    // Bytes per row, 1 … 16.
    void SetBPR(int nBytesPerRow);
    // Sets the selection; (-1, -1) clears it.
    void SetSel(int nStart, int nEnd);

    // Runs one of the ID_EDIT_* commands; false for an unknown id.
    bool OnCommand(int nId);

    // The context menu with its items enabled for the current state; the
    // caller owns it.
    QMenu* CreateContextMenu(QWidget* parent);

    const kyt::hexedit::HexEditModel& Model() const { return m_model; }
    const kyt::hexedit::HexEditLayout& Layout() const { return m_layout; }
    QFont EditFont() const { return m_font; }
    // Caret position in viewport coordinates and whether it is shown now
    // (focus, no hiding selection, inside the window); blinking aside.
    QRect CaretRect() const;
    bool IsCaretVisible() const;

    QSize sizeHint() const override;

signals:
    // The user changed the bytes (typing, cut, paste, delete); not SetData.
    void dataEdited();

public slots:
    void OnEditCut();
    void OnEditCopy();
    void OnEditPaste();
    void OnEditClear();
    void OnEditSelectAll();

protected:
    bool event(QEvent* e) override;
    bool focusNextPrevChild(bool next) override;
    void paintEvent(QPaintEvent* e) override;
    void resizeEvent(QResizeEvent* e) override;
    void keyPressEvent(QKeyEvent* e) override;
    void mousePressEvent(QMouseEvent* e) override;
    void mouseMoveEvent(QMouseEvent* e) override;
    void mouseReleaseEvent(QMouseEvent* e) override;
    void mouseDoubleClickEvent(QMouseEvent* e) override;
    void focusInEvent(QFocusEvent* e) override;
    void focusOutEvent(QFocusEvent* e) override;
    void contextMenuEvent(QContextMenuEvent* e) override;
    void scrollContentsBy(int dx, int dy) override;
    void timerEvent(QTimerEvent* e) override;

private:
    // Keys the control handles itself rather than leaving them to shortcuts.
    static bool IsEditKey(const QKeyEvent& e);
    // Brings layout, scroll bar and caret in line with the model and redraws.
    void Refresh();
    void RestartCaretBlink();
    void DragSelectTo(QPoint pos);
    bool ClipboardHasData() const;
    void CopyToClipboard() const;

    kyt::hexedit::HexEditModel m_model;
    kyt::hexedit::HexEditLayout m_layout;
    QFont m_font;
    int m_nAscent = 0;

    bool m_bCaretShown = true;
    bool m_bCaretBlinkOn = true;
    QBasicTimer m_caretTimer;

    bool m_bDragArmed = false;
    bool m_bDragSelecting = false;
    QPoint m_pressPos;
    QPoint m_lastDragPos;
    kyt::hexedit::Offset m_nDragAnchor = 0;
    QBasicTimer m_autoScrollTimer;

    bool m_bSyncingScrollBar = false;
};
