#include "MyNewTreeCtrl.h"

#include "EcatNetInfo.h"
#include "MyDlgRxPDOOut.h"
#include "ObjDictStore.h"
#include "PdoEntryInfo.h"
#include "PdoImage.h"
#include "PdoValue.h"

#include <QAction>
#include <QMenu>

uint64_t NewTreeCtrlItem::StoredValue() const
{
    uint64_t u64 = 0;
    for (std::size_t i = 0; i < m_au8Value.size(); ++i)
        u64 |= static_cast<uint64_t>(m_au8Value[i]) << (8 * i);
    return u64;
}

void NewTreeCtrlItem::SetStoredValue(uint64_t u64Value)
{
    for (std::size_t i = 0; i < m_au8Value.size(); ++i)
        m_au8Value[i] = static_cast<uint8_t>(u64Value >> (8 * i));
}

void NewTreeCtrlItem::ShowStoredValue()
{
    // The check box first: a text change notifies the tree, which must not
    // take an old check state for a click.
    if (IsSwitch()) {
        const Qt::CheckState state = (StoredValue() & 1) ? Qt::Checked : Qt::Unchecked;
        if (checkState(0) != state)
            setCheckState(0, state);
    }
    const QString strText = PdoValueText(StoredValue(), m_nBitLen, m_nHex != 0, m_nSigned != 0);
    if (!strText.isEmpty() && strText != name())
        SetName(strText);
}

void NewTreeCtrlItem::MakeSwitch()
{
    m_bSwitch = m_nDir == kPdoDirRx && m_nBitLen == 1;
    if (!m_bSwitch)
        return;
    setFlags(flags() | Qt::ItemIsUserCheckable);
    setCheckState(0, (StoredValue() & 1) ? Qt::Checked : Qt::Unchecked);
}

void NewTreeCtrlItem::onRClick(const QPoint &screenPoint)
{
    // Slave, PDO and entry nodes have no menu, even a slave without PDOs.
    if (!IsValueItem())
        return;
    if (auto *pTree = qobject_cast<MyNewTreeCtrl *>(Tree()))
        pTree->ShowValueMenu(this, screenPoint);
}

void NewTreeCtrlItem::onLDblClick()
{
    if (auto *pTree = qobject_cast<MyNewTreeCtrl *>(Tree()))
        pTree->OpenOutputEditor(this);
}

MyNewTreeCtrl::MyNewTreeCtrl(QWidget *pParent) : CSimpleTreeCtrl(pParent), m_pRx(&g_u8RxPDO), m_pTx(&g_u8TxPDO)
{
    qRegisterMetaType<PdoPlotChannel>();
    connect(this, &QTreeWidget::itemChanged, this, [this](QTreeWidgetItem *pNode, int) {
        auto *pItem = dynamic_cast<NewTreeCtrlItem *>(pNode);
        if (!pItem || !pItem->IsSwitch())
            return;
        const uint64_t u64Wanted = pItem->checkState(0) == Qt::Checked ? 1 : 0;
        if (u64Wanted != (pItem->StoredValue() & 1))
            SwitchOutput(pItem, u64Wanted != 0);
    });
}

bool MyNewTreeCtrl::SwitchOutput(NewTreeCtrlItem *pItem, bool bOn)
{
    if (!pItem || !pItem->IsSwitch() || !m_pRx->Write(pItem->m_nBitOffset, 1, bOn ? 1 : 0))
        return false;
    pItem->SetStoredValue(bOn ? 1 : 0);
    pItem->ShowStoredValue();
    emit outputEdited(pItem);
    return true;
}

PdoPlotChannel MyNewTreeCtrl::PlotChannelOf(const NewTreeCtrlItem &item)
{
    QString strName;
    if (const TreeCtrlItem *pEntry = item.ParentItem()) {
        strName = pEntry->name();
        const TreeCtrlItem *pPdo = pEntry->ParentItem();
        if (const TreeCtrlItem *pSlave = pPdo ? pPdo->ParentItem() : nullptr)
            strName = pSlave->name().left(2) + QLatin1Char(' ') + strName;
    }
    return PdoPlotChannel{strName, item.m_nDir, item.m_nBitOffset, item.m_nBitLen, item.m_nSigned != 0};
}

QMenu *MyNewTreeCtrl::ShowValueMenu(NewTreeCtrlItem *pItem, const QPoint &screenPoint)
{
    auto *pMenu = new QMenu(QStringLiteral("PDO"), this);
    pMenu->setObjectName(QStringLiteral("pdoMenu"));
    pMenu->setAttribute(Qt::WA_DeleteOnClose);
    QAction *pHex = pMenu->addAction(QStringLiteral("Hex Display"));
    pHex->setObjectName(QStringLiteral("hexDisplayAction"));
    pHex->setCheckable(true);
    pHex->setChecked(pItem->m_nHex == 1);
    QAction *pInfo = pMenu->addAction(QStringLiteral("Object Info"));
    pInfo->setObjectName(QStringLiteral("objectInfoAction"));
    pMenu->addSeparator();
    QAction *pPlot = pMenu->addAction(tr("Plot"));
    pPlot->setObjectName(QStringLiteral("plotAction"));

    // The item may be gone (trees rebuilt) by the time an action is chosen.
    QPersistentModelIndex index = indexFromItem(pItem);
    auto itemIfAlive = [this, index]() -> NewTreeCtrlItem * {
        return index.isValid() ? dynamic_cast<NewTreeCtrlItem *>(itemFromIndex(index)) : nullptr;
    };
    connect(pHex, &QAction::triggered, this, [itemIfAlive] {
        if (NewTreeCtrlItem *p = itemIfAlive()) {
            p->m_nHex = p->m_nHex ? 0 : 1;
            p->ShowStoredValue();
        }
    });
    connect(pInfo, &QAction::triggered, this, [this, itemIfAlive] {
        if (NewTreeCtrlItem *p = itemIfAlive())
            emit objectInfoRequested(ObjectInfoText(*p));
    });
    connect(pPlot, &QAction::triggered, this, [this, itemIfAlive] {
        if (NewTreeCtrlItem *p = itemIfAlive())
            emit plotRequested(PlotChannelOf(*p));
    });
    pMenu->popup(screenPoint);
    return pMenu;
}

namespace {

std::span<const ObjDictRow> RowsOf(const ObjDictStore *pStore, int nSlave)
{
    return pStore ? pStore->Rows(nSlave) : std::span<const ObjDictRow>{};
}

QString EntryLabelOf(const NewTreeCtrlItem &item, const ObjDictStore *pStore)
{
    return PdoEntryLabel(item.m_u16Index, item.m_u8SubIdx,
                         PdoEntryName(item.m_strModelName, RowsOf(pStore, item.m_nSlave), item.m_u16Index,
                                      item.m_u8SubIdx));
}

} // namespace

void MyNewTreeCtrl::NameEntries()
{
    for (int s = 0; s < topLevelItemCount(); ++s) {
        QTreeWidgetItem *pSlave = topLevelItem(s);
        for (int p = 0; p < pSlave->childCount(); ++p) {
            QTreeWidgetItem *pPdo = pSlave->child(p);
            for (int e = 0; e < pPdo->childCount(); ++e) {
                auto *pEntry = dynamic_cast<NewTreeCtrlItem *>(pPdo->child(e));
                if (!pEntry)
                    continue;
                const QString strLabel = EntryLabelOf(*pEntry, m_pObjDict);
                if (strLabel != pEntry->name())
                    pEntry->SetName(strLabel);
            }
        }
    }
}

QString MyNewTreeCtrl::ObjectInfoText(const NewTreeCtrlItem &item) const
{
    PdoEntryFacts facts;
    facts.nSlave = item.m_nSlave;
    facts.u16Index = item.m_u16Index;
    facts.u8SubIdx = item.m_u8SubIdx;
    facts.strModelName = item.m_strModelName;
    facts.strModelType = item.m_strModelType;
    facts.u16Pdo = item.m_u16Pdo;
    facts.nDir = item.m_nDir;
    facts.nBitOffset = item.m_nBitOffset;
    facts.nBitLen = item.m_nBitLen;
    facts.bSigned = item.m_nSigned != 0;
    return PdoObjectInfoText(facts, RowsOf(m_pObjDict, item.m_nSlave));
}

int MyNewTreeCtrl::OpenOutputEditor(NewTreeCtrlItem *pItem)
{
    if (!pItem || pItem->childCount() != 0 || pItem->m_nDir != kPdoDirRx)
        return -1;
    const TreeCtrlItem *pEntry = pItem->ParentItem();
    const TreeCtrlItem *pPdo = pEntry ? pEntry->ParentItem() : nullptr;
    const TreeCtrlItem *pSlave = pPdo ? pPdo->ParentItem() : nullptr;

    // Start from what the image holds now: a slider or list move of an
    // earlier, cancelled editor is there but not in the stored value.
    if (const auto u64Now = m_pRx->Read(pItem->m_nBitOffset, pItem->m_nBitLen))
        pItem->SetStoredValue(*u64Now);

    CMyDlgRxPDOOut dlg(this);
    dlg.SetImage(m_pRx);
    dlg.SetCaption(pSlave ? pSlave->name() : QString());
    dlg.SetDataSigned(pItem->m_nSigned);
    dlg.SetDataSize(static_cast<uint8_t>(PdoDataSize(pItem->m_nBitLen)));
    dlg.SetData(pItem->m_au8Value.data());
    dlg.SetDataType(pItem->m_u16ObjIdx);
    dlg.SetCheck(pItem->m_nHex);
    dlg.SetFont(120);
    dlg.SetBitLength(pItem->m_nBitLen);
    dlg.SetBitOffset(pItem->m_nBitOffset);
    const int nResult = dlg.exec();

    if (nResult == QDialog::Accepted) {
        std::array<uint8_t, 8> au8{};
        dlg.GetData(au8.data());
        pItem->m_au8Value = au8;
        pItem->m_nHex = dlg.GetCheckValue();
        dlg.PdoProcess();
    }
    // The text shows what the image now holds, OK or not.
    if (const auto u64Now = m_pRx->Read(pItem->m_nBitOffset, pItem->m_nBitLen))
        pItem->SetStoredValue(*u64Now);
    pItem->ShowStoredValue();
    emit outputEdited(pItem);
    return nResult;
}

int BuildPdoTree(MyNewTreeCtrl &tree, CEcatNetInfo &net, int nDir, const PdoImage &image,
                 std::vector<NewTreeCtrlItem *> &apValueItem)
{
    tree.DeleteAllItems();
    tree.SetItemHeight(24);
    const PdoImage::Bytes au8Image = image.Snapshot();
    int nBitOffset = 0;
    for (int nSlv = 0; nSlv < net.GetSlvCnt(); ++nSlv) {
        CEniSlave &slv = *net.GetSlvPtr(nSlv);
        const int nSlvNo = slv.m_u16AutoIncAddr == 0 ? 0 : 0x10000 - slv.m_u16AutoIncAddr;
        auto *pSlvItem = new NewTreeCtrlItem(QString::asprintf("%02d-0x%08X/0x%08X", nSlvNo, slv.m_u32VendorId,
                                                               slv.m_u32ProductCode));
        tree.InsertItem(pSlvItem);
        for (const uint16_t u16PdoIdx : slv.m_ProcessData.SmPdo(2 + nDir)) {
            auto *pPdoItem = new NewTreeCtrlItem(QString::asprintf("PDO[0x%04X]", u16PdoIdx));
            tree.InsertItem(pPdoItem, pSlvItem);
            CEniPdo *pPdo = slv.m_ProcessData.FindPdo(nDir, u16PdoIdx);
            for (int e = 0; pPdo && e < pPdo->GetEntryCnt(); ++e) {
                CEniPdoEntry &entry = *pPdo->GetEntryPtr(e);
                // Padding of a described PDO is a gap in the image, not a value.
                if (u16PdoIdx != 0 && entry.m_u16Index == 0) {
                    nBitOffset += entry.GetBitLen();
                    continue;
                }
                const auto u16ObjIdx = static_cast<uint16_t>(entry.m_u16Index & ~0x0F00);
                auto *pEntryItem = new NewTreeCtrlItem(QString());
                pEntryItem->m_u16ObjIdx = u16ObjIdx;
                pEntryItem->m_nSlave = nSlvNo;
                pEntryItem->m_u16Index = entry.m_u16Index;
                pEntryItem->m_u8SubIdx = entry.m_u8SubIndex;
                pEntryItem->m_u16Pdo = u16PdoIdx;
                pEntryItem->m_strModelName = entry.m_strName;
                pEntryItem->m_strModelType = entry.m_strDataType;
                pEntryItem->SetName(EntryLabelOf(*pEntryItem, tree.ObjDict()));
                tree.InsertItem(pEntryItem, pPdoItem);

                const int nInfo = KYT_GetObjInfo(u16ObjIdx, 0);
                if (nInfo < 0)
                    entry.m_u32Signed = 1;
                else if (nInfo > 0)
                    entry.m_u32Signed = 0;

                auto *pValue = new NewTreeCtrlItem(QString());
                pValue->m_nSlave = nSlvNo;
                pValue->m_u16Index = entry.m_u16Index;
                pValue->m_u8SubIdx = entry.m_u8SubIndex;
                pValue->m_u16Pdo = u16PdoIdx;
                pValue->m_strModelName = entry.m_strName;
                pValue->m_strModelType = entry.m_strDataType;
                pValue->m_nDir = nDir;
                pValue->m_nBitLen = entry.GetBitLen();
                pValue->m_nBitOffset = nBitOffset;
                pValue->m_u16ObjIdx = u16ObjIdx;
                pValue->m_nSigned = entry.m_u32Signed ? 1 : 0;
                const uint64_t u64Value = ExtractPdoValue(au8Image, nBitOffset, entry.GetBitLen()).value_or(0);
                pValue->SetStoredValue(u64Value);
                const std::span<uint8_t> buf = entry.Value();
                for (std::size_t i = 0; i < buf.size(); ++i)
                    buf[i] = static_cast<uint8_t>(u64Value >> (8 * i));
                tree.InsertItem(pValue, pEntryItem);
                if (nDir == kPdoDirRx && entry.GetBitLen() == 1)
                    pValue->MakeSwitch();
                pValue->ShowStoredValue();
                apValueItem.push_back(pValue);
                nBitOffset += entry.GetBitLen();
            }
        }
    }
    tree.expandAll();
    return nBitOffset;
}

void RefreshPdoValues(const std::vector<NewTreeCtrlItem *> &apValueItem, const PdoImage &image)
{
    const PdoImage::Bytes au8Image = image.Snapshot();
    for (NewTreeCtrlItem *pItem : apValueItem) {
        const auto u64Value = ExtractPdoValue(au8Image, pItem->m_nBitOffset, pItem->m_nBitLen);
        if (!u64Value)
            continue;
        pItem->SetStoredValue(*u64Value);
        pItem->ShowStoredValue();
    }
}
