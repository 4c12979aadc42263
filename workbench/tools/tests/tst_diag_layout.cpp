// The diagnostics window's drawing geometry and counters table, from
// sweeps given as data: no chip, no window.
#include "DiagCounterModel.h"
#include "DiagTopologyLayout.h"

#include <gtest/gtest.h>

#include <initializer_list>
#include <set>
#include <utility>
#include <vector>

namespace {

using kyt::services::DiagSlave;
using kyt::services::NetDiag;
using kyt::diag::CableState;
using kyt::diag::DiagBox;
using kyt::diag::DiagCounterModel;
using kyt::diag::DiagTopologyLayout;

// Builds a slave that answered. Ports count from 0 for A to 3 for D; the listed ones have a link,
// the rest a closed loop. linked(4, {0}) is thus the end of a line: A linked, B to D closed.
DiagSlave linked(int nPosition, std::initializer_list<int> ports)
{
    DiagSlave s;
    s.nPosition = nPosition;
    s.bAnswered = true;
    // Closes every port first; the loop below reopens the listed ones, so the two loops cannot be
    // swapped.
    for (int y = 0; y < 4; ++y)
        s.ports[static_cast<std::size_t>(y)].bLoopClosed = true;
    for (const int y : ports) {
        s.ports[static_cast<std::size_t>(y)].bLink = true;
        s.ports[static_cast<std::size_t>(y)].bLoopClosed = false;
        s.ports[static_cast<std::size_t>(y)].bCommunication = true;
    }
    return s;
}

// 0-1-2 a line, 2 a junction: D to 3 (and on to 4), B to 5, C to 6.
std::vector<DiagSlave> junction()
{
    // Slaves stand in position order, so the tests can use sweep[n] as slave n.
    return {linked(0, {0, 1}), linked(1, {0, 1}), linked(2, {0, 1, 2, 3}), linked(3, {0, 1}),
            linked(4, {0}),    linked(5, {0}),    linked(6, {0})};
}

NetDiag diagOf(std::vector<DiagSlave> sweep)
{
    NetDiag d;
    d.setSlaves(std::vector<std::string>(sweep.size()));
    d.setSweep(std::move(sweep));
    return d;
}

// Distance between the left edges of neighbouring columns: a box in column c starts at kMargin + c
// * kStepX.
constexpr int kStepX = DiagTopologyLayout::kBoxWidth + DiagTopologyLayout::kGapX;
constexpr int kStepY = DiagTopologyLayout::kBoxHeight + DiagTopologyLayout::kGapY;

TEST(DiagTopologyLayout, LineAlongTheRowBranchesOnRowsBelow)
{
    DiagTopologyLayout layout;
    layout.build(diagOf(junction()));
    // slave: column, row
    const std::vector<std::pair<int, int>> want{{1, 0}, {2, 0}, {3, 0}, {4, 1}, {5, 1}, {4, 0}, {4, 2}};
    // The cell at column 0, row 0 is taken beforehand by the one box that is no slave, which is
    // also why want.size() + 1 boxes are expected.
    std::set<std::pair<int, int>> cells{{0, 0}};
    ASSERT_EQ(layout.boxes().size(), want.size() + 1);
    for (std::size_t i = 0; i < want.size(); ++i) {
        const DiagBox *b = layout.box(static_cast<int>(i));
        ASSERT_NE(b, nullptr);
        // Slave 2 sits in column 3, so its three branches start in column 4: 5 on port B carries
        // on along row 0, 3 on port D takes row 1 and 6 on port C row 2. Slave 4 follows 3 into
        // column 5.
        EXPECT_EQ(std::make_pair(b->col, b->row), want[i]) << i;
        EXPECT_EQ(b->x, DiagTopologyLayout::kMargin + b->col * kStepX) << i;
        EXPECT_EQ(b->y, DiagTopologyLayout::kMargin + b->row * kStepY) << i;
        EXPECT_TRUE(cells.insert(want[i]).second) << "two boxes in one place: " << i;
    }
    // Columns 0 to 5 make six boxes with five gaps between them; rows 0 to 2 make three boxes with
    // two gaps.
    EXPECT_EQ(layout.width(), 2 * DiagTopologyLayout::kMargin + 6 * DiagTopologyLayout::kBoxWidth +
                                  5 * DiagTopologyLayout::kGapX);
    EXPECT_EQ(layout.height(), 2 * DiagTopologyLayout::kMargin + 3 * DiagTopologyLayout::kBoxHeight +
                                   2 * DiagTopologyLayout::kGapY);

    // Every cable runs from the parent's port to the child's port A.
    ASSERT_EQ(layout.cables().size(), 7u);
    for (const auto &c : layout.cables()) {
        const DiagBox *parent = layout.box(c.nParent);
        const DiagBox *child = layout.box(c.nChild);
        // A negative nParent means the box ahead of the slaves, whose cable is expected at the
        // point of port 1 whatever nPort holds.
        EXPECT_EQ(c.points.front(), DiagTopologyLayout::portPoint(*parent, c.nParent < 0 ? 1 : c.nPort)) << c.nChild;
        EXPECT_EQ(c.points.back(), DiagTopologyLayout::portPoint(*child, 0)) << c.nChild;
        EXPECT_EQ(c.state, CableState::ok);
    }
    // A branch drops from the junction's bottom edge, then runs along its row.
    const auto *toC = layout.cableTo(6);
    ASSERT_NE(toC, nullptr);
    EXPECT_EQ(toC->nParent, 2);
    EXPECT_EQ(toC->nPort, 2);
    ASSERT_EQ(toC->points.size(), 3u);
    EXPECT_EQ(toC->points[0].y, layout.box(2)->y + DiagTopologyLayout::kBoxHeight);
    // The corner takes its x from the start and its y from the end, so the first piece is vertical
    // and the second horizontal.
    EXPECT_EQ(toC->points[1], (kyt::diag::DiagPoint{toC->points[0].x, toC->points[2].y}));
    // C goes down to row 2 past D's row 1. Right of D's drop, it would cut through the run from D
    // to slave 3.
    EXPECT_LT(toC->points[0].x, layout.cableTo(3)->points[0].x) << "C left of D: the branches do not cross";
    // Slave 5 shares the junction's row, so its cable is one straight piece.
    EXPECT_EQ(layout.cableTo(5)->points.size(), 2u);
}

TEST(DiagTopologyLayout, CableStatesFromTheFindings)
{
    // Invalid frames at a port put the blame on the cable the frame has just come through. At port
    // A that is the slave's own cable; at another port it is the cable to the child there, so
    // slave 2's port D points at slave 3 and its port B at slave 5.
    struct Case {
        const char *name;
        int nSlave, nPort; // where invalid frames are counted
        int nRed;          // the cable into this slave turns red
    } const cases[] = {
        {"entering a slave's port A", 3, 0, 3},
        {"entering a junction from its branch", 2, 3, 3},
        {"coming back into the line's port B", 2, 1, 5},
        {"into the first slave", 0, 0, 0},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        std::vector<DiagSlave> sweep = junction();
        sweep[static_cast<std::size_t>(c.nSlave)].ports[static_cast<std::size_t>(c.nPort)].u8InvalidFrames = 3;
        DiagTopologyLayout layout;
        layout.build(diagOf(sweep));
        // Compared in both directions: the named cable must be in the errors state and every other
        // one must not.
        for (const auto &cable : layout.cables())
            EXPECT_EQ(cable.state == CableState::errors, cable.nChild == c.nRed) << cable.nChild;
    }

    // A slave that stops answering keeps its place from the tree seen
    // before; its cable is down, the one whose link was lost orange.
    NetDiag diag = diagOf(junction());
    // An edited copy of the complete sweep that diag already holds. It has to go to the same diag,
    // since a fresh one would have no earlier tree from which to place slave 4.
    std::vector<DiagSlave> sweep = junction();
    sweep[3].ports[1].bLink = false;
    sweep[3].ports[1].u8LostLinks = 1;
    // The default slave counts as one that did not answer. It also loses its position, which is
    // therefore set again.
    sweep[4] = DiagSlave{};
    sweep[4].nPosition = 4;
    diag.setSweep(sweep);
    DiagTopologyLayout layout;
    layout.build(diag);
    ASSERT_NE(layout.cableTo(4), nullptr);
    EXPECT_EQ(layout.cableTo(4)->state, CableState::down);
    // The same cell slave 4 has in the layout of the complete tree.
    EXPECT_EQ(std::make_pair(layout.box(4)->col, layout.box(4)->row), std::make_pair(5, 1));
    EXPECT_FALSE(layout.box(4)->bAnswered);
    EXPECT_TRUE(layout.box(4)->bPlaced);

    sweep[3].ports[1].bLink = true; // plugged again
    // In this sweep the link is back but slave 4 is still silent; it answers again only in the
    // next one.
    diag.setSweep(sweep);
    sweep[4] = linked(4, {0});
    sweep[4].ports[0].u8LostLinks = 1; // both ends count a pulled cable
    diag.setSweep(sweep);
    layout.build(diag);
    // The last sweep differs from the undamaged one only in the lost link counted at both ends,
    // yet the cable must not return to ok.
    EXPECT_EQ(layout.cableTo(4)->state, CableState::linkLost);
}

TEST(DiagTopologyLayout, SlaveNeverSeenInATreeGetsARowOfItsOwn)
{
    // Slave 1 has a link on port A only, so the line ends there and no open port is left to hang
    // slave 2 on. This NetDiag has seen no earlier sweep that could place it either.
    std::vector<DiagSlave> sweep{linked(0, {0, 1}), linked(1, {0}), DiagSlave{}};
    sweep[2].nPosition = 2;
    DiagTopologyLayout layout;
    layout.build(diagOf(sweep));
    const DiagBox *lost = layout.box(2);
    // An unplaced slave still gets a box, on a row below the tree, but no cable, because its
    // parent is unknown.
    ASSERT_NE(lost, nullptr);
    EXPECT_FALSE(lost->bPlaced);
    EXPECT_EQ(lost->row, 1);
    EXPECT_EQ(layout.cableTo(2), nullptr);
    EXPECT_EQ(layout.height(), 2 * DiagTopologyLayout::kMargin + 2 * DiagTopologyLayout::kBoxHeight +
                                   DiagTopologyLayout::kGapY);
}

TEST(DiagCounterModel, TextsRisesAndChangedRows)
{
    DiagCounterModel model;
    std::vector<DiagSlave> sweep = junction();
    sweep[0].strName = "Coupler";
    model.setSweep(sweep);
    ASSERT_EQ(model.rowCount(), 28);
    const auto cell = [&](int s, int y, int c) {
        return model.index(DiagCounterModel::rowOf(s, y), c).data().toString();
    };
    EXPECT_EQ(cell(0, 0, DiagCounterModel::ColSlave), "0 Coupler");
    EXPECT_EQ(cell(0, 1, DiagCounterModel::ColSlave), "");
    EXPECT_EQ(cell(2, 3, DiagCounterModel::ColPort), "D");
    EXPECT_EQ(cell(4, 1, DiagCounterModel::ColLink), "down");
    EXPECT_EQ(cell(4, 1, DiagCounterModel::ColLoop), "closed");
    EXPECT_EQ(cell(4, 0, DiagCounterModel::ColCommunication), "yes");
    EXPECT_EQ(cell(4, 0, DiagCounterModel::ColPdiErrors), "0");
    EXPECT_EQ(cell(4, 1, DiagCounterModel::ColPdiErrors), "") << "per slave: on its port A row";

    std::vector<int> changed;
    QObject::connect(&model, &QAbstractItemModel::dataChanged,
                     [&](const QModelIndex &from, const QModelIndex &) { changed.push_back(from.row()); });
    sweep[3].ports[0].u8InvalidFrames = 2;
    sweep[3].ports[0].u8RxErrors = 2;
    sweep[2].u8PdiErrors = 1;
    sweep[6] = DiagSlave{};
    sweep[6].nPosition = 6;
    model.setSweep(sweep);
    EXPECT_EQ(changed, (std::vector<int>{DiagCounterModel::rowOf(2, 0), DiagCounterModel::rowOf(3, 0),
                                         DiagCounterModel::rowOf(6, 0), DiagCounterModel::rowOf(6, 1),
                                         DiagCounterModel::rowOf(6, 2), DiagCounterModel::rowOf(6, 3)}));
    const int r = DiagCounterModel::rowOf(3, 0);
    EXPECT_EQ(cell(3, 0, DiagCounterModel::ColInvalidFrames), "2");
    EXPECT_TRUE(model.rose(r, DiagCounterModel::ColInvalidFrames));
    EXPECT_TRUE(model.index(r, DiagCounterModel::ColRxErrors).data(Qt::BackgroundRole).isValid());
    EXPECT_FALSE(model.rose(r, DiagCounterModel::ColForwardedErrors));
    EXPECT_TRUE(model.rose(DiagCounterModel::rowOf(2, 0), DiagCounterModel::ColPdiErrors));
    EXPECT_EQ(cell(6, 0, DiagCounterModel::ColLink), "no answer");
    EXPECT_EQ(cell(6, 0, DiagCounterModel::ColInvalidFrames), "");

    // Unchanged the next time: no longer highlighted, and those rows are announced once more.
    changed.clear();
    model.setSweep(sweep);
    EXPECT_FALSE(model.rose(r, DiagCounterModel::ColInvalidFrames));
    EXPECT_EQ(changed, (std::vector<int>{DiagCounterModel::rowOf(2, 0), r}));
    changed.clear();
    model.setSweep(sweep);
    EXPECT_TRUE(changed.empty());
}

} // namespace
