#pragma once

// The network drawing of the diagnostics window: slaves as boxes, cables
// as lines between their ports; a cable where errors enter is red, one
// without link dashed, one that lost its link since the last clear orange.
// A slave that does not answer is red; dashed when no sweep of this window
// has seen where it hangs (it is then drawn on a row below the others).
// The geometry is DiagTopologyLayout's.

#include "DiagTopologyLayout.h"

#include <QWidget>

namespace kyt::diag {

class DiagTopologyView : public QWidget {
    Q_OBJECT

public:
    explicit DiagTopologyView(QWidget *pParent = nullptr);

    void setSweep(const services::NetDiag &diag);
    const DiagTopologyLayout &layout() const { return m_layout; }
    QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent *pEvent) override;

private:
    DiagTopologyLayout m_layout;
    std::vector<QString> m_names;
};

} // namespace kyt::diag
