/*
 * SimpleTreeCtrl.h - a tree control whose nodes are item objects with
 * their own callbacks (selected, unselected, right click, double click,
 * inserted). The control owns its items: deleting a node deletes its item
 * object and everything below it.
 *
 * Labels may be edited in place (F2), but a finished edit is always
 * rejected, so a typed label never replaces a node's text.
 */
#ifndef KYT_SIMPLE_TREE_CTRL_H
#define KYT_SIMPLE_TREE_CTRL_H

#include <QColor>
#include <QPoint>
#include <QString>
#include <QTreeWidget>
#include <QTreeWidgetItem>

class CSimpleTreeCtrl;

class TreeCtrlItem : public QTreeWidgetItem {
public:
    explicit TreeCtrlItem(const QString &strName);

    QString name() const { return text(0); }
    void SetName(const QString &strName) { setText(0, strName); }
    // Parent item, nullptr for a top-level item.
    TreeCtrlItem *ParentItem() const;
    CSimpleTreeCtrl *Tree() const;
    TreeCtrlItem *ChildItem(int i) const;
    // Colours of the node while it is not selected (white and black by default).
    void SetColours(const QColor &background, const QColor &text);

    virtual void onSelected() {}
    virtual void onUnSelected() {}
    virtual void onRClick(const QPoint &screenPoint) { (void)screenPoint; }
    virtual void onLDblClick() {}
    virtual void postInsert() {}
};

class CSimpleTreeCtrl : public QTreeWidget {
    Q_OBJECT
public:
    explicit CSimpleTreeCtrl(QWidget *pParent = nullptr);

    // Hands pItem to the control below pParent (top level when null), in
    // insertion order, then calls its postInsert. Returns pItem.
    TreeCtrlItem *InsertItem(TreeCtrlItem *pItem, TreeCtrlItem *pParent = nullptr);
    // Deletes every node and its item.
    void DeleteAllItems();
    // Height of every row in pixels.
    void SetItemHeight(int nPixels);

    // Hooks of the control itself; they do nothing here.
    virtual void selChanged() {}
    virtual void lClick() {}
    virtual void lDblClick() {}
    virtual void rClick() {}
    virtual void postCreate() {}

protected:
    void contextMenuEvent(QContextMenuEvent *pEvent) override;

private:
    int m_nItemHeight = 0;
};

#endif
