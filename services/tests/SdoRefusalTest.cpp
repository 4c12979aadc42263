/*
 * Checks which SDO abort code is predicted for a read or write from what the dictionary says about
 * an entry, the slave's state and the number of bytes to be written, with 0 where no refusal is
 * expected.
 */
#include "kyt/services/SdoRefusal.h"

#include <gtest/gtest.h>

using namespace kyt::services;

TEST(SdoRefusal, DictionaryNamesTheLikelyAbortCode)
{
    // In the access byte the low three bits allow reading and the next three writing, by state;
    // the last number is the length in bits, so 16 matches a write of 2 bytes.
    const SdoEntryFacts identity{true, true, true, 0x07, 32};       // read only
    const SdoEntryFacts control{true, true, true, 0x3F, 16};        // read-write
    const SdoEntryFacts modes{true, true, true, 0x09, 8};           // written in PREOP only
    const SdoEntryFacts command{true, true, true, 0x38, 32};        // write only
    const SdoEntryFacts noSub{true, true, false, 0, 0};
    const SdoEntryFacts noObject{true, false, false, 0, 0};
    constexpr uint8_t kPreop = 0x02, kOp = 0x08;
    const struct {
        const SdoEntryFacts *facts;
        uint8_t state;
        bool write;
        std::size_t bytes;
        uint32_t abort;
    } cases[] = {
        {&identity, kPreop, true, 4, 0x06010002},
        {&identity, kPreop, false, 0, 0},
        {&noSub, kPreop, false, 0, 0x06090011},
        {&noObject, kPreop, false, 0, 0x06020000},
        {&control, kOp, true, 2, 0},
        {&control, kOp, true, 4, 0x06070012},    // too long
        {&control, kOp, true, 1, 0x06070013},    // too short
        {&modes, kOp, true, 1, 0x08000022},
        {&modes, 0x18, true, 1, 0x08000022},     // the error flag does not count
        {&modes, kPreop, true, 1, 0},
        {&command, kPreop, false, 0, 0x06010001},
    };
    // The pointer difference prints the index of the failing case.
    for (const auto &c : cases)
        EXPECT_EQ(SdoLikelyAbort(*c.facts, c.state, c.write, c.bytes), c.abort) << &c - cases;
    // Without a dictionary nothing is guessed.
    EXPECT_EQ(SdoLikelyAbort(SdoEntryFacts{}, kPreop, true, 4), 0u);
}
