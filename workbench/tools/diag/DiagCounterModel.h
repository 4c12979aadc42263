#pragma once

// The diagnostics window's counters table: four rows per slave, one per
// port, with link, loop and communication, the port's error counters, and
// the slave's processing-unit and PDI errors on its port A row. A counter
// that rose since the sweep before is highlighted.

#include "kyt/services/NetDiag.h"

#include <QAbstractTableModel>

#include <vector>

namespace kyt::diag {

class DiagCounterModel : public QAbstractTableModel {
    Q_OBJECT

public:
    enum Column {
        ColSlave,
        ColPort,
        ColLink,
        ColLoop,
        ColCommunication,
        ColInvalidFrames,
        ColRxErrors,
        ColForwardedErrors,
        ColLostLinks,
        ColProcessingUnitErrors,
        ColPdiErrors,
        ColCount
    };

    using QAbstractTableModel::QAbstractTableModel;

    // A new sweep: rows whose text or highlight changed are announced.
    void setSweep(const std::vector<services::DiagSlave> &slaves);

    int rowCount(const QModelIndex &parent = {}) const override;
    int columnCount(const QModelIndex &parent = {}) const override;
    QVariant data(const QModelIndex &index, int role = Qt::DisplayRole) const override;
    QVariant headerData(int section, Qt::Orientation orientation, int role = Qt::DisplayRole) const override;

    // The counter in a cell rose since the sweep before.
    bool rose(int row, int column) const;
    static int rowOf(int nSlave, int nPort) { return nSlave * services::kDiagPorts + nPort; }

private:
    QString text(const std::vector<services::DiagSlave> &slaves, int row, int column) const;
    // The counter of a cell; -1 for a cell without one.
    static int counter(const services::DiagSlave &s, int nPort, int column);

    std::vector<services::DiagSlave> m_slaves;
    std::vector<services::DiagSlave> m_before;
};

} // namespace kyt::diag
