#pragma once

// The "Distributed clocks" page's table: one row per slave with its clock's
// width, whether it is the reference clock, the propagation delay, the
// offset, the system time difference now and its range since the page
// began, SYNC0 with its cycle and start time. A difference at or above the
// threshold shows red.

#include "kyt/services/DcSweep.h"

#include <QAbstractTableModel>

#include <vector>

namespace kyt::diag {

class DcTableModel : public QAbstractTableModel {
    Q_OBJECT

public:
    enum Column {
        ColSlave,
        ColDc,
        ColReference,
        ColDelay,
        ColOffset,
        ColDifference,
        ColRange,
        ColSync0,
        ColCycle,
        ColStartTime,
        ColCount
    };

    using QAbstractTableModel::QAbstractTableModel;

    void setReport(const services::DcReport &report);

    int rowCount(const QModelIndex &parent = {}) const override;
    int columnCount(const QModelIndex &parent = {}) const override;
    QVariant data(const QModelIndex &index, int role = Qt::DisplayRole) const override;
    QVariant headerData(int section, Qt::Orientation orientation, int role = Qt::DisplayRole) const override;

private:
    QString text(const services::DcSlave &s, int column) const;

    std::vector<services::DcSlave> m_slaves;
};

} // namespace kyt::diag
