#include "PdoTreeModel.h"

#include "EcatNetInfo.h"
#include "ObjDictStore.h"
#include "PdoValue.h"

#include <algorithm>
#include <cstring>
#include <span>

namespace {

// A node's internal id: its number in the list of its kind, and the kind.
constexpr quintptr kKindBits = 3;

// The low three bits hold the kind, the rest the number: entry 5 is 5 * 8 + 3 = 43, and its value
// node is 44. A further kind must stay below 8 to fit.
quintptr NodeId(PdoTreeModel::Node kind, int n)
{
    return (static_cast<quintptr>(n) << kKindBits) | static_cast<quintptr>(kind);
}

PdoTreeModel::Node KindOfId(quintptr id)
{
    return static_cast<PdoTreeModel::Node>(id & ((quintptr{1} << kKindBits) - 1));
}

// An invalid index has id 0 and so also yields number 0; the kind has to be checked before the
// number is used.
int NumberOfId(quintptr id)
{
    return static_cast<int>(id >> kKindBits);
}

std::span<const ObjDictRow> DictRows(const ObjDictStore *pStore, int nSlave)
{
    return pStore ? pStore->Rows(nSlave) : std::span<const ObjDictRow>{};
}

// The library's object table knows the signedness of the objects it
// describes; the model's flag holds for the others.
void TakeSignedFlag(uint16_t u16ObjIdx, CEniPdoEntry &src)
{
    const int nInfo = KYT_GetObjInfo(u16ObjIdx, 0);
    if (nInfo < 0)
        src.m_u32Signed = 1;
    else if (nInfo > 0)
        src.m_u32Signed = 0;
}

} // namespace

PdoEntryFacts PdoTreeEntry::Facts() const
{
    PdoEntryFacts facts;
    facts.nSlave = nSlave;
    facts.u16Index = u16Index;
    facts.u8SubIdx = u8SubIdx;
    facts.strModelName = strModelName;
    facts.strModelType = strModelType;
    facts.u16Pdo = u16Pdo;
    facts.nDir = nDir;
    facts.nBitOffset = nBitOffset;
    facts.nBitLen = nBitLen;
    facts.bSigned = bSigned;
    return facts;
}

PdoTreeModel::PdoTreeModel(int nDir, PdoImage &image, QObject *pParent)
    : QAbstractItemModel(pParent), m_nDir(nDir), m_pImage(&image)
{
}

// Needs the slave number, index, subindex and model name of the entry already set, as it looks the
// name up with them.
QString PdoTreeModel::EntryLabel(const PdoTreeEntry &entry) const
{
    return PdoEntryLabel(entry.u16Index, entry.u8SubIdx,
                         PdoEntryName(entry.strModelName, DictRows(m_pObjDict, entry.nSlave), entry.u16Index,
                                      entry.u8SubIdx));
}

int PdoTreeModel::Build(CEcatNetInfo &net)
{
    beginResetModel();
    m_aSlave.clear();
    m_aPdo.clear();
    m_aEntry.clear();
    m_anPdoOfEntry.clear();
    m_aSource.clear();
    m_au8Shown = m_pImage->Snapshot();
    m_bCompareAll = false;
    int nBitOffset = 0;
    for (int nSlv = 0; nSlv < net.GetSlvCnt(); ++nSlv) {
        CEniSlave &slv = *net.GetSlvPtr(nSlv);
        const int nSlvNo = slv.m_u16AutoIncAddr == 0 ? 0 : 0x10000 - slv.m_u16AutoIncAddr;
        SlaveNode &slave = m_aSlave.emplace_back();
        slave.strLabel = QString::asprintf("%02d-0x%08X/0x%08X", nSlvNo, slv.m_u32VendorId, slv.m_u32ProductCode);
        slave.nFirstPdo = static_cast<int>(m_aPdo.size());
        for (const uint16_t u16PdoIdx : slv.m_ProcessData.SmPdo(2 + m_nDir)) {
            PdoNode &pdo = m_aPdo.emplace_back();
            pdo.nSlave = nSlv;
            pdo.nFirstEntry = static_cast<int>(m_aEntry.size());
            const int nPdo = static_cast<int>(m_aPdo.size()) - 1;
            CEniPdo *pPdo = slv.m_ProcessData.FindPdo(m_nDir, u16PdoIdx);
            pdo.strLabel = QString::asprintf("PDO[0x%04X]", u16PdoIdx);
            if (pPdo && !pPdo->m_strName.trimmed().isEmpty())
                pdo.strLabel += QLatin1Char(' ') + pPdo->m_strName.trimmed();
            for (int e = 0; pPdo && e < pPdo->GetEntryCnt(); ++e) {
                CEniPdoEntry &src = *pPdo->GetEntryPtr(e);
                // Padding of a described PDO is a gap in the image, not a value.
                if (u16PdoIdx != 0 && src.m_u16Index == 0) {
                    nBitOffset += src.GetBitLen();
                    continue;
                }
                const auto u16ObjIdx = static_cast<uint16_t>(src.m_u16Index & ~0x0F00);
                TakeSignedFlag(u16ObjIdx, src);

                PdoTreeEntry &entry = m_aEntry.emplace_back();
                entry.nSlave = nSlvNo;
                entry.u16Index = src.m_u16Index;
                entry.u8SubIdx = src.m_u8SubIndex;
                entry.u16ObjIdx = u16ObjIdx;
                entry.u16Pdo = u16PdoIdx;
                entry.strModelName = src.m_strName;
                entry.strModelType = src.m_strDataType;
                entry.nDir = m_nDir;
                entry.nBitOffset = nBitOffset;
                entry.nBitLen = src.GetBitLen();
                entry.bSigned = src.m_u32Signed != 0;
                entry.u64Value = ExtractPdoValue(m_au8Shown, nBitOffset, entry.nBitLen).value_or(0);
                entry.strLabel = EntryLabel(entry);
                const std::span<uint8_t> buf = src.Value();
                for (std::size_t i = 0; i < buf.size(); ++i)
                    buf[i] = static_cast<uint8_t>(entry.u64Value >> (8 * i));
                m_anPdoOfEntry.push_back(nPdo);
                m_aSource.push_back(EntrySource{nSlv, u16PdoIdx, e});
                nBitOffset += entry.nBitLen;
            }
            m_aPdo[static_cast<std::size_t>(nPdo)].nEntryCnt =
                static_cast<int>(m_aEntry.size()) - m_aPdo[static_cast<std::size_t>(nPdo)].nFirstEntry;
        }
        m_aSlave.back().nPdoCnt = static_cast<int>(m_aPdo.size()) - m_aSlave.back().nFirstPdo;
    }
    m_nUsedBytes = std::min(static_cast<std::size_t>(nBitOffset + 7) / 8, m_au8Shown.size());
    endResetModel();
    return nBitOffset;
}

void PdoTreeModel::Clear()
{
    beginResetModel();
    m_aSlave.clear();
    m_aPdo.clear();
    m_aEntry.clear();
    m_anPdoOfEntry.clear();
    // With 0 bytes in use, Refresh finds no difference and returns at once.
    m_nUsedBytes = 0;
    m_bCompareAll = false;
    endResetModel();
}

// Narrows down in three steps: the used part of the image as a whole, then the bytes each entry
// touches, then the extracted value itself. An unchanged image therefore costs one snapshot and
// one comparison.
void PdoTreeModel::Refresh()
{
    const PdoImage::Bytes au8Now = m_pImage->Snapshot();
    if (!m_bCompareAll && std::memcmp(au8Now.data(), m_au8Shown.data(), m_nUsedBytes) == 0)
        return;
    const bool bCompareAll = m_bCompareAll;
    m_bCompareAll = false;
    for (std::size_t e = 0; e < m_aEntry.size(); ++e) {
        PdoTreeEntry &entry = m_aEntry[e];
        if (entry.nBitLen <= 0)
            continue;
        const auto nFirst = static_cast<std::size_t>(entry.nBitOffset / 8);
        // Last byte the entry touches: offset 12 with length 8 covers bits 12 to 19, hence bytes 1
        // and 2.
        const auto nLast = static_cast<std::size_t>((entry.nBitOffset + entry.nBitLen - 1) / 8);
        if (nLast >= au8Now.size())
            continue;
        if (!bCompareAll && std::memcmp(&au8Now[nFirst], &m_au8Shown[nFirst], nLast - nFirst + 1) == 0)
            continue;
        // Bytes shared with neighbours may have changed in their bits only.
        const auto u64Value = ExtractPdoValue(au8Now, entry.nBitOffset, entry.nBitLen);
        if (!u64Value || *u64Value == entry.u64Value)
            continue;
        entry.u64Value = *u64Value;
        ValueChanged(static_cast<int>(e));
    }
    // Replaced only after the loop, because each entry is compared with the old bytes.
    m_au8Shown = au8Now;
}

void PdoTreeModel::Reload(const QModelIndex &value)
{
    const PdoTreeEntry *pEntry = Entry(value);
    if (!pEntry)
        return;
    const auto u64Value = m_pImage->Read(pEntry->nBitOffset, pEntry->nBitLen);
    if (!u64Value)
        return;
    const int nEntry = NumberOfId(value.internalId());
    m_aEntry[static_cast<std::size_t>(nEntry)].u64Value = *u64Value;
    // m_au8Shown still holds the older bytes. If the image went back to them before the next
    // Refresh, a byte comparison would see no change and the node would keep the value set here.
    m_bCompareAll = true;
    ValueChanged(nEntry);
}

bool PdoTreeModel::SetHex(const QModelIndex &value, bool bHex)
{
    if (!Entry(value))
        return false;
    const int nEntry = NumberOfId(value.internalId());
    // Changes the text alone, not the value. Build creates entries anew, so they return to
    // decimal.
    m_aEntry[static_cast<std::size_t>(nEntry)].bHex = bHex;
    ValueChanged(nEntry);
    return true;
}

bool PdoTreeModel::SetSwitch(const QModelIndex &value, bool bOn)
{
    const PdoTreeEntry *pEntry = Entry(value);
    // The image is written first; if that fails, the model keeps its old state and nothing is
    // signalled.
    if (!pEntry || !pEntry->IsSwitch() || !m_pImage->Write(pEntry->nBitOffset, 1, bOn ? 1 : 0))
        return false;
    const int nEntry = NumberOfId(value.internalId());
    m_aEntry[static_cast<std::size_t>(nEntry)].u64Value = bOn ? 1 : 0;
    m_bCompareAll = true;
    ValueChanged(nEntry);
    return true;
}

// Signals just the entries whose label came out different, so views repaint no others.
void PdoTreeModel::NameEntries()
{
    for (std::size_t e = 0; e < m_aEntry.size(); ++e) {
        PdoTreeEntry &entry = m_aEntry[e];
        QString strLabel = EntryLabel(entry);
        if (strLabel == entry.strLabel)
            continue;
        entry.strLabel = std::move(strLabel);
        const QModelIndex node = NodeIndex(Node::Entry, static_cast<int>(e));
        emit dataChanged(node, node, {Qt::DisplayRole});
    }
}

void PdoTreeModel::TakeNames(CEcatNetInfo &net)
{
    for (std::size_t e = 0; e < m_aEntry.size() && e < m_aSource.size(); ++e) {
        const EntrySource &at = m_aSource[e];
        CEniSlave *pSlv = at.nSlv < net.GetSlvCnt() ? net.GetSlvPtr(at.nSlv) : nullptr;
        CEniPdo *pPdo = pSlv ? pSlv->m_ProcessData.FindPdo(m_nDir, at.u16Pdo) : nullptr;
        if (!pPdo || at.nEntry >= pPdo->GetEntryCnt())
            continue;
        CEniPdoEntry &src = *pPdo->GetEntryPtr(at.nEntry);
        PdoTreeEntry &entry = m_aEntry[e];
        TakeSignedFlag(entry.u16ObjIdx, src);
        entry.strModelName = src.m_strName;
        entry.strModelType = src.m_strDataType;
        if (const bool bSigned = src.m_u32Signed != 0; bSigned != entry.bSigned) {
            entry.bSigned = bSigned;
            ValueChanged(static_cast<int>(e));
        }
        QString strLabel = EntryLabel(entry);
        if (strLabel == entry.strLabel)
            continue;
        entry.strLabel = std::move(strLabel);
        const QModelIndex node = NodeIndex(Node::Entry, static_cast<int>(e));
        emit dataChanged(node, node, {Qt::DisplayRole});
    }
}

void PdoTreeModel::ValueChanged(int nEntry)
{
    const QModelIndex value = NodeIndex(Node::Value, nEntry);
    // Text and check box both follow the value. The role list is a shared member, so a signal need
    // not allocate one.
    emit dataChanged(value, value, m_anValueRoles);
}

PdoTreeModel::Node PdoTreeModel::NodeOf(const QModelIndex &index) const
{
    // An id from another model would decode to a meaningless node, so such an index counts as
    // None.
    if (!index.isValid() || index.model() != this)
        return Node::None;
    return KindOfId(index.internalId());
}

const PdoTreeEntry *PdoTreeModel::Entry(const QModelIndex &value) const
{
    if (NodeOf(value) != Node::Value)
        return nullptr;
    const auto n = static_cast<std::size_t>(NumberOfId(value.internalId()));
    // An index kept from before a Clear or a smaller Build may carry a number past the end; it
    // gives null.
    return n < m_aEntry.size() ? &m_aEntry[n] : nullptr;
}

QModelIndex PdoTreeModel::ValueIndex(int nEntry) const
{
    if (nEntry < 0 || nEntry >= ValueCount())
        return {};
    return NodeIndex(Node::Value, nEntry);
}

// Climbs from value to entry to PDO to slave. A slave node is returned as it is, and an invalid
// index stays invalid.
QModelIndex PdoTreeModel::SlaveOf(const QModelIndex &index) const
{
    QModelIndex node = index;
    while (NodeOf(node) != Node::None && NodeOf(node) != Node::Slave)
        node = parent(node);
    return node;
}

QString PdoTreeModel::ObjectInfoText(const QModelIndex &value) const
{
    const PdoTreeEntry *pEntry = Entry(value);
    return pEntry ? PdoObjectInfoText(pEntry->Facts(), DictRows(m_pObjDict, pEntry->nSlave)) : QString();
}

PdoPlotChannel PdoTreeModel::PlotChannel(const QModelIndex &value) const
{
    const PdoTreeEntry *pEntry = Entry(value);
    if (!pEntry)
        return {};
    const QString strSlave = SlaveOf(value).data().toString();
    // The slave label starts with its two-digit number, so slave 1 gives a name such as "01
    // 0x6040:00 Controlword". Offset and length are copies and do not follow a later Build.
    return PdoPlotChannel{strSlave.left(2) + QLatin1Char(' ') + pEntry->strLabel, pEntry->nDir, pEntry->nBitOffset,
                          pEntry->nBitLen, pEntry->bSigned};
}

// Turns a number in the flat list into a row below the parent: PDO 5 of a slave whose first PDO is
// 4 gets row 1. The number is not checked here, so callers must pass one that is in range.
QModelIndex PdoTreeModel::NodeIndex(Node kind, int n) const
{
    int nRow = 0;
    switch (kind) {
    case Node::Slave:
        nRow = n;
        break;
    case Node::Pdo:
        nRow = n - m_aSlave[static_cast<std::size_t>(m_aPdo[static_cast<std::size_t>(n)].nSlave)].nFirstPdo;
        break;
    case Node::Entry:
        nRow = n - m_aPdo[static_cast<std::size_t>(m_anPdoOfEntry[static_cast<std::size_t>(n)])].nFirstEntry;
        break;
    case Node::Value:
        nRow = 0;
        break;
    case Node::None:
        return {};
    }
    return createIndex(nRow, 0, NodeId(kind, n));
}

QModelIndex PdoTreeModel::index(int nRow, int nColumn, const QModelIndex &parentIndex) const
{
    // The row check against rowCount keeps the sums below inside the parent's own block of the
    // flat list.
    if (nRow < 0 || nColumn != 0 || nRow >= rowCount(parentIndex))
        return {};
    if (!parentIndex.isValid())
        return NodeIndex(Node::Slave, nRow);
    const int n = NumberOfId(parentIndex.internalId());
    switch (NodeOf(parentIndex)) {
    case Node::Slave:
        return NodeIndex(Node::Pdo, m_aSlave[static_cast<std::size_t>(n)].nFirstPdo + nRow);
    case Node::Pdo:
        return NodeIndex(Node::Entry, m_aPdo[static_cast<std::size_t>(n)].nFirstEntry + nRow);
    case Node::Entry:
        return NodeIndex(Node::Value, n);
    default:
        return {};
    }
}

QModelIndex PdoTreeModel::parent(const QModelIndex &child) const
{
    const int n = NumberOfId(child.internalId());
    switch (NodeOf(child)) {
    case Node::Pdo:
        return NodeIndex(Node::Slave, m_aPdo[static_cast<std::size_t>(n)].nSlave);
    case Node::Entry:
        return NodeIndex(Node::Pdo, m_anPdoOfEntry[static_cast<std::size_t>(n)]);
    // The reverse of nFirstEntry + nRow in index; both must agree for views to move through the
    // tree correctly.
    case Node::Value:
        return NodeIndex(Node::Entry, n);
    default:
        return {};
    }
}

int PdoTreeModel::rowCount(const QModelIndex &parentIndex) const
{
    if (!parentIndex.isValid())
        return static_cast<int>(m_aSlave.size());
    // By Qt's convention only column 0 has children.
    if (parentIndex.column() != 0)
        return 0;
    const auto n = static_cast<std::size_t>(NumberOfId(parentIndex.internalId()));
    switch (NodeOf(parentIndex)) {
    case Node::Slave:
        return m_aSlave[n].nPdoCnt;
    case Node::Pdo:
        return m_aPdo[n].nEntryCnt;
    // Each entry has exactly one child, its value node, which in turn has none.
    case Node::Entry:
        return 1;
    default:
        return 0;
    }
}

int PdoTreeModel::columnCount(const QModelIndex &) const
{
    return 1;
}

QVariant PdoTreeModel::data(const QModelIndex &index, int nRole) const
{
    const Node kind = NodeOf(index);
    if (kind == Node::None)
        return {};
    const auto n = static_cast<std::size_t>(NumberOfId(index.internalId()));
    // Answered before the text roles. Nodes other than 1-bit outputs return an empty variant, so
    // views draw no check box for them.
    if (nRole == Qt::CheckStateRole) {
        if (kind == Node::Value && m_aEntry[n].IsSwitch())
            return (m_aEntry[n].u64Value & 1) ? Qt::Checked : Qt::Unchecked;
        return {};
    }
    if (nRole != Qt::DisplayRole && nRole != Qt::EditRole)
        return {};
    switch (kind) {
    case Node::Slave:
        return m_aSlave[n].strLabel;
    case Node::Pdo:
        return m_aPdo[n].strLabel;
    case Node::Entry:
        return m_aEntry[n].strLabel;
    case Node::Value: {
        const PdoTreeEntry &e = m_aEntry[n];
        // Entries longer than 64 bits have no text.
        return PdoValueText(e.u64Value, e.nBitLen, e.bHex, e.bSigned);
    }
    case Node::None:
        break;
    }
    return {};
}

Qt::ItemFlags PdoTreeModel::flags(const QModelIndex &index) const
{
    const Node kind = NodeOf(index);
    if (kind == Node::None)
        return Qt::NoItemFlags;
    // Editable so that a label edit may begin; setData never takes it.
    Qt::ItemFlags f = Qt::ItemIsEnabled | Qt::ItemIsSelectable | Qt::ItemIsEditable;
    // Lets a view toggle the box, which then arrives in setData as a check state.
    if (kind == Node::Value && m_aEntry[static_cast<std::size_t>(NumberOfId(index.internalId()))].IsSwitch())
        f |= Qt::ItemIsUserCheckable;
    return f;
}

bool PdoTreeModel::setData(const QModelIndex &index, const QVariant &value, int nRole)
{
    if (nRole != Qt::CheckStateRole)
        return false;
    // SetSwitch refuses nodes that are no switch and signals the change itself. Any state other
    // than Checked clears the bit.
    return SetSwitch(index, value.toInt() == Qt::Checked);
}
