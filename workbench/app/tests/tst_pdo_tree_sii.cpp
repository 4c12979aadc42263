// The trees of a line made from vendor ESI files, read live from the
// virtual chip: a digital terminal without CoE is shown as its SII
// describes it, each channel by name, and one output bit is switched alone.
#include "MyNewTreeCtrl.h"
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
        PdoTreeModel &rxm = ctrl.RxModel();
        PdoTreeModel &txm = ctrl.TxModel();
        QCOMPARE(rx.PdoModel(), &rxm);
        const QModelIndex rxPdo = rxm.index(0, 0, rxm.index(1, 0));
        QCOMPARE(rxPdo.data().toString(), QStringLiteral("PDO[0x1600] Outputs")); // named by the SII
        QCOMPARE(rxm.rowCount(rxPdo), 4);
        QCOMPARE(rxm.index(0, 0, rxPdo).data().toString(), QStringLiteral("0x7000:01 Output 1"));
        const QModelIndex txSlave = txm.index(1, 0);
        QCOMPARE(txm.rowCount(txSlave), 2);
        QCOMPARE(txm.index(0, 0, txm.index(1, 0, txSlave)).data().toString(), QStringLiteral("0x6010:00 Counter value"));

        const PdoTreeEntry *pFirstOut = rxm.Entry(FindValue(rxm, 1, QStringLiteral("0x7000:01")));
        QVERIFY(pFirstOut);
        const int nBase = pFirstOut->nBitOffset;
        struct {
            PdoTreeModel *pModel;
            const char *entry;
            int nOffsetFromBase;
            int nLen;
        } const want[] = {
            {&rxm, "0x7000:03", 2, 1},
            {&rxm, "0x7000:04", 3, 1},
            {&txm, "0x6000:02", 1, 1},
            {&txm, "0x6010:00", 8, 16},
        };
        const int nTxBase = txm.Entry(FindValue(txm, 1, QStringLiteral("0x6000:01")))->nBitOffset;
        for (const auto &w : want) {
            const PdoTreeEntry *p = w.pModel->Entry(FindValue(*w.pModel, 1, QLatin1String(w.entry)));
            QVERIFY2(p, w.entry);
            QCOMPARE(p->nBitOffset, (w.pModel == &rxm ? nBase : nTxBase) + w.nOffsetFromBase);
            QCOMPARE(p->nBitLen, w.nLen);
        }
        QCOMPARE(nBase % 8, 0); // the terminal's outputs start on a byte

        // Checking the box of output 3 sets that bit and no other.
        const QModelIndex out3 = FindValue(rxm, 1, QStringLiteral("0x7000:03"));
        QVERIFY(rxm.Entry(out3)->IsSwitch());
        QVERIFY(rxm.flags(out3).testFlag(Qt::ItemIsUserCheckable));
        QCOMPARE(out3.data(Qt::CheckStateRole).toInt(), int(Qt::Unchecked));
        const QModelIndex in1 = FindValue(txm, 1, QStringLiteral("0x6000:01"));
        QVERIFY(!txm.Entry(in1)->IsSwitch());
        QVERIFY(!in1.data(Qt::CheckStateRole).isValid()); // inputs show 0/1 only
        QVERIFY(g_u8RxPDO.Write(0, 64, ~0ull));
        QVERIFY(g_u8RxPDO.Write(nBase, 8, 0xF0));
        const PdoImage::Bytes before = g_u8RxPDO.Snapshot();
        QVERIFY(rxm.setData(out3, Qt::Checked, Qt::CheckStateRole));
        PdoImage::Bytes after = g_u8RxPDO.Snapshot();
        QCOMPARE(int(after[static_cast<std::size_t>(nBase / 8)]), 0xF4);
        after[static_cast<std::size_t>(nBase / 8)] = before[static_cast<std::size_t>(nBase / 8)];
        QVERIFY(after == before);
        QCOMPARE(out3.data().toString(), QStringLiteral("1"));
        QVERIFY(rx.SwitchOutput(out3, false));
        QCOMPARE(int(g_u8RxPDO.Snapshot()[static_cast<std::size_t>(nBase / 8)]), 0xF0);
        QCOMPARE(out3.data(Qt::CheckStateRole).toInt(), int(Qt::Unchecked));
        QVERIFY(!tx.SwitchOutput(in1, true));
    }
};

QTEST_MAIN(TestPdoTreeSii)
#include "tst_pdo_tree_sii.moc"
