// The process-data tree view over its model, without a chip: how the tree
// shows, its menus, the check box of a 1-bit output and label edits.
#include "EcatNetInfo.h"
#include "MyNewTreeCtrl.h"
#include "PdoImage.h"

#include <QAction>
#include <QApplication>
#include <QContextMenuEvent>
#include <QLineEdit>
#include <QMenu>
#include <QSignalSpy>
#include <QStyle>
#include <QTest>

#include <memory>

// Each test builds its own small network, model and tree around one shared image. Input comes as
// real Qt events where the view must react, and results are read back from the model or the image
// bytes.
class TestPdoTree : public QObject {
    Q_OBJECT

    PdoImage m_image;
    // The model is given m_image and the tree is given the model, so they are declared in that
    // order: members are destroyed in reverse, the user before what it uses.
    std::unique_ptr<PdoTreeModel> m_pModel;
    std::unique_ptr<MyNewTreeCtrl> m_pTree;
    std::unique_ptr<CEcatNetInfo> m_pNet;

    // One slave of direction nDir: a 16-bit entry (u16Index) at bit 0, then
    // two 1-bit channels.
    void Build(int nDir, uint16_t u16Index)
    {
        m_pNet = std::make_unique<CEcatNetInfo>();
        m_pNet->AddSlv();
        CEniProcessData &pd = m_pNet->CurSlv()->m_ProcessData;
        pd.AddSmPdo(2 + nDir, 0x1A00);
        pd.AddPdo(nDir);
        pd.CurPdo(nDir)->m_u16Index = 0x1A00;
        // The entries take 16 + 1 + 1 = 18 bits, so the channels lie at bits 16 and 17, in the
        // third byte of the image.
        const struct {
            uint16_t u16Index;
            uint8_t u8Sub;
            uint8_t u8Bits;
        } entries[] = {{u16Index, 0, 16}, {0x7010, 1, 1}, {0x7010, 2, 1}};
        for (const auto &e : entries) {
            pd.CurPdo(nDir)->AddEntry();
            pd.CurPdo(nDir)->CurEntry()->m_u16Index = e.u16Index;
            pd.CurPdo(nDir)->CurEntry()->m_u8SubIndex = e.u8Sub;
            pd.CurPdo(nDir)->CurEntry()->SetBitLen(e.u8Bits);
        }
        m_pTree = std::make_unique<MyNewTreeCtrl>();
        m_pModel = std::make_unique<PdoTreeModel>(nDir, m_image);
        // The model is attached before it is built, so the tree goes through the same build step
        // as in a later rebuild.
        m_pTree->SetPdoModel(m_pModel.get());
        m_pModel->Build(*m_pNet);
        m_pTree->resize(400, 300);
        m_pTree->show();
        // Row rectangles and mouse positions are only meaningful once the window is on screen.
        QVERIFY(QTest::qWaitForWindowExposed(m_pTree.get()));
    }
    QMenu *RightClick(const QModelIndex &node)
    {
        const QRect r = m_pTree->visualRect(node);
        QContextMenuEvent ev(QContextMenuEvent::Mouse, r.center(), m_pTree->viewport()->mapToGlobal(r.center()));
        // sendEvent delivers the event directly, so a menu opened by it is already the active
        // popup on the next line. The result is null if the node has no menu.
        QApplication::sendEvent(m_pTree->viewport(), &ev);
        return qobject_cast<QMenu *>(QApplication::activePopupWidget());
    }

private slots:
    // The low byte comes first: 0xFE, 0xFF reads as 0xFFFE, which is -2 as a signed 16-bit value.
    // The third byte starts both 1-bit channels at 0.
    void init() { m_image.Store(std::array<uint8_t, 3>{0xFE, 0xFF, 0x00}); }
    void cleanup()
    {
        // The tree goes first because it still refers to the model.
        m_pTree.reset();
        m_pModel.reset();
    }

    void wholeTreeShownInRowsOf24()
    {
        Build(kPdoDirTx, 0x6077);
        // Every node is open and every value is on screen, also after a rebuild.
        for (int nPass = 0; nPass < 2; ++nPass) {
            // The indexes are fetched anew in each pass, since the rebuild at the end of a pass
            // replaces the nodes they point to.
            for (int e = 0; e < m_pModel->ValueCount(); ++e) {
                const QModelIndex value = m_pModel->ValueIndex(e);
                for (QModelIndex up = value.parent(); up.isValid(); up = up.parent())
                    QVERIFY(m_pTree->isExpanded(up));
                QCOMPARE(m_pTree->visualRect(value).height(), MyNewTreeCtrl::kRowHeight);
            }
            // The value sits in the row below its entry, one step in.
            QCOMPARE(m_pTree->visualRect(m_pModel->ValueIndex(0)).topLeft(),
                     m_pTree->visualRect(m_pModel->ValueIndex(0).parent()).topLeft() +
                         QPoint(m_pTree->indentation(), MyNewTreeCtrl::kRowHeight));
            m_pModel->Build(*m_pNet);
        }
    }

    void hexDisplayFromTheValueMenuOnly()
    {
        Build(kPdoDirTx, 0x6077);
        const QModelIndex value = m_pModel->ValueIndex(0);
        const QModelIndex entry = value.parent();
        // The entry, its PDO and its slave: none of them opens a menu, and the value keeps its
        // decimal form.
        for (const QModelIndex &other : {entry, entry.parent(), entry.parent().parent()}) {
            QVERIFY(!RightClick(other));
            QCOMPARE(value.data().toString(), QStringLiteral("-2"));
        }
        QMenu *pMenu = RightClick(value);
        QVERIFY(pMenu);
        QCOMPARE(m_pTree->currentIndex(), value);
        QCOMPARE(pMenu->title(), QStringLiteral("PDO"));
        auto *pHex = pMenu->findChild<QAction *>(QStringLiteral("hexDisplayAction"));
        QCOMPARE(pHex->text(), QStringLiteral("Hex Display"));
        QVERIFY(!pHex->isChecked());
        QCOMPARE(pMenu->findChild<QAction *>(QStringLiteral("objectInfoAction"))->text(), QStringLiteral("Object Info"));
        pHex->trigger();
        pMenu->close();
        // A negative value is shown sign-extended to 32 bits, so -2 has eight digits. The positive
        // 5 further down has four, 0x0005.
        QCOMPARE(value.data().toString(), QStringLiteral("0xFFFFFFFE"));
        // The menu is opened again to see that its check mark reflects the format stored for this
        // value.
        pMenu = RightClick(value);
        QVERIFY(pMenu->findChild<QAction *>(QStringLiteral("hexDisplayAction"))->isChecked());

        // The refresh keeps the value's own format.
        m_image.Store(std::array<uint8_t, 2>{0x05, 0x00});
        m_pModel->Refresh();
        QCOMPARE(value.data().toString(), QStringLiteral("0x0005"));

        // A menu of a tree rebuilt meanwhile does nothing.
        m_pModel->Build(*m_pNet);
        pMenu->findChild<QAction *>(QStringLiteral("hexDisplayAction"))->trigger();
        pMenu->close();
        QCOMPARE(m_pModel->ValueIndex(0).data().toString(), QStringLiteral("5"));
    }

    void plotAndObjectInfoFromTheValueMenu()
    {
        Build(kPdoDirTx, 0x6077);
        // The tree only emits requests for these two actions, so spies are enough and no plot
        // window or message is needed.
        QSignalSpy plot(m_pTree.get(), &MyNewTreeCtrl::plotRequested);
        QSignalSpy info(m_pTree.get(), &MyNewTreeCtrl::objectInfoRequested);
        QMenu *pMenu = RightClick(m_pModel->ValueIndex(0));
        pMenu->findChild<QAction *>(QStringLiteral("plotAction"))->trigger();
        pMenu->findChild<QAction *>(QStringLiteral("objectInfoAction"))->trigger();
        pMenu->close();
        QCOMPARE(plot.count(), 1);
        // Row 0 of the spy is the first emission and column 0 its first argument, unpacked from a
        // QVariant.
        const auto channel = plot.at(0).at(0).value<PdoPlotChannel>();
        QCOMPARE(channel.nDir, kPdoDirTx);
        QCOMPARE(channel.nBitLen, 16);
        QVERIFY(channel.bSigned);
        // The name is the slave number followed by the object's index and subindex.
        QCOMPARE(channel.strName, QStringLiteral("00 0x6077:00"));
        QCOMPARE(info.count(), 1);
        QVERIFY(info.at(0).at(0).toString().startsWith(QStringLiteral("Object 0x6077:00 of slave 0\n")));
    }

    void checkBoxSwitchesItsBitAlone()
    {
        Build(kPdoDirRx, 0x7000);
        // Value 2 is the last entry. Bit 17 is bit 1 of byte 2, so switching it on turns that byte
        // into 0x02.
        const QModelIndex second = m_pModel->ValueIndex(2); // bit 17
        QCOMPARE(second.data(Qt::CheckStateRole).toInt(), int(Qt::Unchecked));
        // A click on the check box, where the view's style draws it.
        QStyleOptionViewItem option;
        option.initFrom(m_pTree.get());
        option.rect = m_pTree->visualRect(second);
        // Without this feature flag the style would reserve no room for a check box and give no
        // rectangle to click.
        option.features |= QStyleOptionViewItem::HasCheckIndicator;
        const QRect box = m_pTree->style()->subElementRect(QStyle::SE_ItemViewItemCheckIndicator, &option, m_pTree.get());
        QVERIFY(box.isValid());
        QTest::mouseClick(m_pTree->viewport(), Qt::LeftButton, {}, box.center());
        QCOMPARE(m_image.Snapshot()[2], uint8_t{0x02});
        // The 16-bit output next to it must keep its bytes: only the one bit is written.
        QCOMPARE(m_image.Snapshot()[0], uint8_t{0xFE});
        QCOMPARE(second.data(Qt::CheckStateRole).toInt(), int(Qt::Checked));
        QCOMPARE(second.data().toString(), QStringLiteral("1"));
        QVERIFY(m_pTree->SwitchOutput(second, false));
        QCOMPARE(m_image.Snapshot()[2], uint8_t{0x00});
        // Only a value node can be switched; its parent, the entry, is refused.
        QVERIFY(!m_pTree->SwitchOutput(second.parent(), true));
        // The 16-bit output has no check box; its double click opens the
        // editor, tested with the chip.
        QVERIFY(!m_pModel->ValueIndex(0).data(Qt::CheckStateRole).isValid());
    }

    void labelEditsAreRejected()
    {
        Build(kPdoDirTx, 0x6077);
        const QModelIndex slave = m_pModel->index(0, 0);
        const QString strBefore = slave.data().toString();
        m_pTree->setCurrentIndex(slave);
        QTest::keyClick(m_pTree.get(), Qt::Key_F2);
        // An open editor is a child of the viewport, not of the tree itself.
        auto *pEditor = m_pTree->viewport()->findChild<QLineEdit *>();
        QVERIFY(pEditor); // the edit may begin
        pEditor->setText(QStringLiteral("renamed"));
        // Return commits the text, so the label stays the same because the edit is refused and not
        // because it was cancelled.
        QTest::keyClick(pEditor, Qt::Key_Return);
        QCOMPARE(slave.data().toString(), strBefore);
    }
};

// A QApplication is needed here too, for the widgets, menus and simulated input.
QTEST_MAIN(TestPdoTree)
#include "tst_pdo_tree.moc"
