/*
 * Computes where boxes and cables go for one sweep, in plain pixels. build finds each slave's
 * parent, sorts the children into the order a frame visits them and lets place walk the tree from
 * the master, giving out columns, rows and cables. Slaves the walk did not reach get a row at the
 * bottom; cable routes, cable states and the total size come last, since they need the finished
 * boxes. Boxes and child lists are indexed by slave position + 1, with the master at 0.
 */
#include "DiagTopologyLayout.h"

#include <algorithm>
#include <array>

namespace kyt::diag {

using services::DiagPlace;
using services::NetDiag;

namespace {

// The order a frame leaves a slave through its ports after entering at A.
constexpr std::array<int, 3> kForwardOrder{3, 1, 2};

// Gives 0 for port 3, 1 for port 1 and 2 for port 2. A port that is not in the list, such as 0,
// gets 3 and sorts last.
int forwardRank(int nPort)
{
    return static_cast<int>(std::find(kForwardOrder.begin(), kForwardOrder.end(), nPort) - kForwardOrder.begin());
}

// Where a slave hangs: this sweep's tree, else the last one it was seen in.
bool parentOf(const NetDiag &diag, int nSlave, int &nParent, int &nPort)
{
    const DiagPlace &p = diag.places()[static_cast<std::size_t>(nSlave)];
    if (p.nParent != DiagPlace::kUnknown) {
        nParent = p.nParent;
        nPort = p.nPort;
        return true;
    }
    if (diag.childAt(DiagPlace::kMaster, 0) == nSlave) {
        nParent = DiagPlace::kMaster;
        nPort = 0;
        return true;
    }
    // Ports start at 1 because port 0 is the side towards the parent. If no parent is found, the
    // output arguments stay untouched.
    for (int s = 0; s < diag.slaveCount(); ++s)
        for (int y = 1; y < services::kDiagPorts; ++y)
            if (s != nSlave && diag.childAt(s, y) == nSlave) {
                nParent = s;
                nPort = y;
                return true;
            }
    return false;
}

} // namespace

DiagPoint DiagTopologyLayout::portPoint(const DiagBox &b, int nPort)
{
    switch (nPort) {
    case 0:
        return {b.x, b.y + kBoxHeight / 2};
    case 2:
        return {b.x + kBoxWidth / 3, b.y + kBoxHeight};
    case 3:
        return {b.x + 2 * kBoxWidth / 3, b.y + kBoxHeight};
    default:
        return {b.x + kBoxWidth, b.y + kBoxHeight / 2};
    }
}

// The pointer is good until the next build, which refills the vector.
const DiagBox *DiagTopologyLayout::box(int nSlave) const
{
    const auto it = std::find_if(m_boxes.begin(), m_boxes.end(), [&](const DiagBox &b) { return b.nSlave == nSlave; });
    return it == m_boxes.end() ? nullptr : &*it;
}

const DiagCable *DiagTopologyLayout::cableTo(int nChild) const
{
    const auto it =
        std::find_if(m_cables.begin(), m_cables.end(), [&](const DiagCable &c) { return c.nChild == nChild; });
    return it == m_cables.end() ? nullptr : &*it;
}

// Goes depth first, and m_nLastRow is shared by the whole walk, so a branch takes all its rows
// before the next one opens. For a slave on row 0 with single slaves on D, B and C, D's goes to
// row 1, B's stays on row 0 and C's gets row 2.
void DiagTopologyLayout::place(int nSlave, int nCol, int nRow)
{
    DiagBox &b = m_boxes[static_cast<std::size_t>(nSlave + 1)];
    b.col = nCol;
    b.row = nRow;
    b.x = kMargin + nCol * (kBoxWidth + kGapX);
    b.y = kMargin + nRow * (kBoxHeight + kGapY);
    b.bPlaced = true;
    for (const auto &[child, port] : m_children[static_cast<std::size_t>(nSlave + 1)]) {
        // Trees mixed from two sweeps could loop; a slave is placed once.
        if (m_boxes[static_cast<std::size_t>(child + 1)].bPlaced)
            continue;
        // Fill the cable before going deeper: the recursive call adds cables too, which can move
        // the vector's storage and leave this reference dangling.
        DiagCable &c = m_cables.emplace_back();
        c.nChild = child;
        c.nParent = nSlave;
        c.nPort = port;
        // Port B goes on along the row; D and C open a row below.
        if (port == 1 || nSlave == DiagBox::kMaster)
            place(child, nCol + 1, nRow);
        else
            place(child, nCol + 1, ++m_nLastRow);
    }
}

void DiagTopologyLayout::build(const NetDiag &diag)
{
    const int n = diag.slaveCount();
    m_boxes.assign(static_cast<std::size_t>(n + 1), DiagBox{});
    m_children.assign(static_cast<std::size_t>(n + 1), {});
    m_cables.clear();
    m_nLastRow = 0;
    for (int i = -1; i < n; ++i) {
        DiagBox &b = m_boxes[static_cast<std::size_t>(i + 1)];
        b.nSlave = i;
        // The default is true, so it has to be cleared here; place skips boxes already marked.
        b.bPlaced = false;
        b.bAnswered = i < 0 || diag.slaves()[static_cast<std::size_t>(i)].bAnswered;
    }
    for (int i = 0; i < n; ++i) {
        int nParent = 0, nPort = 0;
        if (parentOf(diag, i, nParent, nPort))
            m_children[static_cast<std::size_t>(nParent + 1)].emplace_back(i, nPort);
    }
    for (auto &list : m_children)
        std::stable_sort(list.begin(), list.end(),
                         [](const auto &a, const auto &b) { return forwardRank(a.second) < forwardRank(b.second); });
    place(DiagBox::kMaster, 0, 0);
    // Slaves never seen in a tree: a row of their own, without cables.
    int nCol = 1;
    // Fixed before the loop, since m_nLastRow changes inside it. That happens only if a slave is
    // left over, so otherwise no empty row is added to the height.
    const int nSpareRow = m_nLastRow + 1;
    for (DiagBox &b : m_boxes) {
        if (b.bPlaced)
            continue;
        b.col = nCol++;
        b.row = nSpareRow;
        b.x = kMargin + b.col * (kBoxWidth + kGapX);
        b.y = kMargin + b.row * (kBoxHeight + kGapY);
        m_nLastRow = nSpareRow;
    }

    std::vector<std::pair<int, int>> errorPorts, lostPorts;
    for (const services::DiagFinding &f : diag.findings()) {
        if (f.strCause == "errors")
            errorPorts.emplace_back(f.nSlave, f.nPort);
        else if (f.strCause == "link")
            lostPorts.emplace_back(f.nSlave, f.nPort);
    }
    for (DiagCable &c : m_cables) {
        // The cable from the master leaves at the right edge, where port 1 sits, whatever port
        // number is stored for it.
        const DiagPoint from =
            portPoint(m_boxes[static_cast<std::size_t>(c.nParent + 1)], c.nParent == DiagBox::kMaster ? 1 : c.nPort);
        const DiagPoint to = portPoint(m_boxes[static_cast<std::size_t>(c.nChild + 1)], 0);
        c.points.push_back(from);
        // A branch goes straight down, then right. From port D of the box in column 1, row 0 to
        // column 2, row 1 the points are (240,60), (240,117) and (318,117).
        if (from.y != to.y)
            c.points.push_back({from.x, to.y});
        c.points.push_back(to);
        const auto at = [&c](const std::vector<std::pair<int, int>> &ports) {
            const auto has = [&](int s, int y) {
                return std::find(ports.begin(), ports.end(), std::make_pair(s, y)) != ports.end();
            };
            return has(c.nChild, 0) || (c.nParent >= 0 && has(c.nParent, c.nPort));
        };
        const services::DiagSlave &s = diag.slaves()[static_cast<std::size_t>(c.nChild)];
        // The order sets the priority: errors win over a missing link, and that over a link lost
        // earlier. A cable with none of these keeps its default, ok.
        if (at(errorPorts))
            c.state = CableState::errors;
        else if (!s.bAnswered || !s.ports[0].bLink)
            c.state = CableState::down;
        else if (at(lostPorts))
            c.state = CableState::linkLost;
    }
    int nCols = 1;
    for (const DiagBox &b : m_boxes)
        nCols = std::max(nCols, b.col + 1);
    // A master and two slaves in line take 28 + 3 * 112 + 2 * 40 = 444 by 28 + 46 = 74 pixels.
    m_nWidth = 2 * kMargin + nCols * kBoxWidth + (nCols - 1) * kGapX;
    m_nHeight = 2 * kMargin + (m_nLastRow + 1) * kBoxHeight + m_nLastRow * kGapY;
}

} // namespace kyt::diag
