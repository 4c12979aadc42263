// Network diagnostics: the application library's sweep of the slaves'
// link status and error counters, kept between calls on one network so
// that a sweep can say what rose since the one before; another network (a
// device opened again with other slaves) starts a fresh one.
#include "Link.hpp"
#include "Services.hpp"

#include "KytUsrDriver.h"

#include <chrono>
#include <thread>

namespace kyt::python {

DiagSweep diagSweep(int nSlaveCount, bool bClear)
{
    static services::NetDiag diag;
    static std::vector<std::string> names;
    std::lock_guard lock(callLock());
    requireOpen();
    DiagSweep out;
    if (std::vector<std::string> now = services::chipSlaveNames(nSlaveCount); now != names) {
        diag = services::NetDiag{};
        names = std::move(now);
    }
    diag.setSlaves(names);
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
