/*
 * Shows the error counters of a sweep and marks those that grew since the one before. setSweep
 * moves the shown sweep to m_before and stores the new one; rose compares the two cell by cell,
 * and data colours the cells from that. Both vectors are indexed by the same slave number, so a
 * change in the slave count drops the older sweep and comparison starts afresh.
 */
#include "DiagCounterModel.h"

#include <QBrush>
#include <QColor>

namespace kyt::diag {

using services::DiagSlave;
using services::kDiagPorts;

namespace {

// Two lines each, so that the counters' columns are as narrow as their numbers.
const char *const kHeaders[DiagCounterModel::ColCount] = {
    "Slave",          "Port",        "Link",
    "Loop",           "Commu-\nnication", "Invalid\nframes",
    "RX\nerrors",      "Forwarded\nerrors", "Lost\nlinks",
    "Processing\nunit errors", "PDI\nerrors"};

} // namespace

int DiagCounterModel::counter(const DiagSlave &s, int nPort, int column)
{
    if (!s.bAnswered)
        return -1;
    const services::DiagPort &p = s.ports[static_cast<std::size_t>(nPort)];
    switch (column) {
    case ColInvalidFrames:
        return p.u8InvalidFrames;
    case ColRxErrors:
        return p.u8RxErrors;
    case ColForwardedErrors:
        return p.u8ForwardedErrors;
    case ColLostLinks:
        return p.u8LostLinks;
    case ColProcessingUnitErrors:
        // These two counts belong to the slave as a whole, so they appear once, on its first row,
        // and the other ports have no counter here.
        return nPort == 0 ? s.u8ProcessingUnitErrors : -1;
    case ColPdiErrors:
        return nPort == 0 ? s.u8PdiErrors : -1;
    default:
        return -1;
    }
}

// Takes the sweep as a parameter so that setSweep can render the same cell from the old and the
// new one and compare the strings.
QString DiagCounterModel::text(const std::vector<DiagSlave> &slaves, int row, int column) const
{
    // With four ports, row 6 is slave 6 / 4 = 1, port 6 % 4 = 2.
    const DiagSlave &s = slaves[static_cast<std::size_t>(row / kDiagPorts)];
    const int nPort = row % kDiagPorts;
    if (column == ColSlave)
        return nPort != 0 ? QString()
               : s.strName.empty() ? QString::number(s.nPosition)
                                   : QStringLiteral("%1 %2").arg(s.nPosition).arg(QString::fromStdString(s.strName));
    if (column == ColPort)
        return QString(QChar(services::NetDiag::portLetter(nPort)));
    if (!s.bAnswered)
        return column == ColLink && nPort == 0 ? QStringLiteral("no answer") : QString();
    const services::DiagPort &p = s.ports[static_cast<std::size_t>(nPort)];
    switch (column) {
    case ColLink:
        return p.bLink ? QStringLiteral("up") : QStringLiteral("down");
    case ColLoop:
        return p.bLoopClosed ? QStringLiteral("closed") : QStringLiteral("open");
    case ColCommunication:
        return p.bCommunication ? QStringLiteral("yes") : QStringLiteral("no");
    default: {
        const int n = counter(s, nPort, column);
        return n < 0 ? QString() : QString::number(n);
    }
    }
}

bool DiagCounterModel::rose(int row, int column) const
{
    const auto slave = static_cast<std::size_t>(row / kDiagPorts);
    if (row < 0 || slave >= m_slaves.size() || slave >= m_before.size())
        return false;
    // A slave that was silent before gives -1 here and is not marked when it comes back, as there
    // is nothing to compare with. A counter going from 3 to 5 is marked; one that falls, stays
    // equal or is now unreadable (-1) is not.
    const int was = counter(m_before[slave], row % kDiagPorts, column);
    return was >= 0 && counter(m_slaves[slave], row % kDiagPorts, column) > was;
}

void DiagCounterModel::setSweep(const std::vector<DiagSlave> &slaves)
{
    if (slaves.size() != m_slaves.size()) {
        beginResetModel();
        // With no earlier sweep rose answers false for every cell, so the first sweep of a new
        // network shows no highlights.
        m_before.clear();
        m_slaves = slaves;
        endResetModel();
        return;
    }
    const std::vector<DiagSlave> shown = m_slaves;
    std::vector<bool> roseBefore(static_cast<std::size_t>(rowCount()));
    // The old highlights must be collected before the two sweeps are replaced below, as rose reads
    // both of them.
    for (int r = 0; r < rowCount(); ++r)
        for (int c = 0; c < ColCount && !roseBefore[static_cast<std::size_t>(r)]; ++c)
            roseBefore[static_cast<std::size_t>(r)] = rose(r, c);
    m_before = std::move(m_slaves);
    m_slaves = slaves;
    for (int r = 0; r < rowCount(); ++r) {
        // A row that was highlighted is announced even if its text stays the same. With readings
        // 5, 6, 6 the third sweep changes no text, yet the highlight has to go out. The red text
        // needs no check of its own, since it follows from values that text shows.
        bool changed = roseBefore[static_cast<std::size_t>(r)];
        for (int c = 0; c < ColCount && !changed; ++c)
            changed = rose(r, c) || text(shown, r, c) != text(m_slaves, r, c);
        if (changed)
            emit dataChanged(index(r, 0), index(r, ColCount - 1));
    }
}

int DiagCounterModel::rowCount(const QModelIndex &parent) const
{
    return parent.isValid() ? 0 : static_cast<int>(m_slaves.size()) * kDiagPorts;
}

int DiagCounterModel::columnCount(const QModelIndex &parent) const { return parent.isValid() ? 0 : ColCount; }

QVariant DiagCounterModel::data(const QModelIndex &index, int role) const
{
    if (!index.isValid() || index.row() >= rowCount())
        return {};
    const int column = index.column();
    if (role == Qt::DisplayRole || (role == Qt::ToolTipRole && column == ColSlave))
        return text(m_slaves, index.row(), column);
    if (role == Qt::TextAlignmentRole && column >= ColInvalidFrames)
        return QVariant::fromValue(Qt::AlignRight | Qt::AlignVCenter);
    const DiagSlave &s = m_slaves[static_cast<std::size_t>(index.row() / kDiagPorts)];
    if (role == Qt::BackgroundRole && rose(index.row(), column))
        return QBrush(QColor(255, 190, 120));
    if (role == Qt::ForegroundRole) {
        // Unlike the background, which lasts until the next sweep, this red stays for as long as
        // the counter is above zero.
        const bool bEntering = column == ColInvalidFrames || column == ColRxErrors;
        if ((bEntering && counter(s, index.row() % kDiagPorts, column) > 0) ||
            (!s.bAnswered && column == ColLink))
            return QBrush(QColor(190, 0, 0));
    }
    return {};
}

QVariant DiagCounterModel::headerData(int section, Qt::Orientation orientation, int role) const
{
    if (orientation == Qt::Horizontal && role == Qt::DisplayRole && section >= 0 && section < ColCount)
        return QString::fromLatin1(kHeaders[section]);
    return QAbstractTableModel::headerData(section, orientation, role);
}

} // namespace kyt::diag
