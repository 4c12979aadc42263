/*
 * Turns the signals of a Qt tree widget into virtual calls on the control and on its item objects.
 * For each event the control's own hook runs first, then the callback of the item concerned. Nodes
 * that are not TreeCtrlItem objects are skipped by way of AsItem. The delegates set the row height
 * and discard label edits.
 */
#include "SimpleTreeCtrl.h"

#include <QAbstractItemModel>
#include <QContextMenuEvent>
#include <QHeaderView>
#include <QStyledItemDelegate>

namespace {

// Lets an edit begin and throws its result away.
class RejectingDelegate : public QStyledItemDelegate {
public:
    using QStyledItemDelegate::QStyledItemDelegate;
    // The base class would write the editor's text into the model here; doing nothing keeps the
    // old label.
    void setModelData(QWidget *, QAbstractItemModel *, const QModelIndex &) const override {}
};

// Rows of one fixed height.
class RowHeightDelegate : public RejectingDelegate {
public:
    RowHeightDelegate(const int &nHeight, QObject *pParent) : RejectingDelegate(pParent), m_nHeight(nHeight) {}
    QSize sizeHint(const QStyleOptionViewItem &option, const QModelIndex &index) const override
    {
        QSize size = RejectingDelegate::sizeHint(option, index);
        if (m_nHeight > 0)
            size.setHeight(m_nHeight);
        return size;
    }

private:
    // A reference to the tree's own height member, so SetItemHeight takes effect without a new
    // delegate. A height of 0 or less keeps the default row size.
    const int &m_nHeight;
};

TreeCtrlItem *AsItem(QTreeWidgetItem *p)
{
    // Gives null for a null pointer as well as for a plain QTreeWidgetItem, so callers can pass on
    // parent() or child() unchecked.
    return dynamic_cast<TreeCtrlItem *>(p);
}

} // namespace

TreeCtrlItem::TreeCtrlItem(const QString &strName) : QTreeWidgetItem(QStringList{strName})
{
    // Without this flag the edit key would open no editor on the node.
    setFlags(flags() | Qt::ItemIsEditable);
    SetColours(Qt::white, Qt::black);
}

TreeCtrlItem *TreeCtrlItem::ParentItem() const
{
    return AsItem(parent());
}

CSimpleTreeCtrl *TreeCtrlItem::Tree() const
{
    return qobject_cast<CSimpleTreeCtrl *>(treeWidget());
}

TreeCtrlItem *TreeCtrlItem::ChildItem(int i) const
{
    return AsItem(child(i));
}

void TreeCtrlItem::SetColours(const QColor &background, const QColor &text)
{
    setBackground(0, background);
    setForeground(0, text);
}

CSimpleTreeCtrl::CSimpleTreeCtrl(QWidget *pParent) : QTreeWidget(pParent)
{
    setColumnCount(1);
    setHeaderHidden(true);
    setUniformRowHeights(true);
    // Only the edit key starts an edit, which leaves the double click free for onLDblClick.
    setEditTriggers(QAbstractItemView::EditKeyPressed);
    setItemDelegate(new RowHeightDelegate(m_nItemHeight, this));
    header()->setStretchLastSection(true);

    // The node is used again after the hook, so an override of lDblClick must not delete it. The
    // same holds for selChanged below.
    connect(this, &QTreeWidget::itemDoubleClicked, this, [this](QTreeWidgetItem *pNode, int) {
        lDblClick();
        if (TreeCtrlItem *pItem = AsItem(pNode))
            pItem->onLDblClick();
    });
    connect(this, &QTreeWidget::itemClicked, this, [this](QTreeWidgetItem *, int) { lClick(); });
    // Either node may be null, for instance at the first selection. The old item is told before
    // the new one.
    connect(this, &QTreeWidget::currentItemChanged, this, [this](QTreeWidgetItem *pNew, QTreeWidgetItem *pOld) {
        selChanged();
        if (TreeCtrlItem *pItem = AsItem(pOld))
            pItem->onUnSelected();
        if (TreeCtrlItem *pItem = AsItem(pNew))
            pItem->onSelected();
    });
    postCreate();
}

TreeCtrlItem *CSimpleTreeCtrl::InsertItem(TreeCtrlItem *pItem, TreeCtrlItem *pParent)
{
    if (pParent)
        pParent->addChild(pItem);
    else
        addTopLevelItem(pItem);
    // Called once the item is in the tree, so postInsert can already use Tree() and ParentItem().
    pItem->postInsert();
    return pItem;
}

void CSimpleTreeCtrl::DeleteAllItems()
{
    clear();
}

void CSimpleTreeCtrl::SetItemHeight(int nPixels)
{
    m_nItemHeight = nPixels;
    doItemsLayout();
}

void CSimpleTreeCtrl::contextMenuEvent(QContextMenuEvent *pEvent)
{
    rClick();
    QTreeWidgetItem *pNode = itemAt(pEvent->pos());
    if (!pNode)
        return;
    // Making the node current first means that selection callbacks run before onRClick when the
    // click lands on another node. A click on empty space gets no further than rClick.
    setCurrentItem(pNode);
    if (TreeCtrlItem *pItem = AsItem(pNode))
        pItem->onRClick(pEvent->globalPos());
}
