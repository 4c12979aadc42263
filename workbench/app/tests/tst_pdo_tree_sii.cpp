// The trees of a line made from vendor ESI files, read live from the
// virtual chip: a digital terminal without CoE is shown as its SII
// describes it, each channel by name, and one output bit is switched alone.
#include "PdoRunCtrl.h"
#include "SimSession.h"

#include <QTest>

class TestPdoTreeSii : public QObject {
    Q_OBJECT

private slots:
    void terminalChannelsByNameAndSwitchedAlone()
    {
        SimSession sim;
        QCOMPARE(sim.Open(), QString());
        QCOMPARE(sim.nSlvCnt, 3);
        MyNewTreeCtrl rx;
        MyNewTreeCtrl tx;
        CPdoRunCtrl ctrl(&rx, &tx, nullptr);
        QCOMPARE(ctrl.UpdatePdoTree(*sim.net), 0);
        sim.Close();

        // Terminal 1: four named 1-bit channels each way, the nibble of
        // padding a gap without a node, then the counter word.
        QTreeWidgetItem *pRxPdo = rx.topLevelItem(1)->child(0);
        QCOMPARE(pRxPdo->text(0), QStringLiteral("PDO[0x1600]"));
        QCOMPARE(pRxPdo->childCount(), 4);
        QCOMPARE(pRxPdo->child(0)->text(0), QStringLiteral("0x7000:01 Output 1"));
        QTreeWidgetItem *pTxSlave = tx.topLevelItem(1);
        QCOMPARE(pTxSlave->childCount(), 2);
        QCOMPARE(pTxSlave->child(1)->child(0)->text(0), QStringLiteral("0x6010:00 Counter value"));

        const NewTreeCtrlItem *pFirstOut = FindValueItem(rx, 1, QStringLiteral("0x7000:01"));
        QVERIFY(pFirstOut);
        const int nBase = pFirstOut->m_nBitOffset;
        struct {
            MyNewTreeCtrl *pTree;
            const char *entry;
            int nOffsetFromBase;
            int nLen;
        } const want[] = {
            {&rx, "0x7000:03", 2, 1},
            {&rx, "0x7000:04", 3, 1},
            {&tx, "0x6000:02", 1, 1},
            {&tx, "0x6010:00", 8, 16},
        };
        const int nTxBase = FindValueItem(tx, 1, QStringLiteral("0x6000:01"))->m_nBitOffset;
        for (const auto &w : want) {
            const NewTreeCtrlItem *p = FindValueItem(*w.pTree, 1, QLatin1String(w.entry));
            QVERIFY2(p, w.entry);
            QCOMPARE(p->m_nBitOffset, (w.pTree == &rx ? nBase : nTxBase) + w.nOffsetFromBase);
            QCOMPARE(p->m_nBitLen, w.nLen);
        }
        QCOMPARE(nBase % 8, 0); // the terminal's outputs start on a byte

        // Clicking the check box of output 3 sets that bit and no other.
        NewTreeCtrlItem *pOut3 = FindValueItem(rx, 1, QStringLiteral("0x7000:03"));
        QVERIFY(pOut3->IsSwitch());
        QCOMPARE(pOut3->checkState(0), Qt::Unchecked);
        const NewTreeCtrlItem *pIn1 = FindValueItem(tx, 1, QStringLiteral("0x6000:01"));
        QVERIFY(!pIn1->IsSwitch());
        QVERIFY(!pIn1->data(0, Qt::CheckStateRole).isValid()); // inputs show 0/1 only
        QVERIFY(g_u8RxPDO.Write(0, 64, ~0ull));
        QVERIFY(g_u8RxPDO.Write(nBase, 8, 0xF0));
        const PdoImage::Bytes before = g_u8RxPDO.Snapshot();
        pOut3->setCheckState(0, Qt::Checked);
        PdoImage::Bytes after = g_u8RxPDO.Snapshot();
        QCOMPARE(int(after[static_cast<std::size_t>(nBase / 8)]), 0xF4);
        after[static_cast<std::size_t>(nBase / 8)] = before[static_cast<std::size_t>(nBase / 8)];
        QVERIFY(after == before);
        QCOMPARE(pOut3->text(0), QStringLiteral("1"));
        QVERIFY(rx.SwitchOutput(pOut3, false));
        QCOMPARE(int(g_u8RxPDO.Snapshot()[static_cast<std::size_t>(nBase / 8)]), 0xF0);
        QCOMPARE(pOut3->checkState(0), Qt::Unchecked);
        QVERIFY(!rx.SwitchOutput(FindValueItem(tx, 1, QStringLiteral("0x6000:01")), true));
    }
};

QTEST_MAIN(TestPdoTreeSii)
#include "tst_pdo_tree_sii.moc"
