// Network diagnostics: the application library's sweep of the slaves'
// link status and error counters, kept between calls so that a sweep can
// say what rose since the one before.
#include "Link.hpp"
#include "Services.hpp"

#include "KytUsrDriver.h"

#include <chrono>
#include <thread>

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

services::DcReport dcSweep(int nSlaveCount)
{
    static services::DcSweep sweep;
    std::lock_guard lock(callLock());
    requireOpen();
    if (sweep.slaveCount() != nSlaveCount)
        sweep.setSlavesFromChip(nSlaveCount);
    sweep.sweep();
    return sweep.report();
}

bool waitDcStable(double dTimeoutSeconds)
{
    const auto end = std::chrono::steady_clock::now() + std::chrono::duration<double>(dTimeoutSeconds);
    for (;;) {
        {
            std::lock_guard lock(callLock());
            requireOpen();
            if (KYT_CheckDCStable() == 1)
                return true;
        }
        if (std::chrono::steady_clock::now() >= end)
            return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
}

} // namespace kyt::python
