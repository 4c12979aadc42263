/*
 * MyNewTreeCtrl.h - the view of one process-data tree: slave, PDO, entry
 * and value nodes of a PdoTreeModel, all expanded, rows 24 pixels high.
 *
 * A value node's context menu "PDO" toggles hex display, tells what is
 * known of the entry ("Object Info") and offers a live plot; a double click
 * on an output value opens the output editor; a 1-bit output's check box
 * switches that bit alone (the model writes it). Label edits may begin but
 * are never taken.
 */
#ifndef KYT_MY_NEW_TREE_CTRL_H
#define KYT_MY_NEW_TREE_CTRL_H

#include "PdoTreeModel.h"

#include <QPoint>
#include <QTreeView>

class ObjDictStore;
class QMenu;

class MyNewTreeCtrl : public QTreeView {
    Q_OBJECT
public:
    static constexpr int kRowHeight = 24; // pixels

    explicit MyNewTreeCtrl(QWidget *pParent = nullptr);

    // Shows the model (null: nothing); the view keeps the model's
    // dictionary in step with its own.
    void SetPdoModel(PdoTreeModel *pModel);
    PdoTreeModel *PdoModel() const { return m_pModel; }

    // The context menu of a value node, shown at the point without blocking;
    // null for any other node.
    QMenu *ShowValueMenu(const QModelIndex &value, const QPoint &screenPoint);
    // Runs the output editor for an output value node (anything else is
    // ignored). Returns the dialog's result, or -1 when nothing was opened.
    int OpenOutputEditor(const QModelIndex &value);
    // Sets or clears a 1-bit output in the output image, leaving every other
    // bit as it was; false for any other node.
    bool SwitchOutput(const QModelIndex &value, bool bOn);

    // Fetched dictionaries that name entries the network model leaves
    // unnamed and give "Object Info" its facts (null: none).
    void SetObjDict(const ObjDictStore *pStore);
    // Relabels every entry, as after a dictionary was fetched.
    void NameEntries();

signals:
    // "Object Info" was chosen: the text to show.
    void objectInfoRequested(const QString &strText);
    void plotRequested(const PdoPlotChannel &channel);

protected:
    void contextMenuEvent(QContextMenuEvent *pEvent) override;

private:
    PdoTreeModel *m_pModel = nullptr;
    const ObjDictStore *m_pObjDict = nullptr;
};

#endif
