// The process-data tree without a chip: its menus, label edits and texts.
#include "EcatNetInfo.h"
#include "MyNewTreeCtrl.h"
#include "ObjDictStore.h"
#include "PdoImage.h"

#include <QAction>
#include <QApplication>
#include <QContextMenuEvent>
#include <QLineEdit>
#include <QMenu>
#include <QSignalSpy>
#include <QTest>

#include <memory>

class TestPdoTree : public QObject {
    Q_OBJECT

    PdoImage m_rx;
    PdoImage m_tx;
    std::unique_ptr<MyNewTreeCtrl> m_pTree;
    std::vector<NewTreeCtrlItem *> m_apValue;

    // One slave with a signed 16-bit statusword-like input at bit 0.
    void Build(uint16_t u16Index, bool bModelSigned)
    {
        CEcatNetInfo net;
        net.AddSlv();
        CEniSlave &slv = *net.CurSlv();
        slv.m_u32VendorId = 0x78557;
        slv.m_u32ProductCode = 0x15370;
        slv.m_ProcessData.AddSmPdo(3, 0x1A00);
        slv.m_ProcessData.AddPdo(1);
        slv.m_ProcessData.CurPdo(1)->m_u16Index = 0x1A00;
        slv.m_ProcessData.CurPdo(1)->AddEntry();
        CEniPdoEntry &entry = *slv.m_ProcessData.CurPdo(1)->CurEntry();
        entry.m_u16Index = u16Index;
        entry.m_u32Signed = bModelSigned ? 1 : 0;
        entry.SetBitLen(16);
        m_pTree = std::make_unique<MyNewTreeCtrl>();
        m_pTree->SetImages(&m_rx, &m_tx);
        m_apValue.clear();
        BuildPdoTree(*m_pTree, net, kPdoDirTx, m_tx, m_apValue);
        QCOMPARE(entry.Value()[0], uint8_t{0xFE}); // the model gets the value too
        m_pTree->resize(400, 300);
        m_pTree->show();
        QVERIFY(QTest::qWaitForWindowExposed(m_pTree.get()));
    }
    QMenu *RightClick(QTreeWidgetItem *pItem)
    {
        const QRect r = m_pTree->visualItemRect(pItem);
        QContextMenuEvent ev(QContextMenuEvent::Mouse, r.center(), m_pTree->viewport()->mapToGlobal(r.center()));
        QApplication::sendEvent(m_pTree->viewport(), &ev);
        return qobject_cast<QMenu *>(QApplication::activePopupWidget());
    }

private slots:
    void init() { m_tx.Store(std::array<uint8_t, 2>{0xFE, 0xFF}); }

    void signFromTheObjectTable_data()
    {
        QTest::addColumn<int>("index");
        QTest::addColumn<bool>("modelSigned");
        QTest::addColumn<QString>("text");
        QTest::newRow("torque actual value is signed") << 0x6877 << false << QStringLiteral("-2");
        QTest::newRow("statusword is unsigned") << 0x6041 << true << QStringLiteral("65534");
        QTest::newRow("unknown object keeps the model") << 0x2000 << true << QStringLiteral("-2");
    }
    void signFromTheObjectTable()
    {
        QFETCH(int, index);
        QFETCH(bool, modelSigned);
        QFETCH(QString, text);
        Build(static_cast<uint16_t>(index), modelSigned);
        QCOMPARE(m_apValue.size(), std::size_t{1});
        QCOMPARE(m_apValue[0]->text(0), text);
        QCOMPARE(m_apValue[0]->m_u16ObjIdx, static_cast<uint16_t>(index & ~0x0F00));
    }

    void hexDisplayFromTheValueMenuOnly()
    {
        Build(0x6077, false);
        NewTreeCtrlItem *pValue = m_apValue[0];
        QTreeWidgetItem *pEntry = pValue->parent();
        for (QTreeWidgetItem *pOther : {pEntry, pEntry->parent(), pEntry->parent()->parent()}) {
            QVERIFY(!RightClick(pOther));
            QCOMPARE(pValue->text(0), QStringLiteral("-2"));
        }
        QMenu *pMenu = RightClick(pValue);
        QVERIFY(pMenu);
        QCOMPARE(pMenu->title(), QStringLiteral("PDO"));
        auto *pHex = pMenu->findChild<QAction *>(QStringLiteral("hexDisplayAction"));
        QCOMPARE(pHex->text(), QStringLiteral("Hex Display"));
        QVERIFY(!pHex->isChecked());
        QCOMPARE(pMenu->findChild<QAction *>(QStringLiteral("objectInfoAction"))->text(), QStringLiteral("Object Info"));
        pHex->trigger();
        pMenu->close();
        QCOMPARE(pValue->text(0), QStringLiteral("0xFFFFFFFE"));
        pMenu = RightClick(pValue);
        QVERIFY(pMenu->findChild<QAction *>(QStringLiteral("hexDisplayAction"))->isChecked());
        pMenu->close();

        // The refresh keeps the item's own format.
        m_tx.Store(std::array<uint8_t, 2>{0x05, 0x00});
        RefreshPdoValues(m_apValue, m_tx);
        QCOMPARE(pValue->text(0), QStringLiteral("0x0005"));
    }

    void plotFromTheValueMenu()
    {
        Build(0x6077, false);
        QSignalSpy spy(m_pTree.get(), &MyNewTreeCtrl::plotRequested);
        QMenu *pMenu = RightClick(m_apValue[0]);
        pMenu->findChild<QAction *>(QStringLiteral("plotAction"))->trigger();
        pMenu->close();
        QCOMPARE(spy.count(), 1);
        const auto channel = spy.at(0).at(0).value<PdoPlotChannel>();
        QCOMPARE(channel.nDir, kPdoDirTx);
        QCOMPARE(channel.nBitLen, 16);
        QVERIFY(channel.bSigned);
        QCOMPARE(channel.strName, QStringLiteral("00 0x6077:00"));
    }

    void entriesNamedFromTheModelOrTheDictionary()
    {
        // Two inputs: one the model names, one it leaves unnamed.
        CEcatNetInfo net;
        net.AddSlv();
        CEniProcessData &pd = net.CurSlv()->m_ProcessData;
        pd.AddSmPdo(3, 0x1A00);
        pd.AddPdo(1);
        pd.CurPdo(1)->m_u16Index = 0x1A00;
        const struct {
            uint16_t index;
            const char *name;
            const char *type;
            uint8_t bits;
        } entries[] = {{0x6041, "Status  word", "UINT", 16}, {0x6064, "", "", 32}};
        for (const auto &e : entries) {
            pd.CurPdo(1)->AddEntry();
            CEniPdoEntry &entry = *pd.CurPdo(1)->CurEntry();
            entry.m_u16Index = e.index;
            entry.m_strName = QString::fromLatin1(e.name);
            entry.m_strDataType = QString::fromLatin1(e.type);
            entry.SetBitLen(e.bits);
        }
        ObjDictStore store;
        MyNewTreeCtrl tree;
        tree.SetImages(&m_rx, &m_tx);
        tree.SetObjDict(&store);
        std::vector<NewTreeCtrlItem *> apValue;
        BuildPdoTree(tree, net, kPdoDirTx, m_tx, apValue);
        QTreeWidgetItem *pPdo = tree.topLevelItem(0)->child(0);
        QCOMPARE(pPdo->child(0)->text(0), QStringLiteral("0x6041:00 Status word"));
        QCOMPARE(pPdo->child(1)->text(0), QStringLiteral("0x6064:00"));

        // What "Object Info" knows from the model alone.
        QCOMPARE(tree.ObjectInfoText(*apValue[1]),
                 QStringLiteral("Object 0x6064:00 of slave 0\nName: not known\n"
                                "Type: signed (not in the dictionary)\n"
                                "Access: not known; \"Get OD\" in the SDO dialog reads it\nBit length: 32\n"
                                "PDO: 0x1A00 (TxPDO, inputs)\nOffset: byte 2, bit 0 (bit 16 of the image)"));
        QVERIFY(tree.ObjectInfoText(*apValue[0]).contains(QStringLiteral("\nType: UINT\n")));

        // A dictionary fetched later names the rest; the model's name stays.
        store.Append(0, ObjDictRow{0x6041, 0, 0x0006, 16, 0x07, QStringLiteral("Statusword")});
        store.Append(0, ObjDictRow{0x6064, 0, 0x0004, 32, 0x07, QStringLiteral("Position actual value")});
        tree.NameEntries();
        QCOMPARE(pPdo->child(0)->text(0), QStringLiteral("0x6041:00 Status word"));
        QCOMPARE(pPdo->child(1)->text(0), QStringLiteral("0x6064:00 Position actual value"));
        QVERIFY(tree.ObjectInfoText(*apValue[1]).contains(QStringLiteral("\nType: INTEGER32\nAccess: R_R_R_")));
    }

    void labelEditsAreRejected()
    {
        Build(0x6077, false);
        QTreeWidgetItem *pSlave = m_pTree->topLevelItem(0);
        const QString strBefore = pSlave->text(0);
        m_pTree->setCurrentItem(pSlave);
        QTest::keyClick(m_pTree.get(), Qt::Key_F2);
        auto *pEditor = m_pTree->viewport()->findChild<QLineEdit *>();
        QVERIFY(pEditor); // the edit may begin
        pEditor->setText(QStringLiteral("renamed"));
        QTest::keyClick(pEditor, Qt::Key_Return);
        QCOMPARE(pSlave->text(0), strBefore);
    }
};

QTEST_MAIN(TestPdoTree)
#include "tst_pdo_tree.moc"
