// SDO access and the dictionary fetch on the virtual chip through the
// master library: the abort code a refusal implies, complete access, a
// record with gaps, progress, cancel and a failing list read.
#include "kyt/services/CoeDictionary.h"
#include "kyt/services/CoeTypes.h"
#include "kyt/services/Sdo.h"

#include "NetworkHost.hpp"

#include <algorithm>

namespace {

using namespace kyt::services;

// Every test starts with the slaves in PREOP, because the mailbox that carries SDO requests does
// not work in INIT.
class CoeTest : public kyt::sim::testing::NetworkHost {
protected:
    void SetUp() override
    {
        NetworkHost::SetUp();
        startInState(KYT_AL_PREOP);
    }
};

// The pointer points into the caller's vector, so it holds only while that vector lives unchanged.
// An index that is not there gives null, which is why the tests assert the result before they use
// it.
const CoeObject *find(const std::vector<CoeObject> &objects, uint16_t u16Index)
{
    const auto it =
        std::find_if(objects.begin(), objects.end(), [&](const CoeObject &o) { return o.u16Index == u16Index; });
    return it == objects.end() ? nullptr : &*it;
}

TEST_F(CoeTest, UploadsGiveTheObjectsOwnLength)
{
    // No size is given, so the length of the reply is what shows in the text; padding or a cut
    // would break the exact match.
    const SdoResult name = sdoUpload(0, 0x1008, 0);
    ASSERT_TRUE(name.ok()) << name.nResult;
    EXPECT_EQ(valueText(*coeTypeByName("VISIBLE_STRING"), name.data), "SD402 Servo Drive");
    const SdoResult mode = sdoUpload(0, 0x6060, 0, {.u16Size = 1});
    ASSERT_EQ(mode.data.size(), 1u);
    EXPECT_EQ(valueText(*coeTypeByName("INTEGER8"), mode.data), "8");
    // Complete access: the identity record from subindex 0, its count padded
    // to 16 bits.
    const SdoResult identity = sdoUpload(0, 0x1018, 0, {.bCompleteAccess = true});
    ASSERT_TRUE(identity.ok()) << identity.nResult;
    // Six bytes are the count, its pad byte and the four bytes of subindex 1. That is the least
    // the two checks below read, so a shorter reply has to stop the test here.
    ASSERT_GE(identity.data.size(), 6u);
    EXPECT_EQ(identity.data[0], 4);
    // Offset 2 skips the count and its padding, and the vendor number starts there.
    EXPECT_EQ(std::get<uint64_t>(decodeValue(*coeTypeByName("UNSIGNED32"), std::span(identity.data).subspan(2))),
              0x78557u);
}

TEST_F(CoeTest, RefusalsNameTheAbortTheDictionaryImplies)
{
    // The data column matters only for the rows that write; reads ignore it. The last row sends
    // four bytes to an entry that takes fewer.
    const struct {
        uint16_t index;
        uint8_t sub;
        bool write;
        std::vector<uint8_t> data;
        uint32_t abort;
    } cases[] = {
        {0x7FFF, 0, false, {}, 0x06020000},      // no such object
        {0x1018, 9, false, {}, 0x06090011},      // no such subindex
        {0x1018, 1, true, {1, 0, 0, 0}, 0x06010002}, // read only
        {0x6040, 0, true, {1, 0, 0, 0}, 0x06070012}, // longer than the entry
    };
    // The abort is checked from two sides: the code the service works out from the dictionary, and
    // the one the simulated slave really sent. Both must equal the table, so an implied code that
    // merely looks plausible fails.
    for (const auto &c : cases) {
        const SdoResult r = c.write ? sdoDownload(0, c.index, c.sub, c.data) : sdoUpload(0, c.index, c.sub);
        EXPECT_FALSE(r.ok()) << std::hex << c.index;
        EXPECT_EQ(r.nResult, -1) << std::hex << c.index;
        EXPECT_EQ(r.u32Abort, c.abort) << std::hex << c.index;
        EXPECT_EQ(r.u8State, KYT_AL_PREOP);
        EXPECT_EQ(net.lastSdoAbort(), c.abort) << "the slave's own code, which the chip does not pass on";
    }
    // The caller that knows the dictionary asks nothing more of the chip.
    const SdoResult quiet = sdoUpload(0, 0x7FFF, 0, {.bImplyAbort = false});
    // This is the same read as the first row of the table, so the 0 comes from the option alone.
    EXPECT_EQ(quiet.u32Abort, 0u);
    // The slave without a mailbox has no dictionary to tell.
    EXPECT_EQ(sdoUpload(3, 0x1000, 0).u32Abort, 0u);
}

TEST_F(CoeTest, DownloadsThatDoNotFitOneRequestAreNotSent)
{
    // One byte above the limit is the smallest length that must be refused.
    const std::vector<uint8_t> data(sdoDownloadMax() + 1, 0x20);
    const SdoResult r = sdoDownload(0, 0x2001, 0, data);
    EXPECT_TRUE(r.bTooLong);
    // A refusal by the slave gives -1, as in the test above; 0 together with bTooLong tells the
    // caller that the length was the reason.
    EXPECT_EQ(r.nResult, 0);
    ASSERT_TRUE(sdoDownload(0, 0x2001, 0, std::vector<uint8_t>{0x5A}).ok());
    // The short write to the same object arrives, so the object is writable and only the length
    // stopped the first one.
    EXPECT_EQ(net.objectValue(0, 0x2001, 0), std::vector<uint8_t>{0x5A});
}

TEST_F(CoeTest, DictionaryWithGapsNamesAndProgress)
{
    // One call comes before the first object and one follows each object, which makes the count
    // one more than the objects: three objects would give (0,3), (1,3), (2,3), (3,3).
    std::vector<std::pair<int, int>> progress;
    const DictionaryResult r =
        readDictionary(0, {.progress = [&](int nDone, int nTotal) { progress.emplace_back(nDone, nTotal); }}, true);
    ASSERT_EQ(r.end, DictionaryEnd::Done);
    ASSERT_EQ(static_cast<int>(r.objects.size()), r.nObjects);
    ASSERT_EQ(progress.size(), r.objects.size() + 1);
    EXPECT_EQ(progress.front(), (std::pair{0, r.nObjects}));
    EXPECT_EQ(progress.back(), (std::pair{r.nObjects, r.nObjects}));

    const CoeObject *sm = find(r.objects, 0x1C32);
    ASSERT_TRUE(sm);
    EXPECT_EQ(sm->u8ObjectCode, 9);
    EXPECT_EQ(sm->u8MaxSub, 32);
    // Subindex 10 and 14..31 are left out: no entries, not copies of others.
    std::vector<int> subs;
    for (const CoeEntry &e : sm->entries)
        subs.push_back(e.u8SubIndex);
    EXPECT_EQ(subs, (std::vector<int>{0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 11, 12, 13, 32}));
    // The last entry is subindex 32. An entry of a record is listed with the object's name, its
    // subindex in decimal and its own name, while the plain variable 0x6041 below shows one name
    // only.
    EXPECT_EQ(listName(*sm, sm->entries.back()), "SM output parameter    (32) Sync error");
    const CoeObject *status = find(r.objects, 0x6041);
    ASSERT_TRUE(status);
    EXPECT_EQ(listName(*status, status->entries.at(0)), "Statusword");
    // Three read-write pairs, for PREOP, SAFEOP and OP: readable in each of them, writable in
    // none.
    EXPECT_EQ(accessText(status->entries.at(0).u16Access), "R_R_R_");
    EXPECT_EQ(coeTypeOfEntry(status->entries[0].u16DataType, status->entries[0].u16BitLength)->name(), "UNSIGNED16");
}

TEST_F(CoeTest, DictionaryFetchCanBeCancelledAndFreesTheListMemory)
{
    int nObjects = 0;
    int nPolls = 0;
    // The first three polls return false and the fourth returns true. With one poll before each
    // object, exactly three objects are delivered before the fetch stops.
    const DictionaryResult cancelled = readDictionary(0, {.cancelled = [&] { return ++nPolls > 3; },
                                                          .object = [&](CoeObject &&) { ++nObjects; }});
    EXPECT_EQ(cancelled.end, DictionaryEnd::Cancelled);
    EXPECT_EQ(cancelled.nDone, 3);
    EXPECT_EQ(nObjects, 3);
    EXPECT_TRUE(cancelled.objects.empty()) << "objects went to the hook";
    // A complete fetch straight after the cancelled one shows that nothing of the aborted list
    // stays behind to block the next.
    EXPECT_EQ(readDictionary(0).end, DictionaryEnd::Done);
}

TEST_F(CoeTest, DictionaryOfASlaveWithoutOneFails)
{
    const DictionaryResult r = readDictionary(3);
    EXPECT_EQ(r.end, DictionaryEnd::Failed);
    // The failure must be pinned to the list read, the first step, because the text below is
    // chosen from the result.
    EXPECT_EQ(r.failedStep, DictionaryResult::Step::List);
    EXPECT_NE(r.nResult, 1);
    EXPECT_EQ(dictionaryFailureText(3, r), "the object list of slave 3 could not be read (no CoE dictionary, or the "
                                           "slave is not in PREOP or above)");
}

TEST_F(CoeTest, SingleEntriesAndEntryNames)
{
    // The three flags tell how far a lookup came: list read, object found, entry found. The cases
    // below stop one stage earlier each time.
    const EntryLookup vendor = lookupEntry(0, 0x1018, 1);
    EXPECT_TRUE(vendor.bEntryFound);
    EXPECT_EQ(vendor.entry.strName, "Vendor ID");
    EXPECT_EQ(vendor.object.strName, "Identity");
    const EntryLookup missing = lookupEntry(0, 0x1018, 7);
    EXPECT_TRUE(missing.bObjectFound);
    EXPECT_FALSE(missing.bEntryFound);
    EXPECT_FALSE(lookupEntry(0, 0x7FFF, 0).bObjectFound);
    EXPECT_FALSE(lookupEntry(3, 0x1018, 1).bListRead);

    // The answers keep the order and number of the requests. The unknown 0x7FFF leaves an empty
    // name in its place, so the caller can still match results by position.
    const std::vector<EntryName> names = entryNames(0, {{0x6041, 0}, {0x1018, 2}, {0x7FFF, 0}, {0x6064, 0}});
    ASSERT_EQ(names.size(), 4u);
    EXPECT_EQ(names[0].strName, "Statusword");
    EXPECT_EQ(names[0].u16DataType, 0x0006);
    EXPECT_EQ(names[1].strName, "Product code");
    EXPECT_EQ(names[2].strName, "");
    EXPECT_EQ(names[3].strName, "Position actual value");
}

} // namespace
