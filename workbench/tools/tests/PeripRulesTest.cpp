// The peripheral panel's rules and worker steps without a window, on the
// virtual chip through the master library.
#include "ChipBench.h"
#include "PeripModel.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace {

// The last test filters the record by the range kCmdEnc to kCmdAdc, so the codes 0x21 to 0x23 have
// to stay consecutive, with kCmdGpioData outside them.
constexpr uint8_t kCmdGpioData = 0x20;
constexpr uint8_t kCmdEnc = 0x21;
constexpr uint8_t kCmdDac = 0x22;
constexpr uint8_t kCmdAdc = 0x23;

// Keeps what the steps report. The optionals tell a value never shown from a shown 0; the pin list
// grows by one entry per report, so its size counts reports and not distinct pins.
struct Shown final : CPeripSink {
    void ShowAdc(uint32_t v) override { adc = v; }
    void ShowEnc(uint32_t v) override { enc = v; }
    void ShowPinData(int pin, bool high) override { pins.emplace_back(pin, high); }
    bool Showed(int pin) const
    {
        for (const auto &[p, high] : pins)
            if (p == pin)
                return true;
        return false;
    }
    std::optional<uint32_t> adc;
    std::optional<uint32_t> enc;
    std::vector<std::pair<int, bool>> pins;
};

class PeripRules : public ::testing::Test {
protected:
    // A fatal failure here makes GoogleTest skip the test body, so no test runs on a bench that
    // did not open.
    void SetUp() override { ASSERT_NE(bench.Open(), 0); }

    // Opens the peripherals on each call. Tests that need several cycles on one opening call
    // steps.Open() once themselves.
    void OneCycle()
    {
        steps.Open();
        steps.Cycle([] {});
    }

    kyt::testing::ChipBench bench;
    CPeripModel model;
    Shown shown;
    // Declared last because it is built from model and shown, and members are initialised in
    // declaration order.
    CPeripSteps steps{model, shown};
};

TEST_F(PeripRules, Pin3OutputDrivesWord8)
{
    model.SetDirection(3, 1);
    model.SetData(3, 1);
    model.SetData(15, 0);
    EXPECT_EQ(model.OutputWord(), 8u);
    OneCycle();
    EXPECT_EQ(steps.OutputMask(), 8u);
    EXPECT_EQ(bench.peripherals.gpioOutputs(), 8u);
    // One command must carry the whole output word, low byte first: 8 arrives as 08 00 00.
    const auto sets = bench.Executed(kCmdGpioData, 2);
    ASSERT_EQ(sets.size(), 1u);
    EXPECT_EQ(sets[0].data[0], 0x08);
    EXPECT_EQ(sets[0].data[1], 0x00);
    EXPECT_EQ(sets[0].data[2], 0x00);
    EXPECT_EQ(bench.peripherals.gpioLatch(), 8u);
}

TEST_F(PeripRules, InputsAreReadBackForPins0To13Only)
{
    model.SetDirection(3, 1);
    model.SetData(3, 1); // wired to pin 13 on the chip
    bench.peripherals.setGpioInput(5, true);
    bench.peripherals.setGpioInput(15, true);
    OneCycle();
    EXPECT_EQ(model.Data(5), 1);
    EXPECT_EQ(model.Data(13), 1);
    EXPECT_EQ(model.Data(15), 0) << "pin 15 is an input that never changes in the panel";
    EXPECT_FALSE(shown.Showed(15));
    EXPECT_FALSE(shown.Showed(3)) << "outputs keep what the user set";
    EXPECT_EQ(model.Data(3), 1);
    // Pins 0 to 13 are fourteen; output pin 3 is left out, which leaves thirteen reports.
    EXPECT_EQ(shown.pins.size(), 13u);
}

TEST_F(PeripRules, DacTextDecidesWhatIsSent)
{
    struct Case {
        const char *text;
        std::optional<uint32_t> sent;
    };
    // Empty text counts as 0, while a sign, a leading space or a stray letter rejects the whole
    // text. 4294967295 is the largest 32-bit value; one more is refused, not wrapped.
    const Case cases[] = {
        {"2048", 2048}, {"", 0}, {"0", 0}, {"12a", std::nullopt}, {"a12", std::nullopt},
        {"-1", std::nullopt}, {" 7", std::nullopt}, {"4294967295", 4294967295u}, {"4294967296", std::nullopt},
    };
    steps.Open();
    for (const Case &c : cases) {
        EXPECT_EQ(CPeripModel::DacValue(c.text), c.sent) << c.text;
        // The peripherals stay open across the cases, so the record is emptied to count only this
        // case's commands.
        bench.chip.clearRecord();
        model.SetDacText(c.text);
        steps.Cycle([] {});
        const auto data = bench.Executed(kCmdDac, 0x0B);
        const auto starts = bench.Executed(kCmdDac, 0x00);
        if (!c.sent) {
            EXPECT_TRUE(data.empty() && starts.empty()) << "nothing for '" << c.text << "'";
            continue;
        }
        ASSERT_EQ(data.size(), 1u) << c.text;
        ASSERT_EQ(data[0].payload.size(), 4u);
        // The payload is little-endian: 2048 is 00 08 00 00. The top byte is widened to unsigned
        // first, since shifting 0xFF by 24 would not fit a signed int.
        EXPECT_EQ(data[0].payload[0] | data[0].payload[1] << 8 | data[0].payload[2] << 16 |
                      uint32_t{data[0].payload[3]} << 24,
                  *c.sent);
        EXPECT_EQ(starts.size(), 1u);
    }
}

TEST_F(PeripRules, AdcFollowsTheDacAndEncoderCounts)
{
    model.SetDacText("2048");
    model.SetEncMode(CPeripModel::kEnc2X);
    steps.Open();
    // Checked before any cycle: Open() alone has to apply the encoder mode set in the model.
    EXPECT_EQ(bench.peripherals.encoder().mode, 1);
    steps.Cycle([] {});  // the first conversion starts before the DAC moves
    steps.Cycle([&] { bench.peripherals.encoderStep(5); });
    ASSERT_TRUE(shown.adc.has_value());
    // Shown overwrites adc on each report, so this is the latest reading, not the first cycle's.
    EXPECT_EQ(*shown.adc, 32776u);
    ASSERT_TRUE(shown.enc.has_value());
    EXPECT_GE(*shown.enc, 10u) << "2X: two counts a line";
}

TEST_F(PeripRules, RunEndsWithThePeripheralsReleasedThenIdle)
{
    model.SetRunState(CPeripModel::kRunning);
    model.SetDifferential(1);
    int cycles = 0;
    // The second callback asks for the stop, and Run must return without starting a third cycle.
    steps.Run([&] {
        if (++cycles == 2)
            model.SetRunState(CPeripModel::kStopRequested);
    });
    EXPECT_EQ(cycles, 2);
    EXPECT_EQ(model.RunState(), CPeripModel::kIdle);

    std::vector<std::pair<uint8_t, uint8_t>> tail;
    for (const auto &c : bench.chip.record())
        if (c.cmd >= kCmdEnc && c.cmd <= kCmdAdc)
            tail.emplace_back(c.cmd, c.param);
    // Guards the tail.end() - 4 below, which would be undefined on a shorter list.
    ASSERT_GE(tail.size(), 4u);
    const std::vector<std::pair<uint8_t, uint8_t>> closing(tail.end() - 4, tail.end());
    // The order matters: the encoder gets its two commands first, then the ADC, and the DAC comes
    // last.
    const std::vector<std::pair<uint8_t, uint8_t>> expected{
        {kCmdEnc, 0x06}, {kCmdEnc, 0x00}, {kCmdAdc, 0x29}, {kCmdDac, 0x15}};
    EXPECT_EQ(closing, expected);
    EXPECT_FALSE(bench.peripherals.encoder().open);
    EXPECT_FALSE(bench.peripherals.dac().open);

    // Two cycles ran, yet the ADC may be opened only once, with the differential setting made
    // before Run.
    const auto opens = bench.Executed(kCmdAdc, 0x28);
    ASSERT_EQ(opens.size(), 1u);
    EXPECT_EQ(opens[0].payload, (std::vector<uint8_t>{0, 1, 0, 0})) << "differential input";
}

} // namespace
