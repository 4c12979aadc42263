#include "kyt/services/SdoRefusal.h"

namespace kyt::services {

uint32_t SdoLikelyAbort(const SdoEntryFacts &facts, uint8_t u8State, bool bWrite, std::size_t nBytes)
{
    if (!facts.bListRead)
        return 0;
    if (!facts.bObjectFound)
        return 0x06020000;
    if (!facts.bEntryFound)
        return 0x06090011;
    // Bits per state: PREOP, SAFEOP, OP; other states are asked as PREOP.
    const int nShift = (u8State & 0x0F) == 0x08 ? 2 : (u8State & 0x0F) == 0x04 ? 1 : 0;
    if (bWrite) {
        if (!(facts.u16Access & 0x38))
            return 0x06010002;
        if (!(facts.u16Access & (0x08 << nShift)))
            return 0x08000022;
        const std::size_t nExpected = (facts.u16BitLength + 7u) / 8u;
        if (nBytes != 0 && nBytes != nExpected)
            return nBytes > nExpected ? 0x06070012 : 0x06070013;
        return 0;
    }
    if (!(facts.u16Access & 0x07))
        return 0x06010001;
    if (!(facts.u16Access & (0x01 << nShift)))
        return 0x08000022;
    return 0;
}

} // namespace kyt::services
