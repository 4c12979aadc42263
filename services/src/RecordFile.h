// The recorder's file encodings: plain CSV and gzip, each written in chunks
// of whole rows. After a chunk that could not be written the file is cut
// back to the chunks before it, so it never ends inside a row and its end
// row still fits where the failed chunk began.
#pragma once

#include "kyt/services/Recorder.h"

#include <memory>
#include <string>
#include <string_view>

namespace kyt::services::record {

class Encoder {
public:
    virtual ~Encoder() = default;
    // One chunk of whole rows; false (and the file as before it) when it
    // could not be written.
    virtual bool append(std::string_view chunk) = 0;
    // The last row and the file's end; false when that could not be written
    // (the file then ends with the chunks before).
    virtual bool finish(std::string_view last) = 0;
    // Bytes in the file so far.
    virtual uint64_t bytes() const = 0;
    virtual std::string error() const = 0;
};

// gzip when the path ends in ".gz" (any case), else plain text.
std::unique_ptr<Encoder> makeEncoder(const std::string &path, std::unique_ptr<RecordOutput> output);

// A CSV field as RFC 4180 wants it: quoted when it holds a comma, a quote,
// CR or LF, with quotes doubled.
void appendCsvField(std::string &line, std::string_view field);

} // namespace kyt::services::record
