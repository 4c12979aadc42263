/*
 * OdFetch.h - reads one slave's object dictionary through the master
 * library's browsing calls, row by row, for the SDO dialog. It runs on a
 * worker thread: rows and progress go to the sink as they come, and the
 * sink can stop the fetch between objects.
 */
#ifndef KYT_OD_FETCH_H
#define KYT_OD_FETCH_H

#include "ObjDictStore.h"

#include <cstdint>
#include <functional>

struct OdFetchSink {
    // A listed entry: data type and bit length both non-zero.
    std::function<void(const ObjDictRow &row)> row;
    // Objects done of the list's total; called once with (0, total) first.
    std::function<void(int nDone, int nTotal)> progress;
    // Polled before each object; true stops the fetch there.
    std::function<bool()> cancelled;
};

struct OdFetchResult {
    int nObjects = 0;  // list positions the chip reported
    int nDone = 0;     // positions read
    int nRows = 0;     // rows handed to the sink
    bool bCancelled = false;
};

// The dictionary of slave u8Slv. The library results are not checked, as
// the chip gives what it has: a failed fetch yields fewer rows (or none).
// The chip's list memory is freed in every case.
OdFetchResult FetchObjectDictionary(uint8_t u8Slv, const OdFetchSink &sink);

#endif
