// The process-data trees' item model without a window: its nodes and bit
// offsets, the refresh that signals only changed values, the 1-bit output
// switch, signs, names and "Object Info".
#include "EcatNetInfo.h"
#include "ObjDictStore.h"
#include "PdoConfTbl.h"
#include "PdoTreeModel.h"

#include <QAbstractItemModelTester>
#include <QSignalSpy>
#include <QTest>

#include <atomic>
#include <cstdlib>
#include <memory>
#include <set>
#include <vector>

// Counts the heap allocations of everything in the process (Qt's too)
// while g_bCountAlloc is set, by putting glibc's allocator behind counting
// entry points. Sanitizer builds bring their own allocator and skip it.
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
#define KYT_COUNT_ALLOC 0
#elif defined(__has_feature)
#if __has_feature(address_sanitizer) || __has_feature(thread_sanitizer)
// Clang tells of its sanitizers through __has_feature. The test is nested because a compiler
// without that macro could not parse the call. With no sanitizer on, the macro stays undefined and
// the glibc check below decides.
#define KYT_COUNT_ALLOC 0
#endif
#endif
#if !defined(KYT_COUNT_ALLOC) && defined(__GLIBC__)
#define KYT_COUNT_ALLOC 1
#endif
#ifndef KYT_COUNT_ALLOC
#define KYT_COUNT_ALLOC 0
#endif

#if KYT_COUNT_ALLOC
namespace {
// Both atomics are constant-initialized, so they are valid even for a malloc that runs before main
// or during static initialization.
std::atomic<bool> g_bCountAlloc{false};
std::atomic<int> g_nAllocCnt{0};
// Runs inside every malloc, so it must not allocate itself or it would recurse without end.
// Relaxed order is enough because the test reads the count on the thread that does the refresh.
void CountAlloc()
{
    if (g_bCountAlloc.load(std::memory_order_relaxed))
        g_nAllocCnt.fetch_add(1, std::memory_order_relaxed);
}
} // namespace

extern "C" {
// glibc exports these entry points but declares them in no public header. They need C linkage, and
// calling them rather than malloc keeps the replacements below from calling themselves.
void *__libc_malloc(std::size_t nSize);
void *__libc_calloc(std::size_t nCount, std::size_t nSize);
void *__libc_realloc(void *p, std::size_t nSize);
// Takes the alignment first, in the same order as aligned_alloc, so the arguments pass straight
// through.
void *__libc_memalign(std::size_t nAlign, std::size_t nSize);

// Same heap as glibc's own, so its free releases these blocks.
void *malloc(std::size_t nSize) noexcept
{
    // Counted before the request is forwarded, so a failed request counts too. The default
    // operator new ends up here as well, which brings in C++ and Qt containers.
    CountAlloc();
    return __libc_malloc(nSize);
}
void *calloc(std::size_t nCount, std::size_t nSize) noexcept
{
    CountAlloc();
    return __libc_calloc(nCount, nSize);
}
// Each call counts, even one that shrinks a block or grows it in place: the counter holds
// requests, not blocks.
void *realloc(void *p, std::size_t nSize) noexcept
{
    CountAlloc();
    return __libc_realloc(p, nSize);
}
void *aligned_alloc(std::size_t nAlign, std::size_t nSize) noexcept
{
    CountAlloc();
    return __libc_memalign(nAlign, nSize);
}
}
#endif

namespace {

// One PDO entry in the short form the tests write. Index 0 with subindex 0 stands for padding: it
// takes up bits but gets no node. Name and type may be left out and are then empty.
struct EntryDef {
    uint16_t u16Index;
    uint8_t u8Sub;
    uint8_t u8Bits;
    const char *pszName = "";
    const char *pszType = "";
};
struct PdoDef {
    uint16_t u16Pdo;
    std::vector<EntryDef> entries;
};

// Slaves of one direction, each with its PDOs.
std::unique_ptr<CEcatNetInfo> Net(int nDir, const std::vector<std::vector<PdoDef>> &slaves)
{
    // No bit offset is set anywhere in here. The model has to derive offsets from the order of
    // slaves, PDOs and entries and from their bit lengths, so reordering a test's braces moves its
    // values.
    auto net = std::make_unique<CEcatNetInfo>();
    for (std::size_t s = 0; s < slaves.size(); ++s) {
        // Each Add call is followed by the matching Cur call, which gives the element just added;
        // the fields are filled in through that reference.
        net->AddSlv();
        CEniSlave &slv = *net->CurSlv();
        slv.m_u16AutoIncAddr = AutoIncAddrOf(static_cast<int>(s));
        slv.m_u32VendorId = 0x78557;
        // Gives each slave its own product code, 0x1000, 0x2000, 0x3000, so that the labels of the
        // slave nodes can be told apart.
        slv.m_u32ProductCode = static_cast<uint32_t>(0x1000 * (s + 1));
        for (const PdoDef &p : slaves[s]) {
            // EtherCAT devices usually carry outputs on sync manager 2 and inputs on 3, hence the
            // direction as an offset from 2.
            slv.m_ProcessData.AddSmPdo(2 + nDir, p.u16Pdo);
            slv.m_ProcessData.AddPdo(nDir);
            CEniPdo &pdo = *slv.m_ProcessData.CurPdo(nDir);
            pdo.m_u16Index = p.u16Pdo;
            for (const EntryDef &e : p.entries) {
                pdo.AddEntry();
                CEniPdoEntry &entry = *pdo.CurEntry();
                entry.m_u16Index = e.u16Index;
                entry.m_u8SubIndex = e.u8Sub;
                entry.m_strName = QString::fromUtf8(e.pszName);
                entry.m_strDataType = QString::fromUtf8(e.pszType);
                entry.SetBitLen(e.u8Bits);
            }
        }
    }
    return net;
}

// Slaves of 4, 2 and 0 bytes: a nibble, 12 bits at bit 4 and a word; four
// 1-bit channels, a padding nibble and a byte; nothing.
std::unique_ptr<CEcatNetInfo> ThreeSlaves(int nDir)
{
    // Both directions share one layout and differ only in object and PDO numbers. Slave 0 fills
    // bits 0 to 31; slave 1 has its channels at 32 to 35, padding at 36 to 39 and the byte at 40
    // to 47. The expected offsets in the tests rest on this.
    const uint16_t u16Base = nDir == kPdoDirRx ? 0x7000 : 0x6000;
    const uint16_t u16Pdo = nDir == kPdoDirRx ? 0x1600 : 0x1A00;
    // The casts are needed because adding 0x10 promotes to int, and braces refuse to narrow that
    // back to uint16_t.
    return Net(nDir, {{{u16Pdo, {{u16Base, 1, 4}, {u16Base, 2, 12}, {u16Base, 3, 16}}}},
                      {{u16Pdo,
                        {{uint16_t(u16Base + 0x10), 1, 1},
                         {uint16_t(u16Base + 0x10), 2, 1},
                         {uint16_t(u16Base + 0x10), 3, 1},
                         {uint16_t(u16Base + 0x10), 4, 1},
                         {0, 0, 4},
                         {uint16_t(u16Base + 0x10), 5, 8}}}},
                      {}});
}

// Entry labels of the values whose changes a spy saw, sorted.
QStringList ChangedValues(const PdoTreeModel &model, const QSignalSpy &spy)
{
    // The set sorts the labels and drops repeats, so this tells which values were signalled, not
    // how often.
    std::set<QString> labels;
    for (const QList<QVariant> &args : spy) {
        const auto first = args.at(0).value<QModelIndex>();
        const auto last = args.at(1).value<QModelIndex>();
        // A signal over a range, or on a node that is no value, puts in a marker that matches no
        // expected label, so the comparison fails.
        if (first != last || !model.Entry(first))
            labels.insert(QStringLiteral("(not one value)"));
        else
            labels.insert(model.Entry(first)->strLabel);
    }
    return QStringList(labels.begin(), labels.end());
}

// Finds a value by its label across all slaves and returns the first match, so labels must be
// unique in the network; ThreeSlaves sees to that by moving the second slave's objects up by 0x10.
// An unknown label gives an invalid index.
QModelIndex ValueOf(const PdoTreeModel &model, const QString &strEntry)
{
    for (int e = 0; e < model.ValueCount(); ++e)
        if (model.Entry(model.ValueIndex(e))->strLabel == strEntry)
            return model.ValueIndex(e);
    return {};
}

} // namespace

class TestPdoModel : public QObject {
    Q_OBJECT

    PdoImage m_image;

private slots:
    // Qt Test calls this before each test function and each data row, so no row sees bits left in
    // the shared image by the one before.
    void init() { m_image.Clear(); }

    void nodesAndBitOffsets()
    {
        auto net = ThreeSlaves(kPdoDirRx);
        PdoTreeModel model(kPdoDirRx, m_image);
        // Checks the model's parents, rows and signals for consistency whenever it changes, and
        // reports a breach as a failure of this test.
        QAbstractItemModelTester tester(&model, QAbstractItemModelTester::FailureReportingMode::QtTest);
        // Build returns the length of the image in bits: 32 for the first slave, 16 for the
        // second, padding included, and 0 for the third.
        QCOMPARE(model.Build(*net), 48);
        QCOMPARE(model.rowCount(), 3);
        const QModelIndex slave0 = model.index(0, 0);
        QCOMPARE(slave0.data().toString(), QStringLiteral("00-0x00078557/0x00001000"));
        QCOMPARE(model.index(2, 0).data().toString(), QStringLiteral("02-0x00078557/0x00003000"));
        QCOMPARE(model.rowCount(model.index(2, 0)), 0); // no outputs: no PDO
        const QModelIndex pdo1 = model.index(0, 0, model.index(1, 0));
        QCOMPARE(pdo1.data().toString(), QStringLiteral("PDO[0x1600]"));
        QCOMPARE(model.rowCount(pdo1), 5); // the padding is a gap without a node

        // The last row shows that padding still counts: 32 bits of slave 0, four channels and four
        // padding bits put 0x7010:05 at bit 40.
        const struct {
            const char *entry;
            int nOffset;
            int nLen;
        } want[] = {{"0x7000:01", 0, 4},  {"0x7000:02", 4, 12},  {"0x7000:03", 16, 16},
                    {"0x7010:01", 32, 1}, {"0x7010:04", 35, 1}, {"0x7010:05", 40, 8}};
        for (const auto &w : want) {
            const QModelIndex value = ValueOf(model, QLatin1String(w.entry));
            QVERIFY2(value.isValid(), w.entry);
            QCOMPARE(model.NodeOf(value), PdoTreeModel::Node::Value);
            QCOMPARE(model.NodeOf(value.parent()), PdoTreeModel::Node::Entry);
            QCOMPARE(value.parent().data().toString(), QLatin1String(w.entry));
            QCOMPARE(model.SlaveOf(value).parent(), QModelIndex());
            QCOMPARE(model.Entry(value)->nBitOffset, w.nOffset);
            QCOMPARE(model.Entry(value)->nBitLen, w.nLen);
            QCOMPARE(model.Entry(value)->nDir, kPdoDirRx);
            QVERIFY(!model.Entry(value.parent())); // only value nodes carry an entry
        }
        // Three values of slave 0 and five of slave 1; the padding is not counted.
        QCOMPARE(model.ValueCount(), 8);

        // A rebuild or a clear leaves no old node behind.
        const QPersistentModelIndex old = model.ValueIndex(0);
        // Building the same network again still replaces the nodes, so indexes kept from before,
        // even persistent ones, turn invalid.
        model.Build(*net);
        QVERIFY(!old.isValid());
        model.Clear();
        QCOMPARE(model.rowCount(), 0);
        QCOMPARE(model.ValueCount(), 0);
    }

    // Every row reads the same bits, 0xFFFE: -2 when signed, 65534 when unsigned. In the first two
    // rows the network model claims the opposite sign, so they pass only if the object table
    // overrules it.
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
        // Stored before Build, with no Refresh afterwards: Build itself has to pick up the current
        // image. The low byte comes first.
        m_image.Store(std::array<uint8_t, 2>{0xFE, 0xFF});
        auto net = Net(kPdoDirTx, {{{0x1A00, {{static_cast<uint16_t>(index), 0, 16}}}}});
        CEniPdoEntry &entry = *net->GetSlvPtr(0)->m_ProcessData.CurPdo(kPdoDirTx)->CurEntry();
        entry.m_u32Signed = modelSigned ? 1 : 0;
        PdoTreeModel model(kPdoDirTx, m_image);
        model.Build(*net);
        QCOMPARE(model.ValueCount(), 1);
        QCOMPARE(model.ValueIndex(0).data().toString(), text);
        // The model looks objects up with bits 8 to 11 cleared: 0x6877 becomes 0x6077, while
        // 0x6041 and 0x2000 stay as they are.
        QCOMPARE(model.Entry(model.ValueIndex(0))->u16ObjIdx, static_cast<uint16_t>(index & ~0x0F00));
        QCOMPARE(entry.Value()[0], uint8_t{0xFE}); // the network model gets the value too
        // The sign that was settled on is also written back to the network model's entry,
        // replacing what the test put there.
        QCOMPARE(entry.m_u32Signed != 0, text.startsWith(QLatin1Char('-')));
    }

    void refreshSignalsOnlyChangedValues_data()
    {
        QTest::addColumn<int>("bitOffset");
        QTest::addColumn<int>("bitLen");
        QTest::addColumn<qulonglong>("value");
        QTest::addColumn<QStringList>("changed");
        QTest::newRow("nothing") << 0 << 4 << 0ull << QStringList{};
        // Bit 34 is 32 + 2, the third channel. The other channels in that byte must stay silent,
        // so comparing whole bytes would not do.
        QTest::newRow("one channel of a shared byte") << 34 << 1 << 1ull << QStringList{"0x6010:03"};
        QTest::newRow("padding bits") << 36 << 4 << 0xFull << QStringList{};
        // The value starts at bit 4, so writing 0xA5 at bit 8 lands four bits up in it and makes
        // it 0xA50.
        QTest::newRow("upper byte of 12 bits at bit 4") << 8 << 8 << 0xA5ull << QStringList{"0x6000:02"};
        QTest::newRow("nibble beside the 12 bits") << 0 << 4 << 0x9ull << QStringList{"0x6000:01"};
        QTest::newRow("every value")
            << 0 << 48 << 0xFFFFFFFFFFFFull
            << QStringList{"0x6000:01", "0x6000:02", "0x6000:03", "0x6010:01",
                           "0x6010:02", "0x6010:03", "0x6010:04", "0x6010:05"};
    }
    void refreshSignalsOnlyChangedValues()
    {
        QFETCH(int, bitOffset);
        QFETCH(int, bitLen);
        QFETCH(qulonglong, value);
        QFETCH(QStringList, changed);
        auto net = ThreeSlaves(kPdoDirTx);
        PdoTreeModel model(kPdoDirTx, m_image);
        QAbstractItemModelTester tester(&model, QAbstractItemModelTester::FailureReportingMode::QtTest);
        model.Build(*net);
        // Attached after Build, so it records only what Refresh signals.
        QSignalSpy spy(&model, &QAbstractItemModel::dataChanged);
        QVERIFY(m_image.Write(bitOffset, bitLen, value));
        model.Refresh();
        QCOMPARE(ChangedValues(model, spy), changed);
        for (const QList<QVariant> &args : spy)
            QVERIFY(args.at(2).value<QList<int>>().contains(Qt::DisplayRole));
        // Each value shows what the image now holds.
        for (int e = 0; e < model.ValueCount(); ++e) {
            const PdoTreeEntry &entry = *model.Entry(model.ValueIndex(e));
            QCOMPARE(entry.u64Value, m_image.Read(entry.nBitOffset, entry.nBitLen).value());
        }
        QCOMPARE(ValueOf(model, QStringLiteral("0x6000:02")).data().toString(),
                 QString::number(m_image.Read(4, 12).value()));
        spy.clear();
        // Refresh compares with the values it took over last time, so a second call on an
        // unchanged image emits nothing.
        model.Refresh(); // nothing new
        QCOMPARE(spy.count(), 0);
    }

    void refreshAllocatesNothing()
    {
#if KYT_COUNT_ALLOC
        auto net = ThreeSlaves(kPdoDirTx);
        PdoTreeModel model(kPdoDirTx, m_image);
        model.Build(*net);
        int nSignals = 0;
        // A plain counter instead of a QSignalSpy, which stores the arguments of each signal and
        // would allocate while counting is on.
        connect(&model, &QAbstractItemModel::dataChanged, this, [&nSignals] { ++nSignals; });
        g_nAllocCnt = 0;
        g_bCountAlloc = true;
        // The second pattern has 4 in bits 32 to 35, binary 0100: channel 3 keeps its 1 from the
        // first pass and the other three drop to 0. Going to zero then changes the nibble, the 12
        // bits, the word, channel 3 and the byte.
        for (const uint64_t u64 : {0xFFFFFFFFFFFFull, 0x123456789ABCull, 0ull}) {
            m_image.Write(0, 48, u64);
            model.Refresh();
        }
        // Switched off before the comparisons, whose own allocations must not count.
        g_bCountAlloc = false;
        // All 8 values, then 7 (channel 3 stays 1), then 5 (channels 1, 2, 4 stay 0).
        QCOMPARE(nSignals, 8 + 7 + 5);
        QCOMPARE(g_nAllocCnt.load(), 0);
#else
        QSKIP("allocations are counted on glibc without sanitizers only");
#endif
    }

    void switchWritesItsBitAlone()
    {
        auto net = ThreeSlaves(kPdoDirRx);
        PdoTreeModel model(kPdoDirRx, m_image);
        QAbstractItemModelTester tester(&model, QAbstractItemModelTester::FailureReportingMode::QtTest);
        // Byte 4 starts as 0xF0: all four channels off, the padding bits on. Everything around the
        // switch is set, so a write that clears a neighbour shows.
        m_image.Store(std::array<uint8_t, 6>{0xFF, 0xFF, 0xFF, 0xFF, 0xF0, 0xFF});
        model.Build(*net);
        const QModelIndex out3 = ValueOf(model, QStringLiteral("0x7010:03"));
        QVERIFY(model.flags(out3).testFlag(Qt::ItemIsUserCheckable));
        QCOMPARE(out3.data(Qt::CheckStateRole).toInt(), int(Qt::Unchecked));
        QCOMPARE(out3.data().toString(), QStringLiteral("0"));

        const PdoImage::Bytes before = m_image.Snapshot();
        QVERIFY(model.setData(out3, Qt::Checked, Qt::CheckStateRole));
        PdoImage::Bytes after = m_image.Snapshot();
        // Bit 34 is bit 2 of byte 4, so 0xF0 becomes 0xF4. That byte is then put back in the copy
        // so that the rest can be compared as a whole.
        QCOMPARE(int(after[4]), 0xF4);
        after[4] = before[4];
        QVERIFY(after == before);
        // No Refresh ran since setData, so setData has to update the shown value as well as the
        // image.
        QCOMPARE(out3.data(Qt::CheckStateRole).toInt(), int(Qt::Checked));
        QCOMPARE(out3.data().toString(), QStringLiteral("1"));

        // Someone else clears the bit: the next refresh shows it.
        QVERIFY(m_image.Write(34, 1, 0));
        model.Refresh();
        QCOMPARE(out3.data(Qt::CheckStateRole).toInt(), int(Qt::Unchecked));

        // Anything but a 1-bit output is no switch; no label edit is taken.
        const QModelIndex byte = ValueOf(model, QStringLiteral("0x7010:05"));
        QVERIFY(!model.flags(byte).testFlag(Qt::ItemIsUserCheckable));
        QVERIFY(!byte.data(Qt::CheckStateRole).isValid());
        QVERIFY(!model.setData(byte, Qt::Checked, Qt::CheckStateRole));
        // The entry node above a switch is no switch either; only the value node takes the check
        // state.
        QVERIFY(!model.setData(out3.parent(), Qt::Checked, Qt::CheckStateRole));
        for (const QModelIndex &node : {out3, out3.parent(), model.index(0, 0)}) {
            QVERIFY(model.flags(node).testFlag(Qt::ItemIsEditable)); // the edit may begin
            const QString strBefore = node.data().toString();
            // With no role given this is an edit of the text, which the model turns down even
            // though the flags let an editor open.
            QVERIFY(!model.setData(node, QStringLiteral("renamed")));
            QCOMPARE(node.data().toString(), strBefore);
        }
        QCOMPARE(m_image.Snapshot()[5], uint8_t{0xFF});

        // A 1-bit input shows 0/1 only.
        PdoImage tx;
        // An image of its own, all zero, so that the comparison at the end proves the refused
        // switch wrote nothing.
        PdoTreeModel inputs(kPdoDirTx, tx);
        auto txNet = ThreeSlaves(kPdoDirTx);
        inputs.Build(*txNet);
        const QModelIndex in1 = ValueOf(inputs, QStringLiteral("0x6010:01"));
        QVERIFY(!inputs.flags(in1).testFlag(Qt::ItemIsUserCheckable));
        QVERIFY(!in1.data(Qt::CheckStateRole).isValid());
        QVERIFY(!inputs.SetSwitch(in1, true));
        QCOMPARE(tx.Snapshot(), PdoImage::Bytes{});
    }

    void hexNamesAndObjectInfo()
    {
        // Two inputs: one the network model names, one it leaves unnamed.
        auto net = Net(kPdoDirTx, {{{0x1A00, {{0x6041, 0, 16, "Status  word", "UINT"}, {0x6064, 0, 32}}}}});
        // Fills the statusword only; the four bytes of 0x6064 stay zero from init.
        m_image.Store(std::array<uint8_t, 2>{0xFE, 0xFF});
        ObjDictStore store;
        PdoTreeModel model(kPdoDirTx, m_image);
        // The dictionary is still empty when the tree is built, so the labels below come from the
        // network model alone.
        model.SetObjDict(&store);
        model.Build(*net);
        const QModelIndex pdo = model.index(0, 0, model.index(0, 0));
        // The double space in the model's name is reduced to one in the label.
        QCOMPARE(model.index(0, 0, pdo).data().toString(), QStringLiteral("0x6041:00 Status word"));
        QCOMPARE(model.index(1, 0, pdo).data().toString(), QStringLiteral("0x6064:00"));

        // Hex display of the statusword, kept by the refresh.
        const QModelIndex status = model.ValueIndex(0);
        QCOMPARE(status.data().toString(), QStringLiteral("65534"));
        QSignalSpy spy(&model, &QAbstractItemModel::dataChanged);
        QVERIFY(model.SetHex(status, true));
        // SetHex signals the changed text itself, without waiting for a refresh.
        QCOMPARE(spy.count(), 1);
        QCOMPARE(status.data().toString(), QStringLiteral("0xFFFE"));
        m_image.Store(std::array<uint8_t, 2>{0x05, 0x00});
        model.Refresh();
        QCOMPARE(status.data().toString(), QStringLiteral("0x0005"));
        QVERIFY(!model.SetHex(status.parent(), true));

        // What "Object Info" knows from the network model alone.
        QCOMPARE(model.ObjectInfoText(model.ValueIndex(1)),
                 QStringLiteral("Object 0x6064:00 of slave 0\nName: not known\n"
                                "Type: signed (not in the dictionary)\n"
                                "Access: not known; \"Get OD\" in the SDO dialog reads it\nBit length: 32\n"
                                "PDO: 0x1A00 (TxPDO, inputs)\nOffset: byte 2, bit 0 (bit 16 of the image)"));
        QVERIFY(model.ObjectInfoText(status).contains(QStringLiteral("\nType: UINT\n")));
        QVERIFY(model.ObjectInfoText(pdo).isEmpty());

        // A dictionary fetched later names the rest; the network model's name stays.
        store.Append(0, ObjDictRow{0x6041, 0, 0x0006, 16, 0x07, QStringLiteral("Statusword")});
        store.Append(0, ObjDictRow{0x6064, 0, 0x0004, 32, 0x07, QStringLiteral("Position actual value")});
        spy.clear();
        // Labels are renewed by this call. One signal is expected, for 0x6064 only, since 0x6041
        // keeps its name and so does not change.
        model.NameEntries();
        QCOMPARE(spy.count(), 1);
        QCOMPARE(model.index(0, 0, pdo).data().toString(), QStringLiteral("0x6041:00 Status word"));
        QCOMPARE(model.index(1, 0, pdo).data().toString(), QStringLiteral("0x6064:00 Position actual value"));
        QVERIFY(model.ObjectInfoText(model.ValueIndex(1)).contains(QStringLiteral("\nType: INTEGER32\nAccess: R_R_R_")));

        // A plot follows the value by its place and sign, named by slave and entry.
        const PdoPlotChannel channel = model.PlotChannel(model.ValueIndex(1));
        QCOMPARE(channel.strName, QStringLiteral("00 0x6064:00 Position actual value"));
        QCOMPARE(channel.nBitOffset, 16);
        QCOMPARE(channel.nBitLen, 32);
        // Nothing in the network model marked 0x6064 as signed; the sign found for the tree
        // carries over to the plot.
        QVERIFY(channel.bSigned);
    }
};

// Runs with a QCoreApplication only, so the test needs no display; nothing here may create a
// widget.
QTEST_GUILESS_MAIN(TestPdoModel)
#include "tst_pdo_model.moc"
