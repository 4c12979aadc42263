// The object-dictionary store: per slave, bounded, and empty until rows arrive.
#include "ObjDictStore.h"

#include <gtest/gtest.h>

namespace {

// The name holds the index in hex, padded to four characters, so 0x6040 gives "Object 6040".
// Access, type and length are the same whatever the index.
ObjDictRow RowOf(uint16_t u16Index, uint8_t u8Sub)
{
    return {u16Index, u8Sub, 0x0007, 32, 0x0007, QStringLiteral("Object %1").arg(u16Index, 4, 16)};
}

TEST(ObjDictStore, SlavesKeepTheirOwnRowsAndAClearReplacesOnlyOne)
{
    ObjDictStore store;
    EXPECT_EQ(store.RowCnt(0), 0);
    ASSERT_TRUE(store.Append(0, RowOf(0x1000, 0)));
    ASSERT_TRUE(store.Append(0, RowOf(0x1018, 1)));
    // 127 is the last slave number the store takes; the next test shows 128 refused.
    ASSERT_TRUE(store.Append(127, RowOf(0x6040, 0)));

    EXPECT_EQ(store.RowCnt(0), 2);
    EXPECT_EQ(store.Rows(0)[1].u16Index, 0x1018);
    EXPECT_EQ(store.Rows(0)[1].u8SubIdx, 1);
    EXPECT_EQ(store.Rows(127)[0].strName, QStringLiteral("Object 6040"));

    store.Clear(0);
    EXPECT_EQ(store.RowCnt(0), 0);
    EXPECT_EQ(store.RowCnt(127), 1);
}

TEST(ObjDictStore, SlavesOutsideTheRangeHoldNothing)
{
    ObjDictStore store;
    for (int nSlv : {-1, 128, 255}) {
        EXPECT_FALSE(store.Append(nSlv, RowOf(0x1000, 0))) << nSlv;
        EXPECT_EQ(store.RowCnt(nSlv), 0) << nSlv;
        EXPECT_TRUE(store.Rows(nSlv).empty()) << nSlv;
        // There is no result to compare here: the call only has to return without reaching outside
        // the store's slaves.
        store.Clear(nSlv);
    }
}

TEST(ObjDictStore, ASlaveStopsAtItsCapacity)
{
    ObjDictStore store;
    for (int r = 0; r < ObjDictStore::kRowCap; ++r)
        ASSERT_TRUE(store.Append(3, ObjDictRow{static_cast<uint16_t>(r), 0, 5, 8, 1, {}}));
    EXPECT_FALSE(store.Append(3, RowOf(0x2000, 0)));
    EXPECT_EQ(store.RowCnt(3), ObjDictStore::kRowCap);
    // The last row is still the one added at kRowCap - 1, so the refused 0x2000 neither replaced
    // nor displaced it.
    EXPECT_EQ(store.Rows(3).back().u16Index, static_cast<uint16_t>(ObjDictStore::kRowCap - 1));
}

} // namespace
