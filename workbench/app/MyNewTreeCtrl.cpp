#include "MyNewTreeCtrl.h"

#include "MyDlgRxPDOOut.h"
#include "PdoValue.h"

#include <QAction>
#include <QContextMenuEvent>
#include <QHeaderView>
#include <QMenu>
#include <QPersistentModelIndex>
#include <QPointer>
#include <QStyledItemDelegate>

#include <array>

namespace {

// Rows of one height; an edit may begin and its result is thrown away.
class PdoRowDelegate : public QStyledItemDelegate {
public:
    using QStyledItemDelegate::QStyledItemDelegate;
    void setModelData(QWidget *, QAbstractItemModel *, const QModelIndex &) const override {}
    QSize sizeHint(const QStyleOptionViewItem &option, const QModelIndex &index) const override
    {
        QSize size = QStyledItemDelegate::sizeHint(option, index);
        size.setHeight(MyNewTreeCtrl::kRowHeight);
        return size;
    }
};

} // namespace

MyNewTreeCtrl::MyNewTreeCtrl(QWidget *pParent) : QTreeView(pParent)
{
    qRegisterMetaType<PdoPlotChannel>();
    setHeaderHidden(true);
    setUniformRowHeights(true);
    setEditTriggers(QAbstractItemView::EditKeyPressed);
    setItemDelegate(new PdoRowDelegate(this));
    header()->setStretchLastSection(true);
    connect(this, &QAbstractItemView::doubleClicked, this, [this](const QModelIndex &index) { OpenOutputEditor(index); });
}

void MyNewTreeCtrl::SetPdoModel(PdoTreeModel *pModel)
{
    if (m_pModel)
        disconnect(m_pModel, nullptr, this, nullptr);
    m_pModel = pModel;
    setModel(pModel);
    if (!pModel)
        return;
    if (m_pObjDict)
        pModel->SetObjDict(m_pObjDict);
    // Every rebuild shows the whole tree, as the trees always have.
    connect(pModel, &QAbstractItemModel::modelReset, this, &QTreeView::expandAll);
    expandAll();
}

void MyNewTreeCtrl::SetObjDict(const ObjDictStore *pStore)
{
    m_pObjDict = pStore;
    if (m_pModel)
        m_pModel->SetObjDict(pStore);
}

void MyNewTreeCtrl::NameEntries()
{
    if (m_pModel)
        m_pModel->NameEntries();
}

bool MyNewTreeCtrl::SwitchOutput(const QModelIndex &value, bool bOn)
{
    return m_pModel && m_pModel->SetSwitch(value, bOn);
}

void MyNewTreeCtrl::contextMenuEvent(QContextMenuEvent *pEvent)
{
    const QModelIndex index = indexAt(pEvent->pos());
    if (!index.isValid())
        return;
    setCurrentIndex(index);
    // Slave, PDO and entry nodes have no menu, even a slave without PDOs.
    ShowValueMenu(index, pEvent->globalPos());
}

QMenu *MyNewTreeCtrl::ShowValueMenu(const QModelIndex &value, const QPoint &screenPoint)
{
    const PdoTreeEntry *pEntry = m_pModel ? m_pModel->Entry(value) : nullptr;
    if (!pEntry)
        return nullptr;
    auto *pMenu = new QMenu(QStringLiteral("PDO"), this);
    pMenu->setObjectName(QStringLiteral("pdoMenu"));
    pMenu->setAttribute(Qt::WA_DeleteOnClose);
    QAction *pHex = pMenu->addAction(QStringLiteral("Hex Display"));
    pHex->setObjectName(QStringLiteral("hexDisplayAction"));
    pHex->setCheckable(true);
    pHex->setChecked(pEntry->bHex);
    QAction *pInfo = pMenu->addAction(QStringLiteral("Object Info"));
    pInfo->setObjectName(QStringLiteral("objectInfoAction"));
    pMenu->addSeparator();
    QAction *pPlot = pMenu->addAction(tr("Plot"));
    pPlot->setObjectName(QStringLiteral("plotAction"));

    // The trees may have been rebuilt by the time an action is chosen; the
    // persistent index is then invalid and the action does nothing.
    const QPersistentModelIndex node(value);
    const QPointer<PdoTreeModel> pModel(m_pModel);
    connect(pHex, &QAction::triggered, this, [pModel, node] {
        if (const PdoTreeEntry *p = pModel ? pModel->Entry(node) : nullptr)
            pModel->SetHex(node, !p->bHex);
    });
    connect(pInfo, &QAction::triggered, this, [this, pModel, node] {
        if (pModel && pModel->Entry(node))
            emit objectInfoRequested(pModel->ObjectInfoText(node));
    });
    connect(pPlot, &QAction::triggered, this, [this, pModel, node] {
        if (pModel && pModel->Entry(node))
            emit plotRequested(pModel->PlotChannel(node));
    });
    pMenu->popup(screenPoint);
    return pMenu;
}

int MyNewTreeCtrl::OpenOutputEditor(const QModelIndex &value)
{
    const PdoTreeEntry *pEntry = m_pModel ? m_pModel->Entry(value) : nullptr;
    if (!pEntry || pEntry->nDir != kPdoDirRx)
        return -1;
    PdoTreeModel &model = *m_pModel;
    const QPersistentModelIndex node(value);

    // Start from what the image holds now: a slider or list move of an
    // earlier, cancelled editor is there but not yet shown.
    model.Reload(node);
    std::array<uint8_t, 8> au8{};
    for (std::size_t i = 0; i < au8.size(); ++i)
        au8[i] = static_cast<uint8_t>(pEntry->u64Value >> (8 * i));

    CMyDlgRxPDOOut dlg(this);
    dlg.SetImage(&model.Image());
    dlg.SetCaption(model.SlaveOf(node).data().toString());
    dlg.SetDataSigned(pEntry->bSigned ? 1 : 0);
    dlg.SetDataSize(static_cast<uint8_t>(PdoDataSize(pEntry->nBitLen)));
    dlg.SetData(au8.data());
    dlg.SetDataType(pEntry->u16ObjIdx);
    dlg.SetCheck(pEntry->bHex ? 1 : 0);
    dlg.SetFont(120);
    dlg.SetBitLength(pEntry->nBitLen);
    dlg.SetBitOffset(pEntry->nBitOffset);
    const int nResult = dlg.exec();

    // A rebuild while the editor was open leaves nothing to show.
    if (!node.isValid() || !model.Entry(node))
        return nResult;
    if (nResult == QDialog::Accepted) {
        model.SetHex(node, dlg.GetCheckValue() != 0);
        dlg.PdoProcess();
    }
    // The node shows what the image now holds, OK or not.
    model.Reload(node);
    return nResult;
}
