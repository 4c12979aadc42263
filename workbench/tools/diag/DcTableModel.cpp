/*
 * Turns the latest DC report into table cells, one row per slave. setReport stores the slaves and
 * tells the views; data then hands display and tooltip requests to text, which looks at the
 * slave's state before it looks at the column. The red marking is worked out from the stored
 * values on each request, so no separate state has to be kept in step.
 */
#include "DcTableModel.h"

#include <QBrush>
#include <QColor>

#include <cstdlib>

namespace kyt::diag {

void DcTableModel::setReport(const services::DcReport &report)
{
    // Another slave count changes the number of rows, which views must learn through a reset. With
    // the same count the rows stay and dataChanged covers the whole table, so a selection survives
    // the update.
    if (report.slaves.size() != m_slaves.size()) {
        beginResetModel();
        m_slaves = report.slaves;
        endResetModel();
        return;
    }
    m_slaves = report.slaves;
    if (!m_slaves.empty())
        emit dataChanged(index(0, 0), index(rowCount() - 1, ColCount - 1));
}

int DcTableModel::rowCount(const QModelIndex &parent) const
{
    return parent.isValid() ? 0 : static_cast<int>(m_slaves.size());
}

int DcTableModel::columnCount(const QModelIndex &parent) const { return parent.isValid() ? 0 : ColCount; }

QString DcTableModel::text(const services::DcSlave &s, int column) const
{
    if (column == ColSlave)
        return QStringLiteral("%1 %2").arg(s.nPosition).arg(QString::fromStdString(s.strName));
    // This check and the next come before the switch so that clock numbers stored for a silent
    // slave, or one without DC, stay out of the table. The DC column says why the rest of the row
    // is blank.
    if (!s.bAnswered)
        return column == ColDc ? tr("does not answer") : QString();
    if (!s.bDc)
        return column == ColDc ? tr("none") : QString();
    switch (column) {
    case ColDc:
        return tr("%1 bit").arg(s.nBits);
    case ColReference:
        return s.bReference ? tr("reference") : QString();
    case ColDelay:
        return QString::number(s.u32DelayNs);
    case ColOffset:
        return QString::number(s.n64OffsetNs);
    case ColDifference:
        return s.bReference ? QString() : QString::number(s.n64DifferenceNs);
    case ColRange:
        return s.bReference ? QString()
                            : QStringLiteral("%1 .. %2").arg(s.n64MinDifferenceNs).arg(s.n64MaxDifferenceNs);
    case ColSync0:
        return s.bSync0 ? tr("on") : tr("off");
    case ColCycle:
        // Zero is shown as a blank cell, as for the start time below.
        return s.u32CycleNs ? QString::number(s.u32CycleNs) : QString();
    case ColStartTime:
        return s.u64StartTimeNs ? QString::number(s.u64StartTimeNs) : QString();
    default:
        return {};
    }
}

QVariant DcTableModel::data(const QModelIndex &index, int role) const
{
    if (!index.isValid() || index.row() >= rowCount())
        return {};
    const services::DcSlave &s = m_slaves[static_cast<std::size_t>(index.row())];
    if (role == Qt::DisplayRole || role == Qt::ToolTipRole)
        return text(s, index.column());
    if (role == Qt::TextAlignmentRole && index.column() >= ColDelay && index.column() <= ColRange)
        return QVariant::fromValue(Qt::AlignRight | Qt::AlignVCenter);
    // Both signs count, and the threshold itself is already out: a difference of exactly minus the
    // threshold is marked like one of plus the threshold.
    const bool bOut = s.bDc && s.bAnswered && !s.bReference && std::abs(s.n64DifferenceNs) >= services::kDcThresholdNs;
    if (role == Qt::ForegroundRole && bOut && (index.column() == ColDifference || index.column() == ColSlave))
        return QBrush(QColor(0xC0, 0x10, 0x10));
    return {};
}

QVariant DcTableModel::headerData(int section, Qt::Orientation orientation, int role) const
{
    if (orientation != Qt::Horizontal || role != Qt::DisplayRole)
        return {};
    switch (section) {
    case ColSlave: return tr("Slave");
    case ColDc: return tr("DC");
    case ColReference: return tr("Reference");
    case ColDelay: return tr("Delay ns");
    case ColOffset: return tr("Offset ns");
    case ColDifference: return tr("Difference ns");
    case ColRange: return tr("Range ns");
    case ColSync0: return tr("SYNC0");
    case ColCycle: return tr("Cycle ns");
    case ColStartTime: return tr("Start time ns");
    default: return {};
    }
}

} // namespace kyt::diag
