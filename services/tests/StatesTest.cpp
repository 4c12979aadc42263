// The state rules without a chip: the remembered byte, the one-step rule
// with the error acknowledge, single steps up and down, the ladder's path.
#include "kyt/services/States.h"

#include <gtest/gtest.h>

namespace {

using namespace kyt::services;

// Only the low nibble is reduced, to its lowest set bit. 0x1A has 1010 there, which leaves 0010,
// and with the untouched high nibble that gives 0x12. An empty low nibble stays empty, so 0x30
// comes back as it was.
TEST(StateRules, RememberedStateKeepsTheLowestStateBitAndTheHighNibble)
{
    const struct {
        uint8_t u8Raw;
        uint8_t u8Shown;
    } kCases[] = {
        {0x00, 0x00}, {0x01, 0x01}, {0x02, 0x02}, {0x03, 0x01}, {0x06, 0x02},
        {0x0C, 0x04}, {0x0F, 0x01}, {0x14, 0x14}, {0x1A, 0x12}, {0x30, 0x30}, {0x10, 0x10},
    };
    for (const auto &c : kCases)
        EXPECT_EQ(rememberedState(c.u8Raw), c.u8Shown) << std::hex << int{c.u8Raw};
}

// Going up from 0x01 to 0x04 is refused because it skips 0x02, while going down from 0x08 to 0x01
// passes in one step. With 0x10 set in the current byte, the request is that byte itself and not
// the target: 0x14 towards 0x08 asks for 0x14.
TEST(StateRules, UpwardOneStepAtATimeDownwardAnyErrorAcknowledged)
{
    const struct {
        uint8_t u8Cur;
        uint8_t u8Target;
        bool bRefused;
        uint8_t u8Request;
    } kCases[] = {
        {0x01, 0x02, false, 0x02}, {0x01, 0x04, true, 0x04},  {0x01, 0x08, true, 0x08},
        {0x02, 0x04, false, 0x04}, {0x02, 0x08, true, 0x08},  {0x04, 0x08, false, 0x08},
        {0x08, 0x01, false, 0x01}, {0x08, 0x02, false, 0x02}, {0x04, 0x04, false, 0x04},
        {0x14, 0x01, false, 0x14}, {0x14, 0x08, false, 0x14}, {0x11, 0x02, false, 0x11},
        {0x12, 0x04, false, 0x12},
        // Nothing shown yet: only a downward or equal request passes.
        {0x00, 0x01, true, 0x01},
    };
    for (const auto &c : kCases) {
        const StepDecision d = decideStep(c.u8Cur, c.u8Target);
        EXPECT_EQ(d.bRefused, c.bRefused) << std::hex << int{c.u8Cur} << " -> " << int{c.u8Target};
        // A refused step has no request worth checking, so the last column counts only in accepted
        // rows.
        if (!c.bRefused) {
            EXPECT_EQ(d.u8Request, c.u8Request) << std::hex << int{c.u8Cur} << " -> " << int{c.u8Target};
        }
    }
}

// A flagged state answers itself in both directions, so 0x12 must be acknowledged before it can
// move. The ladder's ends give nullopt on their outer side, and 0x00 and 0x03 have no neighbours
// at all.
TEST(StateRules, OneStepUpAndDown)
{
    const struct {
        uint8_t u8State;
        std::optional<uint8_t> up;
        std::optional<uint8_t> down;
    } kCases[] = {
        {0x01, 0x02, std::nullopt}, {0x02, 0x04, 0x01},       {0x04, 0x08, 0x02},
        {0x08, std::nullopt, 0x04}, {0x12, 0x12, 0x12},       {0x00, std::nullopt, std::nullopt},
        {0x03, std::nullopt, std::nullopt},
    };
    for (const auto &c : kCases) {
        EXPECT_EQ(stepUp(c.u8State), c.up) << std::hex << int{c.u8State};
        EXPECT_EQ(stepDown(c.u8State), c.down) << std::hex << int{c.u8State};
    }
}

TEST(StateRules, LadderPathsGoUpOneStateAtATimeAndReachBootFromInit)
{
    using Path = std::vector<uint8_t>;
    // A path leaves out the starting state and ends with the target.
    EXPECT_EQ(statePath(0x01, 0x08), (Path{0x02, 0x04, 0x08}));
    EXPECT_EQ(statePath(0x02, 0x04), (Path{0x04}));
    EXPECT_EQ(statePath(0x08, 0x01), (Path{0x01}));
    EXPECT_EQ(statePath(0x14, 0x04), (Path{0x04})) << "the same state again acknowledges the error";
    // Both entering and leaving 0x03 pass through 0x01, except when the start is 0x01 itself or
    // the target is already the current state.
    EXPECT_EQ(statePath(0x04, 0x03), (Path{0x01, 0x03}));
    EXPECT_EQ(statePath(0x03, 0x02), (Path{0x01, 0x02}));
    EXPECT_EQ(statePath(0x03, 0x03), (Path{0x03}));
    EXPECT_EQ(statePath(0x08, 0x08), (Path{0x08})) << "asked again: acknowledges an error";
    // The error bit adds no entry of its own: the path goes on from 0x02 to 0x04.
    EXPECT_EQ(statePath(0x12, 0x08), (Path{0x04, 0x08}));
    EXPECT_EQ(statePath(0x01, 0x03), (Path{0x03}));
    EXPECT_EQ(statePath(0x03, 0x08), (Path{0x01, 0x02, 0x04, 0x08}));
    EXPECT_EQ(statePath(0x03, 0x01), (Path{0x01}));
}

} // namespace
