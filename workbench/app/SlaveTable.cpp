/*
 * Builds one row per slave from the network model, fills in what the chip reports and shows the
 * rows as a Qt table. SlavesOfNetwork makes the rows and ReadSlaveStatus fills them in the
 * caller's vector without touching the model. SetSlaves then replaces the table's rows, while
 * UpdateStatus and UpdateStates only change values in rows already there. Position ties these
 * together: a row's index in the table is its slave's nPos.
 */
#include "SlaveTable.h"

#include "kyt/services/AlState.h"
#include "kyt/services/EcatCodes.h"
#include "EcatNetInfo.h"
#include "KytUsrDriver.h"

#include <QBrush>
#include <QColor>

#include <algorithm>
#include <array>

namespace {

constexpr uint8_t kAlErrorFlag = 0x10;
constexpr uint8_t kInfoAlStatus = 7; // KYT_SlaveInfoGet code of the AL status code

// Either value is enough: state 0x14 carries the flag, and a nonzero status code counts even
// beside a plain 0x04. A value that was not read counts as no error.
bool InError(const SlaveStatus &s)
{
    return (s.state && (*s.state & kAlErrorFlag)) || (s.alStatus && *s.alStatus != 0);
}

} // namespace

QString AlStateText(std::optional<uint8_t> state)
{
    if (!state)
        return QStringLiteral("not read");
    return QString::fromStdString(kyt::services::stateWithCode(*state));
}

QString AlStatusText(std::optional<uint16_t> alStatus)
{
    if (!alStatus)
        return QStringLiteral("not read");
    return QString::fromStdString(kyt::services::AlStatusCodeLine(*alStatus));
}

std::vector<SlaveStatus> SlavesOfNetwork(const CEcatNetInfo *pNet, int nOnline)
{
    const int nModel = pNet ? pNet->GetSlvCnt() : 0;
    // The larger count wins: 3 slaves in the model and 5 online give 5 rows, the last two with a
    // position only. With 5 in the model and 3 online there are still 5 rows.
    std::vector<SlaveStatus> slaves(static_cast<std::size_t>(std::max(nModel, nOnline)));
    for (std::size_t i = 0; i < slaves.size(); ++i) {
        SlaveStatus &s = slaves[i];
        s.nPos = static_cast<int>(i);
        const CEniSlave *pSlv = pNet ? pNet->GetSlvPtr(static_cast<int>(i)) : nullptr;
        if (!pSlv)
            continue;
        s.strName = pSlv->m_strName;
        s.bIdentity = true;
        s.u32Vendor = pSlv->m_u32VendorId;
        s.u32Product = pSlv->m_u32ProductCode;
        s.u32Revision = pSlv->m_u32Revision;
    }
    return slaves;
}

void ReadSlaveStatus(std::vector<SlaveStatus> &slaves, const std::function<bool()> &stop)
{
    if (slaves.empty())
        return;
    // Rows are positions 0..n-1; the chip addresses at most 255 slaves.
    const std::size_t nStates = std::min<std::size_t>(slaves.size(), 255);
    std::vector<uint8_t> states(nStates, 0);
    // Unless the call returns 1, the zeros in the buffer are not taken as states and every row's
    // state ends up empty.
    const bool bRead = KYT_EcatStateGetAll(states.data(), static_cast<uint16_t>(nStates)) == 1;
    for (std::size_t i = 0; i < slaves.size(); ++i) {
        // Asked before each slave's request, so a stop waits for one request at most. A stop at i
        // = 2 keeps rows 0 and 1, both complete.
        if (stop && stop()) {
            slaves.resize(i);
            return;
        }
        SlaveStatus &s = slaves[i];
        // Clears the value of an earlier pass, which would otherwise pass for a fresh one when
        // this read fails.
        s.state.reset();
        if (bRead && i < nStates)
            s.state = states[i];
        std::array<uint8_t, SPI_DATA_SIZE_MAX> buf{};
        s.alStatus.reset();
        // The code arrives low byte first: 0x1D, 0x00 gives 0x001D. A result below 2 leaves it
        // empty.
        if (KYT_SlaveInfoGet(static_cast<uint8_t>(s.nPos), kInfoAlStatus, buf.data()) >= 2)
            s.alStatus = static_cast<uint16_t>(buf[0] | buf[1] << 8);
    }
}

void SlaveTableModel::SetSlaves(std::vector<SlaveStatus> slaves)
{
    // A reset makes attached views drop their selection and indexes, so mere value changes go
    // through the update methods instead.
    beginResetModel();
    m_slaves = std::move(slaves);
    endResetModel();
}

void SlaveTableModel::UpdateStatus(const std::vector<SlaveStatus> &slaves)
{
    for (const SlaveStatus &s : slaves) {
        if (s.nPos < 0 || static_cast<std::size_t>(s.nPos) >= m_slaves.size())
            continue;
        SlaveStatus &row = m_slaves[static_cast<std::size_t>(s.nPos)];
        // An empty value is compared like any other, so a failed read replaces the old value with
        // "not read".
        if (row.state == s.state && row.alStatus == s.alStatus)
            continue;
        row.state = s.state;
        row.alStatus = s.alStatus;
        // The whole row is reported because one changed value can recolour the other's cell too.
        emit dataChanged(index(s.nPos, 0), index(s.nPos, ColCount - 1));
    }
}

void SlaveTableModel::UpdateStates(const std::vector<uint8_t> &au8States)
{
    for (std::size_t i = 0; i < au8States.size() && i < m_slaves.size(); ++i) {
        // An empty state differs from every byte, 0 included, so a first reading is always stored
        // and reported.
        if (m_slaves[i].state == au8States[i])
            continue;
        m_slaves[i].state = au8States[i];
        const int nRow = static_cast<int>(i);
        emit dataChanged(index(nRow, 0), index(nRow, ColCount - 1));
    }
}

int SlaveTableModel::rowCount(const QModelIndex &parent) const
{
    // A valid parent is a cell, and cells of a flat table have no children.
    return parent.isValid() ? 0 : static_cast<int>(m_slaves.size());
}

int SlaveTableModel::columnCount(const QModelIndex &parent) const
{
    return parent.isValid() ? 0 : ColCount;
}

QVariant SlaveTableModel::data(const QModelIndex &index, int nRole) const
{
    if (!index.isValid() || static_cast<std::size_t>(index.row()) >= m_slaves.size())
        return {};
    const SlaveStatus &s = m_slaves[static_cast<std::size_t>(index.row())];
    // Relies on the column order: the state column and those after it turn red together, whichever
    // value holds the error.
    if (nRole == Qt::ForegroundRole && InError(s) && index.column() >= ColState)
        return QBrush(QColor(0xB0, 0x00, 0x20));
    if (nRole != Qt::DisplayRole && nRole != Qt::ToolTipRole)
        return {};
    switch (index.column()) {
    case ColPosition:
        return s.nPos;
    case ColName:
        return s.strName.isEmpty() ? QStringLiteral("not known") : s.strName;
    case ColIdentity:
        return s.bIdentity ? QString::asprintf("0x%08X / 0x%08X / 0x%08X", s.u32Vendor, s.u32Product, s.u32Revision)
                           : QStringLiteral("not known");
    case ColState:
        return AlStateText(s.state);
    case ColAlStatus:
        return AlStatusText(s.alStatus);
    default:
        return {};
    }
}

QVariant SlaveTableModel::headerData(int nSection, Qt::Orientation orientation, int nRole) const
{
    if (orientation != Qt::Horizontal || nRole != Qt::DisplayRole)
        return QAbstractTableModel::headerData(nSection, orientation, nRole);
    // Must stay in the order of the Column enum, whose values index it.
    static const char *const kHeaders[ColCount] = {"Position", "Name", "Vendor / Product / Revision", "AL state",
                                                   "AL status code"};
    return nSection >= 0 && nSection < ColCount ? QString::fromLatin1(kHeaders[nSection]) : QVariant();
}
