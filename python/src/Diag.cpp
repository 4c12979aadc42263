// Network diagnostics: the application library's sweep of the slaves'
// link status and error counters, kept between calls so that a sweep can
// say what rose since the one before.
#include "Link.hpp"
#include "Services.hpp"

namespace kyt::python {

DiagSweep diagSweep(int nSlaveCount, bool bClear)
{
    static services::NetDiag diag;
    std::lock_guard lock(callLock());
    requireOpen();
    DiagSweep out;
    diag.setSlavesFromChip(nSlaveCount);
    for (int i = 0; bClear && i < nSlaveCount; ++i)
        if (!diag.clearCounters(i))
            out.uncleared.push_back(i);
    diag.sweep();
    out.diag = diag;
    return out;
}

} // namespace kyt::python
