// What the SII and FoE transfers share: how a caller follows one (progress
// per unit, a cancel polled before each unit) and how one ends.
#pragma once

#include <cstddef>
#include <functional>

namespace kyt::services {

// The step a transfer is in, so that a front end can word each one.
enum class TransferStep {
    Read,   // words or bytes coming from the slave or the chip's buffer
    Write,  // words going to the slave, or pieces into the chip's buffer
    Verify, // words read back after a write
    Request // the chip carrying out an FoE request with the slave (one call)
};

struct TransferHooks {
    // Units done of the units at most, before each unit and once when a
    // step ends (nDone may stay below nTotal when an end marker came first).
    std::function<void(TransferStep step, std::size_t nDone, std::size_t nTotal)> progress;
    // Polled before every unit; true stops the transfer there.
    std::function<bool()> cancelled;

    void report(TransferStep step, std::size_t nDone, std::size_t nTotal) const
    {
        if (progress)
            progress(step, nDone, nTotal);
    }
    bool stop() const { return cancelled && cancelled(); }
};

enum class TransferEnd {
    Done,
    Cancelled, // what was written before stays written
    Failed,    // a library call failed; the result says which and how
    Refused    // the request itself cannot be carried out; nothing was sent
};

} // namespace kyt::services
