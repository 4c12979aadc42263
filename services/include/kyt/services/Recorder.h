// The recorder: chosen process-data entries, one row for every exchange of a
// cyclic run, to a CSV file (RFC 4180, `.csv.gz` compressed when the name
// says so), optionally only around a trigger.
//
// The exchange thread hands each exchange to record(), which copies the
// entries' bits into a bounded ring and returns: it never waits for the
// disk and allocates nothing. A writer thread of the recorder's own turns
// rows into text and writes them. When the ring is full the exchange is
// dropped and counted; the file says where and how many, and status() says
// so. A recording always ends with complete rows and a last row naming why
// it ended (stop(), a full disk, a write error).
//
// The file: one header record, then data rows and note rows.
//   exchange,time_s,result,crc_errors,wkc_errors,note,<column>...
// Each column's header is "SLAVE:0xINDEX:SUB NAME (TYPE)" (the name may be
// empty). time_s is the host's monotonic time since the first exchange, in seconds;
// result, crc_errors and wkc_errors are the exchange's result and the
// chip's CRC and working-counter error counters. A note row has only a
// note: the first one gives the wall-clock start ("start
// 2027-01-04T03:51:12.123456Z ..."), others dropped rows, triggers and,
// last, the end ("end: stopped").
#pragma once

#include "kyt/services/CoeTypes.h"

#include <atomic>
#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <span>
#include <stdexcept>
#include <string>
#include <string_view>
#include <thread>
#include <utility>
#include <vector>

namespace kyt::services {

// A recording that cannot start or a trigger or column that cannot be
// used; the message says why ("cannot write /x.csv: Permission denied").
class RecordError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// One recorded entry: where its bits lie in which image and how they read.
struct RecordColumn {
    int nSlave = 0;
    uint16_t u16Index = 0;
    uint8_t u8SubIndex = 0;
    std::string name;
    // BOOLEAN and BIT1 read as 0/1, integers by their sign, REAL32/REAL64
    // as numbers; strings and octets as hex bytes.
    CoeType type;
    bool bOutput = false; // in the output image (RxPDO), else the input image
    uint32_t u32BitOffset = 0;
    uint16_t u16BitLength = 0; // 1 to 64

    // "3:0x6000:01 Input 1 (BOOLEAN)", the column's header.
    std::string header() const;
};

// The type an entry's bits read as, from the data type its description
// names (CoE names, and the IEC 61131 names ESI, ENI and SII files use:
// "DINT", "UINT", "BOOL", "LREAL"), else from its length and sign. A
// length the named type does not have goes by length and sign too.
CoeType entryType(std::string_view dataType, uint16_t u16BitLength, bool bSigned);

enum class TriggerCondition {
    above,   // the value rises above the threshold (was not above, is now)
    below,   // the value falls below the threshold
    rises,   // the value grows (a bit goes from 0 to 1)
    falls,   // the value shrinks (a bit goes from 1 to 0)
    changes, // the value differs from the exchange before
};

struct RecordTrigger {
    std::size_t nColumn = 0; // which column it watches
    TriggerCondition condition = TriggerCondition::changes;
    double dThreshold = 0;   // for above and below
    double dPreS = 0;        // seconds kept before the event
    double dPostS = 0;       // seconds recorded after it
    bool bRearm = false;     // armed again after each capture, else the recording ends
};

// A trigger as the user writes it: "SLAVE:INDEX:SUB>VALUE", "<VALUE",
// " rises", " falls", " changes" ("3:0x6000:1 rises", "0:0x6064:0>1000").
struct TriggerText {
    int nSlave = 0;
    uint16_t u16Index = 0;
    uint8_t u8SubIndex = 0;
    TriggerCondition condition = TriggerCondition::changes;
    double dThreshold = 0;
};
// RecordError with the expected form when the text is not one.
TriggerText parseTrigger(std::string_view text);
// "3:0x6000:01 rises", "0:0x6064:00 > 1000".
std::string triggerText(const TriggerText &trigger);

// What one exchange gives the recorder. The images are read during the call.
struct ExchangeRecord {
    uint64_t u64Exchange = 0; // the run's exchange count
    std::chrono::steady_clock::time_point when{};
    int32_t nResult = 0;
    uint8_t u8CrcErrors = 0;
    uint8_t u8WkcErrors = 0;
    std::span<const uint8_t> outputs;
    std::span<const uint8_t> inputs;
};

// The chip's CRC and WKC error counters in the last reply it sent (the
// exchange just made, for a recorder's row); {0, 0} before the first.
std::pair<uint8_t, uint8_t> lastReplyErrorCounters();

// The byte file beneath a recording, so a test can fill a disk.
class RecordOutput {
public:
    virtual ~RecordOutput() = default;
    // All bytes or false (the file may then hold part of them).
    virtual bool write(std::string_view bytes) = 0;
    // Back to size bytes, writing on after them.
    virtual bool truncate(uint64_t u64Size) = 0;
    virtual bool close() = 0;
    // Why the last call failed ("No space left on device").
    virtual std::string error() const = 0;
};
// The file at path, created or emptied; RecordError when it cannot be.
std::unique_ptr<RecordOutput> openRecordFile(const std::string &path);

struct RecordStatus {
    uint64_t u64RowsWritten = 0;  // data rows in the file
    uint64_t u64RowsDropped = 0;  // exchanges the ring had no room for
    uint64_t u64Bytes = 0;        // bytes in the file
    unsigned nTriggers = 0;       // events caught
    bool bArmed = false;          // waiting for the trigger
    bool bEnded = false;          // the file is complete and closed
    std::string strError;         // why the recording ended early; empty when it did not
    std::string strEnd;           // the reason in its last row, once ended
};

class Recorder {
public:
    struct Options {
        std::string path;                     // ".gz" at the end compresses
        std::vector<RecordColumn> columns;
        std::optional<RecordTrigger> trigger;
        std::string strSource;                // in the start row ("kyt run, period 1 ms")
        std::size_t nRingRows = 16384;        // exchanges the ring holds
        // Where the bytes go; the file at path when empty.
        std::function<std::unique_ptr<RecordOutput>(const std::string &path)> openOutput;
    };

    // Opens the file and writes its header. RecordError when the file cannot
    // be written or a column or the trigger cannot be used.
    explicit Recorder(Options options);
    // Ends as stop("closed") would.
    ~Recorder();
    Recorder(const Recorder &) = delete;
    Recorder &operator=(const Recorder &) = delete;

    // One exchange. Never blocks; safe beside stop() and status() from
    // other threads; after the end it does nothing.
    void record(const ExchangeRecord &exchange) noexcept;
    // Writes what the ring holds, ends the file with the reason and closes
    // it; the first reason holds. Returns the final status. Any thread may
    // call it, also two at once.
    RecordStatus stop(std::string_view reason);
    RecordStatus status() const;
    // True once the file is complete: stopped, a write failed, or a trigger
    // that is not re-armed has had its capture.
    bool ended() const { return m_bEnded.load(); }
    const std::vector<RecordColumn> &columns() const { return m_options.columns; }

private:
    struct Writer;
    void run();

    Options m_options;
    std::size_t m_nRowWords = 0;
    std::vector<uint64_t> m_ring;
    std::atomic<uint64_t> m_u64Head{0}; // rows put in (exchange thread)
    std::atomic<uint64_t> m_u64Tail{0}; // rows taken out (writer)
    std::atomic<uint64_t> m_u64Dropped{0};
    uint64_t m_u64DropRun = 0;    // exchange thread: drops since the last row put in
    uint64_t m_u64DropFirst = 0;  // exchange thread: first exchange of that run
    std::atomic<int> m_nInFlight{0};
    std::atomic<bool> m_bAccepting{true};
    std::atomic<bool> m_bStopping{false};
    std::atomic<bool> m_bEnded{false};
    std::chrono::steady_clock::time_point m_start;
    std::unique_ptr<Writer> m_pWriter;
    mutable std::mutex m_mutex; // status and the stop reason
    std::mutex m_stopMutex;     // one stop() joins the writer, another waits for it
    RecordStatus m_status;
    std::string m_strStopReason;
    std::thread m_thread;
};

} // namespace kyt::services
