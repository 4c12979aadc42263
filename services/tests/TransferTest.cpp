// SII and FoE transfers on the virtual chip through the master library:
// images that end at their end marker, reads past the EEPROM, writes that
// are read back, cancel, the store that reads an identity once, and files
// written and read back in pieces.
#include "kyt/services/Foe.h"
#include "kyt/services/Sii.h"
#include "kyt/services/SiiStore.h"

#include "NetworkHost.hpp"

#include <algorithm>
#include <numeric>

namespace {

using namespace kyt::services;

class TransferTest : public kyt::sim::testing::NetworkHost {
protected:
    void SetUp() override
    {
        NetworkHost::SetUp();
        start();
    }
    // ASSERT_EQ needs a function returning void and, on failure, leaves only this helper; the
    // calling test runs on with the failure recorded.
    void poke(uint8_t slave, uint16_t word, uint16_t value)
    {
        ASSERT_EQ(KYT_EcatEepromReq(KYT_EEPROM_WRITE, slave, word, value, kSiiEditorTimeout), 1);
    }
    // Steps taken, in order, with their last count.
    struct Trace {
        // Filled through the hook, one entry per progress call; the total passed as third argument
        // is dropped.
        std::vector<std::pair<TransferStep, std::size_t>> calls;
        TransferHooks hooks()
        {
            // The lambda holds this, so the Trace must stay alive and in place while the hooks are
            // in use. The second hook, which can cancel, stays empty.
            return {[this](TransferStep s, std::size_t done, std::size_t) { calls.emplace_back(s, done); }, {}};
        }
    };
};

TEST_F(TransferTest, SiiReadEndsAtTheFirstMarkerFromWord127)
{
    poke(3, 50, 0xFFFF); // too early to end an image
    for (uint16_t w = 127; w < 200; ++w)
        poke(3, w, 0x1234);
    poke(3, 200, 0xFFFF);
    Trace trace;
    const SiiReadResult r = readSii(3, trace.hooks());
    ASSERT_EQ(r.end, TransferEnd::Done);
    EXPECT_TRUE(r.bEndMarker);
    // The marker belongs to the image: words 0 to 200 are 201 words, or 402 bytes.
    ASSERT_EQ(r.image.size(), 2u * 201);
    // Byte 100 is the low byte of word 50, kept as data because the search for a marker starts at
    // word 127.
    EXPECT_EQ(r.image[100], 0xFF);
    EXPECT_EQ(r.image[2 * 199], 0x34);
    // Progress runs from 0 to 201, one call more than there are words.
    ASSERT_EQ(trace.calls.size(), 202u);
    EXPECT_EQ(trace.calls.front().second, 0u);
    EXPECT_EQ(trace.calls.back().second, 201u);
}

TEST_F(TransferTest, SiiReadPastTheEepromFailsAtItsFirstMissingWord)
{
    // No end marker in the virtual slave's 1024 words.
    for (uint16_t w = 127; w < 1024; ++w)
        poke(2, w, 0x0101);
    const SiiReadResult r = readSii(2);
    EXPECT_EQ(r.end, TransferEnd::Failed);
    // Words count from zero, so 1024 is the first one after the last existing word, 1023.
    EXPECT_EQ(r.failedWord, 1024u);
    EXPECT_LT(r.nResult, 1);
    // Within its own length the whole EEPROM reads, without an end marker.
    const SiiReadResult whole = readSii(2, {}, 2048);
    // A limit of 2048 bytes is exactly 1024 words, so the read finishes before it would touch the
    // missing one.
    ASSERT_EQ(whole.end, TransferEnd::Done);
    EXPECT_FALSE(whole.bEndMarker);
    EXPECT_EQ(whole.image.size(), 2048u);
    // Seven bytes are no whole number of 16-bit words; the answer is Refused, distinct from a
    // transfer that Failed.
    EXPECT_EQ(readSii(2, {}, 7).end, TransferEnd::Refused);
}

TEST_F(TransferTest, SiiWriteStopsAtTheMarkerAndReadsBack)
{
    // A value beyond the marker that the write must leave alone.
    poke(1, 201, 0x2222);
    // Filling with 0xFF makes word 200 the first marker that counts, once words 127 to 199 are
    // overwritten with 0x5A5A below.
    std::vector<uint8_t> image(kSiiImageBytes, 0xFF);
    image[10] = 0x34;
    image[11] = 0x12;
    image[2 * 60] = 0; // an early 0xFFFF (word 50 stays one) ends nothing
    for (std::size_t w = 127; w < 200; ++w)
        image[2 * w] = image[2 * w + 1] = 0x5A;
    Trace trace;
    const SiiWriteResult r = writeSii(1, image, true, trace.hooks());
    ASSERT_EQ(r.end, TransferEnd::Done);
    EXPECT_EQ(r.nWords, 201u);
    EXPECT_EQ(readSiiWord(1, 5), 0x1234);
    EXPECT_EQ(readSiiWord(1, 200), 0xFFFF);
    EXPECT_EQ(readSiiWord(1, 201), 0x2222) << "words past the marker stay";
    // Verifying reports like a read does: 201 words give 202 calls.
    EXPECT_EQ(std::count_if(trace.calls.begin(), trace.calls.end(),
                            [](const auto &c) { return c.first == TransferStep::Verify; }),
              202);
    EXPECT_EQ(writeSii(1, std::span(image).first(9), false).end, TransferEnd::Refused);
}

TEST_F(TransferTest, SiiTransfersStopWhenCancelled)
{
    std::size_t polls = 0;
    // The eleventh poll cancels. With one poll ahead of each word, ten words get through, which is
    // 20 bytes. The counter is captured by reference so that it can be reset for the write.
    const TransferHooks hooks{{}, [&polls] { return ++polls > 10; }};
    const SiiReadResult rd = readSii(0, hooks);
    EXPECT_EQ(rd.end, TransferEnd::Cancelled);
    EXPECT_EQ(rd.image.size(), 20u);
    polls = 0;
    // Word 10 is the first one the cancelled write must not reach, so its value is kept for
    // comparison.
    const uint16_t before = *readSiiWord(0, 10);
    const std::vector<uint8_t> image(kSiiImageBytes, 0x00);
    const SiiWriteResult wr = writeSii(0, image, true, hooks);
    EXPECT_EQ(wr.end, TransferEnd::Cancelled);
    EXPECT_EQ(readSiiWord(0, 9), 0x0000) << "words before the cancel stay written";
    EXPECT_EQ(readSiiWord(0, 10), before);
}

TEST_F(TransferTest, StoreReadsEachIdentityOnce)
{
    SiiStore store;
    // Codes 0, 1 and 2 are vendor, product code and revision, four bytes each; together they are
    // the key under which the store shares an image.
    const DeviceIdentity drive{info(0, 0, 4), info(0, 1, 4), info(0, 2, 4)};
    const sii::Info *first = store.info(0, drive);
    ASSERT_NE(first, nullptr);
    EXPECT_EQ(first->identity.u32ProductCode, drive.u32ProductCode);
    // Equal pointers show that slave 1 got the stored entry and not an equal copy.
    EXPECT_EQ(store.info(1, drive), first) << "the second drive shares the first's image";
    EXPECT_EQ(store.readsMade(), 1u);
    ASSERT_NE(store.image(2, DeviceIdentity{info(2, 0, 4), info(2, 1, 4), info(2, 2, 4)}), nullptr);
    EXPECT_EQ(store.readsMade(), 2u);
    // Without an identity a slave is read for itself, and a failure is kept.
    EXPECT_NE(store.info(3, {}), nullptr);
    EXPECT_EQ(store.readsMade(), 3u);
    // Asking twice raises the count by one only, from 3 to 4, because the failed read is
    // remembered too.
    EXPECT_EQ(store.info(9, {}), nullptr);
    EXPECT_EQ(store.info(9, {}), nullptr);
    EXPECT_EQ(store.readsMade(), 4u);
    // Searching backwards from position 0 makes this a prefix test, leaving the rest of the
    // message free.
    EXPECT_EQ(store.error(9).rfind("word 0x0000 not read", 0), 0u) << store.error(9);

    // The scan's reading takes the same PDOs and strings from less of the image.
    SiiStore scan(kSiiScanTimeout, SiiReading::PdoCategories);
    // A separate store is needed here, since the first one already holds slave 3 read in full.
    const sii::Info *pdos = scan.info(3, {});
    ASSERT_NE(pdos, nullptr);
    const sii::Info *whole = store.info(3, {});
    ASSERT_FALSE(pdos->txPdos.empty());
    ASSERT_EQ(pdos->txPdos.size(), whole->txPdos.size());
    for (std::size_t p = 0; p < pdos->txPdos.size(); ++p)
        EXPECT_EQ(pdos->txPdos[p].entries.size(), whole->txPdos[p].entries.size());
    EXPECT_EQ(pdos->strings, whole->strings);
    const std::vector<uint8_t> &image = *scan.image(3, {});
    EXPECT_TRUE(std::all_of(image.begin(), image.begin() + 16, [](uint8_t b) { return b == 0; })) << "no header";
}

TEST_F(TransferTest, FoeFileWrittenInPiecesReadsBack)
{
    // FoE travels over the mailbox, which EtherCAT slaves offer from PREOP upwards.
    ASSERT_EQ(KYT_StateCheck(KYT_ALL_SLAVES, KYT_AL_PREOP, 1000), 1);
    std::vector<uint8_t> file(1000);
    // The values wrap after 255, so byte 249 is 0 again.
    std::iota(file.begin(), file.end(), uint8_t{7});
    Trace trace;
    const FoeResult wr = writeFoe(0, "app.bin", 0, file, trace.hooks(), 64);
    ASSERT_EQ(wr.end, TransferEnd::Done) << wr.nResult;
    EXPECT_EQ(net.file(0, "app.bin"), file) << "the file's own length, no padding";
    // 16 pieces of 64 bytes (the last 40), then the request.
    EXPECT_EQ(trace.calls.size(), 16u + 1 + 2);
    // Each count is taken before its piece: the sixteenth call reports 15 x 64 = 960 bytes, with
    // the last 40 still to go.
    EXPECT_EQ(trace.calls[15], std::make_pair(TransferStep::Write, std::size_t{960}));

    const FoeResult rd = readFoe(0, "app.bin", 0);
    ASSERT_EQ(rd.end, TransferEnd::Done) << rd.nResult;
    EXPECT_EQ(rd.data, file);
    // One byte less than the file needs; the result still tells the full size, so a caller can
    // retry with enough room.
    const FoeResult small = readFoe(0, "app.bin", 0, {}, 999);
    EXPECT_TRUE(small.bTooLarge);
    EXPECT_EQ(small.u32Size, 1000u);
}

TEST_F(TransferTest, FoeRefusalsAndFailuresSayWhere)
{
    ASSERT_EQ(KYT_StateCheck(KYT_ALL_SLAVES, KYT_AL_PREOP, 1000), 1);
    const std::vector<uint8_t> file(10, 1);
    // One character over the limit; the 255 characters further down are the longest name accepted.
    EXPECT_EQ(writeFoe(0, std::string(256, 'a'), 0, file).end, TransferEnd::Refused);
    EXPECT_EQ(writeFoe(0, "", 0, file).end, TransferEnd::Refused);
    // The explicit length keeps the zero inside the name, where a plain C string would end after
    // "a".
    EXPECT_EQ(writeFoe(0, std::string_view("a\0b", 3), 0, file).end, TransferEnd::Refused);
    EXPECT_EQ(writeFoe(0, "a", 0, file, {}, 3).end, TransferEnd::Refused);
    EXPECT_EQ(writeFoe(0, std::string(255, 'a'), 0, file).end, TransferEnd::Done);

    const FoeResult missing = readFoe(0, "none.bin", 0);
    EXPECT_EQ(missing.end, TransferEnd::Failed);
    EXPECT_EQ(missing.failedStep, TransferStep::Request);
    EXPECT_LT(missing.nResult, 1);
    // The failure shows at the request and not while writing, because the pieces go ahead of the
    // request that involves the slave.
    const FoeResult noFoe = writeFoe(3, "a.bin", 0, file); // the plain I/O slave has no mailbox
    EXPECT_EQ(noFoe.end, TransferEnd::Failed);
    EXPECT_EQ(noFoe.failedStep, TransferStep::Request);
    EXPECT_STREQ(foeResultText(-1), "refused by the chip or the slave");
}

} // namespace
