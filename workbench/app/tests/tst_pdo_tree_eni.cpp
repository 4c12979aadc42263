// The trees of a network read live from the virtual chip running an ENI
// network of three slaves with 4, 2 and 0 output bytes.
#include "MyNewTreeCtrl.h"
#include "PdoRunCtrl.h"
#include "SimSession.h"

#include <QTest>

class TestPdoTreeEni : public QObject {
    Q_OBJECT

private slots:
    void bitOffsetsFollowTheSlaves()
    {
        SimSession sim;
        QCOMPARE(sim.Open(), QString());
        QCOMPARE(sim.nSlvCnt, 3);
        QCOMPARE(int(g_u16RxPDOSize.load()), 6);
        MyNewTreeCtrl rx;
        MyNewTreeCtrl tx;
        CPdoRunCtrl ctrl(&rx, &tx, nullptr);
        QCOMPARE(ctrl.UpdatePdoTree(*sim.net), 0);
        sim.Close();

        const PdoTreeModel &rxm = ctrl.RxModel();
        QCOMPARE(rxm.rowCount(), 3);
        QCOMPARE(rxm.index(0, 0).data().toString(), QStringLiteral("00-0x00078557/0x00001000"));
        QCOMPARE(rxm.index(2, 0).data().toString(), QStringLiteral("02-0x00078557/0x00003000"));
        QCOMPARE(rxm.rowCount(rxm.index(2, 0)), 0); // no outputs: no PDO

        // Slave 0: a nibble, 12 bits at bit 4, a word; slave 1 (no mailbox)
        // as its SII describes it.
        struct {
            int nSlv;
            const char *entry;
            int nOffset;
            int nLen;
        } const want[] = {
            {0, "0x7000:01", 0, 4}, {0, "0x7000:02", 4, 12}, {0, "0x7000:03", 16, 16},
            {1, "0x7010:01", 32, 8}, {1, "0x7010:02", 40, 8},
        };
        for (const auto &w : want) {
            const PdoTreeEntry *p = rxm.Entry(FindValue(rxm, w.nSlv, QLatin1String(w.entry)));
            QVERIFY2(p, w.entry);
            QCOMPARE(p->nBitOffset, w.nOffset);
            QCOMPARE(p->nBitLen, w.nLen);
            QCOMPARE(p->nDir, kPdoDirRx);
        }
        QCOMPARE(ctrl.ValueItemCnt(), 2 + 1 + 1); // the input values only, each slave's as it describes them
    }

    void twelveBitEntryShownFromTwoBytes()
    {
        SimSession sim;
        QCOMPARE(sim.Open(), QString());
        MyNewTreeCtrl rx;
        MyNewTreeCtrl tx;
        CPdoRunCtrl ctrl(&rx, &tx, nullptr);
        // bits 4..15 = 0xA53
        QVERIFY(g_u8RxPDO.Write(0, 16, 0xA53F));
        ctrl.UpdatePdoTree(*sim.net);
        sim.Close();
        PdoTreeModel &rxm = ctrl.RxModel();
        const QModelIndex value = FindValue(rxm, 0, QStringLiteral("0x7000:02"));
        QVERIFY(value.isValid());
        QCOMPARE(value.data().toString(), QStringLiteral("2643"));
        QVERIFY(rxm.SetHex(value, true));
        QCOMPARE(value.data().toString(), QStringLiteral("0x0A53"));
        QCOMPARE(FindValue(rxm, 0, QStringLiteral("0x7000:01")).data().toString(), QStringLiteral("15"));
    }
};

QTEST_MAIN(TestPdoTreeEni)
#include "tst_pdo_tree_eni.moc"
