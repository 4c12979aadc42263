// The recorder and the reader of its files, without a chip: exchanges made
// up here, with their images and times, written and read back.
#include "kyt/services/Recording.h"

#include <gtest/gtest.h>

#include <bit>
#include <atomic>
#include <condition_variable>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <mutex>

using namespace kyt::services;
using namespace std::chrono_literals;

namespace {

// The folder name carries the process id, so two test runs at the same time do not write over each
// other's files. Within one run the same name gives the same path, and an existing folder is no
// error.
std::filesystem::path TempPath(const std::string &name)
{
    const auto dir = std::filesystem::temp_directory_path() / ("kyt_rec_" + std::to_string(::getpid()));
    std::filesystem::create_directories(dir);
    return dir / name;
}

// The type is looked up by its name and dereferenced at once, so it must be one that coeTypeByName
// knows. The offset counts bits from the start of the input or output image, as bOutput selects,
// and the bit length is given apart from the type.
RecordColumn Column(int nSlave, uint16_t u16Index, uint8_t u8Sub, const char *type, bool bOutput, uint32_t u32Offset,
                    uint16_t u16Len, std::string name = {})
{
    RecordColumn c;
    c.nSlave = nSlave;
    c.u16Index = u16Index;
    c.u8SubIndex = u8Sub;
    c.name = std::move(name);
    c.type = *coeTypeByName(type);
    c.bOutput = bOutput;
    c.u32BitOffset = u32Offset;
    c.u16BitLength = u16Len;
    return c;
}

// Writes the low u16Len bits of the value, lowest bit first, beginning at any bit of the image.
// Length 16 at offset 44 fills bits 4 to 7 of byte 5, all of byte 6 and bits 0 to 3 of byte 7.
// Zero bits are cleared as well as ones set, so an image can be reused from exchange to exchange.
// The image must reach past the last bit, and the length may be at most 64.
void Put(std::vector<uint8_t> &image, uint32_t u32Offset, uint16_t u16Len, uint64_t u64)
{
    for (uint16_t b = 0; b < u16Len; ++b) {
        const uint32_t bit = u32Offset + b;
        const auto mask = static_cast<uint8_t>(1u << (bit % 8));
        if ((u64 >> b) & 1)
            image[bit / 8] |= mask;
        else
            image[bit / 8] &= static_cast<uint8_t>(~mask);
    }
}

// A disk that holds so many bytes; a write beyond them writes what fits.
struct SmallDisk : RecordOutput {
    // Shared, because the disk object is handed over to the recorder while the test still has to
    // read the bytes afterwards.
    std::shared_ptr<std::string> pBytes = std::make_shared<std::string>();
    std::size_t nRoom = 0;
    explicit SmallDisk(std::size_t n) : nRoom(n) {}
    bool write(std::string_view b) override
    {
        // With room for 100 bytes and 90 held, a write of 30 stores 10 and returns false. The
        // inner min keeps the subtraction from wrapping around if more bytes are held than there
        // is room for.
        const std::size_t nFits = std::min(b.size(), nRoom - std::min(nRoom, pBytes->size()));
        pBytes->append(b.substr(0, nFits));
        return nFits == b.size();
    }
    // Cutting bytes off gives room back, since write() measures the free room from the current
    // size. Text can therefore still be written to a disk that was full.
    bool truncate(uint64_t u64) override
    {
        pBytes->resize(static_cast<std::size_t>(u64));
        return true;
    }
    bool close() override { return true; }
    std::string error() const override { return "No space left on device"; }
};

// Binary mode keeps the bytes as given, line ends included. The stream is a temporary that closes
// at the end of its statement, so the file is complete before the path is returned.
std::string Save(const std::string &bytes, const std::string &name)
{
    const std::string path = TempPath(name).string();
    std::ofstream(path, std::ios::binary) << bytes;
    return path;
}

} // namespace

// Bits, signed, unsigned and real entries of both images, each exchange's
// values read back as they were, in plain and compressed files.
TEST(Recorder, EveryExchangeReadBackValueByValue)
{
    for (const char *name : {"values.csv", "values.csv.gz"}) {
        SCOPED_TRACE(name);
        Recorder::Options o;
        o.path = TempPath(name).string();
        // The entries do not overlap, and several start inside a byte: the 16 bits at 44 and the
        // 64 bits at 5 both straddle byte borders. The comma and the quotes in the first name must
        // survive the quoting of a CSV header.
        o.columns = {Column(1, 0x6000, 1, "BOOLEAN", false, 3, 1, "Input, \"one\""),
                     Column(0, 0x6064, 0, "INTEGER32", false, 8, 32, "Position actual value"),
                     Column(0, 0x6077, 0, "INTEGER16", false, 44, 16),
                     Column(2, 0x7010, 2, "UNSIGNED64", true, 5, 64, "Wide"),
                     Column(2, 0x7020, 1, "REAL32", true, 72, 32, "Set point"),
                     Column(2, 0x7030, 1, "REAL64", true, 104, 64)};
        o.strSource = "test";
        std::vector<uint8_t> in(32), out(32);
        const auto t0 = std::chrono::steady_clock::now();
        {
            Recorder rec(o);
            for (uint64_t i = 0; i < 3000; ++i) {
                Put(in, 3, 1, i % 3 == 0);
                // Runs from -1500000 up to 1499000 and passes zero at row 1500, so both signs are
                // covered.
                Put(in, 8, 32, static_cast<uint32_t>(static_cast<int32_t>(i * 1000) - 1500000));
                Put(in, 44, 16, static_cast<uint16_t>(-static_cast<int16_t>(i % 300)));
                // Values this large lie beyond what a double holds exactly; neighbouring doubles
                // are 2048 apart here. The check below rounds the expected value in the same way,
                // so several rows compare against the same number.
                Put(out, 5, 64, 0xFFFF'FFFF'0000'0000ull + i);
                Put(out, 72, 32, std::bit_cast<uint32_t>(static_cast<float>(i) / 8.0f));
                // Most multiples of 0.1 have no exact binary form. The check below asks for the
                // very same double, so the text in the file must carry enough digits to restore
                // it.
                Put(out, 104, 64, std::bit_cast<uint64_t>(-0.1 * static_cast<double>(i)));
                // Exchange numbers start at 10 and row numbers at 0, so a mix-up of the two shows.
                // The CRC error count goes 0, 1, 2 over the three thousands.
                rec.record({i + 10, t0 + i * 1ms, 5, static_cast<uint8_t>(i / 1000), 0, out, in});
            }
            // The size is compared with the file only after stop(), when the count of bytes has to
            // cover everything that reached the disk, compressed or not.
            const RecordStatus s = rec.stop("stopped");
            EXPECT_EQ(s.u64RowsWritten, 3000u);
            EXPECT_EQ(s.u64RowsDropped, 0u);
            EXPECT_TRUE(s.bEnded);
            EXPECT_EQ(s.u64Bytes, std::filesystem::file_size(o.path));
        }
        const Recording r = readRecording(o.path);
        ASSERT_EQ(r.rows(), 3000u);
        EXPECT_FALSE(r.bTruncated);
        EXPECT_EQ(r.strEnd, "stopped");
        // rfind with position 0 tests for a prefix only. The rest of the text depends on when the
        // test runs, so it is just printed on a failure.
        EXPECT_EQ(r.strStart.rfind("start 20", 0), 0u) << r.strStart;
        ASSERT_EQ(r.columns.size(), 6u);
        EXPECT_EQ(r.columns[0].name, "Input, \"one\"");
        EXPECT_EQ(r.columns[0].typeName, "BOOLEAN");
        EXPECT_EQ(r.columns[1].header, "0:0x6064:00 Position actual value (INTEGER32)");
        EXPECT_EQ(r.columns[2].name, "");
        EXPECT_EQ(r.columns[3].nSlave, 2);
        EXPECT_EQ(r.columns[3].u16Index, 0x7010);
        EXPECT_EQ(r.columns[3].u8SubIndex, 2);
        for (std::size_t i = 0; i < 3000; ++i) {
            ASSERT_EQ(r.exchanges[i], i + 10);
            // Times are seconds on a scale where the first row is at about 0 and row 2999 at about
            // 2.999; the tolerance leaves room for rounding to microseconds.
            ASSERT_NEAR(r.times[i], static_cast<double>(i) / 1000.0, 2e-6);
            ASSERT_EQ(r.results[i], 5);
            ASSERT_EQ(r.crcErrors[i], i / 1000);
            ASSERT_EQ(r.columns[0].value(i), i % 3 == 0 ? 1 : 0);
            ASSERT_EQ(r.columns[1].value(i), static_cast<double>(static_cast<int32_t>(i * 1000) - 1500000));
            ASSERT_EQ(r.columns[2].value(i), -static_cast<double>(i % 300));
            ASSERT_EQ(r.columns[3].value(i), static_cast<double>(0xFFFF'FFFF'0000'0000ull + i));
            ASSERT_EQ(r.columns[4].value(i), static_cast<double>(static_cast<float>(i) / 8.0f));
            ASSERT_EQ(r.columns[5].value(i), -0.1 * static_cast<double>(i));
        }
        // The range is half open and gives the lowest value, then the highest. Rows 1 to 3 cover
        // the values -1 and -2 but not the -3 of row 3; rows 290 to 310 cover both -299 at row 299
        // and the 0 at row 300.
        EXPECT_EQ(r.columns[2].range(0, 3000), std::make_pair(-299.0, 0.0));
        EXPECT_EQ(r.columns[2].range(290, 310), std::make_pair(-299.0, 0.0));
        EXPECT_EQ(r.columns[2].range(1, 3), std::make_pair(-2.0, -1.0));
        EXPECT_EQ(r.columns[1].text(0), "-1500000");
        // Row 1000 is at 1.000 s and row 1001 at 1.001 s; a time between them gives the earlier
        // row.
        EXPECT_EQ(r.rowAt(1.0005), 1000u);
    }
}

// A bit that rises at exchange 500 and again at 2500: the rows 100 ms
// before and 50 ms after each event, nothing else.
TEST(Recorder, TriggerKeepsTheRowsAroundTheEventOnly)
{
    for (const bool bRearm : {false, true}) {
        SCOPED_TRACE(bRearm ? "re-armed" : "once");
        Recorder::Options o;
        o.path = TempPath("trigger.csv").string();
        // The second column holds the exchange number itself, so the values read back tell exactly
        // which rows were kept.
        o.columns = {Column(3, 0x6000, 1, "BOOLEAN", false, 0, 1), Column(3, 0x6010, 0, "UNSIGNED16", false, 8, 16)};
        // Watches column 0, with 0.1 s kept before the event and 0.05 s after it. At one exchange
        // per millisecond, the event at 500 keeps rows 400 to 550, which is 151 rows with the
        // event's own.
        o.trigger = RecordTrigger{0, TriggerCondition::rises, 0, 0.1, 0.05, bRearm};
        std::vector<uint8_t> in(4), out;
        const auto t0 = std::chrono::steady_clock::now();
        {
            Recorder rec(o);
            EXPECT_TRUE(rec.status().bArmed);
            for (uint64_t i = 0; i < 3000; ++i) {
                // The bit falls at 520, so it can rise a second time at 2500. While it stays high,
                // no further event may fire.
                Put(in, 0, 1, (i >= 500 && i < 520) || i >= 2500);
                Put(in, 8, 16, i);
                rec.record({i, t0 + i * 1ms, 1, 0, 0, out, in});
            }
            const RecordStatus s = rec.stop("stopped");
            EXPECT_EQ(s.nTriggers, bRearm ? 2u : 1u);
        }
        const Recording r = readRecording(o.path);
        std::vector<double> want;
        for (int i = 400; i <= 550; ++i)
            want.push_back(i);
        if (bRearm)
            for (int i = 2400; i <= 2550; ++i)
                want.push_back(i);
        std::vector<double> got;
        for (std::size_t i = 0; i < r.rows(); ++i)
            got.push_back(r.columns[1].value(i));
        EXPECT_EQ(got, want);
        const auto note = std::find_if(r.notes.begin(), r.notes.end(),
                                       [](const RecordingNote &n) { return n.text.rfind("trigger 1:", 0) == 0; });
        ASSERT_NE(note, r.notes.end());
        // Rows 400 to 499 come first in the file, which makes the row of exchange 500 number 100.
        EXPECT_EQ(note->nRow, 100u); // just before the row that fired
        EXPECT_EQ(note->text, "trigger 1: 3:0x6000:01 (BOOLEAN) rises at exchange 500");
        // Without re-arming, the recording ends by itself once the rows after the event are in.
        // The later stop() must not replace that reason.
        EXPECT_EQ(r.strEnd, bRearm ? "stopped" : "trigger 1 captured");
    }
}

TEST(Recorder, ThresholdTriggerFiresAsTheConditionComesAbout)
{
    Recorder::Options o;
    o.path = TempPath("above.csv").string();
    o.columns = {Column(0, 0x6064, 0, "INTEGER32", false, 0, 32)};
    // With no time before or after, each event keeps just the row that fired. Re-arming lets the
    // second crossing count too.
    o.trigger = RecordTrigger{0, TriggerCondition::above, 100, 0, 0, true};
    std::vector<uint8_t> in(4), out;
    const auto t0 = std::chrono::steady_clock::now();
    // Above 100 at the start (no event), then below, then above twice.
    const int32_t values[] = {150, 160, 50, 101, 120, 99, 200, 200};
    {
        Recorder rec(o);
        for (std::size_t i = 0; i < std::size(values); ++i) {
            Put(in, 0, 32, static_cast<uint32_t>(values[i]));
            rec.record({i, t0 + i * 1ms, 1, 0, 0, out, in});
        }
    }
    // The recorder went out of scope without a stop(), and its destructor finished the file with
    // the reason "closed".
    const Recording r = readRecording(o.path);
    ASSERT_EQ(r.rows(), 2u);
    EXPECT_EQ(r.columns[0].value(0), 101);
    EXPECT_EQ(r.columns[0].value(1), 200);
    EXPECT_EQ(r.strEnd, "closed");
}

TEST(Recorder, TriggerTexts)
{
    const struct {
        const char *text;
        int nSlave;
        uint16_t u16Index;
        uint8_t u8Sub;
        TriggerCondition cond;
        double d;
        const char *shown;
    } ok[] = {
        {"0:0x6064:0>1000", 0, 0x6064, 0, TriggerCondition::above, 1000, "0:0x6064:00 > 1000"},
        {"12:0x6041:00<-2.5", 12, 0x6041, 0, TriggerCondition::below, -2.5, "12:0x6041:00 < -2.5"},
        {"3:0x6000:1 rises", 3, 0x6000, 1, TriggerCondition::rises, 0, "3:0x6000:01 rises"},
        {"3:24576:1 falls", 3, 0x6000, 1, TriggerCondition::falls, 0, "3:0x6000:01 falls"},
        {"1:0x7010:0x02 changes", 1, 0x7010, 2, TriggerCondition::changes, 0, "1:0x7010:02 changes"},
    };
    // Index and subindex may be written in decimal or hexadecimal: 24576 is 0x6000. The text shown
    // back is in one form, with a hexadecimal index and two digits of subindex.
    for (const auto &c : ok) {
        SCOPED_TRACE(c.text);
        const TriggerText t = parseTrigger(c.text);
        EXPECT_EQ(t.nSlave, c.nSlave);
        EXPECT_EQ(t.u16Index, c.u16Index);
        EXPECT_EQ(t.u8SubIndex, c.u8Sub);
        EXPECT_EQ(t.condition, c.cond);
        EXPECT_EQ(t.dThreshold, c.d);
        EXPECT_EQ(triggerText(t), c.shown);
    }
    // Besides missing parts and unknown words, numbers too large for their field are refused:
    // 0x16064 does not fit 16 bits and subindex 300 does not fit 8.
    for (const char *bad : {"", "0:0x6064", "0:0x6064:0", "0:0x6064:0>", "0:0x6064:0>abc", "0:0x16064:0 rises",
                            "0:0x6064:0 jumps", "0:0x6064:300 rises", "x:1:2 rises"})
        EXPECT_THROW(parseTrigger(bad), RecordError) << bad;
}

TEST(Recorder, UnwritablePathsAreRefusedWithTheReason)
{
    Recorder::Options o;
    o.columns = {Column(0, 0x6000, 1, "BOOLEAN", false, 0, 1)};
    o.path = TempPath("no/such/folder/x.csv").string();
    try {
        Recorder rec(o);
        FAIL() << "no error";
    } catch (const RecordError &e) {
        EXPECT_EQ(std::string(e.what()), "cannot write " + o.path + ": No such file or directory");
    }
    // On Linux this device opens normally and fails each write for lack of space. The error can
    // come from the constructor only because it already writes to the file there.
    o.path = "/dev/full";
    try {
        Recorder rec(o);
        FAIL() << "no error";
    } catch (const RecordError &e) {
        EXPECT_EQ(std::string(e.what()), "cannot write /dev/full: No space left on device");
    }
    o.path = TempPath("wide.csv").string();
    o.columns = {Column(0, 0x6000, 1, "UNSIGNED64", false, 0, 64)};
    // A column of 72 bits is wider than the 64 that a value can have, so the constructor has to
    // refuse it.
    o.columns[0].u16BitLength = 72;
    EXPECT_THROW(Recorder{o}, RecordError);
}

// The disk fills during the recording: the run goes on, the status says
// why, and the file ends with whole rows and the reason.
TEST(Recorder, FullDiskEndsTheFileCleanly)
{
    for (const char *name : {"full.csv", "full.csv.gz"}) {
        SCOPED_TRACE(name);
        Recorder::Options o;
        // No file is opened under this name, because openOutput supplies the disk. It still
        // appears in the error text, and it is the only recorder option that differs between the
        // passes.
        o.path = name;
        o.columns = {Column(0, 0x6064, 0, "INTEGER32", false, 0, 32), Column(0, 0x6041, 0, "UNSIGNED16", false, 32, 16)};
        std::shared_ptr<std::string> pBytes;
        o.openOutput = [&](const std::string &) {
            auto pDisk = std::make_unique<SmallDisk>(std::string_view(name).ends_with(".gz") ? 60000 : 200000);
            pBytes = pDisk->pBytes;
            return pDisk;
        };
        std::vector<uint8_t> in(6), out;
        const auto t0 = std::chrono::steady_clock::now();
        Recorder rec(o);
        uint64_t i = 0;
        // The upper bound keeps the test from running forever if the full disk is never reported.
        // The short sleeps give the writer time to catch up with the ring.
        for (; i < 2'000'000 && !rec.ended(); ++i) {
            Put(in, 0, 32, static_cast<uint32_t>(i * 7));
            Put(in, 32, 16, i & 0xFFFF);
            rec.record({i, t0 + i * 1ms, 1, 0, 0, out, in});
            if (i % 1000 == 0)
                std::this_thread::sleep_for(1ms);
        }
        ASSERT_TRUE(rec.ended());
        rec.record({i, t0 + i * 1ms, 1, 0, 0, out, in}); // after the end: nothing
        const RecordStatus s = rec.stop("stopped");
        EXPECT_EQ(s.strError, std::string("cannot write ") + name + ": No space left on device");
        const Recording r = readRecording(Save(*pBytes, name));
        EXPECT_FALSE(r.bTruncated);
        EXPECT_EQ(r.strEnd.rfind(s.strError, 0), 0u) << r.strEnd;
        EXPECT_EQ(r.rows(), s.u64RowsWritten);
        EXPECT_GT(r.rows(), 1000u);
        // The expected value comes from the row's own exchange number and not from k, since rows
        // may have been dropped on the way.
        for (std::size_t k = 0; k < r.rows(); ++k)
            ASSERT_EQ(r.columns[0].value(k), static_cast<double>(static_cast<int32_t>(r.exchanges[k] * 7)));
    }
}

// A disk that stalls: the exchanges go on without waiting, the ring's
// overflow is counted, and the file says where rows are missing.
TEST(Recorder, DropsAreWrittenWhereTheyHappened)
{
    struct StalledDisk : SmallDisk {
        std::shared_ptr<std::mutex> pMutex;
        std::shared_ptr<std::condition_variable> pCv;
        std::shared_ptr<bool> pGo;
        std::shared_ptr<bool> pHeld;
        int nWrites = 0;
        // A gigabyte of room, far more than this test writes, so only the stall can hold the
        // recording up.
        StalledDisk() : SmallDisk(1 << 30) {}
        bool write(std::string_view b) override
        {
            if (++nWrites == 2) { // the first chunk after the header
                std::unique_lock lock(*pMutex);
                *pHeld = true;
                pCv->notify_all();
                // Waiting releases the mutex, so the test can look at pHeld and set pGo while the
                // writer stays stuck inside write().
                pCv->wait(lock, [&] { return *pGo; });
            }
            return SmallDisk::write(b);
        }
    };
    auto pMutex = std::make_shared<std::mutex>();
    auto pCv = std::make_shared<std::condition_variable>();
    auto pGo = std::make_shared<bool>(false);
    auto pHeld = std::make_shared<bool>(false);
    std::shared_ptr<std::string> pBytes;
    Recorder::Options o;
    o.path = "stall.csv";
    o.nRingRows = 64;
    o.columns = {Column(0, 0x6010, 0, "UNSIGNED16", false, 0, 16)};
    o.openOutput = [&](const std::string &) {
        auto p = std::make_unique<StalledDisk>();
        p->pMutex = pMutex;
        p->pCv = pCv;
        p->pGo = pGo;
        p->pHeld = pHeld;
        pBytes = p->pBytes;
        return p;
    };
    std::vector<uint8_t> in(2), out;
    const auto t0 = std::chrono::steady_clock::now();
    Recorder rec(o);
    uint64_t i = 0;
    const auto record = [&](uint64_t n) {
        for (const uint64_t end = i + n; i < end; ++i) {
            Put(in, 0, 16, i);
            rec.record({i, t0 + i * 1ms, 1, 0, 0, out, in});
        }
    };
    // One row gives the writer something to write, and it gets stuck on it. The test goes on only
    // when pHeld confirms this, so the ring is empty at a known moment; the time limit turns a
    // hang into a failure.
    record(1);
    {
        // The writer is held in its first chunk.
        std::unique_lock lock(*pMutex);
        ASSERT_TRUE(pCv->wait_for(lock, 10s, [&] { return *pHeld; }));
    }
    record(1000);
    // Nothing leaves the ring while the writer is held, so of 1000 rows 64 find room and 936 are
    // dropped.
    EXPECT_EQ(rec.status().u64RowsDropped, 1000u - 64u);
    {
        // The flag is set under the mutex; otherwise the writer could test it just before the
        // change, miss the notification and sleep on.
        const std::lock_guard lock(*pMutex);
        *pGo = true;
    }
    pCv->notify_all();
    // Gives the writer time to empty the ring before the last ten rows. The checks below hold even
    // if it is slower, because they compare the counts with each other.
    std::this_thread::sleep_for(50ms);
    record(10);
    const RecordStatus s = rec.stop("stopped");
    // Each of the 1 + 1000 + 10 = 1011 exchanges must be counted once, either as written or as
    // dropped.
    EXPECT_EQ(s.u64RowsWritten + s.u64RowsDropped, i);
    EXPECT_GT(s.u64RowsDropped, 0u);
    const Recording r = readRecording(Save(*pBytes, "stall.csv"));
    EXPECT_EQ(r.rows(), s.u64RowsWritten);
    uint64_t u64Noted = 0;
    for (const RecordingNote &n : r.notes) {
        unsigned long long count = 0, first = 0, last = 0;
        if (std::sscanf(n.text.c_str(), "dropped %llu rows (exchanges %llu to %llu)", &count, &first, &last) == 3) {
            u64Noted += count;
            ASSERT_GT(n.nRow, 0u);
            // The note sits between the rows around the gap.
            EXPECT_EQ(r.exchanges[n.nRow - 1] + 1, first);
            // nRow is the index of the row after the note. A gap at the very end of the file has
            // no such row.
            if (n.nRow < r.rows()) {
                EXPECT_EQ(r.exchanges[n.nRow], last + 1);
            }
        }
    }
    EXPECT_EQ(u64Noted, s.u64RowsDropped);
}

TEST(Recording, FilesThatAreNoRecordingsAreRefused)
{
    EXPECT_THROW(readRecording(TempPath("missing.csv").string()), RecordError);
    EXPECT_THROW(readRecording(Save("a,b,c\r\n1,2,3\r\n", "other.csv")), RecordError);
    // A file cut inside its last row: the rows before it.
    const Recording r = readRecording(Save("exchange,time_s,result,crc_errors,wkc_errors,note,0:0x6000:01 (BOOLEAN)\r\n"
                                           "1,0.001,1,0,0,,1\r\n2,0.002,1,0,0",
                                           "cut.csv"));
    EXPECT_EQ(r.rows(), 1u);
    EXPECT_TRUE(r.bTruncated);
    EXPECT_EQ(r.columns[0].typeName, "BOOLEAN");
}

// The window's Stop and the end of the cyclic run may end a recording at
// the same moment, while the exchange thread still records.
TEST(Recorder, StopFromTwoThreadsBesideTheExchanges)
{
    Recorder::Options o;
    o.path = TempPath("two_stops.csv").string();
    o.columns = {Column(0, 0x6010, 0, "UNSIGNED16", false, 0, 16)};
    std::vector<uint8_t> in(2), out;
    Recorder rec(o);
    std::atomic<bool> bDone{false};
    std::thread exchanges([&] {
        // Keeps recording after both stops have returned, so record() also runs against a recorder
        // that has already ended.
        for (uint64_t i = 0; !bDone; ++i)
            rec.record({i, std::chrono::steady_clock::now(), 1, 0, 0, out, in});
    });
    std::this_thread::sleep_for(20ms);
    std::thread a([&] { rec.stop("stopped"); });
    std::thread b([&] { rec.stop("the cyclic run stopped"); });
    a.join();
    b.join();
    bDone = true;
    exchanges.join();
    const RecordStatus s = rec.status();
    EXPECT_TRUE(s.bEnded);
    const Recording r = readRecording(o.path);
    EXPECT_FALSE(r.bTruncated);
    // Either thread may come first, but the file must carry one whole reason and not a mix of
    // both.
    EXPECT_TRUE(r.strEnd == "stopped" || r.strEnd == "the cyclic run stopped") << r.strEnd;
    EXPECT_EQ(r.rows(), s.u64RowsWritten);
}
