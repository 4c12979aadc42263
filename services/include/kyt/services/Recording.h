// A recording read back: the recorder's CSV or .csv.gz file as columns of
// values, its notes (start, dropped rows, triggers, end) and, for drawing a
// long recording, the least and greatest value over a range of rows
// without visiting every row.
#pragma once

#include "kyt/services/Recorder.h"

#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>
#include <utility>
#include <vector>

namespace kyt::services {

class RecordedColumn {
public:
    int nSlave = 0;
    uint16_t u16Index = 0;
    uint8_t u8SubIndex = 0;
    std::string name;
    std::string typeName; // "INTEGER32"; empty when the header names none
    std::string header;   // as the file has it

    std::size_t size() const { return m_values.size(); }
    // The value of a row; NaN where the file has none.
    double value(std::size_t nRow) const { return m_values[nRow]; }
    // The value as text: integers as integers (exact up to 2^53), reals in
    // their shortest form, "" where the file has none.
    std::string text(std::size_t nRow) const;
    // Least and greatest value of rows [from, to) (NaN rows left out);
    // {NaN, NaN} when there is none.
    std::pair<double, double> range(std::size_t nFrom, std::size_t nTo) const;

private:
    friend class RecordingBuilder;
    static constexpr std::size_t kBlock = 256;
    std::pair<double, double> rangeOfRows(std::size_t nFrom, std::size_t nTo) const;
    std::vector<double> m_values;
    std::vector<std::pair<double, double>> m_blocks; // least and greatest of each block of rows
};

struct RecordingNote {
    std::size_t nRow = 0; // data rows before it
    std::string text;
};

struct Recording {
    std::string strStart; // the start note ("start 2027-01-04T03:51:12.123456Z; ...")
    std::vector<RecordedColumn> columns;
    std::vector<uint64_t> exchanges;
    std::vector<double> times; // seconds since the start
    std::vector<int32_t> results;
    std::vector<uint8_t> crcErrors;
    std::vector<uint8_t> wkcErrors;
    std::vector<RecordingNote> notes;
    std::string strEnd;     // the end note without "end: "; empty when the file has none
    bool bTruncated = false; // the file stops inside a row or a gzip stream

    std::size_t rows() const { return times.size(); }
    // The last row at or before t (the first row before the start).
    std::size_t rowAt(double dTimeS) const;
};

// Reads a recording; progress (bytes read so far) may return false to
// cancel. RecordError when the file cannot be read or is not a recording.
Recording readRecording(const std::string &path, const std::function<bool(uint64_t)> &progress = {});

} // namespace kyt::services
