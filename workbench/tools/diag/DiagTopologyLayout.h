#pragma once

// Geometry of the network drawing in the diagnostics window: a box per
// slave and the master, a cable from a parent's port to each child's port A.
// A line runs left to right through ports B and A; a branch on port D or C
// drops from the junction's bottom edge onto a row of its own below. Plain
// integers only, so it is tested without a window.

#include "kyt/services/NetDiag.h"

#include <vector>

namespace kyt::diag {

struct DiagPoint {
    int x = 0;
    int y = 0;
    friend bool operator==(const DiagPoint &, const DiagPoint &) = default;
};

struct DiagBox {
    static constexpr int kMaster = services::DiagPlace::kMaster;
    int nSlave = kMaster;
    int x = 0;
    int y = 0;
    int col = 0;
    int row = 0;
    bool bAnswered = true;
    bool bPlaced = true; // false: no tree was ever seen with it
};

enum class CableState {
    ok,
    errors,   // damaged frames enter at one of its ends
    linkLost, // its link was lost since the counters were cleared, and is up again
    down,     // no link now
};

struct DiagCable {
    int nChild = 0;  // the slave whose port A it plugs into
    int nParent = 0; // the other end: a slave, or DiagBox::kMaster
    int nPort = 0;   // the parent's port
    std::vector<DiagPoint> points; // from the parent's port to the child's port A
    CableState state = CableState::ok;
};

class DiagTopologyLayout {
public:
    static constexpr int kBoxWidth = 112;
    static constexpr int kBoxHeight = 46;
    static constexpr int kGapX = 40;
    static constexpr int kGapY = 34;
    static constexpr int kMargin = 14;

    void build(const services::NetDiag &diag);

    const std::vector<DiagBox> &boxes() const { return m_boxes; }
    const std::vector<DiagCable> &cables() const { return m_cables; }
    // The box of a slave (DiagBox::kMaster for the master), nullptr for none.
    const DiagBox *box(int nSlave) const;
    // The cable into a slave's port A, nullptr for none.
    const DiagCable *cableTo(int nChild) const;
    // Where a port sits on a box's edge: A left, B right, D and C below
    // (D right of C, so D's branch, which comes first, never crosses C's).
    static DiagPoint portPoint(const DiagBox &b, int nPort);
    int width() const { return m_nWidth; }
    int height() const { return m_nHeight; }

private:
    void place(int nSlave, int nCol, int nRow);

    std::vector<DiagBox> m_boxes;
    std::vector<DiagCable> m_cables;
    // Children by parent position + 1 (0: the master), in the order a frame visits them.
    std::vector<std::vector<std::pair<int, int>>> m_children;
    int m_nLastRow = 0;
    int m_nWidth = 0;
    int m_nHeight = 0;
};

} // namespace kyt::diag
