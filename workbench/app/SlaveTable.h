/*
 * SlaveTable.h - the slave table beside the log: position, name, identity,
 * AL state and AL status code with its meaning. The model is plain Qt Core
 * so its rules are tested without a window; the library read that fills it
 * is a free function the window runs after every state change.
 */
#ifndef KYT_SLAVE_TABLE_H
#define KYT_SLAVE_TABLE_H

#include <QAbstractTableModel>
#include <QString>

#include <cstdint>
#include <functional>
#include <optional>
#include <vector>

class CEcatNetInfo;

struct SlaveStatus {
    int nPos = 0;
    QString strName;
    bool bIdentity = false; // the model knows vendor, product and revision
    uint32_t u32Vendor = 0;
    uint32_t u32Product = 0;
    uint32_t u32Revision = 0;
    std::optional<uint8_t> state;     // AL state as read, error flag 0x10 included
    std::optional<uint16_t> alStatus; // AL status code as read
};

// "PREOP (0x02)", "SAFEOP+ERR (0x14)", "not read".
QString AlStateText(std::optional<uint8_t> state);
// "0x001D (Invalid output configuration)", "not read".
QString AlStatusText(std::optional<uint16_t> alStatus);

// One row per slave: the model's slaves, and further online slaves that
// the model does not describe (nOnline counts all slaves on the bus).
std::vector<SlaveStatus> SlavesOfNetwork(const CEcatNetInfo *pNet, int nOnline);

// Reads every slave's AL state and AL status code through the library
// (one state refresh for all, then a request per slave). A failed read
// leaves that value empty. When stop returns true between slaves, the rows
// not yet read are dropped from slaves.
void ReadSlaveStatus(std::vector<SlaveStatus> &slaves, const std::function<bool()> &stop = {});

class SlaveTableModel : public QAbstractTableModel {
    Q_OBJECT
public:
    enum Column { ColPosition, ColName, ColIdentity, ColState, ColAlStatus, ColCount };

    using QAbstractTableModel::QAbstractTableModel;

    // New rows (another network).
    void SetSlaves(std::vector<SlaveStatus> slaves);
    // New states and status codes of the same slaves; rows whose values
    // changed are reported with dataChanged. Slaves not in the table are
    // ignored.
    void UpdateStatus(const std::vector<SlaveStatus> &slaves);
    // New states of the first slaves (position = place in the list), the
    // status codes kept.
    void UpdateStates(const std::vector<uint8_t> &au8States);
    const std::vector<SlaveStatus> &Slaves() const { return m_slaves; }

    int rowCount(const QModelIndex &parent = {}) const override;
    int columnCount(const QModelIndex &parent = {}) const override;
    QVariant data(const QModelIndex &index, int nRole = Qt::DisplayRole) const override;
    QVariant headerData(int nSection, Qt::Orientation orientation, int nRole = Qt::DisplayRole) const override;

private:
    std::vector<SlaveStatus> m_slaves;
};

#endif
