// The slave table's rows and texts, without a window or a chip.
#include "EcatNetInfo.h"
#include "SlaveTable.h"

#include <gtest/gtest.h>

#include <vector>

TEST(SlaveTable, StateAndStatusTexts)
{
    // The low four bits name the state and bit 0x10 adds "+ERR", so 0x14 (0x10 + 0x04) reads as
    // SAFEOP+ERR. A byte that names no state, such as 0x00, is shown as bare hex, and an empty
    // optional stays distinct from it as "not read".
    const struct {
        std::optional<uint8_t> state;
        const char *text;
    } states[] = {{0x01, "INIT (0x01)"},        {0x02, "PREOP (0x02)"}, {0x03, "BOOT (0x03)"},
                  {0x14, "SAFEOP+ERR (0x14)"}, {0x08, "OP (0x08)"},  {0x00, "0x00"},
                  {std::nullopt, "not read"}};
    for (const auto &c : states)
        EXPECT_EQ(AlStateText(c.state), c.text);
    EXPECT_EQ(AlStatusText(0x001D), "0x001D (Invalid output configuration)");
    EXPECT_EQ(AlStatusText(std::nullopt), "not read");
}

TEST(SlaveTable, RowsFromTheModelAndTheBus)
{
    CEcatNetInfo net;
    net.AddSlv();
    net.CurSlv()->m_strName = QStringLiteral("Drive");
    net.CurSlv()->m_u32VendorId = 0x78557;
    net.CurSlv()->m_u32ProductCode = 0x15370;
    net.CurSlv()->m_u32Revision = 3;
    // Three slaves answer, the model describes one.
    SlaveTableModel model;
    // The count of 3 decides the number of rows, not the model: rows 1 and 2 have no description
    // and must still appear, with their position but no identity.
    model.SetSlaves(SlavesOfNetwork(&net, 3));
    ASSERT_EQ(model.rowCount(), 3);
    const auto cell = [&](int r, int c) { return model.index(r, c).data().toString(); };
    EXPECT_EQ(cell(0, SlaveTableModel::ColName), "Drive");
    EXPECT_EQ(cell(0, SlaveTableModel::ColIdentity), "0x00078557 / 0x00015370 / 0x00000003");
    EXPECT_EQ(cell(2, SlaveTableModel::ColPosition), "2");
    EXPECT_EQ(cell(2, SlaveTableModel::ColIdentity), "not known");
    EXPECT_EQ(cell(2, SlaveTableModel::ColState), "not read");
    EXPECT_EQ(SlavesOfNetwork(nullptr, 0).size(), 0u);

    // Only rows whose values changed are announced; unknown positions are ignored.
    std::vector<int> changed;
    // Each signal must cover one row over its full width, so a change in several rows arrives as
    // several signals and the list shows which rows they were.
    QObject::connect(&model, &QAbstractItemModel::dataChanged,
                     [&](const QModelIndex &from, const QModelIndex &to) {
                         EXPECT_EQ(from.row(), to.row());
                         EXPECT_EQ(from.column(), 0);
                         EXPECT_EQ(to.column(), SlaveTableModel::ColCount - 1);
                         changed.push_back(from.row());
                     });
    // Starting from the model's own rows leaves state and AL status as the only differences. Both
    // go from not read to a value, so all three rows must be announced, even though the new status
    // is 0.
    std::vector<SlaveStatus> read = model.Slaves();
    for (SlaveStatus &s : read) {
        s.state = 0x02;
        s.alStatus = 0;
    }
    model.UpdateStatus(read);
    EXPECT_EQ(changed, (std::vector<int>{0, 1, 2}));
    changed.clear();
    read[1].state = 0x11;
    read[1].alStatus = 0x001B;
    // Position 7 matches no row and must neither signal nor add one. Rows 0 and 2 carry the values
    // they already have, which leaves row 1 alone in the list.
    read.push_back(SlaveStatus{7, {}, false, 0, 0, 0, 0x01, 0});
    model.UpdateStatus(read);
    EXPECT_EQ(changed, std::vector<int>{1});
    EXPECT_EQ(cell(1, SlaveTableModel::ColState), "INIT+ERR (0x11)");
    // The text colour marks a status other than 0: row 1 now holds 0x001B and has one, row 0 still
    // holds 0 and has none.
    EXPECT_TRUE(model.index(1, SlaveTableModel::ColAlStatus).data(Qt::ForegroundRole).isValid());
    EXPECT_FALSE(model.index(0, SlaveTableModel::ColAlStatus).data(Qt::ForegroundRole).isValid());
}
